// sfc/video/backdrop.cpp - what every pass and layer shares: the screen and
// masks of the current pass, the colour-math kind, the layer gate, the
// backdrop that opens each pass, and the mosaic after a BG layer.
#include <cstring>

#include "sfc/video/render.h"

namespace {

// The pairs of one segment of a line, all set to one value.
inline void fill_pairs(SfcPair* p, uint32_t count, uint32_t value) {
    // Adding a scalar to a zero vector puts value in all four lanes. memcpy stores them without
    // needing 16-byte alignment, which a segment starting at an arbitrary pair cannot promise; the
    // second loop writes the up to three pairs left over.
    const SfcQuad v = SfcQuad{} + value;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(p + i, &v, 16);
    for (; i < count; i++) p[i] = value;
}

// Main-pass backdrop colour b blended with the sub screen over count pairs.
template <int Kind>
void blend_sub(SfcPair* dst, const SfcPair* sub, uint32_t count, uint32_t b) {
    for (uint32_t i = 0; i < count; i++) {
        // Only the low half of the sub pair enters the blend, and the result fills both halves of
        // the main pair.
        const uint32_t m = sfc_blend<Kind>(b, sub[i] & 0xFFFF);
        dst[i] = m | m << 16;
    }
}

// Turns kind into a template argument once per segment, so the pixel loop has no branch on it. The
// default takes every kind not named, so plain and fixed kinds must be filtered out first, as
// backdrop_main does.
void blend_segment(int kind, SfcPair* dst, const SfcPair* sub, uint32_t count, uint32_t b) {
    switch (kind) {
    case SFC_MATH_ADD: blend_sub<SFC_MATH_ADD>(dst, sub, count, b); break;
    case SFC_MATH_SUB: blend_sub<SFC_MATH_SUB>(dst, sub, count, b); break;
    case SFC_MATH_ADD_HALF: blend_sub<SFC_MATH_ADD_HALF>(dst, sub, count, b); break;
    default: blend_sub<SFC_MATH_SUB_HALF>(dst, sub, count, b); break;
    }
}

// The fixed-colour kinds give one value for the whole call.
uint32_t blend_fixed(int kind, uint32_t b, uint32_t f) {
    switch (kind) {
    case SFC_MATH_ADD_FIXED: return sfc_blend<SFC_MATH_ADD_FIXED>(b, f);
    case SFC_MATH_SUB_FIXED: return sfc_blend<SFC_MATH_SUB_FIXED>(b, f);
    case SFC_MATH_ADD_HALF_FIXED: return sfc_blend<SFC_MATH_ADD_HALF_FIXED>(b, f);
    default: return sfc_blend<SFC_MATH_SUB_HALF_FIXED>(b, f);
    }
}

void backdrop_sub(int32_t first, int32_t last) {
    const SfcVideo& v = sfc_video;
    const uint32_t* flag = v.win.seg_flag[5];
    const uint32_t* start = v.win.seg_start[5];
    const uint32_t colour0 = v.sfc_host_palette[0] | SFC_BACKDROP_FLAG;
    const uint32_t fixed = v.sfc_host_palette[SFC_FIXED_COLOUR] | SFC_BACKDROP_FLAG;
    const uint32_t select = sfc_reg(0x2130) >> 6;
    uint32_t value[2];   // by segment flag
    switch (select) {
    case 0: value[0] = value[1] = fixed; break;
    case 1: value[1] = colour0, value[0] = fixed; break;
    case 2: value[0] = colour0, value[1] = fixed; break;
    default: value[0] = value[1] = colour0; break;
    }
    for (int32_t line = first; line <= last; line++) {
        SfcPair* row = sfc_pair_at(v.sub_screen, line, 0);
        for (uint32_t k = 0; k + 1 < SFC_SEGMENTS; k++) {
            // The starts are unsigned, so an empty or reversed segment has to be skipped before
            // the subtraction below wraps to a huge count.
            if (start[k] >= start[k + 1]) continue;
            const uint32_t c = value[flag[k] & 1];
            fill_pairs(row + start[k], start[k + 1] - start[k], c | c << 16);
        }
    }
}

// The kinds that are not fixed read the sub screen here, so the sub pass over the same lines must
// be finished first.
void backdrop_main(int32_t first, int32_t last) {
    const SfcVideo& v = sfc_video;
    const uint32_t* flag = v.win.seg_flag[5];
    const uint32_t* start = v.win.seg_start[5];
    const uint32_t b = v.sfc_host_palette[0];
    const uint8_t cgwsel = sfc_reg(0x2130), cgadsub = sfc_reg(0x2131);
    const uint32_t where = (cgwsel >> 4) & 3;   // 0 everywhere, 1 flag 0, 2 flag 1, 3 nowhere
    const int kind = (cgadsub & 0x20) && where != 3 ? sfc_math_kind_of(cgwsel, cgadsub) : SFC_MATH_PLAIN;
    const uint32_t fixed = sfc_kind_fixed(kind) ? blend_fixed(kind, b, v.sfc_host_palette[SFC_FIXED_COLOUR]) : 0;
    for (int32_t line = first; line <= last; line++) {
        SfcPair* row = sfc_pair_at(v.main_screen, line, 0);
        const SfcPair* sub = sfc_pair_at(v.sub_screen, line, 0);
        for (uint32_t k = 0; k + 1 < SFC_SEGMENTS; k++) {
            const uint32_t from = start[k], count = start[k + 1] > from ? start[k + 1] - from : 0;
            if (!count) continue;
            // For where 2 and flag 1 both comparisons are false, hence equal, and the maths
            // applies; for where 2 and flag 0 they differ and the plain colour stays.
            const bool acts = kind != SFC_MATH_PLAIN && (where == 0 || (where == 1) == (flag[k] == 0));
            if (!acts) fill_pairs(row + from, count, b | b << 16);
            else if (sfc_kind_fixed(kind)) fill_pairs(row + from, count, fixed | fixed << 16);
            else blend_segment(kind, row + from, sub + from, count, b);
        }
    }
}

}  // namespace

