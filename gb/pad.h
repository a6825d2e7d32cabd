// gb/pad.h - the joypad register P1 with the Super Game Boy's packet
// receiver and two-player switch, and the serial port SB/SC over the TCP
// link (plus the infrared register RP).
#pragma once

#include <cstdint>

int gb_pad_init();
void gb_pad_reset();
int gb_pad_load_state();
int gb_pad_save_state();
void gb_pad_fini();

uint32_t gb_p1_read();
void gb_p1_write(uint32_t address, uint32_t value);

// Called by the Super Game Boy's MLT_REQ command.
void sgb_set_multiplayer(uint32_t on);

uint32_t gb_serial_read(uint32_t address);
void gb_serial_write(uint32_t address, uint32_t value);
int gb_serial_send(uint8_t type);
// Once per tick: -1 when a transfer completed in this tick.
int gb_serial_tick();
// The serial port brought up to now and planned anew (also when the link
// may have opened).
void gb_serial_reschedule();

int gb_link_get_setting(int id);
void gb_link_set_setting(int id, int value);

// -1 (and the flag cleared) when a button of player 1 was newly pressed.
int gb_joypad_irq_pending();
void gb_joypad_reschedule();
