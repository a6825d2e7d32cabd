// gb/palette.cpp - colour palette memory and the frame's colour slots.
#include "gb/palette.h"

#include "gb/video.h"

namespace {

constexpr uint16_t GB_COLOR_RESET_PALETTE[4] = {0x7FFF, 0x6318, 0x4210, 0x2108};

struct GbPaletteState {
    uint32_t slot_map_changes;  // counts every change of gb_color_slot_map
};

GbPaletteState palette;

// Bits 1-5 of BCPS/OCPS pick the entry, bit 0 its byte, bit 7 steps the
// index after each data write; bit 6 is kept as written.
inline uint32_t entry_of(uint32_t ps) { return (ps >> 1) & 31; }

void step_index(uint32_t reg) {
    const uint32_t ps = gb_lcd_regs[reg];
    if (ps & 0x80) gb_lcd_regs[reg] = uint8_t((ps & 0xC0) | ((ps + 1) & 0x3F));
}

// The low byte alone is seen at the next frame start or with the next
// high-byte write; the high byte completes the colour. Returns true when the
// colour was completed.
bool store(uint32_t i, uint32_t ps, uint32_t value) {
    if (!(ps & 1)) {
        gb_color_palettes[i] = uint16_t((gb_color_palettes[i] & 0xFF00) | value);
        return false;
    }
    gb_color_palettes[i] = uint16_t((gb_color_palettes[i] & 0x00FF) | value << 8);
    return true;
}

void give_new_slot(uint32_t i, uint16_t colour) {
    gb_color_slot_map[i] = uint32_t(gb_video.color_slots_used);
    palette.slot_map_changes++;
    gb_color_table[gb_video.color_slots_used] = colour;
}

}  // namespace

void gb_palette_reset() {
    for (int i = 0; i < 64; i++) gb_color_palettes[i] = GB_COLOR_RESET_PALETTE[i % 4];
    gb_color_slots_load();
}

void gb_color_slots_reset() {
    for (uint32_t i = 0; i < 64; i++) {
        gb_color_table[i] = gb_color_palettes[i];
        gb_color_slot_map[i] = i;
    }
    gb_video.color_slots_used = 64;
    palette.slot_map_changes++;
}

void gb_color_slots_load() {
    for (int i = 0; i < 256; i++) gb_color_table[i] = gb_color_palettes[i % 64];
    for (uint32_t i = 0; i < 64; i++) gb_color_slot_map[i] = i;
    gb_video.color_slots_used = 64;
    palette.slot_map_changes++;
}

// A new background colour reuses the first slot of this frame that holds
// it; otherwise it takes the next free one. Past slot 255 slots 254 and 255
// are handed out in turn.
void gb_bcpd_write(uint32_t value) {
    const uint32_t ps = gb_lcd_regs[GB_BCPS];
    const uint32_t i = entry_of(ps);
    if (store(i, ps, value & 0xFF)) {
        const uint16_t colour = gb_color_palettes[i];
        if (gb_color_table[gb_color_slot_map[i]] != colour) {
            int32_t found = -1;
            for (int32_t s = 0; s < gb_video.color_slots_used && found < 0; s++)
                if (gb_color_table[s] == colour) found = s;
            if (found >= 0) {
                gb_color_slot_map[i] = uint32_t(found);
                palette.slot_map_changes++;
            } else {
                give_new_slot(i, colour);
                gb_video.color_slots_used = gb_video.color_slots_used == 255 ? 254 : gb_video.color_slots_used + 1;
            }
        }
    }
    step_index(GB_BCPS);
}

// A changed object colour always takes the next slot; past slot 255 the
// object colours start again at 64.
void gb_ocpd_write(uint32_t value) {
    const uint32_t ps = gb_lcd_regs[GB_OCPS];
    const uint32_t i = 32 + entry_of(ps);
    if (store(i, ps, value & 0xFF)) {
        const uint16_t colour = gb_color_palettes[i];
        if (gb_color_table[gb_color_slot_map[i]] != colour) {
            give_new_slot(i, colour);
            gb_video.color_slots_used = gb_video.color_slots_used == 255 ? 64 : gb_video.color_slots_used + 1;
        }
    }
    step_index(GB_OCPS);
}

uint32_t gb_bcpd_read() {
    const uint32_t ps = gb_lcd_regs[GB_BCPS];
    const uint16_t c = gb_color_palettes[entry_of(ps)];
    return (ps & 1) ? uint32_t(c >> 8) : uint32_t(c & 0xFF);
}

uint32_t gb_ocpd_read() {
    const uint32_t ps = gb_lcd_regs[GB_OCPS];
    const uint16_t c = gb_color_palettes[32 + entry_of(ps)];
    return (ps & 1) ? uint32_t(c >> 8) : uint32_t(c & 0xFF);
}

uint32_t gb_color_slot_map_changes() { return palette.slot_map_changes; }
