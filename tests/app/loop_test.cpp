// The request loop end to end with the built-in game: requests served between
// runs, failed inits falling back to the game, signals that are never lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fio.h"
#include "app/mach.h"
#include "game/game_local.h"
#include "support/testutil.h"

namespace {

// The frame callback runs a script: frame number -> action.
std::function<void(int)> g_script;
int g_frames;

int scripted_callback(int, int) {
    int f = g_frames++;
    if (g_script) g_script(f);
    if (g_frames > 2000) mach_request_quit();  // never hang a test
    return 0;
}

int run_loop(const MachineHost& host, std::function<void(int)> script) {
    reset_framework();
    g_frames = 0;
    g_script = std::move(script);
    int rc = mach_main_loop(&host);
    g_script = nullptr;
    return rc;
}

std::string text_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const char kTag[] = "QUOX vorna State File Version 0.28";

// A Super Famicom LoROM cartridge of 32 KB whose program counts in work RAM
// for ever from $8000, with a valid header and checksum.
std::vector<uint8_t> counting_sfc_image() {
    std::vector<uint8_t> rom(32768, 0);
    const uint8_t loop[] = {0xE6, 0x10, 0x80, 0xFC};   // INC $10; BRA -4
    std::memcpy(&rom[0], loop, sizeof loop);
    const char title[] = "QUOX COUNT           ";
    std::memcpy(&rom[0x7FC0], title, 21);
    rom[0x7FD5] = 0x20;   // LoROM
    rom[0x7FD7] = 0x08;   // 256 KB or less
    rom[0x7FFD] = 0x80;   // reset vector $8000
    rom[0x7FDC] = 0xFF;   // complement and checksum as 0xFFFF and 0 while summing
    rom[0x7FDD] = 0xFF;
    uint32_t sum = 0;
    for (uint8_t b : rom) sum += b;
    rom[0x7FDE] = uint8_t(sum);
    rom[0x7FDF] = uint8_t(sum >> 8);
    rom[0x7FDC] = uint8_t(~sum);
    rom[0x7FDD] = uint8_t(~sum >> 8);
    return rom;
}

// A machine of each kind with a state file that fails in its last part: a
// console's last section cut short, or for the Super Famicom (whose loader
// checks the tags of every section first) a field of its sound section that
// is refused after the CPU, memory and video sections were taken; for the
// game, whose replay text has no sections (and loads however its body is
// damaged), a tag of another version.
struct LoadCase {
    const char* name;
    const char* image;   // in tests/data, or the name of the one `make` builds; nullptr: the built-in game
    int kind;
    void (*damage)(std::vector<uint8_t>& file);
    std::vector<uint8_t> (*make)() = nullptr;
};
// The sound section's boot-image flag (0 or 1), counted from the file's end:
// the pad section (41 bytes), then from the sound section's start (66937
// bytes) its tag (19), the 64 KB of sound RAM and 64 bytes of boot image.
constexpr size_t kSfcBootFlagFromEnd = 41 + 66937 - (19 + 65536 + 64);
const LoadCase kLoadCases[] = {
    {"built-in game", nullptr, MACH_GAME, [](std::vector<uint8_t>& f) { f[33] = '9'; }},
    {"PC-Engine", "pce_demo.pce", MACH_PCE, [](std::vector<uint8_t>& f) { f.pop_back(); }},
    {"Family Computer", "nrom_demo.nes", MACH_FC, [](std::vector<uint8_t>& f) { f.pop_back(); }},
    {"Game Boy", "bench_dmg.gb", MACH_GB, [](std::vector<uint8_t>& f) { f.pop_back(); }},
    {"Super Famicom", "count.smc", MACH_SFC,
     [](std::vector<uint8_t>& f) { f[f.size() - kSfcBootFlagFromEnd] = 2; }, counting_sfc_image},
};

// The image in `home` (a copy of the card, or the missing "vorna").
std::string image_for(const TempDir& home, const LoadCase& c) {
    if (!c.image) return home.file("vorna");
    const std::string path = home.file(c.image);
    write_file(path, c.make ? c.make() : read_file(std::string(QUOX_TEST_DATA) + "/" + c.image));
    return path;
}

// A machine of a case in a fresh home directory.
struct LoadRun {
    TempDir home;
    ScopedHome h{home.path};
    std::string image, save_path = home.file("m");
    MachineHost host;
    explicit LoadRun(const LoadCase& c)
        : image(image_for(home, c)), host(make_file_host(image.c_str(), save_path.c_str(), scripted_callback)) {
        if (!c.image) host.flags |= HOST_DEFAULT_NAME;   // the start with no image named
    }
};

// The pad of each frame: RUN, which starts the game, then moves and shots.
void hold_pad(int frame) {
    PadBlock p;
    p.pad[0] = frame < 3 ? 0x08 : (frame / 8) % 2 ? 0x41 : 0x81;
    mach_set_pads(&p);
}

}  // namespace

