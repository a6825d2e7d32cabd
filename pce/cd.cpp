// pce/cd.cpp - the CD-ROM² interface at $1800: the drive's byte-wise command
// handshake, sector data from the host drive, CD audio played by the host
// drive and followed on a 75 Hz clock, the busy and ready countdowns, the
// fade register and the system card's signature; and the ADPCM voice behind
// $1808-$180E: 64 KB of sample RAM, the transfer from CD sectors, the 4-bit
// decoder and its half-way, end and transfer-done interrupts.
//
// The voice is decoded while the PSG's output is mixed. When no sound is
// asked for (sound off, headless, a driver that stalls), the interface runs
// the decoder itself for every frame without a request and drops the
// samples, so that the play position and its interrupts keep moving.
#include "pce/cd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include "app/audio.h"
#include "app/fio.h"
#include "app/mach.h"
#include "app/resample.h"
#include "app/section.h"
#include "app/settings.h"
#include "app/util.h"
#include "host/cdrom.h"
#include "pce/cpu.h"
#include "pce/machine.h"
#include "pce/mem.h"

namespace {

constexpr uint32_t kSectorSize = 2048;
constexpr uint32_t kAdpcmRamSize = 0x10000;
constexpr uint32_t kMaxSectors = 255;         // a read command counts sectors in one byte
constexpr uint32_t kFrameSlices = 263 * 2;    // one video frame: 263 lines of two slices
constexpr int32_t kGain = 12;

// $1800 status bits.
enum : uint8_t {
    ST_BUSY = 0x80,
    ST_REQ = 0x40,
    ST_MSG = 0x20,
    ST_CD = 0x10,   // command/status phase; also set when a transfer ends
    ST_IN = 0x08,   // data towards the CPU
};

// $1803 and pending interrupt bits.
enum : uint8_t {
    IRQ_READY = 0x40,
    IRQ_DMA_DONE = 0x20,
    IRQ_END = 0x08,
    IRQ_HALF = 0x04,
};

// Commands and the bytes each takes.
enum : uint8_t {
    CMD_TEST_UNIT_READY = 0x00,
    CMD_READ = 0x08,
    CMD_RESET_HANDSHAKE = 0x81,
    CMD_AUDIO_START = 0xD8,
    CMD_AUDIO_STOP = 0xD9,
    CMD_PAUSE = 0xDA,
    CMD_SUBCHANNEL = 0xDD,
    CMD_DIRECTORY = 0xDE,
};

constexpr uint32_t command_length(uint8_t cmd) {
    switch (cmd) {
    case CMD_TEST_UNIT_READY: case CMD_RESET_HANDSHAKE: case CMD_PAUSE: return 1;
    case CMD_SUBCHANNEL: return 2;
    case CMD_READ: case CMD_AUDIO_START: case CMD_AUDIO_STOP: case CMD_DIRECTORY: return 6;
    default: return 0;   // unknown: dropped after its first byte
    }
}

constexpr std::array<uint8_t, 256> make_bin2bcd() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; v++) t[v] = uint8_t(v + 6 * (v / 10));
    return t;
}
constexpr std::array<uint8_t, 256> make_bcd2bin() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; v++) t[v] = uint8_t(v - 6 * (v / 16));
    return t;
}
constexpr std::array<uint8_t, 256> kBin2Bcd = make_bin2bcd();
constexpr std::array<uint8_t, 256> kBcd2Bin = make_bcd2bin();

