// Machines opened one after another in one process, as File, Open does
// through a reload request: a machine starts the same whatever ran before
// it, the same console with another image or another console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mach.h"
#include "app/settings.h"
#include "support/testutil.h"

namespace {

// The Super Famicom test programs, built beside the program (tests/sfc/progs).
std::string sfc_prog(const char* name) {
    const std::string binary = QUOX_BINARY;
    return binary.substr(0, binary.rfind('/')) + "/tests/sfc_progs/" + name + ".smc";
}

std::string data_file(const char* name) { return std::string(QUOX_TEST_DATA) + "/" + name; }

// A play of the built-in game as its state file gives it: the ship moves
// right, then left, firing all the while.
std::vector<uint8_t> replay_file() {
    std::string body = "QUOX vorna State File Version 0.28\r\n";
    for (int i = 0; i < 20; i++) body += "G";   // three frames right
    for (int i = 0; i < 20; i++) body += "l";   // three frames left
    return std::vector<uint8_t>(body.begin(), body.end());
}

// A Family Computer cartridge (NROM, 16 KB) whose reset starts the DMC at
// its fastest rate on a sample of 4080 bytes at $D000, then waits.
std::vector<uint8_t> dmc_image() {
    std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> prg(16384, 0);
    const uint8_t code[] = {
        0x78,              // SEI
        0xA9, 0x0F,        // LDA #$0F
        0x8D, 0x10, 0x40,  // STA $4010     rate 15
        0xA9, 0x40,        // LDA #$40
        0x8D, 0x12, 0x40,  // STA $4012     sample at $D000
        0xA9, 0xFF,        // LDA #$FF
        0x8D, 0x13, 0x40,  // STA $4013     255 x 16 bytes
        0xA9, 0x10,        // LDA #$10
        0x8D, 0x15, 0x40,  // STA $4015     the DMC on
        0x4C, 0x15, 0x80,  // JMP $8015
    };
    std::memcpy(prg.data(), code, sizeof code);
    prg[0x100] = 0x40;   // RTI
    for (int i = 0; i < 4080; i++) prg[size_t(0x1000 + i)] = uint8_t(i * 37 >> 3);
    const uint8_t vectors[6] = {0x00, 0x81, 0x00, 0x80, 0x00, 0x81};   // NMI, reset, IRQ
    std::memcpy(&prg[0x3FFA], vectors, 6);
    nes.insert(nes.end(), prg.begin(), prg.end());
    nes.resize(nes.size() + 8192, 0);
    return nes;
}

// One machine of a sequence: an image (a copy in the run's folder, or with
// no file the built-in game's default start) run for some frames, with a
// frame of sound asked for at the end of each from `sound_from` on; run by
// hand, `late_sound` asks for one more after its last frame, as the sound
// driver's thread may before the machine ends.
struct Stage {
    std::string file;                       // "": the game, no image named
    std::vector<uint8_t> bytes;
    int frames;
    int sound_from = 0;
    bool late_sound = false;
};

constexpr int kWidth = 512, kHeight = 240;
constexpr int32_t kRate = 48000, kSoundFrames = kRate / 60;

uint64_t fold(uint64_t h, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; n; n--, p++) h = (h ^ *p) * 0x100000001B3ull;
    return h;
}

// The run in progress: the stages, the host of each, and the digest of
// every frame of every stage.
struct Sequence {
    bool by_hand = false;                   // the stages run without the request loop
    TempDir home;
    std::vector<Stage> stages;
    std::vector<std::string> names;
    std::vector<MachineHost> hosts;
    std::vector<std::vector<uint64_t>> digests;
    size_t stage = 0;
    int frame = 0;
    TestSurface surface{kWidth, kHeight, 32};
    std::vector<int16_t> sound = std::vector<int16_t>(2 * kSoundFrames);
};

Sequence* g_run = nullptr;

// Every machine starts with the random numbers of a new process: its noise
// tables are drawn from them.
void prepare_machine() { std::srand(1); }

int render_sound(Sequence& s) {
    SoundRequest req;
    req.buffer = s.sound.data();
    req.rate = kRate;
    req.frames = kSoundFrames;
    return mach_render_sound(&req);
}

