// pce/cd.cpp - the CD-ROM² interface at $1800 with its ADPCM voice. No CD
// unit is attached yet: the registers read 0 and ignore writes, and the state
// section keeps its full layout.
#include <algorithm>
#include <cstring>

#include "app/fio.h"
#include "app/util.h"
#include "pce/cd.h"

namespace {

constexpr uint32_t kSectorSize = 2048;
constexpr uint32_t kAdpcmRamSize = 0x10000;

struct PceCd {
    uint32_t adpcm_option = 1;   // setting 18
    uint8_t regs[16];
    uint8_t command[16];
    uint32_t cmd_count;
    uint8_t* sector_buffer;
    uint32_t data_pos, data_len, lba, sectors_left;
    uint32_t audio_start, audio_end, audio_mode, audio_pos, audio_track, audio_paused;
    int32_t busy, ready;
    uint32_t clock75;
    // ADPCM
    uint8_t* adpcm_ram;
    uint32_t adpcm_read, adpcm_write, adpcm_length, adpcm_read_delay, adpcm_pending;
    uint32_t adpcm_fade, adpcm_playing, play_addr, end_addr, nibble_phase;
    int32_t decoder_value, prev_output;
    uint32_t spare, fraction, step_index;
};

PceCd cd;

// The words of the section after the ADPCM RAM, in their stored order.
enum {
    W_READ, W_WRITE, W_LENGTH, W_READ_DELAY, W_PENDING, W_RESERVED, W_FADE, W_PLAYING, W_PLAY_ADDR,
    W_END_ADDR, W_NIBBLE_PHASE, W_DECODER_VALUE, W_PREV_OUTPUT, W_SPARE, W_FRACTION, W_STEP_INDEX,
    W_BUSY, W_READY, W_COUNT
};

}  // namespace

int pce_cd_init() {
    pce_cd_fini();
    cd.sector_buffer = util_calloc_as<uint8_t>(kSectorSize);
    cd.adpcm_ram = util_calloc_as<uint8_t>(kAdpcmRamSize);
    if (!cd.sector_buffer || !cd.adpcm_ram) return -1;
    pce_cd_reset();
    return 0;
}

void pce_cd_reset() {
    uint8_t* sector = cd.sector_buffer;
    uint8_t* adpcm = cd.adpcm_ram;
    const uint32_t option = cd.adpcm_option;
    cd = PceCd{};
    cd.sector_buffer = sector;
    cd.adpcm_ram = adpcm;
    cd.adpcm_option = option;
    cd.busy = cd.ready = -1;
}

void pce_cd_fini() {
    util_free(&cd.sector_buffer);
    util_free(&cd.adpcm_ram);
}

uint8_t pce_cd_read(uint32_t) { return 0; }
void pce_cd_write(uint32_t, uint32_t) {}
void pce_cd_slice_step() {}

int pce_adpcm_irq_step() {
    const uint32_t pending = cd.adpcm_pending;
    cd.adpcm_pending = 0;
    return int(pending);
}

int pce_cd_get_option(int id) { return id == 18 ? int(cd.adpcm_option) : 0; }

void pce_cd_set_option(int id, int value) {
    if (id == 18) cd.adpcm_option = uint32_t(value);
}

// "PC-Engine CD-ROM^2" section, little-endian:
//   tag "PC-Engine CD-ROM^2" (18 bytes, no terminator)
//   u8  regs[16], u8 command[16], u32 cmd_count, u8 sector_buffer[2048]
//   u32 data_pos, data_len, lba, sectors_left, audio_start, audio_end,
//       audio_mode, audio_pos, audio_paused
//   u8  adpcm_ram[65536]
//   u32 ADPCM read address, write address, length, read delay, pending
//       interrupt bits, reserved (0), fade, playing, play address, end
//       address, nibble phase, decoder value, previous output, spare,
//       fraction, step index; then busy, ready
int pce_cd_save_state() {
    if (fio_write_tag("PC-Engine CD-ROM^2")) return -1;
    if (fio_write(cd.regs, 16) || fio_write(cd.command, 16) || fio_write_u32(cd.cmd_count) ||
        fio_write(cd.sector_buffer, kSectorSize))
        return -1;
    const uint32_t words[9] = {cd.data_pos,  cd.data_len,  cd.lba,        cd.sectors_left, cd.audio_start,
                               cd.audio_end, cd.audio_mode, cd.audio_pos, cd.audio_paused};
    for (uint32_t w : words)
        if (fio_write_u32(w)) return -1;
    if (fio_write(cd.adpcm_ram, kAdpcmRamSize)) return -1;
    const uint32_t a[W_COUNT] = {cd.adpcm_read,    cd.adpcm_write,   cd.adpcm_length,   cd.adpcm_read_delay,
                                 cd.adpcm_pending, 0,                cd.adpcm_fade,     cd.adpcm_playing,
                                 cd.play_addr,     cd.end_addr,      cd.nibble_phase,   uint32_t(cd.decoder_value),
                                 uint32_t(cd.prev_output), cd.spare, cd.fraction,       cd.step_index,
                                 uint32_t(cd.busy), uint32_t(cd.ready)};
    for (uint32_t w : a)
        if (fio_write_u32(w)) return -1;
    return 0;
}