// OKI / Dialogic ADPCM: step sizes, and per nibble the multiplier of
// step / 8 and the step index adjustment.
constexpr int32_t kSteps[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
constexpr int32_t kMultiplier[16] = {1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15};
constexpr int32_t kIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct PceCd {
    uint32_t adpcm_option = 1;    // setting 18
    uint8_t regs[16];             // $1800-$180F as seen by the CPU
    uint8_t command[16];
    uint32_t cmd_count;
    uint8_t* sector_buffer;       // the current sector or a command's reply
    uint32_t data_pos, data_len;
    uint32_t lba;                 // next sector to read
    uint32_t sectors_left;        // after the current one
    uint32_t audio_start, audio_end;   // absolute frames, 75 a second
    uint32_t audio_mode;          // 1 repeats
    uint32_t audio_pos;           // 0 when nothing is followed
    uint32_t audio_track;
    uint32_t audio_paused;        // a CD fade-out holds the audio
    int32_t busy, ready;          // 1/75 s countdowns, -1 idle
    uint32_t clock75;             // 75 per slice; a tick at each 31440
    uint32_t span;                // slices from one slice event to the next
    uint32_t countdown;           // slices left in this span
    uint32_t drive_open;          // this run opened the host drive
    uint32_t idle_time;           // since the last sound request, 1/(75 x 31440) s
    // ADPCM
    uint8_t* adpcm_ram;           // two samples a byte, high nibble first
    uint32_t adpcm_read, adpcm_write, adpcm_length;   // 16 bits each
    uint32_t adpcm_read_delay;    // data port reads still answered with 0
    uint32_t adpcm_pending;       // interrupt bits for the next slice end
    uint32_t adpcm_fade;
    uint32_t adpcm_playing;
    uint32_t play_addr, end_addr;  // 16 bits each
    uint32_t nibble_phase;        // 1: the low nibble of play_addr is next
    int32_t decoder_value;
    int32_t prev_output;          // output before the last decoded sample
    uint32_t spare;
    uint32_t fraction;            // 24-bit position between samples
    uint32_t step_index;          // 0..48
};

PceCd cd;

// The interrupt bits are raised by the mix, which may run on the sound
// driver's thread, and taken at every slice end on the main thread.
void raise_irq(uint32_t bits) {
    std::atomic_ref<uint32_t>(cd.adpcm_pending).fetch_or(bits, std::memory_order_relaxed);
}

int32_t frame_arg(uint32_t frame) { return int32_t(std::min<uint32_t>(frame, INT32_MAX)); }

void play_frames(uint32_t from, uint32_t to) { cdrom_play_frames(frame_arg(from), frame_arg(to)); }

// The slices between two events of the interface: the next 1/75 s tick,
// or every slice while a transfer to ADPCM RAM is armed.
void schedule() {
    cd.span = cd.regs[0xB] & 0x02 ? 1 : (PCE_SLICES_PER_SECOND - cd.clock75 + 74) / 75;
    cd.countdown = cd.span;
}

// Takes the slices run in this span into the clock (no tick is due yet).
void catch_up() {
    cd.clock75 += 75 * (cd.span - cd.countdown);
    cd.span = cd.countdown;
}

void set_status(uint8_t bits) { cd.regs[0] = uint8_t((cd.regs[0] & 7) | bits); }

void place_reply(const uint8_t* bytes, uint32_t length) {
    std::memcpy(cd.sector_buffer, bytes, length);
    cd.data_pos = 0;
    cd.data_len = length;
    cd.sectors_left = 0;
}

// Bytes 2-4 of an audio command as minute, second, frame in BCD; a whole
// number of minutes names the start of track M instead. A data track's
// start comes back negated from the drive: its magnitude is the frame.
uint32_t frame_address() {
    const uint32_t m = kBcd2Bin[cd.command[2]], s = kBcd2Bin[cd.command[3]], f = kBcd2Bin[cd.command[4]];
    const uint32_t frame = 4500 * m + 75 * s + f;
    if (frame % 4500) return frame;
    if (cd.command[0] == CMD_AUDIO_START) cd.audio_track = m;
    const int32_t start = cdrom_track_start(int(m));
    return start < 0 ? uint32_t(-int64_t(start)) : uint32_t(start);
}

// Minute, second, frame of a frame address in BCD.
void put_msf(uint8_t* out, uint32_t frame) {
    out[0] = kBin2Bcd[frame / 4500 % 256];
    out[1] = kBin2Bcd[frame / 75 % 60];
    out[2] = kBin2Bcd[frame % 75];
}

uint32_t magnitude(int32_t frame) { return frame < 0 ? uint32_t(-int64_t(frame)) : uint32_t(frame); }

void subchannel_reply() {
    const uint32_t p = cd.audio_pos;
    const uint8_t idle = p ? 0 : 0xFF;
    // Nothing followed but a start set: the position has no BCD form, zeros stand for it.
    const uint32_t r = p >= cd.audio_start ? p - cd.audio_start : 0;
    uint8_t reply[10] = {uint8_t(p ? 0 : 2), idle, kBin2Bcd[cd.audio_track & 0xFF], idle,
                         kBin2Bcd[r / 4500 % 90], kBin2Bcd[r / 75 % 60], kBin2Bcd[r % 75], idle, idle, idle};
    place_reply(reply, sizeof reply);
}

void directory_reply() {
    uint8_t reply[4] = {};
    switch (cd.command[1]) {
    case 0:
        reply[0] = 0x01;
        reply[1] = uint8_t(cdrom_last_track());
        place_reply(reply, 2);
        break;
    case 1:
        put_msf(reply, magnitude(cdrom_last_track_start()));
        place_reply(reply, 3);
        break;
    case 2: {
        const int32_t s = cdrom_track_start(kBcd2Bin[cd.command[2]]);
        put_msf(reply, magnitude(s));
        reply[3] = s < 0 ? 4 : 0;
        place_reply(reply, 4);
        break;
    }
    default: break;
    }
}

// A whole command has arrived in cd.command.
void run_command() {
    const uint8_t* c = cd.command;
    switch (c[0]) {
    case CMD_TEST_UNIT_READY:
        cd.regs[0] = 0xD8;
        cd.audio_paused = 0;
        cd.busy = 15;
        break;
    case CMD_READ:
        // A count of 0 reads nothing: the transfer is over at once.
        pce_cd_start_read(uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3], c[4]);
        set_status(c[4] ? ST_BUSY | ST_IN : ST_BUSY | ST_REQ | ST_CD | ST_IN);
        cd.audio_mode = cd.audio_pos = cd.audio_paused = 0;
        cd.busy = c[4] ? -1 : 5;
        cd.ready = 5;
        break;
    case CMD_RESET_HANDSHAKE:
        cd.regs[0] = ST_REQ;
        cd.busy = -1;
        break;
    case CMD_AUDIO_START:
        cd.audio_start = frame_address();
        cd.audio_end = 0;
        set_status(0xD8);
        cd.audio_mode = cd.audio_pos = 0;
        cd.busy = 5;
        if (c[1] & 1) play_frames(cd.audio_start, 0);
        break;
    case CMD_AUDIO_STOP:
        cd.audio_end = frame_address();
        set_status(0xD8);
        cd.audio_mode = c[1] & 7;
        cd.audio_pos = cd.audio_start;
        cd.busy = cd.audio_mode == 2 ? int32_t(std::min<uint32_t>(cd.audio_end - cd.audio_start, INT32_MAX)) : 5;
        if (cd.audio_end < cd.audio_start) {
            cd.audio_mode = cd.audio_pos = 0;
            cd.busy = 0;
        }
        play_frames(cd.audio_start, cd.audio_end);
        break;
    case CMD_PAUSE:
        set_status(0xD8);
        cd.audio_mode = cd.audio_pos = cd.audio_paused = 0;
        cd.busy = 5;
        cdrom_stop();
        break;
    case CMD_SUBCHANNEL:
        set_status(0xC8);
        cd.busy = 1;
        subchannel_reply();
        break;
    case CMD_DIRECTORY:
        set_status(0xC8);
        cd.busy = 5;
        directory_reply();
        break;
    default: break;
    }
}

