// tests/host/devfake/devfake.c - stand-ins for /dev/dsp, /dev/js0 and a CD-ROM
// drive in front of the C library, linked ahead of it (or preloaded). See
// devfake.h.
#define _GNU_SOURCE
#include "devfake.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/joystick.h>
#include <linux/soundcard.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// These numbers reach the tests in DevfakeIoctl.device, and cdrom_drive.cpp compares with a
// literal 3, so changing them breaks tests.
enum { DEV_NONE = 0, DEV_DSP = 1, DEV_JS = 2, DEV_CD = 3 };
enum { MAX_IOCTLS = 256, MAX_WRITES = 4096, MAX_PATH = 256 };
enum { DSP_QUEUE = 16 * 1024 };  // 16 fragments of 1 KiB

// One scripted track. Without `present`, a track never scripted would look like an audio track at
// address 0.
struct TocEntry {
    int present;
    int32_t lba;
    uint8_t ctrl;
};

// The whole state of the three devices. Zero means absent, off or none for most fields; the
// descriptors, the last seek and the format mask start at other values, which must be set both in
// the initializer below and in devfake_reset().
struct Fake {
    int dsp_present, dsp_fd, dsp_flags, dsp_opens, dsp_closes;
    int dsp_formats, dsp_grant_fixed, dsp_grant;
    size_t dsp_writes, dsp_bytes;
    // Writes past MAX_WRITES still count in dsp_writes, but their sizes are not kept.
    size_t dsp_write_sizes[MAX_WRITES];
    void (*dsp_on_write)(size_t);
    int dsp_write_err;

    // js_fd is the read end of a pipe, handed to the program; js_feed_fd is the write end, through
    // which the tests send events.
    int js_present, js_fd, js_feed_fd, js_flags, js_closes;
    int js_read_err;

    char cd_path[MAX_PATH];  // empty: no drive
    int cd_fd, cd_flags, cd_opens, cd_closes;
    struct cdrom_tochdr cd_header;
    // One slot for each value of an 8-bit track number, so indexing needs no range check.
    struct TocEntry cd_toc[256];
    int64_t cd_last_seek;
    size_t cd_seeks;
    int cd_seek_err;

    double play_rate;        // bytes per second the device plays; 0: writes never block
    double queued;           // bytes still queued in the device
    struct timespec played;  // when `queued` was last brought up to date

    struct DevfakeIoctl ioctls[MAX_IOCTLS];
    size_t ioctl_count;
    // One pending failure at a time; fail_err 0 means that none is pending.
    unsigned long fail_request;
    int fail_err;
};

static struct Fake fake = {.dsp_fd = -1, .js_fd = -1, .js_feed_fd = -1,
                           .dsp_formats = AFMT_S16_LE | AFMT_U8, .cd_fd = -1, .cd_last_seek = -1};

typedef int (*open_fn)(const char*, int, ...);
typedef int (*close_fn)(int);
typedef ssize_t (*rw_fn)(int, void*, size_t);
typedef ssize_t (*wr_fn)(int, const void*, size_t);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef off_t (*lseek_fn)(int, off_t, int);

static void* next_sym(const char* name) { return dlsym(RTLD_NEXT, name); }

static int real_open(const char* path, int flags, mode_t mode) {
    static open_fn fn;
    // Looked up at the first call and kept, as in the other real_ functions.
    if (!fn) fn = (open_fn)next_sym("open");
    return fn(path, flags, mode);
}
static int real_close(int fd) {
    static close_fn fn;
    if (!fn) fn = (close_fn)next_sym("close");
    return fn(fd);
}
static ssize_t real_read(int fd, void* buf, size_t n) {
    static rw_fn fn;
    if (!fn) fn = (rw_fn)next_sym("read");
    return fn(fd, buf, n);
}
static ssize_t real_write(int fd, const void* buf, size_t n) {
    static wr_fn fn;
    if (!fn) fn = (wr_fn)next_sym("write");
    return fn(fd, buf, n);
}
static int real_ioctl(int fd, unsigned long request, void* arg) {
    static ioctl_fn fn;
    if (!fn) fn = (ioctl_fn)next_sym("ioctl");
    return fn(fd, request, arg);
}
static off_t real_lseek(int fd, off_t offset, int whence) {
    static lseek_fn fn;
    if (!fn) fn = (lseek_fn)next_sym("lseek");
    return fn(fd, offset, whence);
}

