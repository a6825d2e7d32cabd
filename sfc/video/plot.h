// sfc/video/plot.h - the pixel plotters as templates: one decoded 8x8 tile
// over a run of lines, a loop of its own for each flip and colour-math kind,
// and the 16-pixel pairs of the 512-wide modes. The named plotters and the
// tile-row and sprite renderers are instantiated from these bodies.
#pragma once

#include <cstring>

#include "sfc/video/render.h"

// A tile of the normal resolution: for each line, tile row r (mirrored by
// flip bit 1) and pixel k of it (mirrored by flip bit 0) go to column + k,
// where the pixel is opaque and the window mask of that column is set; in a
// math kind the colour is blended where the math mask of the column is set.
template <int Kind, int Flip>
inline void sfc_plot_lines(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,
                           const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top,
                           uint8_t palette_base) {
    const uint16_t* pal = sfc_video.sfc_host_palette;
    const uint32_t fixed = pal[SFC_FIXED_COLOUR];
    const ptrdiff_t start = ptrdiff_t(SFC_SCREEN_TOP + first) * SFC_PAIRS_PER_ROW + SFC_PAIR_LEFT + column;
    SfcPair* dst = reinterpret_cast<SfcPair*>(screen) + start;
    const SfcPair* sub = reinterpret_cast<const SfcPair*>(sfc_video.sub_screen) + start;
    for (int32_t line = first; line <= last; line++, dst += SFC_PAIRS_PER_ROW, sub += SFC_PAIRS_PER_ROW) {
        const uint8_t* row = tile + 8 * ((Flip & 2) ? tile_top + 7 - line : line - tile_top);
        uint64_t any;
        std::memcpy(&any, row, 8);
        if (!any) continue;
        for (int32_t k = 0; k < 8; k++) {
            const uint32_t p = row[(Flip & 1) ? 7 - k : k];
            if (!(p & window_mask[k])) continue;
            uint32_t m = pal[palette_base | p];
            if constexpr (Kind != SFC_MATH_PLAIN) {
                if (math_mask[k]) m = sfc_blend<Kind>(m, sfc_kind_fixed(Kind) ? fixed : sub[k] & 0xFFFF);
            }
            dst[k] = m | m << 16;
        }
    }
}

template <int Kind>
inline void sfc_plot_tile(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,
                          const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top,
                          int32_t flip, uint8_t palette_base) {
    switch (flip) {
    case 0:
        sfc_plot_lines<Kind, 0>(screen, window_mask, math_mask, tile, first, last, column, tile_top, palette_base);
        break;
    case 1:
        sfc_plot_lines<Kind, 1>(screen, window_mask, math_mask, tile, first, last, column, tile_top, palette_base);
        break;
    case 2:
        sfc_plot_lines<Kind, 2>(screen, window_mask, math_mask, tile, first, last, column, tile_top, palette_base);
        break;
    default:
        sfc_plot_lines<Kind, 3>(screen, window_mask, math_mask, tile, first, last, column, tile_top, palette_base);
        break;
    }
}

// A 16-pixel pair of the 512-wide modes, left half from `left`, right half
// from `right`: every opaque pixel is stored as it is, one u16 per pixel from
// buffer column 128 + 2 x column; a horizontal flip mirrors all sixteen.
// Windows and colour math do not act on these pixels.
template <int Flip>
inline void sfc_plot_hires_lines(uint32_t* screen, const uint8_t* left, const uint8_t* right, int32_t first,
                                 int32_t last, int32_t column, int32_t tile_top, uint8_t palette_base) {
    const uint16_t* pal = sfc_video.sfc_host_palette;
    uint16_t* dst = reinterpret_cast<uint16_t*>(screen) + ptrdiff_t(SFC_SCREEN_TOP + first) * SFC_SCREEN_W +
                    SFC_SCREEN_LEFT + 2 * column;
    for (int32_t line = first; line <= last; line++, dst += SFC_SCREEN_W) {
        const int32_t r = 8 * ((Flip & 2) ? tile_top + 7 - line : line - tile_top);
        const uint8_t* a = left + r;
        const uint8_t* b = right + r;
        for (int32_t x = 0; x < 8; x++) {
            if (const uint32_t p = a[x]) dst[(Flip & 1) ? 15 - x : x] = pal[palette_base | p];
            if (const uint32_t p = b[x]) dst[(Flip & 1) ? 7 - x : 8 + x] = pal[palette_base | p];
        }
    }
}

inline void sfc_plot_hires_pair(uint32_t* screen, const uint8_t* left, const uint8_t* right, int32_t first,
                                int32_t last, int32_t column, int32_t tile_top, int32_t flip, uint8_t palette_base) {
    switch (flip) {
    case 0: sfc_plot_hires_lines<0>(screen, left, right, first, last, column, tile_top, palette_base); break;
    case 1: sfc_plot_hires_lines<1>(screen, left, right, first, last, column, tile_top, palette_base); break;
    case 2: sfc_plot_hires_lines<2>(screen, left, right, first, last, column, tile_top, palette_base); break;
    default: sfc_plot_hires_lines<3>(screen, left, right, first, last, column, tile_top, palette_base); break;
    }
}
