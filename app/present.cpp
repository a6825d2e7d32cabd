// app/present.cpp - frame presentation shared by the machines.
#include "app/present.h"

#include <cstring>

namespace {

inline uint8_t* surface_row(FrameTarget* t, int32_t row) {
    if (t->flags & FT_BOTTOM_UP) row = t->height - 1 - row;
    return t->pixels + ptrdiff_t(row) * t->pitch;
}

// One surface pixel of Bytes bytes (24 bits: three, low byte first).
template <int32_t Bytes>
inline void store(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1) {
        *p = uint8_t(v);
    } else if constexpr (Bytes == 2) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The row loop of one source element type and surface depth: no test per
// pixel.
template <typename Elem, int32_t Bytes>
void rows(FrameTarget* t, const PresentArea* a, const PresentSource* s) {
    const Elem* src = static_cast<const Elem*>(s->pixels);
    const bool twice = (t->flags & FT_DOUBLE) != 0;
    const bool lower = twice && !(t->flags & FT_SCANLINES);
    const uint32_t* lut = s->lut;
    const uint32_t mask = s->mask;
    const int32_t step = s->step;
    for (int32_t r = 0; r < a->h; r++, src += s->pitch) {
        if (!twice) {
            uint8_t* p = surface_row(t, a->dst_y + r) + ptrdiff_t(a->dst_x) * Bytes;
            for (int32_t i = 0; i < a->w; i++, p += Bytes) store<Bytes>(p, lut[src[i * step] & mask]);
            continue;
        }
        uint8_t* p = surface_row(t, 2 * (a->dst_y + r)) + ptrdiff_t(2 * a->dst_x) * Bytes;
        uint8_t* const first = p;
        if (s->hires) {
            for (int32_t i = 0; i < 2 * a->w; i++, p += Bytes) store<Bytes>(p, lut[src[i] & mask]);
        } else {
            for (int32_t i = 0; i < a->w; i++, p += 2 * Bytes) {
                const uint32_t v = lut[src[i * step] & mask];
                store<Bytes>(p, v);
                store<Bytes>(p + Bytes, v);
            }
        }
        if (lower) {
            uint8_t* q = surface_row(t, 2 * (a->dst_y + r) + 1) + ptrdiff_t(2 * a->dst_x) * Bytes;
            std::memcpy(q, first, size_t(2 * a->w) * size_t(Bytes));
        }
    }
}

template <typename Elem>
void rows_of_depth(FrameTarget* t, const PresentArea* a, const PresentSource* s) {
    switch (t->bpp) {
    case 8: rows<Elem, 1>(t, a, s); break;
    case 16: rows<Elem, 2>(t, a, s); break;
    case 24: rows<Elem, 3>(t, a, s); break;
    default: rows<Elem, 4>(t, a, s); break;
    }
}

}  // namespace

int present_skip(uint32_t* counter, int32_t skip) {
    *counter += 1;
    if (int64_t(*counter) <= int64_t(skip)) return -1;
    *counter = 0;
    return 0;
}

bool present_depth_ok(const FrameTarget* t) {
    return t && t->pixels && (t->bpp == 8 || t->bpp == 16 || t->bpp == 24 || t->bpp == 32);
}

bool present_format_changed(PresentFormat* cache, const FrameTarget* t) {
    if (cache->bpp == t->bpp && cache->palette_base == t->palette_base && cache->red_mask == t->red_mask &&
        cache->green_mask == t->green_mask && cache->blue_mask == t->blue_mask)
        return false;
    cache->bpp = t->bpp;
    cache->palette_base = t->palette_base;
    cache->red_mask = t->red_mask;
    cache->green_mask = t->green_mask;
    cache->blue_mask = t->blue_mask;
    return true;
}

PresentArea present_place(const FrameTarget* t, int32_t pic_w, int32_t pic_h) {
    PresentArea a;
    const bool twice = (t->flags & FT_DOUBLE) != 0;
    const int32_t room_w = twice ? t->width / 2 : t->width;
    const int32_t room_h = twice ? t->height / 2 : t->height;
    if (pic_w <= 0 || pic_h <= 0 || room_w <= 0 || room_h <= 0) return a;
    if (room_w >= pic_w) {
        a.dst_x = (room_w - pic_w) / 2;
        a.w = pic_w;
    } else {
        a.src_x = (pic_w - room_w) / 2;
        a.w = room_w;
    }
    if (room_h >= pic_h) {
        a.dst_y = (room_h - pic_h) / 2;
        a.h = pic_h;
    } else {
        a.src_y = (pic_h - room_h) / 2;
        a.h = room_h;
    }
    return a;
}

void present_rows(FrameTarget* t, const PresentArea* a, const PresentSource* s) {
    if (!present_depth_ok(t) || !s->pixels || !s->lut || a->w <= 0 || a->h <= 0) return;
    if (s->bytes == 2) rows_of_depth<uint16_t>(t, a, s);
    else rows_of_depth<uint8_t>(t, a, s);
}
