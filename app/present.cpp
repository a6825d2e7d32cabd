// app/present.cpp - frame presentation shared by the machines.
#include "app/present.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "app/frame.h"
#include "app/util.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Surface stores of one table entry: once, or twice side by side. A 24-bit
// pixel is the entry's low three bytes, low byte first.
template <int Bpp>
inline void put_one(uint8_t* p, uint32_t v) {
    if constexpr (Bpp == 8) {
        *p = uint8_t(v);
    } else if constexpr (Bpp == 16) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bpp == 24) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <int Bpp>
inline void put_two(uint8_t* p, uint32_t v) {
    if constexpr (Bpp == 8) {
        const uint16_t w = uint16_t(uint8_t(v) * 0x0101u);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bpp == 16) {
        const uint32_t w = uint32_t(uint16_t(v)) * 0x00010001u;
        std::memcpy(p, &w, 4);
    } else if constexpr (Bpp == 24) {
        p[0] = p[3] = uint8_t(v);
        p[1] = p[4] = uint8_t(v >> 8);
        p[2] = p[5] = uint8_t(v >> 16);
    } else {
        const uint64_t w = uint64_t(v) * 0x0000000100000001ull;
        std::memcpy(p, &w, 8);
    }
}

// Where the rows go: the first surface row written, the step from one source
// row's surface row to the next, and the distance of a pair's lower row.
struct RowWalk {
    uint8_t* first;
    ptrdiff_t step;
    ptrdiff_t lower;
};

// Four 24-bit pixels as three 32-bit stores.
inline void put_four24(uint8_t* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t w0 = (a & 0xFFFFFF) | b << 24, w1 = (b >> 8 & 0xFFFF) | c << 16, w2 = (c >> 16 & 0xFF) | d << 8;
    std::memcpy(p, &w0, 4);
    std::memcpy(p + 4, &w1, 4);
    std::memcpy(p + 8, &w2, 4);
}

// Four pixels' table entries into the surface: once each, or each twice.
template <int Bpp, bool Twice>
inline void put_four(uint8_t* p, uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3) {
    constexpr ptrdiff_t kOut = Twice ? 2 * (Bpp / 8) : Bpp / 8;
    if constexpr (Bpp == 24 && Twice) {
        put_four24(p, v0, v0, v1, v1);
        put_four24(p + 12, v2, v2, v3, v3);
    } else if constexpr (Bpp == 24) {
        put_four24(p, v0, v1, v2, v3);
    } else if constexpr (Twice) {
        put_two<Bpp>(p, v0);
        put_two<Bpp>(p + kOut, v1);
        put_two<Bpp>(p + 2 * kOut, v2);
        put_two<Bpp>(p + 3 * kOut, v3);
    } else {
        put_one<Bpp>(p, v0);
        put_one<Bpp>(p + kOut, v1);
        put_one<Bpp>(p + 2 * kOut, v2);
        put_one<Bpp>(p + 3 * kOut, v3);
    }
}

// One loop per element size, depth, column doubling and lower-row copy: each
// pixel is one table look-up and its stores, with nothing tested per pixel.
// The pixels go four at a time (elements that follow each other taken in one
// load), the last few of a row one by one.
template <typename Elem, int Bpp, bool Twice, bool Lower, bool kStep1>
void convert(const RowWalk& walk, const PresentSource* s, int32_t count, int32_t rows) {
    constexpr ptrdiff_t kOut = Twice ? 2 * (Bpp / 8) : Bpp / 8;
    const Elem* src = static_cast<const Elem*>(s->pixels);
    const ptrdiff_t pitch = s->pitch, lower = walk.lower, step = kStep1 ? 1 : s->step;
    const uint32_t* const lut = s->lut;
    const uint32_t mask = s->mask;
    uint8_t* row = walk.first;
    for (int32_t r = 0; r < rows; r++, row += walk.step, src += pitch) {
        uint8_t* p = row;
        const Elem* e = src;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4, e += 4 * step, p += 4 * kOut) {
            uint32_t v0, v1, v2, v3;
            if constexpr (kStep1 && std::endian::native == std::endian::little) {
                // Four elements in one load.
                constexpr int kBits = 8 * sizeof(Elem);
                std::conditional_t<kBits == 16, uint64_t, uint32_t> q;
                std::memcpy(&q, e, sizeof q);
                const uint32_t m = mask & ((1u << kBits) - 1);
                v0 = lut[q & m], v1 = lut[(q >> kBits) & m];
                v2 = lut[(q >> 2 * kBits) & m], v3 = lut[(q >> 3 * kBits) & m];
            } else {
                v0 = lut[e[0] & mask], v1 = lut[e[step] & mask];
                v2 = lut[e[2 * step] & mask], v3 = lut[e[3 * step] & mask];
            }
            put_four<Bpp, Twice>(p, v0, v1, v2, v3);
            if constexpr (Lower) put_four<Bpp, Twice>(p + lower, v0, v1, v2, v3);
        }
        for (; i < count; i++, e += step, p += kOut) {
            const uint32_t v = lut[*e & mask];
            if constexpr (Twice) {
                put_two<Bpp>(p, v);
                if constexpr (Lower) put_two<Bpp>(p + lower, v);
            } else {
                put_one<Bpp>(p, v);
                if constexpr (Lower) put_one<Bpp>(p + lower, v);
            }
        }
    }
}

