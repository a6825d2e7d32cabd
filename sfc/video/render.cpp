// sfc/video/render.cpp - the line compositor's entries: runs of whole lines
// composed as late as possible, before a register write that the lines passed
// depend on and at the end of the picture; frames that the frame skip leaves
// out are not composed at all.
#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"

// Composes lines first to last into the sub and then the main screen. The
// layer renderers are not built yet: the screens stay as they are (black
// after a reset).
void sfc_render_lines(int32_t first, int32_t last) {
    (void)first;
    (void)last;
}

void sfc_render_catch_up() {
    SfcVideo& v = sfc_video;
    if (int64_t(v.skip_counter) < int64_t(fw.mach_frame_skip)) return;   // this frame is not drawn
    if (v.next_line > v.line) return;
    sfc_render_lines(v.next_line, v.line);
    v.next_line = v.line + 1;
}

void sfc_render_frame() { sfc_render_lines(0, 224); }