static int device_of(int fd) {
    // This test must come first: a closed device is stored as -1, so a call on descriptor -1 would
    // otherwise match it.
    if (fd < 0) return DEV_NONE;
    if (fd == fake.dsp_fd) return DEV_DSP;
    if (fd == fake.js_fd) return DEV_JS;
    if (fd == fake.cd_fd) return DEV_CD;
    return DEV_NONE;
}

// Closes only the write end. The read end is left to the caller, which is why devfake_reset()
// closes js_fd before calling this.
static void js_drop(void) {
    if (fake.js_feed_fd >= 0) real_close(fake.js_feed_fd);
    fake.js_feed_fd = -1;
    fake.js_fd = -1;
}

// ---- control ----

void devfake_reset(void) {
    // Uses the real close, so nothing is counted. The memset afterwards also drops what
    // devfake_from_environment() set, such as play_rate.
    if (fake.dsp_fd >= 0) real_close(fake.dsp_fd);
    if (fake.js_fd >= 0) real_close(fake.js_fd);
    js_drop();
    if (fake.cd_fd >= 0) real_close(fake.cd_fd);
    memset(&fake, 0, sizeof fake);
    fake.dsp_fd = -1;
    fake.js_fd = -1;
    fake.js_feed_fd = -1;
    fake.dsp_formats = AFMT_S16_LE | AFMT_U8;
    fake.cd_fd = -1;
    fake.cd_last_seek = -1;
}

void devfake_dsp_present(int present) { fake.dsp_present = present; }
void devfake_dsp_formats(int mask) { fake.dsp_formats = mask; }
// Whatever rate the program asks for, it is then told this one, until devfake_dsp_grant_asked() is
// called.
void devfake_dsp_grant_rate(int rate) { fake.dsp_grant_fixed = 1; fake.dsp_grant = rate; }
void devfake_dsp_grant_asked(void) { fake.dsp_grant_fixed = 0; }
int devfake_dsp_is_open(void) { return fake.dsp_fd >= 0; }
int devfake_dsp_open_flags(void) { return fake.dsp_flags; }
int devfake_dsp_opens(void) { return fake.dsp_opens; }
int devfake_dsp_closes(void) { return fake.dsp_closes; }
size_t devfake_dsp_write_count(void) { return fake.dsp_writes; }
// Gives 0 both for a write that never happened and for one past the sizes kept.
size_t devfake_dsp_write_size(size_t i) {
    return i < fake.dsp_writes && i < MAX_WRITES ? fake.dsp_write_sizes[i] : 0;
}
size_t devfake_dsp_bytes(void) { return fake.dsp_bytes; }
void devfake_dsp_on_write(void (*fn)(size_t)) { fake.dsp_on_write = fn; }

void devfake_js_present(int present) { fake.js_present = present; }
int devfake_js_is_open(void) { return fake.js_fd >= 0; }
int devfake_js_open_flags(void) { return fake.js_flags; }
int devfake_js_closes(void) { return fake.js_closes; }

// Bytes fed while no joystick is open are dropped. The pipe doesn't block, so once it is full the
// write fails and the rest is dropped too.
void devfake_js_feed(const void* bytes, size_t count) {
    if (fake.js_feed_fd < 0) return;
    const char* p = (const char*)bytes;
    while (count) {
        ssize_t n = real_write(fake.js_feed_fd, p, count);
        if (n <= 0) return;
        p += n;
        count -= (size_t)n;
    }
}

// Sends the event in the kernel's struct js_event layout, so the program reads it as from a real
// device.
void devfake_js_event(uint32_t time, int16_t value, uint8_t type, uint8_t number) {
    struct js_event ev;
    ev.time = time;
    ev.value = value;
    ev.type = type;
    ev.number = number;
    devfake_js_feed(&ev, sizeof ev);
}

// Affects later opens only. The program must open exactly this string; another spelling of the
// same file is not taken for the drive.
void devfake_cd_device(const char* path) {
    size_t n = strlen(path);
    if (n >= MAX_PATH) n = MAX_PATH - 1;
    memcpy(fake.cd_path, path, n);
    fake.cd_path[n] = 0;
}
int devfake_cd_is_open(void) { return fake.cd_fd >= 0; }
int devfake_cd_open_flags(void) { return fake.cd_flags; }
int devfake_cd_opens(void) { return fake.cd_opens; }
int devfake_cd_closes(void) { return fake.cd_closes; }

