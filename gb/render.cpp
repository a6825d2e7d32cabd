// gb/render.cpp - the line renderers: background, window and objects of a
// range of lines, monochrome and colour, drawn into the line buffers.
//
// A tile row is two bit planes, pixel 0 in bit 7. Masks gather the colour
// numbers of the even pixels (0, 2, 4, 6) and of the odd ones (1, 3, 5, 7)
// into one byte each, the first of them in bits 7-6; 16-entry pair tables
// turn two colour numbers at a time into their buffer bytes, so a whole
// tile row becomes one 64-bit word (pixel 0 in the low byte) and one store.
// The background and window write 21 whole tiles a line into the margins of
// the buffer. Objects go pixel by pixel, with one body for each X flip, Y
// flip and priority and each of the three passes (8x8, upper and lower half
// of 8x16), all made from one template.
#include "gb/render.h"

#include <bit>
#include <cstring>

#include "gb/mem.h"
#include "gb/video.h"

static_assert(std::endian::native == std::endian::little, "a tile row is stored as a little-endian word");

namespace {

constexpr int32_t kTilesPerLine = 21;      // covers 160 columns at any fine scroll
constexpr int32_t kBlankColumns = 168;     // bytes x 0-167 of a blanked line
constexpr int32_t kMaxWindowX = 166;       // WX above this shows no window
constexpr uint32_t kMapLow = 0x1800, kMapHigh = 0x1C00;  // 0x9800 and 0x9C00 in a VRAM bank

// LCDC bits.
constexpr uint32_t kLcdOn = 0x80, kWindowMap = 0x40, kWindowOn = 0x20, kUnsignedTiles = 0x10, kBgMap = 0x08,
                   kTallObjects = 0x04, kObjectsOn = 0x02, kBgOn = 0x01;
// Attribute bits of map entries (colour models) and objects.
constexpr uint32_t kAttrPalette = 0x07, kAttrBank = 0x08, kAttrDmgPalette = 0x10, kAttrXFlip = 0x20,
                   kAttrYFlip = 0x40, kAttrPriority = 0x80;
// attr_buffer flags of the colour models.
constexpr uint8_t kFlagObject = 0x10, kFlagWindow = 0x20, kFlagWindowPriority = 0x40, kFlagBgPriority = 0x80;
constexpr uint64_t kEachByte = 0x0101010101010101ull;

inline uint32_t even_pixels(uint32_t lo, uint32_t hi) { return ((lo & 0xAA) >> 1) | (hi & 0xAA); }
inline uint32_t odd_pixels(uint32_t lo, uint32_t hi) { return (lo & 0x55) | ((hi & 0x55) << 1); }

// Entry n: the bytes of colour numbers n >> 2 and n & 3 in bytes 0 and 2;
// `codes` holds the byte of colour number c in bits 8c to 8c + 7.
struct PairTable {
    uint32_t pair[16];
};

// Filled in place: GCC 12 at -O2 has been seen to drop a table returned by
// value and assigned inside a loop.
constexpr void fill_pairs(PairTable* t, uint32_t codes) {
    for (uint32_t n = 0; n < 16; n++)
        t->pair[n] = (codes >> (8 * (n >> 2)) & 0xFF) | (codes >> (8 * (n & 3)) & 0xFF) << 16;
}

constexpr PairTable colour_numbers() {
    PairTable t{};
    fill_pairs(&t, 0x03020100);
    return t;
}
constexpr PairTable kColourNumbers = colour_numbers();

// Eight bytes of a tile row through a pair table, pixel 0 in byte 0.
inline uint64_t row_bytes(const PairTable& t, uint32_t lo, uint32_t hi) {
    const uint32_t e = even_pixels(lo, hi), o = odd_pixels(lo, hi);
    const uint64_t even = t.pair[e >> 4] | uint64_t(t.pair[e & 15]) << 32;
    const uint64_t odd = t.pair[o >> 4] | uint64_t(t.pair[o & 15]) << 32;
    return even | odd << 8;
}

inline void store_row(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Offset of a background or window tile in its VRAM bank: 16t with LCDC
// bit 4, else tiles 0-127 at 0x9000 and 128-255 at 0x8800, which is 16t
// again for t >= 128.
inline uint32_t tile_offset(uint32_t t, uint32_t lcdc) {
    const uint32_t low_half = (lcdc & kUnsignedTiles) ? 0 : 0x1000;
    return (t << 4) + (t < 128 ? low_half : 0);
}

struct GbRender {
    PairTable bg_dmg;           // BGP codes: shade * 64 + colour number * 16
    uint32_t bg_dmg_key;        // 0x100 + the BGP it was built for; 0 never built
    PairTable bg_cgb[8];        // colour slots of background palettes 0-7
    uint64_t bg_cgb_key[8];     // 1 << 32 + the four slots as codes; 0 never built
};

GbRender render;

void refresh_dmg_codes() {
    const uint32_t bgp = gb_lcd_regs[GB_BGP];
    if (render.bg_dmg_key == 0x100 + bgp) return;
    uint32_t codes = 0;
    for (uint32_t c = 0; c < 4; c++) codes |= (((bgp >> (2 * c)) & 3) << 6 | c << 4) << (8 * c);
    fill_pairs(&render.bg_dmg, codes);
    render.bg_dmg_key = 0x100 + bgp;
}

// The slot map changes only between catch-ups, so a check at the start of
// each call keeps the pair tables in step with it.
void refresh_cgb_slots() {
    for (uint32_t p = 0; p < 8; p++) {
        const uint32_t* s = &gb_color_slot_map[4 * p];
        uint32_t codes = 0;
        for (uint32_t c = 0; c < 4; c++) codes |= (s[c] & 0xFF) << (8 * c);
        const uint64_t key = 1ull << 32 | codes;
        if (render.bg_cgb_key[p] == key) continue;
        fill_pairs(&render.bg_cgb[p], codes);
        render.bg_cgb_key[p] = key;
    }
}

void blank_lines(uint8_t* buffer, int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; y++) std::memset(gb_line_pixel(buffer, 0, y), 0, kBlankColumns);
}

inline bool window_shown(uint32_t lcdc, uint32_t wx) {
    return (lcdc & kLcdOn) && (lcdc & kWindowOn) && wx <= uint32_t(kMaxWindowX);
}

// ---------------------------------------------------------------------------
// Objects. Both modes share the walk over an entry's lines; they differ in
// the entry order, the VRAM bank and the rule for one pixel.

struct ObjectCtx {
    uint8_t* line;              // line_buffer
    uint8_t* attr;              // attr_buffer (colour models)
    const uint8_t* bank[2];     // VRAM banks the tile data may come from
    uint8_t dmg_front[8];       // monochrome, palette p colour c at 4p + c: c | shade * 4
    uint8_t dmg_shade[8];       //   shade * 4
};

// One object entry as its renderer sees it.
struct ObjectEntry {
    int32_t top, left;
    uint32_t tile, attr;
};

enum class Mode { Dmg, Cgb };

// Monochrome: in front the pixel takes its colour and shade; behind it takes
// the shade, and the colour only over background colour 0, so elsewhere the
// background shows (and any object pixel drawn there before is gone).
template <bool Behind>
inline void dmg_pixel(uint8_t* px, uint32_t c, const uint8_t* front, const uint8_t* shade) {
    if (!Behind) {
        *px = uint8_t((*px & 0xF0) | front[c]);
        return;
    }
    uint32_t b = (*px & 0xF0u) | shade[c];
    if (!(b & 0x30)) b |= c;
    *px = uint8_t(b);
}

// Colour: the first object to draw a pixel keeps it. In front it is hidden
// by a window tile with priority and by a background tile with priority
// where that tile's colour is not 0; behind it shows only over background
// colour 0 with no window pixel.
constexpr bool cgb_front_shows(uint32_t f) {
    return !(f & (kFlagObject | kFlagWindowPriority)) && !((f & kFlagBgPriority) && (f & 3));
}
constexpr bool cgb_behind_shows(uint32_t f) { return (f & 0x33) == 0; }

struct CgbRules {
    bool front[256], behind[256];
};
constexpr CgbRules cgb_rules() {
    CgbRules r{};
    for (uint32_t f = 0; f < 256; f++) {
        r.front[f] = cgb_front_shows(f);
        r.behind[f] = cgb_behind_shows(f);
    }
    return r;
}
constexpr CgbRules kCgbRules = cgb_rules();

// Pass 0: an 8x8 object; pass 1: lines 0-7 of an 8x16 object; pass 2:
// lines 8-15. The tile of each half swaps with Y flip.
template <int Pass, bool YFlip>
constexpr uint32_t pass_tile(uint32_t tile) {
    if (Pass == 0) return tile;
    const bool upper = (Pass == 1) != YFlip;
    return upper ? (tile & 0xFE) : (tile | 1);
}

// One body: the lines of `o` in its pass that lie in first..last.
template <Mode M, int Pass, bool XFlip, bool YFlip, bool Behind>
void object_body(const ObjectCtx& ctx, const ObjectEntry& o, int32_t first, int32_t last) {
    const int32_t top = o.top + (Pass == 2 ? 8 : 0);
    const int32_t y0 = top > first ? top : first;
    const int32_t y1 = top + 7 < last ? top + 7 : last;
    const uint32_t bank = M == Mode::Cgb && (o.attr & kAttrBank) ? 1 : 0;
    const uint8_t* tile = ctx.bank[bank] + 16 * pass_tile<Pass, YFlip>(o.tile);
    const uint32_t palette = M == Mode::Dmg ? ((o.attr & kAttrDmgPalette) ? 4 : 0) : 32 + 4 * (o.attr & kAttrPalette);
    uint8_t slot[4];
    if (M == Mode::Cgb)
        for (uint32_t c = 0; c < 4; c++) slot[c] = uint8_t(gb_color_slot_map[palette + c]);
    for (int32_t y = y0; y <= y1; y++) {
        const int32_t r = YFlip ? 7 - (y - top) : y - top;
        const uint32_t lo = tile[2 * r], hi = tile[2 * r + 1];
        if (!(lo | hi)) continue;
        uint64_t colours = row_bytes(kColourNumbers, lo, hi);
        if (XFlip) colours = __builtin_bswap64(colours);
        uint8_t* line = gb_line_pixel(ctx.line, o.left, y);
        uint8_t* attr = M == Mode::Cgb ? gb_line_pixel(ctx.attr, o.left, y) : nullptr;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; k++) {
            const uint32_t c = uint32_t(colours >> (8 * k)) & 3;
            if (!c) continue;
            if (M == Mode::Dmg) {
                dmg_pixel<Behind>(line + k, c, ctx.dmg_front + palette, ctx.dmg_shade + palette);
            } else if (Behind ? kCgbRules.behind[attr[k]] : kCgbRules.front[attr[k]]) {
                line[k] = slot[c];
                attr[k] = kFlagObject;
            }
        }
    }
}

