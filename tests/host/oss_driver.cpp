// The OSS driver against a stand-in /dev/dsp: device set-up, the granted
// rate, the bytes written per frame, the pacing by the blocking write and
// the control operations.
#include <gtest/gtest.h>
#include <linux/soundcard.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/record.h"
#include "devfake.h"
#include "host/oss.h"
#include "support/testutil.h"

namespace {

int32_t fake_ms = 100000;
int32_t block_ms = 0;  // how long each write to the device "blocks"

int32_t fake_clock() { return fake_ms; }
void on_dsp_write(size_t) { fake_ms += block_ms; }

class Oss : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;
    int32_t (*saved_clock)() = app_clock;

    void SetUp() override {
        reset_framework();
        // A device that grants 22050 Hz brings the driver back to its start rate.
        devfake_reset();
        devfake_dsp_present(1);
        devfake_dsp_grant_rate(22050);
        oss_init();
        oss_fini();
        devfake_reset();
        app_clock = fake_clock;
        block_ms = 0;
        devfake_dsp_on_write(on_dsp_write);
    }
    void TearDown() override {
        oss_fini();
        devfake_reset();
        app_clock = saved_clock;
        shell = saved_shell;
    }

    // oss_init with its standard-error text.
    static std::string init_capturing() {
        testing::internal::CaptureStderr();
        oss_init();
        return testing::internal::GetCapturedStderr();
    }
    // Bytes of the last write after one update (0 when nothing was written).
    static size_t update_bytes() {
        size_t before = devfake_dsp_write_count();
        oss_update();
        size_t n = devfake_dsp_write_count();
        return n == before ? 0 : devfake_dsp_write_size(n - 1);
    }
    static std::vector<DevfakeIoctl> dsp_ioctls() {
        std::vector<DevfakeIoctl> v;
        for (size_t i = 0; i < devfake_ioctl_count(); i++) v.push_back(devfake_ioctl_at(i));
        return v;
    }
};

}  // namespace

TEST_F(Oss, OpenSetsUpTheDeviceInOrder) {
    devfake_dsp_present(1);
    EXPECT_EQ(init_capturing(), "");
    ASSERT_TRUE(devfake_dsp_is_open());
    EXPECT_EQ(devfake_dsp_open_flags() & O_ACCMODE, O_WRONLY);
    struct Want { unsigned long request; int arg; };
    const Want want[] = {{SNDCTL_DSP_GETFMTS, -1},
                         {SNDCTL_DSP_SETFMT, AFMT_S16_LE},
                         {SNDCTL_DSP_STEREO, 1},
                         {SNDCTL_DSP_SPEED, 22050},
                         {SNDCTL_DSP_SETFRAGMENT, (16 << 16) | 10}};
    auto got = dsp_ioctls();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].device, 1) << i;
        EXPECT_EQ(got[i].request, want[i].request) << i;
        if (want[i].arg != -1) {
            EXPECT_EQ(got[i].arg_in, want[i].arg) << i;
        }
    }
    EXPECT_EQ(oss_control(-1, -1), 22050);
    EXPECT_EQ(update_bytes(), 1472u);
}