// The end of a frame: the picture presented, a frame of sound, the pads of
// the next frame handed, all of it in the frame's digest. The last frame of
// a stage opens the next stage's image, or ends the run.
int record_frame(int, int) {
    Sequence& s = *g_run;
    TestSurface& t = s.surface;
    std::memset(t.bytes.data(), 0, t.bytes.size());
    uint64_t h = 0xCBF29CE484222325ull;
    const int picture = mach_present(&t.t);
    h = fold(h, &picture, sizeof picture);
    h = fold(h, t.bytes.data(), t.bytes.size());
    if (s.frame >= s.stages[s.stage].sound_from) {
        const int sound = render_sound(s);
        h = fold(h, &sound, sizeof sound);
        h = fold(h, s.sound.data(), s.sound.size() * sizeof s.sound[0]);
    }
    PadBlock pads;
    pads.pad[0] = scripted_pad(s.frame);
    pads.pad[1] = scripted_pad(s.frame + 7);
    mach_set_pads(&pads);
    h = fold(h, pads.pad, sizeof pads.pad);
    s.digests[s.stage].push_back(h);
    if (++s.frame < s.stages[s.stage].frames) return 0;
    s.frame = 0;
    if (s.by_hand) {
        s.stage++;
        fw.mach_running = 0;
        return 0;
    }
    if (++s.stage == s.stages.size()) {
        mach_request_quit();
        return 0;
    }
    prepare_machine();
    mach_request_reload(&s.hosts[s.stage]);
    return 0;
}

// Runs the stages through the request loop with the frame skip given, or
// by hand with the loop's steps (init, runs, fini); the digests of each
// stage's frames.
std::vector<std::vector<uint64_t>> run_sequence(const std::vector<Stage>& stages, int skip, bool by_hand = false) {
    for (const Stage& st : stages)
        if (!st.file.empty() && st.bytes.empty()) {
            ADD_FAILURE() << "no image " << st.file << " (the Super Famicom programs come with the sfc_progs target)";
            return std::vector<std::vector<uint64_t>>(stages.size());
        }
    Sequence s;
    s.by_hand = by_hand;
    ScopedHome home(s.home.path);
    s.stages = stages;
    for (size_t i = 0; i < stages.size(); i++) {
        const Stage& st = stages[i];
        s.names.push_back(st.file.empty() ? s.home.file("vorna") : s.home.file(std::to_string(i) + "_" + st.file));
        if (!st.file.empty()) write_file(s.names.back(), st.bytes);
    }
    for (size_t i = 0; i < stages.size(); i++) {
        // No companion files: a machine that left a ".sav" would start the next run of its image differently.
        s.hosts.push_back(make_file_host(s.names[i].c_str(), nullptr, record_frame, 0));
        if (stages[i].file.empty()) s.hosts.back().flags |= HOST_DEFAULT_NAME;
    }
    s.digests.resize(stages.size());
    reset_framework();
    mach_set_setting(SETTING_FRAME_SKIP, skip);
    g_run = &s;
    if (!by_hand) {
        prepare_machine();
        EXPECT_EQ(mach_main_loop(&s.hosts[0]), 0);
    }
    for (size_t i = 0; by_hand && i < stages.size(); i++) {
        prepare_machine();
        mach_copy_host(&fw.mach_host_pending, fw.pending_name, fw.pending_save, &s.hosts[i]);
        if (mach_init()) {
            ADD_FAILURE() << stages[i].file << " did not start";
            mach_fini();
            break;
        }
        while (s.stage == i) {
            fw.mach_request = 0;
            fw.mach_running = -1;
            mach_run();
        }
        if (stages[i].late_sound) render_sound(s);
        mach_fini();
    }
    g_run = nullptr;
    reset_framework();
    return s.digests;
}

Stage image(const char* name, int frames, int sound_from = 0) {
    return Stage{name, read_file(data_file(name)), frames, sound_from};
}
Stage prog(const char* name, int frames, int sound_from = 0) {
    return Stage{std::string(name) + ".smc", read_file(sfc_prog(name)), frames, sound_from};
}

