// sfc/video/tiles.cpp - the decoded-tile caches: 2, 4 and 8 bpp tiles from
// VRAM's bit planes into one byte per pixel, decoded on first use and kept
// until a VRAM write inside the tile clears its valid flag.
#include <array>
#include <bit>
#include <cstring>

#include "sfc/video/render.h"

namespace {

// Pixel x of a row is byte x of a little-endian u64.
static_assert(std::endian::native == std::endian::little);

// A plane byte spread over eight pixel bytes: bit 7 (column 0) to byte 0,
// each byte 0 or 1, so the planes of a row combine by shifts without carries.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint64_t v = 0;
        for (uint32_t x = 0; x < 8; x++)
            if (b & (0x80u >> x)) v |= uint64_t(1) << (8 * x);
        t[b] = v;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = make_spread();

// Planes 2i and 2i + 1 of a row: the bytes at plane_pair + 2y and + 1.
inline uint64_t plane_pair(const uint8_t* p, uint32_t y, uint32_t shift) {
    return (kSpread[p[2 * y]] << shift) | (kSpread[p[2 * y + 1]] << (shift + 1));
}

// Tile n of `pairs` plane pairs (16 bytes each) starting at VRAM byte
// 16 x pairs x n, decoded into its cache entry.
void decode(uint32_t n, uint32_t pairs, uint8_t* cache, uint8_t* valid) {
    const uint8_t* src = sfc_video.vram + size_t(16 * pairs) * n;
    uint8_t* dst = cache + size_t(64) * n;
    for (uint32_t y = 0; y < 8; y++) {
        uint64_t row = 0;
        for (uint32_t i = 0; i < pairs; i++) row |= plane_pair(src + 16 * i, y, 2 * i);
        std::memcpy(dst + 8 * y, &row, 8);
    }
    valid[n] = 1;
}

}  // namespace

void sfc_tile_decode_2bpp(uint32_t n) { decode(n, 1, sfc_video.tiles_2bpp, sfc_video.valid_2bpp); }
void sfc_tile_decode_4bpp(uint32_t n) { decode(n, 2, sfc_video.tiles_4bpp, sfc_video.valid_4bpp); }
void sfc_tile_decode_8bpp(uint32_t n) { decode(n, 4, sfc_video.tiles_8bpp, sfc_video.valid_8bpp); }
