// tests/sfc/render_rig.h - the video's renderers driven directly: VRAM words,
// tiles, palette entries and registers set in place, the screens read back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sfc/picture.h"
#include "sfc/video/render.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"

class SfcRender : public SfcVideoTest {
   protected:
    void SetUp() override {
        SfcVideoTest::SetUp();
        sfc_reg(0x2100) = 0x0F;
    }

   public:
    static void word(uint32_t w, uint16_t v) {
        w &= 0x7FFF;
        sfc_video.vram[2 * w] = uint8_t(v);
        sfc_video.vram[2 * w + 1] = uint8_t(v >> 8);
        sfc_video.valid_2bpp[w >> 3] = 0;
        sfc_video.valid_4bpp[w >> 4] = 0;
        sfc_video.valid_8bpp[w >> 5] = 0;
    }
    static uint16_t word_at(uint32_t w) { return uint16_t(sfc_video.vram[2 * w] | sfc_video.vram[2 * w + 1] << 8); }
    // Tile n of a depth from its 64 pixel values.
    static void tile(int bpp, uint32_t n, const std::array<uint8_t, 64>& px) {
        const std::vector<uint8_t> b = art_planes(px, bpp);
        const uint32_t w0 = n * uint32_t(4 * bpp);
        for (uint32_t i = 0; i < b.size() / 2; i++) word(w0 + i, uint16_t(b[2 * i] | b[2 * i + 1] << 8));
    }
    // A tile whose pixel (x, y) is f(x, y).
    template <typename F>
    static std::array<uint8_t, 64> pixels(F f) {
        std::array<uint8_t, 64> px{};
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++) px[8 * y + x] = uint8_t(f(x, y));
        return px;
    }
    static std::array<uint8_t, 64> solid(uint8_t v) {
        return pixels([v](uint32_t, uint32_t) { return v; });
    }
    // Every CGRAM entry a colour of its own (entry i: i + 1 spread over the
    // components), both as written and as the scaled palette.
    static void distinct_palette() {
        for (uint32_t i = 0; i < 257; i++) {
            sfc_video.sfc_cgram[i] = uint16_t(((i * 7 + 1) & 31) | ((i >> 2) & 31) << 5 | ((i * 3 + 5) & 31) << 10);
            sfc_video.sfc_host_palette[i] = sfc_video.sfc_cgram[i];
        }
    }
    static uint16_t colour(uint32_t i) { return sfc_video.sfc_host_palette[i]; }

    // Screen values: the left value of the pair of column x on a line, both
    // values of the pair, or hi-res pixel h.
    static uint16_t main_at(int32_t line, int32_t x) { return at(sfc_video.main_screen, line, 2 * x); }
    static uint16_t sub_at(int32_t line, int32_t x) { return at(sfc_video.sub_screen, line, 2 * x); }
    static uint16_t main_half(int32_t line, int32_t h) { return at(sfc_video.main_screen, line, h); }
    static uint32_t main_pair(int32_t line, int32_t x) {
        return uint32_t(main_half(line, 2 * x)) | uint32_t(main_half(line, 2 * x + 1)) << 16;
    }
    static uint16_t at(const uint16_t* screen, int32_t line, int32_t buffer_column) {
        return screen[size_t(SFC_SCREEN_TOP + line) * SFC_SCREEN_W + size_t(SFC_SCREEN_LEFT + buffer_column)];
    }
    static void fill(uint16_t* screen, uint16_t v) {
        for (size_t i = 0; i < size_t(SFC_SCREEN_W) * SFC_SCREEN_H; i++) screen[i] = v;
    }
    static uint32_t* screen32(uint16_t* s) { return reinterpret_cast<uint32_t*>(s); }

    // The same scroll on every line of a BG.
    static void scroll(uint32_t bg, uint16_t h, uint16_t v) {
        for (int l = 0; l < SFC_LINE_ENTRIES; l++) {
            sfc_video.bg.line_hscroll[bg][l] = h;
            sfc_video.bg.line_vscroll[bg][l] = v;
        }
    }
    // Windows built from the current fields, the pass set.
    static void windows() {
        for (auto& l : sfc_video.win.enable)
            for (auto& e : l) e = 0;
        for (int l = 0; l < 6; l++)
            for (int n = 0; n < 2; n++) sfc_video.win.enable[l][n] = sfc_video.win.raw[l][n] & 2;
        sfc_window_build();
    }
    static void pass(uint32_t p) { sfc_video.sfc_render_pass = p; }
};
