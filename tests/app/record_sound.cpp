// Sound recordings: WAV with its sizes patched however the recording ends,
// raw samples, sound-log headers, and the failures that give "Rec. Error".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fio.h"
#include "app/record.h"
#include "fc/fc.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "record_util.h"
#include "support/testutil.h"

namespace {

using namespace rectest;

std::string text(const std::vector<uint8_t>& b, size_t at, size_t n) {
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

class Record : public ::testing::Test {
public:
    TempDir dir;
    std::string image = dir.file("game.bin");
    std::vector<int16_t> samples;

    void SetUp() override {
        reset_framework();
        activate_host(make_file_host(image.c_str(), nullptr, nullptr));
    }
    void TearDown() override { reset_framework(); }

    int start(const std::string& name) {
        std::snprintf(fw.record_name, sizeof fw.record_name, "%s", name.c_str());
        return mach_record_start();
    }
    // One request of `frames` sample frames through the framework's hook.
    void render(int frames, int rate = 22050) {
        samples.assign(size_t(frames) * 2, 0);
        SoundRequest req;
        req.buffer = samples.data();
        req.rate = rate;
        req.frames = frames;
        mach_render_sound(&req);
    }
    // Appends a recognisable block straight to the recorder.
    std::vector<uint8_t> append_pattern(int frames, int seed, int rate = 22050) {
        samples.resize(size_t(frames) * 2);
        for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(seed * 1000 + int(i) * 3 - 5000);
        SoundRequest req;
        req.buffer = samples.data();
        req.rate = rate;
        req.frames = frames;
        mach_record_append(&req);
        std::vector<uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }
    static void expect_wav(const std::vector<uint8_t>& f, uint32_t data, uint32_t rate, const std::string& why) {
        ASSERT_EQ(f.size(), 44 + data) << why;
        EXPECT_EQ(text(f, 0, 4), "RIFF") << why;
        EXPECT_EQ(le32(f, 4), 36 + data) << why;
        EXPECT_EQ(text(f, 8, 8), "WAVEfmt ") << why;
        EXPECT_EQ(le32(f, 16), 16u) << why;
        EXPECT_EQ(le16(f, 20), 1u) << why;
        EXPECT_EQ(le16(f, 22), 2u) << why;
        EXPECT_EQ(le32(f, 24), rate) << why;
        EXPECT_EQ(le32(f, 28), rate * 4) << why;
        EXPECT_EQ(le16(f, 32), 4u) << why;
        EXPECT_EQ(le16(f, 34), 16u) << why;
        EXPECT_EQ(text(f, 36, 4), "data") << why;
        EXPECT_EQ(le32(f, 40), data) << why;
    }
};

}  // namespace

// However the recording ends, the WAV file gets its sizes, and a stop
// request after that does nothing.
TEST_F(Record, WavSizesArePatchedWheneverTheRecordingEnds) {
    struct Case {
        const char* how;
        void (*end)(Record* t);
    };
    const Case cases[] = {
        {"stop request", [](Record*) { mach_record_stop(); }},
        {"state save", [](Record* t) {
             fw.mach_kind = MACH_SNDPLAY;  // a kind without a state writer
             std::snprintf(fw.state_name, sizeof fw.state_name, "%s", t->dir.file("x.sta").c_str());
             EXPECT_EQ(mach_save_state(), 0);
             EXPECT_TRUE(file_exists(t->dir.file("x.sta")));
         }},
        {"quit", [](Record*) {
             fw.mach_kind = MACH_SNDPLAY;
             mach_fini();
         }},
        {"capture", [](Record* t) {
             uint8_t px[8 * 8] = {};
             FrameTarget ft;
             ft.pixels = px;
             ft.width = ft.height = ft.pitch = 8;
             ft.bpp = 8;
             std::snprintf(fw.capture_name, sizeof fw.capture_name, "%s", t->dir.file("c.bmp").c_str());
             mach_capture_begin();
             mach_capture_write(&ft);
             EXPECT_EQ(read_file(t->dir.file("c.bmp")).size(), 1078u + 64u);
         }},
        {"a new recording", [](Record* t) { EXPECT_EQ(t->start(t->dir.file("next.raw")), 0); }},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string wav = dir.file(std::string(c.how) + ".wav");
        ASSERT_EQ(start(wav), 0) << c.how;
        EXPECT_EQ(fw.mach_record_mode, 3) << c.how;
        for (int i = 0; i < 100; i++) render(368);
        c.end(this);
        EXPECT_NE(fw.mach_record_mode, 3) << c.how;
        std::vector<uint8_t> f = read_file(wav);
        expect_wav(f, 147200, 22050, c.how);
        fw.mach_record_mode = 0;
        fio_close_host();
        mach_record_stop();  // nothing left to stop
        EXPECT_EQ(read_file(wav), f) << c.how;
        EXPECT_EQ(fw.mach_message_text, nullptr) << c.how;
    }
}

TEST_F(Record, WavHoldsTheSamplesAtTheLatestRate) {
    ASSERT_EQ(start(dir.file("a.WAV")), 0);  // the extension in any case
    std::vector<uint8_t> want = append_pattern(368, 1, 44100);
    std::vector<uint8_t> more = append_pattern(184, 2, 32000);
    want.insert(want.end(), more.begin(), more.end());
    mach_record_stop();
    std::vector<uint8_t> f = read_file(dir.file("a.WAV"));
    expect_wav(f, uint32_t(want.size()), 32000, "two rates");
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 44, f.end()), want);
}

