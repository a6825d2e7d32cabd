// pce/render.cpp - the display controller's line counter and interrupts, the
// deferred line renderer (background tiles, sprites) into a line buffer of
// 9-bit colours, and the conversion of the finished picture into the host's
// frame target.
#include <algorithm>
#include <bit>
#include <cstring>

#include "app/frame.h"
#include "app/mach.h"
#include "app/present.h"
#include "pce/pce.h"
#include "pce/video.h"

namespace {

constexpr uint32_t kLastRenderedLine = 304;
constexpr uint32_t kFrameEndLine = 306;
constexpr uint32_t kSatbLine = 312;
constexpr uint32_t kLastLine = 325;
constexpr uint32_t kNothingToRender = 500;

// Sprite attribute word bits (word 3 of a sprite table entry).
constexpr uint32_t kSprFront = 0x80, kSprWide = 0x100, kSprFlipX = 0x800, kSprFlipY = 0x8000;

bool frame_drawn() { return present_will_draw(pce_vid.frame_counter, fw.mach_frame_skip); }

uint16_t* buffer_line(uint32_t line) { return pce_vid.line_buffer + line * PCE_LINE_PIXELS; }

// Bits of a plane byte spread to one byte per pixel, leftmost pixel first
// (bit 7 into byte 0).
struct SpreadTable {
    uint64_t normal[256];
};

constexpr SpreadTable make_spread() {
    SpreadTable t{};
    for (uint32_t b = 0; b < 256; b++)
        for (uint32_t k = 0; k < 8; k++) t.normal[b] |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
    return t;
}

constexpr SpreadTable kSpread = make_spread();

// Eight pixel colours from four plane bytes, one byte each, pixel k in byte k.
inline uint64_t planes_to_pixels(const uint64_t* spread, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    return spread[p0] | spread[p1] << 1 | spread[p2] << 2 | spread[p3] << 3;
}

// Stores such eight pixels leftmost first.
inline void put_pixels(uint8_t* dst, uint64_t px) {
    if constexpr (std::endian::native == std::endian::big) px = __builtin_bswap64(px);
    std::memcpy(dst, &px, 8);
}

// The sprite lists are the same as last built while neither VRAM, the
// table's address nor the width (which leaves sprites out) changed.
bool lists_stale() {
    const PceVideo& v = pce_vid;
    return v.lists_vram != v.vram_changes || v.lists_satb != v.regs[VDC_SATB] || v.lists_width != v.width;
}

// With SSSE3 the background and sprite passes look up 16 colours at once
// by a byte shuffle. Each pass is a template of its loops expanded twice: in
// a function built for SSSE3 with the shuffles, and in a plain one with the
// plain code, so that no row costs a call. Other processors draw with the
// plain code alone.
#if defined(__x86_64__) || defined(__i386__)
#define PCE_SHUFFLES 1
#else
#define PCE_SHUFFLES 0
#endif

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words8 = uint16_t __attribute__((vector_size(16)));

// The lane moves of the shuffle passes: a look-up of 16 byte lanes by
// indexes 0-15, two vectors' halves interleaved (the first eight of each,
// the last eight), and the lanes reversed. clang has no __builtin_shuffle:
// its look-up is SSSE3's byte shuffle, called rather than inlined into the
// rows (clang inlines across no target attributes; a build for the tests).
#if PCE_SHUFFLES && defined(__clang__)
#include <tmmintrin.h>
#define PCE_SHUFFLE_ROW __attribute__((target("ssse3")))
__attribute__((target("ssse3"), always_inline)) inline Bytes16 pick(Bytes16 table, Bytes16 index) {
    return Bytes16(_mm_shuffle_epi8(__m128i(table), __m128i(index)));
}
#else
#define PCE_SHUFFLE_ROW __attribute__((always_inline))
__attribute__((always_inline)) inline Bytes16 pick(Bytes16 table, Bytes16 index) {
    return __builtin_shuffle(table, index);
}
#endif
__attribute__((always_inline)) inline Bytes16 low_halves(Bytes16 a, Bytes16 b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
__attribute__((always_inline)) inline Bytes16 high_halves(Bytes16 a, Bytes16 b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
__attribute__((always_inline)) inline Bytes16 reversed(Bytes16 a) {
    return __builtin_shufflevector(a, a, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The renderer's own state: whether the shuffles may be used (the tests
// turn them off), and the 512 colours in the format of the surface they were
// last built for.
struct PceRender {
    bool shuffles_allowed = true;
    PresentFormat format;
    uint32_t colours[512];
    uint32_t fields[24];   // the colours by blue, red and green when they are ORs of those
    bool fields_ok;
};

PceRender rend;

bool use_shuffles() {
#if PCE_SHUFFLES
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && rend.shuffles_allowed;
#else
    return false;
#endif
}

// The 16 colours of a palette as line buffer pixels, and the same split into
// low and high bytes for a byte shuffle.
struct alignas(16) Palette16 {
    uint8_t lo[16], hi[16];
    uint16_t px[16];
};

void set_palette16(Palette16& p, uint32_t c, uint16_t px) {
    p.px[c] = px;
    p.lo[c] = uint8_t(px);
    p.hi[c] = uint8_t(px >> 8);
}

// Background palettes: colour 0 of every palette is the background colour
// (VCE entry 0), the others have the background bit.
void make_bg_palettes(Palette16 (&pals)[16]) {
    const PceVideo& v = pce_vid;
    for (uint32_t i = 0; i < 256; i++)
        set_palette16(pals[i >> 4], i & 15, (i & 15) ? uint16_t(v.palette[i] | PCE_PX_BG) : v.palette[0]);
}

// Sprite palettes: colour c of palette p is VCE entry 256 + 16p + c with the
// sprite bit (colour 0 is never drawn).
void make_sprite_palettes(Palette16 (&pals)[16]) {
    const PceVideo& v = pce_vid;
    for (uint32_t i = 0; i < 256; i++)
        set_palette16(pals[i >> 4], i & 15, uint16_t(v.palette[256 + i] | PCE_PX_SPRITE));
}

// `rows` rows of eight pixels of a cached tile (one byte each, colours 0-15)
// through a palette into the line buffer, one buffer line apart.
__attribute__((always_inline)) inline void bg_rows_plain(uint16_t* dst, const uint8_t* src, uint32_t rows,
                                                         const Palette16& pal) {
    const uint16_t* px = pal.px;
    for (uint32_t r = 0; r < rows; r++, src += 8, dst += PCE_LINE_PIXELS) {
        dst[0] = px[src[0]], dst[1] = px[src[1]], dst[2] = px[src[2]], dst[3] = px[src[3]];
        dst[4] = px[src[4]], dst[5] = px[src[5]], dst[6] = px[src[6]], dst[7] = px[src[7]];
    }
}

// With a byte shuffle two rows are two look-ups of 16 lanes: the colours
// pick the pixels' low and high bytes, which interleave into the pixels.
PCE_SHUFFLE_ROW inline void bg_rows_shuffle(uint16_t* dst, const uint8_t* src, uint32_t rows,
                                                           const Palette16& pal) {
    Bytes16 lo, hi, c;
    std::memcpy(&lo, pal.lo, 16);
    std::memcpy(&hi, pal.hi, 16);
    uint32_t r = 0;
    for (; r + 2 <= rows; r += 2, src += 16, dst += 2 * PCE_LINE_PIXELS) {
        std::memcpy(&c, src, 16);
        const Bytes16 l = pick(lo, c), h = pick(hi, c);
        const Bytes16 first = low_halves(l, h), second = high_halves(l, h);
        std::memcpy(dst, &first, 16);
        std::memcpy(dst + PCE_LINE_PIXELS, &second, 16);
    }
    if (r < rows) {
        c = Bytes16{};
        std::memcpy(&c, src, 8);
        const Bytes16 out = low_halves(pick(lo, c), pick(hi, c));
        std::memcpy(dst, &out, 16);
    }
}

// The colours of a sprite row, leftmost first before any flip: from the
// pattern cache for a row at words 0-15 of its pattern (as the lists make
// them), else decoded from VRAM into `own` (a row an odd state file gave).
const uint8_t* sprite_colours(uint16_t addr, uint8_t (&own)[16]) {
    PceVideo& v = pce_vid;
    if (addr & 0x30) {
        const uint16_t* vram = v.vram;
        const uint32_t p0 = vram[addr], p1 = vram[uint16_t(addr + 16)], p2 = vram[uint16_t(addr + 32)],
                       p3 = vram[uint16_t(addr + 48)];
        put_pixels(own, planes_to_pixels(kSpread.normal, p0 >> 8, p1 >> 8, p2 >> 8, p3 >> 8));
        put_pixels(own + 8, planes_to_pixels(kSpread.normal, p0 & 0xFF, p1 & 0xFF, p2 & 0xFF, p3 & 0xFF));
        return own;
    }
    const uint32_t pattern = addr >> 6;
    uint8_t* rows = v.pattern_cache + pattern * 256;
    if (!v.pattern_valid[pattern]) {
        // Planes 0-3 are words 0-15, 16-31, 32-47, 48-63; bit 15 is the leftmost pixel.
        const uint16_t* w = v.vram + pattern * 64;
        for (uint32_t r = 0; r < 16; r++) {
            const uint32_t p0 = w[r], p1 = w[r + 16], p2 = w[r + 32], p3 = w[r + 48];
            put_pixels(rows + 16 * r, planes_to_pixels(kSpread.normal, p0 >> 8, p1 >> 8, p2 >> 8, p3 >> 8));
            put_pixels(rows + 16 * r + 8,
                       planes_to_pixels(kSpread.normal, p0 & 0xFF, p1 & 0xFF, p2 & 0xFF, p3 & 0xFF));
        }
        v.pattern_valid[pattern] = 1;
    }
    return rows + 16 * (addr & 15);
}

// One sprite row of 16 pixels over the line buffer; colour 0 is
// transparent. A pixel no sprite has claimed yet takes the colour of a
// sprite in front, and of one behind only where the background is
// transparent too; either way the sprite claims it, hiding the sprites
// after it.
__attribute__((always_inline)) inline void sprite_row_plain(uint16_t* dst, const uint8_t* colours, bool flip,
                                                            bool front, const Palette16& pal) {
    for (uint32_t p = 0; p < 16; p++) {
        const uint32_t c = colours[flip ? 15 - p : p];
        if (!c || (dst[p] & PCE_PX_SPRITE)) continue;
        dst[p] = (front || !(dst[p] & PCE_PX_BG)) ? pal.px[c] : uint16_t(dst[p] | PCE_PX_SPRITE);
    }
}

PCE_SHUFFLE_ROW inline void sprite_row_shuffle(uint16_t* dst, const uint8_t* colours, bool flip,
                                                              bool front, const Palette16& pal) {
    Bytes16 c, lo, hi;
    std::memcpy(&c, colours, 16);
    std::memcpy(&lo, pal.lo, 16);
    std::memcpy(&hi, pal.hi, 16);
    if (flip) c = reversed(c);
    const Bytes16 opaque = Bytes16(c != 0), plo = pick(lo, c), phi = pick(hi, c);
    const Words8 colour[2] = {Words8(low_halves(plo, phi)), Words8(high_halves(plo, phi))};
    const Words8 drawn[2] = {Words8(low_halves(opaque, opaque)), Words8(high_halves(opaque, opaque))};
    const Words8 sprite = Words8{} + uint16_t(PCE_PX_SPRITE);
    const Words8 taken = front ? sprite : Words8(sprite | uint16_t(PCE_PX_BG));
    for (int h = 0; h < 2; h++) {
        Words8 d;
        std::memcpy(&d, dst + 8 * h, 16);
        const Words8 claim = drawn[h] & Words8((d & sprite) == 0);
        const Words8 paint = claim & Words8((d & taken) == 0);
        d = (colour[h] & paint) | ((d | (claim & sprite)) & ~paint);
        std::memcpy(dst + 8 * h, &d, 16);
    }
}

// The key of the lines of a catch-up, but for the map row (set_map_y).
PceLineKey batch_key() {
    const PceVideo& v = pce_vid;
    PceLineKey k{};
    k.layers = v.regs[VDC_CR] & (PCE_CR_BG | PCE_CR_SPRITES);
    k.x_offset = v.x_offset;
    k.width = v.width;
    k.palette_changes = v.palette_changes;
    if (k.layers) k.vram_changes = v.vram_changes;
    if (k.layers & PCE_CR_BG) {
        k.scroll_x = v.regs[VDC_BXR] & 0x3FF;
        k.map_width = v.map_width;
        k.map_height = v.map_height;
    }
    if (k.layers & PCE_CR_SPRITES) k.lists_built = v.lists_built;
    return k;
}

// The map row of the key of buffer line n in a catch-up that starts at line
// `first` with the vertical scroll register at `byr`.
inline void set_map_y(PceLineKey& k, uint32_t n, uint32_t first, uint32_t byr) {
    if (k.layers & PCE_CR_BG) k.map_y = (byr + 1 + (n - first)) & (k.map_height - 1);
}

void draw_bg_from(uint32_t first, uint32_t last, uint32_t y);

// Lines first..last, the background starting at map row y + 1.
void render_lines(uint32_t first, uint32_t last, uint32_t y) {
    const PceVideo& v = pce_vid;
    // The background pass paints its transparent pixels with the
    // background colour, so it does the clearing when it runs.
    if (v.regs[VDC_CR] & PCE_CR_BG)
        draw_bg_from(first, last, y);
    else
        pce_vdc_clear_lines(first, last);
    if (v.regs[VDC_CR] & PCE_CR_SPRITES) pce_vdc_draw_sprites(first, last);
}

}  // namespace

// Two slices per line, 263 lines per frame (63..325); lines 63-304 are
// rendered, the frame ends at line 306, the sprite table transfer is done at
// line 312. The raster counter is the line number + 1.
int pce_vdc_line_step() {
    PceVideo& v = pce_vid;
    v.half_line ^= 1;
    if (v.half_line) {
        if (v.line != kFrameEndLine) return 0;
        mach_end_frame(int(v.width), int(v.height));
        v.satb_pending |= (v.regs[VDC_DCR] & PCE_DCR_SATB_REPEAT) ? 1 : 0;
        v.dma_countdown = 0;
        if (frame_drawn() && lists_stale()) pce_vdc_build_sprite_lists();
        v.regs[VDC_BYR] = v.byr_copy;
        v.vdc_status = uint8_t((v.vdc_status | PCE_VDC_VBLANK) & ~(PCE_VDC_RASTER | PCE_VDC_SATB_DONE | PCE_VDC_DMA_DONE));
        return (v.regs[VDC_CR] & PCE_CR_VBLANK_IRQ) ? 1 : 0;
    }
    const uint32_t l = ++v.line;
    int irq = 0;
    if (l == PCE_FIRST_LINE) {
        v.next_line = PCE_FIRST_LINE;
        v.regs[VDC_BYR]--;
    }
    if (l == kLastRenderedLine) {
        pce_vdc_catch_up();
        v.next_line = kNothingToRender;
    }
    if (l + 1 == (v.regs[VDC_RCR] & 0x3FFu)) {
        v.vdc_status |= PCE_VDC_RASTER;
        irq |= v.regs[VDC_CR] & PCE_CR_RASTER_IRQ;
    }
    if (l == kLastLine) {
        v.vdc_status &= ~PCE_VDC_VBLANK;
        v.line = PCE_FIRST_LINE - 1;
    }
    if (l == kSatbLine && v.satb_pending) {
        v.vdc_status |= PCE_VDC_SATB_DONE;
        v.satb_pending = 0;
        irq |= v.regs[VDC_DCR] & PCE_DCR_SATB_IRQ;
    }
    if (v.dma_countdown) {
        v.dma_countdown -= 4096;
        if (v.dma_countdown <= 0) {   // a multiple of 4096 words ends with its last line too
            v.vdc_status |= PCE_VDC_DMA_DONE;
            v.dma_countdown = 0;
            irq |= v.regs[VDC_DCR] & PCE_DCR_DMA_IRQ;
        }
    }
    return irq != 0;
}

// Renders the lines up to the current one, each run of lines whose keys
// changed at once; a line drawn from the same as before keeps its pixels.
// The vertical scroll register runs one ahead per line even on frames that
// are not drawn.
void pce_vdc_catch_up() {
    PceVideo& v = pce_vid;
    if (v.next_line > v.line) return;
    if (frame_drawn()) {
        const uint32_t first = v.next_line, last = v.line;
        const uint32_t byr = v.regs[VDC_BYR];
        PceLineKey k = batch_key();
        for (uint32_t n = first; n <= last;) {
            set_map_y(k, n, first, byr);
            if (v.line_keys[n] == k) {
                n++;
                continue;
            }
            const uint32_t run = n;
            do {
                v.line_keys[n++] = k;
                if (n > last) break;
                set_map_y(k, n, first, byr);
            } while (!(v.line_keys[n] == k));
            render_lines(run, n - 1, byr + (run - first));
        }
    }
    v.regs[VDC_BYR] = uint16_t(v.regs[VDC_BYR] + (v.line - v.next_line + 1));
    v.next_line = v.line + 1;
}

void pce_vdc_forget_lines() {
    PceVideo& v = pce_vid;
    v.vram_changes++;
    v.palette_changes++;
    v.lists_built++;
    v.lists_vram = 0;
}

void pce_vdc_clear_lines(uint32_t first, uint32_t last) {
    PceVideo& v = pce_vid;
    uint16_t fill[512];
    const uint64_t c = v.palette[0] * 0x0001000100010001ull;
    for (uint32_t i = 0; i < 512; i += 4) std::memcpy(fill + i, &c, 8);
    for (uint32_t l = first; l <= last; l++)
        std::memcpy(buffer_line(l) + PCE_LEFT_EDGE + v.x_offset, fill, v.width * sizeof(uint16_t));
}

void pce_vdc_draw_bg(uint32_t first, uint32_t last) { draw_bg_from(first, last, pce_vid.regs[VDC_BYR]); }

namespace {

// Background in strips of up to eight lines that share one row of tiles,
// the first line showing map row y + 1. Colour 0 of every palette shows the
// background colour (palette entry 0); the strip covers the whole picture
// width, clearing it on the way.
template <bool kShuffle>
__attribute__((always_inline)) inline void bg_strips(uint32_t first, uint32_t last, uint32_t y,
                                                     const Palette16 (&pals)[16]) {
    PceVideo& v = pce_vid;
    const uint32_t bxr = v.regs[VDC_BXR] & 0x3FF;
    const uint32_t columns = v.width / 8 + 1;
    const uint32_t left = PCE_LEFT_EDGE + v.x_offset - (bxr & 7);
    // Before the first geometry update (x_offset 32) the map starts four
    // columns further on.
    const uint32_t shift = (v.x_offset + 32) / 8 - 4;
    const uint32_t width_mask = v.map_width - 1, height_mask = v.map_height - 1;
    for (uint32_t n = first; n <= last;) {
        const uint32_t vy = (y + 1) & height_mask;
        const uint32_t r0 = vy & 7;
        const uint32_t r1 = std::min<uint32_t>(7, r0 + (last - n));
        const uint16_t* map = v.vram + v.map_width * (vy >> 3);
        uint16_t* strip = buffer_line(n) + left;
        for (uint32_t c = 0; c < columns; c++) {
            const uint32_t entry = map[(bxr / 8 + c + shift) & width_mask];
            const uint32_t tile = entry & 0xFFF;
            if (!v.tile_valid[tile]) pce_vdc_decode_tile(tile);
            const uint8_t* src = v.tile_cache + tile * 64 + r0 * 8;
            if constexpr (kShuffle) bg_rows_shuffle(strip + 8 * c, src, r1 - r0 + 1, pals[entry >> 12]);
            else bg_rows_plain(strip + 8 * c, src, r1 - r0 + 1, pals[entry >> 12]);
        }
        y = vy + (r1 - r0);
        n += r1 - r0 + 1;
    }
}

#if PCE_SHUFFLES
__attribute__((target("ssse3"))) void bg_strips_shuffle(uint32_t first, uint32_t last, uint32_t y,
                                                        const Palette16 (&pals)[16]) {
    bg_strips<true>(first, last, y, pals);
}
#endif

void bg_strips_plain(uint32_t first, uint32_t last, uint32_t y, const Palette16 (&pals)[16]) {
    bg_strips<false>(first, last, y, pals);
}

void draw_bg_from(uint32_t first, uint32_t last, uint32_t y) {
    Palette16 pals[16];
    make_bg_palettes(pals);
#if PCE_SHUFFLES
    if (use_shuffles()) return bg_strips_shuffle(first, last, y, pals);
#endif
    bg_strips_plain(first, last, y, pals);
}

}  // namespace

namespace {

template <bool kShuffle>
__attribute__((always_inline)) inline void sprite_lines(uint32_t first, uint32_t last, const Palette16 (&pals)[16]) {
    PceVideo& v = pce_vid;
    for (uint32_t l = first; l <= last; l++) {
        const PceSpriteLine& sl = v.sprites[l];
        uint16_t* row = buffer_line(l);
        for (uint32_t i = 0; i < sl.count; i++) {
            const PceSpriteEntry& e = sl.e[i];
            uint8_t own[16];
            const uint8_t* colours = sprite_colours(e.addr, own);
            uint64_t halves[2];
            std::memcpy(halves, colours, 16);
            if ((halves[0] | halves[1]) == 0) continue;   // nothing to draw
            const Palette16& pal = pals[e.palette >> 4];
            if constexpr (kShuffle) sprite_row_shuffle(row + e.x, colours, e.flip, e.front, pal);
            else sprite_row_plain(row + e.x, colours, e.flip, e.front, pal);
        }
    }
}

#if PCE_SHUFFLES
__attribute__((target("ssse3"))) void sprite_lines_shuffle(uint32_t first, uint32_t last,
                                                           const Palette16 (&pals)[16]) {
    sprite_lines<true>(first, last, pals);
}
#endif

void sprite_lines_plain(uint32_t first, uint32_t last, const Palette16 (&pals)[16]) {
    sprite_lines<false>(first, last, pals);
}

}  // namespace

void pce_vdc_draw_sprites(uint32_t first, uint32_t last) {
    Palette16 pals[16];
    make_sprite_palettes(pals);
#if PCE_SHUFFLES
    if (use_shuffles()) return sprite_lines_shuffle(first, last, pals);
#endif
    sprite_lines_plain(first, last, pals);
}

void pce_vdc_allow_shuffles(bool allow) { rend.shuffles_allowed = allow; }

// Tile rows: word r holds planes 0 (low byte) and 1, word r + 8 planes 2 and 3;
// bit 7 is the leftmost pixel.
void pce_vdc_decode_tile(uint32_t tile) {
    PceVideo& v = pce_vid;
    tile &= PCE_TILES - 1;
    const uint16_t* src = v.vram + tile * 16;
    uint8_t* dst = v.tile_cache + tile * 64;
    for (uint32_t r = 0; r < 8; r++) {
        const uint32_t w0 = src[r], w1 = src[r + 8];
        put_pixels(dst + 8 * r, planes_to_pixels(kSpread.normal, w0 & 0xFF, w0 >> 8, w1 & 0xFF, w1 >> 8));
    }
    v.tile_valid[tile] = 1;
}

// Per-line sprite lists from the attribute table, in table order, at most
// 64 rows per line; lines above the buffer's first are skipped.
void pce_vdc_build_sprite_lists() {
    PceVideo& v = pce_vid;
    v.lists_built++;
    v.lists_vram = v.vram_changes;
    v.lists_satb = v.regs[VDC_SATB];
    v.lists_width = v.width;
    for (uint32_t l = 0; l < PCE_LINES; l++) v.sprites[l].count = 0;
    const uint32_t satb = v.regs[VDC_SATB];
    for (uint32_t i = 0; i < 64; i++) {
        const uint16_t* vram = v.vram;
        const uint32_t base = satb + 4 * i;
        const uint32_t w0 = vram[base & 0xFFFF], w1 = vram[(base + 1) & 0xFFFF],
                       w2 = vram[(base + 2) & 0xFFFF], attr = vram[(base + 3) & 0xFFFF];
        const int32_t y = int32_t(w0 & 0x3FF) - 1;
        const uint32_t x = w1 & 0x3FF;
        if (x >= v.width + 64) continue;
        uint32_t pattern = (w2 & 0x7FE) * 32;
        const uint32_t columns = (attr & kSprWide) ? 2 : 1;
        static constexpr uint32_t kRows[4] = {1, 2, 4, 4};
        const uint32_t rows = kRows[(attr >> 12) & 3];
        if (rows == 2) pattern &= ~128u;
        if (rows == 4) pattern &= ~(128u | 256u);
        if (columns == 2) pattern &= ~64u;
        const bool xflip = attr & kSprFlipX, yflip = attr & kSprFlipY;
        const uint8_t palette = uint8_t((attr & 15) * 16), front = (attr & kSprFront) ? 1 : 0;
        for (uint32_t k = 0; k < rows; k++) {
            const uint32_t kk = yflip ? rows - 1 - k : k;
            for (uint32_t j = 0; j < columns; j++) {
                const uint32_t jj = xflip ? columns - 1 - j : j;
                for (uint32_t t = 0; t < 16; t++) {
                    const int32_t line = y + int32_t(16 * k + t);
                    if (line < 0 || line >= PCE_LINES) continue;
                    PceSpriteLine& sl = v.sprites[line];
                    if (sl.count >= PCE_SPRITES_PER_LINE) continue;
                    PceSpriteEntry& e = sl.e[sl.count++];
                    e.addr = uint16_t(pattern + 128 * kk + 64 * jj + (yflip ? 15 - t : t));
                    e.x = uint16_t(x + 16 * j);
                    e.flip = xflip;
                    e.palette = palette;
                    e.front = uint8_t(front);
                }
            }
        }
    }
}

// The machine's draw entry: one frame in mach_frame_skip + 1, converted
// through the table of the 512 colours (the priority bits of a line buffer
// pixel masked off), centred on the surface and clipped equally on both sides.
int pce_video_frame_output(FrameTarget* target) {
    PceVideo& v = pce_vid;
    if (present_skip(&v.frame_counter, fw.mach_frame_skip)) return -1;
    if (!present_depth_ok(target) || !v.line_buffer) return 0;
    if (present_format_changed(&rend.format, target)) {
        for (uint32_t c = 0; c < 512; c++) {
            const uint32_t b = (c & 7) * 4, r = ((c >> 3) & 7) * 4, g = ((c >> 6) & 7) * 4;
            rend.colours[c] = frame_colour(target, uint16_t(r | g << 5 | b << 10));
        }
        // A surface whose colour is the OR of its three components takes the
        // components' own tables.
        for (uint32_t k = 0; k < 8; k++) {
            rend.fields[k] = rend.colours[k];
            rend.fields[8 + k] = rend.colours[k << 3];
            rend.fields[16 + k] = rend.colours[k << 6];
        }
        rend.fields_ok = true;
        for (uint32_t c = 0; c < 512; c++)
            if (rend.colours[c] != (rend.fields[c & 7] | rend.fields[8 + (c >> 3 & 7)] | rend.fields[16 + (c >> 6)]))
                rend.fields_ok = false;
    }
    const PresentArea a = present_place(target, int32_t(v.width), int32_t(v.height));
    const uint16_t* first =
        buffer_line(PCE_FIRST_LINE + v.top_crop + uint32_t(a.src_y)) + PCE_LEFT_EDGE + v.x_offset + uint32_t(a.src_x);
    const PresentSource s{.pixels = first, .bytes = 2, .pitch = PCE_LINE_PIXELS, .mask = 0x1FF, .lut = rend.colours,
                          .fields = rend.fields_ok ? rend.fields : nullptr};
    present_rows(target, &a, &s);
    return 0;
}
