// gb/render.cpp - the line renderers: background, window and objects of a
// range of lines, monochrome and colour, drawn into the line buffers.
//
// Eight pixels at a time, as one 64-bit word with pixel 0 in its low byte.
// A tile row is two bit planes, pixel 0 in bit 7; a table spreads each
// plane to a byte mask (0x00 or 0xFF per pixel, mirrored for X flip), and
// the buffer bytes of the four colour numbers, repeated in every byte,
// are chosen by those masks. The background and window write 21 whole
// tiles a line into the margins of the buffer; objects merge their eight
// pixels with the bytes under them by the priority rule of each mode, in
// one body for each X flip, Y flip and priority and each of the three
// passes (8x8, upper and lower half of 8x16), all made from one template.
#include "gb/render.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gb/mem.h"
#include "gb/palette.h"
#include "gb/video.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "eight pixels are stored as a little-endian word");

namespace {

constexpr int32_t kTilesPerLine = 21;      // covers 160 columns at any fine scroll
constexpr int32_t kBlankColumns = 168;     // bytes x 0-167 of a blanked line
constexpr uint32_t kMaxWindowX = 166;      // WX above this shows no window
constexpr int32_t kObjects = 40;
constexpr uint32_t kMapLow = 0x1800, kMapHigh = 0x1C00;  // 0x9800 and 0x9C00 in a VRAM bank

// LCDC bits.
constexpr uint32_t kLcdOn = 0x80, kWindowMap = 0x40, kWindowOn = 0x20, kUnsignedTiles = 0x10, kBgMap = 0x08,
                   kTallObjects = 0x04, kObjectsOn = 0x02, kBgOn = 0x01;
// Attribute bits of map entries (colour models) and objects.
constexpr uint32_t kAttrPalette = 0x07, kAttrDmgPalette = 0x10;
// attr_buffer flags of the colour models.
constexpr uint8_t kFlagObject = 0x10, kFlagWindow = 0x20, kFlagWindowPriority = 0x40, kFlagBgPriority = 0x80;

// A byte repeated in all eight bytes of a word.
constexpr uint64_t every(uint32_t byte) { return uint64_t(byte & 0xFF) * 0x0101010101010101ull; }
constexpr uint64_t kOnes = every(0x01);

// Bit 7 - k of a plane byte as byte k (0x00 or 0xFF); [1] mirrored for X flip.
constexpr std::array<std::array<uint64_t, 256>, 2> spread_table() {
    std::array<std::array<uint64_t, 256>, 2> t{};
    for (uint32_t b = 0; b < 256; b++)
        for (uint32_t k = 0; k < 8; k++)
            if (b & (0x80 >> k)) {
                t[0][b] |= uint64_t(0xFF) << (8 * k);
                t[1][b] |= uint64_t(0xFF) << (8 * (7 - k));
            }
    return t;
}
constexpr auto kSpread = spread_table();

// The buffer bytes b0-b3 of colour numbers 0-3, each repeated in every
// byte of a word and kept as b0, b0 ^ b1, b2 and b2 ^ b3, so that the two
// plane masks pick one of them per pixel.
struct Codes {
    uint64_t c0, d01, c2, d23;
};

constexpr Codes codes_of(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return {every(b0), every(b0 ^ b1), every(b2), every(b2 ^ b3)};
}

// One tile row's two planes spread to masks.
struct Row {
    uint64_t lo, hi;
};

template <bool XFlip>
inline Row spread(const uint8_t* planes) {
    return {kSpread[XFlip][planes[0]], kSpread[XFlip][planes[1]]};
}

inline uint64_t pick(const Codes& c, Row r) {
    const uint64_t low = c.c0 ^ (c.d01 & r.lo);   // colour 0 or 1
    const uint64_t high = c.c2 ^ (c.d23 & r.lo);  // colour 2 or 3
    return low ^ ((low ^ high) & r.hi);
}
inline uint64_t colour_numbers(Row r) { return (r.lo & kOnes) | (r.hi & (kOnes << 1)); }
inline uint64_t opaque(Row r) { return r.lo | r.hi; }

inline uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
// 0xFF in the bytes whose bit 0 is set, from a word of 0/1 bytes.
inline uint64_t byte_mask(uint64_t bits) { return (bits & kOnes) * 0xFF; }

// Background and window tiles: with LCDC bit 4 tile t lies at 16t in its
// VRAM bank, else tiles 0-127 at 0x1000 + 16t and 128-255 at 16t, that is
// at 0x0800 + 16 (t XOR 0x80).
struct TileArea {
    uint32_t flip;   // XOR-ed into the tile number
    uint32_t base;
};
inline TileArea tile_area(uint32_t lcdc) {
    if (lcdc & kUnsignedTiles) return {0, 0};
    return {0x80, 0x0800};
}

void blank_lines(uint8_t* buffer, int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; y++) std::memset(gb_line_pixel(buffer, 0, y), 0, kBlankColumns);
}

