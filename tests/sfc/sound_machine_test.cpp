// tests/sfc/sound_machine_test.cpp - the sound unit inside the whole machine:
// 65816 programs that upload sound programs through the ports and talk to
// them, a tone heard in a WAV recording, an "SF" sound log of a running
// game, states of a machine playing music, frames without a sound request,
// and damaged images and states with sound being rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mach.h"
#include "app/record.h"
#include "app/section.h"
#include "app/settings.h"
#include "app/util.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/mem.h"
#include "sfc/sfc.h"
#include "sfc/sfctest.h"
#include "sfc/spc.h"
#include "support/testutil.h"

namespace {

// A sound driver's part of each frame: one request at `rate` Hz.
struct DriverAsks {
    int32_t rate = 22050, frames = 368, linear = 1;
};
DriverAsks driver;
std::vector<int16_t> driver_buffer;

int driver_frame(int, int) {
    driver_buffer.assign(size_t(driver.frames) * 2, 0);
    SoundRequest req;
    req.buffer = driver_buffer.data();
    req.rate = driver.rate;
    req.frames = driver.frames;
    req.linear = driver.linear;
    mach_render_sound(&req);
    return 0;
}

// The driver's requests as given for the scope, the default ones after.
struct Driver {
    explicit Driver(DriverAsks asks) { driver = asks; }
    ~Driver() { driver = DriverAsks{}; }
};

uint8_t wram(uint32_t a) { return sfc_mem_wram()[a]; }

// spctone.s counts its stages in the byte at $0010: frames until it shows
// `stage`, at most `limit`.
bool run_to_stage(SfcBoot& boot, int stage, int limit = 60) {
    for (int i = 0; i < limit && wram(0x10) < stage; i++) boot.frames(1);
    return wram(0x10) >= stage;
}

TEST(SfcSoundMachine, AProgramUploadedByThe65816AnswersThroughThePorts) {
    SfcBoot boot(program_image("spctone"), driver_frame);
    ASSERT_EQ(boot.rc, 0);
    ASSERT_TRUE(run_to_stage(boot, 3)) << "stage " << int(wram(0x10));
    // The first read, in the first line, found nothing; $AA came in the next.
    EXPECT_EQ(wram(0x17), 0);
    EXPECT_EQ(wram(0x18), wram(0x16) + 1);
    // Both blocks arrived: the directory at $0300, the program at $0200, running.
    const uint8_t* ram = spc_memory.ram;
    const uint8_t dir[8] = {0x08, 0x03, 0x08, 0x03, 0x1A, 0x03, 0x1A, 0x03};
    EXPECT_EQ(std::memcmp(ram + 0x0300, dir, 8), 0);
    EXPECT_EQ(ram[0x0200], 0x8F);
    EXPECT_GE(spc_get_pc(), 0x0200);
    EXPECT_LT(spc_get_pc(), 0x0300);
    // Its greeting, its report of the sample's end and its answers.
    EXPECT_EQ(bus_peek(0x002142), 0x5A);
    EXPECT_EQ(wram(0x12), 0xE0);
    const uint8_t answers[4] = {0x08, 0x21, 0x00, 0x81};
    for (int i = 0; i < 4; i++) EXPECT_EQ(wram(0x20 + i), answers[i]) << i;
}

// Left-channel frequency from the rising zero crossings of 16-bit stereo
// frames, and the peak.
struct Heard {
    double hz = 0;
    int peak = 0;
};
Heard listen(const uint8_t* frames, size_t count, int rate) {
    Heard h;
    int first = -1, last = -1, rising = 0;
    int16_t prev = 0;
    for (size_t f = 0; f < count; f++) {
        const int16_t s = int16_t(le_u16(frames + 4 * f));
        if (prev < 0 && s >= 0) {
            if (first < 0) first = int(f);
            else rising++;
            last = int(f);
        }
        h.peak = std::max(h.peak, s < 0 ? -int(s) : int(s));
        prev = s;
    }
    if (rising > 0) h.hz = double(rising) * rate / double(last - first);
    return h;
}

TEST(SfcSoundMachine, TheUploadedToneIsHeardInAWavRecording) {
    TempDir dir;
    SfcBoot boot(staged_image(dir.file("tone.smc"), program_image("spctone")), driver_frame, HOST_COMPANION_WRITE);
    ASSERT_EQ(boot.rc, 0);
    ASSERT_TRUE(run_to_stage(boot, 1));
    util_strcpy(fw.record_name, dir.file("tone.wav").c_str());
    ASSERT_EQ(mach_record_start(), 0);
    boot.frames(60);
    mach_record_stop();
    const std::vector<uint8_t> wav = read_file(dir.file("tone.wav"));
    ASSERT_EQ(wav.size(), 44u + 60 * 368 * 4);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(le_u32(&wav[24]), 22050u);
    // Pitch $0800: 16050 source samples a second, 32 to a period.
    const Heard h = listen(wav.data() + 44, 60 * 368, 22050);
    EXPECT_NEAR(h.hz, 16050.0 / 32, 16050.0 / 32 * 0.01);
    EXPECT_GT(h.peak, 5000);
}

int frames_before_quit = 0;
int quit_after_three(int, int) {
    if (++frames_before_quit == 3) mach_request_quit();
    return 0;
}

TEST(SfcSoundMachine, ASoundLogOfARunningGameIsItsSoundSectionAndThePlayerRefusesIt) {
    TempDir dir;
    const std::string log_path = dir.file("music.snd");
    {
        SfcBoot boot(staged_image(dir.file("music.smc"), program_image("music")), driver_frame, HOST_COMPANION_WRITE);
        ASSERT_EQ(boot.rc, 0);
        boot.frames(30);
        // Music is playing: every voice keyed, every voice into the echo.
        for (int v = 0; v < 8; v++) EXPECT_EQ(sfc_dsp_state()->voice[v].active, 1u) << v;
        EXPECT_EQ(sfc_dsp_peek(0x4D), 0xFF);
        const std::vector<uint8_t> section = save_state_file(dir, sfc_apu_save_state);
        ASSERT_EQ(section.size(), 66937u);
        util_strcpy(fw.record_name, log_path.c_str());
        ASSERT_EQ(mach_record_start(), 0);
        boot.frames(2);   // the recorder adds no records
        mach_record_stop();
        const std::vector<uint8_t> log = read_file(log_path);
        ASSERT_EQ(log.size(), 66955u);
        EXPECT_EQ(std::memcmp(log.data(), "QUOX Sound File SF", 18), 0);
        EXPECT_TRUE(std::equal(section.begin(), section.end(), log.begin() + 18));
    }
    // Opened as an image it goes to the player, which takes no Super Famicom
    // logs: "Init Error" and the built-in game.
    frames_before_quit = 0;
    const MachineHost host = make_file_host(log_path.c_str(), nullptr, quit_after_three);
    EXPECT_EQ(mach_main_loop(&host), 0);
    EXPECT_EQ(fw.mach_kind, MACH_GAME);
    ASSERT_NE(fw.mach_message_text, nullptr);
    EXPECT_STREQ(fw.mach_message_text, "Init Error");
    EXPECT_EQ(frames_before_quit, 3);
    reset_framework();
}

// The headless mode's own frame callback, watching spctone.s: the stage at
// each frame, what it saw at stage 3 and whether a sound request was made.
struct HeadlessWatch {
    int frames = 0;
    uint8_t stage = 0, nmis_at_stage3 = 0, port3 = 0;
    uint32_t requests_before = 0, requests_after = 0;
};
HeadlessWatch watch;
int headless_watch_frame(int width, int height) {
    const int rc = app_ppm_frame_callback(width, height);
    watch.frames++;
    if (sfc_mem_wram() && wram(0x10) == 3 && watch.stage != 3) {
        watch.stage = 3;
        watch.nmis_at_stage3 = wram(0x14);
        watch.port3 = wram(0x12);
    }
    watch.requests_after = mach_sound_request_count();
    return rc;
}

// A sample end the sound program waits for comes in the same frame whether
// a driver asks for the sound or not, as in the headless mode.
TEST(SfcSoundMachine, SamplesEndInFramesWithoutASoundRequestAsWithSound) {
    uint8_t with_sound = 0;
    for (int32_t linear : {0, 1}) {
        SCOPED_TRACE(linear);
        Driver asks({22050, 368, linear});
        SfcBoot boot(program_image("spctone"), driver_frame);
        ASSERT_EQ(boot.rc, 0);
        ASSERT_TRUE(run_to_stage(boot, 3));
        EXPECT_EQ(wram(0x12), 0xE0);
        if (linear) {
            EXPECT_EQ(wram(0x14), with_sound);
        }
        with_sound = wram(0x14);
    }
    EXPECT_GT(with_sound, 2) << "the sample takes frames to play";

    TempDir dir;
    const std::string image = staged_image(dir.file("tone.smc"), program_image("spctone"));
    reset_framework();
    watch = HeadlessWatch{};
    watch.requests_before = mach_sound_request_count();
    mach_set_setting(SETTING_FRAME_SKIP, 80);
    app_ppm_resize(320, 240);
    shell.app_ppm_counter = 0;
    MachineHost host;
    host.kind = HOST_FILE;
    host.name = image.c_str();
    host.flags = MACH_SFC;
    host.frame_callback = headless_watch_frame;
    EXPECT_EQ(mach_main_loop(&host), 0);
    std::free(shell.app_ppm_buffer);
    shell.app_ppm_buffer = nullptr;
    mach_set_setting(SETTING_FRAME_SKIP, 0);
    reset_framework();
    EXPECT_EQ(watch.requests_after, watch.requests_before) << "the headless mode asks for no sound";
    EXPECT_GT(watch.frames, int(with_sound));
    EXPECT_EQ(watch.stage, 3);
    EXPECT_EQ(watch.port3, 0xE0);
    EXPECT_EQ(watch.nmis_at_stage3, with_sound);
}

// ---------------------------------------------------------------------------
// States of a machine playing music.

constexpr size_t kSoundSize = 66937, kPadSize = 41;

class SfcMusicState : public ::testing::Test {
   protected:
    // Plain requests: the interpolated path keeps volume x the last sample
    // of the noise voice, and a load draws the noise table anew.
    Driver asks{{22050, 368, 0}};
    TempDir dir;
    SfcBoot boot{staged_image(dir.file("music.smc"), program_image("music")), driver_frame, 0};
    std::vector<uint8_t> saved;

    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        boot.frames(40);
        saved = save();
        ASSERT_GT(saved.size(), kSoundSize + kPadSize);
    }
    std::vector<uint8_t> save() { return save_state_file(dir, sfc_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, sfc_load_state); }
    size_t sound_at() const { return saved.size() - kPadSize - kSoundSize; }
};

