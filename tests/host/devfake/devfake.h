// tests/host/devfake/devfake.h - stand-ins for /dev/dsp, /dev/js0 and a
// CD-ROM drive.
//
// The library sits in front of the C library's open, ioctl, read, write,
// lseek and close. Calls on any other path or descriptor go through
// unchanged. Both devices start absent (open fails with ENOENT, as on a machine without
// them); a test makes them present, chooses the answers, injects failures and
// reads back what the driver asked for. Preloaded into the program, it is
// set up from the environment instead (see the end of devfake.c).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Both devices absent, every answer back to its default, logs cleared.
void devfake_reset(void);

// ---- /dev/dsp ----
void devfake_dsp_present(int present);
void devfake_dsp_formats(int mask);     // SNDCTL_DSP_GETFMTS answer (default AFMT_S16_LE | AFMT_U8)
void devfake_dsp_grant_rate(int rate);  // SNDCTL_DSP_SPEED answer; default: the rate asked
void devfake_dsp_grant_asked(void);     // back to granting the rate asked
int devfake_dsp_is_open(void);
int devfake_dsp_open_flags(void);       // flags of the last open
int devfake_dsp_opens(void);            // successful opens so far
int devfake_dsp_closes(void);
size_t devfake_dsp_write_count(void);   // write calls on the device
size_t devfake_dsp_write_size(size_t i);  // bytes asked by write i
size_t devfake_dsp_bytes(void);         // all bytes written
// Called with the byte count of each write to the device (to let a test
// clock run while the write "blocks"); NULL for none.
void devfake_dsp_on_write(void (*fn)(size_t bytes));

// ---- /dev/js0 ----
void devfake_js_present(int present);
int devfake_js_is_open(void);
int devfake_js_open_flags(void);
int devfake_js_closes(void);
// Queues bytes to be read from the open joystick (all at once, in order).
void devfake_js_feed(const void* bytes, size_t count);
// Queues one 8-byte event: time, value, type, number.
void devfake_js_event(uint32_t time, int16_t value, uint8_t type, uint8_t number);

// ---- CD-ROM drive ----
// Opens of `path` (at most 255 characters) are the drive from now on: the
// file itself is opened, so a plain file of 2048-byte sectors is the disc's
// data and a path that does not exist is a missing drive; the CD-ROM ioctls
// on it are answered here from a scripted table of contents and logged.
void devfake_cd_device(const char* path);
int devfake_cd_is_open(void);
int devfake_cd_open_flags(void);  // flags of the last open
int devfake_cd_opens(void);       // successful opens so far
int devfake_cd_closes(void);
// Table of contents: the header's first and last track, and entries (track,
// logical block address, control nibble), replaced when given again. An
// entry that was not given is refused with EINVAL, as a drive does.
void devfake_cd_toc_header(uint8_t first, uint8_t last);
void devfake_cd_toc_track(uint8_t track, int32_t lba, uint8_t ctrl);
int64_t devfake_cd_last_seek(void);  // offset of the last lseek on the drive, -1 before any
size_t devfake_cd_seeks(void);

// ---- ioctl log (all devices) ----
struct DevfakeIoctl {
    int device;              // 1 /dev/dsp, 2 /dev/js0, 3 CD-ROM, 0 a descriptor that is no device
    unsigned long request;
    int arg_in;              // the int the caller passed (0 when the request takes none)
    int arg_out;             // the int answered
    int result;              // what the call returned
    uint8_t cd_track, cd_format;  // CDROMREADTOCENTRY: the entry asked for
    uint8_t cd_msf[6];            // CDROMPLAYMSF: start minute, second, frame, end minute, second, frame
};
size_t devfake_ioctl_count(void);
struct DevfakeIoctl devfake_ioctl_at(size_t i);

// ---- failures ----
// The next ioctl with this request on a device fails with errno err.
void devfake_fail_ioctl(unsigned long request, int err);
// The next write to /dev/dsp, or read from /dev/js0, fails with errno err.
void devfake_fail_dsp_write(int err);
void devfake_fail_js_read(int err);
// The next lseek on the CD-ROM drive fails with errno err.
void devfake_fail_cd_lseek(int err);

#ifdef __cplusplus
}
#endif