// Each console's image B; then images of the same console and of another
// one (for the Super Famicom also the Super Game Boy, which drives its
// video), with odd frame counts so that with a frame skip they end between
// two drawn frames, the last of the console with its sound still playing;
// then B again.
struct RestartCase {
    const char* name;
    std::vector<Stage> (*stages)();
};

const RestartCase kCases[] = {
    {"PC-Engine",
     [] {
         return std::vector<Stage>{image("pce_demo.pce", 90), image("pce_wide.pce", 41), image("pce_pads.pce", 23),
                                   image("pce_backup.pce", 19), image("cpu_loop.pce", 15), image("pce_tone.pce", 37),
                                   image("nrom_demo.nes", 31), image("pce_demo.pce", 90)};
     }},
    {"Family Computer",
     [] {
         return std::vector<Stage>{image("nrom_demo.nes", 90), image("cpu_loop.nes", 41),
                                   Stage{"dmc.nes", dmc_image(), 37}, image("pce_tone.pce", 33),
                                   image("nrom_demo.nes", 90)};
     }},
    {"Super Famicom",
     [] {
         return std::vector<Stage>{prog("bench_picture_mode1", 90), prog("music", 61), prog("dma", 41),
                                   prog("bench_picture_mode7", 37), image("sgb_border.gb", 45),
                                   prog("spctone", 45), prog("busy", 29), prog("music", 61),
                                   image("pce_tone.pce", 33), prog("bench_picture_mode1", 90)};
     }},
    {"built-in game",
     [] {
         return std::vector<Stage>{Stage{"replay.sta", replay_file(), 90}, Stage{"", {}, 61},
                                   image("pce_demo.pce", 33), Stage{"replay.sta", replay_file(), 90}};
     }},
};

// A machine starts the same whatever ran before it in the process: image B
// run again after other images of its console and an image of another
// console gives the same picture, sound and pads frame by frame, with and
// without a frame skip.
TEST(Restart, AMachineStartsTheSameWhateverRanBeforeIt) {
    // The Super Game Boy, which drives the Super Famicom's video, for the
    // test; the setting as it was after it.
    struct Border {
        const int was = mach_get_setting(SETTING_GB_SGB_BORDER);
        Border() { mach_set_setting(SETTING_GB_SGB_BORDER, 1); }
        ~Border() { mach_set_setting(SETTING_GB_SGB_BORDER, was); }
    } border;
    for (const RestartCase& c : kCases) {
        const std::vector<Stage> stages = c.stages();
        for (int skip : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", frame skip " + std::to_string(skip));
            const std::vector<std::vector<uint64_t>> d = run_sequence(stages, skip);
            const std::vector<uint64_t>& first = d.front();
            const std::vector<uint64_t>& again = d.back();
            ASSERT_EQ(first.size(), size_t(stages.front().frames));
            ASSERT_EQ(again.size(), first.size());
            for (size_t f = 0; f < first.size(); f++)
                if (first[f] != again[f]) {
                    ADD_FAILURE() << "frame " << f << " of the second run differs from the first";
                    break;
                }
        }
    }
}

// A frame of sound asked for after a machine's last frame end is not the
// next machine's: that machine's first frame, before any request of its
// own, plays its sound as a frame without a request does (the Family
// Computer's DMC, which its reset starts; the Super Famicom's voices, which
// its program sets playing first thing).
TEST(Restart, ASoundRequestAfterAMachinesLastFrameIsNotTheNextOnes) {
    struct Case {
        const char* name;
        Stage before, next;
    };
    const Case cases[] = {
        {"Family Computer", image("nrom_demo.nes", 20), Stage{"dmc.nes", dmc_image(), 20, 1}},
        {"Super Famicom", prog("music", 60), prog("bench_picture_mode1", 60, 1)},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint64_t> plain = run_sequence({c.before, c.next}, 0, true)[1];
        c.before.late_sound = true;
        const std::vector<uint64_t> late = run_sequence({c.before, c.next}, 0, true)[1];
        ASSERT_EQ(plain.size(), size_t(c.next.frames));
        EXPECT_EQ(late, plain);
    }
}

}  // namespace
