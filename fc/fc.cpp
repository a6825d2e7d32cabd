// fc/fc.cpp - the Family Computer (machine kind 2): its entry points, the
// scan-line clock that paces the other units, the routing of the CPU's
// accesses to $2000-$7FFF, its settings and the outline of its state file.
#include "fc/fc.h"

#include "app/section.h"
#include "app/settings.h"
#include "fc/apu.h"
#include "fc/cart.h"
#include "fc/cpu.h"
#include "fc/machine.h"
#include "fc/mapper.h"
#include "fc/pad.h"
#include "fc/ppu.h"

namespace {

// 113 CPU cycles per line, 262 line steps per frame (fc/machine.h).
struct FcMachine {
    int32_t line;          // line of the next CPU slice
    uint8_t frame_latch;   // last $4017 write; never read
    uint32_t irq_vblank;   // setting 21: IRQ at line 250 of every frame
    int32_t up;            // init succeeded: fini may write battery RAM
};

FcMachine machine;

constexpr char kStateTag[] = "QUOX FAMICOM State File Version 0.27";

}  // namespace

int fc_init() {
    machine.line = FC_PRE_RENDER_LINE;
    machine.frame_latch = 0;
    machine.irq_vblank = 0;
    machine.up = 0;
    if (fc_mem_init() || fc_ppu_init() || fc_apu_init() || fc_pad_init()) {
        fc_fini();
        return -1;
    }
    fc_cpu_reset();
    machine.up = 1;
    return 0;
}

void fc_run() { fc_cpu_run(); }

void fc_reset() {
    fc_mem_reset();
    fc_ppu_reset();
    fc_apu_reset();
    fc_pad_reset();
    fc_cpu_reset();
    machine.line = FC_PRE_RENDER_LINE;
    machine.frame_latch = 0;
}

void fc_fini() {
    fc_pad_fini();
    fc_ppu_fini();
    fc_apu_fini();
    fc_mem_fini(machine.up);
    machine.up = 0;
}

int32_t fc_current_line() { return machine.line; }

// ---------------------------------------------------------------------------
// Slice-end call-backs.

int fc_step_line() {
    machine.line++;
    fc_ppu_line(machine.line);
    int nmi = 0;
    if (machine.line == FC_FRAME_END_LINE) {
        nmi = fc_ppu_frame_end();
        fc_apu_idle_frame();
        fc_apu_frame_step();
    }
    if (machine.line >= FC_LAST_LINE) machine.line = FC_PRE_RENDER_LINE - 1;
    return nmi;
}

int fc_poll_irq() {
    int irq = machine.line == FC_IRQ_VBLANK_LINE ? int(machine.irq_vblank) : 0;
    irq |= fc_mapper_poll_irq();
    irq |= fc_apu_poll_irq();
    return irq;
}

// ---------------------------------------------------------------------------
// $2000-$7FFF. $2008-$3FFF do not mirror the PPU: they reach the mapper.

uint32_t fc_io_read(uint32_t address) {
    if (address < 0x2008) return fc_ppu_read_reg(address) & 0xFF;
    if (address < 0x4000) return fc_mapper_read(address) & 0xFF;
    if (address < 0x4014 || address == 0x4015) return fc_apu_read(address) & 0xFF;
    if (address == 0x4016 || address == 0x4017) return fc_pad_read(address) & 0xFF;
    return fc_mapper_read(address) & 0xFF;
}

int fc_io_write(uint32_t address, uint32_t value) {
    value &= 0xFF;
    if (address < 0x2008) fc_ppu_write_reg(address, value);
    else if (address < 0x4000) fc_mapper_write_low(address, value);
    else if (address < 0x4014 || address == 0x4015) fc_apu_write(address, value);
    // Sprite DMA from the page that holds value x 256, without side effects.
    else if (address == 0x4014) fc_ppu_oam_dma(fc_pages.page[value >> 3] + (value & 7) * 256);
    else if (address == 0x4016) fc_pad_write(address, value);
    else if (address == 0x4017) machine.frame_latch = uint8_t(value);
    else fc_mapper_write_low(address, value);
    return 0;
}

// ---------------------------------------------------------------------------
// Settings: 21 IRQ in VBlank, 23-27 sound channel switches.

int fc_get_setting(int id) {
    if (id == SETTING_FC_IRQ_VBLANK) return int(machine.irq_vblank);
    if (id >= SETTING_FC_SQUARE1 && id <= SETTING_FC_DMC) return fc_apu_get_channel_enable(id);
    return 0;
}

void fc_set_setting(int id, int value) {
    if (id == SETTING_FC_IRQ_VBLANK) machine.irq_vblank = uint32_t(value);
    else if (id >= SETTING_FC_SQUARE1 && id <= SETTING_FC_DMC) fc_apu_set_channel_enable(id, value);
}

// ---------------------------------------------------------------------------
// State file (little-endian):
//   "QUOX FAMICOM State File Version 0.27" (36 bytes, no terminator)
//   u32 line counter (the i32 -2 ... 260; -2 right after the step into line 260)
//   sections "FAMICOM CPU", "FAMICOM Memory", "FAMICOM Video", "FAMICOM Sound",
//   "FAMICOM Pad", each opening with its tag

int fc_save_state() {
    SectionWriter w;
    section_begin(&w, kStateTag);
    section_u32(&w, uint32_t(machine.line));
    if (section_end(&w)) return -1;
    if (fc_cpu_save_state() || fc_mem_save_state() || fc_ppu_save_state() || fc_apu_save_state() ||
        fc_pad_save_state())
        return -1;
    return 0;
}

int fc_load_state() {
    SectionReader r;
    if (section_begin(&r, kStateTag)) return -1;
    int32_t line = 0;
    section_u32(&r, &line);
    if (section_end(&r) || line < FC_PRE_RENDER_LINE - 1 || line > FC_LAST_LINE) return -1;
    if (fc_cpu_load_state() || fc_mem_load_state() || fc_ppu_load_state() || fc_apu_load_state() ||
        fc_pad_load_state())
        return -1;
    machine.line = line;   // the machine's own field goes with the whole file
    machine.frame_latch = 0;
    return 0;
}
