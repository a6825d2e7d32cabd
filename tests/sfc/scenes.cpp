// tests/sfc/scenes.cpp - the scenes of the golden pictures: every BG mode and
// depth, both tile sizes, scroll runs, offset per tile, the 512-wide modes,
// sprites, windows, colour math, mosaic, brightness, forced blank and mode 7,
// each built as a program of register writes and DMA blocks.
#include "sfc/scenes.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Colours ----

struct Hue {
    uint32_t r, g, b;
};
constexpr Hue kHues[8] = {{31, 6, 6},  {6, 31, 6},  {8, 12, 31}, {31, 28, 4},
                          {28, 6, 28}, {4, 28, 28}, {31, 16, 2}, {22, 22, 22}};

uint16_t scaled(const Hue& h, uint32_t num, uint32_t den) { return rgb15(h.r * num / den, h.g * num / den, h.b * num / den); }
uint16_t lighter(const Hue& h) { return rgb15((h.r + 31) / 2, (h.g + 31) / 2, (h.b + 31) / 2); }

// A palette of 4 or 16 colours in a hue, brighter with `level` (0-3): 1 the
// fill, the middle entries a ramp, the shade (2 or 8) dark, the last light.
std::vector<uint16_t> palette_of(uint32_t colours, const Hue& h, uint32_t level) {
    std::vector<uint16_t> p(colours);
    for (uint32_t j = 1; j < colours; j++) p[j] = scaled(h, 6 + 4 * level + j, 6 + 12 + colours);
    p[1] = scaled(h, 8 + 5 * level, 31);
    p[colours == 4 ? 2 : 8] = scaled(h, 4, 31);
    p[colours - 1] = lighter(h);
    return p;
}

// ---- VRAM content ----

