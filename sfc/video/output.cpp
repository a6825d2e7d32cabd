// sfc/video/output.cpp - frame output: the frame skip, the BG-mode status
// text, and the main screen converted into the host's surface through a
// table from 15-bit colours to host pixels, rebuilt when the format changes.
#include "app/frame.h"
#include "app/present.h"
#include "app/util.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"

int sfc_present_frame(FrameTarget* target) { return sfc_present_frame_skip(target, fw.mach_frame_skip); }

int sfc_present_frame_skip(FrameTarget* target, int32_t skip, const PresentArea* hole, PresentKept* kept) {
    SfcVideo& v = sfc_video;
    if (present_skip(&v.skip_counter, skip)) return -1;

    v.status_text[0] = 0;
    if (v.sfc_show_mode && sfc_io_regs) {
        char digits[12];
        util_strcpy(v.status_text, "Mode ");
        util_strcat(v.status_text, util_itoa(sfc_reg(0x2105) & 7, digits, 10));
        mach_post_message_short(v.status_text);
    }

    if (!present_depth_ok(target) || !v.sfc_frame_lut) return 0;
    if (present_format_changed(&v.present_cache, target))
        for (uint32_t c = 0; c < SFC_LUT_ENTRIES; c++) v.sfc_frame_lut[c] = frame_colour(target, uint16_t(c));

    const PresentArea a = present_place(target, v.width, v.height);
    if (a.w <= 0 || a.h <= 0) return 0;
    PresentSource s;
    s.pixels = v.main_screen + ptrdiff_t(SFC_SCREEN_TOP + v.top_line + a.src_y) * SFC_SCREEN_W + SFC_SCREEN_LEFT +
               2 * (v.left_column + a.src_x);
    s.bytes = 2;
    s.pitch = SFC_SCREEN_W;
    s.step = 2;
    s.mask = 0x7FFF;
    s.lut = v.sfc_frame_lut;
    s.hires = v.hires != 0;
    if (kept) present_rows_kept(target, &a, &s, hole, kept);
    else if (hole) present_rows_around(target, &a, &s, hole);
    else present_rows(target, &a, &s);
    return 0;
}
