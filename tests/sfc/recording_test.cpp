// tests/sfc/recording_test.cpp - the sound unit through the framework's
// recorder: an "SF" sound log holds exactly the sound section and the player
// refuses it; a WAV recording of an uploaded tone has its pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "app/record.h"
#include "app/section.h"
#include "app/sndplay.h"
#include "app/util.h"
#include "sfc/apu.h"
#include "sfc/sound_unit.h"
#include "support/testutil.h"

namespace {

// The framework serving the Super Famicom for the scope, with an image host
// that lets the data layer write.
struct AsMachine {
    SoundUnit unit;
    TempDir dir;
    AsMachine() {
        activate_host(make_file_host(dir.file("game.smc").c_str(), nullptr, nullptr));
        fw.mach_kind = MACH_SFC;
    }
    ~AsMachine() {
        if (fw.mach_record_mode) mach_record_stop();
        fw.mach_kind = 0;
    }
    void record(const std::string& name) {
        util_strcpy(fw.record_name, dir.file(name).c_str());
        ASSERT_EQ(mach_record_start(), 0);
    }
};

TEST(SfcRecording, ASoundLogIsTheMagicTheTagAndTheSoundSection) {
    AsMachine m;
    Host65816 host;
    run_frame(host);
    const std::vector<uint8_t> section = save_state_file(m.dir, sfc_apu_save_state);
    m.record("music.snd");
    mach_record_stop();
    const std::vector<uint8_t> log = read_file(m.dir.file("music.snd"));
    ASSERT_EQ(log.size(), 66955u);
    EXPECT_EQ(std::memcmp(log.data(), "QUOX Sound File SF", 18), 0);
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + 18, log.end()), section);

    // The player takes no Super Famicom logs.
    activate_host(make_file_host(m.dir.file("music.snd").c_str(), nullptr, nullptr));
    fw.mach_kind = MACH_SNDPLAY;
    EXPECT_NE(sndplay_init(), 0);
    sndplay_fini();
    fw.mach_kind = MACH_SFC;
}

// An uploaded program keys on a square wave of 32 samples at pitch $0800:
// 16050 samples a second, 501.56 Hz.
const std::vector<UploadBlock> kTone = {
    {0x0400, {0x04, 0x04, 0x04, 0x04, 0xA0, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
              0xA3, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},
    {0x0200, {0x8F, 0x0C, 0xF2, 0x8F, 0x7F, 0xF3, 0x8F, 0x1C, 0xF2, 0x8F, 0x7F, 0xF3,   // MVOL
              0x8F, 0x00, 0xF2, 0x8F, 0x7F, 0xF3, 0x8F, 0x01, 0xF2, 0x8F, 0x7F, 0xF3,   // VOL
              0x8F, 0x03, 0xF2, 0x8F, 0x08, 0xF3,                                       // PITCH $0800
              0x8F, 0x07, 0xF2, 0x8F, 0x7F, 0xF3,                                       // GAIN $7F
              0x8F, 0x5D, 0xF2, 0x8F, 0x04, 0xF3,                                       // DIR $04
              0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3,                                       // KON
              0x2F, 0xFE}},
};

TEST(SfcRecording, AWavRecordingOfAnUploadedToneHasItsPitch) {
    AsMachine m;
    Host65816 host;
    ASSERT_TRUE(upload(host, kTone, 0x0200));
    m.record("tone.wav");
    std::vector<int16_t> buf(2 * 735);
    for (int frame = 0; frame < 30; frame++) {
        run_frame(host);
        SoundRequest req;
        req.buffer = buf.data();
        req.rate = 44100;
        req.frames = 735;
        mach_render_sound(&req);
    }
    mach_record_stop();
    const std::vector<uint8_t> wav = read_file(m.dir.file("tone.wav"));
    ASSERT_EQ(wav.size(), 44u + 30 * 735 * 4);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(le_u32(&wav[24]), 44100u);
    int rising = 0, first = -1, last = -1, peak = 0;
    int16_t prev = 0;
    for (size_t i = 44; i + 4 <= wav.size(); i += 4) {
        const int16_t s = int16_t(le_u16(&wav[i]));
        const int frame = int((i - 44) / 4);
        if (prev < 0 && s >= 0) {
            if (first < 0) first = frame;
            else rising++;
            last = frame;
        }
        peak = std::max(peak, s < 0 ? -s : int(s));
        prev = s;
    }
    ASSERT_GT(rising, 100);
    EXPECT_NEAR(double(rising) * 44100 / (last - first), 16050.0 / 32, 2.0);
    EXPECT_GT(peak, 5000);
}

}  // namespace
