// The CD-ROM drive against a stand-in drive: a plain file of 2048-byte sectors
// for the data, a scripted table of contents and a log of the audio requests.
#include <gtest/gtest.h>
#include <linux/cdrom.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "devfake.h"
#include "host/cdrom.h"
#include "support/testutil.h"

namespace {

using Sector = std::array<uint8_t, CDROM_SECTOR_SIZE>;

// Every byte of a sector tells the sector and its place in it.
uint8_t pattern(uint64_t sector, size_t i) { return uint8_t(sector * 7 + i * 13 + (i >> 8)); }

// A nonzero tail adds the start of one more sector, patterned under its own number: disc(3, 100)
// is 6244 bytes, and the last 100 carry the pattern of sector 3.
std::vector<uint8_t> disc(int sectors, size_t tail = 0) {
    std::vector<uint8_t> bytes(size_t(sectors) * CDROM_SECTOR_SIZE + tail);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = pattern(i / CDROM_SECTOR_SIZE, i % CDROM_SECTOR_SIZE);
    return bytes;
}

// A buffer filled with a known byte shows afterwards which bytes a failing read touched.
Sector filled(uint8_t v) {
    Sector s;
    s.fill(v);
    return s;
}

// Writes the same global that the -C option sets. A longer path is cut to fit the array and still
// ends in a zero; the fixture puts the old value back.
void use_device(const std::string& path) {
    std::snprintf(shell.app_cd_device, sizeof shell.app_cd_device, "%s", path.c_str());
}

// The order is start minute, second, frame, then end minute, second, frame, as answer_cd() in
// devfake.c records them.
std::array<uint8_t, 6> msf_of(const DevfakeIoctl& c) {
    std::array<uint8_t, 6> m;
    std::memcpy(m.data(), c.cd_msf, 6);
    return m;
}

// Requests of this kind that reached the drive.
size_t requests(unsigned long request) {
    size_t n = 0;
    for (size_t i = 0; i < devfake_ioctl_count(); i++) {
        const DevfakeIoctl c = devfake_ioctl_at(i);
        EXPECT_EQ(c.device, 3) << "an ioctl on a descriptor that is not the drive";
        n += c.request == request;
    }
    return n;
}

// The last CDROMPLAYMSF sent to the drive.
std::array<uint8_t, 6> last_play() {
    // Walks the log from the newest entry back. The decrement sits in the condition, so the body
    // sees count - 1 down to 0 and an empty log skips the loop.
    for (size_t i = devfake_ioctl_count(); i-- > 0;)
        if (devfake_ioctl_at(i).request == CDROMPLAYMSF) return msf_of(devfake_ioctl_at(i));
    ADD_FAILURE() << "no CDROMPLAYMSF";
    return {};
}

class Drive : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("disc.iso");
    char saved_device[sizeof shell.app_cd_device];

    void SetUp() override {
        std::memcpy(saved_device, shell.app_cd_device, sizeof saved_device);
        // Closing comes before the reset. The stop and close of a drive left open then land in the
        // old log, which the reset wipes; the other way round, the cdrom code would hold a
        // descriptor that the reset had already closed.
        cdrom_close();
        devfake_reset();
        // The image is written before its path is named as the drive, because an open() of that
        // path would afterwards count as opening the drive.
        write_file(path, disc(20));
        devfake_cd_device(path.c_str());
        use_device(path);
    }
    void TearDown() override {
        cdrom_close();
        devfake_reset();
        std::memcpy(shell.app_cd_device, saved_device, sizeof saved_device);
    }
    void open_drive() {
        ASSERT_EQ(cdrom_open(), 0);
        ASSERT_TRUE(devfake_cd_is_open());
    }
    // A typical CD-ROM² disc: audio warning, data, music, data copy.
    static void script_disc() {
        // Tracks 2 and 5 carry control 4 and so are data. A start read back is the address here
        // plus 150, negated for data: 20000 gives 20150 and 3000 gives -3150.
        devfake_cd_toc_header(1, 5);
        devfake_cd_toc_track(1, 0, 0);
        devfake_cd_toc_track(2, 3000, 4);
        devfake_cd_toc_track(3, 20000, 0);
        devfake_cd_toc_track(4, 40000, 0);
        devfake_cd_toc_track(5, 60000, 4);
    }
};

}  // namespace

