// pce/pad.cpp - the joypad port at $1000: a pad read as two nibbles through
// the select line, the five-port multi-tap stepped by select and reset by
// the clear line, the six-button pad's second page, and two-player link
// play between two running copies over the TCP link.
#include <cstdio>

#include "app/fio.h"
#include "app/mach.h"
#include "app/settings.h"
#include "host/link.h"
#include "host/sdl.h"
#include "pce/pad.h"
#include "pce/pce.h"

namespace {

constexpr uint32_t kPorts = 5;
constexpr uint32_t kQueue = 256;
constexpr uint32_t kReleased = 0xFFFFFFFFu;   // an inverted pad word with nothing pressed
constexpr int kPeerWaitMs = 5000;

// Link-play messages (link payloads, 3 bytes; byte 0 is the type):
//   {0, side}          connect notice, local from the link: 1 server, 2 client
//   {1, lo, hi}        pad word bits 0-7 and 8-15 of player 1
//   {2, lo, hi}        the same for player 2
//   {16, mode, delay}  start of link play: the receiver becomes player `mode`
//                      (1 or 2) with `delay` frames of delay, and resets
//   {255}              end of link play
enum { MSG_NOTICE = 0, MSG_PAD1 = 1, MSG_PAD2 = 2, MSG_START = 16, MSG_END = 255 };

struct LinkEntry {
    uint32_t p1, p2;   // pad words of player 1 and player 2, not inverted
};

struct PcePad {
    uint32_t multitap;          // setting 9
    uint32_t six_button;        // setting 10
    int32_t received;           // queue entries holding the peer's pad, 0..256
    uint32_t delay;             // link delay in frames, 0..255
    uint32_t link_mode;         // 0 local, 1 player 1, 2 player 2
    uint32_t ports[kPorts];     // inverted pad words: a 0 bit is a pressed button
    LinkEntry link_queue[kQueue];   // entry 0 is the current frame
    uint8_t six_page[kPorts];   // 1 while the six-button pad shows its second page
    uint8_t sel;                // bit 0 of the last write
    uint8_t port_index;         // multi-tap port being read, 0..4
    uint32_t starts;            // start messages taken so far
};

PcePad pad;

void send3(uint8_t type, uint8_t b1, uint8_t b2) {
    const uint8_t msg[3] = {type, b1, b2};
    link_send(msg, 3);
}

// The machine starts over; the audio thread must not mix meanwhile.
void reset_machine() {
    SdlAudioLock lock;
    pce_reset();
}

void local_ports(const PadBlock* pads) {
    for (uint32_t i = 0; i < 4; i++) pad.ports[i] = ~pads->pad[i];
    pad.ports[4] = kReleased;
}

// One frame of link play: the own pad enters the queue `delay` frames
// ahead and goes to the peer; the frame plays entry 0 once it holds the
// peer's pad, waiting for it when it has not come yet.
void link_frame(const PadBlock* pads) {
    const uint32_t own = pads->pad[0] & 0xFFFF;
    LinkEntry& mine = pad.link_queue[pad.delay];
    if (pad.link_mode == 1) mine.p1 = own;
    else mine.p2 = own;
    send3(uint8_t(pad.link_mode), uint8_t(own), uint8_t(own >> 8));
    const uint32_t starts = pad.starts;   // a start message met on the way begins play afresh
    if (pad.received < 1) {
        link_wait(kPeerWaitMs);
        if (pad.starts != starts) return;
        if (pad.link_mode == 0) {   // the peer ended link play
            local_ports(pads);
            return;
        }
        if (pad.received < 1) {
            std::fputs("link play ended: no pad data from the peer\n", stdout);
            std::fflush(stdout);
            pad.link_mode = 0;
            local_ports(pads);
            reset_machine();
            return;
        }
    }
    pad.ports[0] = ~pad.link_queue[0].p1;
    pad.ports[1] = ~pad.link_queue[0].p2;
    pad.ports[2] = pad.ports[3] = pad.ports[4] = kReleased;
    link_poll();
    link_poll();
    if (pad.starts != starts) return;
    for (uint32_t i = 0; i + 1 < kQueue; i++) pad.link_queue[i] = pad.link_queue[i + 1];
    pad.link_queue[kQueue - 1] = LinkEntry{};
    if (pad.received > 0) pad.received--;
}

}  // namespace

// The ports show nothing pressed until the first frame's pads arrive.
int pce_pad_init() {
    const uint32_t multitap = pad.multitap, six_button = pad.six_button;
    pad = PcePad{};
    pad.multitap = multitap;
    pad.six_button = six_button;
    for (uint32_t& p : pad.ports) p = kReleased;
    pad.delay = 5;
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

int pce_pad_set_input(const PadBlock* pads) {
    if (!pads) return 0;
    switch (pad.link_mode) {
    case 0:
        local_ports(pads);
        link_poll();   // a start message may be waiting
        break;
    case 1: case 2: link_frame(pads); break;
    default: break;
    }
    return 0;
}

// A message shorter than its type needs is dropped.
void pce_pad_link_message(const uint8_t* bytes, int length) {
    if (!bytes || length < 1) return;
    switch (bytes[0]) {
    case MSG_NOTICE:
        if (length >= 2 && bytes[1] == 1) send3(MSG_START, 2, uint8_t(pad.delay));   // the server offers
        break;
    case MSG_START: {
        if (length < 3 || (bytes[1] != 1 && bytes[1] != 2)) break;
        pad.link_mode = bytes[1];
        pad.delay = bytes[2];
        pad.received = int32_t(pad.delay);
        for (LinkEntry& e : pad.link_queue) e = LinkEntry{};   // the first `delay` play empty pads
        pad.starts++;
        reset_machine();
        if (pad.link_mode == 2) send3(MSG_START, 1, uint8_t(pad.delay));
        break;
    }
    case MSG_PAD1:
    case MSG_PAD2: {
        if (length < 3 || pad.received >= int32_t(kQueue)) break;
        LinkEntry& e = pad.link_queue[pad.received];
        const uint32_t word = uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8;
        if (bytes[0] == MSG_PAD1) e.p1 = word;
        else e.p2 = word;
        pad.received++;
        break;
    }
    case MSG_END: pad.link_mode = 0; break;
    default: break;
    }
}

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
int pce_pad_save_state() { return fio_write_tag("PC-Engine Pad"); }
int pce_pad_load_state() { return fio_expect_tag("PC-Engine Pad"); }