// Header and tracks are scripted apart and never checked against each other, so a test can
// describe a disc whose table doesn't add up.
void devfake_cd_toc_header(uint8_t first, uint8_t last) {
    fake.cd_header.cdth_trk0 = first;
    fake.cd_header.cdth_trk1 = last;
}

void devfake_cd_toc_track(uint8_t track, int32_t lba, uint8_t ctrl) {
    fake.cd_toc[track].present = 1;
    fake.cd_toc[track].lba = lba;
    // The control field of a table entry is four bits wide.
    fake.cd_toc[track].ctrl = ctrl & 15;
}

int64_t devfake_cd_last_seek(void) { return fake.cd_last_seek; }
size_t devfake_cd_seeks(void) { return fake.cd_seeks; }

size_t devfake_ioctl_count(void) { return fake.ioctl_count; }
// An index past the log gives a zeroed record, not an error.
struct DevfakeIoctl devfake_ioctl_at(size_t i) {
    struct DevfakeIoctl none;
    memset(&none, 0, sizeof none);
    return i < fake.ioctl_count ? fake.ioctls[i] : none;
}

// A second call before the first failure is used replaces it.
void devfake_fail_ioctl(unsigned long request, int err) {
    fake.fail_request = request;
    fake.fail_err = err;
}
void devfake_fail_dsp_write(int err) { fake.dsp_write_err = err; }
void devfake_fail_js_read(int err) { fake.js_read_err = err; }
void devfake_fail_cd_lseek(int err) { fake.cd_seek_err = err; }

// ---- the stand-ins ----

static int fake_open(const char* path, int flags, mode_t mode) {
    if (path && strcmp(path, "/dev/dsp") == 0) {
        if (!fake.dsp_present) { errno = ENOENT; return -1; }
        if (fake.dsp_fd >= 0) { errno = EBUSY; return -1; }  // OSS: one writer at a time
        // /dev/null supplies a real descriptor number that nothing else can get while it is open.
        // The program's writes never go to it; write() answers them itself.
        int fd = real_open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
        if (fd < 0) return -1;
        fake.dsp_fd = fd;
        fake.dsp_flags = flags;
        fake.dsp_opens++;
        return fd;
    }
    if (path && strcmp(path, "/dev/js0") == 0) {
        if (!fake.js_present) { errno = ENOENT; return -1; }
        if (fake.js_fd >= 0) js_drop();
        int fds[2];
        // The pipe doesn't block, whatever flags the program passed, so reading without a waiting
        // event fails with EAGAIN.
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
        fake.js_fd = fds[0];
        fake.js_feed_fd = fds[1];
        fake.js_flags = flags;
        return fds[0];
    }
    int fd = real_open(path, flags, mode);
    // Checked after the real open, so a failed open is not counted. The drive is an ordinary file,
    // which lets the C library serve its reads.
    if (fd >= 0 && path && fake.cd_path[0] && strcmp(path, fake.cd_path) == 0) {
        if (fake.cd_fd >= 0) real_close(fake.cd_fd);  // a drive left open by an earlier test
        fake.cd_fd = fd;
        fake.cd_flags = flags;
        fake.cd_opens++;
    }
    return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
    if (flags & (O_CREAT | O_TMPFILE)) return (mode_t)va_arg(ap, int);
    return 0;
}

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return fake_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    return fake_open(path, flags, mode);
}

// Fortified builds turn some calls without a mode into these two.
int __open_2(const char* path, int flags) { return fake_open(path, flags, 0); }
int __open64_2(const char* path, int flags) { return fake_open(path, flags, 0); }

int close(int fd) {
    // The device is forgotten before its descriptor is really closed, because the system may give
    // the same number to the next file, which would then be taken for the device.
    switch (device_of(fd)) {
    case DEV_DSP:
        fake.dsp_fd = -1;
        fake.dsp_closes++;
        break;
    case DEV_JS:
        js_drop();
        fake.js_closes++;
        break;
    case DEV_CD:
        fake.cd_fd = -1;
        fake.cd_closes++;
        break;
    default:
        break;
    }
    return real_close(fd);
}