// Takes the byte in $1801 as the next command byte.
void pce_cd_execute_command() {
    cd.command[cd.cmd_count & 15] = cd.regs[1];
    if (cd.cmd_count) {
        set_status(0xD0);
        cd.busy = -1;
    }
    cd.ready = -1;
    cd.cmd_count++;
    const uint32_t length = command_length(cd.command[0]);
    if (cd.cmd_count < length) return;
    run_command();
    cd.cmd_count = 0;
}

// $1802 bit 7 is the acknowledge line of the handshake.
void handshake(uint32_t value) {
    const uint8_t before = cd.regs[2], status = cd.regs[0];
    if (!(before & 0x80) && (value & 0x80)) {
        cd.regs[0] &= uint8_t(~ST_REQ);
    } else if ((before & 0x80) && !(value & 0x80)) {
        cd.regs[0] |= ST_REQ;
        if (status & ST_IN) {
            if (status & ST_CD) cd.regs[0] |= ST_MSG;
            pce_cd_data_advance();
        } else {
            pce_cd_execute_command();
        }
    }
    cd.regs[2] = uint8_t(value);
}

void set_adpcm_fade(uint32_t on) {
    AudioLock lock;
    cd.adpcm_fade = on;
}

// $180F: bits 1-3 choose a fade.
void fade(uint32_t value) {
    switch (value & 0x0E) {
    case 0:
        if (cd.audio_paused) cdrom_resume();
        cd.audio_paused = 0;
        set_adpcm_fade(0);
        break;
    case 8: case 12:
        cdrom_stop();
        cd.audio_paused = 1;
        break;
    case 10: case 14:
        set_adpcm_fade(1);
        break;
    default: break;
    }
}

void adpcm_render(int16_t* out, int32_t frames, int32_t rate, bool linear);