TEST_F(SfcMusicState, SaveLoadSaveIsIdenticalAndTheMusicGoesOnAsBefore) {
    // The sound section in place is the sound unit's own.
    const std::vector<uint8_t> section = save_state_file(dir, sfc_apu_save_state);
    ASSERT_EQ(section.size(), kSoundSize);
    EXPECT_TRUE(std::equal(section.begin(), section.end(), saved.begin() + long(sound_at())));
    const uint8_t note = bus_peek(0x002142);
    boot.frames(20);
    EXPECT_NE(bus_peek(0x002142), note) << "the notes move on";
    const std::vector<uint8_t> later = save();
    ASSERT_NE(later, saved);

    ASSERT_EQ(load(saved), 0);
    EXPECT_EQ(save(), saved);
    boot.frames(20);
    EXPECT_EQ(save(), later);
}

TEST_F(SfcMusicState, DamagedSoundSectionsLoadOrAreRefusedAndTheMusicPlaysOn) {
    // Past the sound RAM: the shadow, the flag, the sound CPU, the latches,
    // the timers, the DSP registers and voices, the echo position.
    const size_t from = sound_at() + 19 + 65536, to = sound_at() + kSoundSize;
    for (uint32_t seed = 1; seed <= 24; seed++) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> now = save();
        std::vector<uint8_t> bad = now;
        const std::vector<uint8_t> noise = random_bytes(64, seed);
        for (size_t i = 0; i + 2 < noise.size(); i += 3) {
            const size_t at = from + (size_t(noise[i]) << 8 | noise[i + 1]) % (to - from);
            bad[at] = noise[i + 2];
        }
        if (load(bad) != 0) {
            EXPECT_EQ(save(), now) << "a refused state changes nothing";
        }
        boot.frames(2);
    }
    // A whole section of noise after the tag.
    std::vector<uint8_t> bad = saved;
    const std::vector<uint8_t> noise = random_bytes(kSoundSize - 19, 99);
    std::copy(noise.begin(), noise.end(), bad.begin() + long(sound_at() + 19));
    load(bad);
    boot.frames(3);
}

// Images that are not programs at all, run while a driver renders their sound.
TEST(SfcSoundMachine, RandomImagesRunWithSound) {
    for (uint32_t seed = 40; seed < 52; seed++) {
        SCOPED_TRACE(seed);
        SfcBoot boot(random_bytes(0x8000, seed), driver_frame);
        ASSERT_EQ(boot.rc, 0);
        boot.frames(3);
    }
}

}  // namespace