TEST_F(Record, EmptyWavIsValid) {
    ASSERT_EQ(start(dir.file("empty.wav")), 0);
    mach_record_stop();
    std::vector<uint8_t> f = read_file(dir.file("empty.wav"));
    ASSERT_EQ(f.size(), 44u);
    expect_wav(f, 0, le32(f, 24), "empty");  // the rate of whatever came last
}

TEST_F(Record, RawHoldsTheSamplesAlone) {
    ASSERT_EQ(start(dir.file("a.raw")), 0);
    EXPECT_EQ(fw.mach_record_mode, 2);
    std::vector<uint8_t> want;
    for (int i = 0; i < 3; i++) {
        std::vector<uint8_t> b = append_pattern(368 - i, i);
        want.insert(want.end(), b.begin(), b.end());
    }
    mach_record_stop();
    EXPECT_EQ(read_file(dir.file("a.raw")), want);
}

// The recorder writes the sound-log header only; the frame ends add nothing.
TEST_F(Record, SoundLogOfTheGameIsTheMagicAlone) {
    for (int kind : {MACH_GAME, MACH_SNDPLAY}) {
        fw.mach_kind = kind;
        std::string name = dir.file("log" + std::to_string(kind) + ".snd");
        ASSERT_EQ(start(name), 0) << kind;
        EXPECT_EQ(fw.mach_record_mode, 1);
        fw.mach_kind = MACH_GAME;  // its sound is silence whatever the player would do
        for (int i = 0; i < 10; i++) render(368);
        mach_record_stop();
        EXPECT_EQ(text(read_file(name), 0, 16), "QUOX Sound File ") << kind;
        EXPECT_EQ(read_file(name).size(), 16u) << kind;
    }
}

TEST_F(Record, SoundLogHeaderNamesTheMachine) {
    pce_psg_init();
    fc_apu_init();
    gb_sound_init();
    struct Case { int kind; const char* tag; };
    for (auto c : {Case{MACH_PCE, "PC"}, Case{MACH_FC, "FC"}, Case{MACH_GB, "GB"}}) {
        fw.mach_kind = c.kind;
        std::string name = dir.file(std::string(c.tag) + ".snd");
        ASSERT_EQ(fio_open(name.c_str(), 1), 1u);
        mach_write_sound_log_header();  // the magic and the tag come before the section
        EXPECT_EQ(fio_close(), 0);
        std::vector<uint8_t> f = read_file(name);
        ASSERT_GE(f.size(), 18u) << c.tag;
        EXPECT_EQ(text(f, 0, 18), std::string("QUOX Sound File ") + c.tag);
    }
    fw.mach_kind = MACH_GAME;
}