inline bool window_shown(uint32_t lcdc, uint32_t wx) {
    return (lcdc & kLcdOn) && (lcdc & kWindowOn) && wx <= kMaxWindowX;
}

// What stays valid from one call to the next while what it was made from
// is unchanged (checked at each call: the palette registers by their
// values, object memory, which is written without a catch-up, against a
// copy, the slot map by its change count):
//   the monochrome codes of BGP, OBP0 and OBP1;
//   the colour slots of all 16 colour palettes as codes;
//   for each line, the object entries with a pixel row on it.
struct GbRender {
    uint32_t bgp_made;          // 0x100 + BGP the background codes were made from; 0 never
    Codes bg;
    uint32_t obp_made;          // 0x10000 + OBP0 + 256 OBP1 for the object codes; 0 never
    Codes obj[4];               // OBP0 in front, behind; OBP1 in front, behind
    uint32_t slot_changes;      // gb_color_slot_map_changes() when the codes were made
    bool slots_valid;
    Codes slots[16];            // background palettes 0-7, object palettes 0-7
    uint8_t oam[160];           // object memory the line masks were made from
    uint32_t tall;              // 1 + LCDC bit 2 then; 0 never made
    uint64_t objects[144];      // bit i: entry i has a row on the line
    bool plain;                 // the tests' choice: the plain loops, never the vector ones
};

GbRender render;

// Monochrome background codes: shade * 64 + colour number * 16, by BGP.
const Codes& dmg_bg_codes() {
    const uint32_t bgp = gb_lcd_regs[GB_BGP];
    if (render.bgp_made != 0x100 + bgp) {
        uint32_t b[4];
        for (uint32_t c = 0; c < 4; c++) b[c] = ((bgp >> (2 * c)) & 3) << 6 | c << 4;
        render.bg = codes_of(b[0], b[1], b[2], b[3]);
        render.bgp_made = 0x100 + bgp;
    }
    return render.bg;
}

// Monochrome object codes of OBP0 and OBP1: in front the colour number and
// the shade * 4, behind the shade alone.
const Codes* dmg_object_codes() {
    const uint32_t key = 0x10000 + gb_lcd_regs[GB_OBP0] + 256u * gb_lcd_regs[GB_OBP1];
    if (render.obp_made != key) {
        for (uint32_t p = 0; p < 2; p++) {
            const uint32_t obp = gb_lcd_regs[p ? GB_OBP1 : GB_OBP0];
            uint32_t shade[4];
            for (uint32_t c = 0; c < 4; c++) shade[c] = ((obp >> (2 * c)) & 3) << 2;
            render.obj[2 * p] = codes_of(shade[0], shade[1] | 1, shade[2] | 2, shade[3] | 3);
            render.obj[2 * p + 1] = codes_of(shade[0], shade[1], shade[2], shade[3]);
        }
        render.obp_made = key;
    }
    return render.obj;
}

const Codes* slot_codes() {
    const uint32_t changes = gb_color_slot_map_changes();
    if (!render.slots_valid || render.slot_changes != changes) {
        render.slot_changes = changes;
        for (uint32_t p = 0; p < 16; p++) {
            const uint32_t* m = &gb_color_slot_map[4 * p];
            render.slots[p] = codes_of(m[0], m[1], m[2], m[3]);
        }
        render.slots_valid = true;
    }
    return render.slots;
}

// The entries with a row on any line of first..last, bit i for entry i.
uint64_t objects_on_lines(bool tall, int32_t first, int32_t last) {
    const uint32_t key = tall ? 2 : 1;
    if (render.tall != key || std::memcmp(render.oam, gb_oam, sizeof render.oam)) {
        std::memcpy(render.oam, gb_oam, sizeof render.oam);
        render.tall = key;
        for (uint64_t& m : render.objects) m = 0;
        const int32_t height = tall ? 16 : 8;
        for (int32_t i = 0; i < kObjects; i++) {
            const int32_t top = int32_t(gb_oam[4 * i]) - 16;
            for (int32_t y = top < 0 ? 0 : top; y < top + height && y < 144; y++) render.objects[y] |= 1ull << i;
        }
    }
    uint64_t m = 0;
    for (int32_t y = first; y <= last; y++) m |= render.objects[y];
    return m;
}

