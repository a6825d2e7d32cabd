// fc/output.cpp - the PPU's index buffer turned into a front end's pixels:
// the frame skip, one lookup table per frame from the palette, and the copy
// of the visible window, centred and clipped.
#include <cstdint>

#include "app/frame.h"
#include "app/present.h"
#include "fc/fc.h"
#include "fc/ppu.h"

namespace {

// The 64 master colours as colour-cube levels 0-5: red, green, blue.
struct FcLevels {
    uint8_t r, g, b;
};

constexpr FcLevels FC_MASTER_PALETTE[64] = {
    /* 0x00 */ {2, 2, 2}, {0, 1, 3}, {0, 0, 3}, {1, 0, 3}, {3, 0, 3}, {3, 0, 1}, {3, 0, 0}, {1, 0, 0},
    /* 0x08 */ {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    /* 0x10 */ {3, 3, 3}, {0, 3, 4}, {1, 1, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 1, 2}, {4, 1, 1},
    /* 0x18 */ {3, 3, 0}, {1, 3, 0}, {0, 3, 0}, {1, 3, 1}, {0, 3, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    /* 0x20 */ {4, 4, 4}, {1, 4, 5}, {3, 3, 5}, {4, 1, 5}, {5, 0, 5}, {5, 1, 4}, {5, 2, 2}, {5, 3, 1},
    /* 0x28 */ {4, 4, 0}, {3, 4, 0}, {0, 4, 0}, {1, 4, 1}, {0, 4, 4}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0},
    /* 0x30 */ {5, 5, 5}, {3, 5, 5}, {4, 4, 5}, {5, 3, 5}, {5, 1, 5}, {5, 3, 5}, {5, 4, 4}, {5, 4, 3},
    /* 0x38 */ {5, 5, 1}, {4, 5, 1}, {3, 5, 3}, {4, 5, 4}, {1, 5, 5}, {3, 3, 3}, {0, 0, 0}, {0, 0, 0},
};

// Levels as cube coordinates on 8-bit surfaces.
constexpr uint8_t kLevelMap[8] = {0, 1, 2, 3, 4, 5, 1, 1};

struct FcOutput {
    PresentFormat format;  // the surface format the master colours are in
    uint32_t master[64];
    uint32_t black;
    uint32_t lut[256];     // buffer value -> pixel, rebuilt per frame
};

FcOutput out;

void build_master(const FrameTarget* t) {
    if (!present_format_changed(&out.format, t)) return;
    for (int c = 0; c < 64; c++) {
        const FcLevels& l = FC_MASTER_PALETTE[c];
        out.master[c] = t->bpp == 8 ? frame_cube_colour(t, kLevelMap[l.r], kLevelMap[l.g], kLevelMap[l.b])
                                    : frame_cube_colour(t, l.r, l.g, l.b);
    }
    out.black = frame_cube_colour(t, 0, 0, 0);
}

// Buffer values: 0x40 and above black; colour 0 of any palette the backdrop
// (entry 0); otherwise palette entry value AND 31.
void build_lut() {
    const uint8_t* pal = fc_ppu_palette();
    const uint32_t backdrop = out.master[pal[0] & 63];
    for (uint32_t v = 0; v < 256; v++) {
        if (v >= 0x40) out.lut[v] = out.black;
        else if ((v & 3) == 0) out.lut[v] = backdrop;
        else out.lut[v] = out.master[pal[v & 31] & 63];
    }
}

}  // namespace

int fc_present_frame(FrameTarget* target) {
    if (!fc_ppu_count_frame()) return -1;
    const uint8_t* fb = fc_ppu_frame_buffer();
    if (!fb || !present_depth_ok(target)) return 0;
    build_master(target);
    build_lut();

    const FcWindow win = fc_ppu_window();
    const PresentArea a = present_place(target, win.width, win.height);
    const uint8_t* first = fb + (win.top + a.src_y) * FC_FB_PITCH + FC_FB_LEFT + win.left + a.src_x;
    const PresentSource s{.pixels = first, .bytes = 1, .pitch = FC_FB_PITCH, .mask = 0xFF, .lut = out.lut};
    present_rows(target, &a, &s);
    return 0;
}
