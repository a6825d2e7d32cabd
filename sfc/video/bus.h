// sfc/video/bus.h - what the Super Famicom video reaches outside itself: the
// register image, and the machine's bus, cycle counter and frame hand-over
// through hooks. The video links against none of the machine, so that the
// Super Game Boy can drive it with only a register image of its own.
#pragma once

#include <cstdint>

// 228 CPU cycles of 30 units: the 65816's budget per scanline.
enum { SFC_CYCLES_PER_LINE = 6840 };

// The register image: one byte per bank-local register address $0000-$7FFF
// (32768 bytes). Allocated by the Super Famicom memory unit, or by the Super
// Game Boy; it must exist whenever the video renders.
extern uint8_t* sfc_io_regs;

// The machine fills these at init (sfc_bus_attach) and clears them at
// shutdown (sfc_bus_detach). While a hook is null the video does without:
// DMA moves nothing, the counter reads as a full line, a finished frame goes
// nowhere.
struct SfcBus {
    const uint8_t* page_type = nullptr;   // [2048] 0 RAM, 1 ROM, 2 I/O, per 8 KB page
    uint8_t* const* page_ptr = nullptr;   // [2048] page storage for RAM and ROM pages
    uint8_t (*io_read)(uint16_t address) = nullptr;          // sfc_io_read
    void (*io_write)(uint16_t address, uint8_t value) = nullptr;   // sfc_io_write
    void (*add_cycles)(int32_t n) = nullptr;                 // sfc_cpu_add_cycles
    int32_t (*get_counter)() = nullptr;                      // sfc_cpu_get_counter
    void (*frame_done)(int32_t width, int32_t height) = nullptr;   // sfc_frame_done
    uint32_t is_pal = 0;                                     // sfc_is_pal
};

extern SfcBus sfc_bus;

void sfc_bus_attach(const SfcBus* bus);
void sfc_bus_detach();