template <typename Elem, int Bpp>
void convert_depth(const RowWalk& walk, const PresentSource* s, int32_t count, int32_t rows, bool twice,
                   bool lower) {
    if (twice) {
        if (lower) convert<Elem, Bpp, true, true, false>(walk, s, count, rows);
        else convert<Elem, Bpp, true, false, false>(walk, s, count, rows);
    } else if (lower) {
        convert<Elem, Bpp, false, true, false>(walk, s, count, rows);
    } else if (s->step == 1) {
        convert<Elem, Bpp, false, false, true>(walk, s, count, rows);
    } else {
        convert<Elem, Bpp, false, false, false>(walk, s, count, rows);
    }
}

template <typename Elem>
void convert_elem(int32_t bpp, const RowWalk& walk, const PresentSource* s, int32_t count, int32_t rows,
                  bool twice, bool lower) {
    switch (bpp) {
    case 8: convert_depth<Elem, 8>(walk, s, count, rows, twice, lower); break;
    case 16: convert_depth<Elem, 16>(walk, s, count, rows, twice, lower); break;
    case 24: convert_depth<Elem, 24>(walk, s, count, rows, twice, lower); break;
    default: convert_depth<Elem, 32>(walk, s, count, rows, twice, lower); break;
    }
}

#if defined(__x86_64__)
// The eight-lane permutes need AVX2.
bool has_permutes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Rows of u16 elements through the three field tables into a 32-bit
// surface, eight pixels a permute of each table; the last few of a row
// through the table.

__attribute__((target("avx2"))) void convert_fields(const RowWalk& walk, const PresentSource* s, int32_t count,
                                                    int32_t rows) {
    const uint16_t* src = static_cast<const uint16_t*>(s->pixels);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s->fields));
    const __m256i mid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s->fields + 8));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s->fields + 16));
    uint8_t* row = walk.first;
    for (int32_t r = 0; r < rows; r++, row += walk.step, src += s->pitch) {
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            // A permute looks at the low three bits of each lane only.
            const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
            const __m256i v = _mm256_or_si256(
                _mm256_or_si256(_mm256_permutevar8x32_epi32(low, e),
                                _mm256_permutevar8x32_epi32(mid, _mm256_srli_epi32(e, 3))),
                _mm256_permutevar8x32_epi32(high, _mm256_srli_epi32(e, 6)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 4 * i), v);
        }
        for (; i < count; i++) put_one<32>(row + 4 * i, s->lut[src[i] & 0x1FF]);
    }
}

// Rows of u8 elements of a 16-entry table into a 32-bit surface, eight
// pixels at a time: entries 0-7 and 8-15 each by a permute, bit 3 of the
// element choosing between them.
__attribute__((target("avx2"))) void convert_sixteen(const RowWalk& walk, const PresentSource* s, int32_t count,
                                                     int32_t rows) {
    const uint8_t* src = static_cast<const uint8_t*>(s->pixels);
    const __m256 low = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s->lut)));
    const __m256 high = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s->lut + 8)));
    uint8_t* row = walk.first;
    for (int32_t r = 0; r < rows; r++, row += walk.step, src += s->pitch) {
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i e = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
            // The blend looks at the top bit of each lane: bit 3 moved there.
            const __m256 v = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, e), _mm256_permutevar8x32_ps(high, e),
                                              _mm256_castsi256_ps(_mm256_slli_epi32(e, 28)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 4 * i), _mm256_castps_si256(v));
        }
        for (; i < count; i++) put_one<32>(row + 4 * i, s->lut[src[i] & 0x0F]);
    }
}

