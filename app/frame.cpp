// app/frame.cpp - pixel formats of the front ends' surfaces.
#include "app/frame.h"

#include <cstddef>
#include <cstring>

#include "app/font.h"

int frame_mask_shift(uint32_t mask) {
    // __builtin_clz is undefined for 0; an absent channel gets shift 0 and place() then masks its
    // value to 0.
    if (!mask) return 0;
    // Mask 0x7C00 has its highest bit at 14, giving 10; a highest bit below 4 gives a negative
    // result, which place() takes as a right shift.
    return 31 - __builtin_clz(mask) - 4;
}

namespace {

inline uint32_t place(uint32_t comp5, uint32_t mask) {
    int s = frame_mask_shift(mask);
    uint32_t v = s >= 0 ? comp5 << s : comp5 >> -s;
    // Bits shifted outside a narrow mask are cut here, so channels can be ORed together without
    // disturbing each other.
    return v & mask;
}

inline uint8_t* row_ptr(FrameTarget* t, int surface_row) {
    // The flip counts surface rows, after any doubling: with height 480, row 0 becomes 479.
    if (t->flags & FT_BOTTOM_UP) surface_row = t->height - 1 - surface_row;
    return t->pixels + std::ptrdiff_t(surface_row) * t->pitch;
}

inline void store(uint8_t* p, int bpp, uint32_t v) {
    switch (bpp) {
    case 8: *p = uint8_t(v); break;
    // memcpy because the pixel address need not be aligned for a 16-bit store.
    case 16: { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
    case 24: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 32: std::memcpy(p, &v, 4); break;
    }
}

// One surface row from converted pixels; doubled pixels when `twice`.
void put_surface_row(FrameTarget* t, int sx, int srow, const uint32_t* px, int count, bool twice) {
    uint8_t* p = row_ptr(t, srow);
    int bytes = t->bpp / 8;
    p += std::ptrdiff_t(sx) * bytes;
    if (!twice) {
        switch (t->bpp) {
        case 8: for (int i = 0; i < count; i++) p[i] = uint8_t(px[i]); break;
        case 16: for (int i = 0; i < count; i++) { uint16_t w = uint16_t(px[i]); std::memcpy(p + 2 * i, &w, 2); } break;
        case 32: std::memcpy(p, px, size_t(count) * 4); break;
        default: for (int i = 0; i < count; i++) store(p + i * bytes, t->bpp, px[i]); break;
        }
        return;
    }
    for (int i = 0; i < count; i++) {
        store(p + (2 * i) * bytes, t->bpp, px[i]);
        store(p + (2 * i + 1) * bytes, t->bpp, px[i]);
    }
}

}  // namespace

uint32_t frame_colour(const FrameTarget* t, uint16_t c) {
    uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    // Levels 0 to 5 per component give offsets 0 to 215 (5 + 30 + 180) above palette_base.
    if (t->bpp == 8)
        return uint32_t(t->palette_base + font_level[r] + 6 * font_level[g] + 36 * font_level[b]);
    return place(r, t->red_mask) | place(g, t->green_mask) | place(b, t->blue_mask);
}

uint32_t frame_cube_colour(const FrameTarget* t, int r, int g, int b) {
    if (t->bpp == 8) return uint32_t(t->palette_base + r + 6 * g + 36 * b);
    // Level 5 becomes 30, so the product stays within the five bits place() expects.
    return place(uint32_t(r * 6), t->red_mask) | place(uint32_t(g * 6), t->green_mask) |
           place(uint32_t(b * 6), t->blue_mask);
}

// An odd surface width rounds down, leaving its last column outside the doubled picture.
int frame_width(const FrameTarget* t) { return (t->flags & FT_DOUBLE) ? t->width / 2 : t->width; }
int frame_height(const FrameTarget* t) { return (t->flags & FT_DOUBLE) ? t->height / 2 : t->height; }

void frame_put_row(FrameTarget* t, int x, int y, const uint32_t* px, int count) {
    if (t->flags & FT_DOUBLE) {
        put_surface_row(t, 2 * x, 2 * y, px, count, true);
        // Under FT_SCANLINES the odd surface line keeps whatever it held before.
        if (!(t->flags & FT_SCANLINES)) put_surface_row(t, 2 * x, 2 * y + 1, px, count, true);
    } else {
        put_surface_row(t, x, y, px, count, false);
    }
}

void frame_put_pixel(FrameTarget* t, int x, int y, uint32_t px) { frame_put_row(t, x, y, &px, 1); }
