// gb/output.cpp - the frame output: the frame skip, the Super Game Boy's
// freeze, border and attributes, and the 160 x 144 picture of the line
// buffer converted through a table of its 256 byte values into the surface,
// centred (or its middle, on a smaller surface).
#include <cstdint>

#include "app/frame.h"
#include "app/present.h"
#include "app/util.h"
#include "gb/gb.h"
#include "gb/machine.h"
#include "gb/sgb.h"
#include "gb/video.h"

namespace {

struct GbOutput {
    uint32_t lut[256];  // line-buffer byte -> surface pixel, rebuilt per drawn frame
};

GbOutput out;

// A monochrome byte: bits 4-5 the palette, bits 2-3 the object shade where
// bits 0-1 (the object colour) are not 0, else bits 6-7 the background
// shade; its 16 colours are converted once. A colour byte is a slot of the
// frame's colour table.
void build_lut(const FrameTarget* t) {
    if (gb_core.model & GB_MODEL_COLOR) {
        for (uint32_t b = 0; b < 256; b++) out.lut[b] = frame_colour(t, gb_color_table[b]);
        return;
    }
    uint32_t mono[4][4];
    for (uint32_t p = 0; p < 4; p++)
        for (uint32_t s = 0; s < 4; s++) mono[p][s] = frame_colour(t, gb_mono_palettes[p][s]);
    for (uint32_t b = 0; b < 256; b++) out.lut[b] = mono[(b >> 4) & 3][(b & 3) ? (b >> 2) & 3 : (b >> 6) & 3];
}

}  // namespace

int gb_present(FrameTarget* target) {
    const int frozen = sgb_freeze_tick();
    if (present_skip(&gb_video.frame_counter, fw.mach_frame_skip)) return -1;
    const bool sgb = (gb_core.model & GB_MODEL_SGB) != 0;
    if (sgb) sgb_draw_border(target);
    uint8_t* lb = gb_video.line_buffer;
    if (!lb) return 0;
    if (frozen || !(gb_lcd_regs[GB_LCDC] & 0x80))
        util_memset(lb, 0, GB_LINE_BUFFER_SIZE);
    if (sgb && !(gb_core.model & GB_MODEL_COLOR)) sgb_apply_attributes(lb);
    if (!present_depth_ok(target)) return 0;
    build_lut(target);
    const PresentArea a = present_place(target, 160, 144);
    PresentSource s;
    s.pixels = gb_line_pixel(lb, a.src_x, a.src_y);
    s.bytes = 1;
    s.pitch = GB_LINE_BUFFER_WIDTH;
    s.mask = 0xFF;
    s.lut = out.lut;
    present_rows(target, &a, &s);
    return 0;
}
