// sfc/sfc.cpp - the Super Famicom (machine kind 4): strings the memory unit,
// the video, the sound unit, the pads and the 65816 together for start-up,
// reset, shutdown and the state file, routes settings 46-72, and offers the
// per-scanline hooks of the 65816's event block.
#include "sfc/sfc.h"

#include <cstdio>

#include "app/fio.h"
#include "sfc/apu.h"
#include "sfc/cpu.h"
#include "sfc/dsp.h"
#include "sfc/machine.h"
#include "sfc/mem.h"
#include "sfc/pad.h"
#include "sfc/video/bus.h"
#include "sfc/video/video.h"

namespace {

constexpr char kStateTag[] = "QUOX SUPERFAMICOM State File Version 0.36";

// Section sizes that do not depend on the video: the CPU section, the sound
// section and the pad section, tags included.
constexpr long kCpuSection = 17 + 6 * 2 + 2 * 4 + 2 + 4 + 2;
constexpr long kSoundSection = 66937;
constexpr long kPadSection = 17 + 4 * 4 + 4 * 2;

uint8_t bus_io_read(uint16_t address) { return sfc_io_read(address); }
void bus_io_write(uint16_t address, uint8_t value) { sfc_io_write(address, value); }

void attach_bus() {
    SfcBus bus;
    bus.page_type = sfc_page_type;
    bus.page_ptr = sfc_page_ptr;
    bus.io_read = bus_io_read;
    bus.io_write = bus_io_write;
    bus.add_cycles = sfc_cpu_add_cycles;
    bus.get_counter = sfc_cpu_get_counter;
    bus.frame_done = sfc_frame_done;
    bus.is_pal = sfc_cart_info().is_pal;
    sfc_bus_attach(&bus);
}

bool tag_at(long offset, const char* tag, size_t length) {
    char buf[32];
    if (length > sizeof buf || fio_seek(offset, SEEK_SET)) return false;
    if (fio_read(buf, uint32_t(length))) return false;
    for (size_t i = 0; i < length; i++)
        if (buf[i] != tag[i]) return false;
    return true;
}

// Before anything is taken in, every section's tag is where it belongs:
// the memory section fits this cartridge's SRAM size (the video tag follows
// it), and the file ends with whole sound and pad sections. A file that
// fails loads nothing.
bool layout_fits() {
    const long start = fio_tell();
    if (start < 0 || fio_seek(0, SEEK_END)) return false;
    const long end = fio_tell();
    const long memory = start + kCpuSection;
    const long video = memory + long(sfc_mem_state_size());
    const long sound = end - kPadSection - kSoundSection;
    const bool ok = sound >= video && tag_at(start, "SUPER FAMICOM CPU", 17) &&
                    tag_at(memory, "SUPER FAMICOM Memory", 20) && tag_at(video, "SUPER FAMICOM Video", 19) &&
                    tag_at(sound, "SUPER FAMICOM Sound", 19) && tag_at(end - kPadSection, "SUPER FAMICOM Pad", 17);
    return fio_seek(start, SEEK_SET) == 0 && ok;
}

}  // namespace

int sfc_init() {
    if (sfc_mem_init()) {
        sfc_fini();
        return -1;
    }
    attach_bus();
    if (sfc_video_init() || sfc_apu_init() || sfc_pad_init()) {
        sfc_fini();
        return -1;
    }
    sfc_dsp_init();
    sfc_cpu_reset();
    return 0;
}

void sfc_run() { sfc_cpu_run(); }

void sfc_reset() {
    sfc_mem_reset();
    sfc_video_reset();
    sfc_apu_reset();
    sfc_pad_reset();
    sfc_cpu_reset();
}

void sfc_fini() {
    sfc_pad_fini();
    sfc_video_fini();
    sfc_apu_fini();
    sfc_mem_fini();
    sfc_bus_detach();
}

// ---------------------------------------------------------------------------
// Per-scanline hooks.

int sfc_line_step() {
    sfc_apu_line();
    return sfc_video_line();
}

int sfc_check_vblank() { return sfc_video_vblank(); }

// The frame goes to the host; a frame without a sound request still plays
// its voices, so that the sound program sees sample ends as with sound on.
void sfc_frame_done(int32_t width, int32_t height) {
    mach_end_frame(width, height);
    sfc_apu_frame_end();
}

// ---------------------------------------------------------------------------
// Settings: 46-59 the video, 61-71 the sound unit.

int sfc_get_setting(int id) {
    if (id >= 46 && id <= 59) return sfc_video_get_setting(id);
    if (id >= 61 && id <= 71) return sfc_sound_get_setting(id);
    return 0;
}

void sfc_set_setting(int id, int value) {
    if (id >= 46 && id <= 59) sfc_video_set_setting(id, value);
    else if (id >= 61 && id <= 71) sfc_sound_set_setting(id, value);
}

// ---------------------------------------------------------------------------
// State file, little-endian, no gaps:
//   "QUOX SUPERFAMICOM State File Version 0.36" (41 bytes, no terminator)
//   "SUPER FAMICOM CPU" section       (sfc/cpu.cpp)
//   "SUPER FAMICOM Memory" section    (sfc/mem.cpp; its length follows the SRAM size)
//   "SUPER FAMICOM Video" section     (the video)
//   "SUPER FAMICOM Sound" section     (sfc/apu.cpp)
//   "SUPER FAMICOM Pad" section       (sfc/pad.cpp)

int sfc_save_state() {
    if (fio_write_tag(kStateTag)) return -1;
    if (sfc_cpu_save_state() || sfc_mem_save_state() || sfc_video_save_state() || sfc_apu_save_state() ||
        sfc_pad_save_state())
        return -1;
    return 0;
}

int sfc_load_state() {
    if (fio_expect_tag(kStateTag)) return -1;
    if (!layout_fits()) return -1;
    if (sfc_cpu_load_state() || sfc_mem_load_state() || sfc_video_load_state() || sfc_apu_load_state() ||
        sfc_pad_load_state())
        return -1;
    return 0;
}
