// tests/pce/pad_cards.h - the cards of the sound and pad tests, also kept
// as files in tests/data for the scripts that run the real program.
#pragma once

#include <cstdint>
#include <vector>

// tests/data/pce_tone.pce: channel 0 plays a square of period 0x0FE
// (444 Hz) at full volume; the picture is blue.
std::vector<uint8_t> pce_tone_image();

// tests/data/pce_pads.pce: reads the five multi-tap ports over and over,
// keeping each port's directions nibble at $10+n and its buttons nibble at
// $15+n (0 = pressed), and counts vertical blanks since reset at $F0.
// The whole picture shows port 0: red while I is held, green for II, white
// for up, blue otherwise.
std::vector<uint8_t> pce_pads_image();

// Zero-page bytes of the pads card.
enum { PADS_DIRS = 0x10, PADS_BUTTONS = 0x15, PADS_FRAMES = 0xF0 };

// Colours the pads card shows (9-bit: green 6-8, red 3-5, blue 0-2).
enum { PADS_BLUE = 0x007, PADS_RED = 0x038, PADS_GREEN = 0x1C0, PADS_WHITE = 0x1FF };

// The pad word (bits as in PadBlock) that a directions and a buttons nibble
// read from the port show.
uint32_t pad_word(uint8_t dirs, uint8_t buttons);
