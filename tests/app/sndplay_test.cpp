// tests/app/sndplay_test.cpp - the sound-log player: logs made here replay
// through the console's own sound unit sample for sample, ".snd" recordings
// of a running Family Computer and Game Boy image play back, and short,
// foreign and hostile logs fail or play without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/sndplay.h"
#include "fc/fc.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

// Bytes of a fixed pseudo-random sequence.
Bytes random_bytes(size_t count, uint32_t seed) {
    Bytes v(count);
    for (auto& b : v) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    return v;
}

Writes cat_writes(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kRate = 44100;
constexpr int kFrame = kRate / 60;

// A log's frames: the register writes of each, each ended by a frame-end record.
using Frames = std::vector<Writes>;

Bytes records(const Frames& frames) {
    Bytes r;
    for (const Writes& f : frames) {
        for (auto [a, v] : f) r.insert(r.end(), {uint8_t(a), uint8_t(a >> 8), v});
        r.insert(r.end(), {0xFF, 0xFF, 0xFF});
    }
    return r;
}

std::vector<int16_t> collected;
int frames_left = 0;

// One linear request per frame, as a sound driver makes it, through the
// framework or straight to a unit's mix.
void request_frame(int (*mix)(SoundRequest*) = mach_render_sound) {
    std::vector<int16_t> buf(size_t(kFrame) * 2);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = kRate;
    req.frames = kFrame;
    req.linear = 1;
    mix(&req);
    collected.insert(collected.end(), buf.begin(), buf.end());
}

int collect_frame(int width, int height) {
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 240);
    request_frame();
    if (--frames_left <= 0) fw.mach_running = 0;
    return 0;
}

class SoundLog : public ::testing::Test {
   protected:
    void SetUp() override { reset_framework(); }
    void TearDown() override {
        sndplay_fini();
        reset_framework();
    }

    // The unit's section as it writes it, after `setup`, from a unit whose
    // noise comes from a freshly seeded generator.
    Bytes section(int kind, const Writes& setup) {
        activate_host(make_file_host(dir.file("unit.bin").c_str(), nullptr, nullptr));
        std::srand(1);
        unit_init(kind);
        write_unit(kind, setup);
        Bytes bytes = save_state_file(dir, kind == MACH_FC   ? fc_apu_save_state
                                           : kind == MACH_GB ? gb_sound_save_state
                                                             : pce_psg_save_state);
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }
    static void unit_init(int kind) {
        switch (kind) {
        case MACH_FC: fc_apu_init(); break;
        case MACH_GB: gb_sound_init(); break;
        default: pce_psg_init(); break;
        }
    }
    static void write_unit(int kind, const Writes& w) {
        for (auto [a, v] : w) {
            switch (kind) {
            case MACH_FC: fc_apu_write(a, v); break;
            case MACH_GB: gb_sound_write(a, v); break;
            default: pce_psg_write(a, v); break;
            }
        }
    }
    static Bytes header(const char* tag, const Bytes& sec) {
        Bytes b;
        for (const char* p = "QUOX Sound File "; *p; p++) b.push_back(uint8_t(*p));
        b.push_back(uint8_t(tag[0]));
        b.push_back(uint8_t(tag[1]));
        b.insert(b.end(), sec.begin(), sec.end());
        return b;
    }

    // Plays a log file as the request loop would, for `n` frames.
    int play(const Bytes& log, int n) {
        const std::string f = dir.file("play.snd");
        write_file(f, log);
        activate_host(make_file_host(f.c_str(), nullptr, collect_frame));
        fw.mach_kind = MACH_SNDPLAY;
        collected.clear();
        std::srand(1);
        if (sndplay_init()) return -1;
        frames_left = n;
        fw.mach_running = -1;
        sndplay_run();
        return 0;
    }

