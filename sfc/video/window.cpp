// sfc/video/window.cpp - the two screen windows turned, for each of the six
// window layers (BG1-BG4, sprites, colour window), into at most five column
// segments and two byte masks; rebuilt only after a window register changed.
#include <cstring>

#include "sfc/video/render.h"

namespace {

// Window w (0 or 1) of a layer as a region of columns, its invert bit applied.
bool in_region(const SfcWindowState& w, uint32_t layer, uint32_t n, uint32_t c) {
    const uint32_t left = n ? w.w2_left : w.w1_left;
    const uint32_t right = n ? w.w2_right : w.w1_right;
    const bool inside = left <= c && c <= right;
    return inside != ((w.raw[layer][n] & 1) != 0);
}

// Both windows: the flag of each column by the layer's logic, runs of equal
// flags as segments (the flag changes four times at most).
void build_both(SfcWindowState& w, uint32_t layer) {
    uint32_t* flag = w.seg_flag[layer];
    uint32_t* start = w.seg_start[layer];
    uint32_t k = 0;
    for (uint32_t c = 0; c < 256; c++) {
        const bool r1 = in_region(w, layer, 0, c), r2 = in_region(w, layer, 1, c);
        bool region;
        switch (w.logic[layer] & 3) {
        case 0: region = r1 || r2; break;
        case 1: region = r1 && r2; break;
        case 2: region = r1 != r2; break;
        default: region = r1 == r2; break;
        }
        const uint32_t f = region ? 0 : 1;
        if (c == 0) {
            flag[0] = f;
        } else if (f != flag[k] && k + 1 < SFC_SEGMENTS - 1) {
            k++;
            flag[k] = f;
            start[k] = c;
        }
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