// Every way the open can go: a failure prints its text once, leaves the
// descriptor closed and the program silent; a granted rate sets the chunk.
TEST_F(Oss, OpenOutcomes) {
    struct Case {
        const char* name;
        bool present;
        int formats;
        unsigned long fail_request;
        int grant;  // -1: the rate asked
        const char* text;
        size_t bytes;  // per frame; 0: sound stays off
        int rate_after;
    };
    const int s16 = AFMT_S16_LE | AFMT_U8;
    const Case cases[] = {
        {"no device", false, s16, 0, -1, "/dev/dsp: No such file or directory\n", 0, 22050},
        {"format query fails", true, s16, SNDCTL_DSP_GETFMTS, -1, "SNDCTL_DSP_GETFMTS: Input/output error\n", 0, 22050},
        {"no 16-bit samples", true, AFMT_U8, 0, -1, "Can't use AFMT_S16_LE: Invalid argument\n", 0, 22050},
        {"format refused", true, s16, SNDCTL_DSP_SETFMT, -1, "SNDCTL_DSP_SETFMT: Input/output error\n", 0, 22050},
        {"stereo refused", true, s16, SNDCTL_DSP_STEREO, -1, "SNDCTL_DSP_STEREO: Input/output error\n", 0, 22050},
        {"speed refused", true, s16, SNDCTL_DSP_SPEED, -1, "SNDCTL_DSP_SPEED: Input/output error\n", 0, 22050},
        {"fragment refused", true, s16, SNDCTL_DSP_SETFRAGMENT, -1, "", 1472, 22050},
        {"rate as asked", true, s16, 0, -1, "", 1472, 22050},
        {"slightly other rate", true, s16, 0, 22000, "", 367 * 4, 22000},
        {"44100 Hz", true, s16, 0, 44100, "", 2944, 44100},
        {"60 Hz gives one frame", true, s16, 0, 60, "", 4, 60},
        {"59 Hz gives none", true, s16, 0, 59, "SNDCTL_DSP_SPEED: Invalid argument\n", 0, 59},
        {"rate 0", true, s16, 0, 0, "SNDCTL_DSP_SPEED: Invalid argument\n", 0, 0},
        {"negative rate", true, s16, 0, -8000, "SNDCTL_DSP_SPEED: Invalid argument\n", 0, -8000},
    };
    for (const Case& c : cases) {
        SetUp();
        devfake_dsp_present(c.present);
        devfake_dsp_formats(c.formats);
        if (c.fail_request) devfake_fail_ioctl(c.fail_request, EIO);
        if (c.grant != -1) devfake_dsp_grant_rate(c.grant);
        EXPECT_EQ(init_capturing(), c.text) << c.name;
        EXPECT_EQ(devfake_dsp_is_open(), c.bytes != 0) << c.name;
        EXPECT_EQ(devfake_dsp_opens() - devfake_dsp_closes(), c.bytes != 0 ? 1 : 0) << c.name;
        EXPECT_EQ(update_bytes(), c.bytes) << c.name;
        EXPECT_EQ(oss_control(-1, -1), c.rate_after) << c.name;
        oss_fini();
        EXPECT_FALSE(devfake_dsp_is_open()) << c.name;
    }
}

TEST_F(Oss, BytesPerFrameAndTheDoubleSpeedFlag) {
    struct Case { int grant; int fast; size_t bytes; int short_chunk; };
    for (auto c : {Case{22050, 0, 1472, 0}, Case{22050, 1, 736, 1}, Case{44100, 0, 2944, 0},
                   Case{44100, 1, 1472, 1}, Case{11025, 0, 736, 0}, Case{33075, 0, 2208, 0},
                   Case{60, 1, 4, 0}}) {  // a chunk of 1 is not halved to nothing
        SetUp();
        devfake_dsp_present(1);
        devfake_dsp_grant_rate(c.grant);
        oss_init();
        shell.app_fast_forward = c.fast;
        EXPECT_EQ(update_bytes(), c.bytes) << c.grant << " fast " << c.fast;
        EXPECT_EQ(fw.mach_short_chunk, c.short_chunk) << c.grant << " fast " << c.fast;
        oss_fini();
    }
}

TEST_F(Oss, MonoSwitchStillWritesStereoFrames) {
    devfake_dsp_present(1);
    oss_init();
    shell.app_stereo = 0;
    EXPECT_EQ(update_bytes(), 1472u);
}

// A write that blocks more than 5 ms wipes the pacing's account, then counts
// the blocking time as time spent ahead; a short one only subtracts itself.
TEST_F(Oss, BlockingWriteFeedsThePacing) {
    devfake_dsp_present(1);
    oss_init();
    struct Case { int32_t before; int32_t block; int32_t after; };
    for (auto c : {Case{50, 0, 50}, Case{50, 3, 47}, Case{50, 5, 45}, Case{50, 6, -6},
                   Case{-200, 20, -20}, Case{300, 186, -186}}) {
        shell.app_pace_acc = c.before;
        block_ms = c.block;
        oss_update();
        EXPECT_EQ(shell.app_pace_acc, c.after) << c.before << " blocked " << c.block;
    }
}

TEST_F(Oss, FailedWriteIsIgnored) {
    devfake_dsp_present(1);
    oss_init();
    devfake_fail_dsp_write(EAGAIN);
    EXPECT_EQ(oss_update(), 0);
    EXPECT_EQ(update_bytes(), 1472u);  // the next frame is written as usual
}

TEST_F(Oss, RateChangeReopensOnlyForANewRate) {
    devfake_dsp_present(1);
    oss_init();
    EXPECT_EQ(oss_control(1, 22050), 0);
    EXPECT_EQ(devfake_dsp_opens(), 1);
    EXPECT_EQ(oss_control(1, 44100), 0);
    EXPECT_EQ(devfake_dsp_opens(), 2);
    EXPECT_EQ(devfake_dsp_closes(), 1);
    EXPECT_EQ(devfake_ioctl_at(devfake_ioctl_count() - 2).arg_in, 44100);  // SPEED before SETFRAGMENT
    EXPECT_EQ(oss_control(-1, -1), 44100);
    EXPECT_EQ(update_bytes(), 2944u);
}