// ---------------------------------------------------------------------------
// Objects. Both modes share the walk over an entry's lines; they differ in
// the entry order, the VRAM bank and the rule for merging a row.

struct ObjectCtx {
    uint8_t* line;              // line_buffer
    uint8_t* attr;              // attr_buffer (colour models)
    const uint8_t* bank[2];     // VRAM banks the tile data may come from
    const Codes* palette;       // monochrome: OBP0, OBP1 (front, then behind codes); colour: slots of 0-7
};

enum class Mode { Dmg, Cgb };

// Pass 0: an 8x8 object; pass 1: lines 0-7 of an 8x16 object; pass 2:
// lines 8-15. The tile of each half swaps with Y flip.
template <int Pass, bool YFlip>
constexpr uint32_t pass_tile(uint32_t tile) {
    if (Pass == 0) return tile;
    const bool upper = (Pass == 1) != YFlip;
    return upper ? (tile & 0xFE) : (tile | 1);
}

// Monochrome: in front an opaque pixel takes its colour number and OBP
// shade; behind it takes the shade, and its colour number only over
// background colour 0, so elsewhere the background shows (and any object
// pixel drawn there before is gone).
template <bool Behind>
inline void dmg_merge(uint8_t* px, Row r, const Codes& front, const Codes& shade) {
    const uint64_t old = load8(px), show = opaque(r);
    uint64_t b = (old & every(0xF0)) | pick(Behind ? shade : front, r);
    if (Behind) {
        const uint64_t bg = b >> 4 | b >> 5;  // bit 0: background colour not 0
        b |= colour_numbers(r) & ~byte_mask(bg);
    }
    store8(px, old ^ ((old ^ b) & show));
}

// Colour: the first object to draw a pixel keeps it. In front it is hidden
// where an object was drawn, by a window tile with priority, and by a
// background tile with priority where that tile's colour is not 0; behind
// it shows only over background colour 0 with no window or object pixel.
template <bool Behind>
inline void cgb_merge(uint8_t* px, uint8_t* flags, Row r, const Codes& slots) {
    const uint64_t f = load8(flags);
    uint64_t hidden;
    if (Behind) hidden = f | f >> 1 | f >> 4 | f >> 5;
    else hidden = f >> 4 | f >> 6 | (f >> 7 & (f | f >> 1));
    const uint64_t show = opaque(r) & ~byte_mask(hidden);
    const uint64_t old = load8(px);
    store8(px, old ^ ((old ^ pick(slots, r)) & show));
    store8(flags, f ^ ((f ^ every(kFlagObject)) & show));
}

// One body: the lines of an entry in its pass that lie in first..last.
template <Mode M, int Pass, bool XFlip, bool YFlip, bool Behind>
void object_body(const ObjectCtx& ctx, const uint8_t* e, int32_t first, int32_t last) {
    const int32_t top = int32_t(e[0]) - 16 + (Pass == 2 ? 8 : 0);
    const int32_t left = int32_t(e[1]) - 8;
    const uint32_t attr = e[3];
    const int32_t y0 = top > first ? top : first;
    const int32_t y1 = top + 7 < last ? top + 7 : last;
    const uint8_t* tile = ctx.bank[M == Mode::Cgb ? (attr >> 3) & 1 : 0] + 16 * pass_tile<Pass, YFlip>(e[2]);
    const uint32_t p = M == Mode::Dmg ? ((attr & kAttrDmgPalette) ? 1 : 0) : attr & kAttrPalette;
    for (int32_t y = y0; y <= y1; y++) {
        const int32_t r = YFlip ? 7 - (y - top) : y - top;
        const Row row = spread<XFlip>(tile + 2 * r);
        if (!opaque(row)) continue;
        uint8_t* px = gb_line_pixel(ctx.line, left, y);
        if (M == Mode::Dmg) dmg_merge<Behind>(px, row, ctx.palette[2 * p], ctx.palette[2 * p + 1]);
        else cgb_merge<Behind>(px, gb_line_pixel(ctx.attr, left, y), row, ctx.palette[p]);
    }
}

