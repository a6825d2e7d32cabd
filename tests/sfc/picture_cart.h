// tests/sfc/picture_cart.h - a picture scene as a cartridge, so that the whole
// machine replays it: the player program (tests/sfc/progs/picture_player.s)
// in bank 0, the scene's lists in bank 1, its data from bank 2 on. The set-up
// steps become register writes and DMA blocks run with the display off
// (work-RAM blocks go through the work-RAM port); every register that a step
// during the picture writes gets an HDMA channel of its own, whose table
// writes it on the lines the steps name, and the vertical-blank list puts
// those registers back to what they held when the picture began.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sfc/picture.h"

// The cartridge image; empty, with *error saying why, when the scene cannot
// be replayed so: a block during the picture, a register written a varying
// number of times per line or more than twice, a step past the picture, or
// more registers changing than free HDMA channels.
std::vector<uint8_t> picture_cartridge(const Picture& p, std::string* error);