// The font's characters 32-127 as tiles: glyph in the last colour, its shade
// in colour 2 (2 bpp) or 8, the empty pixels in colour 1 so that each tile is
// an opaque box (box 0: the glyph alone); tiles 0-31 are empty.
std::vector<uint8_t> charset(int bpp, uint8_t box = 1) {
    std::vector<uint8_t> out;
    const uint8_t fg = uint8_t((1u << bpp) - 1), shade = bpp == 2 ? 2 : 8;
    for (int code = 0; code < 128; code++) {
        if (code < 32) {
            out.resize(out.size() + size_t(8 * bpp));
            continue;
        }
        const std::vector<uint8_t> t = art_glyph_tile(code, bpp, fg, shade, box);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

struct TileMap {
    std::vector<uint16_t> entries = std::vector<uint16_t>(32 * 32);
    uint16_t& at(uint32_t col, uint32_t row) { return entries[32 * (row & 31) + (col & 31)]; }
    // A rectangle of one character; `high` picks the high-priority tiles.
    void rect(uint32_t c0, uint32_t r0, uint32_t c1, uint32_t r1, char ch,
              const std::function<uint32_t(uint32_t, uint32_t)>& palette,
              const std::function<bool(uint32_t, uint32_t)>& high) {
        for (uint32_t r = r0; r <= r1; r++)
            for (uint32_t c = c0; c <= c1; c++) at(c, r) = map_entry(uint32_t(ch), palette(c, r), high(c, r));
    }
    void text(uint32_t c, uint32_t r, const std::string& s, uint32_t palette, bool high = false, uint32_t flip = 0) {
        for (char ch : s) at(c++, r) = map_entry(uint32_t(uint8_t(ch)), palette, high, flip);
    }
};

// Registers changing in bands of `height` lines: row b of `values` goes to
// `regs` during the line before band b (band 0's in the set-up).
void bands(Picture& p, uint32_t height, const std::vector<uint16_t>& regs,
           const std::vector<std::vector<uint8_t>>& values) {
    for (uint32_t b = 0; b < values.size(); b++) {
        p.line(b ? int32_t(height * b) - 1 : Picture::kSetup);
        for (size_t i = 0; i < regs.size(); i++) p.w(regs[i], values[b][i]);
    }
    p.line(Picture::kSetup);
}

// COLDATA: the fixed colour's three components.
void fixed_colour(Picture& p, uint32_t r, uint32_t g, uint32_t b) {
    p.w(0x2132, uint8_t(0x20 | r)).w(0x2132, uint8_t(0x40 | g)).w(0x2132, uint8_t(0x80 | b));
}

Picture display_off() {
    Picture p;
    p.w(0x2100, 0x80);
    return p;
}

// ---- Scenes ----

// Four overlapping rectangles, one per BG, each half of it high priority in
// its own direction, so the mode's order of layers shows where they overlap.
// `formats` gives each BG's depth (0: not in the mode).
Picture layers(uint8_t bgmode, const std::array<int, 4>& formats) {
    Picture p = display_off();
    p.w(0x2105, bgmode);
    const uint32_t c0[4] = {1, 6, 11, 16}, r0[4] = {1, 5, 9, 13};
    const char glyphs[4] = {'1', '2', '3', '4'};
    for (uint32_t bg = 0; bg < 4; bg++) {
        const int bpp = formats[bg];
        if (!bpp) continue;
        const uint32_t char_word = 0x1000 * (bg + 1), map_word = 0x0400 * bg;
        p.vram_bytes(char_word, charset(bpp));
        TileMap m;
        const uint32_t cm = c0[bg] + 7, rm = r0[bg] + 6;
        m.rect(c0[bg], r0[bg], c0[bg] + 13, r0[bg] + 11, glyphs[bg],
               [&](uint32_t, uint32_t r) { return bpp == 2 ? r & 3 : 2 + 2 * bg + (r & 1); },
               [&](uint32_t c, uint32_t r) { return bg & 1 ? c >= cm : r >= rm; });
        m.text(c0[bg], r0[bg] + 12, std::string("BG") + glyphs[bg] + (bpp == 2 ? " 2BPP" : bpp == 4 ? " 4BPP" : " 8BPP"),
               bpp == 2 ? 0 : 2 + 2 * bg);
        p.vram(map_word, m.entries);
        p.w(uint16_t(0x2107 + bg), uint8_t(map_word >> 8));
    }
    p.w(0x210B, 0x21);
    p.w(0x210C, 0x43);
    // Mode 0 gives each BG 32 entries; the 4 bpp BGs take palettes 2-5.
    for (uint32_t bg = 0; bg < 4; bg++)
        for (uint32_t level = 0; level < 4; level++) {
            if (formats[bg] == 2) {
                const uint32_t base = (bgmode & 7) == 0 ? 32 * bg : 0;
                p.cgram(base + 4 * level, palette_of(4, kHues[bg], level));
            } else if (formats[bg] == 4 && level < 2) {
                p.cgram(16 * (2 + 2 * bg + level), palette_of(16, kHues[bg], 2 * level));
            } else if (formats[bg] == 8 && level == 0) {
                // 8 bpp takes no palette number: the box, shade and glyph
                // colours 1, 8 and 255 alone.
                const auto c = palette_of(16, kHues[bg], 1);
                p.cgram(1, {c[1]}).cgram(8, {c[8]}).cgram(255, {c[15]});
            }
        }
    p.cgram(0, {rgb15(2, 2, 6)});
    p.w(0x212C, 0x0F);
    p.w(0x2100, 0x0F);
    return p;
}

// ---- A sheet of 8x8 tiles, 16 to a row, drawn on in pixels ----

struct Sheet {
    std::vector<std::array<uint8_t, 64>> tiles;
    explicit Sheet(size_t count) : tiles(count) {}
    void set(uint32_t x, uint32_t y, uint8_t v) {
        const size_t t = size_t(y / 8) * 16 + x / 8;
        if (x < 128 && t < tiles.size()) tiles[t][(y % 8) * 8 + x % 8] = v;
    }
    // A glyph magnified `scale` times at (x0, y0); empty pixels take bg
    // (0 leaves them).
    void glyph(uint32_t x0, uint32_t y0, int code, uint32_t scale, uint8_t fg, uint8_t shade, uint8_t bg) {
        const auto px = art_glyph(code);
        for (uint32_t y = 0; y < 8 * scale; y++)
            for (uint32_t x = 0; x < 8 * scale; x++) {
                const uint8_t g = px[(y / scale) * 8 + x / scale];
                const uint8_t v = g == 0 ? bg : g == 2 ? shade : fg;
                if (v) set(x0 + x, y0 + y, v);
            }
    }
    // A one-pixel frame around a square of `size` pixels.
    void frame(uint32_t x0, uint32_t y0, uint32_t size, uint8_t v) {
        for (uint32_t i = 0; i < size; i++) {
            set(x0 + i, y0, v);
            set(x0 + i, y0 + size - 1, v);
            set(x0, y0 + i, v);
            set(x0 + size - 1, y0 + i, v);
        }
    }
    std::vector<uint8_t> bytes(int bpp) const {
        std::vector<uint8_t> out;
        for (const auto& t : tiles) {
            const auto b = art_planes(t, bpp);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
};

// Big letters of 16x16 pixels on an opaque fill, the k-th (up to 7) at
// name 2 + 2k (tiles 2 + 2k, 3 + 2k, 18 + 2k, 19 + 2k); name 0 is empty.
Sheet big_letters(const char* letters, int bpp) {
    Sheet s(32);
    const uint8_t fg = uint8_t((1u << bpp) - 1), shade = bpp == 2 ? 2 : 8;
    for (uint32_t k = 0; letters[k] && k < 7; k++) {
        s.glyph(16 + 16 * k, 0, letters[k], 2, fg, shade, 1);
        s.frame(16 + 16 * k, 0, 16, shade);
    }
    return s;
}

// 16-colour palettes 0-7 in the eight hues (fill brighter with `level`).
void hue_palettes(Picture& p, uint32_t first_palette, uint32_t count, uint32_t level) {
    for (uint32_t i = 0; i < count; i++) p.cgram(16 * (first_palette + i), palette_of(16, kHues[i], level));
}

// The sprites' palettes: CGRAM 128-255.
void sprite_palettes(Picture& p) {
    for (uint32_t i = 0; i < 8; i++) p.cgram(128 + 16 * i, palette_of(16, kHues[7 - i], 3));
}

// A sprite sheet of the four sizes at 4 bpp: 64x64 'F' at tile 0, 32x32 'R'
// at tile 8, 16x16 'J' at tile 12, 8x8 'L' at tile 14, and a 32x32 'G' at
// tile 256 (the second name table); each with a frame and a mark in its
// top-left corner, so that flips show.
std::vector<uint8_t> sprite_sheet() {
    Sheet s(512);
    struct Art {
        uint32_t x, y, size;
        char letter;
    };
    for (const Art& a : {Art{0, 0, 64, 'F'}, Art{64, 0, 32, 'R'}, Art{96, 0, 16, 'J'}, Art{112, 0, 8, 'L'},
                         Art{0, 128, 32, 'G'}}) {
        s.glyph(a.x, a.y, a.letter, a.size / 8, 15, 9, 0);
        if (a.size > 8) {
            s.frame(a.x, a.y, a.size, 12);
            for (uint32_t i = 0; i < a.size / 4; i++) s.set(a.x + i, a.y + 1, 4);
        }
    }
    return s.bytes(4);
}

uint32_t sprite_tile(uint32_t side) { return side == 1 ? 14 : side == 2 ? 12 : side == 4 ? 8 : 0; }

// ---- Scenes ----

// 16x16 tiles at 4 and 2 bpp with the four flips, beside 8x8 tiles with
// the same flips; BG1 scrolled 4 pixels right through the 512-pixel wrap.
Picture tiles16_flips() {
    Picture p = display_off();
    p.w(0x2105, 0x51);   // mode 1, BG1 and BG3 16x16
    p.vram_bytes(0x2000, big_letters("FRGJ4L7", 4).bytes(4));
    p.vram_bytes(0x3000, charset(4));
    p.vram_bytes(0x4000, big_letters("FRGJ4L7", 2).bytes(2));
    TileMap bg1, bg2, bg3;
    for (uint32_t r = 0; r < 7; r++)
        for (uint32_t c = 0; c < 8; c++) bg1.at(c, r) = map_entry(2 + 2 * r, 2 + (c / 4) % 2, false, c % 4);
    for (uint32_t f = 0; f < 4; f++) bg2.text(18, 1 + 3 * f, "FRGJ4L7", 4, false, f);
    bg2.text(18, 13, "8X8 4BPP", 4);
    for (uint32_t r = 8; r < 14; r++)
        for (uint32_t c = 0; c < 8; c++) bg3.at(c, r) = map_entry(2 + 2 * ((r + c / 4) % 7), c / 4, false, c % 4);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries).vram(0x0800, bg3.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x2109, 0x08);
    p.w(0x210B, 0x32).w(0x210C, 0x04);
    p.scroll(0, 0x1FC, 0);
    p.cgram(32, palette_of(16, kHues[0], 1)).cgram(48, palette_of(16, kHues[3], 1));
    p.cgram(64, palette_of(16, kHues[1], 2));
    p.cgram(0, palette_of(4, kHues[2], 2)).cgram(4, palette_of(4, kHues[5], 2));
    p.cgram(0, {rgb15(2, 2, 6)});
    p.w(0x212C, 0x07).w(0x2100, 0x0F);
    return p;
}

// One BG's map of 64x64 entries, its four 32x32 blocks filled with 'A' to
// 'D' in four colours, seen in four bands of 56 lines with screen sizes 0
// to 3, each band scrolled so that a block corner lies in its middle.
Picture map_sizes() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x4000, charset(4));
    for (uint32_t q = 0; q < 4; q++) {
        TileMap m;
        m.rect(0, 0, 31, 31, char('A' + q), [&](uint32_t, uint32_t) { return q; },
               [](uint32_t, uint32_t) { return false; });
        for (uint32_t r = 0; r < 32; r += 4) m.text(1, r, std::string("BLOCK ") + char('A' + q), q);
        p.vram((0x7C00 + 0x400 * q) & 0x7FFF, m.entries);
    }
    p.w(0x210B, 0x04);
    hue_palettes(p, 0, 4, 1);
    p.cgram(0, {rgb15(2, 2, 6)});
    for (uint32_t size = 0; size < 4; size++) {
        const int32_t top = int32_t(56 * size);
        // The map at word 0x7C00: the blocks after the first one lie past
        // the end of VRAM's words and wrap to words 0, 0x400 and 0x800.
        p.line(top - 1).w(0x2107, uint8_t(0x7C | size)).scroll(0, 128, uint16_t(256 - top - 28));
    }
    p.line(Picture::kSetup).w(0x212C, 0x01).w(0x2100, 0x0F);
    return p;
}

// BG1 text over BG2 stripes, BG1's H scroll driven per line by HDMA (one
// line shifted alone, then a wave) and its V and H scroll by writes later.
Picture scroll_runs() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4, 0));
    p.vram_bytes(0x3000, charset(4));
    const std::string words = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";
    for (uint32_t half = 0; half < 2; half++) {
        TileMap m;
        for (uint32_t r = 0; r < 32; r++)
            for (uint32_t c = 0; c < 32; c++)
                m.at(c, r) = map_entry(uint8_t(words[(c + 3 * r + 7 * half) % words.size()]), 2 + half);
        p.vram(0x0000 + 0x400 * half, m.entries);
    }
    TileMap stripes;
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++) stripes.at(c, r) = map_entry(' ', 4 + (c & 1));
    p.vram(0x0800, stripes.entries);
    p.w(0x2107, 0x01).w(0x2108, 0x08).w(0x210B, 0x32);
    p.cgram(32, palette_of(16, kHues[3], 2)).cgram(48, palette_of(16, kHues[5], 2));
    p.cgram(64, palette_of(16, kHues[2], 0)).cgram(80, palette_of(16, kHues[7], 0));
    // HDMA, mode 2 into BG1HOFS (what it writes during line L shows from
    // line L + 1): H 0; 4 for line 28 alone; a wave on lines 30-69; 0 again
    // from line 70.
    std::vector<uint8_t> table = {27, 0, 0, 1, 4, 0, 1, 0, 0, 0x80 | 40};
    for (int i = 0; i < 40; i++) {
        const int h = int(std::lround(8 + 7 * std::sin(i / 3.0)));
        table.push_back(uint8_t(h));
        table.push_back(0);
    }
    table.insert(table.end(), {1, 0, 0, 0});
    p.hdma(1, 0x02, 0x210D, 0x7E1000, table);
    p.w(0x420C, 0x02);
    p.line(120).scroll(0, 0, 100);
    p.line(160).w16(0x210D, 300);
    p.line(Picture::kSetup).w(0x212C, 0x03).w(0x2100, 0x0F);
    return p;
}

