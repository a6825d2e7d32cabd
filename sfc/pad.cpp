// sfc/pad.cpp - the Super Famicom pads. Once per frame the host's pads (or,
// during link play, both players' pads from the link-play queue) become the
// four controller words; the CPU reads pads 1 and 2 bit by bit through the
// serial ports and all four through the automatic-read registers.
#include "sfc/pad.h"

#include "app/linkplay.h"
#include "app/section.h"
#include "sfc/sfc.h"
#include "sfc/video/bus.h"

namespace {

// Pad word bits, in PadBlock order: 0x01 A, 0x02 B, 0x04 select, 0x08 start,
// 0x10 up, 0x20 down, 0x40 left, 0x80 right, 0x400 Y, 0x800 X, 0x1000 L, 0x2000 R.
struct SfcPadState {
    uint32_t serial[4];   // bits already shifted out of each serial port
    uint16_t pads[4];
};

SfcPadState pad;

// The order in which a serial port shifts the buttons out.
constexpr uint16_t kSerialOrder[12] = {0x0002, 0x0400, 0x0004, 0x0008, 0x0010, 0x0020,
                                       0x0040, 0x0080, 0x0001, 0x0800, 0x1000, 0x2000};

uint8_t serial_bit(int port) {
    uint32_t& c = pad.serial[port];
    if (c >= 12) return 1;
    const uint8_t bit = (pad.pads[port] & kSerialOrder[c]) ? 1 : 0;
    c++;
    return bit;
}

// Automatic-read layout: low byte A X L R in bits 7-4; high byte B Y select
// start up down left right in bits 7-0.
uint8_t auto_read(uint16_t address) {
    const uint32_t w = pad.pads[(address - 0x4218) >> 1];
    if ((address & 1) == 0)
        return uint8_t((w & 0x0001 ? 0x80 : 0) | (w & 0x0800 ? 0x40 : 0) | (w & 0x1000 ? 0x20 : 0) |
                       (w & 0x2000 ? 0x10 : 0));
    return uint8_t((w & 0x0002 ? 0x80 : 0) | (w & 0x0400 ? 0x40 : 0) | (w & 0x0004 ? 0x20 : 0) |
                   (w & 0x0008 ? 0x10 : 0) | (w & 0x0010 ? 0x08 : 0) | (w & 0x0020 ? 0x04 : 0) |
                   (w & 0x0040 ? 0x02 : 0) | (w & 0x0080 ? 0x01 : 0));
}

}  // namespace

int sfc_pad_init() {
    sfc_pad_reset();
    linkplay_init(2, 2, sfc_reset);
    return 0;
}

// The ports start over; link play goes on.
void sfc_pad_reset() { pad = SfcPadState{}; }

void sfc_pad_fini() {}

uint32_t sfc_pad_word(int index) { return (index >= 0 && index < 4) ? pad.pads[index] : 0; }

uint8_t sfc_pad_read(uint16_t address) {
    if (address == 0x4016) return serial_bit(0);
    if (address == 0x4017) return serial_bit(1);
    const uint8_t image = sfc_io_regs[address & 0x7FFF];
    if (address >= 0x4218 && address <= 0x421F) return uint8_t(image | auto_read(address));
    return image;
}

void sfc_pad_write(uint16_t address, uint8_t value) {
    if (address == 0x4016 && (value & 1)) pad.serial[0] = pad.serial[1] = pad.serial[2] = pad.serial[3] = 0;
    sfc_io_regs[address & 0x7FFF] = value;
}

void sfc_pad_input(const PadBlock* block) {
    // Outside link play the host's pads are taken before the link is polled,
    // so that a start met there resets onto empty pads on both copies.
    if (linkplay_mode() == 0)
        for (int i = 0; i < 4; i++) pad.pads[i] = uint16_t(block->pad[i]);
    // The reset that ends link play (LINKPLAY_ENDED) has cleared the pads:
    // the reset machine's first frame sees none pressed.
    uint32_t p1 = 0, p2 = 0;
    if (linkplay_frame(block->pad[0], &p1, &p2) == LINKPLAY_PADS) {
        pad.pads[0] = uint16_t(p1);
        pad.pads[1] = uint16_t(p2);
        pad.pads[2] = pad.pads[3] = 0;
    }
}

void sfc_pad_link_message(const uint8_t* bytes, int length) { linkplay_receive(bytes, length); }

// "SUPER FAMICOM Pad" section, little-endian:
//   tag (17 bytes, no terminator)
//   u32 serial counters of pads 1-4
//   u16 pad words 1-4
// Loading ends link play on this copy (the peer is not told).
int sfc_pad_save_state() {
    SectionWriter w;
    if (section_begin(&w, "SUPER FAMICOM Pad")) return -1;
    for (uint32_t c : pad.serial) section_u32(&w, c);
    for (uint16_t p : pad.pads) section_u16(&w, p);
    return section_end(&w);
}

int sfc_pad_load_state() {
    SectionReader r;
    if (section_begin(&r, "SUPER FAMICOM Pad")) return -1;
    SfcPadState s{};
    for (uint32_t& c : s.serial) section_u32(&r, &c);
    for (uint16_t& p : s.pads) section_u16(&r, &p);
    if (section_end(&r)) return -1;
    for (uint32_t& c : s.serial)
        if (c > 12) c = 12;
    pad = s;
    linkplay_stop_local();
    return 0;
}
