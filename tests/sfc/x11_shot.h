// tests/sfc/x11_shot.h - what a window shows on the X server, read back and
// compared with a golden picture.
#pragma once

#include <string>

#include "sfc/picture.h"

// Waits up to `seconds` for the top-level window named `title` on the
// display that DISPLAY names to show `want` in its top-left corner, each
// pixel's five-bit components as the window's visual holds them. Empty once
// it does; else what was last wrong (no display, no window, a pixel).
std::string x11_window_shows(const char* title, const Shot& want, int seconds);
