// sfc/video/render.h - inside the compositor: the colour-math kinds and their
// arithmetic, the screen geometry as pixel pairs, the masks a layer draws
// through, and the entries of every renderer (tile decoders, plotters, window
// builder, backdrop, layer gate, mosaic, BG, sprite and mode-7 renderers).
#pragma once

#include <cstdint>

#include "sfc/video/state.h"

// For the few helpers of the pixel loops that must be inlined to be fast.
#define SFC_HOT inline __attribute__((always_inline))

// A screen pixel in normal resolution: two u16 values side by side, the left
// one in the low half. Screens are u16 buffers also read as pairs.
typedef uint32_t __attribute__((may_alias)) SfcPair;

enum {
    SFC_PAIRS_PER_ROW = SFC_SCREEN_W / 2,
    SFC_PAIR_LEFT = SFC_SCREEN_LEFT / 2,     // pair index of picture column 0
    SFC_BACKDROP_FLAG = 0x8000,              // sub-screen pixel still showing the backdrop
};

// The pair of picture column c on picture line l.
inline SfcPair* sfc_pair_at(uint16_t* screen, int32_t line, int32_t column) {
    return reinterpret_cast<SfcPair*>(screen) + ptrdiff_t(SFC_SCREEN_TOP + line) * SFC_PAIRS_PER_ROW + SFC_PAIR_LEFT +
           column;
}

// ---- Colour math ----

// The nine kinds, in this order: a math kind's number is 1, plus 4 for the
// fixed colour (CGWSEL bit 1 clear), 1 to subtract (CGADSUB bit 7), 2 to
// halve (CGADSUB bit 6). X(arg, name, id) for each kind; arg is handed through.
#define SFC_MATH_KIND_LIST(X, arg)                                                       \
    X(arg, plain, SFC_MATH_PLAIN) X(arg, add, SFC_MATH_ADD) X(arg, sub, SFC_MATH_SUB)     \
    X(arg, add_half, SFC_MATH_ADD_HALF) X(arg, sub_half, SFC_MATH_SUB_HALF)               \
    X(arg, add_fixed, SFC_MATH_ADD_FIXED) X(arg, sub_fixed, SFC_MATH_SUB_FIXED)           \
    X(arg, add_half_fixed, SFC_MATH_ADD_HALF_FIXED) X(arg, sub_half_fixed, SFC_MATH_SUB_HALF_FIXED)

enum SfcMathKind {
#define SFC_KIND_ENUM(arg, name, id) id,
    SFC_MATH_KIND_LIST(SFC_KIND_ENUM, 0)
#undef SFC_KIND_ENUM
    SFC_MATH_KINDS
};

constexpr bool sfc_kind_fixed(int kind) { return kind >= SFC_MATH_ADD_FIXED; }
constexpr bool sfc_kind_sub(int kind) { return kind != SFC_MATH_PLAIN && ((kind - 1) & 1); }
constexpr bool sfc_kind_half(int kind) { return kind != SFC_MATH_PLAIN && ((kind - 1) & 2); }

// Eight colours side by side, one per 16-bit lane; the colour arithmetic
// below works on one colour (uint32_t) or on eight at once.
typedef uint16_t SfcLanes __attribute__((vector_size(16)));
typedef uint8_t SfcBytes __attribute__((vector_size(16)));
typedef uint64_t SfcWords __attribute__((vector_size(16)));
typedef uint32_t SfcQuad __attribute__((vector_size(16)));   // four pairs

// a where `on` is nonzero, else b.
inline uint32_t sfc_pick(uint32_t on, uint32_t a, uint32_t b) { return on ? a : b; }
inline SfcLanes sfc_pick(SfcLanes on, SfcLanes a, SfcLanes b) {
    const SfcLanes all = (SfcLanes)(on != 0);
    return (a & all) | (b & ~all);
}

// Per five-bit component, all three at once: the sum saturated at 31...
template <typename T>
inline T sfc_colour_add(T m, T s) {
    const T sum = m + s;
    const T carries = (sum - ((m ^ s) & 0x0421)) & 0x8420;
    return ((sum - carries) | (carries - (carries >> 5))) & 0x7FFF;
}
// ...the difference clamped at 0...
template <typename T>
inline T sfc_colour_sub(T m, T s) {
    const T diff = m - s + 0x8420;
    const T borrows = (diff - ((m ^ s) & 0x8420)) & 0x8420;
    return (diff - borrows) & (borrows - (borrows >> 5)) & 0x7FFF;
}
// ...and both halved, the remainder dropped.
template <typename T>
inline T sfc_colour_add_half(T m, T s) { return (m + s - ((m ^ s) & 0x0421)) >> 1; }
template <typename T>
inline T sfc_colour_sub_half(T m, T s) { return (sfc_colour_sub(m, s) >> 1) & 0x3DEF; }

// A kind's result for the colour m over the second operand s. A sub-screen
// s carrying the backdrop flag is added or subtracted without halving.
template <int Kind, typename T>
inline T sfc_blend(T m, T s) {
    if constexpr (Kind == SFC_MATH_PLAIN) {
        return m;
    } else {
        const T flag = s & 0x8000;   // the backdrop flag
        s &= 0x7FFF;
        const T full = sfc_kind_sub(Kind) ? sfc_colour_sub(m, s) : sfc_colour_add(m, s);
        if constexpr (!sfc_kind_half(Kind)) return full;
        const T half = sfc_kind_sub(Kind) ? (full >> 1) & 0x3DEF : sfc_colour_add_half(m, s);
        if constexpr (sfc_kind_fixed(Kind)) return half;
        return sfc_pick(flag, full, half);
    }
}

