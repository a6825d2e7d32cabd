// app/record.cpp - placeholder until captures and recordings are built.
#include "app/record.h"

int mach_capture_begin() { return 0; }
void mach_capture_write(const FrameTarget*) { fw.mach_capture_pending = 0; }
int mach_write_bmp_header() { return -1; }
int mach_write_wav_header() { return -1; }
int mach_record_start() { return -1; }
int mach_record_stop() { fw.mach_record_mode = 0; return 0; }
void mach_record_append(const SoundRequest*) {}
int mach_write_sound_log_header() { return 0; }
