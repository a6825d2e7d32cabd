// sfc/video/plot.h - the pixel plotters as templates: one decoded 8x8 tile
// over a run of lines, a loop of its own for each flip and colour-math kind,
// and the 16-pixel pairs of the 512-wide modes. The named plotters and the
// tile-row and sprite renderers are instantiated from these bodies.
#pragma once

#include <cstring>

#include "sfc/video/render.h"

// Eight bytes as one u64, byte k of memory in bits 8k to 8k + 7.
inline uint64_t sfc_load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Lanes of 0xFFFF where a byte is nonzero, 0 where it is 0: the bytes
// compared in place, then each doubled.
inline SfcLanes sfc_lanes_set(uint64_t bytes) {
    const SfcBytes b = (SfcBytes)SfcWords{bytes, 0};
    const SfcBytes set = (SfcBytes)(b != 0);
    return (SfcLanes)__builtin_shufflevector(set, set, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
}

// The palette colours of the eight pixel values of `row` (byte k pixel k),
// the palette base ORed into all eight at once.
__attribute__((noinline)) inline SfcLanes sfc_lanes_colours(const uint16_t* pal, uint8_t palette_base, uint64_t row) {
    const uint64_t i = row | palette_base * 0x0101010101010101ull;
    return SfcLanes{pal[i & 0xFF],         pal[(i >> 8) & 0xFF],  pal[(i >> 16) & 0xFF], pal[(i >> 24) & 0xFF],
                    pal[(i >> 32) & 0xFF], pal[(i >> 40) & 0xFF], pal[(i >> 48) & 0xFF], pal[i >> 56]};
}

// The same from the pair tables, when every pixel value is below 16: four
// look-ups of two colours each, in group palette_base >> 4.
SFC_HOT SfcLanes sfc_pair_lanes(const uint32_t* pairs, uint8_t palette_base, uint64_t row) {
    const uint32_t* t = pairs + 256 * (palette_base >> 4);
    const uint64_t i = (row | (palette_base & 15) * 0x0101010101010101ull) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t j = i | i >> 4;   // byte 2k: pixel 2k, and pixel 2k + 1 above it
    return (SfcLanes)SfcQuad{t[j & 0xFF], t[(j >> 16) & 0xFF], t[(j >> 32) & 0xFF], t[(j >> 48) & 0xFF]};
}

// The colours of a row: from the pair tables while a composition runs and
// the row's values allow, else one by one.
SFC_HOT SfcLanes sfc_row_colours(const uint16_t* pal, uint8_t palette_base, uint64_t row) {
    if (sfc_pair_colours && !(row & 0xF0F0F0F0F0F0F0F0ull)) return sfc_pair_lanes(sfc_pair_colours, palette_base, row);
    return sfc_lanes_colours(pal, palette_base, row);
}

inline SfcLanes sfc_lanes_load(const void* p) {
    SfcLanes v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void sfc_lanes_store(void* p, SfcLanes v) { std::memcpy(p, &v, 16); }

// Eight pairs stored from eight colours, each doubled; where `on` is 0 the
// pair keeps its value.
inline void sfc_store_pairs(SfcPair* dst, SfcLanes colours, SfcLanes on) {
    const SfcLanes lo = __builtin_shufflevector(colours, colours, 0, 0, 1, 1, 2, 2, 3, 3);
    const SfcLanes hi = __builtin_shufflevector(colours, colours, 4, 4, 5, 5, 6, 6, 7, 7);
    const SfcLanes on_lo = __builtin_shufflevector(on, on, 0, 0, 1, 1, 2, 2, 3, 3);
    const SfcLanes on_hi = __builtin_shufflevector(on, on, 4, 4, 5, 5, 6, 6, 7, 7);
    sfc_lanes_store(dst, (lo & on_lo) | (sfc_lanes_load(dst) & ~on_lo));
    sfc_lanes_store(dst + 4, (hi & on_hi) | (sfc_lanes_load(dst + 4) & ~on_hi));
}

// The left values of eight sub-screen pairs.
inline SfcLanes sfc_sub_lefts(const SfcPair* sub) {
    const SfcLanes a = sfc_lanes_load(sub), b = sfc_lanes_load(sub + 4);
    return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
}

// A tile of the normal resolution: for each line, tile row r (mirrored by
// flip bit 1) and pixel k of it (mirrored by flip bit 0) go to column + k,
// where the pixel is opaque and the window mask of that column is set; in a
// math kind the colour is blended where the math mask of the column is set.
// The eight columns of a row are worked on at once, and the flips are applied
// to the row without a branch: the flips of neighbouring tiles mix, and one
// loop for all four costs less than the mispredicted choice among four.
template <int Kind>
SFC_HOT void sfc_plot_tile(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,
                           const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top,
                           int32_t flip, uint8_t palette_base) {
    const uint16_t* pal = sfc_video.sfc_host_palette;
    const ptrdiff_t start = ptrdiff_t(SFC_SCREEN_TOP + first) * SFC_PAIRS_PER_ROW + SFC_PAIR_LEFT + column;
    SfcPair* dst = reinterpret_cast<SfcPair*>(screen) + start;
    const SfcPair* sub = reinterpret_cast<const SfcPair*>(sfc_video.sub_screen) + start;
    const uint64_t window = sfc_load8(window_mask);
    SfcLanes math_on{}, fixed{};
    if constexpr (Kind != SFC_MATH_PLAIN) {
        math_on = sfc_lanes_set(sfc_load8(math_mask));
        fixed = fixed + pal[SFC_FIXED_COLOUR];
    }
    // Any flip value but 0, 1 and 2 acts as 3.
    const uint32_t f = uint32_t(flip) <= 2 ? uint32_t(flip) : 3;
    const int32_t row_flip = (f & 2) ? 7 : 0;           // row r becomes 7 - r
    const uint64_t mirror = (f & 1) ? ~uint64_t(0) : 0; // pixel 7 first
    for (int32_t line = first; line <= last; line++, dst += SFC_PAIRS_PER_ROW, sub += SFC_PAIRS_PER_ROW) {
        const uint64_t plain = sfc_load8(tile + 8 * ((line - tile_top) ^ row_flip));
        const uint64_t row = (__builtin_bswap64(plain) & mirror) | (plain & ~mirror);
        const uint64_t shown = row & window;
        if (!shown) continue;
        SfcLanes c = sfc_row_colours(pal, palette_base, row);
        if constexpr (Kind != SFC_MATH_PLAIN)
            c = sfc_pick(math_on, sfc_blend<Kind>(c, sfc_kind_fixed(Kind) ? fixed : sfc_sub_lefts(sub)), c);
        sfc_store_pairs(dst, c, sfc_lanes_set(shown));
    }
}

// A 16-pixel pair of the 512-wide modes, left half from `left`, right half
// from `right`: every opaque pixel is stored as it is, one u16 per pixel from
// buffer column 128 + 2 x column; a horizontal flip mirrors all sixteen.
// Windows and colour math do not act on these pixels. As in the normal
// plotters, the flips are applied to the rows without a branch.
inline void sfc_plot_hires_pair(uint32_t* screen, const uint8_t* left, const uint8_t* right, int32_t first,
                                int32_t last, int32_t column, int32_t tile_top, int32_t flip, uint8_t palette_base) {
    const uint16_t* pal = sfc_video.sfc_host_palette;
    uint16_t* dst = reinterpret_cast<uint16_t*>(screen) + ptrdiff_t(SFC_SCREEN_TOP + first) * SFC_SCREEN_W +
                    SFC_SCREEN_LEFT + 2 * column;
    const uint32_t f = uint32_t(flip) <= 2 ? uint32_t(flip) : 3;
    const int32_t row_flip = (f & 2) ? 7 : 0;
    const uint64_t mirror = (f & 1) ? ~uint64_t(0) : 0;
    for (int32_t line = first; line <= last; line++, dst += SFC_SCREEN_W) {
        const int32_t r = 8 * ((line - tile_top) ^ row_flip);
        // The sixteen pixels in screen order: the left tile's row, then the
        // right tile's; mirrored, the right tile's row reversed comes first.
        const uint64_t l = sfc_load8(left + r), rt = sfc_load8(right + r);
        const uint64_t a = (__builtin_bswap64(rt) & mirror) | (l & ~mirror);
        const uint64_t b = (__builtin_bswap64(l) & mirror) | (rt & ~mirror);
        if (a) {
            const SfcLanes on = sfc_lanes_set(a);
            sfc_lanes_store(dst, (sfc_row_colours(pal, palette_base, a) & on) | (sfc_lanes_load(dst) & ~on));
        }
        if (b) {
            const SfcLanes on = sfc_lanes_set(b);
            sfc_lanes_store(dst + 8, (sfc_row_colours(pal, palette_base, b) & on) | (sfc_lanes_load(dst + 8) & ~on));
        }
    }
}