// Only .snd, .raw and .wav record; anything else fails and leaves an older
// file of that name as it was.
TEST_F(Record, OtherExtensionsFail) {
    for (const char* name : {"a.mp3", "a.wave", "a.wav.bak", "noext", "a.sn", "a.", "wav"}) {
        std::string path = dir.file(name);
        write_file(path, std::string("old"));
        fw.mach_message_text = nullptr;
        EXPECT_NE(start(path), 0) << name;
        EXPECT_EQ(fw.mach_record_mode, 0) << name;
        EXPECT_EQ(read_file(path), std::vector<uint8_t>({'o', 'l', 'd'})) << name;
        EXPECT_EQ(fio_is_open(), 0) << name;
        std::remove(path.c_str());
        EXPECT_NE(start(path), 0) << name;
        EXPECT_FALSE(file_exists(path)) << name;
    }
    EXPECT_NE(start(dir.file("missing/a.wav")), 0);
    EXPECT_EQ(fw.mach_record_mode, 0);
}

TEST_F(Record, FailedStartEndsTheRunningRecording) {
    ASSERT_EQ(start(dir.file("a.wav")), 0);
    append_pattern(100, 1);
    EXPECT_NE(start(dir.file("b.mp3")), 0);
    EXPECT_EQ(fw.mach_record_mode, 0);
    expect_wav(read_file(dir.file("a.wav")), 400, 22050, "ended by the failed start");
}

// A sample write that fails ends the recording with "Rec. Error" and
// leaves the older file of that name.
TEST_F(Record, FailedSampleWriteEndsTheRecording) {
    for (const char* name : {"w.wav", "w.raw"}) {
        std::string path = dir.file(name);
        write_file(path, std::string("old"));
        fw.mach_message_text = nullptr;
        ASSERT_EQ(start(path), 0) << name;
        {
            FileSizeLimit limit(20000);
            for (int i = 0; i < 100 && fw.mach_record_mode; i++) append_pattern(368, i);
        }
        EXPECT_EQ(fw.mach_record_mode, 0) << name;
        ASSERT_NE(fw.mach_message_text, nullptr) << name;
        EXPECT_STREQ(fw.mach_message_text, "Rec. Error") << name;
        EXPECT_EQ(read_file(path), std::vector<uint8_t>({'o', 'l', 'd'})) << name;
        EXPECT_EQ(fio_is_open(), 0) << name;
    }
}

// Writes that stay in the stream's buffer fail only when the file is
// closed: the stop reports it.
TEST_F(Record, FailureFoundAtTheStopIsReported) {
    std::string path = dir.file("s.wav");
    ASSERT_EQ(start(path), 0);
    append_pattern(16, 1);
    {
        FileSizeLimit limit(10);
        mach_record_stop();
    }
    EXPECT_EQ(fw.mach_record_mode, 0);
    ASSERT_NE(fw.mach_message_text, nullptr);
    EXPECT_STREQ(fw.mach_message_text, "Rec. Error");
    EXPECT_FALSE(file_exists(path));
}

// A recording always records: in a frame whose sound no driver asked for
// (sound off, no device, sound switched off) the frame callback asks for the
// frame's sound itself, as a driver would, and it is written.
TEST_F(Record, FramesWithoutASoundDriverAreRecordedAllTheSame) {
    ShellConfig saved = shell;
    struct Case { const char* what; int driver, sound_on, fast_forward; uint32_t frames; };
    for (const Case& c : {Case{"-s off", SND_OFF, 1, 0, 368}, Case{"no OSS device", SND_OSS, 1, 0, 368},
                          Case{"sound switched off", SND_SDL, 0, 0, 368}, Case{"fast-forward", SND_OFF, 1, 1, 184}}) {
        SetUp();
        shell = saved;
        shell.app_active_video = 0;   // no picture to present
        shell.app_auto_skip = 0;      // and no pacing to wait for
        shell.app_sound_driver = c.driver;
        shell.app_sound_on = c.sound_on;
        shell.app_fast_forward = c.fast_forward;
        const std::string wav = dir.file(std::string(c.what) + ".wav");
        ASSERT_EQ(start(wav), 0) << c.what;
        for (int i = 0; i < 10; i++) app_frame_callback(256, 240);
        EXPECT_EQ(shell.app_sound_paced, 0) << c.what;
        mach_record_stop();
        expect_wav(read_file(wav), 10 * c.frames * 4, 22050, c.what);
    }
    // Without a recording the frame asks for nothing.
    const uint32_t before = mach_sound_request_count();
    app_frame_callback(256, 240);
    EXPECT_EQ(mach_sound_request_count(), before);
    shell = saved;
}
