// gb/pad.cpp - the joypad and the serial port. A serial transfer between two
// copies: the side whose program clocks the transfer sends its byte and its
// ticks since its own last send (type 1); the other side answers with its
// byte (type 2) once as many ticks have passed since its own last send, and
// both shift the peer's byte in, one bit per tick (all at once with SC bit
// 1). Without a peer the clocking side shifts in 0xFF.
#include "gb/pad.h"

#include "app/section.h"
#include "gb/gb.h"
#include "gb/machine.h"
#include "gb/sgb.h"
#include "host/link.h"

namespace {

constexpr int32_t kTickCap = 221760;  // two seconds of ticks
constexpr int32_t kBackOff = 3696;    // two frames
constexpr int32_t kIdleAfterSend = 10;
constexpr int kPacketBits = 128;

struct GbPad {
    uint32_t link_wait;       // setting 43: wait for the peer instead of polling
    uint32_t player;          // which pad byte P1 shows, 0 or 1
    uint32_t multiplayer;     // Super Game Boy two-player mode
    uint32_t select;          // P1 bits 5-4 as last written, 0-3
    uint32_t reserved;        // kept for the state file only
    uint32_t joypad_flag;     // a button of player 1 was newly pressed
    uint8_t sb, sc, rp;       // SB, SC, RP (bit 0 of RP always 0)
    uint32_t bits_pending;    // bits still to shift into SB, 0-8
    int32_t idle_countdown;   // ticks until the link is next read while idle
    int32_t peer_deadline;    // tick count at which to answer the peer; 0 none
    int32_t tick_counter;     // ticks since this side last sent
    uint8_t incoming;         // the peer's byte, shifted out from bit 7
    int32_t packet_bit;       // -1 no packet, else bits received (0-128)
    uint8_t pads[2];          // PadBlock bit order, 1 = pressed
    uint8_t packet[16];       // bit n is bit n mod 8 of byte n / 8
};

GbPad pad;

void clear_packet() {
    for (auto& b : pad.packet) b = 0;
}

// Reads the link once: a message that waits is handed to gb_link_receive.
void read_link() {
    if (!pad.link_wait) link_poll();
    else link_wait((pad.sc & 0x81) == 0x81 ? 200 : 100);
}

// The serial port over tick ends at none of which it acts: the tick count
// moves, the idle countdown runs down (reaching 0 without a connection
// reads nothing), and a transfer shifts its bits in.
void serial_advance(uint32_t ticks) {
    if (!ticks) return;
    const int64_t count = int64_t(pad.tick_counter) + ticks;
    pad.tick_counter = count < kTickCap ? int32_t(count) : kTickCap;
    if (pad.bits_pending) {
        if (pad.peer_deadline) return;  // waiting for the deadline
        const uint32_t n = ticks < pad.bits_pending ? ticks : pad.bits_pending;
        pad.sb = uint8_t(uint32_t(pad.sb) << n | uint32_t(pad.incoming) >> (8 - n));
        pad.incoming = uint8_t(uint32_t(pad.incoming) << n);
        pad.bits_pending -= n;
    } else if (pad.idle_countdown > 0) {
        pad.idle_countdown = int64_t(pad.idle_countdown) > int64_t(ticks) ? pad.idle_countdown - int32_t(ticks) : 0;
    }
}

void serial_catch_up() { serial_advance(gb_sched_lag(GB_SOURCE_SERIAL)); }

// The next tick at which the port acts: a transfer's answer at the peer's
// deadline, its last bit (the whole byte with SC bit 1); while idle, with a
// connection, the countdown's end or every tick once it stands at 0.
uint32_t serial_ticks_to_act() {
    if (pad.bits_pending) {
        if (pad.peer_deadline) {
            const int64_t d = int64_t(pad.peer_deadline) - pad.tick_counter;
            return d > 1 ? uint32_t(d < int64_t(GB_SCHED_NEVER) ? d : GB_SCHED_NEVER) : 1;
        }
        return (pad.sc & 0x02) ? 1 : pad.bits_pending;
    }
    if (!link_connected()) return GB_SCHED_NEVER;
    return pad.idle_countdown > 0 ? uint32_t(pad.idle_countdown) : 1;
}

void serial_schedule() { gb_sched_due(GB_SOURCE_SERIAL, serial_ticks_to_act()); }

void joypad_schedule() { gb_sched_due(GB_SOURCE_JOYPAD, pad.joypad_flag ? 1 : GB_SCHED_NEVER); }

// One tick of the serial port: -1 when a transfer completed.
int serial_step() {
    if (pad.tick_counter < kTickCap) pad.tick_counter++;
    if (pad.bits_pending) {
        if (pad.peer_deadline) {
            if (pad.tick_counter >= pad.peer_deadline) {
                pad.peer_deadline = 0;
                gb_serial_send(2);
            }
            return 0;
        }
        if (pad.sc & 0x02) {
            pad.bits_pending = 0;
            pad.sb = pad.incoming;
        } else {
            pad.bits_pending--;
            pad.sb = uint8_t(pad.sb << 1 | pad.incoming >> 7);
            pad.incoming = uint8_t(pad.incoming << 1);
        }
        if (pad.bits_pending) return 0;
        pad.sc &= 0x7F;
        return -1;
    }
    // An idle countdown that reaches 0 reads the link once, waiting when
    // setting 43 asks; once it stands at 0 the link is only polled.
    if (pad.idle_countdown) {
        if (--pad.idle_countdown == 0) read_link();
    } else {
        link_poll();
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle.

// RP starts at 0 with a new machine; a reset keeps it.
int gb_pad_init() {
    pad.rp = 0;
    gb_pad_reset();
    return 0;
}

// The link-wait setting and RP survive a reset.
void gb_pad_reset() {
    serial_catch_up();
    const uint32_t link_wait = pad.link_wait;
    const uint8_t rp = pad.rp;
    pad = GbPad{};
    pad.link_wait = link_wait;
    pad.rp = rp;
    pad.packet_bit = -1;
    serial_schedule();
    joypad_schedule();
}

void gb_pad_fini() {}

// ---------------------------------------------------------------------------
// The joypad.

// A newly pressed button is reported at the next tick end.
void gb_set_pads(const PadBlock* pads) {
    const uint8_t p0 = uint8_t(pads->pad[0]);
    if (p0 & ~pad.pads[0]) pad.joypad_flag = 1;
    pad.pads[0] = p0;
    pad.pads[1] = uint8_t(pads->pad[1]);
    gb_joypad_reschedule();
}

int gb_joypad_irq_pending() {
    gb_sched_begin(GB_SOURCE_JOYPAD);
    const int rc = pad.joypad_flag ? -1 : 0;
    pad.joypad_flag = 0;
    joypad_schedule();
    return rc;
}

void gb_joypad_reschedule() {
    gb_sched_lag(GB_SOURCE_JOYPAD);
    joypad_schedule();
}

// P1: the selected lines read 0 for a pressed button; the upper nibble reads
// back as the table fixes it.
uint32_t gb_p1_read() {
    if (!pad.multiplayer) pad.player = 0;
    const uint32_t p = pad.pads[pad.player & 1];
    switch (pad.select) {
    case 1: return 0xE0 | (~p & 0x0F);  // buttons: A, B, select, start
    case 2:                              // directions: right, left, up, down
        return 0xD0 | ((p & PAD_RIGHT) ? 0 : 1) | ((p & PAD_LEFT) ? 0 : 2) | ((p & PAD_UP) ? 0 : 4) |
               ((p & PAD_DOWN) ? 0 : 8);
    case 3: return pad.player ? 0xF0 : 0xFF;
    default: return 0xCF;
    }
}

// On a Super Game Boy a packet is a reset pulse (both lines low) and 128
// pulses, least significant bit of byte 0 first: a low pulse on the line of
// bit 5 for a 1, of bit 4 for a 0, each followed by both lines high; the
// 129th pulse ends the packet when both lines go high again. In two-player
// mode every return to both-high after a select of 1 switches the player.
void gb_p1_write(uint32_t address, uint32_t value) {
    (void)address;
    const uint32_t s = (value >> 4) & 3, before = pad.select;
    if (gb_core.model & GB_MODEL_SGB) {
        if (s == 0) {
            pad.packet_bit = 0;
            clear_packet();
        } else if (s == 3) {
            const int32_t i = pad.packet_bit;
            if (i >= kPacketBits) {
                sgb_command(pad.packet);
                pad.packet_bit = -1;
            } else if (i >= 0 && (before == 1 || before == 2)) {
                if (before == 1) pad.packet[i / 8] = uint8_t(pad.packet[i / 8] | 1u << (i % 8));
                else pad.packet[i / 8] = uint8_t(pad.packet[i / 8] & ~(1u << (i % 8)));
                pad.packet_bit = i + 1;
            }
            if (pad.multiplayer && before == 1) pad.player ^= 1;
        }
    }
    pad.select = s;
}

void sgb_set_multiplayer(uint32_t on) { pad.multiplayer = on ? 1 : 0; }

// ---------------------------------------------------------------------------
// The serial port.

uint32_t gb_serial_read(uint32_t address) {
    serial_catch_up();
    switch (address) {
    case 0xFF01: return pad.sb;
    case 0xFF02: return pad.sc;
    case 0xFF56: return pad.rp;
    default: return 0;
    }
}

// SC with bits 7 and 0 set starts a transfer on this side's clock.
void gb_serial_write(uint32_t address, uint32_t value) {
    serial_catch_up();
    switch (address) {
    case 0xFF01: pad.sb = uint8_t(value); break;
    case 0xFF02:
        if ((value & 0x81) == 0x81) gb_serial_send(1);
        pad.sc = uint8_t(value);
        break;
    case 0xFF56: pad.rp = uint8_t(value & 0xFE); break;
    default: break;
    }
    serial_schedule();
}

// GbSerialMessage, the payload of one link message, 6 bytes:
//   u8  type: 1 transfer on the sender's clock, 2 answer to a type 1, 3 back off
//   u8  the sender's SB
//   u32 the sender's ticks since its last send, little-endian (1 once capped)
// A failed send shifts in 0xFF as if the peer had sent it.
int gb_serial_send(uint8_t type) {
    if (pad.tick_counter > kTickCap - 1) pad.tick_counter = 1;
    uint8_t msg[6] = {type, pad.sb};
    le_put_u32(msg + 2, uint32_t(pad.tick_counter));
    const int rc = link_send(msg, sizeof msg);
    if (rc) {
        pad.bits_pending = 8;
        pad.incoming = 0xFF;
    }
    pad.tick_counter = 0;
    pad.idle_countdown = kIdleAfterSend;
    return rc;
}

// A type 1 gives its byte and, from bytes 2-4, the tick count at which to
// answer (at most the cap, which the tick counter always reaches); a type 2
// gives its byte; a type 3 makes this side wait. Messages too short for
// their type, and every other type (the link's connect notice is type 0),
// are ignored.
void gb_link_receive(const uint8_t* bytes, int length) {
    if (!bytes || length < 1) return;
    serial_catch_up();
    switch (bytes[0]) {
    case 1:
    case 2: {
        if (length < (bytes[0] == 1 ? 5 : 2)) return;
        pad.bits_pending = 8;
        pad.incoming = bytes[1];
        pad.idle_countdown = 0;
        int32_t deadline = 0;
        if (bytes[0] == 1) deadline = int32_t(bytes[2] | bytes[3] << 8 | bytes[4] << 16);
        pad.peer_deadline = deadline < kTickCap ? deadline : kTickCap;
        break;
    }
    case 3:
        pad.tick_counter = pad.tick_counter - kBackOff < -kBackOff ? -kBackOff : pad.tick_counter - kBackOff;
        pad.idle_countdown = kBackOff;
        break;
    default: break;
    }
    serial_schedule();
}

int gb_serial_tick() {
    serial_advance(gb_sched_begin(GB_SOURCE_SERIAL));
    const int rc = serial_step();
    serial_schedule();
    return rc;
}

void gb_serial_reschedule() {
    serial_catch_up();
    serial_schedule();
}


int gb_link_get_setting(int id) { return id == 43 ? int(pad.link_wait) : 0; }

void gb_link_set_setting(int id, int value) {
    if (id == 43) pad.link_wait = uint32_t(value);
}

// ---------------------------------------------------------------------------
// "GAMEBOY Pad" section (little-endian, no lengths), 22 bytes:
//   offset  0  tag "GAMEBOY Pad" (11 bytes, no terminator)
//          11  u8  pad byte of player 1
//          12  u32 P1 select (0-3)
//          16  u32 reserved word
//          20  u8  SB
//          21  u8  SC

namespace {
constexpr char kPadTag[] = "GAMEBOY Pad";
}  // namespace

int gb_pad_save_state() {
    serial_catch_up();
    SectionWriter w;
    if (section_begin(&w, kPadTag)) return -1;
    section_u8(&w, pad.pads[0]);
    section_u32(&w, pad.select);
    section_u32(&w, pad.reserved);
    section_u8(&w, pad.sb);
    section_u8(&w, pad.sc);
    return section_end(&w);
}

int gb_pad_load_state() {
    SectionReader r;
    if (section_begin(&r, kPadTag)) return -1;
    serial_catch_up();
    GbPad s = pad;
    section_u8(&r, &s.pads[0]);
    section_u32(&r, &s.select);
    section_u32(&r, &s.reserved);
    section_u8(&r, &s.sb);
    section_u8(&r, &s.sc);
    if (section_end(&r) || s.select > 3) return -1;
    s.player = 0;
    pad = s;
    serial_schedule();
    return 0;
}
