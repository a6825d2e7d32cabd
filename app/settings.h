// app/settings.h - the setting ids (mach_get_setting, mach_set_setting). The
// framework owns id 1; every machine owns a range, and the router hands an id
// to the owner of its range. An id inside a range that its owner does not use
// reads as the owner answers; an id outside every range reads 0.
#pragma once

enum {
    SETTING_FRAME_SKIP = 1,          // frames left out after each drawn one

    SETTING_GAME_HIGH_SCORE = 4,     // built-in game

    // PC-Engine, 7-18.
    SETTING_PCE_FIRST = 7,
    SETTING_PCE_CPU_KHZ = 8,         // CPU speed, 1790-21480 kHz
    SETTING_PCE_MULTITAP = 9,
    SETTING_PCE_SIX_BUTTON = 10,
    SETTING_PCE_PSG_FIRST = 12,      // PSG channels 0-5 on: 12-17
    SETTING_PCE_PSG_LAST = 17,
    SETTING_PCE_ADPCM = 18,          // ADPCM voice on
    SETTING_PCE_LAST = 18,

    // Family Computer, 21-28.
    SETTING_FC_FIRST = 21,
    SETTING_FC_IRQ_VBLANK = 21,      // an IRQ at line 250 of every frame
    SETTING_FC_SQUARE1 = 23,         // sound channels on: 23-27
    SETTING_FC_SQUARE2 = 24,
    SETTING_FC_TRIANGLE = 25,
    SETTING_FC_NOISE = 26,
    SETTING_FC_DMC = 27,
    SETTING_FC_LAST = 28,

    // Game Boy, 31-43.
    SETTING_GB_FIRST = 31,
    SETTING_GB_MODEL = 31,           // 0 Game Boy, 1 Pocket, 2 Color
    SETTING_GB_SGB_BORDER = 32,
    SETTING_GB_CLOCK_SECONDS = 33,   // the cartridge clock: 33-36
    SETTING_GB_CLOCK_MINUTES = 34,
    SETTING_GB_CLOCK_HOURS = 35,
    SETTING_GB_CLOCK_DAYS = 36,
    SETTING_GB_VOICE_FIRST = 38,     // sound voices on: 38-42
    SETTING_GB_VOICE_LAST = 42,
    SETTING_GB_LINK_WAIT = 43,
    SETTING_GB_LAST = 43,

    // Super Famicom, 46-72.
    SETTING_SFC_FIRST = 46,
    SETTING_SFC_SHOW_MODE = 46,      // the BG mode as a one-frame message
    SETTING_SFC_MOSAIC = 47,
    SETTING_SFC_LAYER_FIRST = 48,    // the twelve layer switches: 48-59
    SETTING_SFC_LAYER_LAST = 59,
    SETTING_SFC_VOICE_FIRST = 61,    // DSP voices on: 61-68
    SETTING_SFC_VOICE_LAST = 68,
    SETTING_SFC_SOUND_MAIN = 69,
    SETTING_SFC_SOUND_ECHO = 70,
    SETTING_SFC_KEEP_TEMPO = 71,     // music at its tempo while fast-forwarding
    SETTING_SFC_LAST = 72,           // 60 and 72 read 0 and are ignored
};
