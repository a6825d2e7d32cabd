// app/sndplay.cpp - the sound-log player (machine kind 5): restores a
// console's sound unit from a log's state section, then replays the log's
// register writes frame by frame through that console's own sound code.
//
// Sound log:
//   16 bytes  magic "QUOX Sound File " (no terminator)
//    2 bytes  machine tag "PC", "FC" or "GB" ("SF" logs are refused)
//    ...      the sound unit's state section, as in the machine's state file
//    3 bytes  per record: u16 register address (little-endian), u8 value;
//             address 0xFFFF with value 0xFF ends a frame. One or two bytes
//             left over at the end are ignored.
#include "app/sndplay.h"

#include <cstring>

#include "app/fio.h"
#include "app/section.h"
#include "app/util.h"
#include "fc/fc.h"
#include "gb/gb.h"
#include "pce/pce.h"

namespace {

struct SoundLogPlayer {
    uint32_t kind = 0;        // 1 PC-Engine, 2 Family Computer, 3 Game Boy; 0 none
    uint32_t remaining = 0;   // bytes of records
    uint32_t index = 0;       // next record
    uint8_t* data = nullptr;  // the records, owned here
};

SoundLogPlayer player;

int unit_init() {
    switch (player.kind) {
    case MACH_PCE: return pce_psg_init();
    case MACH_FC: return fc_apu_init();
    case MACH_GB: return gb_sound_init();
    default: return -1;
    }
}

int unit_load_state() {
    switch (player.kind) {
    case MACH_PCE: return pce_psg_load_state();
    case MACH_FC: return fc_apu_load_state();
    case MACH_GB: return gb_sound_load_state();
    default: return -1;
    }
}

void unit_reset() {
    switch (player.kind) {
    case MACH_PCE: pce_psg_reset(); break;
    case MACH_FC: fc_apu_reset(); break;
    case MACH_GB: gb_sound_reset(); break;
    default: break;
    }
}

// Addresses from the file reach a unit only inside its own register range.
void unit_write(uint32_t address, uint32_t value) {
    switch (player.kind) {
    case MACH_PCE: pce_psg_write(address & 0x0F, value); break;
    case MACH_FC:
        if (address >= 0x4000 && address <= 0x4017) fc_apu_write(address, value);
        break;
    case MACH_GB:
        if (address >= 0xFF10 && address <= 0xFF3F) gb_sound_write(address, value);
        break;
    default: break;
    }
}

void unit_frame() {
    switch (player.kind) {
    case MACH_FC: fc_apu_frame_step(); break;
    case MACH_GB: gb_sound_frame(); break;
    default: break;
    }
}

int fail() {
    util_trace("  ... Failed");
    fio_close_host();
    player.kind = 0;
    return -1;
}

}  // namespace

int sndplay_init() {
    util_free(&player.data);
    player = SoundLogPlayer{};
    uint32_t size = fio_open_host(nullptr, 0);
    if (size == 0) return fail();
    util_trace("  Checking Tag");
    if (fio_expect_tag("QUOX Sound File ")) return fail();
    char tag[2];
    if (fio_read(tag, 2)) return fail();
    if (!std::memcmp(tag, "PC", 2)) player.kind = MACH_PCE;
    else if (!std::memcmp(tag, "FC", 2)) player.kind = MACH_FC;
    else if (!std::memcmp(tag, "GB", 2)) player.kind = MACH_GB;
    else return fail();
    util_trace("  File Type = %.2s(%u)", tag, player.kind);
    util_trace("  Loading State");
    if (unit_init() || unit_load_state()) return fail();
    util_trace("  Reading Data");
    uint32_t pos = fio_tell_host();
    player.remaining = pos <= size ? size - pos : 0;
    player.data = util_calloc_as<uint8_t>(player.remaining);
    if (!player.data || (player.remaining && fio_read(player.data, player.remaining))) {
        util_free(&player.data);
        return fail();
    }
    fio_close_host();
    player.index = 0;
    return 0;
}

void sndplay_run() {
    const uint32_t n = player.remaining / 3;
    while (fw.mach_running) {
        if (player.index == n) {
            unit_reset();  // once, after the last record
            player.index = n + 1;
        }
        while (player.index < n) {
            const uint8_t* r = player.data + size_t(player.index) * 3;
            player.index++;
            uint32_t address = le_u16(r), value = r[2];
            if (address == 0xFFFF && value == 0xFF) break;
            unit_write(address, value);
            if (player.index == n) break;
        }
        mach_end_frame(256, 240);
        unit_frame();
    }
}

void sndplay_reset() {}

void sndplay_fini() {
    util_free(&player.data);
    player.kind = 0;
}

int sndplay_render_audio(SoundRequest* req) {
    switch (player.kind) {
    case MACH_PCE: return pce_psg_mix(req);
    case MACH_FC: return fc_apu_render(req);
    case MACH_GB: return gb_sound_mix(req);
    default: return -1;
    }
}