// Mode 2: BG1 text on the upper half, BG2 boxes on the lower half, their
// columns moved by BG3's offset rows (BG3 H scroll 0: column 0 keeps its
// own scroll, column k takes entry k - 1): BG1's columns drop by 0-15
// lines, BG2's move by whole tiles, one of them by 3 pixels; column 29
// takes V 16 for both.
Picture opt_mode2() {
    Picture p = display_off();
    p.w(0x2105, 0x02);
    p.vram_bytes(0x2000, charset(4, 0));
    p.vram_bytes(0x3000, charset(4));
    TileMap bg1, bg2, bg3;
    for (uint32_t r = 0; r < 14; r++) bg1.text(0, r, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 2 + (r & 1));
    for (uint32_t r = 14; r < 28; r++)
        for (uint32_t c = 0; c < 32; c++) bg2.at(c, r) = map_entry(uint32_t('0' + c % 10), 4 + ((c + r) & 1));
    for (uint32_t j = 0; j < 32; j++) {
        // Row 0: H entries; row 1: V entries (bit 13 BG1, bit 14 BG2).
        bg3.at(j, 0) = uint16_t(j < 24 ? 0x4000 | (8 * (j / 4)) : j == 24 ? 0x4003 : 0);
        bg3.at(j, 1) = uint16_t(j == 28 ? 0x6000 | 16 : 0x2000 | (3 * (j % 6)));
    }
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries).vram(0x0800, bg3.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x2109, 0x08).w(0x210B, 0x32);
    p.cgram(32, palette_of(16, kHues[0], 3)).cgram(48, palette_of(16, kHues[3], 3));
    p.cgram(64, palette_of(16, kHues[2], 1)).cgram(80, palette_of(16, kHues[5], 1));
    p.cgram(0, {rgb15(2, 2, 6)});
    p.w(0x212C, 0x03).w(0x2100, 0x0F);
    return p;
}

