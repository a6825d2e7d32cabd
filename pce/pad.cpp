// pce/pad.cpp - the joypad port at $1000: a pad read as two nibbles through
// the select line, the five-port multi-tap stepped by select and reset by
// the clear line, the six-button pad's second page; link play between two
// running copies comes from the console kit (app/linkplay.h).
#include "app/fio.h"
#include "app/linkplay.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/settings.h"
#include "pce/pad.h"
#include "pce/pce.h"

namespace {

constexpr uint32_t kPorts = 5;
constexpr uint32_t kReleased = 0xFFFFFFFFu;   // an inverted pad word with nothing pressed

struct PcePad {
    uint32_t multitap;          // setting 9
    uint32_t six_button;        // setting 10
    uint32_t ports[kPorts];     // inverted pad words: a 0 bit is a pressed button
    uint8_t six_page[kPorts];   // 1 while the six-button pad shows its second page
    uint8_t sel;                // bit 0 of the last write
    uint8_t port_index;         // multi-tap port being read, 0..4
};

PcePad pad;

void local_ports(const PadBlock* pads) {
    for (uint32_t i = 0; i < 4; i++) pad.ports[i] = ~pads->pad[i];
    pad.ports[4] = kReleased;
}

}  // namespace

// The ports show nothing pressed until the first frame's pads arrive.
int pce_pad_init() {
    const uint32_t multitap = pad.multitap, six_button = pad.six_button;
    pad = PcePad{};
    pad.multitap = multitap;
    pad.six_button = six_button;
    for (uint32_t& p : pad.ports) p = kReleased;
    linkplay_init(2, 0, pce_reset);   // two-byte pads; any delay
    return 0;
}

void pce_pad_reset() {}
void pce_pad_fini() {}

// Bits 0-3, 0 = pressed: with select high the directions (up, right, down,
// left), with it low the buttons (I, II, select, run); the six-button pad's
// second page shows III-VI with select low and nothing with it high.
uint8_t pce_pad_read() {
    const uint32_t i = pad.multitap ? pad.port_index : 0;
    const uint32_t p = pad.ports[i];
    if (pad.six_button && pad.six_page[i]) return uint8_t(pad.sel ? 0xD0 : 0xD0 | ((p >> 8) & 15));
    if (pad.sel)
        return uint8_t(0xD0 | (p >> 4 & 1) | (p >> 7 & 1) << 1 | (p >> 5 & 1) << 2 | (p >> 6 & 1) << 3);
    return uint8_t(0xD0 | (p & 15));
}

// Bit 0 select, bit 1 clear. A rising select steps the multi-tap to its next
// port; clear returns it to port 0 and turns every six-button pad's page.
void pce_pad_write(uint32_t value) {
    if (pad.sel == 0 && (value & 1)) pad.port_index = uint8_t((pad.port_index + 1) % kPorts);
    pad.sel = uint8_t(value & 1);
    if (value & 2) {
        for (uint8_t& page : pad.six_page) page ^= 1;
        pad.port_index = 0;
    }
}

// In link play port 0 is player 1 and port 1 player 2, from the shared
// queue; the other ports show nothing pressed. The reset that ends link play
// leaves the ports alone, so they keep the pads the last frame took.
int pce_pad_set_input(const PadBlock* pads) {
    if (!pads) return 0;
    uint32_t p1 = 0, p2 = 0;
    switch (linkplay_frame(pads->pad[0], &p1, &p2)) {
    case LINKPLAY_LOCAL: local_ports(pads); break;
    case LINKPLAY_PADS:
    case LINKPLAY_ENDED:
        pad.ports[0] = ~p1;
        pad.ports[1] = ~p2;
        pad.ports[2] = pad.ports[3] = pad.ports[4] = kReleased;
        break;
    default: break;
    }
    return 0;
}

void pce_pad_link_message(const uint8_t* bytes, int length) { linkplay_receive(bytes, length); }

int pce_pad_get_option(int id) {
    switch (id) {
    case SETTING_PCE_MULTITAP: return int(pad.multitap);
    case SETTING_PCE_SIX_BUTTON: return int(pad.six_button);
    default: return 0;
    }
}

void pce_pad_set_option(int id, int value) {
    switch (id) {
    case SETTING_PCE_MULTITAP: pad.multitap = uint32_t(value); break;
    case SETTING_PCE_SIX_BUTTON: pad.six_button = uint32_t(value); break;
    default: break;
    }
}

// "PC-Engine Pad" section: the tag "PC-Engine Pad" (13 bytes) alone. Link
// play is not saved and goes on across a load.
int pce_pad_save_state() {
    SectionWriter w;
    section_begin(&w, "PC-Engine Pad");
    return section_end(&w);
}

int pce_pad_load_state() {
    SectionReader r;
    section_begin(&r, "PC-Engine Pad");
    return section_end(&r);
}