// The body for attribute bits 5-7 (X flip, Y flip, behind).
template <Mode M, int Pass>
void object_pass(const ObjectCtx& ctx, const uint8_t* e, int32_t first, int32_t last) {
    switch ((e[3] >> 5) & 7) {
    case 0: object_body<M, Pass, false, false, false>(ctx, e, first, last); break;
    case 1: object_body<M, Pass, true, false, false>(ctx, e, first, last); break;
    case 2: object_body<M, Pass, false, true, false>(ctx, e, first, last); break;
    case 3: object_body<M, Pass, true, true, false>(ctx, e, first, last); break;
    case 4: object_body<M, Pass, false, false, true>(ctx, e, first, last); break;
    case 5: object_body<M, Pass, true, false, true>(ctx, e, first, last); break;
    case 6: object_body<M, Pass, false, true, true>(ctx, e, first, last); break;
    default: object_body<M, Pass, true, true, true>(ctx, e, first, last); break;
    }
}

// Monochrome entries from 39 down to 0, colour ones from 0 up; a tall
// entry's halves each only where they meet the lines.
template <Mode M>
void draw_objects(const ObjectCtx& ctx, int32_t first, int32_t last) {
    const bool tall = (gb_lcd_regs[GB_LCDC] & kTallObjects) != 0;
    for (uint64_t m = objects_on_lines(tall, first, last); m;) {
        const int32_t i = M == Mode::Dmg ? 63 - __builtin_clzll(m) : __builtin_ctzll(m);
        m &= ~(1ull << i);
        const uint8_t* e = gb_oam + 4 * i;
        if (!tall) {
            object_pass<M, 0>(ctx, e, first, last);
            continue;
        }
        const int32_t top = int32_t(e[0]) - 16;
        if (top + 7 >= first) object_pass<M, 1>(ctx, e, first, last);
        if (top + 8 <= last) object_pass<M, 2>(ctx, e, first, last);
    }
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

// ---------------------------------------------------------------------------
// Background and window lines of the colour models: slot bytes into
// line_buffer, colour numbers and flags into attr_buffer. The tile number
// is in bank 0, its attributes at the same place in bank 1: bits 0-2
// palette, 3 the bank of the tile data, 5 X flip, 6 Y flip, 7 priority.
struct CgbLine {
    const uint8_t* bank[2];
    uint32_t lcdc;
    TileArea area;
    const Codes* palette;       // background palettes 0-7
};

// What a map attribute byte selects, by the byte: the spread table of its
// X flip, its priority as a mask, the VRAM bank of its tile data, its Y
// flip, the two together (bank + 2 Y flip) and its palette.
struct AttrUse {
    const uint64_t* spread;
    uint64_t priority;          // all ones with the priority attribute
    uint8_t bank, yflip, rows, palette;
};

constexpr std::array<AttrUse, 256> attr_uses() {
    std::array<AttrUse, 256> t{};
    for (uint32_t a = 0; a < 256; a++)
        t[a] = {kSpread[(a >> 5) & 1].data(), (a & 0x80) ? ~uint64_t(0) : 0, uint8_t((a >> 3) & 1),
                uint8_t((a >> 6) & 1), uint8_t(((a >> 3) & 1) | ((a >> 5) & 2)), uint8_t(a & kAttrPalette)};
    return t;
}
constexpr auto kAttrUse = attr_uses();

// `count` tiles from map column `col` on (wrapping at 32) over `lines`
// lines that show tile rows `row` on of one map row, written from `line`
// and `attr` on: each tile's map entry is taken once for all of them.
// Background and window differ only in the flags they leave in
// attr_buffer; `Flip` is the tile area's XOR.
template <bool Window, uint32_t Flip>
void cgb_tiles(const CgbLine& c, uint8_t* line, uint8_t* attr, uint32_t map, uint32_t col, uint32_t count,
               uint32_t row, int32_t lines) {
    constexpr uint64_t kFlags = Window ? every(kFlagWindow) : 0;
    constexpr uint64_t kPriority = every(Window ? kFlagWindowPriority : kFlagBgPriority);
    const uint8_t* tiles = c.bank[0] + map;
    const uint8_t* attrs = c.bank[1] + map;
    for (uint32_t n = 0; n < count; n++) {
        const uint32_t at = (col + n) & 31;
        const AttrUse& u = kAttrUse[attrs[at]];
        const ptrdiff_t step = u.yflip ? -2 : 2;
        const uint8_t* planes =
            c.bank[u.bank] + c.area.base + ((tiles[at] ^ Flip) << 4) + (u.yflip ? 14 - 2 * row : 2 * row);
        const Codes& codes = c.palette[u.palette];
        const uint64_t flags = kFlags | (kPriority & u.priority);
        uint8_t* l = line + 8 * n;
        uint8_t* f = attr + 8 * n;
        for (int32_t k = 0; k < lines; k++, planes += step, l += GB_LINE_BUFFER_WIDTH, f += GB_LINE_BUFFER_WIDTH) {
            const Row r{u.spread[planes[0]], u.spread[planes[1]]};
            store8(l, pick(codes, r));
            store8(f, colour_numbers(r) | flags);
        }
    }
}

// The same for a single line: its tile row in both banks and both orders
// is found first, so that a tile only adds its own place.
template <bool Window, uint32_t Flip>
void cgb_tiles_line(const CgbLine& c, uint8_t* line, uint8_t* attr, uint32_t map, uint32_t col, uint32_t count,
                    uint32_t row) {
    constexpr uint64_t kFlags = Window ? every(kFlagWindow) : 0;
    constexpr uint64_t kPriority = every(Window ? kFlagWindowPriority : kFlagBgPriority);
    const uint32_t down = c.area.base + 2 * row, up = c.area.base + 14 - 2 * row;
    const uint8_t* const rows[4] = {c.bank[0] + down, c.bank[1] + down, c.bank[0] + up, c.bank[1] + up};
    const uint8_t* tiles = c.bank[0] + map;
    const uint8_t* attrs = c.bank[1] + map;
    const Codes* palette = c.palette;
    for (uint32_t n = 0; n < count; n++) {
        const uint32_t at = (col + n) & 31;
        const AttrUse& u = kAttrUse[attrs[at]];
        const uint8_t* planes = rows[u.rows] + ((tiles[at] ^ Flip) << 4);
        const Row r{u.spread[planes[0]], u.spread[planes[1]]};
        store8(line + 8 * n, pick(palette[u.palette], r));
        store8(attr + 8 * n, colour_numbers(r) | kFlags | (kPriority & u.priority));
    }
}

template <bool Window>
void cgb_tiles(const CgbLine& c, uint8_t* line, uint8_t* attr, uint32_t map, uint32_t col, uint32_t count,
               uint32_t row, int32_t lines) {
    if (lines == 1) {
        if (c.area.flip) cgb_tiles_line<Window, 0x80>(c, line, attr, map, col, count, row);
        else cgb_tiles_line<Window, 0>(c, line, attr, map, col, count, row);
    } else if (c.area.flip) {
        cgb_tiles<Window, 0x80>(c, line, attr, map, col, count, row, lines);
    } else {
        cgb_tiles<Window, 0>(c, line, attr, map, col, count, row, lines);
    }
}

bool cgb_line(CgbLine* c, int32_t first, int32_t last) {
    c->bank[0] = gb_vram_bank(0);
    c->bank[1] = gb_vram_bank(1);
    c->lcdc = gb_lcd_regs[GB_LCDC];
    c->area = tile_area(c->lcdc);
    c->palette = slot_codes();
    return first <= last && gb_video.line_buffer && gb_video.attr_buffer && c->bank[0] && c->bank[1];
}

// The lines from y on that show one band of tile rows: up to the last tile
// row of the band (tile row `v` mod 8 at line y) or to `last`.
inline int32_t band_lines(uint32_t v, int32_t y, int32_t last) {
    const int32_t left = 8 - int32_t(v & 7);
    return left < last - y + 1 ? left : last - y + 1;
}

// Monochrome tiles: `count` from map column `col` on (wrapping at 32) over
// `lines` lines that show tile rows `row` on, written from `dst` on; each
// map entry is read once for all of them. `One`: a single line.
template <uint32_t Flip, bool One>
void dmg_tiles(const Codes& codes, const uint8_t* data, const uint8_t* map_row, uint32_t col, uint32_t count,
               uint32_t row, int32_t lines, uint8_t* dst) {
    if (One) lines = 1;
    for (uint32_t n = 0; n < count; n++) {
        const uint8_t* planes = data + ((map_row[(col + n) & 31] ^ Flip) << 4) + 2 * row;
        uint8_t* d = dst + 8 * n;
        for (int32_t k = 0; k < lines; k++, planes += 2, d += GB_LINE_BUFFER_WIDTH)
            store8(d, pick(codes, spread<false>(planes)));
    }
}

void dmg_tiles(const Codes& codes, const uint8_t* vram, TileArea area, const uint8_t* map_row, uint32_t col,
               uint32_t count, uint32_t row, int32_t lines, uint8_t* dst) {
    const uint8_t* data = vram + area.base;
    if (lines == 1) {
        if (area.flip) dmg_tiles<0x80, true>(codes, data, map_row, col, count, row, 1, dst);
        else dmg_tiles<0, true>(codes, data, map_row, col, count, row, 1, dst);
    } else if (area.flip) {
        dmg_tiles<0x80, false>(codes, data, map_row, col, count, row, lines, dst);
    } else {
        dmg_tiles<0, false>(codes, data, map_row, col, count, row, lines, dst);
    }
}

// ---------------------------------------------------------------------------
// Whole lines of background or window by vectors, where the processor has
// AVX2. The tiles of a line are looked up first, one by one: the two plane
// bytes of the line's tile row and the attribute byte of each. Then four
// tiles at a time make 32 pixels: each plane byte is spread over its eight
// pixels and tested against the bit of each (bit 7 - k for pixel k, bit k
// under the X flip of attribute bit 5), giving the colour numbers; the line
// byte is taken from a table of 32 by palette (attribute bits 0-2) * 4 +
// colour number, and in colour mode the flags byte is the colour number,
// the line's flags and, under attribute bit 7, the priority flag. A line
// gets whole groups of four tiles, up to three more than it needs, all of
// them right of the last tile it shows and inside the buffer's margin.

constexpr uint32_t kGroupTiles = 4;
constexpr uint32_t kLineGroups = (kTilesPerLine + kGroupTiles - 1) / kGroupTiles;

struct LineTiles {
    uint8_t lo[kLineGroups * kGroupTiles], hi[kLineGroups * kGroupTiles], attr[kLineGroups * kGroupTiles];
};

// The four buffer bytes of a palette's codes (see Codes).
inline void code_bytes(const Codes& c, uint8_t* out) {
    out[0] = uint8_t(c.c0);
    out[1] = uint8_t(c.c0 ^ c.d01);
    out[2] = uint8_t(c.c2);
    out[3] = uint8_t(c.c2 ^ c.d23);
}

#if defined(__x86_64__)
bool vectors_usable() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !render.plain;
}

