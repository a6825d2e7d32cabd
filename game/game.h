// game/game.h - the built-in shooting game "vorna" (machine kind 0).
#pragma once

#include "app/mach.h"

int game_init();
void game_run();
void game_reset();
void game_fini();
int game_load_state();
// A play of a state file is running (its image or a loaded state).
int game_is_replay();
int game_save_state();
int game_frame_output(FrameTarget* target);
void game_set_input(const PadBlock* pads);
int game_get_option(int id);
void game_set_option(int id, int value);
