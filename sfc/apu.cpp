// sfc/apu.cpp - the sound unit's face towards both processors: the four
// ports, the sound CPU's I/O page $F0-$FF (CONTROL, the DSP address and data,
// the port latches, three timers), the boot image at $FFC0, the per-line
// step, and the unit's lifecycle, state section and settings.
//
// The ports are two sets of four latches: the 65816 writes the sound RAM
// bytes $F4-$F7, which the sound CPU reads; the sound CPU's writes there go
// to the output latches, which the 65816 reads.
#include "sfc/apu.h"

#include <cstring>

#include "app/audio.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/util.h"
#include "sfc/dsp.h"
#include "sfc/spc.h"

// The boot program: takes blocks from the 65816 through the ports and jumps
// to the last block's address. Ports 0 and 1 first show $AA and $BB; the
// 65816 puts a destination in ports 2-3, a nonzero port 1 and $CC in port 0,
// and waits for its echo. Each byte then comes in port 1 with its index in
// port 0, echoed back. A port 0 value 1 to 128 ahead of the next index starts
// a new block (port 1 nonzero) or runs the program at ports 2-3 (port 1 zero).
// The destination pointer is kept at $00-$01; X stays $FF throughout.
const uint8_t SFC_BOOT_ROM[64] = {
    0x20,              // FFC0  clrp
    0xCD, 0xFF,        // FFC1  mov x,#$ff
    0xBD,              // FFC3  mov sp,x
    0x8F, 0xAA, 0xF4,  // FFC4  mov $f4,#$aa
    0x8F, 0xBB, 0xF5,  // FFC7  mov $f5,#$bb
    0x78, 0xCC, 0xF4,  // FFCA  cmp $f4,#$cc        wait for the first kick
    0xD0, 0xFB,        // FFCD  bne $ffca
    0xBA, 0xF6,        // FFCF  movw ya,$f6         block: destination from ports 2-3
    0xDA, 0x00,        // FFD1  movw $00,ya
    0xBA, 0xF4,        // FFD3  movw ya,$f4         a = kick, y = port 1
    0xC4, 0xF4,        // FFD5  mov $f4,a           echo the kick
    0xDD,              // FFD7  mov a,y
    0xD0, 0x03,        // FFD8  bne $ffdd
    0x1F, 0x01, 0xFF,  // FFDA  jmp [$ff01+x]       the word at $0000
    0xE4, 0xF4,        // FFDD  mov a,$f4           wait for index 0
    0xD0, 0xFC,        // FFDF  bne $ffdd
    0xFD,              // FFE1  mov y,a
    0x7E, 0xF4,        // FFE2  cmp y,$f4           next index?
    0x30, 0xE9,        // FFE4  bmi $ffcf           port 0 ahead: a new block
    0xD0, 0xFA,        // FFE6  bne $ffe2
    0xE4, 0xF5,        // FFE8  mov a,$f5
    0xD7, 0x00,        // FFEA  mov [$00]+y,a
    0xCB, 0xF4,        // FFEC  mov $f4,y           echo the index
    0xFC,              // FFEE  inc y
    0xD0, 0xF1,        // FFEF  bne $ffe2
    0xAB, 0x01,        // FFF1  inc $01             the next page
    0x2F, 0xED,        // FFF3  bra $ffe2
};

