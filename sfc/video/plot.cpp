// sfc/video/plot.cpp - the named pixel plotters, one per colour-math kind,
// normal and 512-wide, instantiated from the bodies in plot.h.
#include "sfc/video/plot.h"

// Stamps out two functions of one signature per kind, so that callers can pick a plotter through a
// pointer and call it the same way. The wide one ignores both masks and `id`, and takes its right
// half from `tile + 64`, the next decoded 8x8 tile, so 128 bytes must be readable there.
#define SFC_PLOTTER_DEF(arg, name, id)                                                                         \
    void sfc_plot_##name(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,             \
                         const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top,    \
                         int32_t flip, uint8_t palette_base) {                                                \
        sfc_plot_tile<id>(screen, window_mask, math_mask, tile, first, last, column, tile_top, flip,         \
                          palette_base);                                                                      \
    }                                                                                                         \
    void sfc_plot_hires_##name(uint32_t* screen, const uint8_t*, const uint8_t*, const uint8_t* tile,        \
                               int32_t first, int32_t last, int32_t column, int32_t tile_top, int32_t flip,   \
                               uint8_t palette_base) {                                                        \
        sfc_plot_hires_pair(screen, tile, tile + 64, first, last, column, tile_top, flip, palette_base);     \
    }
// The same list later fills `sfc_plotters`, which the sprite code indexes by `sfc_math_kind()`, so
// its order must match the kind values. The 0 is passed as `arg`, which neither macro uses.
SFC_MATH_KIND_LIST(SFC_PLOTTER_DEF, 0)
#undef SFC_PLOTTER_DEF

#define SFC_PLOTTER_ENTRY(arg, name, id) sfc_plot_##name,
const SfcPlotter sfc_plotters[SFC_MATH_KINDS] = {SFC_MATH_KIND_LIST(SFC_PLOTTER_ENTRY, 0)};
#undef SFC_PLOTTER_ENTRY
