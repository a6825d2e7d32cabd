// app/linkplay.h - two-player link play over the TCP link, shared by every
// console that plays both pads in step: both copies reset together, each
// sends its own pad every frame, and each plays both pads from one queue
// with a fixed delay, so that the two machines run the same inputs on the
// same frames.
//
// Link-play messages (link payloads; byte 0 is the type):
//   {0, side}            connect notice, local from the link: 1 server, 2 client
//   {1, pad...}          pad of player 1 for a coming frame: pad_bytes bytes,
//                        low byte first (1 on the Family Computer, 2 elsewhere)
//   {2, pad...}          the same for player 2
//   {16, mode, delay}    start: the receiver becomes player `mode` (1 or 2) with
//                        `delay` frames of delay, and resets its machine
//   {255}                end of link play
// The server offers {16, 2, delay} on its notice; the client resets and
// answers {16, 1, delay}; the server resets. Both then start with `delay`
// empty queue entries.
//
// The queue: entry k holds the pads of the k-th frame from now. A frame
// queues and sends its own pad at entry `delay` and plays entry 0; the
// peer's pads fill the entries in the order they come. A frame goes on only
// when the peer's pad of the next frame is in the queue as well (one frame
// in hand), waiting for it when it has not come; with a delay of 0 there is
// nothing in hand to keep, and each frame waits for the peer's pad of that
// very frame before it plays.
#pragma once

#include <cstdint>

enum {
    LINKPLAY_LOCAL = 0,    // no link play: the caller plays its own PadBlock
    LINKPLAY_PADS = 1,     // *p1 and *p2 are this frame's pads
    LINKPLAY_HOLD = 2,     // nothing to play this frame: the pads stay as they are
    LINKPLAY_ENDED = 3,    // link play ended with a machine reset in this call;
                           // *p1 and *p2 are what the frame took before it
};

// At machine init: link play off, delay 5. `pad_bytes` is the width of a pad
// message's pad (1 or 2); `min_delay` the smallest delay a start message may
// name (smaller starts are ignored); `reset` restarts the machine (called
// under the audio lock).
void linkplay_init(int pad_bytes, int min_delay, void (*reset)());

// Once per frame with the local pad (PadBlock word 0).
// Off: polls the link once (a start may be waiting) and returns
// LINKPLAY_LOCAL. Linked: queues and sends the local pad and returns
// LINKPLAY_PADS with both pads of this frame (uninverted, pad_bytes wide),
// after waiting up to linkplay_wait_ms for the peer when the queue runs
// short. Link play then ends in three ways: the peer's {255} (no reset; the
// frame plays its entry, or, when the peer's pad of this very frame never
// came, LINKPLAY_LOCAL and the caller plays its own pads), a peer that stays
// silent through the wait, or init.
// A silent peer ends link play with a message on standard output and a reset
// of the machine, and the result is LINKPLAY_ENDED with the pads the frame
// took before the reset in *p1 and *p2: its entry 0, or both 0 when the
// peer's pad of this very frame never came. The reset machine's first frame
// has the pads its own reset leaves: a machine whose reset clears its pads
// keeps them clear, one whose reset keeps them plays *p1 and *p2.
// Whenever a start message resets the machine during the call, the result is
// LINKPLAY_PADS with both pads 0, so that both copies run the first frame
// after their reset with the same (empty) pads.
int linkplay_frame(uint32_t local_pad, uint32_t* p1, uint32_t* p2);

// Every link message the machine receives. Messages shorter than their type
// needs, starts with a mode other than 1 or 2, and starts whose delay is
// below min_delay are ignored.
void linkplay_receive(const uint8_t* bytes, int length);

// Ends link play on this copy only (the peer is not told).
void linkplay_stop_local();

int linkplay_mode();     // 0 off, 1 player 1, 2 player 2
int linkplay_delay();

// How long a frame waits for the peer before link play ends (5000 ms);
// tests shorten it.
extern int32_t linkplay_wait_ms;
