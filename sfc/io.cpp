// sfc/io.cpp - the Super Famicom's I/O pages: every access to $2000-$7FFF of
// the I/O banks (and the video's DMA on both of its buses) is routed by its
// register group to the video, the sound ports, the work-RAM port or the
// pads; every other address is plain memory in the register image.
#include "app/util.h"
#include "sfc/apu.h"
#include "sfc/mem.h"
#include "sfc/pad.h"
#include "sfc/video/bus.h"
#include "sfc/video/video.h"

namespace {

struct SfcIo {
    uint32_t wram_port;   // 17-bit WRAM address of $2180
};

SfcIo io;

uint8_t* image_byte(uint16_t address) { return &sfc_io_regs[address & 0x7FFF]; }

}  // namespace

uint32_t sfc_wram_port_address() { return io.wram_port; }
void sfc_wram_port_set_address(uint32_t address) { io.wram_port = address & 0x1FFFF; }

uint8_t sfc_wram_port_read(uint16_t address) {
    switch (address) {
    case 0x2180: {
        uint8_t* wram = sfc_mem_wram();
        const uint8_t v = wram ? wram[io.wram_port] : 0;
        io.wram_port = (io.wram_port + 1) & 0x1FFFF;
        return v;
    }
    case 0x2181: return uint8_t(io.wram_port);
    case 0x2182: return uint8_t(io.wram_port >> 8);
    case 0x2183: return uint8_t((io.wram_port >> 16) & 1);
    default: return *image_byte(address);
    }
}

void sfc_wram_port_write(uint16_t address, uint8_t value) {
    switch (address) {
    case 0x2180: {
        uint8_t* wram = sfc_mem_wram();
        if (wram) wram[io.wram_port] = value;
        io.wram_port = (io.wram_port + 1) & 0x1FFFF;
        break;
    }
    case 0x2181: io.wram_port = (io.wram_port & 0x1FF00) | value; break;
    case 0x2182: io.wram_port = (io.wram_port & 0x100FF) | uint32_t(value) << 8; break;
    case 0x2183: io.wram_port = (io.wram_port & 0x0FFFF) | uint32_t(value & 1) << 16; break;
    default: break;
    }
    *image_byte(address) = value;
}

// Routing by 64-byte group, then by the register's own group of eight.
uint8_t sfc_io_read(uint16_t address) {
    switch (address >> 6) {
    case 0x2100 >> 6: return uint8_t(sfc_ppu_read(address));
    case 0x2140 >> 6: return uint8_t(sfc_apu_port_read(address));
    case 0x2180 >> 6:
        if (address < 0x2188) return uint8_t(sfc_wram_port_read(address));
        break;
    case 0x4000 >> 6:
        if ((address & 0xFFF8) == 0x4010) return uint8_t(sfc_pad_read(address));
        break;
    case 0x4200 >> 6:
        if (address < 0x4218) return uint8_t(sfc_ppu_read(address));
        if (address < 0x4220) return uint8_t(sfc_pad_read(address));
        break;
    case 0x4300 >> 6:
    case 0x4340 >> 6: return uint8_t(sfc_dma_reg_read(address));
    default: break;
    }
    util_trace("Unexpected Read %04X\n", address);
    return *image_byte(address);
}

void sfc_io_write(uint16_t address, uint8_t value) {
    switch (address >> 6) {
    case 0x2100 >> 6: sfc_ppu_write(address, value); return;
    case 0x2140 >> 6: sfc_apu_port_write(address, value); return;
    case 0x2180 >> 6:
        if (address < 0x2188) {
            sfc_wram_port_write(address, value);
            return;
        }
        break;
    case 0x4000 >> 6:
        if ((address & 0xFFF8) == 0x4010) {
            sfc_pad_write(address, value);
            return;
        }
        break;
    case 0x4200 >> 6:
        if (address < 0x4218) {
            sfc_ppu_write(address, value);
            return;
        }
        if (address < 0x4220) {
            sfc_pad_write(address, value);
            return;
        }
        break;
    case 0x4300 >> 6:
    case 0x4340 >> 6: sfc_dma_reg_write(address, value); return;
    default: break;
    }
    util_trace("Unexpected Write %04X <- %02X\n", address, value);
    *image_byte(address) = value;
}
