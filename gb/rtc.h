// gb/rtc.h - the cartridge clock of MBC3 cartridges: five registers, each a
// whole 4 KB page filled with its value, advanced once per 60 frames and kept
// in ".tim" between runs.
#pragma once

#include <cstdint>

constexpr int GB_RTC_REGS = 5;  // seconds, minutes, hours, day low, day high

// Allocates the pages and reads ".tim": 0, or -1 when memory is exhausted.
int gb_rtc_init();
// Writes ".tim" when `write_file` is set and the host allows it, then frees
// the pages.
void gb_rtc_fini(int write_file);

// The page of register n (0-4), null without a clock.
uint8_t* gb_rtc_page(int n);
// Register n := value, the whole page filled.
void gb_rtc_fill(int n, uint8_t value);
uint8_t gb_rtc_get(int n);

// One emulated frame: every 60th advances the clock by a second.
void gb_rtc_frame();

// Settings 33-36: seconds, minutes, hours and the 10-bit day count with its
// carry; 0 and ignored without a clock.
int gb_rtc_get_setting(int id);
void gb_rtc_set_setting(int id, int value);