TEST_F(Drive, OpensTheNamedDeviceReadOnlyNonBlocking) {
    open_drive();
    // The mask leaves other flags, such as O_CLOEXEC, free to be set or not.
    EXPECT_EQ(devfake_cd_open_flags() & (O_ACCMODE | O_NONBLOCK), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(devfake_ioctl_count(), 0u);
}

TEST_F(Drive, OpeningAgainStopsAndClosesTheFirstDescriptor) {
    open_drive();
    open_drive();
    EXPECT_EQ(devfake_cd_opens(), 2);
    EXPECT_EQ(devfake_cd_closes(), 1);
    ASSERT_EQ(devfake_ioctl_count(), 1u);
    EXPECT_EQ(devfake_ioctl_at(0).request, (unsigned long)CDROMSTOP);
}

TEST_F(Drive, CloseStopsAudioOnceAndLeavesNoDescriptor) {
    cdrom_close();  // nothing open: nothing happens
    EXPECT_EQ(devfake_cd_closes(), 0);
    EXPECT_EQ(devfake_ioctl_count(), 0u);

    open_drive();
    cdrom_close();
    // The second close must find nothing open; otherwise the counts below would show another stop
    // or close.
    cdrom_close();
    EXPECT_FALSE(devfake_cd_is_open());
    EXPECT_EQ(devfake_cd_closes(), 1);
    ASSERT_EQ(devfake_ioctl_count(), 1u);
    EXPECT_EQ(devfake_ioctl_at(0).request, (unsigned long)CDROMSTOP);
}

TEST_F(Drive, MissingDeviceNamedWithDashC) {
    const std::string missing = dir.file("no-such-drive");
    char prog[] = "quox", opt[] = "-C", image[] = "game.pce";
    // argv needs writable, zero-ended strings, so the path is copied into a vector and its
    // terminator added by hand.
    std::vector<char> arg(missing.begin(), missing.end());
    arg.push_back(0);
    char* argv[] = {prog, opt, arg.data(), image, nullptr};
    ASSERT_EQ(app_parse_options(4, argv), 0);
    EXPECT_STREQ(shell.app_cd_device, missing.c_str());

    testing::internal::CaptureStdout();
    EXPECT_EQ(cdrom_open(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open " + missing + "\n");

    // Without a drive nothing reaches a device and the queries read as empty.
    Sector buf = filled(0x5A);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_read_sector(buf.data(), 3), -1);
    // A read without a drive fails silently, unlike a read that fails on an open one, which prints
    // the sector.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(buf, filled(0x5A));
    EXPECT_EQ(cdrom_last_track(), 0);
    // With no answer from a drive the entry counts as cleared: address 0 and control 0 give 0 +
    // 150, positive as for audio.
    EXPECT_EQ(cdrom_track_start(1), 150);
    EXPECT_EQ(cdrom_last_track_start(), 150);
    cdrom_play_frames(4650, 9000);
    cdrom_stop();
    cdrom_resume();
    cdrom_close();
    EXPECT_EQ(devfake_cd_opens(), 0);
    EXPECT_EQ(devfake_cd_seeks(), 0u);
}

TEST_F(Drive, DashCNamesTheSectorFile) {
    // Set to another path first, so that the read below can only succeed if the option replaced
    // it.
    use_device("/dev/cdrom");
    const std::string arg = path;
    char prog[] = "quox", opt[] = "-C";
    std::vector<char> a(arg.begin(), arg.end());
    a.push_back(0);
    char* argv[] = {prog, opt, a.data(), nullptr};
    ASSERT_EQ(app_parse_options(3, argv), 0);
    open_drive();
    Sector buf{};
    EXPECT_EQ(cdrom_read_sector(buf.data(), 5), 0);
    EXPECT_EQ(buf[0], pattern(5, 0));
}

TEST_F(Drive, DefaultDeviceIsDevCdrom) {
    struct stat st;
    if (stat("/dev/cdrom", &st) == 0) GTEST_SKIP() << "this machine has a /dev/cdrom";
    use_device("/dev/cdrom");
    testing::internal::CaptureStdout();
    EXPECT_EQ(cdrom_open(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open /dev/cdrom\n");
}

TEST_F(Drive, SectorsAreReadAtTheirOffsets) {
    open_drive();
    // The step back from 16 to 7 shows that each read seeks to its own offset and does not rely on
    // the position left by the one before; 19 is the last sector of the image.
    for (uint32_t sector : {0u, 1u, 16u, 7u, 19u}) {
        Sector buf = filled(0xEE);
        ASSERT_EQ(cdrom_read_sector(buf.data(), sector), 0) << sector;
        EXPECT_EQ(devfake_cd_last_seek(), int64_t(sector) * 2048) << sector;
        for (size_t i = 0; i < buf.size(); i++)
            ASSERT_EQ(buf[i], pattern(sector, i)) << "sector " << sector << " byte " << i;
    }
    EXPECT_EQ(devfake_cd_last_seek(), 19 * 2048);
}

TEST_F(Drive, ReadPastTheEndKeepsTheBuffer) {
    open_drive();
    // Sector 20 is the first one past the end. Seeking there succeeds on a file and the read then
    // returns no bytes, which is why the message names the read and not the seek.
    for (uint32_t sector : {20u, 21u, 1000u}) {
        Sector buf = filled(0xA5);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cdrom_read_sector(buf.data(), sector), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error: sector " + std::to_string(sector) + "\n");
        EXPECT_EQ(buf, filled(0xA5)) << sector;
    }
    // The drive still reads after an error.
    Sector buf{};
    EXPECT_EQ(cdrom_read_sector(buf.data(), 2), 0);
    EXPECT_EQ(buf[100], pattern(2, 100));
}

TEST_F(Drive, ShortLastSectorIsAnErrorAndLeavesTheRest) {
    // Sector 3 exists but holds only 100 of its 2048 bytes.
    write_file(path, disc(3, 100));
    open_drive();
    Sector buf = filled(0xA5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_read_sector(buf.data(), 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error: sector 3\n");
    // A failed read may still have changed the buffer: the bytes that did arrive stay in it.
    for (size_t i = 0; i < 100; i++) ASSERT_EQ(buf[i], pattern(3, i)) << i;
    for (size_t i = 100; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << i;
}

TEST_F(Drive, FailedSeekIsReported) {
    open_drive();
    Sector buf = filled(0x11);
    // The failure is spent by the next seek. The buffer check below shows that no data is read
    // from the old position after it.
    devfake_fail_cd_lseek(EINVAL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_read_sector(buf.data(), 7), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lseek error: sector 7\n");
    EXPECT_EQ(buf, filled(0x11));
}

// Offsets past 2 GiB and 4 GiB: a sparse disc image with marked sectors out there.
TEST_F(Drive, SectorOffsetsAreSixtyFourBit) {
    // 2^20 * 2048 is 2^31, the first offset a signed 32-bit number can't hold. (2^21 + 5) * 2048
    // is 2^32 + 10240, which cut to 32 bits would land on sector 5.
    const std::vector<uint32_t> far = {1u << 20, (1u << 21) + 5, 3000000u};
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        // The length makes sector 3000000 the last one. Only the marked sectors are written; the
        // rest stays a hole.
        ASSERT_EQ(ftruncate(fd, off_t(3000001) * 2048), 0);
        for (uint32_t s : far) {
            Sector data;
            for (size_t i = 0; i < data.size(); i++) data[i] = pattern(s, i);
            ASSERT_EQ(pwrite(fd, data.data(), data.size(), off_t(s) * 2048), ssize_t(data.size()));
        }
        ::close(fd);
    }
    open_drive();
    for (uint32_t s : far) {
        Sector buf{};
        ASSERT_EQ(cdrom_read_sector(buf.data(), s), 0) << s;
        EXPECT_EQ(devfake_cd_last_seek(), int64_t(s) * 2048);
        EXPECT_EQ(buf[0], pattern(s, 0)) << s;
        EXPECT_EQ(buf[2047], pattern(s, 2047)) << s;
    }
    // The largest sector number still seeks where it says, then finds nothing.
    Sector buf = filled(0x33);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdrom_read_sector(buf.data(), 0xFFFFFFFFu), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(devfake_cd_last_seek(), int64_t(0xFFFFFFFFu) * 2048);
    // Whether a seek this far succeeds depends on the file system's largest file size, so either
    // message is accepted.
    EXPECT_TRUE(err == "read error: sector 4294967295\n" || err == "lseek error: sector 4294967295\n") << err;
    EXPECT_EQ(buf, filled(0x33));
}

TEST_F(Drive, TableOfContents) {
    script_disc();
    open_drive();
    EXPECT_EQ(cdrom_last_track(), 5);
    struct Case { int track; int32_t start; };
    for (auto c : {Case{1, 150}, Case{2, -3150}, Case{3, 20150}, Case{4, 40150}, Case{5, -60150}}) {
        EXPECT_EQ(cdrom_track_start(c.track), c.start) << "track " << c.track;
        // Each lookup adds its own entry at the end of the log, so the newest one belongs to the
        // call just made.
        const DevfakeIoctl last = devfake_ioctl_at(devfake_ioctl_count() - 1);
        EXPECT_EQ(last.request, (unsigned long)CDROMREADTOCENTRY);
        EXPECT_EQ(last.cd_track, c.track);
        EXPECT_EQ(last.cd_format, CDROM_LBA);
    }
    EXPECT_EQ(cdrom_last_track_start(), -60150);
    // One header request came from cdrom_last_track() and one from cdrom_last_track_start(): the
    // header is read again each time, and cdrom_track_start() does not ask for it.
    EXPECT_EQ(requests(CDROMREADTOCHDR), 2u);
}

// Only the data bit of the control nibble makes a data track; the copy and
// pre-emphasis bits of an audio track do not.
TEST_F(Drive, DataTrackIsTheControlNibblesDataBit) {
    struct Case { uint8_t ctrl; int32_t lba; int32_t start; };
    open_drive();
    // Controls 4, 5, 6 and 15 contain bit 4 and give a negative start; 0 to 3 do not. The 150 is
    // added before the sign is set, so even address 0 can be marked as data.
    for (auto c : {Case{4, 0, -150}, Case{0, 4500, 4650}, Case{1, 4500, 4650}, Case{2, 4500, 4650},
                   Case{3, 100, 250}, Case{5, 100, -250}, Case{6, 100, -250}, Case{15, 1, -151}}) {
        devfake_cd_toc_track(7, c.lba, c.ctrl);
        EXPECT_EQ(cdrom_track_start(7), c.start) << "control " << int(c.ctrl);
    }
}

TEST_F(Drive, FailedTableRequestsReadAsCleared) {
    script_disc();
    open_drive();
    devfake_fail_ioctl(CDROMREADTOCHDR, EIO);
    EXPECT_EQ(cdrom_last_track(), 0);
    // Each scripted failure hits one request. The first lookup of track 2 uses it up, so the same
    // lookup at the end of the test gives the real start again.
    devfake_fail_ioctl(CDROMREADTOCENTRY, EIO);
    EXPECT_EQ(cdrom_track_start(2), 150);
    EXPECT_EQ(cdrom_track_start(9), 150);  // not on the disc
    EXPECT_EQ(cdrom_track_start(2), -3150);
}

TEST_F(Drive, PlaysFromOneFrameAddressToAnother) {
    script_disc();
    open_drive();
    struct Case { int32_t start, end; std::array<uint8_t, 6> msf; };
    // A minute is 4500 frames and a second 75: 14037 = 3 * 4500 + 7 * 75 + 12, hence 3, 7, 12.
    for (auto c : {Case{4650, 9000, {1, 2, 0, 2, 0, 0}},
                   Case{150, 4649, {0, 2, 0, 1, 1, 74}},
                   Case{14037, 14112, {3, 7, 12, 3, 8, 12}},
                   Case{449999, 450150, {99, 59, 74, 0, 2, 0}},  // minutes wrap at 100
                   Case{1, 74, {0, 0, 1, 0, 0, 74}}}) {
        cdrom_play_frames(c.start, c.end);
        EXPECT_EQ(last_play(), c.msf) << c.start << " to " << c.end;
    }
    EXPECT_EQ(requests(CDROMPLAYMSF), 5u);
    EXPECT_EQ(requests(CDROMREADTOCENTRY), 0u);
}

// An end of 0 plays to the start of the track before the last one.
TEST_F(Drive, EndZeroStopsAtTheTrackBeforeTheLast) {
    script_disc();
    open_drive();
    cdrom_play_frames(20150, 0);
    // The header names 5 as the last track, and the single entry asked for is 5 - 1 = 4.
    ASSERT_EQ(requests(CDROMREADTOCENTRY), 1u);
    for (size_t i = 0; i < devfake_ioctl_count(); i++)
        if (devfake_ioctl_at(i).request == CDROMREADTOCENTRY) {
            EXPECT_EQ(devfake_ioctl_at(i).cd_track, 4);
        }
    EXPECT_EQ(last_play(), (std::array<uint8_t, 6>{4, 28, 50, 8, 55, 25}));  // 40150 = 08:55:25
}

// A data track's start comes back negated; the drive is always given its
// magnitude, never a negative minute, second or frame.
TEST_F(Drive, NegativeFramesNeverReachTheDrive) {
    devfake_cd_toc_header(1, 3);
    devfake_cd_toc_track(1, 0, 0);
    devfake_cd_toc_track(2, 3000, 4);
    devfake_cd_toc_track(3, 5000, 4);
    open_drive();
    cdrom_play_frames(150, 0);  // the track before the last is data
    // Track 2 starts at -3150; its magnitude is 42 * 75 frames, hence 0, 42, 0.
    EXPECT_EQ(last_play(), (std::array<uint8_t, 6>{0, 2, 0, 0, 42, 0}));
    cdrom_play_frames(-3150, -5150);
    EXPECT_EQ(last_play(), (std::array<uint8_t, 6>{0, 42, 0, 1, 8, 50}));
    // INT32_MIN has no positive counterpart in 32 bits, so the loop checks ranges and no exact
    // values. INT32_MAX comes last because the check after the loop looks at the last play
    // request.
    for (int32_t f : {int32_t(-1), INT32_MIN, INT32_MAX}) {
        cdrom_play_frames(f, f);
        const auto m = last_play();
        for (int half = 0; half < 2; half++) {
            EXPECT_LT(m[half * 3 + 0], 100) << f;
            EXPECT_LT(m[half * 3 + 1], 60) << f;
            EXPECT_LT(m[half * 3 + 2], 75) << f;
        }
    }
    EXPECT_EQ(last_play(), (std::array<uint8_t, 6>{18, 35, 22, 18, 35, 22}));  // 2147483647 frames
}

TEST_F(Drive, EndZeroWithoutATableOfContents) {
    open_drive();
    devfake_fail_ioctl(CDROMREADTOCHDR, EIO);
    // The failed header reads as last track 0, and 0 - 1 gives -1. The end becomes 0 + 150 frames,
    // which is 0, 2, 0.
    cdrom_play_frames(4650, 0);  // track -1 is not on any disc: its entry reads as cleared
    EXPECT_EQ(last_play(), (std::array<uint8_t, 6>{1, 2, 0, 0, 2, 0}));
}

TEST_F(Drive, StopAndResume) {
    script_disc();
    open_drive();
    cdrom_play_frames(20150, 40150);
    cdrom_stop();
    cdrom_resume();
    cdrom_stop();
    // The log keeps the order of the calls, so this also shows that each call sends exactly one
    // request.
    const unsigned long want[] = {CDROMPLAYMSF, CDROMSTOP, CDROMRESUME, CDROMSTOP};
    ASSERT_EQ(devfake_ioctl_count(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(devfake_ioctl_at(i).request, want[i]) << i;
        EXPECT_EQ(devfake_ioctl_at(i).result, 0) << i;
    }
}
