// tests/gb/sgbprog.h - Super Game Boy programs built by the tests: a Game
// Boy program that sends command packets through P1 as the hardware takes
// them (a reset pulse, 128 bits as low pulses on one line or the other, a
// stop bit), copies data into VRAM from ROM banks for the data transfers,
// and marks in work RAM when its list is done; the 256 x 222 frame that
// comes out of the frame output, and the art of the tests' border.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/mach.h"
#include "gb/gbtest.h"
#include "gb/scene.h"

using Bytes = std::vector<uint8_t>;

// Command packets: byte 0 is the command number << 3 OR the packet count;
// the data follow from byte 1 and are padded with 0 to whole packets.
Bytes sgb_packets(uint32_t command, uint32_t count, const Bytes& data);
inline Bytes sgb_packet(uint32_t command, const Bytes& data) { return sgb_packets(command, 1, data); }
// A colour as its two little-endian bytes.
inline void sgb_colour(Bytes* out, uint16_t c) {
    out->push_back(uint8_t(c));
    out->push_back(uint8_t(c >> 8));
}

// The program: it sets BGP to 0xE4 (colour number n in shade n), then its
// steps run in order; when they are done it writes 1 to 0xC000 and spins. Data for VRAM lie in ROM banks 1-3
// (MBC1), packets in bank 0.
struct SgbProgram {
    GbAsm a;
    Bytes rom = Bytes(4 * 0x4000, 0);   // bank 0's data area from 0x2000; banks 1-3
    uint32_t packet_at = 0x2000;
    uint32_t data_bank = 1, data_at = 0;

    SgbProgram();
    // Sends every 16-byte packet of `bytes`, one after the other.
    SgbProgram& send(const Bytes& bytes);
    // Copies bytes to VRAM (a CPU address).
    SgbProgram& vram(uint32_t address, const Bytes& bytes);
    SgbProgram& fill_vram(uint32_t address, uint32_t count, uint8_t value);
    SgbProgram& io(uint8_t reg, uint8_t value) { a.ldh(reg, value); return *this; }
    // Writes 1 to the work-RAM byte at `address`.
    SgbProgram& mark(uint32_t address);
    // Waits until the first button (A) is down.
    SgbProgram& wait_button();
    // The cartridge: MBC1, 64 KB, the Super Game Boy flag as given.
    Bytes image(uint8_t sgb_flag = 0x03, uint8_t cgb = 0x00);
};

// The transfers' view of VRAM: map rows 0-12 (0x9800) name tiles 0-255 in
// order, 20 a row, so that 0x8000-0x8FFF is the transferred data as it is.
Bytes sgb_transfer_map();
// A background tile whose rows show colour numbers 0, 1, 2, 3 in columns of
// two pixels: every 8 x 8 cell shows all four colours of its palette.
Bytes sgb_bands_tile();

// The border the tests draw: tiles for both halves of CHR_TRN, the map and
// palettes of PCT_TRN, 128 palettes for PAL_TRN and 45 attribute files.
struct SgbBorderArt {
    Bytes chr_low, chr_high;   // 4096 bytes each: tiles 0-127, 128-255 (4 bpp)
    Bytes pct;                 // 2048 bytes of map, 128 bytes of colours
    Bytes palettes;            // 1024 bytes
    Bytes attr_files;          // 4050 bytes
};
SgbBorderArt sgb_border_art();
// The border program: every transfer of the art, then the bands picture and
// PAL_SET with palettes 5, 3, 64 and 127 and attribute file 1.
Bytes sgb_border_image(uint8_t cgb = 0x00);

// A 32-bit surface and the frame drawn into it by the frame output.
struct SgbFrame {
    int w, h;
    std::vector<uint32_t> px;
    FrameTarget t;
    SgbFrame(int width = 256, int height = 222);
    uint16_t at(int x, int y) const;   // the 15-bit colour at (x, y)
    GbPicture picture() const;
};

// The machine on an image, run until the program is done (or 300 frames),
// then `extra` frames; every frame is presented into `frame`. With
// `skip_check` false it does not insist on the program being done.
struct SgbRun {
    std::unique_ptr<GbBoot> boot;
    SgbFrame frame;
    int presented = 0, drawn = 0, frames_run = 0;
    SgbRun(Bytes image, int model = 0, int border = 1, int width = 256, int height = 222);
    ~SgbRun();
    bool done() const;
    // Runs until done, then `extra` more frames; false when never done.
    bool run(int extra = 2);
    void frames(int n);
};

// Inside the picture (48-207, 39-182) of a 256 x 222 frame.
inline bool sgb_in_picture(int x, int y) { return x >= 48 && x < 208 && y >= 39 && y < 183; }