    // The same frames made directly: the unit restored from the section,
    // then per frame its writes, one request and the frame step.
    // `reset_at_end`: the unit is reset after the last frame, as the player does.
    std::vector<int16_t> direct(int kind, const Bytes& sec, const Frames& frames, int n, bool reset_at_end = true) {
        fw.mach_kind = MACH_SNDPLAY;  // no console runs: the unit alone
        std::srand(1);
        unit_init(kind);
        EXPECT_EQ(load_state_file(dir, sec, kind == MACH_FC   ? fc_apu_load_state
                                            : kind == MACH_GB ? gb_sound_load_state
                                                              : pce_psg_load_state),
                  0);
        collected.clear();
        for (int i = 0; i < n; i++) {
            if (size_t(i) < frames.size()) write_unit(kind, frames[size_t(i)]);
            if (size_t(i) == frames.size() && reset_at_end) {
                switch (kind) {
                case MACH_FC: fc_apu_reset(); break;
                case MACH_GB: gb_sound_reset(); break;
                default: pce_psg_reset(); break;
                }
            }
            request_frame(kind == MACH_FC ? fc_apu_render : kind == MACH_GB ? gb_sound_mix : pce_psg_mix);
            if (kind == MACH_FC) fc_apu_frame_step();
            if (kind == MACH_GB) gb_sound_frame();
        }
        return collected;
    }

    TempDir dir;
};

// A square and the noise from the section, then three frames of writes.
const Writes kFcSetup = {{0x4000, 0xBF}, {0x4002, 200}, {0x4003, 0x00}, {0x400C, 0x34}, {0x400E, 0x03},
                         {0x400F, 0x00}, {0x4015, 0x09}};
const Frames kFcFrames = {
    {{0x4002, 120}, {0x4008, 0xFF}, {0x400A, 80}, {0x400B, 0x00}, {0x4015, 0x0D}},
    {{0x4000, 0x7F}, {0x4006, 50}},
    {{0x4015, 0x04}},
};

bool silent(const std::vector<int16_t>& s, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (s[i]) return false;
    }
    return true;
}

TEST_F(SoundLog, FamilyComputerLogReplaysLikeTheWritesMadeDirectly) {
    const Bytes sec = section(MACH_FC, kFcSetup);
    const Bytes log = [&] {
        Bytes b = header("FC", sec);
        Bytes r = records(kFcFrames);
        b.insert(b.end(), r.begin(), r.end());
        return b;
    }();
    ASSERT_EQ(play(log, 6), 0);
    const std::vector<int16_t> replayed = collected;
    const std::vector<int16_t> expected = direct(MACH_FC, sec, kFcFrames, 6);
    ASSERT_EQ(replayed.size(), size_t(6 * kFrame * 2));
    EXPECT_EQ(replayed, expected);
    // The logged state is heard from the first frame; after the last record
    // the unit is reset and stays silent.
    EXPECT_FALSE(silent(replayed, 0, size_t(kFrame) * 2));
    EXPECT_TRUE(silent(replayed, size_t(3 * kFrame * 2), replayed.size()));
}

TEST_F(SoundLog, RecordEdgeCases) {
    const Bytes sec = section(MACH_FC, {});
    const Writes tone = {{0x4000, 0xBF}, {0x4002, 200}, {0x4003, 0x00}, {0x4015, 0x01}};
    auto log_of = [&](const Bytes& recs) {
        Bytes b = header("FC", sec);
        b.insert(b.end(), recs.begin(), recs.end());
        return b;
    };
    // One write and a frame end: one frame of sound, then the reset.
    Bytes one = records({{{0x4000, 0x3F}, {0x4002, 200}, {0x4003, 0}, {0x4015, 1}}});
    ASSERT_EQ(play(log_of(one), 3), 0);
    const std::vector<int16_t> base = collected;
    EXPECT_FALSE(silent(base, 0, size_t(kFrame) * 2));
    EXPECT_TRUE(silent(base, size_t(kFrame) * 2, base.size()));
    // One or two bytes left over at the end are ignored.
    for (size_t extra : {1u, 2u}) {
        Bytes r = one;
        r.insert(r.end(), extra, 0x40);
        ASSERT_EQ(play(log_of(r), 3), 0);
        EXPECT_EQ(collected, base) << extra;
    }
    // 0xFFFF with 0x00 is a write (outside the unit: dropped), not a frame end.
    Bytes split = records({{{0x4000, 0x3F}, {0x4002, 200}}});
    split.resize(split.size() - 3);
    split.insert(split.end(), {0xFF, 0xFF, 0x00});
    Bytes rest = records({{{0x4003, 0}, {0x4015, 1}}});
    split.insert(split.end(), rest.begin(), rest.end());
    ASSERT_EQ(play(log_of(split), 3), 0);
    EXPECT_EQ(collected, base);
    // A log without records (as the recorder writes them) is reset at once.
    ASSERT_EQ(play(header("FC", section(MACH_FC, tone)), 3), 0);
    EXPECT_TRUE(silent(collected, 0, collected.size()));
}

