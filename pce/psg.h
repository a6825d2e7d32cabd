// pce/psg.h - the PSG's entries besides those in pce/pce.h.
#pragma once

#include <cstdint>

uint8_t pce_psg_read();
void pce_psg_fini();
int pce_psg_get_option(int id);
void pce_psg_set_option(int id, int value);
