// sfc/dsp.h - the sound DSP: 128 registers, eight voices playing BRR samples
// from the sound RAM with ADSR or GAIN envelopes, the shared noise source,
// and the mixer with its echo. Envelopes move once per scanline; BRR blocks
// are decoded when the mixer's position enters a new half of a voice's ring.
//
// Threads: the mixer may run on the sound driver's thread. Every change the
// main thread makes to DSP state (register writes, key on and off, the
// envelope step, reset, state load) is made under the framework's AudioLock,
// and so is every mix; the sound unit also runs the sound CPU, which writes
// the sound RAM the mixer decodes from, under that lock.
#pragma once

#include <cstdint>

#include "app/mach.h"

struct SectionReader;
struct SectionWriter;

enum {
    SFC_VOICES = 8,
    SFC_RING_LENGTH = 32,      // two BRR blocks of 16 samples
    SFC_NOISE_LENGTH = 8192,
    SFC_ECHO_LENGTH = 65536,   // left and right interleaved
};

// One voice. The fields after `noise` are the state section's.
struct SfcVoice {
    uint32_t noise = 0;        // plays the noise table (set at key on from NON), else its ring
    uint32_t position = 0;     // in the source, wrapped by the source's length
    uint16_t start = 0;        // sample start and loop, from the directory
    uint16_t loop = 0;
    uint16_t current = 0;      // sound RAM address of the next BRR block; 0: ended
    int32_t history[4] = {};   // [0] last nibble, [1] newest sample, [2] the one before, [3] 0
    uint32_t active = 0;       // 1 from key on to key off
    uint32_t echo = 0;         // EON bit
    int32_t prev_step = 0;     // phase step of the last call that played the voice
    int32_t phase = 0;         // 24-bit fraction of a source sample
    int32_t ramp_left = 0;     // volumes applied, moving towards the targets
    int32_t ramp_right = 0;
    int32_t last_left = 0;     // volume x previous source sample (interpolation)
    int32_t last_right = 0;
    int32_t level = 0;         // envelope 0-$7FFF
    uint8_t adsr1 = 0;         // the x5, x6, x7 values the envelope works with
    uint8_t adsr2 = 0;
    uint8_t gain = 0;
    uint32_t env_phase = 0;    // 0 attack, 1 decay, 2 sustain
    int32_t env_time = 0;      // grows per scanline, falls by each step's length
};

// What the sound section holds of the DSP.
struct SfcDspState {
    uint8_t regs[128] = {};
    SfcVoice voice[SFC_VOICES];
    int16_t ring[SFC_VOICES][SFC_RING_LENGTH] = {};
    uint32_t prev_non = 0;     // NON as last written
    uint32_t echo_pos = 0;     // echo read position, taken modulo 65536
};

// Registers, as the sound CPU reaches them through $F2/$F3.
uint8_t sfc_dsp_read(uint8_t reg);   // reading ENDX ($7C) clears it
uint8_t sfc_dsp_peek(uint8_t reg);   // the value without the ENDX clear
void sfc_dsp_write(uint8_t reg, uint8_t value);

void sfc_dsp_key_on(int voice);
void sfc_dsp_key_off(int voice);
void sfc_dsp_voice_end(int voice);
void sfc_dsp_decode_brr(int voice, uint32_t ring_index);
void sfc_dsp_step_envelopes();       // one scanline

// One frame of sound: frames x 2 signed 16-bit samples at the request's rate.
int sfc_dsp_mix(SoundRequest* req);
int sfc_dsp_soften_volume(int x);
// A frame without a sound request runs one frame of samples into nothing.
void sfc_dsp_idle_frame();

void sfc_dsp_reset();                // registers, voices, rings, noise table, echo
// What a new machine's sound to the host starts from (sfc_init, after the
// sound unit's init): the mixer's smoothing from silence, and a sound
// request the machine before had after its last frame does not count for
// this one's first. A reset keeps both.
void sfc_dsp_init();
void sfc_dsp_save_state(SectionWriter* w);
// Reads the DSP's part of the section into *s; -1 when a field holds a value
// the DSP never produces.
int sfc_dsp_load_state(SectionReader* r, SfcDspState* s);
void sfc_dsp_set_state(const SfcDspState& s);   // with the sources from NON, noise and echo anew

// The live state, for the sound unit and its tests, with every envelope's
// time brought up to date (lines step only the voices that are due).
SfcDspState* sfc_dsp_state();
const int16_t* sfc_dsp_noise();