template <bool Colour>
__attribute__((target("avx2"))) void line_pixels(const LineTiles& t, uint32_t groups, const uint8_t* table,
                                                  uint8_t* line, uint8_t* attr, uint8_t flags, uint8_t priority) {
    // Lane 0 spreads tiles 0 and 1 of a group, lane 1 tiles 2 and 3.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                            3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i mirrored = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    const __m256i ones = _mm256_set1_epi8(1), twos = _mm256_set1_epi8(2);
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
    const __m256i flag = _mm256_set1_epi8(char(flags)), prio = _mm256_set1_epi8(char(priority));
    for (uint32_t g = 0; g < groups; g++, line += 32) {
        uint32_t w;
        std::memcpy(&w, t.lo + 4 * g, 4);
        const __m256i lo = _mm256_shuffle_epi8(_mm256_set1_epi32(int32_t(w)), spread);
        std::memcpy(&w, t.hi + 4 * g, 4);
        const __m256i hi = _mm256_shuffle_epi8(_mm256_set1_epi32(int32_t(w)), spread);
        __m256i a = _mm256_setzero_si256(), bit = bits;
        if (Colour) {
            std::memcpy(&w, t.attr + 4 * g, 4);
            a = _mm256_shuffle_epi8(_mm256_set1_epi32(int32_t(w)), spread);
            bit = _mm256_blendv_epi8(bits, mirrored, _mm256_slli_epi16(a, 2));   // bit 5 to the top
        }
        const __m256i l = _mm256_cmpeq_epi8(_mm256_and_si256(lo, bit), bit);
        const __m256i h = _mm256_cmpeq_epi8(_mm256_and_si256(hi, bit), bit);
        const __m256i c = _mm256_or_si256(_mm256_and_si256(l, ones), _mm256_and_si256(h, twos));
        __m256i v;
        if (Colour) {
            const __m256i index = _mm256_or_si256(c, _mm256_and_si256(_mm256_slli_epi16(a, 2), _mm256_set1_epi8(0x1C)));
            v = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index),
                                   _mm256_slli_epi16(index, 3));   // bit 4 to the top
            const __m256i p = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_setzero_si256(), a), prio);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(attr), _mm256_or_si256(_mm256_or_si256(c, flag), p));
            attr += 32;
        } else {
            v = _mm256_shuffle_epi8(low, c);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), v);
    }
}
#else
bool vectors_usable() { return false; }
template <bool Colour>
void line_pixels(const LineTiles&, uint32_t, const uint8_t*, uint8_t*, uint8_t*, uint8_t, uint8_t) {}
#endif