uint16_t* sfc_pass_screen() { return sfc_video.sfc_render_pass == 1 ? sfc_video.sub_screen : sfc_video.main_screen; }

// Yields 1 to 8, never the plain kind, so callers test the enable bits first. Example: cgwsel 0x02
// with cgadsub 0xC0 gives 1 + 0 + 1 + 2 = 4.
int sfc_math_kind_of(uint8_t cgwsel, uint8_t cgadsub) {
    return 1 + ((cgwsel & 2) ? 0 : 4) + ((cgadsub >> 7) & 1) + 2 * ((cgadsub >> 6) & 1);
}

// Picks the row renderer only; where on the line the maths may act is left to sfc_math_mask.
int sfc_math_kind(uint32_t layer_bit) {
    if (sfc_video.sfc_render_pass != 2) return SFC_MATH_PLAIN;
    const uint8_t cgadsub = sfc_reg(0x2131);
    if (!(cgadsub & layer_bit)) return SFC_MATH_PLAIN;
    return sfc_math_kind_of(sfc_reg(0x2130), cgadsub);
}

const uint8_t* sfc_math_mask() {
    const SfcWindowState& w = sfc_video.win;
    if (sfc_video.sfc_render_pass == 1) return w.mask_all_set;
    switch ((sfc_reg(0x2130) >> 4) & 3) {
    case 0: return w.mask_all_set;
    case 1: return w.inside_mask[5];
    case 2: return w.outside_mask[5];
    default: return w.mask_all_clear;
    }
}

const uint8_t* sfc_layer_window(uint32_t layer) {
    const uint8_t enables = sfc_reg(sfc_video.sfc_render_pass == 1 ? 0x212F : 0x212E);
    return (enables >> layer) & 1 ? sfc_video.win.outside_mask[layer] : sfc_video.win.mask_all_set;
}

// Nonzero means hidden. Outside passes 1 and 2 nothing is hidden, not even by the forced blank bit
// of $2100, because that test comes later.
int32_t sfc_layer_hidden(int32_t layer) {
    const uint32_t pass = sfc_video.sfc_render_pass;
    if (pass != 1 && pass != 2) return 0;
    if (sfc_reg(0x2100) & 0x80) return -1;
    const uint8_t enables = sfc_reg(pass == 1 ? 0x212D : 0x212C);
    return (enables >> (layer & 7)) & 1 ? 0 : -1;
}

// Overwrites the segments of each line, so it has to run before the layers of the same pass are
// drawn.
void sfc_backdrop_pass(int32_t first, int32_t last) {
    if (first > last) return;
    if (sfc_video.sfc_render_pass == 1) backdrop_sub(first, last);
    else backdrop_main(first, last);
}

// Works in place on pixels already in screen, so it must follow the drawing of the layer. A
// negative first is refused because the division below rounds towards zero.
void sfc_mosaic_pass(int32_t first, int32_t last, uint32_t bg, uint32_t size, uint32_t* screen) {
    if (!sfc_video.sfc_mosaic_on || sfc_layer_hidden(int32_t(bg)) || first > last || first < 0) return;
    size &= 15;
    const int32_t n = int32_t(size) + 1;
    SfcPair* base = reinterpret_cast<SfcPair*>(screen);
    for (int32_t y = first; y <= last;) {
        const int32_t top = y / n * n;
        const int32_t a = top > first ? top : first;
        const int32_t b = top + int32_t(size) < last ? top + int32_t(size) : last;
        const SfcPair* src = base + ptrdiff_t(SFC_SCREEN_TOP + top) * SFC_PAIRS_PER_ROW + SFC_PAIR_LEFT;
        for (int32_t line = a; line <= b; line++) {
            SfcPair* dst = base + ptrdiff_t(SFC_SCREEN_TOP + line) * SFC_PAIRS_PER_ROW + SFC_PAIR_LEFT;
            // When 256 is not a multiple of n the last block runs past pair 255: with n = 15 it
            // starts at 255 and ends at 269, so a row needs that much room on its right.
            for (int32_t x = 0; x <= 255; x += n) {
                // Read before the writes because dst may be the source row itself. Pairs at
                // multiples of n keep their value there, so later lines of the block still read
                // the right colours.
                const uint32_t value = src[x];
                for (int32_t i = 0; i < n; i++) dst[x + i] = value;
            }
        }
        y = b + 1;
    }
}