static double seconds_since(const struct timespec* t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - t->tv_sec) + (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

// A device that plays play_rate bytes a second from a queue of DSP_QUEUE
// bytes: a write waits until its bytes fit.
static void dsp_block(size_t count) {
    // Takes off what has been played since the last update. At the first call `played` is still
    // zero, so the result is far below zero and is set to 0.
    fake.queued -= seconds_since(&fake.played) * fake.play_rate;
    if (fake.queued < 0) fake.queued = 0;
    clock_gettime(CLOCK_MONOTONIC, &fake.played);
    // With a full queue of 16384 bytes, a write of 1024 is 1024 bytes over; at 44100 bytes a
    // second that is a wait of about 23 ms.
    double over = fake.queued + (double)count - DSP_QUEUE;
    if (over > 0) {
        double wait = over / fake.play_rate;
        // Splits the wait into whole seconds and nanoseconds: 1.25 becomes 1 and 250000000.
        struct timespec ts = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        nanosleep(&ts, NULL);
        // Measured again by the clock, since a sleep can end early on a signal or run late.
        fake.queued -= seconds_since(&fake.played) * fake.play_rate;
        if (fake.queued < 0) fake.queued = 0;
        clock_gettime(CLOCK_MONOTONIC, &fake.played);
    }
    fake.queued += (double)count;
}

ssize_t write(int fd, const void* buf, size_t count) {
    if (device_of(fd) != DEV_DSP) return real_write(fd, buf, count);
    // Noted before the failure check, so a failed write counts in dsp_writes and has a size but
    // adds nothing to dsp_bytes.
    if (fake.dsp_writes < MAX_WRITES) fake.dsp_write_sizes[fake.dsp_writes] = count;
    fake.dsp_writes++;
    if (fake.dsp_write_err) {
        errno = fake.dsp_write_err;
        fake.dsp_write_err = 0;
        return -1;
    }
    fake.dsp_bytes += count;
    // dsp_block() divides by play_rate, so it must not run at rate 0.
    if (fake.play_rate > 0) dsp_block(count);
    // Called after the bytes are counted and any wait is over, so the callback sees totals that
    // include this write.
    if (fake.dsp_on_write) fake.dsp_on_write(count);
    return (ssize_t)count;
}

ssize_t read(int fd, void* buf, size_t count) {
    // The failure waits for the next read of the joystick and then clears itself; reads of other
    // descriptors don't use it up.
    if (device_of(fd) == DEV_JS && fake.js_read_err) {
        errno = fake.js_read_err;
        fake.js_read_err = 0;
        return -1;
    }
    return real_read(fd, buf, count);
}

// Fortified builds call this in place of read(); passing it on keeps scripted failures working
// there.
ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
    (void)buflen;
    return read(fd, buf, count);
}

static off_t fake_lseek(int fd, off_t offset, int whence) {
    if (device_of(fd) == DEV_CD) {
        fake.cd_seeks++;
        // Recorded before the failure check, so a seek that fails still shows where it was aimed.
        fake.cd_last_seek = (int64_t)offset;
        if (fake.cd_seek_err) {
            errno = fake.cd_seek_err;
            fake.cd_seek_err = 0;
            return -1;
        }
    }
    return real_lseek(fd, offset, whence);
}

off_t lseek(int fd, off_t offset, int whence) { return fake_lseek(fd, offset, whence); }
off_t lseek64(int fd, off_t offset, int whence) { return fake_lseek(fd, offset, whence); }

// The CD-ROM requests are plain numbers 0x53xx, without the _IOC fields.
static int is_cd_request(unsigned long request) { return (request >> 8) == 0x53; }

// Goes by the request number alone. This lets ioctl() log a device request even when its
// descriptor belongs to no device, such as one already closed.
static int is_device_request(unsigned long request) {
    unsigned type = _IOC_TYPE(request);
    return type == 'P' || type == 'j' || is_cd_request(request);
}