TEST_F(SoundLog, LogsThatCannotBePlayedFail) {
    const Bytes fc = header("FC", section(MACH_FC, {}));
    struct Case {
        const char* what;
        Bytes log;
    };
    Bytes short_section = fc;
    short_section.resize(short_section.size() - 1);
    Bytes wrong_magic = fc;
    wrong_magic[5] = 's';
    const std::vector<Case> cases = {
        {"exactly 17 bytes", Bytes(fc.begin(), fc.begin() + 17)},
        {"the magic alone", Bytes(fc.begin(), fc.begin() + 16)},
        {"another magic", wrong_magic},
        {"a Super Famicom log", header("SF", section(MACH_FC, {}))},
        {"an unknown tag", header("XY", section(MACH_FC, {}))},
        {"an FC tag over another unit's section", header("FC", section(MACH_PCE, {}))},
        {"a section cut short", short_section},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(play(c.log, 1), 0);
        EXPECT_EQ(sndplay_render_audio(nullptr), -1);  // no kind is set
    }
    // An empty file, and none at all.
    EXPECT_NE(play({}, 1), 0);
    activate_host(make_file_host(dir.file("missing.snd").c_str(), nullptr, collect_frame));
    EXPECT_NE(sndplay_init(), 0);
    // "SF" stays refused right after a log has played.
    for (const Bytes& played : {fc, header("PC", section(MACH_PCE, {}))}) {
        ASSERT_EQ(play(played, 2), 0);
        EXPECT_NE(play(header("SF", section(MACH_FC, {})), 1), 0);
    }
}

TEST_F(SoundLog, HostileLogsPlayWithoutHarm) {
    // Random sections and records with addresses everywhere, including the
    // frame end: the unit keeps every write inside its own registers.
    const Bytes fc = header("FC", section(MACH_FC, {}));
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        Bytes log(fc.begin(), fc.begin() + 18 + 13);
        const Bytes body = random_bytes(fc.size() - 18 - 13, seed);
        log.insert(log.end(), body.begin(), body.end());
        Bytes recs = random_bytes(3 * 400 + seed % 3, seed + 100);
        for (size_t i = 0; i + 2 < recs.size(); i += 3) {
            if (seed & 1) recs[i + 1] = uint8_t(0x40 + (recs[i + 1] & 1));  // near the APU
        }
        log.insert(log.end(), recs.begin(), recs.end());
        ASSERT_EQ(play(log, 12), 0);
    }
}

TEST_F(SoundLog, PcEngineLogReplaysLikeTheWritesMadeDirectly) {
    // The PSG's mix may still be silence; the player and the direct writes
    // must agree either way.
    const Writes setup = {{0x0800, 0}, {0x0801, 0xFF}, {0x0802, 0x40}, {0x0803, 0x01}, {0x0804, 0xDF},
                          {0x0805, 0xFF}};
    Writes wave;
    for (int i = 0; i < 32; i++) wave.push_back({0x0806, uint8_t(i < 16 ? 31 : 0)});
    const Bytes sec = section(MACH_PCE, cat_writes(setup, wave));
    const Frames frames = {{{0x0802, 0x80}}, {{0x0800, 1}, {0x0804, 0x9F}}, {{0x0804, 0x00}}};
    Bytes log = header("PC", sec);
    const Bytes r = records(frames);
    log.insert(log.end(), r.begin(), r.end());
    ASSERT_EQ(play(log, 5), 0);
    const std::vector<int16_t> replayed = collected;
    EXPECT_EQ(replayed, direct(MACH_PCE, sec, frames, 5));
    // Hostile records stay inside the PSG's registers.
    Bytes bad = header("PC", sec);
    const Bytes noise = random_bytes(3 * 300, 7);
    bad.insert(bad.end(), noise.begin(), noise.end());
    ASSERT_EQ(play(bad, 8), 0);
}

