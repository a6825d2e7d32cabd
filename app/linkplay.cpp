// app/linkplay.cpp - the pad exchange of two-player link play.
#include "app/linkplay.h"

#include <cstdio>

#include "app/audio.h"
#include "host/link.h"

int32_t linkplay_wait_ms = 5000;

namespace {

constexpr int kQueue = 256;
enum : uint8_t { kNotice = 0, kPlayer1 = 1, kPlayer2 = 2, kStart = 16, kStop = 255 };

struct LinkPair {
    uint32_t p1, p2;   // pads of player 1 and player 2, as the host gives them
};

struct LinkPlay {
    int32_t pad_bytes;      // 1 or 2
    int32_t min_delay;
    void (*reset)();
    int32_t mode;           // 0 off, 1 player 1, 2 player 2
    int32_t delay;          // frames of input delay, 0..255
    int32_t received;       // leading queue entries that hold the peer's pad, 0..256
    uint32_t starts;        // start messages taken so far
    LinkPair queue[kQueue];  // entry 0 is the current frame
};

LinkPlay lp;

// How a wait for the peer ended.
enum Wait { WAIT_DONE, WAIT_RESTARTED, WAIT_STOPPED, WAIT_SILENT };

void reset_machine() {
    if (!lp.reset) return;
    AudioLock lock;   // the audio thread must not mix a machine that starts over
    lp.reset();
}

void send3(uint8_t type, uint8_t b1, uint8_t b2) {
    const uint8_t msg[3] = {type, b1, b2};
    link_send(msg, 3);
}

void send_pad(uint32_t pad) {
    const uint8_t msg[3] = {uint8_t(lp.mode), uint8_t(pad), uint8_t(pad >> 8)};
    link_send(msg, 1 + lp.pad_bytes);
}

uint32_t pad_mask() { return lp.pad_bytes == 1 ? 0xFFu : 0xFFFFu; }

// One wait of up to linkplay_wait_ms for a message, when fewer than `need`
// entries hold the peer's pad. A peer that sent nothing, or a link closed
// meanwhile (on either side), ends link play here with a reset; `starts`
// tells a start met on the way.
Wait wait_for_peer(int32_t need, uint32_t starts) {
    link_wait(linkplay_wait_ms);
    if (lp.starts != starts) return WAIT_RESTARTED;
    if (lp.mode == 0) return WAIT_STOPPED;   // the peer ended link play
    if (lp.received >= need) return WAIT_DONE;
    std::fputs(link_connected() ? "link play ended: no pad data from the peer\n"
                                : "link play ended: the link was closed\n",
               stdout);
    std::fflush(stdout);
    lp.mode = 0;
    reset_machine();
    return WAIT_SILENT;
}

int empty_pads(uint32_t* p1, uint32_t* p2) {
    *p1 = *p2 = 0;
    return LINKPLAY_PADS;
}

}  // namespace

void linkplay_init(int pad_bytes, int min_delay, void (*reset)()) {
    lp = LinkPlay{};
    lp.pad_bytes = pad_bytes == 1 ? 1 : 2;
    lp.min_delay = min_delay < 0 ? 0 : min_delay;
    lp.reset = reset;
    lp.delay = 5;
}

int linkplay_mode() { return lp.mode; }
int linkplay_delay() { return lp.delay; }

void linkplay_stop_local() {
    lp.mode = 0;
    lp.received = 0;
    lp.delay = 5;
}

int linkplay_frame(uint32_t local_pad, uint32_t* p1, uint32_t* p2) {
    const uint32_t starts = lp.starts;   // a start met on the way begins play afresh
    if (lp.mode == 0) {
        link_poll();   // a start message may be waiting
        return lp.starts != starts ? empty_pads(p1, p2) : LINKPLAY_LOCAL;
    }
    if (lp.mode != 1 && lp.mode != 2) return LINKPLAY_HOLD;
    const uint32_t own = local_pad & pad_mask();
    LinkPair& mine = lp.queue[lp.delay];
    if (lp.mode == 1) mine.p1 = own;
    else mine.p2 = own;
    send_pad(own);
    // Entry 0 lacks the peer's pad only with a delay of 0: its message
    // belongs to this very frame.
    if (lp.received < 1) {
        switch (wait_for_peer(1, starts)) {
        case WAIT_DONE: break;
        case WAIT_RESTARTED: return empty_pads(p1, p2);
        case WAIT_STOPPED: return LINKPLAY_LOCAL;
        case WAIT_SILENT:   // an entry never complete: nothing was taken
            *p1 = *p2 = 0;
            return LINKPLAY_ENDED;
        }
    }
    *p1 = lp.queue[0].p1;
    *p2 = lp.queue[0].p2;
    // The next frame's pad in hand, as far as the delay leaves room for it.
    if (lp.delay > 0 && lp.received < 2) {
        switch (wait_for_peer(2, starts)) {
        case WAIT_DONE: break;
        case WAIT_RESTARTED: return empty_pads(p1, p2);
        case WAIT_STOPPED: return LINKPLAY_PADS;   // this frame's pads still play; link play is over
        case WAIT_SILENT: return LINKPLAY_ENDED;   // the machine has been reset since it took them
        }
    }
    link_poll();
    link_poll();
    if (lp.starts != starts) return empty_pads(p1, p2);
    for (int i = 0; i + 1 < kQueue; i++) lp.queue[i] = lp.queue[i + 1];
    lp.queue[kQueue - 1] = LinkPair{};
    if (lp.received > 0) lp.received--;
    return LINKPLAY_PADS;
}

void linkplay_receive(const uint8_t* bytes, int length) {
    if (!bytes || length < 1) return;
    switch (bytes[0]) {
    case kNotice:
        if (length >= 2 && bytes[1] == 1) send3(kStart, 2, uint8_t(lp.delay));   // the server offers
        break;
    case kStart:
        if (length < 3 || (bytes[1] != 1 && bytes[1] != 2) || bytes[2] < lp.min_delay) break;
        lp.mode = bytes[1];
        lp.delay = bytes[2];
        lp.received = lp.delay;
        for (LinkPair& e : lp.queue) e = LinkPair{};   // the first `delay` frames play empty pads
        lp.starts++;
        reset_machine();
        if (lp.mode == 2) send3(kStart, 1, uint8_t(lp.delay));
        break;
    case kPlayer1:
    case kPlayer2: {
        if (length < 1 + lp.pad_bytes || lp.received >= kQueue) break;
        LinkPair& e = lp.queue[lp.received];
        const uint32_t pad = lp.pad_bytes == 1 ? bytes[1] : uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8;
        if (bytes[0] == kPlayer1) e.p1 = pad;
        else e.p2 = pad;
        lp.received++;
        break;
    }
    case kStop: lp.mode = 0; break;
    default: break;
    }
}