// The drive's table of contents and audio requests.
static int answer_cd(unsigned long request, void* arg, struct DevfakeIoctl* rec) {
    switch (request) {
    case CDROMREADTOCHDR:
        if (!arg) break;
        *(struct cdrom_tochdr*)arg = fake.cd_header;
        return 0;
    case CDROMREADTOCENTRY: {
        if (!arg) break;
        struct cdrom_tocentry* e = (struct cdrom_tocentry*)arg;
        // Noted before the lookup, so the log also shows tracks that are refused. Each `break` in
        // this switch leads to the EINVAL at the end.
        rec->cd_track = e->cdte_track;
        rec->cd_format = e->cdte_format;
        const struct TocEntry* t = &fake.cd_toc[e->cdte_track];
        // The caller's entry is left as it was when the track is not on the disc.
        if (!t->present) break;
        e->cdte_adr = 1;
        e->cdte_ctrl = t->ctrl;
        e->cdte_datamode = 0;
        if (e->cdte_format == CDROM_LBA) {
            e->cdte_addr.lba = t->lba;
        } else if (e->cdte_format == CDROM_MSF) {
            // Address 20000 becomes 20150, which is 4 * 4500 + 28 * 75 + 50, or minute 4, second
            // 28, frame 50.
            int32_t f = t->lba + CD_MSF_OFFSET;
            e->cdte_addr.msf.minute = (uint8_t)(f / (CD_SECS * CD_FRAMES));
            e->cdte_addr.msf.second = (uint8_t)(f / CD_FRAMES % CD_SECS);
            e->cdte_addr.msf.frame = (uint8_t)(f % CD_FRAMES);
        } else {
            break;
        }
        return 0;
    }
    case CDROMPLAYMSF: {
        if (!arg) break;
        const struct cdrom_msf* m = (const struct cdrom_msf*)arg;
        // The range is copied for the tests and not checked, so an address that makes no sense is
        // accepted too.
        const uint8_t msf[6] = {m->cdmsf_min0, m->cdmsf_sec0, m->cdmsf_frame0,
                                m->cdmsf_min1, m->cdmsf_sec1, m->cdmsf_frame1};
        memcpy(rec->cd_msf, msf, sizeof msf);
        return 0;
    }
    // Nothing to do but succeed; ioctl() logs the request.
    case CDROMSTOP:
    case CDROMRESUME:
    case CDROMPAUSE:
        return 0;
    default:
        break;
    }
    errno = EINVAL;
    return -1;
}

