// host/cdrom.cpp - the host CD-ROM drive through the Linux CD-ROM ioctls.
#include "host/cdrom.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/app.h"

namespace {

static_assert(sizeof(off_t) == 8, "sector offsets need a 64-bit off_t");

constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kFramesPerMinute = 60 * kFramesPerSecond;
constexpr int32_t kLeadIn = 150;  // frames before logical block 0

struct CdromState {
    int fd = -1;  // the open device, -1 when none
};

CdromState cd;

// Frame address -> minute (mod 100), second, frame. A negative frame is a
// data track's start handed back: it stands for its magnitude, so nothing
// negative ever reaches the drive.
void frame_to_msf(int32_t frame, uint8_t* minute, uint8_t* second, uint8_t* rest) {
    const int64_t f = frame < 0 ? -int64_t(frame) : int64_t(frame);
    *minute = uint8_t(f / kFramesPerMinute % 100);
    *second = uint8_t(f / kFramesPerSecond % 60);
    *rest = uint8_t(f % kFramesPerSecond);
}

}  // namespace

int cdrom_open() {
    cdrom_close();
    cd.fd = open(shell.app_cd_device, O_RDONLY | O_NONBLOCK);
    if (cd.fd < 0) {
        cd.fd = -1;
        std::printf("can't open %s\n", shell.app_cd_device);
        return -1;
    }
    return 0;
}

void cdrom_close() {
    cdrom_stop();
    if (cd.fd != -1) close(cd.fd);
    cd.fd = -1;
}

int cdrom_read_sector(uint8_t* buffer, uint32_t sector) {
    if (cd.fd == -1) return -1;
    const off_t offset = off_t(sector) * CDROM_SECTOR_SIZE;
    if (lseek(cd.fd, offset, SEEK_SET) != offset) {
        std::fprintf(stderr, "lseek error: sector %u\n", sector);
        return -1;
    }
    size_t got = 0;
    while (got < size_t(CDROM_SECTOR_SIZE)) {
        const ssize_t n = read(cd.fd, buffer + got, CDROM_SECTOR_SIZE - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "read error: sector %u\n", sector);
            return -1;
        }
        got += size_t(n);
    }
    return 0;
}

// A request that fails leaves the header as cleared.
int cdrom_last_track() {
    cdrom_tochdr hdr{};
    if (cd.fd != -1 && ioctl(cd.fd, CDROMREADTOCHDR, &hdr) != 0) hdr = cdrom_tochdr{};
    return hdr.cdth_trk1;
}

int32_t cdrom_track_start(int track) {
    cdrom_tocentry entry{};
    entry.cdte_track = uint8_t(track);
    entry.cdte_format = CDROM_LBA;
    if (cd.fd != -1 && ioctl(cd.fd, CDROMREADTOCENTRY, &entry) != 0) {
        entry = cdrom_tocentry{};
        entry.cdte_format = CDROM_LBA;
    }
    // Kept within 32 bits whatever the drive answers.
    const int64_t lba = std::clamp<int64_t>(entry.cdte_addr.lba, 0, INT32_MAX - kLeadIn);
    const int32_t start = int32_t(lba) + kLeadIn;
    return entry.cdte_ctrl & CDROM_DATA_TRACK ? -start : start;
}

int32_t cdrom_last_track_start() { return cdrom_track_start(cdrom_last_track()); }

void cdrom_play_frames(int32_t start, int32_t end) {
    if (end == 0) end = cdrom_track_start(cdrom_last_track() - 1);
    cdrom_msf msf{};
    frame_to_msf(start, &msf.cdmsf_min0, &msf.cdmsf_sec0, &msf.cdmsf_frame0);
    frame_to_msf(end, &msf.cdmsf_min1, &msf.cdmsf_sec1, &msf.cdmsf_frame1);
    if (cd.fd != -1) ioctl(cd.fd, CDROMPLAYMSF, &msf);
}

void cdrom_stop() {
    if (cd.fd != -1) ioctl(cd.fd, CDROMSTOP);
}

void cdrom_resume() {
    if (cd.fd != -1) ioctl(cd.fd, CDROMRESUME);
}