// Mode 4: BG1 at 8 bpp with 16x16 tiles on the upper half, its columns
// moved by BG3's offsets (16x16 geometry: two tile columns share an entry;
// BG3 H scroll 12, so column 0 takes offset column 1); BG2 at 2 bpp on the
// lower half, plain although every entry carries bit 14 as well.
Picture opt_mode4() {
    Picture p = display_off();
    p.w(0x2105, 0x14);
    p.vram_bytes(0x2000, charset(8));
    p.vram_bytes(0x5000, charset(2));
    TileMap bg1, bg2, bg3;
    for (uint32_t r = 0; r < 7; r++)
        for (uint32_t c = 0; c < 16; c++) bg1.at(c, r) = map_entry(uint32_t('A' + 2 * ((c + r) % 7)), 0);
    for (uint32_t r = 14; r < 28; r++)
        for (uint32_t c = 0; c < 32; c++) bg2.at(c, r) = map_entry(uint32_t('0' + c % 10), (c >> 1) & 7);
    for (uint32_t n = 0; n < 32; n++) {
        bg3.at(n, 0) = uint16_t(0x6000 | (16 * (n % 3)));
        bg3.at(n, 1) = uint16_t(0x6000 | (4 * (n % 4)));
    }
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries).vram(0x0800, bg3.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x2109, 0x08).w(0x210B, 0x52);
    p.scroll(2, 12, 0);
    // 8 bpp: the glyph in 255, its shade in 8, the box in 1.
    for (uint32_t i = 0; i < 8; i++) p.cgram(4 * i, palette_of(4, kHues[i], 1));
    p.cgram(1, {rgb15(6, 14, 24)}).cgram(8, {rgb15(2, 4, 10)}).cgram(255, {rgb15(31, 31, 20)});
    p.cgram(0, {rgb15(2, 2, 6)});
    p.w(0x212C, 0x03).w(0x2100, 0x0F);
    return p;
}

// Mode 5: BG1 at 4 bpp with 8x8 tiles, two characters in each 16-pixel
// column, BG2 at 2 bpp with 16x16 tiles, some of them flipped; a sprite at
// 256-pixel resolution; BG1's window and colour math set up and ignored, the
// backdrop's colour math applied.
Picture hires_mode5() {
    Picture p = display_off();
    p.hires = true;
    p.w(0x2105, 0x25);
    // BG1's tiles: the characters of one line of text, tile 2 + i for
    // character i, so that entry k (name 2 + 2k) shows characters 2k and
    // 2k + 1.
    const std::string line = "HI-RES MODE 5: 64 CHARACTERS ACROSS THE 512 PIXELS OF A LINE....";
    std::vector<uint8_t> text(64);
    for (char ch : line) {
        const auto t = art_glyph_tile(uint8_t(ch), 4, 15, 8, 1);
        text.insert(text.end(), t.begin(), t.end());
    }
    p.vram_bytes(0x2000, text);
    p.vram_bytes(0x3000, charset(2));
    p.vram_bytes(0x6000, sprite_sheet());
    TileMap bg1, bg2;
    for (uint32_t r = 0; r < 12; r++)
        for (uint32_t c = 0; c < 32; c++)
            bg1.at(c, r) = map_entry(2 + 2 * ((c + r) % 32), 2 + (r & 1), false, r == 5 ? 1 : 0);
    for (uint32_t r = 7; r < 14; r++)
        for (uint32_t c = 0; c < 16; c++) bg2.at(c, r) = map_entry(uint32_t('A' + 4 * (c % 6)), c & 3, false, r & 3);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x210B, 0x32);
    p.cgram(32, palette_of(16, kHues[0], 2)).cgram(48, palette_of(16, kHues[3], 2));
    for (uint32_t i = 0; i < 4; i++) p.cgram(4 * i, palette_of(4, kHues[4 + i], 2));
    p.cgram(0, {rgb15(2, 2, 6)});
    sprite_palettes(p);
    p.sprite(0, 200, 150, sprite_tile(4), 1, 3, 0, true).upload_oam();
    p.w(0x2101, 0x03 | (1 << 5));   // name base 49152 bytes (word 0x6000); 8 and 32 pixels
    p.w(0x2126, 0).w(0x2127, 200).w(0x2123, 0x02).w(0x212E, 0x01);
    p.w(0x2130, 0x00).w(0x2131, 0x21);
    fixed_colour(p, 0, 0, 12);
    p.w(0x212C, 0x13).w(0x2100, 0x0F);
    return p;
}

