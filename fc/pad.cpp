// fc/pad.cpp - the two controller ports, $4016 and $4017, with their serial
// shift protocol, and two-player link play over the TCP link. Without link
// play the pads come from the host's PadBlock each frame; with it both copies
// send their local pad every frame and read both pads from the same delay
// queue, so that the two machines see the same input on the same frame.
#include "fc/pad.h"

#include "app/section.h"
#include "fc/fc.h"
#include "host/link.h"

namespace {

constexpr int kQueue = 256;

// Link-play messages (link payloads; the first byte is the type):
//   {0, 1} / {0, 2}  local connect notice: this copy is the server / client
//   {1, p} / {2, p}  the pad byte p of player 1 / player 2 for the next frame
//   {16, m, d}       start: the receiver becomes player m, with d frames of delay
//   {255}            end of link play
enum : uint8_t { kNotice = 0, kPlayer1 = 1, kPlayer2 = 2, kStart = 16, kStop = 255 };

// Pad bytes: bit 0 first button, 1 second button, 2 select, 3 start,
// 4 up, 5 down, 6 left, 7 right.
struct FcPads {
    uint8_t pad[2];
    int32_t index[2];      // next bit to be shifted out
    int32_t strobe;        // 1 after a write of 1 to $4016
    int32_t link_mode;     // 0 off, 1 this copy is player 1, 2 player 2
    int32_t delay;         // frames of input delay
    int32_t count;         // leading queue pairs that hold the peer's pad
    uint8_t queue[kQueue][2];  // pads of the coming frames; entry 0 is this frame's
};

FcPads pads;

// Player 1 or 2 byte of the first queue pair the peer has not filled yet.
void queue_peer_pad(int player, uint8_t value) {
    if (pads.count >= kQueue) return;  // the queue is full: the byte is dropped
    pads.queue[pads.count][player] = value;
    pads.count++;
}

void start_link(int mode, int delay) {
    pads.link_mode = mode;
    pads.delay = delay;
    pads.count = delay;
    for (int i = 0; i < delay; i++) pads.queue[i][0] = pads.queue[i][1] = 0;
    fc_reset();
    if (mode == 2) {
        const uint8_t reply[3] = {kStart, 1, uint8_t(delay)};
        link_send(reply, 3);
    }
}

void link_frame(const PadBlock* block) {
    const int me = pads.link_mode - 1;
    pads.pad[0] = pads.queue[0][0];
    pads.pad[1] = pads.queue[0][1];
    const uint8_t local = uint8_t(block->pad[0]);
    pads.queue[pads.delay][me] = local;
    const uint8_t msg[2] = {uint8_t(pads.link_mode), local};
    link_send(msg, 2);
    if (pads.count < 2) {
        link_wait(5000);
        if (pads.count < 2) {
            // The peer has gone quiet: back to local play.
            pads.link_mode = 0;
            fc_reset();
            return;
        }
    }
    link_poll();
    link_poll();
    for (int i = 0; i < kQueue - 1; i++) {
        pads.queue[i][0] = pads.queue[i + 1][0];
        pads.queue[i][1] = pads.queue[i + 1][1];
    }
    pads.queue[kQueue - 1][0] = pads.queue[kQueue - 1][1] = 0;
    if (pads.count > 0) pads.count--;
}

}  // namespace

int fc_pad_init() {
    pads = FcPads{};
    pads.delay = 5;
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
    switch (pads.link_mode) {
    case 0:
        pads.pad[0] = uint8_t(block->pad[0]);
        pads.pad[1] = uint8_t(block->pad[1]);
        link_poll();  // a start message may be waiting
        break;
    case 1:
    case 2: link_frame(block); break;
    default: break;  // neither off nor a player: the pads stay as they are
    }
}

// A message shorter than its type needs is dropped.
void fc_link_receive(const uint8_t* bytes, int length) {
    if (!bytes || length < 1) return;
    switch (bytes[0]) {
    case kNotice:
        if (length >= 2 && bytes[1] == 1) {
            const uint8_t offer[3] = {kStart, 2, uint8_t(pads.delay)};
            link_send(offer, 3);
        }
        break;
    case kPlayer1:
    case kPlayer2:
        if (length >= 2) queue_peer_pad(bytes[0] - 1, bytes[1]);
        break;
    case kStart:
        if (length >= 3) start_link(bytes[1], bytes[2]);
        break;
    case kStop: pads.link_mode = 0; break;
    default: break;
    }
}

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