// The permutes of sixteen dwords need AVX-512.
bool has_wide_permutes() {
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

// Rows of u8 elements of a 64-entry table (mask 0x3F) into a 32-bit
// surface, sixteen pixels at a time: entries 0-31 and 32-63 each by a
// permute of two registers, bit 5 of the element choosing between them; the
// last pixels of a row under masks.
__attribute__((target("avx512f"))) void convert_sixty_four(const RowWalk& walk, const PresentSource* s,
                                                           int32_t count, int32_t rows) {
    __m512i table[4];
    for (int k = 0; k < 4; k++) table[k] = _mm512_loadu_si512(s->lut + 16 * k);
    const __m512i bit5 = _mm512_set1_epi32(32);
    const uint8_t* src = static_cast<const uint8_t*>(s->pixels);
    uint8_t* row = walk.first;
    for (int32_t r = 0; r < rows; r++, row += walk.step, src += s->pitch) {
        for (int32_t x = 0; x < count; x += 16) {
            const int32_t n = count - x < 16 ? count - x : 16;
            const __mmask16 m = n == 16 ? __mmask16(0xFFFF) : __mmask16((1u << n) - 1);
            __m128i b;
            if (n == 16) b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            else b = _mm_setzero_si128(), std::memcpy(&b, src + x, size_t(n));
            const __m512i e = _mm512_maskz_cvtepu8_epi32(0xFFFF, b);
            const __m512i low = _mm512_maskz_permutex2var_epi32(0xFFFF, table[0], e, table[1]);
            const __m512i high = _mm512_maskz_permutex2var_epi32(0xFFFF, table[2], e, table[3]);
            const __m512i v = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(e, bit5), low, high);
            _mm512_mask_storeu_epi32(row + 4 * x, m, v);
        }
    }
}

// The byte permutes need AVX-512 with its byte and VBMI parts.
bool has_byte_permutes() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
}

// Rows of u8 elements of a 256-entry table into a 32-bit surface, 64
// pixels at a time. The table is split into its four byte planes; each
// plane is looked up by two permutes of 128 bytes, bit 7 of the element
// choosing between them, and the planes are interleaved into pixels. The
// interleave works within 128-bit lanes, so the elements are first put in
// the order it undoes: lane j of the permuted row holds pixels 4j to 4j + 3
// of each 16 in turn. The last pixels of a row are loaded and stored under
// masks. A table whose top bytes are all 0 (the usual 32-bit surface) has
// its top plane left out (`Top` false). (The zero-masked forms of the
// intrinsics are used throughout: the plain ones start from an undefined
// vector that the compiler warns about.)
template <bool Top>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void convert_bytes(const RowWalk& walk,
                                                                         const PresentSource* s, int32_t count,
                                                                         int32_t rows) {
    __m512i plane[4][4];   // [byte][quarter of the table]
    for (int q = 0; q < 4; q++)
        for (int b = 0; b < 4; b++) {
            __m128i part[4];
            for (int k = 0; k < 4; k++) {
                const __m512i e = _mm512_loadu_si512(s->lut + 64 * q + 16 * k);
                part[k] = _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_maskz_srli_epi32(0xFFFF, e, unsigned(8 * b)));
            }
            plane[b][q] = _mm512_inserti32x4(
                _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(part[0]), part[1], 1), part[2], 2),
                part[3], 3);
        }
    alignas(64) uint8_t order[64];
    for (int j = 0; j < 4; j++)
        for (int g = 0; g < 4; g++)
            for (int k = 0; k < 4; k++) order[16 * j + 4 * g + k] = uint8_t(16 * g + 4 * j + k);
    const __m512i lanes = _mm512_load_si512(order);
    const uint8_t* src = static_cast<const uint8_t*>(s->pixels);
    uint8_t* row = walk.first;
    for (int32_t r = 0; r < rows; r++, row += walk.step, src += s->pitch) {
        for (int32_t x = 0; x < count; x += 64) {
            const int32_t n = count - x < 64 ? count - x : 64;
            const __mmask64 in = n == 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
            const __m512i e = _mm512_maskz_permutexvar_epi8(~__mmask64(0), lanes, _mm512_maskz_loadu_epi8(in, src + x));
            const __mmask64 high = _mm512_movepi8_mask(e);
            __m512i p[4];
            p[3] = _mm512_setzero_si512();
            for (int b = 0; b < (Top ? 4 : 3); b++)
                p[b] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(plane[b][0], e, plane[b][1]),
                                              _mm512_permutex2var_epi8(plane[b][2], e, plane[b][3]));
            const __m512i lo01 = _mm512_unpacklo_epi8(p[0], p[1]), hi01 = _mm512_unpackhi_epi8(p[0], p[1]);
            const __m512i lo23 = _mm512_unpacklo_epi8(p[2], p[3]), hi23 = _mm512_unpackhi_epi8(p[2], p[3]);
            const __m512i out[4] = {_mm512_unpacklo_epi16(lo01, lo23), _mm512_unpackhi_epi16(lo01, lo23),
                                    _mm512_unpacklo_epi16(hi01, hi23), _mm512_unpackhi_epi16(hi01, hi23)};
            for (int k = 0; k < 4; k++) {
                const int32_t left = n - 16 * k;
                if (left <= 0) break;
                const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
                _mm512_mask_storeu_epi32(row + 4 * (x + 16 * k), m, out[k]);
            }
        }
    }
}