// Counted at the 75 Hz ticks in units of 1/(75 x 31440) s: a whole frame
// beyond the one a sound request was due in means that no sound is being
// made, and the voice runs one frame's samples here for every frame that
// passes so.
// A request on the sound driver's thread clears the count under the audio
// lock, so it is looked at again under that lock before anything is run.
void idle_voice() {
    constexpr uint32_t kFrame = kFrameSlices * 75;
    std::atomic_ref<uint32_t> idle(cd.idle_time);
    if (idle.fetch_add(PCE_SLICES_PER_SECOND, std::memory_order_relaxed) + PCE_SLICES_PER_SECOND < 2 * kFrame) return;
    AudioLock lock;
    while (idle.load(std::memory_order_relaxed) >= 2 * kFrame) {
        idle.fetch_sub(kFrame, std::memory_order_relaxed);
        if (cd.adpcm_playing || cd.decoder_value) adpcm_render(nullptr, kFrameSlices, PCE_SLICES_PER_SECOND, true);
    }
}

// One 1/75 s tick: the countdowns and the followed audio position.
void tick75() {
    if (cd.busy == 0) cd.regs[0] &= uint8_t(~ST_BUSY);
    if (cd.busy > -1) cd.busy--;
    if (cd.ready == 0) {
        cd.regs[0] |= ST_REQ;
        if (cd.regs[2] & 0x40) {
            AudioLock lock;
            cd.regs[3] = uint8_t((cd.regs[3] & 0x9F) | IRQ_READY);
            raise_irq(IRQ_READY);
        }
    }
    if (cd.ready > -1) cd.ready--;
    idle_voice();
    if (!cd.audio_paused && cd.audio_pos) {
        cd.audio_pos++;
        if (cd.audio_pos >= cd.audio_end) {
            if (cd.audio_mode == 1) {
                play_frames(cd.audio_start, cd.audio_end);
                cd.audio_pos = cd.audio_start;
            } else {
                cd.audio_pos = 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// ADPCM

uint8_t pce_adpcm_read_peek() { return cd.adpcm_read_delay ? 0 : cd.adpcm_ram[cd.adpcm_read]; }

void pce_adpcm_read_advance() {
    if (cd.regs[0xD] & 0x08) return;
    if (cd.adpcm_read_delay) cd.adpcm_read_delay--;
    else cd.adpcm_read = (cd.adpcm_read + 1) & 0xFFFF;
}

void pce_adpcm_write_byte(uint32_t value) {
    cd.adpcm_ram[cd.adpcm_write] = uint8_t(value);
    cd.adpcm_write = (cd.adpcm_write + 1) & 0xFFFF;
}

void clear_decoder() {
    cd.nibble_phase = 0;
    cd.decoder_value = cd.prev_output = 0;
    cd.step_index = 0;
}

// $180B: transfer control.
void adpcm_transfer_control(uint32_t value) {
    if (value & 0x02) {
        cd.regs[3] &= uint8_t(~IRQ_DMA_DONE);
        cd.regs[0xC] |= 0x84;
        cd.adpcm_read = cd.adpcm_write;
    } else if (value == 0) {
        cd.regs[3] &= uint8_t(~IRQ_DMA_DONE);
        set_status(0xD8);
        cd.busy = 5;
    }
    catch_up();
    cd.regs[0xB] = uint8_t(value);
    schedule();
}

// $180D: control; $1808/$1809 hold the operand.
void adpcm_control(uint32_t value) {
    const uint32_t operand = cd.regs[8] | uint32_t(cd.regs[9]) << 8;
    if (value & 0x03) cd.adpcm_write = operand;
    if (value & 0x08) {
        cd.adpcm_read = operand;
        cd.adpcm_read_delay = 1;
    }
    if (value & 0x10) cd.adpcm_length = operand;
    if ((value & 0x60) == 0x60) {
        cd.regs[0xC] = uint8_t((cd.regs[0xC] & 0xF2) | 0x08);
        cd.adpcm_playing = 1;
        cd.play_addr = cd.adpcm_read;
        cd.end_addr = (cd.adpcm_read + cd.adpcm_length - 1) & 0xFFFF;
        clear_decoder();
    } else if ((value & 0x60) == 0) {
        cd.regs[0xC] = uint8_t((cd.regs[0xC] & 0xF2) | 0x01);
        cd.regs[3] &= 0xF3;
        cd.adpcm_playing = 0;
    }
    if (value & 0x80) {
        cd.regs[0xC] = 0;
        cd.adpcm_playing = 0;
        cd.adpcm_read = cd.adpcm_write = cd.play_addr = cd.end_addr = 0;
        clear_decoder();
    }
    cd.regs[0xD] = uint8_t(value);
}

// The CD-to-ADPCM transfer, every slice while $180B bit 1 is set: up to
// four whole sectors at a time, then the transfer-done interrupt once the
// read has ended.
void pce_adpcm_dma() {
    if (!(cd.regs[0xB] & 0x02) || cd.data_len != kSectorSize) return;
    for (int n = 0; n < 4 && cd.data_len == kSectorSize; n++) {
        {
            AudioLock lock;
            const uint32_t first = std::min(kSectorSize, kAdpcmRamSize - cd.adpcm_write);
            std::memcpy(cd.adpcm_ram + cd.adpcm_write, cd.sector_buffer, first);
            std::memcpy(cd.adpcm_ram, cd.sector_buffer + first, kSectorSize - first);
            cd.adpcm_write = (cd.adpcm_write + kSectorSize) & 0xFFFF;
        }
        pce_cd_next_sector();
    }
    if (cd.data_len == kSectorSize) return;
    AudioLock lock;
    cd.end_addr = (cd.adpcm_write - 1) & 0xFFFF;
    cd.regs[0] |= ST_CD;
    cd.regs[0xC] &= 0x7B;
    cd.regs[3] = uint8_t((cd.regs[3] & 0x9F) | IRQ_DMA_DONE);
    raise_irq(IRQ_DMA_DONE);
    pce_cpu_break_slice();
}

// The next sample: the half-way and end marks are passed at the start of a
// byte. True when the end was reached.
bool decode_nibble(bool linear) {
    uint32_t nibble;
    bool end = false;
    if (cd.nibble_phase) {
        nibble = cd.adpcm_ram[cd.play_addr] & 15;
        cd.play_addr = (cd.play_addr + 1) & 0xFFFF;
        cd.nibble_phase = 0;
    } else {
        if (cd.play_addr == (cd.end_addr ^ 0x8000)) {
            cd.regs[3] = uint8_t((cd.regs[3] & 0x93) | IRQ_HALF);
            raise_irq(IRQ_HALF);
        }
        if (cd.play_addr == cd.end_addr) {
            cd.regs[3] = uint8_t((cd.regs[3] & 0x93) | IRQ_END);
            raise_irq(IRQ_END);
            cd.regs[0xC] = uint8_t((cd.regs[0xC] & 0xF2) | 0x08);
            end = true;
        }
        nibble = cd.adpcm_ram[cd.play_addr] >> 4;
        cd.nibble_phase = 1;
    }
    const int32_t limit = linear ? 2048 : 1024;
    cd.decoder_value = std::clamp(cd.decoder_value + kSteps[cd.step_index] * kMultiplier[nibble] / 8, -limit, limit);
    cd.step_index = uint32_t(std::clamp<int32_t>(int32_t(cd.step_index) + kIndexStep[nibble], 0, 48));
    return end;
}

inline int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32767, 32767)); }

// The decoded level is the voice's one-sample source: every sample the step
// passes decodes the next nibble into it. Interpolated, the output blends
// from the level before and is clamped; plain, it wraps.
constexpr ResampleMode kPlainVoice{.interp = RESAMPLE_PLAIN, .mono = true};
constexpr ResampleMode kLinearVoice{.interp = RESAMPLE_LINEAR, .add = RESAMPLE_CLAMP, .mono = true, .truncate = true};
constexpr ResampleMode kSilentVoice{.interp = RESAMPLE_LINEAR, .mono = true, .discard = true, .truncate = true};
constexpr uint64_t kMaxStep = uint64_t(1) << 48;

// Runs the voice for `frames` output frames at `rate` Hz and adds it to
// `out` (two samples a frame, the same value in each); with no buffer the
// samples are dropped and only the decoder moves.
void adpcm_render(int16_t* out, int32_t frames, int32_t rate, bool linear) {
    const int32_t gain = cd.adpcm_option && !cd.adpcm_fade ? kGain : 0;
    // Silent or ended: the last level fades one step a frame toward 0.
    auto fade_out = [&](int32_t from) {
        for (int32_t i = from; i < frames && cd.decoder_value; i++) {
            if (out) {
                int16_t* s = out + 2 * size_t(i);
                s[0] = clamp16(s[0] + cd.decoder_value * gain);
                s[1] = clamp16(s[1] + cd.decoder_value * gain);
            }
            cd.decoder_value += cd.decoder_value > 0 ? -1 : 1;
        }
    };
    if (!cd.adpcm_playing) {
        fade_out(0);
        return;
    }
    ResampleVoice v;
    v.step = resample_step(double(32000 / (16 - (cd.regs[0xE] & 15))), rate, kMaxStep);
    v.phase = cd.fraction;
    v.vol[0] = gain;
    v.prev[0] = cd.prev_output;
    const int32_t* level = &cd.decoder_value;
    resample_begin(v, level);
    const ResampleOut o{out};
    // Interpolated, the end of the range ends the voice's run in this request.
    auto next = [linear](uint32_t) { return decode_nibble(linear) && linear; };
    int32_t done;
    if (!out) done = resample_mix<kSilentVoice>(v, level, o, frames, next);
    else if (linear) done = resample_mix<kLinearVoice>(v, level, o, frames, next);
    else done = resample_mix<kPlainVoice>(v, level, o, frames, next);
    cd.prev_output = v.prev[0];
    cd.fraction = uint32_t(v.phase & 0xFFFFFF);
    if (done < frames) fade_out(done);
}

// The end of a span: the transfer step, then the clock and its tick.
__attribute__((noinline)) void slice_event() {
    if (cd.regs[0xB] & 0x02) pce_adpcm_dma();
    cd.clock75 += 75 * cd.span;
    if (cd.clock75 >= PCE_SLICES_PER_SECOND) {
        cd.clock75 -= PCE_SLICES_PER_SECOND;
        tick75();
    }
    schedule();
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

int pce_cd_init() {
    pce_cd_fini();
    cd.sector_buffer = util_calloc_as<uint8_t>(kSectorSize);
    cd.adpcm_ram = util_calloc_as<uint8_t>(kAdpcmRamSize);
    if (!cd.sector_buffer || !cd.adpcm_ram) return -1;
    pce_cd_reset();
    return 0;
}

// The buffers keep their contents, the drive stays as it is.
void pce_cd_reset() {
    AudioLock lock;
    PceCd n{};
    n.sector_buffer = cd.sector_buffer;
    n.adpcm_ram = cd.adpcm_ram;
    n.adpcm_option = cd.adpcm_option;
    n.drive_open = cd.drive_open;
    n.busy = n.ready = -1;
    cd = n;
    schedule();
}

void pce_cd_fini() {
    cdrom_close();
    cd.drive_open = 0;
    AudioLock lock;
    cd.adpcm_playing = 0;
    util_free(&cd.sector_buffer);
    util_free(&cd.adpcm_ram);
}

void pce_cd_attach() {
    pce_mem_attach_cd_ram();
    cdrom_open();
    cd.drive_open = 1;
}

// ---------------------------------------------------------------------------
// Registers.

uint8_t pce_cd_read(uint32_t offset) {
    if (offset >= 0xC1) {
        static constexpr uint8_t kSignature[4] = {0x00, 0xAA, 0x55, 0x03};
        return kSignature[offset & 3];
    }
    switch (offset & 15) {
    case 0x1: return pce_cd_data_peek();
    case 0x8: {
        const uint8_t v = pce_cd_data_peek();
        pce_cd_data_advance();
        return v;
    }
    case 0xA: {
        const uint8_t v = pce_adpcm_read_peek();
        pce_adpcm_read_advance();
        return v;
    }
    case 0x3: case 0xC: {
        AudioLock lock;   // the mix sets their ADPCM bits
        return cd.regs[offset & 15];
    }
    default: return cd.regs[offset & 15];
    }
}

void pce_cd_write(uint32_t offset, uint32_t value) {
    value &= 0xFF;
    const uint32_t reg = offset & 15;
    switch (reg) {
    case 0x0:
        if (value == 0x81) {
            cd.regs[0] = 0xD0;
            cd.busy = -1;
        }
        break;
    case 0x1:
        cd.regs[1] = uint8_t(value);
        if (cd.cmd_count == 0 && value == 0x81) {
            cd.regs[0] = ST_REQ;
            cd.busy = -1;
        }
        break;
    case 0x2: handshake(value); break;
    case 0x4: {
        if (value & 0x02) pce_cd_attach();
        AudioLock lock;
        cd.regs[4] = uint8_t(value);
        cd.busy = cd.ready = -1;
        cd.audio_mode = cd.audio_pos = cd.audio_paused = 0;
        cd.regs[3] = 0;
        cd.regs[0xC] = 1;
        cd.regs[0xD] = 0;
        cd.adpcm_playing = cd.adpcm_fade = 0;
        break;
    }
    case 0x8: case 0x9: cd.regs[reg] = uint8_t(value); break;
    case 0xE: {
        AudioLock lock;
        cd.regs[reg] = uint8_t(value);
        break;
    }
    case 0xA:
        if (!(cd.regs[0xD] & 0x03)) {
            AudioLock lock;
            pce_adpcm_write_byte(value);
        }
        break;
    case 0xB: {
        AudioLock lock;
        adpcm_transfer_control(value);
        break;
    }
    case 0xD: {
        AudioLock lock;
        adpcm_control(value);
        break;
    }
    case 0xF:
        cd.regs[0xF] = uint8_t(value);
        fade(value);
        break;
    default: break;   // $1803, $1805-$1807, $180C
    }
}

// Every slice counts down to the next event of the interface.
void pce_cd_slice_step() {
    if (--cd.countdown == 0) slice_event();
}

// ---------------------------------------------------------------------------
// Sector stream.

void pce_cd_start_read(uint32_t lba, uint32_t count) {
    cd.lba = lba;
    cd.sectors_left = count;
    cd.data_pos = 0;
    if (count == 0) {
        cd.sector_buffer[0] = 0;
        cd.data_len = 0;
        return;
    }
    cdrom_read_sector(cd.sector_buffer, cd.lba);
    cd.lba++;
    cd.sectors_left--;
    cd.data_len = kSectorSize;
}

void pce_cd_next_sector() {
    if (cd.sectors_left >= 1) {
        cdrom_read_sector(cd.sector_buffer, cd.lba);
        cd.sectors_left--;
        cd.lba++;
        cd.data_pos = 0;
        cd.data_len = kSectorSize;
    } else if (cd.data_len) {
        // The last byte is taken: the status phase follows.
        cd.regs[0] |= ST_CD;
        if (cd.command[0] == CMD_READ) cd.busy = 5;
        cd.sector_buffer[0] = 0;
        cd.data_pos = cd.data_len = 0;
    } else {
        cd.regs[0] |= ST_BUSY;
        cd.busy = cd.command[0] == CMD_SUBCHANNEL ? 1 : 5;
        cd.sector_buffer[0] = 0;
        cd.data_pos = 0;
    }
}

void pce_cd_data_advance() {
    cd.data_pos++;
    if (cd.data_pos >= cd.data_len) pce_cd_next_sector();
}

uint8_t pce_cd_data_peek() { return cd.data_pos < cd.data_len ? cd.sector_buffer[cd.data_pos] : 0; }

// ---------------------------------------------------------------------------
// Interrupts, sound, settings.

int pce_adpcm_irq_step() {
    std::atomic_ref<uint32_t> pending(cd.adpcm_pending);
    if (!pending.load(std::memory_order_relaxed)) return 0;
    return int(pending.exchange(0, std::memory_order_relaxed));
}

int pce_adpcm_mix(SoundRequest* req) {
    if (!req || !req->buffer || req->frames <= 0 || req->rate <= 0 || !cd.adpcm_ram) return 0;
    std::atomic_ref<uint32_t>(cd.idle_time).store(0, std::memory_order_relaxed);
    // Four bytes a sample frame whatever the stereo flag says, as every
    // driver and the PSG take a request.
    adpcm_render(req->buffer, req->frames, req->rate, req->linear != 0);
    return 0;
}

int pce_cd_get_option(int id) { return id == SETTING_PCE_ADPCM ? int(cd.adpcm_option) : 0; }

void pce_cd_set_option(int id, int value) {
    if (id == SETTING_PCE_ADPCM) cd.adpcm_option = uint32_t(value);
}

// ---------------------------------------------------------------------------
// State section.

namespace {

// The words after the ADPCM RAM, in their stored order.
enum {
    W_READ, W_WRITE, W_LENGTH, W_READ_DELAY, W_PENDING, W_RESERVED, W_FADE, W_PLAYING, W_PLAY_ADDR,
    W_END_ADDR, W_NIBBLE_PHASE, W_DECODER_VALUE, W_PREV_OUTPUT, W_SPARE, W_FRACTION, W_STEP_INDEX,
    W_BUSY, W_READY, W_COUNT
};

// The words after the sector buffer.
enum {
    D_DATA_POS, D_DATA_LEN, D_LBA, D_SECTORS_LEFT, D_AUDIO_START, D_AUDIO_END, D_AUDIO_MODE, D_AUDIO_POS,
    D_AUDIO_PAUSED, D_COUNT
};

}  // namespace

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
// audio_track, the 75 Hz clock and the sound-request count are not stored.
int pce_cd_save_state() {
    if (!cd.sector_buffer || !cd.adpcm_ram) return -1;
    SectionWriter w;
    section_begin(&w, "PC-Engine CD-ROM^2");
    section_bytes(&w, cd.regs, 16);
    section_bytes(&w, cd.command, 16);
    section_u32(&w, cd.cmd_count);
    section_bytes(&w, cd.sector_buffer, kSectorSize);
    const uint32_t d[D_COUNT] = {cd.data_pos,  cd.data_len,  cd.lba,        cd.sectors_left, cd.audio_start,
                                 cd.audio_end, cd.audio_mode, cd.audio_pos, cd.audio_paused};
    section_u32s(&w, d, D_COUNT);
    section_bytes(&w, cd.adpcm_ram, kAdpcmRamSize);
    const uint32_t a[W_COUNT] = {cd.adpcm_read,    cd.adpcm_write,   cd.adpcm_length,   cd.adpcm_read_delay,
                                 cd.adpcm_pending, 0,                cd.adpcm_fade,     cd.adpcm_playing,
                                 cd.play_addr,     cd.end_addr,      cd.nibble_phase,   uint32_t(cd.decoder_value),
                                 uint32_t(cd.prev_output), cd.spare, cd.fraction,       cd.step_index,
                                 uint32_t(cd.busy), uint32_t(cd.ready)};
    section_u32s(&w, a, W_COUNT);
    return section_end(&w);
}

// Everything is read into a copy first. A command count, data position or
// length past the buffer, or more sectors left than a command can ask for,
// refuses the section; addresses, flags and levels are masked to their
// widths. A state of a run that had the drive attached attaches it here too.
int pce_cd_load_state() {
    SectionReader r;
    if (section_begin(&r, "PC-Engine CD-ROM^2")) return -1;
    if (!cd.sector_buffer || !cd.adpcm_ram) return -1;
    catch_up();
    PceCd n = cd;
    uint8_t* sector = util_calloc_as<uint8_t>(kSectorSize);
    uint8_t* adpcm = util_calloc_as<uint8_t>(kAdpcmRamSize);
    uint32_t d[D_COUNT], a[W_COUNT];
    bool ok = sector && adpcm;
    if (ok) {
        section_bytes(&r, n.regs, 16);
        section_bytes(&r, n.command, 16);
        section_u32(&r, &n.cmd_count);
        section_bytes(&r, sector, kSectorSize);
        section_u32s(&r, d, D_COUNT);
        section_bytes(&r, adpcm, kAdpcmRamSize);
        section_u32s(&r, a, W_COUNT);
        ok = section_end(&r) == 0 && n.cmd_count < 16 && d[D_DATA_POS] <= kSectorSize &&
             d[D_DATA_LEN] <= kSectorSize && d[D_SECTORS_LEFT] <= kMaxSectors;
    }
    if (ok) {
        n.data_pos = d[D_DATA_POS];
        n.data_len = d[D_DATA_LEN];
        n.lba = d[D_LBA];
        n.sectors_left = d[D_SECTORS_LEFT];
        n.audio_start = d[D_AUDIO_START];
        n.audio_end = d[D_AUDIO_END];
        n.audio_mode = d[D_AUDIO_MODE] & 7;
        n.audio_pos = d[D_AUDIO_POS];
        n.audio_paused = d[D_AUDIO_PAUSED] ? 1 : 0;
        n.adpcm_read = a[W_READ] & 0xFFFF;
        n.adpcm_write = a[W_WRITE] & 0xFFFF;
        n.adpcm_length = a[W_LENGTH] & 0xFFFF;
        n.adpcm_read_delay = std::min<uint32_t>(a[W_READ_DELAY], 1);
        n.adpcm_pending = a[W_PENDING] & (IRQ_READY | IRQ_DMA_DONE | IRQ_END | IRQ_HALF);
        n.adpcm_fade = a[W_FADE] ? 1 : 0;
        n.adpcm_playing = a[W_PLAYING] ? 1 : 0;
        n.play_addr = a[W_PLAY_ADDR] & 0xFFFF;
        n.end_addr = a[W_END_ADDR] & 0xFFFF;
        n.nibble_phase = a[W_NIBBLE_PHASE] & 1;
        n.decoder_value = std::clamp<int32_t>(int32_t(a[W_DECODER_VALUE]), -2048, 2048);
        n.prev_output = std::clamp<int32_t>(int32_t(a[W_PREV_OUTPUT]), -2048 * kGain, 2048 * kGain);
        n.spare = a[W_SPARE];
        n.fraction = a[W_FRACTION] & 0xFFFFFF;
        n.step_index = std::min<uint32_t>(a[W_STEP_INDEX], 48);
        n.busy = std::max<int32_t>(int32_t(a[W_BUSY]), -1);
        n.ready = std::max<int32_t>(int32_t(a[W_READY]), -1);
        AudioLock lock;
        std::memcpy(cd.sector_buffer, sector, kSectorSize);
        std::memcpy(cd.adpcm_ram, adpcm, kAdpcmRamSize);
        n.sector_buffer = cd.sector_buffer;
        n.adpcm_ram = cd.adpcm_ram;
        cd = n;
        schedule();
    }
    util_free(&sector);
    util_free(&adpcm);
    if (!ok) return -1;
    if (pce_mem_cd_attached() && !cd.drive_open) {
        cdrom_open();
        cd.drive_open = 1;
    }
    if (!cd.audio_paused && cd.audio_pos) play_frames(cd.audio_pos, cd.audio_end);
    return 0;
}