// Mode 6: BG1 at 4 bpp, 512 pixels wide, its columns moved by offsets.
Picture hires_mode6() {
    Picture p = display_off();
    p.hires = true;
    p.w(0x2105, 0x06);
    p.vram_bytes(0x2000, charset(4));
    TileMap bg1, bg3;
    for (uint32_t r = 0; r < 32; r++)
        for (uint32_t c = 0; c < 32; c++) bg1.at(c, r) = map_entry(uint32_t('A' + 2 * ((c + r) % 13)), 2 + ((c + r) & 1));
    for (uint32_t j = 0; j < 32; j++) {
        bg3.at(j, 0) = uint16_t(0x2000 | (j & 3) * 3);
        bg3.at(j, 1) = uint16_t((j % 3) ? 0x2000 | 6 * (j % 5) : 0);
    }
    p.vram(0x0000, bg1.entries).vram(0x0800, bg3.entries);
    p.w(0x2107, 0x00).w(0x2109, 0x08).w(0x210B, 0x02);
    p.scroll(2, 8, 0);
    p.cgram(32, palette_of(16, kHues[1], 2)).cgram(48, palette_of(16, kHues[4], 2));
    p.cgram(0, {rgb15(2, 2, 6)});
    p.w(0x212C, 0x01).w(0x2100, 0x0F);
    return p;
}

// Sprites of each size pair in bands: OBSEL changes at each band, and each
// band shows the large size with the four flips and the small size over it.
Picture sprite_sizes(uint32_t first_size) {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x0000, sprite_sheet());
    sprite_palettes(p);
    p.cgram(0, {rgb15(2, 2, 6)});
    static constexpr uint32_t kSmall[8] = {1, 1, 1, 2, 2, 4, 4, 4}, kLarge[8] = {2, 4, 8, 4, 8, 8, 8, 8};
    uint32_t n = 0;
    for (uint32_t band = 0; band < 3; band++) {
        const uint32_t size = first_size + band, top = 74 * band;
        const uint32_t large = kLarge[size], small = kSmall[size];
        for (uint32_t f = 0; f < 4; f++) {
            const int32_t x = int32_t(f * (8 * large + 2));
            p.sprite(n++, x + 2, uint8_t(top + 1), sprite_tile(small), f, 3, f, false);
            p.sprite(32 + n, x, uint8_t(top + 3), sprite_tile(large), 4 + f, 3, f, true);
        }
        p.line(band ? int32_t(top) - 1 : Picture::kSetup).w(0x2101, uint8_t(size << 5));
    }
    p.line(Picture::kSetup).upload_oam();
    p.w(0x212C, 0x10).w(0x2100, 0x0F);
    return p;
}

// Mode 1 bands of BG1, BG2 and BG3, the right half of each at high
// priority, crossed by columns of sprites of priorities 0 to 3; a stack of
// sprites on the right with the first sprite moved to 10.
Picture sprite_priorities() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    p.vram_bytes(0x3000, charset(2));
    p.vram_bytes(0x6000, sprite_sheet());
    TileMap bg1, bg2, bg3;
    const auto right_high = [](uint32_t c, uint32_t) { return c >= 12; };
    bg1.rect(0, 2, 23, 8, '1', [](uint32_t, uint32_t) { return 2; }, right_high);
    bg2.rect(0, 7, 23, 15, '2', [](uint32_t, uint32_t) { return 3; }, right_high);
    bg3.rect(0, 13, 23, 22, '3', [](uint32_t, uint32_t) { return 1; }, right_high);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries).vram(0x0800, bg3.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x2109, 0x08).w(0x210B, 0x22).w(0x210C, 0x03);
    p.cgram(32, palette_of(16, kHues[0], 1)).cgram(48, palette_of(16, kHues[1], 1));
    p.cgram(4, palette_of(4, kHues[2], 2));
    p.cgram(0, {rgb15(2, 2, 6)});
    sprite_palettes(p);
    uint32_t n = 20;
    for (uint32_t prio = 0; prio < 4; prio++)
        for (uint32_t row = 0; row < 5; row++)
            p.sprite(n++, int32_t(8 + 40 * prio), uint8_t(8 + 38 * row), sprite_tile(2), prio, prio, 0, false);
    for (uint32_t k = 0; k < 10; k++)
        p.sprite(5 + k, int32_t(196 + 4 * k), uint8_t(40 + 14 * k), sprite_tile(4), k & 7, 3, 0, true);
    p.upload_oam();
    p.w(0x2101, 0x63);   // 16 and 32 pixels, name base word 0x6000
    p.w(0x2102, 10).w(0x2103, 0x80);
    p.w(0x212C, 0x17).w(0x2100, 0x0F);
    return p;
}

// BG1 masked by window 1 (40-119) and window 2 (80-199) in bands: one
// window, inverted, the four logics, an inverted window 2, TMW off; in the
// last band the sprites are masked instead.
Picture windows() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    p.vram_bytes(0x6000, sprite_sheet());
    TileMap bg1, bg2;
    const char* labels[9] = {"W1", "W1 INV", "OR", "AND", "XOR", "XNOR", "W1|!W2", "TMW OFF", "OBJ W1"};
    for (uint32_t r = 0; r < 28; r++)
        for (uint32_t c = 0; c < 32; c++) {
            bg1.at(c, r) = map_entry(uint32_t('A' + (c + r) % 26), 2);
            bg2.at(c, r) = map_entry(' ', 3 + (c & 1));
        }
    for (uint32_t b = 0; b < 9; b++) bg1.text(0, 3 * b + 1, labels[b], 5);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x210B, 0x22);
    p.cgram(32, palette_of(16, kHues[0], 2)).cgram(48, palette_of(16, kHues[1], 0));
    p.cgram(64, palette_of(16, kHues[5], 0)).cgram(80, palette_of(16, kHues[3], 3));
    sprite_palettes(p);
    for (uint32_t k = 0; k < 8; k++) p.sprite(k, int32_t(32 * k), 197, sprite_tile(4), k, 3, 0, true);
    p.upload_oam();
    p.w(0x2101, 0x63);
    p.w(0x2126, 40).w(0x2127, 119).w(0x2128, 80).w(0x2129, 199);
    // W12SEL, WBGLOG, WOBJSEL, TMW.
    bands(p, 24, {0x2123, 0x212A, 0x2125, 0x212E},
          {{0x02, 0, 0, 0x01}, {0x03, 0, 0, 0x01}, {0x0A, 0, 0, 0x01}, {0x0A, 1, 0, 0x01}, {0x0A, 2, 0, 0x01},
           {0x0A, 3, 0, 0x01}, {0x0E, 0, 0, 0x01}, {0x08, 0, 0, 0x00}, {0x00, 0, 0x02, 0x10}});
    p.w(0x212C, 0x13).w(0x2100, 0x0F);
    return p;
}