// Both squares and the noise from the section; then a new note, a duty and
// a sweep, wave RAM with the wave voice, forty entries for the fifth voice
// from volume writes in one frame, and the power switched off.
const Writes kGbSetup = {{0xFF24, 0x77}, {0xFF25, 0xFF}, {0xFF11, 0x80}, {0xFF12, 0xF0}, {0xFF13, 0xD6},
                         {0xFF14, 0x86}, {0xFF16, 0x40}, {0xFF17, 0xA2}, {0xFF18, 0x20}, {0xFF19, 0x87},
                         {0xFF21, 0x81}, {0xFF22, 0x52}, {0xFF23, 0x80}};
const Frames kGbFrames = [] {
    Writes wave = {{0xFF10, 0x24}, {0xFF11, 0x00}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00}, {0xFF1E, 0x87}};
    for (uint32_t k = 0; k < 16; k++) wave.push_back({0xFF30 + k, uint8_t(k * 0x11)});
    return Frames{{{0xFF13, 0x40}, {0xFF14, 0x07}, {0xFF25, 0xF3}},
                  wave,
                  Writes(20, {0xFF12, 0xF0}),
                  {{0xFF26, 0x00}}};
}();

TEST_F(SoundLog, GameBoyLogReplaysLikeTheWritesMadeDirectly) {
    const Bytes sec = section(MACH_GB, kGbSetup);
    ASSERT_EQ(sec.size(), 541u);
    Bytes log = header("GB", sec);
    const Bytes r = records(kGbFrames);
    log.insert(log.end(), r.begin(), r.end());
    ASSERT_EQ(play(log, 7), 0);
    const std::vector<int16_t> replayed = collected;
    ASSERT_EQ(replayed.size(), size_t(7 * kFrame * 2));
    EXPECT_EQ(replayed, direct(MACH_GB, sec, kGbFrames, 7));
    EXPECT_FALSE(silent(replayed, 0, size_t(kFrame) * 2));
    EXPECT_FALSE(silent(replayed, size_t(2 * kFrame * 2), size_t(3 * kFrame * 2)));
    EXPECT_TRUE(silent(replayed, size_t(4 * kFrame * 2), replayed.size()));
    // A section whose square plays the noise table is refused; hostile
    // records stay inside the sound registers.
    Bytes bad = sec;
    le_put_u32(&bad[45], 5);
    EXPECT_NE(play(header("GB", bad), 1), 0);
    for (uint32_t seed = 1; seed <= 10; seed++) {
        SCOPED_TRACE(seed);
        Bytes hostile = header("GB", sec);
        Bytes recs = random_bytes(3 * 500 + seed % 3, seed + 300);
        for (size_t i = 0; i + 2 < recs.size(); i += 3) {
            if (seed & 1) recs[i + 1] = 0xFF;   // 0xFF00-0xFFFF: the sound registers and their neighbours
        }
        hostile.insert(hostile.end(), recs.begin(), recs.end());
        ASSERT_EQ(play(hostile, 12), 0);
    }
}

// ---------------------------------------------------------------------------
// A ".snd" recording of a running Family Computer image.

