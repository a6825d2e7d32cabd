// sfc/apu.h - the Super Famicom sound unit: the SPC700 with its 64 KB sound
// RAM, the I/O page $F0-$FF with the four ports and three timers, the boot
// image at $FFC0, and the DSP (sfc/dsp.h). These are the names the machine
// calls, and the I/O the sound CPU reaches through page 0.
#pragma once

#include <cstdint>

// Lifecycle (the machine's init, reset and fini orders), and the "SUPER
// FAMICOM Sound" section of the state file, also the body of an "SF" sound log.
int sfc_apu_init();        // 0, or -1 when the sound RAM cannot be allocated
void sfc_apu_reset();
void sfc_apu_fini();
int sfc_apu_save_state();  // 0, or -1 when a write fails
int sfc_apu_load_state();  // 0, or -1 for a wrong tag, a short or an invalid section

// The 65816's side: $2140-$217F, each port repeating every four addresses.
// Both first let the sound CPU catch up with the 65816's position in the line.
uint8_t sfc_apu_port_read(uint16_t address);
void sfc_apu_port_write(uint16_t address, uint8_t value);

// Once per scanline from the 65816's end-of-line event block, before the
// 65816's counter gets its next line: the sound CPU runs to the end of the
// line, the envelopes and the timers advance.
void sfc_apu_line();

// At every frame end, after the host's frame callback: when the frame had no
// sound request (sound off, the headless mode), the voices still play that
// frame's samples, into nothing, so that sample ends are seen as with sound.
void sfc_apu_frame_end();

// Settings 61-68 voice switches, 69 main output, 70 echo, 71 keep the tempo
// at double speed, 72 the DSP clock; other ids read 0 and are ignored.
int sfc_sound_get_setting(int id);
void sfc_sound_set_setting(int id, int value);

// The sound CPU's side: byte accesses to page 0 ($0000-$00FF).
uint8_t spc_mem_read(uint16_t address);
void spc_io_write(uint16_t address, uint8_t value);
int spc_set_rom_overlay(int flag);   // nonzero maps the boot image over $FFC0-$FFFF; 0

// The 64-byte boot image: 53 bytes of code from $FFC0, then zeros.
extern const uint8_t SFC_BOOT_ROM[64];
