// fc/pad.cpp - the two controller ports, $4016 and $4017, with their serial
// shift protocol. Without link play the pads come from the host's PadBlock
// each frame; with it both come from the console kit's shared delay queue
// (app/linkplay.h), so that the two machines see the same input on the same
// frame.
#include "fc/pad.h"

#include "app/linkplay.h"
#include "app/section.h"
#include "fc/fc.h"

namespace {

// Pad bytes: bit 0 first button, 1 second button, 2 select, 3 start,
// 4 up, 5 down, 6 left, 7 right.
struct FcPads {
    uint8_t pad[2];
    int32_t index[2];      // next bit to be shifted out
    int32_t strobe;        // 1 after a write of 1 to $4016
};

FcPads pads;

}  // namespace

int fc_pad_init() {
    pads = FcPads{};
    linkplay_init(1, 0, fc_reset);   // one-byte pads; any delay
    return 0;
}

// The ports start over; link play, its delay and its queue go on.
void fc_pad_reset() {
    pads.pad[0] = pads.pad[1] = 0;
    pads.index[0] = pads.index[1] = 0;
    pads.strobe = 0;
}

void fc_pad_fini() {}

uint32_t fc_pad_read(uint32_t address) {
    const int p = (address & 1) ? 1 : 0;
    uint32_t v = ((pads.pad[p] >> pads.index[p]) & 1) | 0x80;
    pads.index[p] = (pads.index[p] + 1) & 7;
    return v;
}

// A write of exactly 1 raises the strobe; while it is up, a write of exactly 0
// restarts both pads at bit 0, and any write lowers it.
void fc_pad_write(uint32_t address, uint32_t value) {
    if ((address & 0xFFFF) != 0x4016) return;
    value &= 0xFF;
    if (pads.strobe == 1) {
        if (value == 0) pads.index[0] = pads.index[1] = 0;
        pads.strobe = 0;
    }
    if (pads.strobe == 0 && value == 1) pads.strobe = 1;
}

void fc_pad_frame(const PadBlock* block) {
    uint32_t p1 = 0, p2 = 0;
    switch (linkplay_frame(block->pad[0], &p1, &p2)) {
    case LINKPLAY_LOCAL:
        pads.pad[0] = uint8_t(block->pad[0]);
        pads.pad[1] = uint8_t(block->pad[1]);
        break;
    case LINKPLAY_PADS:
        pads.pad[0] = uint8_t(p1);
        pads.pad[1] = uint8_t(p2);
        break;
    default: break;  // held, or reset by the end of link play: the pads stay as they are
    }
}

void fc_link_receive(const uint8_t* bytes, int length) { linkplay_receive(bytes, length); }

// "FAMICOM Pad" section, little-endian:
//   tag "FAMICOM Pad" (11 bytes, no terminator)
//   u8 pad 1, u8 pad 2, u32 shift index 1, u32 shift index 2, u32 strobe
// Link play is not saved.
int fc_pad_save_state() {
    SectionWriter w;
    section_begin(&w, "FAMICOM Pad");
    section_u8(&w, pads.pad[0]);
    section_u8(&w, pads.pad[1]);
    section_u32(&w, uint32_t(pads.index[0]));
    section_u32(&w, uint32_t(pads.index[1]));
    section_u32(&w, uint32_t(pads.strobe));
    return section_end(&w);
}

int fc_pad_load_state() {
    SectionReader r;
    if (section_begin(&r, "FAMICOM Pad")) return -1;
    FcPads s = pads;
    section_u8(&r, &s.pad[0]);
    section_u8(&r, &s.pad[1]);
    section_u32(&r, &s.index[0]);
    section_u32(&r, &s.index[1]);
    section_u32(&r, &s.strobe);
    if (section_end(&r)) return -1;
    s.index[0] &= 7;  // a shift count
    s.index[1] &= 7;
    s.strobe = s.strobe == 1 ? 1 : 0;
    pads = s;
    return 0;
}
