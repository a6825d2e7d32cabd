// sfc/video/mode7.cpp - the rotated and scaled plane of BG mode 7: each line
// with its own matrix and scroll, the 1024 x 1024 map repeating in both
// directions, read straight from VRAM; the BG's window segments and the
// colour math are applied here, one pixel loop per colour-math kind.
#include "sfc/video/render.h"

namespace {

// The low 13 bits as a signed number.
inline int32_t signed13(uint32_t v) { return int32_t((v & 0x1FFF) ^ 0x1000) - 0x1000; }

template <int Kind>
void lines(int32_t first, int32_t last, uint32_t bg) {
    const SfcVideo& v = sfc_video;
    const uint16_t* pal = v.sfc_host_palette;
    const uint32_t fixed = pal[SFC_FIXED_COLOUR];
    const uint8_t* vram = v.vram;
    const uint8_t* region = sfc_math_mask() + SFC_MASK_MARGIN;
    const uint32_t* flag = v.win.seg_flag[bg];
    const uint32_t* start = v.win.seg_start[bg];
    uint16_t* screen = sfc_pass_screen();
    for (int32_t line = first; line <= last; line++) {
        const int32_t y = (v.m7sel & 2) ? 255 - line : line;
        const int32_t a = int16_t(v.m7.line[SFC_M7_A][line]), b = int16_t(v.m7.line[SFC_M7_B][line]);
        const int32_t c = int16_t(v.m7.line[SFC_M7_C][line]), d = int16_t(v.m7.line[SFC_M7_D][line]);
        const int32_t cx = signed13(v.m7.line[SFC_M7_X][line]), cy = signed13(v.m7.line[SFC_M7_Y][line]);
        const int32_t h = signed13(v.bg.line_hscroll[bg][line]), vs = signed13(v.bg.line_vscroll[bg][line]);
        // Map position of column 0 in 1/256 pixel: relative to the centre,
        // then with the centre added (its whole pixels do not change the
        // integer part's fraction).
        int32_t u = a * (h - cx) + b * (y + vs - cy) + cx * 256;
        int32_t w = c * (h - cx) + d * (y + vs - cy) + cy * 256;
        SfcPair* dst = sfc_pair_at(screen, line, 0);
        const SfcPair* sub = sfc_pair_at(v.sub_screen, line, 0);
        int32_t x = 0;
        for (uint32_t k = 0; k + 1 < SFC_SEGMENTS; k++) {
            const int32_t e = int32_t(start[k + 1]);
            if (!flag[k]) {   // hidden: pass over it in one step
                const int32_t n = e > x ? e - x : 0;
                u += n * a;
                w += n * c;
                x += n;
                continue;
            }
            for (; x < e; x++, u += a, w += c) {
                // Map pixel tx = (u >> 8) AND 1023, ty = (w >> 8) AND 1023:
                // the low byte of word (ty >> 3) x 128 + (tx >> 3), the high
                // byte of word t x 64 + (ty AND 7) x 8 + (tx AND 7), their
                // byte addresses taken straight from the bits of u and w.
                const uint32_t uu = uint32_t(u), ww = uint32_t(w);
                const uint32_t t = vram[(ww >> 3 & 0x7F00) | (uu >> 10 & 0xFE)];
                const uint32_t colour = vram[t << 7 | (ww >> 4 & 0x70) | (uu >> 7 & 0x0E) | 1];
                if (!colour) continue;
                uint32_t m = pal[colour];
                if constexpr (Kind != SFC_MATH_PLAIN) {
                    if (region[x]) m = sfc_blend<Kind>(m, sfc_kind_fixed(Kind) ? fixed : sub[x] & 0xFFFF);
                }
                dst[x] = m | m << 16;
            }
        }
    }
}

}  // namespace

int32_t sfc_render_mode7(int32_t first, int32_t last, uint32_t bg, uint32_t prio) {
    (void)prio;
    bg &= 3;
    if (sfc_layer_hidden(int32_t(bg))) return 0;
    switch (sfc_math_kind(1u << bg)) {
    case SFC_MATH_PLAIN: lines<SFC_MATH_PLAIN>(first, last, bg); break;
    case SFC_MATH_ADD: lines<SFC_MATH_ADD>(first, last, bg); break;
    case SFC_MATH_SUB: lines<SFC_MATH_SUB>(first, last, bg); break;
    case SFC_MATH_ADD_HALF: lines<SFC_MATH_ADD_HALF>(first, last, bg); break;
    case SFC_MATH_SUB_HALF: lines<SFC_MATH_SUB_HALF>(first, last, bg); break;
    case SFC_MATH_ADD_FIXED: lines<SFC_MATH_ADD_FIXED>(first, last, bg); break;
    case SFC_MATH_SUB_FIXED: lines<SFC_MATH_SUB_FIXED>(first, last, bg); break;
    case SFC_MATH_ADD_HALF_FIXED: lines<SFC_MATH_ADD_HALF_FIXED>(first, last, bg); break;
    default: lines<SFC_MATH_SUB_HALF_FIXED>(first, last, bg); break;
    }
    return 0;
}
