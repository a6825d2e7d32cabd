// pce/vce.cpp - the HuC6260 video colour encoder: 512 palette entries of
// 9 bits (green 6-8, red 3-5, blue 0-2), 0-255 background, 256-511 sprites.
#include "pce/video.h"

uint8_t pce_vce_read(uint32_t reg) {
    PceVideo& v = pce_vid;
    switch (reg & 7) {
    case 4: return uint8_t(v.palette[v.vce_address]);
    case 5: {
        uint8_t hi = uint8_t(v.palette[v.vce_address] >> 8);
        v.vce_address = (v.vce_address + 1) & 0x1FF;
        return hi;
    }
    default: return 0;
    }
}

namespace {

// A colour that changes is counted: the lines drawn before are drawn again.
void set_colour(PceVideo& v, uint16_t colour) {
    if (v.palette[v.vce_address] != colour) v.palette_changes++;
    v.palette[v.vce_address] = colour;
}

}  // namespace

// Palette writes let the renderer catch up first, so a change in the middle
// of a frame shows from the next line on.
void pce_vce_write(uint32_t reg, uint32_t value) {
    PceVideo& v = pce_vid;
    switch (reg & 7) {
    case 0: v.vce_control = uint8_t(value); break;
    case 2: v.vce_address = uint16_t((v.vce_address & 0x100) | (value & 0xFF)); break;
    case 3: v.vce_address = uint16_t((v.vce_address & 0xFF) | (value & 1) << 8); break;
    case 4:
        pce_vdc_catch_up();
        set_colour(v, uint16_t((v.palette[v.vce_address] & 0x100) | (value & 0xFF)));
        break;
    case 5:
        pce_vdc_catch_up();
        set_colour(v, uint16_t((v.palette[v.vce_address] & 0xFF) | (value & 1) << 8));
        v.vce_address = (v.vce_address + 1) & 0x1FF;
        break;
    default: break;
    }
}