TEST(Loop, SaveAndLoadTheGamesStateThroughRequests) {
    TempDir home;
    ScopedHome h(home.path);
    std::string save = home.file("vorna");
    MachineHost host = make_file_host(save.c_str(), save.c_str(), scripted_callback);
    host.flags |= HOST_DEFAULT_NAME;
    int kind = -1;
    EXPECT_EQ(run_loop(host, [&](int f) {
                  if (f == 2) mach_request_save_state(nullptr);
                  if (f == 3) mach_request_load_state(nullptr);
                  if (f == 4) kind = fw.mach_kind;
                  if (f == 5) mach_request_quit();
              }),
              0);
    EXPECT_EQ(kind, MACH_GAME);
    EXPECT_EQ(text_of(read_file(save + ".sta")), std::string(kTag) + "\r\n0");
    EXPECT_EQ(fw.mach_message_frames, 0);  // no error was posted
}

TEST(Loop, BadStateFilesGiveLoadErrorAndTheGameRunsOn) {
    TempDir home;
    ScopedHome h(home.path);
    struct Case { const char* name; std::string content; };
    for (auto c : {Case{"garbled.sta", std::string("QUOX PC-Engine state file Version 0.29")},
                   Case{"short.sta", std::string("QUOX vorna")}, Case{"empty.sta", std::string()},
                   Case{"missing.sta", std::string("-")}}) {
        std::string path = home.file(c.name);
        if (c.content != "-") write_file(path, c.content);
        std::string vorna = home.file("vorna");
        MachineHost host = make_file_host(vorna.c_str(), vorna.c_str(), scripted_callback);
        host.flags |= HOST_DEFAULT_NAME;
        const char* msg = nullptr;
        int frames_after = 0;
        EXPECT_EQ(run_loop(host, [&](int f) {
                      if (f == 1) mach_request_load_state(path.c_str());
                      if (f == 2) msg = fw.mach_message_text;
                      if (f > 2) frames_after++;
                      if (f == 10) mach_request_quit();
                  }),
                  0);
        ASSERT_NE(msg, nullptr) << c.name;
        EXPECT_STREQ(msg, "Load Error") << c.name;
        EXPECT_EQ(frames_after, 8) << c.name;
    }
}

