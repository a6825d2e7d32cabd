// host/cdrom.h - the host CD-ROM drive: 2048-byte data sectors, the table of
// contents and CD audio played on the drive's own output.
//
// Frame addresses are absolute: 75 frames a second, counted from the start of
// the lead-in, so a track starts at its logical block address + 150. A track
// start is handed out negated for a data track. Sector numbers are logical
// block addresses (no 150 offset). The device is the one named with -C
// (shell.app_cd_device); without an open device every call leaves the device
// alone and the queries answer as for an empty table of contents.
#pragma once

#include <cstdint>

constexpr int CDROM_SECTOR_SIZE = 2048;

// Opens the device read-only and non-blocking (closing a previous one first);
// 0, or -1 after "can't open <device>" on standard output.
int cdrom_open();
// Stops audio and closes the device; nothing when none is open.
void cdrom_close();
// Reads sector `sector` into `buffer` (2048 bytes); 0, or -1 after a message
// on standard error (the buffer then keeps what was not read).
int cdrom_read_sector(uint8_t* buffer, uint32_t sector);
// Number of the last track (0 when the table of contents can't be read).
int cdrom_last_track();
// Start frame of track 0-255; negative for a data track, 150 when the entry
// can't be read.
int32_t cdrom_track_start(int track);
int32_t cdrom_last_track_start();
// Plays audio from frame `start` to frame `end`; an end of 0 means the start
// of the track before the last one. A negative frame (a data track's start)
// stands for its magnitude.
void cdrom_play_frames(int32_t start, int32_t end);
// Stops (or pauses) audio; cdrom_resume continues after a pause.
void cdrom_stop();
void cdrom_resume();