// Answers one request on a present device; -1 with errno for the others.
static int answer(int device, unsigned long request, void* arg, struct DevfakeIoctl* rec) {
    int* ip = (int*)arg;
    int* out = &rec->arg_out;
    if (device == DEV_CD) return answer_cd(request, arg, rec);
    if (device == DEV_DSP) {
        switch (request) {
        case SNDCTL_DSP_GETFMTS: *ip = fake.dsp_formats; *out = *ip; return 0;
        // Any value is accepted, and the caller's int keeps what was asked for.
        case SNDCTL_DSP_SETFMT:
        case SNDCTL_DSP_STEREO:
        case SNDCTL_DSP_CHANNELS:
        case SNDCTL_DSP_SETFRAGMENT: *out = *ip; return 0;
        case SNDCTL_DSP_SPEED:
            // The granted rate overwrites the caller's int. The asked one stays in rec->arg_in,
            // which ioctl() filled beforehand.
            if (fake.dsp_grant_fixed) *ip = fake.dsp_grant;
            *out = *ip;
            return 0;
        default: errno = EINVAL; return -1;
        }
    }
    if (device == DEV_JS) {
        if (request == JSIOCGVERSION) { *(uint32_t*)arg = 0x020100; *out = 0x020100; return 0; }
        if (request == JSIOCGAXES) { *(uint8_t*)arg = 2; *out = 2; return 0; }
        if (request == JSIOCGBUTTONS) { *(uint8_t*)arg = 10; *out = 10; return 0; }
        // The request number itself carries the size of the caller's buffer, so those bits are
        // masked out before comparing.
        if ((request & ~((unsigned long)_IOC_SIZEMASK << _IOC_SIZESHIFT)) == JSIOCGNAME(0)) {
            static const char name[] = "Fake Pad";
            size_t len = _IOC_SIZE(request);
            // The name takes 9 bytes with its zero: a buffer of 128 gets 9, a buffer of 4 gets
            // "Fake" without the zero. The count copied is also the result.
            size_t n = len < sizeof name ? len : sizeof name;
            if (n) memcpy(arg, name, n);
            *out = (int)n;
            return (int)n;
        }
        errno = EINVAL;
        return -1;
    }
    errno = ENOTTY;
    return -1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int device = device_of(fd);
    // Requests that concern none of the devices go to the kernel and are not logged.
    if (device == DEV_NONE && !is_device_request(request)) return real_ioctl(fd, request, arg);
    // The drive's descriptor is an ordinary file, so the kernel can answer its other requests,
    // again without a log entry.
    if (device == DEV_CD && !is_cd_request(request)) return real_ioctl(fd, request, arg);

    struct DevfakeIoctl rec;
    memset(&rec, 0, sizeof rec);
    rec.device = device;
    rec.request = request;
    // The argument is read as an int only for sound requests; elsewhere it may be a structure, a
    // smaller object or no pointer. It is read here because the answer can overwrite it.
    int takes_int = device == DEV_DSP || (device == DEV_NONE && _IOC_TYPE(request) == 'P');
    if (takes_int && arg) rec.arg_in = *(int*)arg;
    int result;
    // Only a request on a present device uses up the scripted failure; one on a stale descriptor
    // leaves it pending.
    if (device != DEV_NONE && fake.fail_request == request && fake.fail_err) {
        errno = fake.fail_err;
        fake.fail_err = 0;
        fake.fail_request = 0;
        result = -1;
        // answer_cd() is skipped on this path, so the track and format are noted here.
        if (request == CDROMREADTOCENTRY && arg) {
            rec.cd_track = ((struct cdrom_tocentry*)arg)->cdte_track;
            rec.cd_format = ((struct cdrom_tocentry*)arg)->cdte_format;
        }
    } else if (device == DEV_NONE) {
        result = real_ioctl(fd, request, arg);  // a stale descriptor: let the kernel answer
    } else {
        result = answer(device, request, arg, &rec);
    }
    rec.result = result;
    int err = errno;
    // Once the log is full, requests are still answered but no longer recorded.
    if (fake.ioctl_count < MAX_IOCTLS) fake.ioctls[fake.ioctl_count++] = rec;
    errno = err;
    return result;
}

// ---- use in a whole program (preloaded) ----
// DEVFAKE_DSP=1 makes /dev/dsp present, DEVFAKE_DSP_PLAY=N lets it play N
// bytes a second, DEVFAKE_LOG=FILE writes what the program did at its exit:
//   opens N / closes N / writes N / bytes N / size S (one line per distinct
//   write size) / ioctl REQUEST IN OUT (one line per call, hexadecimal request)

__attribute__((constructor)) static void devfake_from_environment(void) {
    // Runs before main(), so the device is there from the program's first open.
    const char* dsp = getenv("DEVFAKE_DSP");
    if (dsp && *dsp == '1') fake.dsp_present = 1;
    const char* play = getenv("DEVFAKE_DSP_PLAY");
    // Text that is not a number gives 0, and writes then never block.
    if (play) fake.play_rate = atof(play);
}

// Runs at a normal exit; a program killed by a signal leaves no log.
__attribute__((destructor)) static void devfake_log(void) {
    const char* path = getenv("DEVFAKE_LOG");
    if (!path || !*path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "opens %d\ncloses %d\nwrites %zu\nbytes %zu\n", fake.dsp_opens, fake.dsp_closes,
            fake.dsp_writes, fake.dsp_bytes);
    size_t n = fake.dsp_writes < MAX_WRITES ? fake.dsp_writes : MAX_WRITES;
    // A size is printed where it first occurs: writes of 1024, 512 and 1024 give two lines.
    for (size_t i = 0; i < n; i++) {
        size_t j = 0;
        while (j < i && fake.dsp_write_sizes[j] != fake.dsp_write_sizes[i]) j++;
        if (j == i) fprintf(f, "size %zu\n", fake.dsp_write_sizes[i]);
    }
    // Only the logged requests can be listed, at most MAX_IOCTLS. For CD requests both numbers are
    // 0, since nothing fills arg_in or arg_out for them.
    for (size_t i = 0; i < fake.ioctl_count; i++)
        fprintf(f, "ioctl %lx %d %d\n", fake.ioctls[i].request, fake.ioctls[i].arg_in, fake.ioctls[i].arg_out);
    fclose(f);
}