// The table of a colour line: the slots of background palettes 0-7.
struct SlotTable {
    uint8_t slot[32];
};

SlotTable slot_table(const CgbLine& c) {
    SlotTable t;
    for (uint32_t p = 0; p < 8; p++) code_bytes(c.palette[p], t.slot + 4 * p);
    return t;
}

// A colour line: `count` tiles from map column `col` on (wrapping at 32),
// tile row `row`, from `line` and `attr` on.
void cgb_line_vector(const CgbLine& c, const SlotTable& table, uint8_t* line, uint8_t* attr, uint32_t map,
                     uint32_t col, uint32_t count, uint32_t row, bool window) {
    LineTiles t{};
    const uint32_t down = c.area.base + 2 * row, up = c.area.base + 14 - 2 * row;
    const uint8_t* const rows[4] = {c.bank[0] + down, c.bank[1] + down, c.bank[0] + up, c.bank[1] + up};
    const uint8_t* tiles = c.bank[0] + map;
    const uint8_t* attrs = c.bank[1] + map;
    for (uint32_t n = 0; n < count; n++) {
        const uint32_t at = (col + n) & 31, a = attrs[at];
        const uint8_t* planes = rows[kAttrUse[a].rows] + ((tiles[at] ^ c.area.flip) << 4);
        t.lo[n] = planes[0];
        t.hi[n] = planes[1];
        t.attr[n] = uint8_t(a);
    }
    line_pixels<true>(t, (count + kGroupTiles - 1) / kGroupTiles, table.slot, line, attr, window ? kFlagWindow : 0,
                      window ? kFlagWindowPriority : kFlagBgPriority);
}