// The game runs instead, and standard error names the image and the reason.
// An image that cannot be opened fails like a machine whose init fails:
// "Init Error" goes on screen. One that opened but is of no known kind runs
// the game with the line alone; the game's own state file given as the
// image, and the default "vorna" when there is none, run it silently.
TEST(Loop, ImagesThatCannotRunFallBackToTheGame) {
    TempDir home;
    ScopedHome h(home.path);
    mkdir(home.file("dir.pce").c_str(), 0700);
    write_file(home.file("empty.nes"), std::string());
    write_file(home.file("sixteen.nes"), std::string("NES\x1A" "012345678901"));
    write_file(home.file("junk.bin"), std::vector<uint8_t>(5000, 0xEE));
    write_file(home.file("game.sfc"), std::vector<uint8_t>(32768, 0xEA));
    write_file(home.file("small.pce"), std::vector<uint8_t>(5000, 0x4C));
    write_file(home.file("replay.sta"), std::string(kTag) + "\r\n---");
    const std::string unknown =
        "not an image of a known kind: names ending in .pce or .rom (PC-Engine), .nes (Family Computer), "
        ".gb or .gbc (Game Boy), .smc or .smd (Super Famicom), or an iNES or QUOX sound-log header";
    mkdir(home.file("dir").c_str(), 0700);
    struct Case { std::string name; std::string reason; bool init_error; bool by_default = false; };
    for (const Case& c : {Case{home.file("missing.gb"), "cannot open", true},
                          Case{home.file("dir.pce"), "not a regular file", true},
                          Case{home.file("empty.nes"), "empty file", true},
                          Case{home.file("small.pce"), "Init Error", true},
                          Case{home.file("sixteen.nes"), "not an image of a known kind: shorter than 17 bytes", false},
                          Case{home.file("junk.bin"), unknown, false}, Case{home.file("game.sfc"), unknown, false},
                          Case{home.file("replay.sta"), "", false}, Case{"vorna", "", false, true},
                          Case{"vorna", "cannot open", true}, Case{home.file("dir/vorna"), "cannot open", true}}) {
        MachineHost host = make_file_host(c.name.c_str(), nullptr, scripted_callback);
        if (c.by_default) host.flags |= HOST_DEFAULT_NAME;
        int kind = -1;
        const char* msg = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_loop(host, [&](int f) {
                      if (f == 1) kind = fw.mach_kind, msg = fw.mach_message_text;
                      if (f == 3) mach_request_quit();
                  }),
                  0)
            << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kind, MACH_GAME) << c.name;
        EXPECT_EQ(err, c.reason.empty() ? "" : c.name + ": " + c.reason + "\n") << c.name;
        EXPECT_STREQ(msg, c.init_error ? "Init Error" : nullptr) << c.name;
    }
}

TEST(Loop, AfterAFailedInitTheGameSavesToItsOwnPath) {
    TempDir home;
    ScopedHome h(home.path);
    std::string img = home.file("broken.pce"), save = home.file("broken");
    write_file(img, std::string());  // nothing a console can start
    write_file(save + ".sta", std::string("the console's own state"));
    MachineHost host = make_file_host(img.c_str(), save.c_str(), scripted_callback);
    host.flags = uint32_t(HOST_COMPANION_WRITE) | uint32_t(MACH_PCE);  // a console whose init fails
    const char* msg = nullptr;
    EXPECT_EQ(run_loop(host, [&](int f) {
                  if (f == 0) msg = fw.mach_message_text;
                  if (f == 1) mach_request_save_state(nullptr);
                  if (f == 2) mach_request_quit();
              }),
              0);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg, "Init Error");
    EXPECT_EQ(text_of(read_file(home.file("broken.sta"))), "the console's own state");
    EXPECT_EQ(text_of(read_file(home.file(".quox/vorna.sta"))), std::string(kTag) + "\r\n0");
}

TEST(Loop, TheGameReplaysAStateFileGivenAsTheImage) {
    TempDir home;
    ScopedHome h(home.path);
    std::string img = home.file("replay.sta");
    // Moves right for a while: the replay flag is set and the title is gone.
    std::string body = std::string(kTag) + "\r\n";
    for (int i = 0; i < 40; i++) body += "-";  // 63: three frames of "no move"... then recorded
    write_file(img, body);
    MachineHost host = make_file_host(img.c_str(), nullptr, scripted_callback);
    EXPECT_EQ(run_loop(host, [&](int f) {
                  if (f == 5) mach_request_save_state(home.file("out.sta").c_str());
                  if (f == 6) mach_request_quit();
              }),
              0);
    std::string saved = text_of(read_file(home.file("out.sta")));
    ASSERT_GE(saved.size(), sizeof kTag + 2 + 40);
    EXPECT_EQ(saved.substr(0, sizeof kTag - 1 + 2 + 40), body);
}