// Indexes, addresses and counters are checked or masked before they are
// taken: a command count or a data position past its buffer refuses the
// section, the rest is masked to its width.
int pce_cd_load_state() {
    if (fio_expect_tag("PC-Engine CD-ROM^2")) return -1;
    PceCd n = cd;
    uint8_t* sector = util_calloc_as<uint8_t>(kSectorSize);
    uint8_t* adpcm = util_calloc_as<uint8_t>(kAdpcmRamSize);
    uint32_t words[9];
    uint32_t a[W_COUNT];
    bool ok = sector && adpcm && cd.sector_buffer && cd.adpcm_ram && !fio_read(n.regs, 16) &&
              !fio_read(n.command, 16);
    if (ok) n.cmd_count = fio_read_u32();
    ok = ok && !fio_read(sector, kSectorSize);
    for (uint32_t& w : words) w = ok ? fio_read_u32() : 0;
    ok = ok && !fio_read(adpcm, kAdpcmRamSize);
    uint8_t raw[4 * W_COUNT];
    ok = ok && !fio_read(raw, sizeof raw);
    for (uint32_t i = 0; i < W_COUNT; i++)
        a[i] = uint32_t(raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 | uint32_t(raw[4 * i + 3]) << 24);
    ok = ok && n.cmd_count < 16 && words[1] <= kSectorSize && words[0] <= kSectorSize;
    if (ok) {
        n.data_pos = words[0];
        n.data_len = words[1];
        n.lba = words[2];
        n.sectors_left = words[3];
        n.audio_start = words[4];
        n.audio_end = words[5];
        n.audio_mode = words[6];
        n.audio_pos = words[7];
        n.audio_paused = words[8];
        n.adpcm_read = a[W_READ] & 0xFFFF;
        n.adpcm_write = a[W_WRITE] & 0xFFFF;
        n.adpcm_length = a[W_LENGTH] & 0xFFFF;
        n.adpcm_read_delay = a[W_READ_DELAY];
        n.adpcm_pending = a[W_PENDING] & 0x6C;
        n.adpcm_fade = a[W_FADE] ? 1 : 0;
        n.adpcm_playing = a[W_PLAYING] ? 1 : 0;
        n.play_addr = a[W_PLAY_ADDR] & 0xFFFF;
        n.end_addr = a[W_END_ADDR] & 0xFFFF;
        n.nibble_phase = a[W_NIBBLE_PHASE] & 1;
        n.decoder_value = std::clamp<int32_t>(int32_t(a[W_DECODER_VALUE]), -2048, 2048);
        n.prev_output = std::clamp<int32_t>(int32_t(a[W_PREV_OUTPUT]), -32767, 32767);
        n.spare = a[W_SPARE];
        n.fraction = a[W_FRACTION] & 0xFFFFFF;
        n.step_index = std::min<uint32_t>(a[W_STEP_INDEX], 48);
        n.busy = std::max<int32_t>(int32_t(a[W_BUSY]), -1);
        n.ready = std::max<int32_t>(int32_t(a[W_READY]), -1);
        std::memcpy(cd.sector_buffer, sector, kSectorSize);
        std::memcpy(cd.adpcm_ram, adpcm, kAdpcmRamSize);
        n.sector_buffer = cd.sector_buffer;
        n.adpcm_ram = cd.adpcm_ram;
        cd = n;
    }
    util_free(&sector);
    util_free(&adpcm);
    return ok ? 0 : -1;
}
