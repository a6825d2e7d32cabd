// pce/pad.cpp - the joypad port at $1000. No pad is connected yet: every read
// shows all buttons released.
#include "app/fio.h"
#include "pce/pad.h"
#include "pce/pce.h"

namespace {

struct PcePad {
    uint32_t multitap;     // setting 9
    uint32_t six_button;   // setting 10
};

PcePad pad;

}  // namespace

int pce_pad_init() { return 0; }
void pce_pad_reset() {}
void pce_pad_fini() {}

// Bits 0-3: the selected nibble of the pad, 0 = pressed.
uint8_t pce_pad_read() { return 0xDF; }

void pce_pad_write(uint32_t) {}

int pce_pad_set_input(const PadBlock*) { return 0; }

void pce_pad_link_message(const uint8_t*, int) {}

int pce_pad_get_option(int id) {
    switch (id) {
    case 9: return int(pad.multitap);
    case 10: return int(pad.six_button);
    default: return 0;
    }
}

void pce_pad_set_option(int id, int value) {
    switch (id) {
    case 9: pad.multitap = uint32_t(value); break;
    case 10: pad.six_button = uint32_t(value); break;
    default: break;
    }
}

// "PC-Engine Pad" section: the tag "PC-Engine Pad" (13 bytes) alone.
int pce_pad_save_state() { return fio_write_tag("PC-Engine Pad"); }
int pce_pad_load_state() { return fio_expect_tag("PC-Engine Pad"); }
