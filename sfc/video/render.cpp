// sfc/video/render.cpp - the line compositor: runs of whole lines composed
// as late as possible, before a register write that the lines passed depend
// on and at the end of the picture, first into the sub screen, then into the
// main screen, layer by layer from back to front in the BG mode's order.
// Frames that the frame skip leaves out are not composed at all.
#include <array>
#include <cstring>

#include "app/mach.h"
#include "sfc/video/render.h"
#include "sfc/video/video.h"

namespace {

// A five-bit component at brightness b (0-15): c x b / 15, truncated.
constexpr std::array<std::array<uint8_t, 32>, 16> make_brightness() {
    std::array<std::array<uint8_t, 32>, 16> t{};
    for (uint32_t b = 0; b < 16; b++)
        for (uint32_t c = 0; c < 32; c++) t[b][c] = uint8_t(c * b / 15);
    return t;
}
constexpr std::array<std::array<uint8_t, 32>, 16> kBrightness = make_brightness();

// What the last scaling worked from and produced: an entry is scaled again
// only when its colour, the brightness or the scaled entry itself changed
// since (a state load, for one, leaves the entries unscaled).
struct RenderState {
    uint16_t scaled_from[SFC_CGRAM_ENTRIES];
    uint16_t scaled_to[SFC_CGRAM_ENTRIES];
    uint32_t brightness = 16;   // none yet
};

RenderState render;

// Entries from..to - 1 scaled again where they changed, in groups of eight:
// most compositions find the whole range unchanged at one look.
void scale_range(const uint8_t* scale, bool same, uint32_t from, uint32_t to) {
    SfcVideo& v = sfc_video;
    const size_t bytes = 2 * size_t(to - from);
    if (same && !std::memcmp(v.sfc_cgram + from, render.scaled_from + from, bytes) &&
        !std::memcmp(v.sfc_host_palette + from, render.scaled_to + from, bytes))
        return;
    for (uint32_t i = from; i < to; i += 8) {
        const uint32_t n = to - i < 8 ? to - i : 8;
        if (same && !std::memcmp(v.sfc_cgram + i, render.scaled_from + i, 2 * n) &&
            !std::memcmp(v.sfc_host_palette + i, render.scaled_to + i, 2 * n))
            continue;
        for (uint32_t k = i; k < i + n; k++) {
            const uint32_t c = v.sfc_cgram[k];
            v.sfc_host_palette[k] = uint16_t(scale[c & 31] | scale[(c >> 5) & 31] << 5 | scale[(c >> 10) & 31] << 10);
            render.scaled_from[k] = v.sfc_cgram[k];
            render.scaled_to[k] = v.sfc_host_palette[k];
        }
    }
}

// The palette and, apart from it since it changes most often, the fixed colour.
void scale_palette() {
    const uint8_t inidisp = sfc_reg(0x2100);
    const uint32_t b = (inidisp & 0x80) ? 0 : inidisp & 15;
    const uint8_t* scale = kBrightness[b].data();
    const bool same = b == render.brightness;
    render.brightness = b;
    scale_range(scale, same, 0, SFC_FIXED_COLOUR);
    scale_range(scale, same, SFC_FIXED_COLOUR, SFC_CGRAM_ENTRIES);
}

// The pair tables and the colours of entries 1-15 of each group they were
// made from.
struct PairColours {
    uint32_t pair[16][256];
    uint16_t made_from[16][16];
    bool made[16] = {};
};

PairColours pairs;

// The layer switches (settings 48-59): BGn high 2(n - 1), BGn low
// 2(n - 1) + 1, sprites of priority p 11 - p.
bool on_high(uint32_t bg) { return sfc_video.sfc_layer_on[2 * bg] != 0; }
bool on_low(uint32_t bg) { return sfc_video.sfc_layer_on[2 * bg + 1] != 0; }

using BgRenderer = void (*)(int32_t, int32_t, uint32_t, uint32_t, uint8_t);

struct Run {
    int32_t first, last;
    uint8_t bgmode;