// Plays square 1 at period 253 with constant volume 15, length halted.
Bytes tone_image() {
    Bytes prg(0x8000, 0xEA);
    const Bytes code = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,          // SEI CLD LDX #$FF TXS
                        0xA9, 0xBF, 0x8D, 0x00, 0x40,          // LDA #$BF STA $4000
                        0xA9, 0xFD, 0x8D, 0x02, 0x40,          // LDA #253 STA $4002
                        0xA9, 0x00, 0x8D, 0x03, 0x40,          // LDA #0   STA $4003
                        0xA9, 0x01, 0x8D, 0x15, 0x40,          // LDA #1   STA $4015
                        0x4C, 0x19, 0xC0,                      // JMP $C019
                        0x40};                                  // RTI
    std::copy(code.begin(), code.end(), prg.begin() + 0x4000);
    const Bytes vectors = {0x1C, 0xC0, 0x00, 0xC0, 0x1C, 0xC0};
    std::copy(vectors.begin(), vectors.end(), prg.end() - 6);
    Bytes img(16 + prg.size() + 0x2000, 0);
    const uint8_t header[6] = {'N', 'E', 'S', 0x1A, 2, 1};
    std::copy(header, header + 6, img.begin());
    std::copy(prg.begin(), prg.end(), img.begin() + 16);
    return img;
}

int loop_frames = 0;
std::string record_name;

int record_then_quit(int, int) {
    loop_frames++;
    if (loop_frames == 10) mach_request_record(record_name.c_str());
    if (loop_frames == 20) mach_request_quit();
    return 0;
}

int kind_seen = 0;
int listen_then_quit(int, int) {
    loop_frames++;
    kind_seen = fw.mach_kind;
    request_frame();
    if (loop_frames == 30) mach_request_quit();
    return 0;
}

// The two tone programs recorded as ".snd" while they run: the logs hold
// the sound section only.
TEST_F(SoundLog, RecordingsOfRunningImagesLoadBackAsLogs) {
    struct Case {
        const char* image;
        Bytes bytes;
        int kind;
        const char* header;
        const char* section;
        size_t size;     // of the whole log; 0: not pinned
        double hz;
        bool left_only;
    };
    const Case cases[] = {
        // Square 1 of the Family Computer: 7111 waveform samples a second
        // over 16, 444 Hz.
        {"tone.nes", tone_image(), MACH_FC, "QUOX Sound File FC", "FAMICOM Sound", 0, 444.5, false},
        // The Game Boy's square 1 at 439.8 Hz on the left channel only.
        {"tone.gb", read_file(std::string(QUOX_TEST_DATA) + "/gb_tone.gb"), MACH_GB, "QUOX Sound File GB",
         "GAMEBOY Sound", 18 + 541, 131072.0 / 298, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        reset_framework();
        const std::string image = dir.file(c.image);
        write_file(image, c.bytes);
        record_name = dir.file("tone.snd");
        loop_frames = 0;
        MachineHost h = make_file_host(image.c_str(), nullptr, record_then_quit);
        ASSERT_EQ(mach_main_loop(&h), 0);
        const Bytes snd = read_file(record_name);
        ASSERT_GT(snd.size(), 18u);
        if (c.size) {
            EXPECT_EQ(snd.size(), c.size);
        }
        EXPECT_EQ(std::string(snd.begin(), snd.begin() + 18), c.header);
        EXPECT_EQ(std::string(snd.begin() + 18, snd.begin() + 18 + long(std::strlen(c.section))), c.section);

        // The request loop takes it for a log and plays it (the recorder
        // writes no records, so the unit is reset at once).
        reset_framework();
        loop_frames = 0;
        collected.clear();
        MachineHost p = make_file_host(record_name.c_str(), nullptr, listen_then_quit);
        ASSERT_EQ(mach_main_loop(&p), 0);
        EXPECT_EQ(kind_seen, MACH_SNDPLAY);
        EXPECT_EQ(collected.size(), size_t(30 * kFrame * 2));

        // Its section holds the tone the image was playing.
        const std::vector<int16_t> heard = direct(c.kind, Bytes(snd.begin() + 18, snd.end()), {}, 30, false);
        int crossings = 0, right = 0;
        for (size_t i = 2; i < heard.size(); i += 2) {
            crossings += heard[i - 2] < 0 && heard[i] >= 0;
            right = std::max(right, std::abs(int(heard[i + 1])));
        }
        EXPECT_NEAR(crossings * 60.0 / 30.0, c.hz, 3.0);
        if (c.left_only) EXPECT_EQ(right, 0);
        else EXPECT_GT(right, 0);
    }
}

}  // namespace
