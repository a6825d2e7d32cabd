// tests/sfc/picture.h - pictures as programs: a Super Famicom scene is a list
// of register writes and DMA blocks (VRAM, CGRAM, OAM), each done before the
// frame or during one line of it, run on the stand-in bus through the
// video's own ports and DMA, and the frame that reaches the host compared
// pixel for pixel with a PNG in tests/data/sfc/. A whole machine can replay
// the same list: the set-up with the display off, the per-line writes from
// an H-blank handler or an HDMA table.
//
// QUOX_UPDATE_GOLDEN=1 writes the pictures instead of comparing them (look
// at each before committing it).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sfc/videobus.h"

struct PictureStep {
    int32_t line;                 // kSetup, or the line during which it happens
    uint16_t address;             // a register, or the B-bus port of a DMA
    uint8_t value;                // the byte, or the DMA's DMAP
    std::vector<uint8_t> data;    // a DMA of these bytes when not empty
    uint32_t ram = 0;             // nonzero: the data are put at this A-bus address instead
};

// Every sprite at X -256 (X bit 8 set), which is never drawn.
inline std::array<uint8_t, 544> hidden_sprites() {
    std::array<uint8_t, 544> oam{};
    for (size_t i = 512; i < 544; i++) oam[i] = 0x55;
    return oam;
}

struct Picture {
    static constexpr int32_t kSetup = INT32_MIN;
    std::vector<PictureStep> steps;
    int32_t at = kSetup;          // the line the next steps belong to
    std::array<uint8_t, 544> oam_image = hidden_sprites();
    bool hires = false;           // shown 512 wide (frame output at double size)

    Picture& line(int32_t l) { at = l; return *this; }
    Picture& w(uint16_t address, uint8_t value);
    // Two writes of the same register, low byte first (scroll, mode 7).
    Picture& w16(uint16_t address, uint16_t value);
    Picture& scroll(uint32_t bg, uint16_t h, uint16_t v);
    Picture& vram(uint32_t word, const std::vector<uint16_t>& words);
    Picture& vram_bytes(uint32_t word, const std::vector<uint8_t>& bytes);
    // Only the low (or high) bytes of words from `word` on: mode 7's map
    // and characters.
    Picture& vram_half(uint32_t word, const std::vector<uint8_t>& bytes, bool high);
    Picture& cgram(uint32_t index, const std::vector<uint16_t>& colours);
    // One sprite into the OAM image (sent by upload_oam): x -256..255, the
    // Y byte, the tile 0-511, palette, priority, flips, large size.
    Picture& sprite(uint32_t n, int32_t x, uint8_t y, uint32_t tile, uint32_t palette, uint32_t priority,
                    uint32_t flip = 0, bool large = false);
    Picture& upload_oam();
    // Bytes placed in work RAM ($7E0000-$7EFFFF: HDMA tables).
    Picture& ram(uint32_t address, const std::vector<uint8_t>& bytes);
    // HDMA on a channel (0-6): DMAP, B-bus register, a table in work RAM.
    Picture& hdma(uint32_t channel, uint8_t dmap, uint16_t reg, uint32_t table, const std::vector<uint8_t>& bytes);
};

// The frame as the host received it: 8-bit RGB (a five-bit component c as
// c << 3), w x h; a 512-wide frame keeps one of each pair of doubled rows.
struct Shot {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::array<uint8_t, 3> at(int32_t x, int32_t y) const {
        const size_t i = 3 * (size_t(y) * size_t(w) + size_t(x));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Runs the picture on a video set up by the SfcVideoTest fixture: the set-up
// steps, then one whole frame with its per-line steps; the second frame is
// the one shot. `host` runs in the frame hand-over too, after the shot is
// taken (a front end's draw, for one).
Shot picture_run(VideoTestBus* bus, const Picture& p, const std::function<void()>& host = {});

// Compares with tests/data/sfc/<name>.png (or writes it): empty when equal,
// else a description of the differences.
std::string picture_golden(const std::string& name, const Shot& shot);
// The picture tests/data/sfc/<name>.png; false when it cannot be read.
bool picture_read(const std::string& name, Shot* shot);

// ---- Art ----

// A 15-bit colour from components 0-31.
constexpr uint16_t rgb15(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r | g << 5 | b << 10); }
// The 64 pixel values of a glyph of the built-in font (0-3).
std::array<uint8_t, 64> art_glyph(int code);
// The bit planes of a tile at 2, 4 or 8 bpp (16, 32 or 64 bytes).
std::vector<uint8_t> art_planes(const std::array<uint8_t, 64>& pixels, int bpp);
// A glyph as a tile of `bpp`: stroke and shade in colours fg and shade, the
// empty pixels in colour bg (0 transparent).
std::vector<uint8_t> art_glyph_tile(int code, int bpp, uint8_t fg, uint8_t shade, uint8_t bg);
// Little-endian words of bytes.
std::vector<uint16_t> art_words(const std::vector<uint8_t>& bytes);
// A tilemap entry.
constexpr uint16_t map_entry(uint32_t name, uint32_t palette, bool high = false, uint32_t flip = 0) {
    return uint16_t((name & 0x3FF) | (palette & 7) << 10 | (high ? 0x2000 : 0) | (flip & 3) << 14);
}