TEST(Loop, SignalsEndTheLoopEvenDuringARequest) {
    TempDir home;
    ScopedHome h(home.path);
    std::string vorna = home.file("vorna");
    MachineHost host = make_file_host(vorna.c_str(), vorna.c_str(), scripted_callback);
    host.flags |= HOST_DEFAULT_NAME;
    int last = 0;
    EXPECT_EQ(run_loop(host, [&](int f) {
                  last = f;
                  if (f == 3) {
                      mach_request_save_state(nullptr);
                      mach_signal_quit();  // arrives while the save is pending
                  }
              }),
              0);
    EXPECT_EQ(last, 3);
    EXPECT_TRUE(file_exists(home.file("vorna.sta")));
    // A signal before the machine ever ran.
    reset_framework();
    g_frames = 0;
    fw.mach_quit_signal = 1;
    g_script = nullptr;
    EXPECT_EQ(mach_main_loop(&host), 0);
    EXPECT_EQ(g_frames, 0);
    reset_framework();
}

TEST(Loop, ResetIsIgnoredWhileASaveIsPending) {
    TempDir home;
    ScopedHome h(home.path);
    std::string vorna = home.file("vorna");
    MachineHost host = make_file_host(vorna.c_str(), vorna.c_str(), scripted_callback);
    host.flags |= HOST_DEFAULT_NAME;
    EXPECT_EQ(run_loop(host, [&](int f) {
                  if (f == 1) {
                      mach_request_save_state(nullptr);
                      mach_request_reset();
                  }
                  if (f == 2) mach_request_quit();
              }),
              0);
    EXPECT_TRUE(file_exists(home.file("vorna.sta")));
}

TEST(Loop, AFailedLoadLeavesEveryMachineAsItWas) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        LoadRun m(c);
        const TempDir& home = m.home;
        reset_framework();
        int stop_at = 0;
        g_frames = 0;
        g_script = [&](int f) {
            hold_pad(f);
            if (f + 1 >= stop_at) fw.mach_running = 0;
        };
        auto run = [&](int count) {
            stop_at = g_frames + count;
            while (g_frames < stop_at) {
                fw.mach_running = -1;
                mach_run();
            }
        };
        auto save = [&](const char* name) {
            std::snprintf(fw.state_name, sizeof fw.state_name, "%s", home.file(name).c_str());
            EXPECT_EQ(mach_save_state(), 0) << name;
            return read_file(home.file(name));
        };
        mach_copy_host(&fw.mach_host_pending, fw.pending_name, fw.pending_save, &m.host);
        ASSERT_EQ(mach_init(), 0);
        ASSERT_EQ(fw.mach_kind, c.kind);
        run(10);
        std::vector<uint8_t> older = save("older.sta");
        run(20);
        const std::vector<uint8_t> before = save("before.sta");
        ASSERT_NE(older, before);
        c.damage(older);
        write_file(home.file("bad.sta"), older);
        const int play_frame = game_state.frame;
        std::snprintf(fw.state_name, sizeof fw.state_name, "%s", home.file("bad.sta").c_str());
        EXPECT_EQ(mach_load_state(), -1);
        EXPECT_TRUE(save("after.sta") == before) << "a save after the failed load is the save before it";
        if (c.kind == MACH_GAME) {
            EXPECT_EQ(game_state.replay, 0) << "the play goes on, not a replay";
            EXPECT_EQ(game_state.frame, play_frame);
        }
        run(3);
        mach_fini();
        g_script = nullptr;
        reset_framework();
    }
}

TEST(Loop, AFailedLoadShowsLoadErrorOnEveryMachine) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        LoadRun m(c);
        const std::string file = m.home.file("older.sta");
        const char* msg = nullptr;
        int kind = -1, frames_after = 0;
        EXPECT_EQ(run_loop(m.host, [&](int f) {
                      hold_pad(f);
                      if (f == 5) mach_request_save_state(file.c_str());
                      if (f == 12) {
                          std::vector<uint8_t> bytes = read_file(file);
                          ASSERT_FALSE(bytes.empty());
                          c.damage(bytes);
                          write_file(file, bytes);
                          mach_request_load_state(file.c_str());
                      }
                      if (f == 13) {
                          msg = fw.mach_message_text;
                          kind = fw.mach_kind;
                      }
                      if (f > 13) frames_after++;
                      if (f == 18) mach_request_quit();
                  }),
                  0);
        EXPECT_STREQ(msg, "Load Error");
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(frames_after, 5);
    }
}