void convert_bytes(const RowWalk& walk, const PresentSource* s, int32_t count, int32_t rows) {
    uint32_t top = 0;
    for (uint32_t i = 0; i < 256; i++) top |= s->lut[i] >> 24;
    if (top) convert_bytes<true>(walk, s, count, rows);
    else convert_bytes<false>(walk, s, count, rows);
}
#endif

// An area with pixels that lies inside the target's room: an area from
// another surface never writes past this one.
bool area_fits(const FrameTarget* t, const PresentArea* a) {
    if (!present_depth_ok(t) || a->w <= 0 || a->h <= 0) return false;
    const int32_t room_w = frame_width(t), room_h = frame_height(t);
    return a->dst_x >= 0 && a->dst_y >= 0 && a->w <= room_w - a->dst_x && a->h <= room_h - a->dst_y;
}

// The room rectangles of the area around the hole, in the order the rows
// above it, beside it left and right, and below it; empty ones are left out.
template <typename F>
void around(const PresentArea* a, const PresentArea* hole, F part) {
    const int32_t ax1 = a->dst_x + a->w, ay1 = a->dst_y + a->h;
    const int32_t hx0 = hole ? std::max(hole->dst_x, a->dst_x) : 0, hx1 = hole ? std::min(hole->dst_x + hole->w, ax1) : 0;
    const int32_t hy0 = hole ? std::max(hole->dst_y, a->dst_y) : 0, hy1 = hole ? std::min(hole->dst_y + hole->h, ay1) : 0;
    if (!hole || hole->w <= 0 || hole->h <= 0 || hx0 >= hx1 || hy0 >= hy1) return part(a->dst_x, ax1, a->dst_y, ay1);
    const auto some = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        if (x0 < x1 && y0 < y1) part(x0, x1, y0, y1);
    };
    some(a->dst_x, ax1, a->dst_y, hy0);
    some(a->dst_x, hx0, hy0, hy1);
    some(hx1, ax1, hy0, hy1);
    some(a->dst_x, ax1, hy1, ay1);
}

bool same_surface(const FrameTarget& k, const FrameTarget* t) {
    return k.width == t->width && k.height == t->height && k.bpp == t->bpp && k.palette_base == t->palette_base &&
           k.red_mask == t->red_mask && k.green_mask == t->green_mask && k.blue_mask == t->blue_mask &&
           k.flags == t->flags;
}

bool same_area(const PresentArea& k, const PresentArea* a) {
    return k.src_x == a->src_x && k.src_y == a->src_y && k.dst_x == a->dst_x && k.dst_y == a->dst_y &&
           k.w == a->w && k.h == a->h;
}

// The kit's one setting: whether the vector loops may be taken.
struct PresentState {
    bool vectors = true;
};

PresentState present;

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
    const int32_t room_w = frame_width(t);
    const int32_t room_h = frame_height(t);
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
    if (!s->pixels || !s->lut || !area_fits(t, a)) return;
    const bool twice = (t->flags & FT_DOUBLE) != 0;

    // Rows bottom-up: the first source row lands on the area's last row and
    // the rows go upward; the two rows of a doubled pair keep their order.
    const bool up = (t->flags & FT_BOTTOM_UP) != 0;
    const int32_t top = up ? a->dst_y + a->h - 1 : a->dst_y;
    const ptrdiff_t pitch = t->pitch, bytes = t->bpp / 8;
    const int32_t scale = twice ? 2 : 1;
    RowWalk walk;
    walk.first = t->pixels + ptrdiff_t(scale) * (top * pitch + a->dst_x * bytes);
    walk.step = (up ? -pitch : pitch) * scale;
    walk.lower = pitch;
    const bool lower = twice && !(t->flags & FT_SCANLINES);

    // Hi-res at double size: every element is one surface column.
    PresentSource hires;
    const PresentSource* src = s;
    int32_t count = a->w;
    bool pairs = twice;
    if (twice && s->hires) {
        hires = *s;
        hires.step = 1;
        src = &hires;
        count = 2 * a->w;
        pairs = false;
    }
