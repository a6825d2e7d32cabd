// app/sndplay.h - the sound-log player (machine kind 5).
#pragma once

#include "app/mach.h"

int sndplay_init();
void sndplay_run();
void sndplay_reset();
void sndplay_fini();
int sndplay_render_audio(SoundRequest* req);
