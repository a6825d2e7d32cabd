// sfc/video/bg.cpp - the tiled backgrounds: the layer renderers, which pick
// one tile-row renderer per call by format, tile size and colour-math kind
// and hand it the runs of lines of equal scroll, and the tile-row renderers
// themselves (plain, 512-wide and offset-per-tile), all instantiated from
// one band loop and one column body.
#include "sfc/video/plot.h"

namespace {

constexpr uint32_t words_per_tile(int bpp) { return uint32_t(bpp) * 4; }
constexpr uint32_t tile_count(int bpp) { return 32768 / words_per_tile(bpp); }

inline uint32_t vram_word(uint32_t w) {
    const uint8_t* p = sfc_video.vram + 2 * (w & 0x7FFF);
    return p[0] | uint32_t(p[1]) << 8;
}

// Decoded tile t of a depth, decoded first when VRAM changed under it.
template <int Bpp>
inline const uint8_t* cached_tile(uint32_t t) {
    SfcVideo& v = sfc_video;
    if constexpr (Bpp == 2) {
        if (!v.valid_2bpp[t]) sfc_tile_decode_2bpp(t);
        return v.tiles_2bpp + size_t(64) * t;
    } else if constexpr (Bpp == 4) {
        if (!v.valid_4bpp[t]) sfc_tile_decode_4bpp(t);
        return v.tiles_4bpp + size_t(64) * t;
    } else {
        if (!v.valid_8bpp[t]) sfc_tile_decode_8bpp(t);
        return v.tiles_8bpp + size_t(64) * t;
    }
}

// The map row of a band in each 32x32 quadrant: top-left, top-right,
// bottom-left, bottom-right, by screen size.
inline void quadrants(uint32_t q[4], uint32_t row, uint32_t size) {
    static constexpr uint16_t kOffset[4][4] = {
        {0, 0, 0, 0}, {0, 0x400, 0, 0x400}, {0, 0, 0x400, 0x400}, {0, 0x400, 0x800, 0xC00}};
    for (int i = 0; i < 4; i++) q[i] = (row + kOffset[size & 3][i]) & 0x7FFF;
}

// The entry index within a 32-entry quadrant side, and which half of the
// map, of a map row or column counted in 8-pixel units, by tile size.
template <bool Big>
inline uint32_t map_index(uint32_t c) { return Big ? (c >> 1) & 31 : c & 31; }
template <bool Big>
inline uint32_t map_half(uint32_t c) { return Big ? (c >> 6) & 1 : (c >> 5) & 1; }

// One band of a layer: lines line to end, on which tile row (y AND 7) of the
// map starts at line top.
struct Band {
    int32_t line, end, top;
    uint32_t y;           // map-space line of the band's first line
    uint32_t vhalf;       // vertical half of the map
    uint32_t q[4];        // quadrant rows
};

template <bool Big>
inline Band band_at(uint32_t bg, int32_t line, int32_t last, uint32_t v_scroll) {
    const SfcBgLines& b = sfc_video.bg;
    Band band;
    band.line = line;
    band.y = v_scroll + uint32_t(line);
    band.top = line - int32_t(band.y & 7);
    band.end = band.top + 7 < last ? band.top + 7 : last;
    band.vhalf = map_half<Big>(band.y >> 3);
    quadrants(band.q, b.tilemap_base[bg] + 32 * map_index<Big>(band.y >> 3), b.screen_size[bg]);
    return band;
}

// The 33 map entries of a band's tile columns, k = 0 to 32 from column
// c = h >> 3 of map space (8-pixel units), and which of them are of the high
// priority (bit k).
struct BandEntries {
    uint16_t entry[33];
    uint64_t high;
};

template <bool Big>
SFC_HOT void band_entries(const Band& band, uint32_t h, BandEntries* out) {
    const uint8_t* vram = sfc_video.vram;
    uint32_t c = h >> 3;
    if constexpr (!Big) {
        // A half's entries lie side by side: a stretch of words at a time.
        for (uint32_t k = 0; k <= 32;) {
            const uint32_t w = band.q[2 * band.vhalf + map_half<Big>(c)] + map_index<Big>(c);
            uint32_t n = 32 - map_index<Big>(c);
            if (n > 33 - k) n = 33 - k;
            const uint32_t at = w & 0x7FFF;
            if (at + n <= 0x8000) {
                std::memcpy(&out->entry[k], vram + 2 * at, 2 * n);
            } else {
                for (uint32_t j = 0; j < n; j++) std::memcpy(&out->entry[k + j], vram + 2 * ((at + j) & 0x7FFF), 2);
            }
            k += n;
            c += n;
        }
    } else {
        for (uint32_t k = 0; k <= 32; k++, c++) {
            const uint32_t w = (band.q[2 * band.vhalf + map_half<Big>(c)] + map_index<Big>(c)) & 0x7FFF;
            std::memcpy(&out->entry[k], vram + 2 * w, 2);   // little-endian words
        }
    }
    // Bit 13 of four entries at once: the four bits, 16 apart, are gathered
    // by one multiplication into bits 45-48.
    uint64_t high = 0;
    for (uint32_t k = 0; k < 32; k += 4) {
        uint64_t four;
        std::memcpy(&four, &out->entry[k], 8);
        const uint64_t bits = (four >> 13) & 0x0001000100010001ull;
        high |= ((bits * 0x0000200040008001ull) >> 45 & 0xF) << k;
    }
    out->high = high | uint64_t((out->entry[32] >> 13) & 1) << 32;
}

// A column whose entry has passed the priority test: its tile (or pair of
// tiles) from the cache, one plotter call.
template <int Bpp, bool Big, bool Hires, int Kind>
SFC_HOT void draw_column(uint32_t* screen, const uint8_t* window_mask, const uint8_t* math_mask, const Band& band,
                         uint32_t k, uint32_t entry, uint32_t h, uint32_t base_tile, uint8_t palette_base) {
    constexpr uint32_t kCount = tile_count(Bpp);
    const uint32_t c = k + (h >> 3);
    const int32_t x = int32_t(8 * k) - int32_t(h & 7);
    uint32_t t = base_tile + (entry & 0x3FF);
    if constexpr (Big)
        t += (Hires ? 2 : 1) * ((c & 1) ^ ((entry >> 14) & 1)) + 16 * (((band.y >> 3) & 1) ^ (entry >> 15));
    t &= kCount - 1;
    const uint8_t palette = Bpp == 8 ? palette_base : uint8_t(palette_base + ((entry >> 10) & 7) * (1u << Bpp));
    const int32_t flip = int32_t(entry >> 14);
    if constexpr (Hires) {
        // The right half of a pair at the cache's last tile wraps to tile 0.
        const uint8_t* left = cached_tile<Bpp>(t);
        const uint8_t* right = cached_tile<Bpp>((t + 1) & (kCount - 1));
        sfc_plot_hires_pair(screen, left, right, band.line, band.end, x, band.top, flip, palette);
    } else {
        sfc_plot_tile<Kind>(screen, window_mask + SFC_MASK_MARGIN + x, math_mask + SFC_MASK_MARGIN + x,
                            cached_tile<Bpp>(t), band.line, band.end, x, band.top, flip, palette);
    }
}

// The window mask a row renderer draws through, or null when it draws
// nothing: the layer hidden in this pass, or no lines.
inline const uint8_t* row_window(uint32_t bg, int32_t first, int32_t last) {
    if (sfc_layer_hidden(int32_t(bg)) || first > last) return nullptr;
    return sfc_layer_window(bg);
}

// A run of lines of one scroll, band by band, 33 tile columns each.
template <int Bpp, bool Big, bool Hires, int Kind>
void rows(uint32_t* screen, uint32_t bg, int32_t first, int32_t last, uint32_t priority, uint8_t palette_base,
          const uint8_t* math_mask) {
    bg &= 3;
    const uint8_t* window_mask = row_window(bg, first, last);
    if (!window_mask) return;
    const SfcBgLines& b = sfc_video.bg;
    const uint32_t h = b.line_hscroll[bg][first], v = b.line_vscroll[bg][first];
    const uint32_t base_tile = b.char_base[bg] / words_per_tile(Bpp);
    for (int32_t line = first; line <= last;) {
        const Band band = band_at<Big>(bg, line, last, v);
        // The columns of the priority, taken from a mask of them rather than
        // by a test of each entry: the priorities of a row mix.
        BandEntries e;
        band_entries<Big>(band, h, &e);
        const uint64_t all = (uint64_t(1) << 33) - 1;
        for (uint64_t m = priority ? e.high : ~e.high & all; m; m &= m - 1) {
            const uint32_t k = uint32_t(__builtin_ctzll(m));
            draw_column<Bpp, Big, Hires, Kind>(screen, window_mask, math_mask, band, k, e.entry[k], h, base_tile,
                                               palette_base);
        }
        line = band.end + 1;
    }
}

// Offset per tile: each tile column takes its scroll from BG3's map (an
// entry with the layer's bit replaces H, the entry one map row below
// replaces V), then is drawn over the whole run in bands of its own.
template <int Bpp, bool Big, bool Hires, int Kind>
void opt_rows(uint32_t* screen, uint32_t bg, int32_t first, int32_t last, uint32_t priority, uint8_t palette_base,
              const uint8_t* math_mask) {
    bg &= 3;
    const uint8_t* window_mask = row_window(bg, first, last);
    if (!window_mask) return;
    const SfcBgLines& b = sfc_video.bg;
    const uint32_t h0 = b.line_hscroll[bg][first], v0 = b.line_vscroll[bg][first];
    const int32_t h3 = b.line_hscroll[2][first];
    const uint32_t v3 = b.line_vscroll[2][first];
    const uint32_t base_tile = b.char_base[bg] / words_per_tile(Bpp);
    const uint32_t layer_bit = 0x2000u << bg;
    uint32_t q3[4];
    quadrants(q3, b.tilemap_base[2] + 32 * map_index<Big>(v3 >> 3), b.screen_size[2]);
    const uint32_t vhalf3 = map_half<Big>(v3 >> 3);
    for (uint32_t k = 0; k <= 32; k++) {
        uint32_t h = h0, v = v0;
        const int32_t j = int32_t(k) + ((h3 - 1) >> 3);
        if (j >= 0) {
            const uint32_t w = q3[2 * vhalf3 + map_half<Big>(uint32_t(j))] + map_index<Big>(uint32_t(j));
            const uint32_t h_entry = vram_word(w), v_entry = vram_word(w + 32);
            if (h_entry & layer_bit) h = h_entry & 0x3FF;
            if (v_entry & layer_bit) v = v_entry & 0x3FF;
        }
        for (int32_t line = first; line <= last;) {
            const Band band = band_at<Big>(bg, line, last, v);
            const uint32_t c = k + (h >> 3);
            const uint32_t entry = vram_word(band.q[2 * band.vhalf + map_half<Big>(c)] + map_index<Big>(c));
            if ((entry & 0x2000) == priority)
                draw_column<Bpp, Big, Hires, Kind>(screen, window_mask, math_mask, band, k, entry, h, base_tile,
                                                   palette_base);
            line = band.end + 1;
        }
    }
}

template <int Bpp, bool Big, bool Hires, bool Opt, int Kind>
inline void row_member(uint32_t* screen, uint32_t bg, int32_t first, int32_t last, uint32_t priority,
                       uint8_t palette_base, const uint8_t* math_mask) {
    if constexpr (Opt) opt_rows<Bpp, Big, Hires, Kind>(screen, bg, first, last, priority, palette_base, math_mask);
    else rows<Bpp, Big, Hires, Kind>(screen, bg, first, last, priority, palette_base, math_mask);
}

}  // namespace