// The body for attribute bits 5-7 (X flip, Y flip, behind).
template <Mode M, int Pass>
void object_pass(const ObjectCtx& ctx, const ObjectEntry& o, int32_t first, int32_t last) {
    switch ((o.attr >> 5) & 7) {
    case 0: object_body<M, Pass, false, false, false>(ctx, o, first, last); break;
    case 1: object_body<M, Pass, true, false, false>(ctx, o, first, last); break;
    case 2: object_body<M, Pass, false, true, false>(ctx, o, first, last); break;
    case 3: object_body<M, Pass, true, true, false>(ctx, o, first, last); break;
    case 4: object_body<M, Pass, false, false, true>(ctx, o, first, last); break;
    case 5: object_body<M, Pass, true, false, true>(ctx, o, first, last); break;
    case 6: object_body<M, Pass, false, true, true>(ctx, o, first, last); break;
    default: object_body<M, Pass, true, true, true>(ctx, o, first, last); break;
    }
}

template <Mode M>
void draw_object(const ObjectCtx& ctx, uint32_t index, bool tall, int32_t first, int32_t last) {
    const uint8_t* e = gb_oam + 4 * index;
    ObjectEntry o;
    o.top = int32_t(e[0]) - 16;
    o.left = int32_t(e[1]) - 8;
    o.tile = e[2];
    o.attr = e[3];
    if (o.top > last || o.top + (tall ? 15 : 7) < first) return;
    if (!tall) {
        object_pass<M, 0>(ctx, o, first, last);
        return;
    }
    object_pass<M, 1>(ctx, o, first, last);
    object_pass<M, 2>(ctx, o, first, last);
}