// Colour math against the fixed colour in bands: plain, add, subtract, the
// two halving kinds, add with the backdrop, then math only inside and only
// outside the colour window (64-191). Sprites of palette 2 take no part,
// those of palette 5 do.
Picture math_fixed() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    p.vram_bytes(0x6000, sprite_sheet());
    TileMap bg1;
    const char* labels[8] = {"PLAIN", "ADD", "SUB", "ADD/2", "SUB/2", "ADD+BACK", "INSIDE", "OUTSIDE"};
    for (uint32_t r = 0; r < 28; r++)
        for (uint32_t c = 2; c < 24; c++) bg1.at(c, r) = map_entry(uint32_t('A' + (c + r) % 26), 2 + (c / 6) % 4);
    for (uint32_t b = 0; b < 8; b++) bg1.text(2, uint32_t(27 * b / 8 + 1), labels[b], 6);
    p.vram(0x0000, bg1.entries);
    p.w(0x2107, 0x00).w(0x210B, 0x02);
    for (uint32_t i = 0; i < 5; i++) p.cgram(16 * (2 + i), palette_of(16, kHues[i], 1));
    p.cgram(0, {rgb15(6, 6, 10)});
    sprite_palettes(p);
    for (uint32_t k = 0; k < 7; k++) {
        p.sprite(2 * k, 200, uint8_t(32 * k), sprite_tile(2), 2, 3, 0, true);
        p.sprite(2 * k + 1, 224, uint8_t(32 * k), sprite_tile(2), 5, 3, 0, true);
    }
    p.upload_oam();
    p.w(0x2101, 0x03);
    fixed_colour(p, 10, 6, 2);
    p.w(0x2126, 64).w(0x2127, 191).w(0x2125, 0x20);       // the colour window: W1
    bands(p, 27, {0x2130, 0x2131},
          {{0x00, 0x00}, {0x00, 0x11}, {0x00, 0x91}, {0x00, 0x51}, {0x00, 0xD1}, {0x00, 0x31}, {0x10, 0x11}, {0x20, 0x11}});
    p.w(0x212C, 0x11).w(0x2100, 0x0F);
    return p;
}

// Colour math against the sub screen: BG1 on the main screen, BG2 stripes
// on the sub screen over its left half only, so that the right half of the
// sub screen is its backdrop (the fixed colour, flagged): halving kinds do
// not halve there. Bands: plain, add, sub, add/2, sub/2, the sub backdrop
// from colour 0, add/2 with the backdrop.
Picture math_sub() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    TileMap bg1, bg2;
    const char* labels[7] = {"PLAIN", "ADD", "SUB", "ADD/2", "SUB/2", "SUB BACK 0", "ADD/2+BACK"};
    for (uint32_t r = 0; r < 28; r++) {
        for (uint32_t c = 4; c < 30; c++) bg1.at(c, r) = map_entry(uint32_t('A' + (c + r) % 26), 2 + (c / 7) % 3);
        for (uint32_t c = 0; c < 16; c++) bg2.at(c, r) = map_entry(' ', 5 + (c / 2) % 3);
    }
    for (uint32_t b = 0; b < 7; b++) bg1.text(4, uint32_t(31 * b / 8 + 1), labels[b], 2);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x210B, 0x22);
    for (uint32_t i = 0; i < 3; i++) p.cgram(16 * (2 + i), palette_of(16, kHues[i], 2));
    for (uint32_t i = 0; i < 3; i++) p.cgram(16 * (5 + i), palette_of(16, kHues[3 + i], 3));
    p.cgram(0, {rgb15(12, 4, 4)});
    fixed_colour(p, 0, 8, 16);
    bands(p, 31, {0x2130, 0x2131},
          {{0x02, 0x00}, {0x02, 0x01}, {0x02, 0x81}, {0x02, 0x41}, {0x02, 0xC1}, {0xC2, 0x41}, {0x02, 0x61}});
    p.w(0x212C, 0x01).w(0x212D, 0x02).w(0x2100, 0x0F);
    return p;
}

// The backdrop alone: its colour math with the fixed colour and with the
// sub screen's backdrop, which CGWSEL bits 7-6 make colour 0 or the fixed
// colour inside or outside the colour window (100-149).
Picture backdrop_math() {
    Picture p = display_off();
    p.cgram(0, {rgb15(20, 10, 4)});
    fixed_colour(p, 4, 8, 20);
    p.w(0x2126, 100).w(0x2127, 149).w(0x2125, 0x20);
    bands(p, 27, {0x2130, 0x2131},
          {{0x00, 0x00}, {0x00, 0x20}, {0x02, 0x20}, {0x42, 0x20}, {0x82, 0x60}, {0xC2, 0xA0}, {0x12, 0x20}, {0x32, 0x20}});
    p.w(0x212C, 0x00).w(0x2100, 0x0F);
    return p;
}

// BG1 on the left, BG2 on the right, mosaic sizes changing in bands.
Picture mosaic() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    TileMap bg1, bg2;
    for (uint32_t r = 0; r < 28; r++)
        for (uint32_t c = 0; c < 32; c++) {
            if (c < 16) bg1.at(c, r) = map_entry(uint32_t('A' + (c + r) % 26), 2 + (r & 1));
            else bg2.at(c, r) = map_entry(uint32_t('0' + (c + r) % 10), 4 + (c & 1));
        }
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x210B, 0x22);
    for (uint32_t i = 0; i < 4; i++) p.cgram(16 * (2 + i), palette_of(16, kHues[i], 2));
    bands(p, 37, {0x2106}, {{0x00}, {0x31}, {0x72}, {0xF3}, {0xE1}, {0x01}});
    p.w(0x212C, 0x03).w(0x2100, 0x0F);
    return p;
}

