// pce/pce.cpp - the PC-Engine machine: start-up and shutdown of its units,
// the half-line time base, the hardware page dispatch, the HuC6280 timer,
// settings 7-18 and the state file.
#include "pce/pce.h"

#include <algorithm>
#include <atomic>

#include "app/mach.h"
#include "app/section.h"
#include "app/settings.h"
#include "pce/cd.h"
#include "pce/cpu.h"
#include "pce/machine.h"
#include "pce/mem.h"
#include "pce/pad.h"
#include "pce/psg.h"
#include "pce/video.h"

namespace {

constexpr uint32_t kTimerRate = 6992;   // timer counts per second
constexpr char kStateTag[] = "QUOX PC-Engine state file Version 0.29";

struct PceMachine {
    uint32_t cpu_khz = 7160;            // setting 8
    uint32_t cycles_per_slice = 227;    // cpu_khz x 1000 / 31440
    uint32_t timer_half_step = 1;       // the double-speed flag may halve the timer
};

struct PceTimer {
    uint8_t reload;      // 7 bits
    uint8_t counter;
    uint8_t enable;
    uint32_t accumulator;   // prescaler: one count per 31440
};

PceMachine machine;
PceTimer timer;

}  // namespace

uint32_t pce_slice_cycles() { return machine.cycles_per_slice; }

// ---------------------------------------------------------------------------
// Hardware page: bits 10-12 of the offset choose the block, each mirrored
// across its 1 KB.

uint8_t pce_io_read(uint32_t offset) {
    switch ((offset >> 10) & 7) {
    case 0: return pce_vdc_read(offset & 3);
    case 1: return pce_vce_read(offset & 7);
    case 2: return pce_psg_read();
    case 3: return pce_timer_read();
    case 4: return pce_pad_read();
    case 5: return pce_irq_read(offset & 3);
    case 6: return pce_cd_read(offset & 0x3FF);
    default: return 0;
    }
}