// Common set-up of both object renderers; false when nothing is drawn.
bool object_ctx(ObjectCtx* ctx, int32_t first, int32_t last) {
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC];
    ctx->line = gb_video.line_buffer;
    ctx->attr = gb_video.attr_buffer;
    ctx->bank[0] = gb_vram_bank(0);
    ctx->bank[1] = gb_vram_bank(1);
    return first <= last && ctx->line && ctx->attr && ctx->bank[0] && ctx->bank[1] && (lcdc & kLcdOn) &&
           (lcdc & kObjectsOn);
}

// Background and window lines of the colour models: slot bytes into
// line_buffer, colour numbers and flags into attr_buffer.
// The tile number is in bank 0, its attributes at the same place in bank 1.
inline void cgb_tile(uint8_t* line, uint8_t* attr, const uint8_t* const* banks, uint32_t at, uint32_t row,
                     uint32_t lcdc, uint64_t flags, uint64_t priority_flags) {
    const uint32_t t = banks[0][at], a = banks[1][at];
    const uint8_t* bank = banks[(a & kAttrBank) ? 1 : 0];
    const uint32_t r = (a & kAttrYFlip) ? 7 - row : row;
    const uint8_t* d = bank + tile_offset(t, lcdc) + 2 * r;
    uint64_t slots = row_bytes(render.bg_cgb[a & kAttrPalette], d[0], d[1]);
    uint64_t numbers = row_bytes(kColourNumbers, d[0], d[1]) | flags | ((a & kAttrPriority) ? priority_flags : 0);
    if (a & kAttrXFlip) {
        slots = __builtin_bswap64(slots);
        numbers = __builtin_bswap64(numbers);
    }
    store_row(line, slots);
    store_row(attr, numbers);
}

}  // namespace

