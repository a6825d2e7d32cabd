// sfc/video/dma.cpp - the eight DMA channels: their registers at
// $4300-$437F, general DMA (a whole block at once, started by $420B) and
// HDMA (a unit per line from a table, run by the line step). Bytes move
// through the machine's bus, so a transfer into $2118 reaches the VRAM port
// as a CPU write would.
#include "sfc/video/state.h"
#include "sfc/video/video.h"

namespace {

// B-bus offsets of one transfer unit per mode, and its length.
constexpr uint8_t kUnitOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
constexpr uint8_t kUnitLength[8] = {1, 2, 2, 4, 4, 2, 2, 4};
constexpr int32_t kHdmaCycles[8] = {1, 2, 2, 4, 5, 2, 2, 4};

bool bus_ready() { return sfc_bus.page_type && sfc_bus.page_ptr && sfc_bus.io_read && sfc_bus.io_write; }

// A-bus: by the 8 KB page of the 24-bit address.
uint8_t a_read(uint32_t address) {
    const uint32_t page = (address >> 13) & 0x7FF;
    switch (sfc_bus.page_type[page]) {
    case 0:
    case 1: {
        const uint8_t* p = sfc_bus.page_ptr[page];
        return p ? p[address & 0x1FFF] : 0;
    }
    case 2: return sfc_bus.io_read(uint16_t(address));
    default: return 0;
    }
}

void a_write(uint32_t address, uint8_t value) {
    const uint32_t page = (address >> 13) & 0x7FF;
    switch (sfc_bus.page_type[page]) {
    case 0: {
        uint8_t* p = sfc_bus.page_ptr[page];
        if (p) p[address & 0x1FFF] = value;
        break;
    }
    case 2: sfc_bus.io_write(uint16_t(address), value); break;
    default: break;   // ROM: dropped
    }
}

// B-bus: $2100-$21FF, the register number wrapping inside the page.
uint16_t b_address(int32_t channel, uint32_t offset) {
    return uint16_t(0x2100 + ((sfc_video.dma.bbad[channel] + offset) & 0xFF));
}

void charge(int32_t cycles) {
    if (sfc_bus.add_cycles) sfc_bus.add_cycles(cycles);
}

}  // namespace

void sfc_dma_reg_write(uint16_t address, uint8_t value) {
    SfcDmaChannel& d = sfc_video.dma;
    const int c = (address >> 4) & 7;
    switch (address & 15) {
    case 0: d.dmap[c] = value; break;
    case 1: d.bbad[c] = value; break;
    case 2: d.source[c] = (d.source[c] & 0xFFFF00) | value; break;
    case 3: d.source[c] = (d.source[c] & 0xFF00FF) | uint32_t(value) << 8; break;
    case 4: d.source[c] = (d.source[c] & 0x00FFFF) | uint32_t(value) << 16; break;
    case 5:
        d.count[c] = uint16_t((d.count[c] & 0xFF00) | value);
        d.indirect[c] = uint16_t((d.indirect[c] & 0xFF00) | value);
        break;
    case 6:
        d.count[c] = uint16_t((d.count[c] & 0x00FF) | value << 8);
        d.indirect[c] = uint16_t((d.indirect[c] & 0x00FF) | value << 8);
        break;
    case 7: d.indirect_bank[c] = uint32_t(value) << 16; break;
    case 8: d.table[c] = (d.table[c] & 0xFF00) | value; break;
    case 9: d.table[c] = uint32_t(value) << 8 | (d.table[c] & 0xFF); break;
    case 10: d.line_counter[c] = value; break;
    default: break;
    }
    sfc_reg(address) = value;
}

// Only DMAP, the byte count and (during HDMA) the line counter read back as
// the channel holds them; the rest as written.
uint8_t sfc_dma_reg_read(uint16_t address) {
    const SfcDmaChannel& d = sfc_video.dma;
    const int c = (address >> 4) & 7;
    switch (address & 15) {
    case 0: return d.dmap[c];
    case 5: return uint8_t(d.count[c]);
    case 6: return uint8_t(d.count[c] >> 8);
    case 10:
        if (sfc_video.hdma_active & (1 << c)) return d.line_counter[c];
        return sfc_reg(address);
    default: return sfc_reg(address);
    }
}

void sfc_dma_run(int32_t channel) {
    SfcDmaChannel& d = sfc_video.dma;
    const int c = channel & 7;
    if (!bus_ready()) return;
    const uint8_t dmap = d.dmap[c];
    const uint32_t count = d.count[c] ? d.count[c] : 65536;
    const uint32_t bank = d.source[c] & 0xFF0000;
    uint32_t address = d.source[c] & 0xFFFF;
    const uint32_t step = (dmap & 0x08) ? 0 : (dmap & 0x10) ? 0xFFFF : 1;   // +1, -1 or fixed
    charge(int32_t(count));
    const uint32_t mode = dmap & 7;
    if (mode < 5) {   // modes 5-7 move nothing in a general DMA
        const uint8_t* offsets = kUnitOffsets[mode];
        const uint32_t unit = kUnitLength[mode];
        for (uint32_t i = 0, k = 0; i < count; i++) {
            const uint16_t b = b_address(c, offsets[k]);
            if (++k == unit) k = 0;
            if (dmap & 0x80) a_write(bank | address, sfc_bus.io_read(b));
            else sfc_bus.io_write(b, a_read(bank | address));
            address = (address + step) & 0xFFFF;
        }
    }
    d.source[c] = bank | address;
    d.count[c] = 0;
}

void sfc_hdma_line(int32_t channel) {
    SfcDmaChannel& d = sfc_video.dma;
    const int c = channel & 7;
    if (!bus_ready()) return;
    const uint8_t dmap = d.dmap[c];
    const uint32_t bank = d.source[c] & 0xFF0000;
    uint32_t t = d.table[c] & 0xFFFF;
    bool loaded = false;
    if ((d.line_counter[c] & 0x7F) == 0) {
        d.line_counter[c] = a_read(bank | t);
        t = (t + 1) & 0xFFFF;
        if (!d.line_counter[c]) {
            sfc_video.hdma_active &= uint8_t(~(1 << c));
            return;
        }
        if (dmap & 0x40) {
            const uint32_t lo = a_read(bank | t);
            t = (t + 1) & 0xFFFF;
            const uint32_t hi = a_read(bank | t);
            t = (t + 1) & 0xFFFF;
            d.indirect[c] = uint16_t(lo | hi << 8);
            d.indirect_bank[c] = uint32_t(sfc_reg(0x4307 + 16 * c)) << 16;
        } else {
            d.indirect[c] = uint16_t(t);
            d.indirect_bank[c] = bank;
        }
        d.table[c] = t;
        loaded = true;
    }
    d.line_counter[c] = uint8_t(d.line_counter[c] - 1);
    if (!loaded && !(d.line_counter[c] & 0x80)) return;

    // One unit, always A to B.
    const uint32_t mode = dmap & 7;
    const uint32_t data_bank = d.indirect_bank[c] & 0xFF0000;
    uint32_t p = d.indirect[c];
    for (uint32_t k = 0; k < kUnitLength[mode]; k++) {
        sfc_bus.io_write(b_address(c, kUnitOffsets[mode][k]), a_read(data_bank | p));
        p = (p + 1) & 0xFFFF;
    }
    charge(kHdmaCycles[mode]);
    d.indirect[c] = uint16_t(p);
    if (!(dmap & 0x40)) d.table[c] = p;
}