void pce_io_write(uint32_t offset, uint32_t value) {
    value &= 0xFF;
    switch ((offset >> 10) & 7) {
    case 0: pce_vdc_write(offset & 3, value); break;
    case 1: pce_vce_write(offset & 7, value); break;
    case 2: pce_psg_write(offset & 15, value); break;
    case 3: pce_timer_write(offset & 1, value); break;
    case 4: pce_pad_write(value); break;
    case 5: pce_irq_write(offset & 3, value); break;
    case 6: pce_cd_write(offset & 0x3FF, value); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Slice hooks.

int pce_slice_hook() {
    pce_cd_slice_step();
    return pce_vdc_line_step();
}

int pce_adpcm_irq_hook() { return pce_adpcm_irq_step(); }

// ---------------------------------------------------------------------------
// Timer: 6992 counts per second; an underflow reloads and requests the
// timer interrupt, so reload R interrupts every R + 1 counts.

int pce_timer_init() {
    pce_timer_reset();
    return 0;
}

void pce_timer_reset() { timer = PceTimer{}; }

uint8_t pce_timer_read() { return timer.counter; }

void pce_timer_write(uint32_t reg, uint32_t value) {
    if (reg & 1) {
        timer.enable = value & 1;
        if (timer.enable) timer.counter = timer.reload;
    } else {
        timer.reload = value & 0x7F;
    }
}

int pce_timer_tick() {
    if (!timer.enable) return 0;
    const bool short_chunk = mach_short_chunk_now();
    timer.accumulator += (machine.timer_half_step && short_chunk) ? kTimerRate / 2 : kTimerRate;
    if (timer.accumulator < PCE_SLICES_PER_SECOND) return 0;
    timer.accumulator -= PCE_SLICES_PER_SECOND;
    if (timer.counter == 0) {
        timer.counter = timer.reload;
        return -1;
    }
    timer.counter--;
    return 0;
}

// "PC-Engine Timer" section, little-endian:
//   tag "PC-Engine Timer" (15 bytes, no terminator)
//   u8 reload, u8 counter, u8 enable, u32 accumulator
int pce_timer_save_state() {
    SectionWriter w;
    section_begin(&w, "PC-Engine Timer");
    section_u8(&w, timer.reload);
    section_u8(&w, timer.counter);
    section_u8(&w, timer.enable);
    section_u32(&w, timer.accumulator);
    return section_end(&w);
}

int pce_timer_load_state() {
    SectionReader r;
    if (section_begin(&r, "PC-Engine Timer")) return -1;
    PceTimer t = timer;
    section_u8(&r, &t.reload);
    section_u8(&r, &t.counter);
    section_u8(&r, &t.enable);
    section_u32(&r, &t.accumulator);
    if (section_end(&r)) return -1;
    t.reload &= 0x7F;
    t.enable &= 1;
    t.accumulator = std::min<uint32_t>(t.accumulator, PCE_SLICES_PER_SECOND - 1);
    timer = t;
    return 0;
}

// ---------------------------------------------------------------------------
// Machine entry points.

int pce_init() {
    if (pce_mem_init() || pce_video_init() || pce_psg_init() || pce_pad_init() || pce_timer_init() ||
        pce_cd_init()) {
        pce_fini();
        return -1;
    }
    pce_cpu_reset();
    return 0;
}

void pce_run() { pce_cpu_run(); }

void pce_reset() {
    pce_mem_reset();
    pce_video_reset();
    pce_psg_reset();
    pce_pad_reset();
    pce_timer_reset();
    pce_cd_reset();
    pce_cpu_reset();
}

void pce_fini() {
    pce_cd_fini();
    pce_pad_fini();
    pce_psg_fini();
    pce_video_fini();
    pce_mem_fini();
}

// State file, little-endian:
//   header tag "QUOX PC-Engine state file Version 0.29" (no terminator)
//   u32 0
//   sections: CPU, Memory, Video, Sound, Pad, Timer, CD-ROM^2, each with its tag
int pce_save_state() {
    SectionWriter w;
    section_begin(&w, kStateTag);
    section_u32(&w, 0);
    if (section_end(&w)) return -1;
    if (pce_cpu_save_state() || pce_mem_save_state() || pce_video_save_state() || pce_psg_save_state() ||
        pce_pad_save_state() || pce_timer_save_state() || pce_cd_save_state())
        return -1;
    return 0;
}

int pce_load_state() {
    SectionReader r;
    if (section_begin(&r, kStateTag)) return -1;
    section_skip(&r, 4);
    if (section_end(&r)) return -1;
    if (pce_cpu_load_state() || pce_mem_load_state() || pce_video_load_state() || pce_psg_load_state() ||
        pce_pad_load_state() || pce_timer_load_state() || pce_cd_load_state())
        return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// Settings 7-18.

int pce_get_option(int id) {
    if (id == SETTING_PCE_CPU_KHZ) return int(machine.cpu_khz);
    if (id == SETTING_PCE_MULTITAP || id == SETTING_PCE_SIX_BUTTON) return pce_pad_get_option(id);
    if (id >= SETTING_PCE_PSG_FIRST && id <= SETTING_PCE_PSG_LAST) return pce_psg_get_option(id);
    if (id == SETTING_PCE_ADPCM) return pce_cd_get_option(id);
    return 0;
}

void pce_set_option(int id, int value) {
    if (id == SETTING_PCE_CPU_KHZ) {
        // A speed of 0 or below, or one that overflows, would stop the CPU
        // or wrap the slice counter: at least one cycle per slice.
        int64_t cycles = int64_t(value) * 1000 / PCE_SLICES_PER_SECOND;
        machine.cpu_khz = uint32_t(value);
        machine.cycles_per_slice = uint32_t(std::clamp<int64_t>(cycles, 1, 1 << 20));
    } else if (id == SETTING_PCE_MULTITAP || id == SETTING_PCE_SIX_BUTTON) {
        pce_pad_set_option(id, value);
    } else if (id >= SETTING_PCE_PSG_FIRST && id <= SETTING_PCE_PSG_LAST) {
        pce_psg_set_option(id, value);
    } else if (id == SETTING_PCE_ADPCM) {
        pce_cd_set_option(id, value);
    }
}
