// gb/output.cpp - the frame output: the frame skip, the Super Game Boy's
// freeze, border and attributes, and the 160 x 144 picture of the line
// buffer converted into the surface, centred (or its middle, on a smaller
// surface). A colour byte is a slot of the frame's colour table, converted
// through a table of its 256 values; a monochrome byte names one of 16
// colours (four palettes of four shades), and the picture goes out as those
// numbers through a table of 16.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/frame.h"
#include "app/present.h"
#include "app/util.h"
#include "gb/gb.h"
#include "gb/machine.h"
#include "gb/sgb.h"
#include "gb/video.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 144;

struct GbOutput {
    PresentFormat format;              // the surface format of lut
    uint16_t lut_colours[256];         // the slot colours lut holds
    uint32_t lut[256];                 // colour: slot -> surface pixel
    uint32_t mono[16];                 // monochrome: palette * 4 + shade -> surface pixel
    uint8_t numbers[kHeight][kWidth];  // monochrome: the picture as palette * 4 + shade
};

GbOutput out;

// The monochrome picture as colour numbers: the palette from bits 4-5, the
// shade from bits 2-3 where the object colour (bits 0-1) is not 0, else
// from bits 6-7. Sixteen bytes at a time where the processor has SSE2
// (every x86-64), else eight in a word; the shifts move whole words, the
// masks keep each byte's own bits.
#if defined(__SSE2__)
inline void number_row(const uint8_t* src, uint8_t* dst) {
    const __m128i k01 = _mm_set1_epi8(0x01), k03 = _mm_set1_epi8(0x03), k0c = _mm_set1_epi8(0x0C);
    for (int32_t x = 0; x < kWidth; x += 16) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i over = _mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(q, _mm_srli_epi16(q, 1)), k01), k01);
        const __m128i obj = _mm_and_si128(_mm_srli_epi16(q, 2), k03), bg = _mm_and_si128(_mm_srli_epi16(q, 6), k03);
        const __m128i shade = _mm_or_si128(_mm_and_si128(over, obj), _mm_andnot_si128(over, bg));
        const __m128i v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(q, 2), k0c), shade);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), v);
    }
}
#else
constexpr uint64_t every(uint32_t byte) { return uint64_t(byte & 0xFF) * 0x0101010101010101ull; }

inline void number_row(const uint8_t* src, uint8_t* dst) {
    for (int32_t x = 0; x < kWidth; x += 8) {
        uint64_t q;
        std::memcpy(&q, src + x, 8);
        const uint64_t object = (q | q >> 1) & every(0x01);
        const uint64_t bg = q >> 6 & every(0x03), obj = q >> 2 & every(0x03);
        q = (q >> 2 & every(0x0C)) | (bg ^ ((bg ^ obj) & (object * 3)));
        std::memcpy(dst + x, &q, 8);
    }
}
#endif

// The colour table in the surface's format: all of it for a new format,
// else the slots whose colour changed since, eight at a time.
void colour_lut(const FrameTarget* t) {
    const bool all = present_format_changed(&out.format, t);
    for (uint32_t b = 0; b < 256; b += 8) {
        if (!all && !std::memcmp(out.lut_colours + b, gb_color_table + b, 16)) continue;
        for (uint32_t k = b; k < b + 8; k++) out.lut[k] = frame_colour(t, gb_color_table[k]);
        std::memcpy(out.lut_colours + b, gb_color_table + b, 16);
    }
}

// Whether every picture byte is below 64, as in a frame whose colours did
// not change while it was drawn: then the table's first 64 entries are all
// the picture needs.
bool slots_below_64(uint8_t* lb) {
    uint64_t any = 0;
    for (int32_t y = 0; y < kHeight; y++) {
        const uint8_t* row = gb_line_pixel(lb, 0, y);
        for (int32_t x = 0; x < kWidth; x += 8) {
            uint64_t q;
            std::memcpy(&q, row + x, 8);
            any |= q;
        }
    }
    return !(any & 0xC0C0C0C0C0C0C0C0ull);
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) void number_picture_avx2(uint8_t* lb) {
    const __m256i k01 = _mm256_set1_epi8(0x01), k03 = _mm256_set1_epi8(0x03), k0c = _mm256_set1_epi8(0x0C);
    for (int32_t y = 0; y < kHeight; y++) {
        const uint8_t* src = gb_line_pixel(lb, 0, y);
        uint8_t* dst = out.numbers[y];
        for (int32_t x = 0; x < kWidth; x += 32) {
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            const __m256i over =
                _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_or_si256(q, _mm256_srli_epi16(q, 1)), k01), k01);
            const __m256i obj = _mm256_and_si256(_mm256_srli_epi16(q, 2), k03);
            const __m256i bg = _mm256_and_si256(_mm256_srli_epi16(q, 6), k03);
            const __m256i shade = _mm256_blendv_epi8(bg, obj, over);
            const __m256i v = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(q, 2), k0c), shade);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), v);
        }
    }
}

bool numbers_by_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && present_vectors_allowed();
}
#endif

void number_picture(uint8_t* lb) {
#if defined(__x86_64__)
    if (numbers_by_avx2()) return number_picture_avx2(lb);
#endif
    for (int32_t y = 0; y < kHeight; y++) number_row(gb_line_pixel(lb, 0, y), out.numbers[y]);
}

}  // namespace

int gb_present(FrameTarget* target) {
    const int frozen = sgb_freeze_tick();
    if (present_skip(&gb_video.frame_counter, fw.mach_frame_skip)) return -1;
    const bool sgb = (gb_core.model & GB_MODEL_SGB) != 0;
    const bool colour = (gb_core.model & GB_MODEL_COLOR) != 0;
    uint8_t* lb = gb_video.line_buffer;
    const PresentArea a = target ? present_place(target, kWidth, kHeight) : PresentArea{};
    // The border, but for the room that the picture covers next.
    if (sgb) sgb_draw_border(target, lb ? &a : nullptr);
    if (!lb) return 0;
    if (frozen || !(gb_lcd_regs[GB_LCDC] & 0x80))
        util_memset(lb, 0, GB_LINE_BUFFER_SIZE);
    if (sgb && !colour) sgb_apply_attributes(lb);
    if (!present_depth_ok(target)) return 0;
    PresentSource s;
    s.bytes = 1;
    if (colour) {
        colour_lut(target);
        s.pixels = gb_line_pixel(lb, a.src_x, a.src_y);
        s.pitch = GB_LINE_BUFFER_WIDTH;
        s.mask = slots_below_64(lb) ? 0x3F : 0xFF;
        s.lut = out.lut;
    } else {
        for (uint32_t c = 0; c < 16; c++) out.mono[c] = frame_colour(target, gb_mono_palettes[c >> 2][c & 3]);
        number_picture(lb);
        s.pixels = &out.numbers[a.src_y][a.src_x];
        s.pitch = kWidth;
        s.mask = 0x0F;
        s.lut = out.mono;
    }
    present_rows(target, &a, &s);
    return 0;
}