// A monochrome line, the same way.
void dmg_line_vector(const Codes& codes, const uint8_t* vram, TileArea area, const uint8_t* map_row, uint32_t col,
                     uint32_t count, uint32_t row, uint8_t* dst) {
    LineTiles t{};
    const uint8_t* data = vram + area.base + 2 * row;
    for (uint32_t n = 0; n < count; n++) {
        const uint8_t* planes = data + ((map_row[(col + n) & 31] ^ area.flip) << 4);
        t.lo[n] = planes[0];
        t.hi[n] = planes[1];
    }
    uint8_t table[32] = {};
    code_bytes(codes, table);
    line_pixels<false>(t, (count + kGroupTiles - 1) / kGroupTiles, table, dst, nullptr, 0, 0);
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
    const Codes& codes = dmg_bg_codes();
    const TileArea area = tile_area(lcdc);
    const uint8_t* map = vram + ((lcdc & kBgMap) ? kMapHigh : kMapLow);
    const uint32_t scx = gb_lcd_regs[GB_SCX], scy = gb_lcd_regs[GB_SCY];
    if (vectors_usable()) {
        for (int32_t y = first; y <= last; y++) {
            const uint32_t v = (scy + uint32_t(y)) & 255;
            dmg_line_vector(codes, vram, area, map + (v >> 3) * 32, scx / 8, kTilesPerLine, v & 7,
                            gb_line_pixel(lb, -int32_t(scx & 7), y));
        }
        return;
    }
    for (int32_t y = first; y <= last;) {
        const uint32_t v = (scy + uint32_t(y)) & 255;
        const int32_t lines = band_lines(v, y, last);
        dmg_tiles(codes, vram, area, map + (v >> 3) * 32, scx / 8, kTilesPerLine, v & 7, lines,
                  gb_line_pixel(lb, -int32_t(scx & 7), y));
        y += lines;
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
    const Codes& codes = dmg_bg_codes();
    const TileArea area = tile_area(lcdc);
    const uint8_t* map = vram + ((lcdc & kWindowMap) ? kMapHigh : kMapLow);
    const uint32_t columns = uint32_t(kTilesPerLine) - wx / 8;
    const int32_t base = gb_video.window_line_base;
    // Window rows 0-143 only.
    const int32_t end = last < base + 143 ? last : base + 143;
    const bool vectors = vectors_usable();
    for (int32_t y = first > base ? first : base; y <= end;) {
        const uint32_t w = uint32_t(y - base);
        const int32_t lines = vectors ? 1 : band_lines(w, y, end);
        uint8_t* dst = gb_line_pixel(lb, int32_t(wx) - 7, y);
        if (vectors) dmg_line_vector(codes, vram, area, map + (w >> 3) * 32, 0, columns, w & 7, dst);
        else dmg_tiles(codes, vram, area, map + (w >> 3) * 32, 0, columns, w & 7, lines, dst);
        y += lines;
    }
}

// Entries from 39 down to 0, so the lower-numbered one ends on top.
void gb_draw_sprites_dmg(int32_t first, int32_t last) {
    ObjectCtx ctx;
    if (!object_ctx(&ctx, first, last)) return;
    ctx.palette = dmg_object_codes();
    draw_objects<Mode::Dmg>(ctx, first, last);
}

// ---------------------------------------------------------------------------
// Colour. LCDC bit 0 has no effect here.

void gb_draw_bg_cgb(int32_t first, int32_t last) {
    CgbLine c;
    if (!cgb_line(&c, first, last)) return;
    uint8_t* lb = gb_video.line_buffer;
    uint8_t* ab = gb_video.attr_buffer;
    if (!(c.lcdc & kLcdOn)) {
        blank_lines(lb, first, last);
        blank_lines(ab, first, last);
        return;
    }
    const uint32_t map = (c.lcdc & kBgMap) ? kMapHigh : kMapLow;
    const uint32_t scx = gb_lcd_regs[GB_SCX], scy = gb_lcd_regs[GB_SCY];
    const bool vectors = vectors_usable();
    const SlotTable table = slot_table(c);
    for (int32_t y = first; y <= last;) {
        const uint32_t v = (scy + uint32_t(y)) & 255;
        const int32_t lines = vectors ? 1 : band_lines(v, y, last);
        uint8_t* line = gb_line_pixel(lb, -int32_t(scx & 7), y);
        uint8_t* attr = gb_line_pixel(ab, -int32_t(scx & 7), y);
        if (vectors) cgb_line_vector(c, table, line, attr, map + (v >> 3) * 32, scx / 8, kTilesPerLine, v & 7, false);
        else cgb_tiles<false>(c, line, attr, map + (v >> 3) * 32, scx / 8, kTilesPerLine, v & 7, lines);
        y += lines;
    }
}

// Unlike the monochrome window, the base moves only while WX keeps the
// window off the screen, whether or not LCDC enables it.
void gb_draw_window_cgb(int32_t first, int32_t last) {
    CgbLine c;
    if (!cgb_line(&c, first, last)) return;
    const uint32_t wx = gb_lcd_regs[GB_WX];
    if (wx > kMaxWindowX) {
        gb_video.window_line_base += last - first + 1;
        return;
    }
    if (!window_shown(c.lcdc, wx)) return;
    const uint32_t map = (c.lcdc & kWindowMap) ? kMapHigh : kMapLow;
    const uint32_t columns = uint32_t(kTilesPerLine) - wx / 8;
    const int32_t base = gb_video.window_line_base;
    // Window rows 0-143 only.
    const int32_t end = last < base + 143 ? last : base + 143;
    const bool vectors = vectors_usable();
    const SlotTable table = slot_table(c);
    for (int32_t y = first > base ? first : base; y <= end;) {
        const uint32_t w = uint32_t(y - base);
        const int32_t lines = vectors ? 1 : band_lines(w, y, end);
        uint8_t* line = gb_line_pixel(gb_video.line_buffer, int32_t(wx) - 7, y);
        uint8_t* attr = gb_line_pixel(gb_video.attr_buffer, int32_t(wx) - 7, y);
        if (vectors) cgb_line_vector(c, table, line, attr, map + (w >> 3) * 32, 0, columns, w & 7, true);
        else cgb_tiles<true>(c, line, attr, map + (w >> 3) * 32, 0, columns, w & 7, lines);
        y += lines;
    }
}

// Entries from 0 up to 39: the first to draw a pixel keeps it.
void gb_draw_sprites_cgb(int32_t first, int32_t last) {
    ObjectCtx ctx;
    if (!object_ctx(&ctx, first, last)) return;
    ctx.palette = slot_codes() + 8;
    draw_objects<Mode::Cgb>(ctx, first, last);
}

void gb_render_allow_vectors(bool allow) { render.plain = !allow; }