// The 144 tile-row renderers: each group's nine kinds from its shape.
// shape is (stem, bpp, 16x16 tiles, 512 wide, offset per tile).
#define SFC_ROW_STEM(stem, ...) stem
#define SFC_ROW_SHAPE(stem, ...) __VA_ARGS__
#define SFC_ROW_NAME(stem, name) SFC_ROW_NAME_I(stem, name)
#define SFC_ROW_NAME_I(stem, name) stem##_##name
#define SFC_ROW_MEMBER(shape, name, id)                                                                       \
    void SFC_ROW_NAME(SFC_ROW_STEM shape, name)(uint32_t* screen, uint32_t bg, int32_t first, int32_t last,  \
                                                uint32_t priority, uint8_t palette_base,                     \
                                                const uint8_t* math_mask) {                                  \
        row_member<SFC_ROW_SHAPE shape, id>(screen, bg, first, last, priority, palette_base, math_mask);     \
    }
#define SFC_ROW_GROUP(stem, bpp, big, hires, opt) SFC_MATH_KIND_LIST(SFC_ROW_MEMBER, (stem, bpp, big, hires, opt))
SFC_ROW_GROUP_LIST(SFC_ROW_GROUP)
#undef SFC_ROW_GROUP
#undef SFC_ROW_MEMBER
#undef SFC_ROW_NAME_I
#undef SFC_ROW_NAME
#undef SFC_ROW_SHAPE
#undef SFC_ROW_STEM