// Colour bars at brightness 15, 11, 7, 3, 1, 0, forced blank, 15.
Picture brightness() {
    Picture p = display_off();
    p.w(0x2105, 0x01);
    p.vram_bytes(0x2000, charset(4));
    TileMap bg1;
    for (uint32_t r = 0; r < 28; r++)
        for (uint32_t c = 0; c < 32; c++) bg1.at(c, r) = map_entry(uint32_t(c % 4 == 3 ? 'B' : ' '), c / 4);
    p.vram(0x0000, bg1.entries);
    p.w(0x2107, 0x00).w(0x210B, 0x02);
    hue_palettes(p, 0, 8, 3);
    p.cgram(0, {rgb15(8, 8, 8)});
    p.w(0x212C, 0x01);
    bands(p, 27, {0x2100}, {{0x0F}, {0x0B}, {0x07}, {0x03}, {0x01}, {0x00}, {0x8F}, {0x0F}});
    return p;
}

// The mode-7 map: 128 x 128 tiles of a checker of two tiles, a border
// tile around the edge and letters along a diagonal; characters at 8 bpp.
void mode7_map(Picture& p) {
    std::vector<uint8_t> map(128 * 128), chars(64 * 64);
    for (uint32_t r = 0; r < 128; r++)
        for (uint32_t c = 0; c < 128; c++) {
            uint8_t t = uint8_t(1 + ((r + c) & 1));
            if (r == 0 || c == 0 || r == 127 || c == 127) t = 3;
            if (r == c && r % 4 == 0) t = uint8_t(4 + (r / 4) % 26);
            map[128 * r + c] = t;
        }
    // Tile 1 and 2: light and dark squares with a grid line; 3: the border;
    // 4-29: letters on a transparent ground.
    for (uint32_t t = 1; t < 30; t++) {
        const auto g = art_glyph(int(t >= 4 ? 'A' + t - 4 : 0));
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++) {
                uint8_t c;
                if (t == 1) c = (x == 0 || y == 0) ? 20 : 21;
                else if (t == 2) c = (x == 0 || y == 0) ? 20 : 22;
                else if (t == 3) c = uint8_t(23 + ((x + y) & 1));
                else c = g[8 * y + x] ? uint8_t(32 + (t & 7)) : 0;
                chars[64 * t + 8 * y + x] = c;
            }
    }
    p.vram_half(0, map, false);
    p.vram_half(0, chars, true);
    p.cgram(20, {rgb15(4, 4, 4), rgb15(26, 24, 18), rgb15(10, 14, 22), rgb15(31, 8, 8), rgb15(31, 31, 0)});
    for (uint32_t i = 0; i < 8; i++) p.cgram(32 + i, {lighter(kHues[i])});
    p.cgram(0, {rgb15(2, 2, 6)});
}

Picture mode7_base(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t x, uint16_t y, uint16_t h, uint16_t v) {
    Picture p = display_off();
    p.w(0x2105, 0x07);
    mode7_map(p);
    p.w16(0x211B, a).w16(0x211C, b).w16(0x211D, c).w16(0x211E, d).w16(0x211F, x).w16(0x2120, y);
    p.scroll(0, h, v);
    p.w(0x212C, 0x11);
    return p;
}

// The identity matrix: the map's top-left corner; from line 111 on H = 1020,
// so the map's last four columns come first.
Picture mode7_identity() {
    Picture p = mode7_base(256, 0, 0, 256, 0, 0, 0, 0);
    p.line(110).w16(0x210D, 1020);
    p.line(Picture::kSetup).w(0x2100, 0x0F);
    return p;
}

// Rotated by 30 degrees and zoomed out 1.5 times about map point
// (160, 128), which shows at the screen's centre.
Picture mode7_rotate() {
    const double k = 256 * 1.5, a = 30 * 3.14159265358979 / 180;
    const auto f = [](double v) { return uint16_t(int16_t(std::lround(v))); };
    Picture p = mode7_base(f(k * std::cos(a)), f(k * std::sin(a)), f(-k * std::sin(a)), f(k * std::cos(a)), 160, 128,
                           160 - 128, 128 - 112);
    p.w(0x2100, 0x0F);
    return p;
}

// A floor in perspective: HDMA writes M7A and M7D on every line, the
// scale falling with the distance from the horizon.
Picture mode7_perspective() {
    Picture p = mode7_base(256, 0, 0, 256, 128, 0, 0, 0);
    std::vector<uint8_t> table;
    for (int part = 0; part < 2; part++) {
        const int lines = part ? 96 : 127;
        table.push_back(uint8_t(0x80 | lines));
        for (int i = 0; i < lines; i++) {
            const int line = part * 127 + i;
            const uint16_t s = uint16_t(256 * 40 / (line + 40));
            table.push_back(uint8_t(s));
            table.push_back(uint8_t(s >> 8));
        }
    }
    table.push_back(0);
    p.hdma(0, 0x02, 0x211B, 0x7E2000, table);
    p.hdma(1, 0x02, 0x211E, 0x7E3000, table);
    p.w(0x420C, 0x03);
    p.w(0x2100, 0x0F);
    return p;
}

// Flipped vertically (M7SEL bit 1), the BG's window 1 (64-191) hiding it
// whatever TMW says, and halving fixed-colour math on the main screen.
Picture mode7_flip_window() {
    Picture p = mode7_base(256, 0, 0, 256, 0, 0, 8, 0);
    p.w(0x211A, 0x02);
    p.w(0x2126, 64).w(0x2127, 191).w(0x2123, 0x02).w(0x212E, 0x00);
    fixed_colour(p, 16, 0, 0);
    p.w(0x2130, 0x00).w(0x2131, 0x41);
    p.w(0x2100, 0x0F);
    return p;
}