// The math kind that CGWSEL bit 1 and CGADSUB bits 7-6 select (never plain).
int sfc_math_kind_of(uint8_t cgwsel, uint8_t cgadsub);
// The kind a layer draws with in the current pass: plain in the sub pass and
// for a layer whose CGADSUB bit (layer_bit) is clear.
int sfc_math_kind(uint32_t layer_bit);
// The columns colour math acts on (CGWSEL bits 5-4); all of them in the sub pass.
const uint8_t* sfc_math_mask();
// A layer's window mask in the current pass (window layer 0-4): its outside
// mask while TMW (main) or TSW (sub) enables its window, else all columns.
const uint8_t* sfc_layer_window(uint32_t layer);
// The screen of the current pass.
uint16_t* sfc_pass_screen();

// ---- Colours of pixel pairs ----

// While a composition runs, the host colours of pixel pairs: for each group
// of 16 palette entries, entry p0 | p1 << 4 of its 256 holds colour p0 in
// bits 0-15 and colour p1 in bits 16-31. Built at the start of a composition
// for the groups whose colours changed (entry 0 of a group, the pixel value
// 0 of its palettes, is never shown and not looked at); null outside one,
// when the palette may be changed under it.
extern const uint32_t* sfc_pair_colours;
void sfc_pair_colours_build();
void sfc_pair_colours_end();

// ---- Tiles ----

void sfc_tile_decode_2bpp(uint32_t n);
void sfc_tile_decode_4bpp(uint32_t n);
void sfc_tile_decode_8bpp(uint32_t n);

// ---- Plotters: one decoded tile over a run of lines ----

using SfcPlotter = void (*)(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,
                            const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top,
                            int32_t flip, uint8_t palette_base);

#define SFC_PLOTTER_DECL(arg, name, id)                                                                        \
    void sfc_plot_##name(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,          \
                         const uint8_t* tile, int32_t first, int32_t last, int32_t column, int32_t tile_top, \
                         int32_t flip, uint8_t palette_base);                                              \
    void sfc_plot_hires_##name(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask,    \
                               const uint8_t* tile, int32_t first, int32_t last, int32_t column,           \
                               int32_t tile_top, int32_t flip, uint8_t palette_base);
SFC_MATH_KIND_LIST(SFC_PLOTTER_DECL, 0)
#undef SFC_PLOTTER_DECL

// The normal plotters by kind.
extern const SfcPlotter sfc_plotters[SFC_MATH_KINDS];

// ---- Windows, backdrop, layer gate, mosaic ----

void sfc_window_build();
void sfc_backdrop_pass(int32_t first, int32_t last);
int32_t sfc_layer_hidden(int32_t layer);
void sfc_mosaic_pass(int32_t first, int32_t last, uint32_t bg, uint32_t size, uint32_t* screen);

// ---- Layer renderers ----
// Every renderer draws lines first to last of the current pass's screen;
// the compositor keeps them within the per-line tables (0-299).

// Tile-row renderers: one BG over a run of lines of equal scroll.
using SfcRowRenderer = void (*)(uint32_t* screen, uint32_t bg, int32_t first, int32_t last, uint32_t priority,
                                uint8_t palette_base, const uint8_t* math_mask);

#define SFC_ROW_DECL_KIND(stem, name, id) \
    void stem##_##name(uint32_t* screen, uint32_t bg, int32_t first, int32_t last, uint32_t priority, \
                       uint8_t palette_base, const uint8_t* math_mask);
#define SFC_ROW_GROUP_LIST(X)                                                                             \
    X(sfc_bg2_t8, 2, false, false, false) X(sfc_bg2_t16, 2, true, false, false)                           \
    X(sfc_bg2_hires_t8, 2, false, true, false) X(sfc_bg2_hires_t16, 2, true, true, false)                 \
    X(sfc_bg4_t8, 4, false, false, false) X(sfc_bg4_t16, 4, true, false, false)                           \
    X(sfc_bg4_hires_t8, 4, false, true, false) X(sfc_bg4_hires_t16, 4, true, true, false)                 \
    X(sfc_bg8_t8, 8, false, false, false) X(sfc_bg8_t16, 8, true, false, false)                           \
    X(sfc_bg4_opt_t8, 4, false, false, true) X(sfc_bg4_opt_t16, 4, true, false, true)                     \
    X(sfc_bg4_hires_opt_t8, 4, false, true, true) X(sfc_bg4_hires_opt_t16, 4, true, true, true)           \
    X(sfc_bg8_opt_t8, 8, false, false, true) X(sfc_bg8_opt_t16, 8, true, false, true)
#define SFC_ROW_DECL(stem, bpp, big, hires, opt) SFC_MATH_KIND_LIST(SFC_ROW_DECL_KIND, stem)
SFC_ROW_GROUP_LIST(SFC_ROW_DECL)
#undef SFC_ROW_DECL
#undef SFC_ROW_DECL_KIND

// BG layer renderers: (first line, last line, BG 0-3, priority 0 or 0x2000,
// the BG's tile-size bit of BGMODE).
void sfc_render_bg2(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg4(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg8(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg4_opt(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg8_opt(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg2_hires(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg4_hires(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);
void sfc_render_bg4_hires_opt(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit);

// Sprites of one priority (0-3).
void sfc_render_obj(int32_t first, int32_t last, uint32_t priority);
// Around a composition, which no OAM write can interrupt: the sprites are
// decoded from OAM (when it changed) once, not for each priority and pass.
void sfc_obj_hold();
void sfc_obj_release();

// The mode-7 plane (bg 0; prio unused).
int32_t sfc_render_mode7(int32_t first, int32_t last, uint32_t bg, uint32_t prio);