namespace {

using RowGroup = SfcRowRenderer[2][SFC_MATH_KINDS];   // [16x16 tiles][kind]

#define SFC_ROW_ENTRY(stem, name, id) stem##_##name,
#define SFC_ROW_PAIR(t8, t16) {{SFC_MATH_KIND_LIST(SFC_ROW_ENTRY, t8)}, {SFC_MATH_KIND_LIST(SFC_ROW_ENTRY, t16)}}
constexpr RowGroup kBg2 = SFC_ROW_PAIR(sfc_bg2_t8, sfc_bg2_t16);
constexpr RowGroup kBg2Hires = SFC_ROW_PAIR(sfc_bg2_hires_t8, sfc_bg2_hires_t16);
constexpr RowGroup kBg4 = SFC_ROW_PAIR(sfc_bg4_t8, sfc_bg4_t16);
constexpr RowGroup kBg4Hires = SFC_ROW_PAIR(sfc_bg4_hires_t8, sfc_bg4_hires_t16);
constexpr RowGroup kBg8 = SFC_ROW_PAIR(sfc_bg8_t8, sfc_bg8_t16);
constexpr RowGroup kBg4Opt = SFC_ROW_PAIR(sfc_bg4_opt_t8, sfc_bg4_opt_t16);
constexpr RowGroup kBg4HiresOpt = SFC_ROW_PAIR(sfc_bg4_hires_opt_t8, sfc_bg4_hires_opt_t16);
constexpr RowGroup kBg8Opt = SFC_ROW_PAIR(sfc_bg8_opt_t8, sfc_bg8_opt_t16);
#undef SFC_ROW_PAIR
#undef SFC_ROW_ENTRY

// One BG for one priority: the member by tile size and kind, called once
// per run of lines over which the BG's own scroll stays the same; then the
// BG's mosaic.
void layer(const RowGroup& group, int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit,
           uint8_t palette_base) {
    bg &= 3;
    uint32_t* screen = reinterpret_cast<uint32_t*>(sfc_pass_screen());
    if (!sfc_layer_hidden(int32_t(bg))) {   // a hidden layer's members would draw nothing
        const SfcRowRenderer row = group[(sfc_reg(0x2105) & size_bit) ? 1 : 0][sfc_math_kind(1u << bg)];
        const uint8_t* math_mask = sfc_math_mask();
        const uint16_t* hs = sfc_video.bg.line_hscroll[bg];
        const uint16_t* vs = sfc_video.bg.line_vscroll[bg];
        for (int32_t s = first; s <= last;) {
            int32_t e = s;
            while (e < last && hs[e + 1] == hs[s] && vs[e + 1] == vs[s]) e++;
            row(screen, bg, s, e, priority, palette_base, math_mask);
            s = e + 1;
        }
    }
    const uint8_t mosaic = sfc_reg(0x2106);
    if ((mosaic >> 4) && ((mosaic >> bg) & 1)) sfc_mosaic_pass(first, last, bg, mosaic >> 4, screen);
}

}  // namespace