#if defined(__x86_64__)
    if (present.vectors && t->bpp == 32 && !twice && s->step == 1 && has_permutes()) {
        if (s->fields && s->bytes == 2 && s->mask == 0x1FF) return convert_fields(walk, s, count, a->h);
        if (s->bytes == 1 && s->mask == 0x0F) return convert_sixteen(walk, s, count, a->h);
        if (s->bytes == 1 && s->mask == 0x3F && has_wide_permutes()) return convert_sixty_four(walk, s, count, a->h);
        if (s->bytes == 1 && s->mask == 0xFF && has_byte_permutes()) return convert_bytes(walk, s, count, a->h);
    }
#endif
    if (s->bytes == 2) convert_elem<uint16_t>(t->bpp, walk, src, count, a->h, pairs, lower);
    else convert_elem<uint8_t>(t->bpp, walk, src, count, a->h, pairs, lower);
}

void present_allow_vectors(bool allow) { present.vectors = allow; }
bool present_vectors_allowed() { return present.vectors; }

// The area in up to four parts around the hole. A part's first source
// element follows from where its first row and column land: under
// FT_BOTTOM_UP the area's last room row shows the first source row.
void present_rows_around(FrameTarget* t, const PresentArea* a, const PresentSource* s, const PresentArea* hole) {
    const bool up = (t->flags & FT_BOTTOM_UP) != 0;
    around(a, hole, [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        PresentArea p = *a;
        p.dst_x = x0;
        p.dst_y = y0;
        p.w = x1 - x0;
        p.h = y1 - y0;
        const ptrdiff_t row = up ? a->dst_y + a->h - y1 : y0 - a->dst_y;
        const ptrdiff_t skip = row * s->pitch + ptrdiff_t(x0 - a->dst_x) * s->step;
        PresentSource q = *s;
        q.pixels = static_cast<const uint8_t*>(s->pixels) + skip * s->bytes;
        present_rows(t, &p, &q);
    });
}

// The kept pixels have the target's layout, rows of the target's width: a
// room rectangle is the same bytes in both, one surface row (two at double
// size, the lower one only without scan lines) per room row.
void present_rows_kept(FrameTarget* t, const PresentArea* a, const PresentSource* s, const PresentArea* hole,
                       PresentKept* kept) {
    if (!s->pixels || !s->lut || !area_fits(t, a)) return;
    const ptrdiff_t bytes = t->bpp / 8, row_bytes = ptrdiff_t(t->width) * bytes;
    if (!kept->valid || !same_surface(kept->surface, t) || !same_area(kept->area, a)) {
        const size_t size = size_t(row_bytes) * size_t(t->height);
        if (kept->size != size) {
            present_kept_free(kept);
            kept->pixels = util_calloc_as<uint8_t>(size);
            if (!kept->pixels) return present_rows_around(t, a, s, hole);
            kept->size = size;
        }
        kept->surface = *t;
        kept->surface.pixels = kept->pixels;
        kept->surface.pitch = int32_t(row_bytes);
        kept->area = *a;
        present_rows(&kept->surface, a, s);
        kept->valid = true;
    }
    const int32_t scale = (t->flags & FT_DOUBLE) ? 2 : 1;
    const int32_t rows = (scale == 2 && !(t->flags & FT_SCANLINES)) ? 2 : 1;
    around(a, hole, [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        const ptrdiff_t from = ptrdiff_t(scale) * x0 * bytes, count = ptrdiff_t(scale) * (x1 - x0) * bytes;
        for (int32_t y = scale * y0; y < scale * y1; y += scale)
            for (int32_t k = 0; k < rows; k++)
                std::memcpy(t->pixels + ptrdiff_t(y + k) * t->pitch + from,
                            kept->pixels + ptrdiff_t(y + k) * row_bytes + from, size_t(count));
    });
}

void present_kept_free(PresentKept* kept) {
    util_free(&kept->pixels);
    kept->size = 0;
    kept->valid = false;
}