namespace {

constexpr uint32_t kRamSize = 0x10000;
constexpr uint32_t kBootBase = 0xFFC0;
constexpr int32_t kTimerTick = 31440;   // units of timer time per tick: lines in two seconds

// What the state section holds besides the sound RAM, the core and the DSP.
struct SfcApu {
    uint8_t out_latch[16];     // the sound CPU's writes to $F4-$F7 (and $F8, $F9, $FD-$FF)
    uint8_t timer_stage[3];
    int32_t timer_acc01;       // timer time shared by timers 0 and 1
    int32_t timer_acc2;
    uint8_t rom_shadow[64];    // the RAM under the boot image while it is mapped
    uint8_t reserved_a, reserved_b;
    uint32_t reserved_c, reserved_d;
};

SfcApu apu;

// Not part of the state file; they keep their values across machine restarts.
struct SfcSoundSettings {
    int32_t voice_switch[8] = {1, 1, 1, 1, 1, 1, 1, 1};   // 61-68
    int32_t main_switch = 1;                              // 69
    int32_t echo_switch = 1;                              // 70
    int32_t keep_tempo = 1;                               // 71
    int32_t dsp_clock = 32100;                            // 72
};

SfcSoundSettings settings;

inline uint8_t* ram() { return spc_memory.ram; }

// A tick of timer i; the counter at $FD + i counts modulo 16, a target of 0
// divides by 256.
void timer_tick(int i) {
    apu.timer_stage[i] = uint8_t(apu.timer_stage[i] + 1);
    if (apu.timer_stage[i] == ram()[0xFA + i]) {
        apu.timer_stage[i] = 0;
        ram()[0xFD + i] = uint8_t((ram()[0xFD + i] + 1) & 15);
    }
}

// The ticks that timer time above 0 makes, taken off it.
int32_t timer_ticks(int32_t& acc) {
    if (acc <= 0) return 0;
    const int32_t k = (acc + kTimerTick - 1) / kTimerTick;
    acc -= k * kTimerTick;
    return k;
}

// CONTROL: a timer bit that goes from 0 to 1 restarts that timer; bits 4 and
// 5 clear the input latches of ports 0-1 and 2-3; bit 7 maps the boot image.
void write_control(uint8_t v) {
    const uint8_t prev = ram()[0xF1];
    for (int i = 0; i < 3; i++) {
        if (((v >> i) & 1) && !((prev >> i) & 1)) {
            ram()[0xFD + i] = 0;
            apu.timer_stage[i] = 0;
        }
    }
    if (v & 0x10) ram()[0xF4] = ram()[0xF5] = 0;
    if (v & 0x20) ram()[0xF6] = ram()[0xF7] = 0;
    spc_set_rom_overlay(v & 0x80);
    ram()[0xF1] = v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ports and the I/O page.

// The sound CPU runs under the audio lock: it writes the sound RAM that a
// mix on the sound driver's thread decodes BRR blocks from, and the DSP.
uint8_t sfc_apu_port_read(uint16_t address) {
    AudioLock lock;
    spc_catch_up();
    return apu.out_latch[4 + (address & 3)];
}

void sfc_apu_port_write(uint16_t address, uint8_t value) {
    AudioLock lock;
    spc_catch_up();
    ram()[0xF4 + (address & 3)] = value;
}

uint8_t spc_mem_read(uint16_t address) {
    const uint32_t a = address & 0xFF;
    switch (a) {
    case 0xF3: {
        const uint8_t reg = ram()[0xF2] & 0x7F;
        const uint8_t v = sfc_dsp_read(reg);
        if (reg == 0x7C && v) spc_memory.changes++;   // ENDX cleared
        return v;
    }
    case 0xFD:
    case 0xFE:
    case 0xFF: {
        const uint8_t v = ram()[a];
        if (v) spc_memory.changes++;
        ram()[a] = 0;
        return v;
    }
    default: return ram()[a];
    }
}

void spc_io_write(uint16_t address, uint8_t value) {
    const uint32_t a = address & 0xFF;
    switch (a) {
    case 0xF1: write_control(value); break;
    case 0xF2:
        ram()[0xF2] = value;
        ram()[0xF3] = sfc_dsp_peek(value & 0x7F);
        break;
    case 0xF3:
        sfc_dsp_write(ram()[0xF2] & 0x7F, value);
        ram()[0xF3] = value;
        break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: apu.out_latch[a - 0xF0] = value; break;
    case 0xF8:
    case 0xF9:
    case 0xFD:
    case 0xFE:
    case 0xFF:
        apu.out_latch[a - 0xF0] = value;
        util_trace("APU Unexpected Write %04X <- %02X\n", unsigned(a), unsigned(value));
        break;
    default: ram()[a] = value; break;
    }
}

int spc_set_rom_overlay(int flag) {
    uint8_t* top = ram() + kBootBase;
    if (spc_memory.rom_unmapped && flag) {
        std::memcpy(apu.rom_shadow, top, 64);
        std::memcpy(top, SFC_BOOT_ROM, 64);
        spc_memory.rom_unmapped = 0;
    } else if (!spc_memory.rom_unmapped && !flag) {
        std::memcpy(top, apu.rom_shadow, 64);
        spc_memory.rom_unmapped = 1;
    }
    return 0;
}

void sfc_apu_line() {
    AudioLock lock;
    spc_run_line();
    sfc_dsp_step_envelopes();
    const bool half = settings.keep_tempo && mach_short_chunk_now();
    apu.timer_acc01 += half ? 8000 : 16000;
    apu.timer_acc2 += half ? 64000 : 128000;
    const uint8_t control = ram()[0xF1];
    const int32_t ticks01 = timer_ticks(apu.timer_acc01), ticks2 = timer_ticks(apu.timer_acc2);
    for (int32_t k = 0; k < ticks01; k++) {
        if (control & 1) timer_tick(0);
        if (control & 2) timer_tick(1);
    }
    if (control & 4) {
        for (int32_t k = 0; k < ticks2; k++) timer_tick(2);
    }
}

void sfc_apu_frame_end() { sfc_dsp_idle_frame(); }

// ---------------------------------------------------------------------------
// Lifecycle.

int sfc_apu_init() {
    if (!spc_memory.ram) {
        spc_memory.ram = util_calloc_as<uint8_t>(kRamSize);
        if (!spc_memory.ram) return -1;
    }
    sfc_apu_reset();
    return 0;
}

void sfc_apu_reset() {
    AudioLock lock;
    std::memset(ram(), 0, kRamSize);
    spc_memory.rom_unmapped = 0;
    std::memcpy(ram() + kBootBase, SFC_BOOT_ROM, 64);
    std::memcpy(apu.rom_shadow, SFC_BOOT_ROM, 64);
    spc_reset();
    std::memset(apu.out_latch, 0, sizeof apu.out_latch);
    std::memset(apu.timer_stage, 0, sizeof apu.timer_stage);
    apu.timer_acc01 = apu.timer_acc2 = 0;
    apu.reserved_a = apu.reserved_b = 0;
    apu.reserved_c = apu.reserved_d = 0;
    sfc_dsp_reset();
}

void sfc_apu_fini() {
    AudioLock lock;   // a mix on the audio thread reads BRR blocks from the RAM
    util_free(&spc_memory.ram);
    spc_memory.rom_unmapped = 0;
}

// ---------------------------------------------------------------------------
// Settings.

int sfc_sound_get_setting(int id) {
    if (id >= 61 && id <= 68) return settings.voice_switch[id - 61];
    switch (id) {
    case 69: return settings.main_switch;
    case 70: return settings.echo_switch;
    case 71: return settings.keep_tempo;
    case 72: return settings.dsp_clock;
    default: return 0;
    }
}

void sfc_sound_set_setting(int id, int value) {
    AudioLock lock;
    if (id >= 61 && id <= 68) settings.voice_switch[id - 61] = value;
    switch (id) {
    case 69: settings.main_switch = value; break;
    case 70: settings.echo_switch = value; break;
    case 71: settings.keep_tempo = value; break;
    case 72: settings.dsp_clock = value; break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// "SUPER FAMICOM Sound" section, 66937 bytes with its tag, little-endian:
//   offset     size
//   0          19     tag "SUPER FAMICOM Sound", no terminator
//   19         65536  the sound RAM; its bytes $FFC0-$FFFF XOR-ed with the boot image
//   65555      64     the RAM under the boot image, XOR-ed with the boot image
//                     (so both are zeros while the image is mapped and untouched)
//   65619      4      u32 boot image unmapped: 0 mapped, 1 RAM visible at $FFC0
//   65623      17     the SPC700 block (sfc/spc.cpp)
//   65640      16     output latches, entries $F0-$FF
//   65656      3      timer stages 0, 1, 2
//   65659      4      timer time of timers 0 and 1 (signed)
//   65663      4      timer time of timer 2 (signed)
//   65667      10     reserved: u8, u8, u32, u32 (0 from reset, kept by a load)
//   65677      1260   the DSP: registers, 8 voice records, echo position (sfc/dsp.cpp)
// It is also the body of an "SF" sound log, after the magic and the tag.
namespace {

constexpr char kTag[] = "SUPER FAMICOM Sound";

void write_xored(SectionWriter* w, const uint8_t* bytes) {
    uint8_t x[64];
    for (int i = 0; i < 64; i++) x[i] = uint8_t(bytes[i] ^ SFC_BOOT_ROM[i]);
    section_bytes(w, x, 64);
}

}  // namespace

int sfc_apu_save_state() {
    if (!ram()) return -1;
    SectionWriter w;
    if (section_begin(&w, kTag)) return -1;
    section_bytes(&w, ram(), kBootBase);
    write_xored(&w, ram() + kBootBase);
    write_xored(&w, apu.rom_shadow);
    section_u32(&w, spc_memory.rom_unmapped);
    spc_save_state(&w);
    section_bytes(&w, apu.out_latch, 16);
    section_bytes(&w, apu.timer_stage, 3);
    section_u32(&w, uint32_t(apu.timer_acc01));
    section_u32(&w, uint32_t(apu.timer_acc2));
    section_u8(&w, apu.reserved_a);
    section_u8(&w, apu.reserved_b);
    section_u32(&w, apu.reserved_c);
    section_u32(&w, apu.reserved_d);
    {
        AudioLock lock;   // the mix moves the voices and the echo position
        sfc_dsp_save_state(&w);
    }
    return section_end(&w);
}

int sfc_apu_load_state() {
    if (!ram()) return -1;
    SectionReader r;
    if (section_begin(&r, kTag)) return -1;
    uint8_t* image = util_calloc_as<uint8_t>(kRamSize);
    if (!image) return -1;
    SfcApu a = apu;
    section_bytes(&r, image, kRamSize);
    section_bytes(&r, a.rom_shadow, 64);
    const uint32_t unmapped = section_read_u32(&r);
    SpcRegs regs;
    SpcStatus status;
    bool bad = spc_load_state(&r, &regs, &status) != 0;
    section_bytes(&r, a.out_latch, 16);
    section_bytes(&r, a.timer_stage, 3);
    a.timer_acc01 = int32_t(section_read_u32(&r));
    a.timer_acc2 = int32_t(section_read_u32(&r));
    section_u8(&r, &a.reserved_a);
    section_u8(&r, &a.reserved_b);
    section_u32(&r, &a.reserved_c);
    section_u32(&r, &a.reserved_d);
    SfcDspState dsp;
    bad |= sfc_dsp_load_state(&r, &dsp) != 0;
    // Timer time a line step cannot leave behind would stall or race the timers.
    bad |= unmapped > 1;
    bad |= a.timer_acc01 < -kTimerTick || a.timer_acc01 > 16000;
    bad |= a.timer_acc2 < -kTimerTick || a.timer_acc2 > 128000;
    if (section_end(&r) || bad) {
        util_free(&image);
        return -1;
    }
    for (int i = 0; i < 64; i++) {
        image[kBootBase + i] ^= SFC_BOOT_ROM[i];
        a.rom_shadow[i] ^= SFC_BOOT_ROM[i];
    }
    AudioLock lock;
    std::memcpy(ram(), image, kRamSize);
    util_free(&image);
    apu = a;
    spc_memory.rom_unmapped = unmapped;
    spc_set_state(regs, status);
    sfc_dsp_set_state(dsp);
    return 0;
}