TEST_F(Oss, ControlOperations) {
    devfake_dsp_present(1);
    oss_init();
    shell.app_stereo = 1;
    struct Case { int op; int value; int result; int stereo; int stereo_ioctl; };  // -1: no ioctl
    for (auto c : {Case{-1, -1, 22050, 1, -1}, Case{-1, -5, 22050, 1, -1}, Case{-1, 0, 0, 1, -1},
                   Case{-1, 8000, 0, 1, -1}, Case{2, 3, -1, 1, -1}, Case{2, 0, -1, 1, -1},
                   Case{2, 1, 0, 0, 0}, Case{-2, 2, 0, 1, 1}, Case{-2, 1, 0, 0, 0},
                   Case{7, 1, 0, 0, -1}, Case{0, 0, 0, 0, -1}}) {
        size_t before = devfake_ioctl_count();
        EXPECT_EQ(oss_control(c.op, c.value), c.result) << c.op << "," << c.value;
        EXPECT_EQ(shell.app_stereo, c.stereo) << c.op << "," << c.value;
        if (c.stereo_ioctl < 0) {
            EXPECT_EQ(devfake_ioctl_count(), before) << c.op << "," << c.value;
        } else {
            ASSERT_EQ(devfake_ioctl_count(), before + 1) << c.op << "," << c.value;
            DevfakeIoctl io = devfake_ioctl_at(before);
            EXPECT_EQ(io.request, (unsigned long)SNDCTL_DSP_STEREO);
            EXPECT_EQ(io.arg_in, c.stereo_ioctl);
        }
    }
    EXPECT_EQ(devfake_dsp_opens(), 1);  // nothing reopened the device
}

TEST_F(Oss, StereoRefusedIsReported) {
    devfake_dsp_present(1);
    oss_init();
    devfake_fail_ioctl(SNDCTL_DSP_STEREO, EINVAL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(oss_control(2, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SNDCTL_DSP_STEREO: Invalid argument\n");
}

// With the device not open no control call touches a descriptor or the rate.
TEST_F(Oss, ControlOnAClosedDeviceDoesNothing) {
    testing::internal::CaptureStderr();
    oss_init();  // no device
    testing::internal::GetCapturedStderr();
    devfake_dsp_present(1);  // it appears later: still nothing is opened
    shell.app_stereo = 1;
    for (auto [op, value] : {std::pair{2, 1}, {-2, 1}, {1, 44100}, {1, 11025}}) {
        EXPECT_EQ(oss_control(op, value), 0) << op << "," << value;
    }
    EXPECT_EQ(devfake_ioctl_count(), 0u);
    EXPECT_EQ(devfake_dsp_opens(), 0);
    EXPECT_EQ(shell.app_stereo, 1);
    EXPECT_EQ(oss_control(-1, -1), 22050);
    EXPECT_EQ(oss_update(), 0);
    EXPECT_EQ(devfake_dsp_write_count(), 0u);
}

TEST_F(Oss, FiniClosesOnceAndUpdateStops) {
    devfake_dsp_present(1);
    oss_init();
    oss_fini();
    oss_fini();
    EXPECT_EQ(devfake_dsp_closes(), 1);
    EXPECT_EQ(update_bytes(), 0u);
}

// With the device playing, a recording holds the driver's frames and no
// more: the frame callback adds its own request only when no driver asked.
TEST_F(Oss, ARecordingTakesTheDriversSoundAlone) {
    devfake_dsp_present(1);
    oss_init();
    TempDir dir;
    shell.app_sound_driver = SND_OSS;
    shell.app_sound_on = 1;
    shell.app_active_video = 0;
    shell.app_auto_skip = 0;
    const std::string wav = dir.file("oss.wav");
    std::snprintf(fw.record_name, sizeof fw.record_name, "%s", wav.c_str());
    ASSERT_EQ(mach_record_start(), 0);
    for (int i = 0; i < 10; i++) app_frame_callback(256, 240);
    EXPECT_EQ(shell.app_sound_paced, 1);
    mach_record_stop();
    EXPECT_EQ(read_file(wav).size(), 44u + 10 * 368 * 4);
    EXPECT_EQ(devfake_dsp_write_count(), 10u);
}