void sfc_render_bg2(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit) {
    // Mode 0 gives each 2 bpp BG its own 32 palette entries.
    const uint8_t base = (sfc_reg(0x2105) & 7) == 0 ? uint8_t((bg & 3) * 32) : 0;
    layer(kBg2, first, last, bg, priority, size_bit, base);
}
// The other seven: one row-renderer group each, palette base 0.
#define SFC_LAYER_RENDERER(name, group)                                                            \
    void name(int32_t first, int32_t last, uint32_t bg, uint32_t priority, uint8_t size_bit) { \
        layer(group, first, last, bg, priority, size_bit, 0);                                  \
    }
SFC_LAYER_RENDERER(sfc_render_bg4, kBg4)
SFC_LAYER_RENDERER(sfc_render_bg8, kBg8)
SFC_LAYER_RENDERER(sfc_render_bg4_opt, kBg4Opt)
SFC_LAYER_RENDERER(sfc_render_bg8_opt, kBg8Opt)
SFC_LAYER_RENDERER(sfc_render_bg2_hires, kBg2Hires)
SFC_LAYER_RENDERER(sfc_render_bg4_hires, kBg4Hires)
SFC_LAYER_RENDERER(sfc_render_bg4_hires_opt, kBg4HiresOpt)
#undef SFC_LAYER_RENDERER

