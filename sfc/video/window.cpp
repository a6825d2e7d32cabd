// sfc/video/window.cpp - the two screen windows turned, for each of the six
// window layers (BG1-BG4, sprites, colour window), into at most five column
// segments and two byte masks; rebuilt only after a window register changed.
#include <cstring>
#include <utility>

#include "sfc/video/render.h"

namespace {

// Window w (0 or 1) of a layer as a region of columns, its invert bit applied.
bool in_region(const SfcWindowState& w, uint32_t layer, uint32_t n, uint32_t c) {
    const uint32_t left = n ? w.w2_left : w.w1_left;
    const uint32_t right = n ? w.w2_right : w.w1_right;
    const bool inside = left <= c && c <= right;
    return inside != ((w.raw[layer][n] & 1) != 0);
}

// The flag of column c with both windows: 1 outside the combined region.
uint32_t both_flag(const SfcWindowState& w, uint32_t layer, uint32_t c) {
    const bool r1 = in_region(w, layer, 0, c), r2 = in_region(w, layer, 1, c);
    bool region;
    switch (w.logic[layer] & 3) {
    case 0: region = r1 || r2; break;
    case 1: region = r1 && r2; break;
    case 2: region = r1 != r2; break;
    default: region = r1 == r2; break;
    }
    return region ? 0 : 1;
}

// Both windows: the flag can change only where a window starts or ends, so
// it is worked out there and runs of equal flags become segments (four
// changes at most).
void build_both(SfcWindowState& w, uint32_t layer) {
    uint32_t* flag = w.seg_flag[layer];
    uint32_t* start = w.seg_start[layer];
    uint32_t edges[5] = {0, w.w1_left, w.w1_right + 1, w.w2_left, w.w2_right + 1};
    for (uint32_t i = 1; i < 5; i++)   // in order, for the few there are
        for (uint32_t j = i; j > 0 && edges[j] < edges[j - 1]; j--) std::swap(edges[j], edges[j - 1]);
    uint32_t k = 0;
    flag[0] = both_flag(w, layer, 0);
    for (uint32_t i = 1; i < 5; i++) {
        const uint32_t c = edges[i];
        if (c >= 256 || c == edges[i - 1]) continue;
        const uint32_t f = both_flag(w, layer, c);
        if (f == flag[k]) continue;
        k++;
        flag[k] = f;
        start[k] = c;
    }
}

}  // namespace

void sfc_window_build() {
    SfcWindowState& w = sfc_video.win;
    for (uint32_t l = 0; l < SFC_WINDOW_LAYERS; l++) {
        uint32_t* flag = w.seg_flag[l];
        uint32_t* start = w.seg_start[l];
        for (uint32_t k = 0; k < SFC_SEGMENTS; k++) {
            flag[k] = 1;
            start[k] = k ? 256 : 0;
        }
        const bool e1 = w.enable[l][0] != 0, e2 = w.enable[l][1] != 0;
        if (e1 && e2) {
            build_both(w, l);
        } else if (e1 || e2) {
            const uint32_t n = e1 ? 0 : 1;
            const uint32_t left = n ? w.w2_left : w.w1_left;
            const uint32_t right = n ? w.w2_right : w.w1_right;
            const uint32_t inv = w.raw[l][n] & 1;
            flag[0] = 1 - inv;
            if (left <= right && right < 256) {
                flag[1] = inv;
                start[1] = left;
                flag[2] = 1 - inv;
                start[2] = right + 1;
            }
        }
        uint8_t* outside = w.outside_mask[l] + SFC_MASK_MARGIN;
        uint8_t* inside = w.inside_mask[l] + SFC_MASK_MARGIN;
        for (uint32_t k = 0; k + 1 < SFC_SEGMENTS; k++) {
            const uint32_t from = start[k], to = start[k + 1];
            if (from >= to) continue;
            std::memset(outside + from, flag[k] ? 0xFF : 0x00, to - from);
            std::memset(inside + from, flag[k] ? 0x00 : 0xFF, to - from);
        }
    }
    sfc_video.windows_valid = 1;
}