    void bg(BgRenderer r, uint32_t n, bool high) const {
        if (!(high ? on_high(n) : on_low(n))) return;
        r(first, last, n, high ? 0x2000 : 0, uint8_t(0x10 << n));
    }
    void obj(uint32_t p) const {
        if (sfc_video.sfc_layer_on[11 - p]) sfc_render_obj(first, last, p);
    }
    // The two-BG modes 2-5 share one order; r1 and r2 draw BG1 and BG2.
    void two_bgs(BgRenderer r1, BgRenderer r2) const {
        bg(r2, 1, false);
        obj(0);
        bg(r1, 0, false);
        obj(1);
        bg(r2, 1, true);
        obj(2);
        bg(r1, 0, true);
        obj(3);
    }
};

// One pass over a run: the backdrop, then the mode's layers back to front.
void compose_pass(const Run& run) {
    sfc_backdrop_pass(run.first, run.last);
    switch (run.bgmode & 7) {
    case 0:
        run.bg(sfc_render_bg2, 3, false);
        run.bg(sfc_render_bg2, 2, false);
        run.obj(0);
        run.bg(sfc_render_bg2, 3, true);
        run.bg(sfc_render_bg2, 2, true);
        run.obj(1);
        run.bg(sfc_render_bg2, 1, false);
        run.bg(sfc_render_bg2, 0, false);
        run.obj(2);
        run.bg(sfc_render_bg2, 1, true);
        run.bg(sfc_render_bg2, 0, true);
        run.obj(3);
        break;
    case 1: {
        const bool bg3_front = (run.bgmode & 0x08) != 0;   // BG3's high tiles in front of everything
        run.bg(sfc_render_bg2, 2, false);
        run.obj(0);
        if (!bg3_front) run.bg(sfc_render_bg2, 2, true);
        run.obj(1);
        run.bg(sfc_render_bg4, 1, false);
        run.bg(sfc_render_bg4, 0, false);
        run.obj(2);
        run.bg(sfc_render_bg4, 1, true);
        run.bg(sfc_render_bg4, 0, true);
        run.obj(3);
        if (bg3_front) run.bg(sfc_render_bg2, 2, true);
        break;
    }
    case 2: run.two_bgs(sfc_render_bg4_opt, sfc_render_bg4_opt); break;
    case 3: run.two_bgs(sfc_render_bg8, sfc_render_bg4); break;
    case 4: run.two_bgs(sfc_render_bg8_opt, sfc_render_bg2); break;
    case 5: run.two_bgs(sfc_render_bg4_hires, sfc_render_bg2_hires); break;
    case 6:
        run.obj(0);
        run.bg(sfc_render_bg4_hires_opt, 0, false);
        run.obj(1);
        run.obj(2);
        run.bg(sfc_render_bg4_hires_opt, 0, true);
        run.obj(3);
        break;
    default:
        run.obj(0);
        if (on_low(0)) sfc_render_mode7(run.first, run.last, 0, 0);
        run.obj(1);
        run.obj(2);
        run.obj(3);
        break;
    }
}

}  // namespace

const uint32_t* sfc_pair_colours = nullptr;

namespace {

// Entries 1-15 of two groups of 16 colours are equal.
bool same_but_first(const uint16_t* a, const uint16_t* b) {
    uint64_t x[4], y[4];
    std::memcpy(x, a, 32);
    std::memcpy(y, b, 32);
    return !(((x[0] ^ y[0]) & ~uint64_t(0xFFFF)) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]));
}

}  // namespace

void sfc_pair_colours_build() {
    const uint16_t* pal = sfc_video.sfc_host_palette;
    for (uint32_t g = 0; g < 16; g++) {
        const uint16_t* c = pal + 16 * g;
        if (pairs.made[g] && same_but_first(c, pairs.made_from[g])) continue;
        uint32_t* t = pairs.pair[g];
        for (uint32_t i = 0; i < 256; i++) t[i] = c[i & 15] | uint32_t(c[i >> 4]) << 16;
        std::memcpy(pairs.made_from[g], c, 32);
        pairs.made[g] = true;
    }
    sfc_pair_colours = &pairs.pair[0][0];
}

void sfc_pair_colours_end() { sfc_pair_colours = nullptr; }

void sfc_render_lines(int32_t first, int32_t last) {
    SfcVideo& v = sfc_video;
    if (!v.main_screen || !sfc_io_regs) return;
    // The per-line tables and the screens hold lines 0-299.
    if (first < 0) first = 0;
    if (last > SFC_LINE_ENTRIES - 1) last = SFC_LINE_ENTRIES - 1;
    if (first > last) return;

    scale_palette();
    for (uint32_t l = 0; l < SFC_WINDOW_LAYERS; l++)
        for (uint32_t n = 0; n < 2; n++) {
            const uint8_t enable = v.win.raw[l][n] & 2;
            if (enable != v.win.enable[l][n]) v.windows_valid = 0;
            v.win.enable[l][n] = enable;
        }
    if (!v.windows_valid) sfc_window_build();

    Run run{first, last, sfc_reg(0x2105)};
    sfc_obj_hold();
    sfc_pair_colours_build();
    for (uint32_t pass = 1; pass <= 2; pass++) {
        v.sfc_render_pass = pass;
        compose_pass(run);
    }
    sfc_obj_release();
    sfc_pair_colours_end();
    if ((run.bgmode & 7) == 5 || (run.bgmode & 7) == 6) v.hires = 1;
}

void sfc_render_catch_up() {
    SfcVideo& v = sfc_video;
    if (!present_will_draw(v.skip_counter, fw.mach_frame_skip)) return;
    if (v.next_line > v.line) return;
    sfc_render_lines(v.next_line, v.line);
    v.next_line = v.line + 1;
}

void sfc_render_frame() { sfc_render_lines(0, 224); }
