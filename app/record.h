// app/record.h - screen captures (BMP) and sound recordings (WAV, raw, sound log).
#pragma once

#include "app/mach.h"

int mach_capture_begin();
void mach_capture_write(const FrameTarget* target);  // from mach_present on a drawn frame
int mach_write_bmp_header();
int mach_write_wav_header();
int mach_record_start();
int mach_record_stop();
void mach_record_append(const SoundRequest* req);    // from mach_render_sound
int mach_write_sound_log_header();
