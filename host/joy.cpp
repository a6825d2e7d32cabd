// host/joy.cpp - placeholder until the joystick driver is built.
#include "host/joy.h"

int joy_init() { return -1; }
void joy_fini() {}
void joy_poll(uint32_t*) {}