// ---------------------------------------------------------------------------
// Monochrome.

void gb_draw_bg_dmg(int32_t first, int32_t last) {
    uint8_t* lb = gb_video.line_buffer;
    const uint8_t* vram = gb_vram_bank(0);
    if (first > last || !lb || !vram) return;
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC];
    if (!(lcdc & kLcdOn) || !(lcdc & kBgOn)) {
        blank_lines(lb, first, last);
        return;
    }
    refresh_dmg_codes();
    const uint8_t* map = vram + ((lcdc & kBgMap) ? kMapHigh : kMapLow);
    const uint32_t scx = gb_lcd_regs[GB_SCX], scy = gb_lcd_regs[GB_SCY];
    for (int32_t y = first; y <= last; y++) {
        const uint32_t v = (scy + uint32_t(y)) & 255;
        const uint8_t* row = map + (v >> 3) * 32;
        const uint8_t* data = vram + (v & 7) * 2;
        uint8_t* dst = gb_line_pixel(lb, -int32_t(scx & 7), y);
        for (uint32_t n = 0; n < uint32_t(kTilesPerLine); n++, dst += 8) {
            const uint8_t* d = data + tile_offset(row[(scx / 8 + n) & 31], lcdc);
            store_row(dst, row_bytes(render.bg_dmg, d[0], d[1]));
        }
    }
}

// The window row of line y is y - window_line_base; lines on which the
// window is not drawn move the base on, so the window resumes where it left.
void gb_draw_window_dmg(int32_t first, int32_t last) {
    uint8_t* lb = gb_video.line_buffer;
    const uint8_t* vram = gb_vram_bank(0);
    if (first > last || !lb || !vram) return;
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC], wx = gb_lcd_regs[GB_WX];
    if (!window_shown(lcdc, wx)) {
        gb_video.window_line_base += last - first + 1;
        return;
    }
    refresh_dmg_codes();
    const uint8_t* map = vram + ((lcdc & kWindowMap) ? kMapHigh : kMapLow);
    const uint32_t columns = uint32_t(kTilesPerLine) - wx / 8;
    for (int32_t y = first; y <= last; y++) {
        const int32_t w = y - gb_video.window_line_base;
        if (w < 0 || w > 143) continue;
        const uint8_t* row = map + uint32_t(w >> 3) * 32;
        const uint8_t* data = vram + uint32_t(w & 7) * 2;
        uint8_t* dst = gb_line_pixel(lb, int32_t(wx) - 7, y);
        for (uint32_t c = 0; c < columns; c++, dst += 8) {
            const uint8_t* d = data + tile_offset(row[c], lcdc);
            store_row(dst, row_bytes(render.bg_dmg, d[0], d[1]));
        }
    }
}

