// host/joy.h - the Linux joystick driver.
#pragma once

#include <cstdint>

int joy_init();
void joy_fini();
void joy_poll(uint32_t* pad);
