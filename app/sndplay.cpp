// app/sndplay.cpp - placeholder until the sound-log player is built: logs do not start.
#include "app/sndplay.h"

int sndplay_init() { return -1; }
void sndplay_run() {}
void sndplay_reset() {}
void sndplay_fini() {}
int sndplay_render_audio(SoundRequest*) { return -1; }