// Entries from 39 down to 0, so the lower-numbered one ends on top.
void gb_draw_sprites_dmg(int32_t first, int32_t last) {
    ObjectCtx ctx{};
    if (!object_ctx(&ctx, first, last)) return;
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC];
    for (uint32_t p = 0; p < 2; p++) {
        const uint32_t obp = gb_lcd_regs[p ? GB_OBP1 : GB_OBP0];
        for (uint32_t c = 0; c < 4; c++) {
            const uint32_t shade = ((obp >> (2 * c)) & 3) << 2;
            ctx.dmg_shade[4 * p + c] = uint8_t(shade);
            ctx.dmg_front[4 * p + c] = uint8_t(shade | c);
        }
    }
    const bool tall = (lcdc & kTallObjects) != 0;
    for (uint32_t i = 40; i-- > 0;) draw_object<Mode::Dmg>(ctx, i, tall, first, last);
}

// ---------------------------------------------------------------------------
// Colour. LCDC bit 0 has no effect here.

void gb_draw_bg_cgb(int32_t first, int32_t last) {
    uint8_t* lb = gb_video.line_buffer;
    uint8_t* ab = gb_video.attr_buffer;
    const uint8_t* const banks[2] = {gb_vram_bank(0), gb_vram_bank(1)};
    if (first > last || !lb || !ab || !banks[0] || !banks[1]) return;
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC];
    if (!(lcdc & kLcdOn)) {
        blank_lines(lb, first, last);
        blank_lines(ab, first, last);
        return;
    }
    refresh_cgb_slots();
    const uint32_t map = (lcdc & kBgMap) ? kMapHigh : kMapLow;
    const uint32_t scx = gb_lcd_regs[GB_SCX], scy = gb_lcd_regs[GB_SCY];
    for (int32_t y = first; y <= last; y++) {
        const uint32_t v = (scy + uint32_t(y)) & 255;
        const uint32_t row = map + (v >> 3) * 32;
        uint8_t* line = gb_line_pixel(lb, -int32_t(scx & 7), y);
        uint8_t* attr = gb_line_pixel(ab, -int32_t(scx & 7), y);
        for (uint32_t n = 0; n < uint32_t(kTilesPerLine); n++, line += 8, attr += 8)
            cgb_tile(line, attr, banks, row + ((scx / 8 + n) & 31), v & 7, lcdc, 0, kFlagBgPriority * kEachByte);
    }
}

// Unlike the monochrome window, the base moves only while WX keeps the
// window off the screen, whether or not LCDC enables it.
void gb_draw_window_cgb(int32_t first, int32_t last) {
    uint8_t* lb = gb_video.line_buffer;
    uint8_t* ab = gb_video.attr_buffer;
    const uint8_t* const banks[2] = {gb_vram_bank(0), gb_vram_bank(1)};
    if (first > last || !lb || !ab || !banks[0] || !banks[1]) return;
    const uint32_t lcdc = gb_lcd_regs[GB_LCDC], wx = gb_lcd_regs[GB_WX];
    if (wx > uint32_t(kMaxWindowX)) {
        gb_video.window_line_base += last - first + 1;
        return;
    }
    if (!window_shown(lcdc, wx)) return;
    refresh_cgb_slots();
    const uint32_t map = (lcdc & kWindowMap) ? kMapHigh : kMapLow;
    const uint32_t columns = uint32_t(kTilesPerLine) - wx / 8;
    for (int32_t y = first; y <= last; y++) {
        const int32_t w = y - gb_video.window_line_base;
        if (w < 0 || w > 143) continue;
        const uint32_t row = map + uint32_t(w >> 3) * 32;
        uint8_t* line = gb_line_pixel(lb, int32_t(wx) - 7, y);
        uint8_t* attr = gb_line_pixel(ab, int32_t(wx) - 7, y);
        for (uint32_t c = 0; c < columns; c++, line += 8, attr += 8)
            cgb_tile(line, attr, banks, row + c, uint32_t(w & 7), lcdc, kFlagWindow * kEachByte,
                     kFlagWindowPriority * kEachByte);
    }
}

// Entries from 0 up to 39: the first to draw a pixel keeps it.
void gb_draw_sprites_cgb(int32_t first, int32_t last) {
    ObjectCtx ctx{};
    if (!object_ctx(&ctx, first, last)) return;
    const bool tall = (gb_lcd_regs[GB_LCDC] & kTallObjects) != 0;
    for (uint32_t i = 0; i < 40; i++) draw_object<Mode::Cgb>(ctx, i, tall, first, last);
}