// Mode 3: BG1 at 8 bpp showing all 256 colours, over BG2 at 4 bpp with
// 16x16 tiles.
Picture mode3_colours() {
    Picture p = display_off();
    p.w(0x2105, 0x23);
    std::vector<uint8_t> tiles = charset(8);
    for (uint32_t n = 0; n < 16; n++) {
        std::array<uint8_t, 64> px{};
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++) px[8 * y + x] = uint8_t(16 * n + 4 * (y / 2) + x / 2);
        const auto b = art_planes(px, 8);
        tiles.insert(tiles.end(), b.begin(), b.end());
    }
    p.vram_bytes(0x2000, tiles);
    p.vram_bytes(0x5000, charset(4));
    TileMap bg1, bg2;
    for (uint32_t r = 2; r < 10; r++)
        for (uint32_t c = 0; c < 32; c++) bg1.at(c, r) = map_entry(128 + (c / 2 + 16 * (r / 6)) % 16, r & 7);
    bg1.text(2, 11, "MODE 3: BG1 8BPP", 5);
    for (uint32_t r = 4; r < 14; r++)
        for (uint32_t c = 0; c < 16; c++) bg2.at(c, r) = map_entry(uint32_t('A' + 2 * ((c + r) % 7)), 7, c >= 8, c & 3);
    p.vram(0x0000, bg1.entries).vram(0x0400, bg2.entries);
    p.w(0x2107, 0x00).w(0x2108, 0x04).w(0x210B, 0x52);
    std::vector<uint16_t> ramp(256);
    for (uint32_t i = 0; i < 256; i++) ramp[i] = rgb15((i % 16) * 2, (i / 16) * 2, 31 - (i % 16) * 2);
    ramp[0] = rgb15(2, 2, 6);
    ramp[1] = rgb15(4, 4, 12);
    ramp[255] = rgb15(31, 31, 31);
    p.cgram(0, ramp);
    p.w(0x212C, 0x03).w(0x2100, 0x0F);
    return p;
}

}  // namespace

const std::vector<Scene>& picture_scenes() {
    static const std::vector<Scene> scenes = {
        {"mode0_layers", [] { return layers(0x00, {2, 2, 2, 2}); }, {}},
        {"mode1_layers", [] { return layers(0x01, {4, 4, 2, 0}); }, {}},
        {"mode1_bg3_front", [] { return layers(0x09, {4, 4, 2, 0}); }, {}},
        {"mode3_layers", [] { return layers(0x03, {8, 4, 0, 0}); }, {}},
        {"mode3_colours", mode3_colours, {}},
        {"tiles16_flips", tiles16_flips, {}},
        {"map_sizes", map_sizes, {}},
        {"scroll_runs", scroll_runs, {}},
        {"opt_mode2", opt_mode2, {}},
        {"opt_mode4", opt_mode4, {}},
        {"hires_mode5", hires_mode5, {}},
        {"hires_mode6", hires_mode6, {}},
        {"sprites_small", [] { return sprite_sizes(0); }, {}},
        {"sprites_large", [] { return sprite_sizes(3); }, {}},
        {"sprite_priorities", sprite_priorities, {}},
        // BG2's box in palette 4 where window 1 hides BG1.
        {"windows", windows, {{60, 10, 1, 7, 7}}},
        // The backdrop (6, 6, 10) beside BG1: plain, then plus (10, 6, 2).
        {"math_fixed", math_fixed, {{195, 10, 6, 6, 10}, {195, 148, 16, 12, 12}}},
        // Backdrop (12, 4, 4): plain; with the flagged fixed colour (0, 8, 16)
        // not halved; with BG2's box (23, 20, 2) halved.
        {"math_sub", math_sub, {{250, 10, 12, 4, 4}, {250, 200, 12, 12, 20}, {10, 200, 17, 12, 3}}},
        // b = (20, 10, 4), f = (4, 8, 20): b; b + f; b + b outside and b + f
        // inside the colour window; the other way round; b - b; b + f inside only.
        {"backdrop_math",
         backdrop_math,
         {{50, 12, 20, 10, 4},
          {50, 39, 24, 18, 24},
          {50, 66, 24, 18, 24},
          {50, 93, 31, 20, 8},
          {120, 93, 24, 18, 24},
          {50, 120, 24, 18, 24},
          {120, 120, 31, 20, 8},
          {120, 147, 0, 0, 0},
          {120, 174, 24, 18, 24},
          {50, 174, 20, 10, 4},
          {120, 201, 20, 10, 4}}},
        {"mosaic", mosaic, {}},
        // The red bar's box (23, 4, 4) at brightness 15, 11 and 1, and black at
        // brightness 0 and in forced blank.
        {"brightness",
         brightness,
         {{5, 10, 23, 4, 4}, {5, 39, 16, 2, 2}, {5, 120, 1, 0, 0}, {5, 147, 0, 0, 0}, {5, 174, 0, 0, 0}, {5, 201, 23, 4, 4}}},
        // The border tile's two colours on line 3; on line 120, with H 1020,
        // the border from column 1020 and column 0, then the grid of tile 1.
        {"mode7_identity",
         mode7_identity,
         {{100, 2, 31, 31, 0}, {101, 2, 31, 8, 8}, {0, 119, 31, 8, 8}, {8, 119, 31, 8, 8}, {12, 119, 4, 4, 4}}},
        {"mode7_rotate", mode7_rotate, {}},
        {"mode7_perspective", mode7_perspective, {}},
        {"mode7_flip_window", mode7_flip_window, {}},
    };
    return scenes;
}

const Scene* picture_scene(const std::string& name) {
    for (const Scene& s : picture_scenes())
        if (name == s.name) return &s;
    return nullptr;
}
