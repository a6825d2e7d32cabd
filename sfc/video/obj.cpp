// sfc/video/obj.cpp - the sprites of one priority over a run of lines, drawn
// tile by tile from the 4 bpp cache through the plotters, the first sprite
// on top; the sprite window clips them and, in the main pass, sprites of
// palettes 4-7 take part in colour math.
#include <cstring>

#include "sfc/video/render.h"

namespace {

// Side of a sprite in tiles: [OBJ size] small, [OBJ size + 8] large.
constexpr uint8_t SFC_OBJ_SIZES[16] = {1, 1, 1, 2, 2, 4, 4, 4, 2, 4, 8, 4, 8, 8, 8, 8};

struct ObjSprite {
    int32_t x, y;          // x -256..255, y -15..240
    uint32_t tile;         // 0-511
    uint32_t size;         // side in tiles
    uint32_t palette;      // 0-7
    uint32_t flip;         // bit 0 horizontal, bit 1 vertical
};

// The sprites by priority, in drawing order (the one drawn last lies on
// top), those left of column -64 left out; decoded again only when OAM, the
// OBJ size or the first sprite changed.
struct ObjState {
    ObjSprite sprite[4][128];
    uint32_t count[4] = {};
    uint8_t oam[SFC_OAM_USED];
    uint8_t obj_size = 0, first_sprite = 0;
    bool valid = false;
    bool held = false;     // decoded for the composition under way: OAM cannot change during it
};

ObjState obj;

void refresh() {
    if (obj.held) return;
    const SfcVideo& v = sfc_video;
    const uint8_t* oam = v.oam;
    if (obj.valid && obj.obj_size == v.obj_size && obj.first_sprite == v.first_sprite &&
        !std::memcmp(obj.oam, oam, SFC_OAM_USED))
        return;
    std::memcpy(obj.oam, oam, SFC_OAM_USED);
    obj.obj_size = v.obj_size;
    obj.first_sprite = v.first_sprite;
    obj.valid = true;
    const uint32_t sizes = v.obj_size & 7;
    for (uint32_t p = 0; p < 4; p++) obj.count[p] = 0;
    for (int32_t i = 127; i >= 0; i--) {
        const uint32_t n = (v.first_sprite + uint32_t(i)) & 127;
        const uint8_t* e = oam + 4 * n;
        const uint32_t high = oam[512 + n / 4] >> (2 * (n & 3));
        const int32_t x = int32_t(e[0]) - ((high & 1) ? 256 : 0);
        if (x < -64) continue;
        int32_t y = int32_t(e[1]) + 1;
        if (y > 240) y -= 256;
        const uint32_t attr = e[3];
        const uint32_t p = (attr >> 4) & 3;
        ObjSprite& s = obj.sprite[p][obj.count[p]++];
        s.x = x;
        s.y = y;
        s.tile = e[2] | (attr & 1) << 8;
        s.size = SFC_OBJ_SIZES[sizes + ((high & 2) ? 8 : 0)];
        s.palette = (attr >> 1) & 7;
        s.flip = attr >> 6;
    }
}

void draw(int32_t first, int32_t last, uint32_t priority) {
    SfcVideo& v = sfc_video;
    uint32_t* screen = reinterpret_cast<uint32_t*>(sfc_pass_screen());
    const uint8_t* window_mask = sfc_layer_window(4) + SFC_MASK_MARGIN;
    const uint8_t* math_mask = sfc_math_mask() + SFC_MASK_MARGIN;
    const SfcPlotter math_plot = sfc_plotters[sfc_math_kind(0x10)];
    const uint32_t p = priority & 3;
    for (uint32_t i = 0; i < obj.count[p]; i++) {
        const ObjSprite& s = obj.sprite[p][i];
        if (s.y > last || s.y + int32_t(8 * s.size) <= first) continue;
        const SfcPlotter plot = s.palette >= 4 ? math_plot : sfc_plot_plain;
        const uint8_t palette = uint8_t(128 + 16 * s.palette);
        for (uint32_t ty = 0; ty < s.size; ty++) {
            const int32_t top = s.y + int32_t(8 * ((s.flip & 2) ? s.size - 1 - ty : ty));
            const int32_t a = top > first ? top : first;
            const int32_t b = top + 7 < last ? top + 7 : last;
            if (a > b) continue;
            for (uint32_t tx = 0; tx < s.size; tx++) {
                const int32_t column = s.x + int32_t(8 * ((s.flip & 1) ? s.size - 1 - tx : tx));
                if (column < -16 || column > 264) continue;
                const uint32_t t = (s.tile + tx + 16 * ty) & 511;
                const uint32_t n = ((v.obj_base + 32 * t + (t >= 256 ? v.obj_gap : 0)) & 0xFFFF) >> 5;
                if (!v.valid_4bpp[n]) sfc_tile_decode_4bpp(n);
                plot(screen, window_mask + column, math_mask + column, v.tiles_4bpp + size_t(64) * n, a, b, column,
                     top, int32_t(s.flip), palette);
            }
        }
    }
}

}  // namespace

void sfc_obj_hold() {
    obj.held = false;
    refresh();
    obj.held = true;
}

void sfc_obj_release() { obj.held = false; }

void sfc_render_obj(int32_t first, int32_t last, uint32_t priority) {
    if (sfc_layer_hidden(4) || first > last) return;
    refresh();
    draw(first, last, priority);
}
