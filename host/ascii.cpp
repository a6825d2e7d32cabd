// host/ascii.cpp - placeholder until this front end is built: its init fails.
#include "host/ascii.h"

#include <cstdio>

int ascii_init() {
    std::printf("Unsupported Video Driver\n");
    return -1;
}
void ascii_fini() {}
int ascii_draw() { return -1; }
void ascii_resize(int, int) {}
void ascii_poll(uint32_t*) {}
