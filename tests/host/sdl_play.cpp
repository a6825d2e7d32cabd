// Machines playing with SDL sound while the library's audio thread pulls
// (the stand-in's own thread, much faster than real time, so that it renders
// most chunks itself): a PC-Engine card, a Family Computer cartridge that
// switches banks under its DMC sample and a Super Famicom program whose
// sound CPU plays eight voices with echo, keying notes on as it goes (built
// from tests/sfc/progs/music.s) and a Game Boy program that keeps writing its
// sound registers, each run through the request loop with a
// state save, a reset and a state load on the way. Under
// ThreadSanitizer (tests/host/sdl_tsan.sh builds the machines with it) any
// change to sound state outside the audio lock is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mach.h"
#include "host/sdl.h"
#include "standin/load.h"
#include "standin/standin.h"
#include "support/testutil.h"

namespace {

// MMC1, 64 KB of PRG: two identical 32 KB halves except for the DMC sample
// at $C000. The program puts the board in 32 KB mode, starts every channel
// and the DMC, then loops: a square pitch write and a switch of the whole
// 32 KB bank on every pass, a DMC restart on every sixteenth.
std::vector<uint8_t> dmc_bank_image() {
    std::vector<uint8_t> code = {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x80, 0xA9, 0x00};
    for (int i = 0; i < 5; i++) code.insert(code.end(), {0x8D, 0x00, 0x80});   // control 0: 32 KB mode
    const uint8_t apu[][2] = {{0x15, 0x1F}, {0x00, 0xBF}, {0x02, 0xFD}, {0x03, 0x00}, {0x08, 0xFF},
                              {0x0A, 0x80}, {0x0B, 0x00}, {0x0C, 0x3F}, {0x0E, 0x04}, {0x0F, 0x00},
                              {0x10, 0x0F}, {0x12, 0x00}, {0x13, 0xFF}};
    for (const auto& w : apu) code.insert(code.end(), {0xA9, w[1], 0x8D, w[0], 0x40});
    code.insert(code.end(), {0xA9, 0x80, 0x8D, 0x00, 0x20});   // NMI on
    const uint16_t loop = uint16_t(0x8000 + code.size());
    code.insert(code.end(), {0xE6, 0x00, 0xA5, 0x00, 0x8D, 0x02, 0x40, 0x29, 0x01, 0x0A, 0x8D, 0x00, 0xE0});
    for (int i = 0; i < 4; i++) code.insert(code.end(), {0x4A, 0x8D, 0x00, 0xE0});   // PRG register, bit by bit
    code.insert(code.end(), {0xA5, 0x00, 0x29, 0x0F, 0xD0, 0x05, 0xA9, 0xFF, 0x8D, 0x13, 0x40});
    code.insert(code.end(), {0x4C, uint8_t(loop), uint8_t(loop >> 8)});
    const uint16_t nmi = uint16_t(0x8000 + code.size());
    code.push_back(0x40);   // RTI

    std::vector<uint8_t> image(16, 0);
    const uint8_t header[8] = {'N', 'E', 'S', 0x1A, 4, 0, 0x10, 0};
    std::copy(header, header + 8, image.begin());
    for (int half = 0; half < 2; half++) {
        std::vector<uint8_t> bank(0x8000, 0xEA);
        std::copy(code.begin(), code.end(), bank.begin());
        for (uint32_t i = 0; i < 0x1000; i++) bank[0x4000 + i] = uint8_t(half ? i * 37 + 11 : ~i);
        const uint8_t vectors[6] = {uint8_t(nmi), uint8_t(nmi >> 8), 0x00, 0x80, uint8_t(nmi), uint8_t(nmi >> 8)};
        std::copy(vectors, vectors + 6, bank.begin() + 0x7FFA);
        image.insert(image.end(), bank.begin(), bank.end());
    }
    return image;
}

// 32 KB without a bank controller. The program starts the squares' first
// voice, the wave voice and the noise, then loops: a new pitch for the
// square, a wave RAM byte, NR50 (an entry for the fifth voice each time)
// and NR51 toggled between 0x88 and 0x00 (entries from the time between).
std::vector<uint8_t> gb_sound_image() {
    std::vector<uint8_t> image(0x8000, 0);
    const uint8_t entry[4] = {0x00, 0xC3, 0x50, 0x01};   // NOP; JP 0x0150
    std::copy(entry, entry + 4, image.begin() + 0x100);
    std::vector<uint8_t> code;
    const uint8_t regs[][2] = {{0x26, 0x80}, {0x24, 0x77}, {0x25, 0xFF}, {0x11, 0x80}, {0x12, 0xF0}, {0x14, 0x86},
                               {0x1A, 0x80}, {0x1C, 0x20}, {0x1E, 0x87}, {0x21, 0xF0}, {0x22, 0x51}, {0x23, 0x80}};
    for (const auto& r : regs) code.insert(code.end(), {0x3E, r[1], 0xE0, r[0]});   // LD A,n; LDH (r),A
    // INC C; LD A,C; LDH (NR13),A; LDH (0x30),A; LDH (NR50),A;
    // LD A,0x88; LDH (NR51),A; XOR A; LDH (NR51),A; JR back
    code.insert(code.end(), {0x0C, 0x79, 0xE0, 0x13, 0xE0, 0x30, 0xE0, 0x24, 0x3E, 0x88, 0xE0, 0x25, 0xAF, 0xE0,
                             0x25, 0x18, uint8_t(-17)});
    std::copy(code.begin(), code.end(), image.begin() + 0x150);
    return image;
}

struct Play {
    int frames = 0;
    std::atomic<int> main_renders{0}, thread_renders{0};
    std::atomic<int> loud{0};   // renders with a sample away from 0
    std::thread::id main_thread;
} play;

int watched_render(SoundRequest* req) {
    const int rc = mach_render_sound(req);
    (std::this_thread::get_id() == play.main_thread ? play.main_renders : play.thread_renders)++;
    for (int i = 0; i < 2 * req->frames; i++) {
        if (req->buffer[i] != 0) {
            play.loud++;
            break;
        }
    }
    return rc;
}

// The shell's part of a frame: sound, pads, and the requests of a user.
int play_frame(int, int) {
    sdl_audio_update();
    PadBlock pads;
    pads.pad[0] = (play.frames / 8) % 2 ? 0x09 : 0x01;
    mach_set_pads(&pads);
    switch (++play.frames) {
    case 10:
        // The thread renders on its own once the ring runs short, which it
        // does while this one waits.
        for (int i = 0; i < 10000 && play.thread_renders == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    case 30: mach_request_save_state(nullptr); break;
    case 45: mach_request_reset(); break;
    case 60: mach_request_load_state(nullptr); break;
    case 90: mach_request_quit(); break;
    default: break;
    }
    return 0;
}

class SdlPlay : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;
    void SetUp() override {
        shell.app_sound_on = shell.app_stereo = shell.app_linear_interp = 1;
        shell.app_fast_forward = 0;
        app_clock = app_get_ms;
        sdl_render = watched_render;
        reset_framework();
        ASSERT_NE(standin_sdl_lib().handle, nullptr) << standin_sdl_lib().error;
        standin_sdl_lib().reset();
    }
    void TearDown() override {
        sdl_audio_close();
        standin_sdl_lib().reset();
        sdl_render = mach_render_sound;
        shell = saved_shell;
        reset_framework();
    }
};

TEST_F(SdlPlay, MachinesPlayWhileTheAudioThreadRenders) {
    struct Image {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;
        bool heard;
    };
    const Image images[] = {
        {"tone.pce", read_file(std::string(QUOX_TEST_DATA) + "/pce_tone.pce"), MACH_PCE, true},
        {"demo.pce", read_file(std::string(QUOX_TEST_DATA) + "/pce_demo.pce"), MACH_PCE, false},
        {"dmc.nes", dmc_bank_image(), MACH_FC, true},
        {"music.smc", read_file(std::string(QUOX_SFC_PROGS) + "/music.smc"), MACH_SFC, true},
        {"busy.gb", gb_sound_image(), MACH_GB, true},
    };
    for (const Image& im : images) {
        SCOPED_TRACE(im.name);
        ASSERT_FALSE(im.bytes.empty());
        TempDir dir;
        const std::string path = dir.file(im.name);
        write_file(path, im.bytes);
        play.frames = 0;
        play.main_renders = play.thread_renders = play.loud = 0;
        play.main_thread = std::this_thread::get_id();
        ASSERT_EQ(sdl_audio_open(), 0);
        sdl_audio_update();
        standin_sdl_lib().start_thread(4096, 200);
        const MachineHost host = make_file_host(path.c_str(), nullptr, play_frame);
        EXPECT_EQ(mach_main_loop(&host), 0);
        sdl_audio_close();   // joins the thread
        EXPECT_EQ(fw.mach_kind, im.kind);
        EXPECT_EQ(play.frames, 90);
        EXPECT_EQ(fw.mach_message_text, nullptr) << fw.mach_message_text;   // no "Save Error" or "Load Error"
        EXPECT_GT(play.main_renders, 0);
        EXPECT_GT(play.thread_renders, 0);
        if (im.heard) {
            EXPECT_GT(play.loud, 0) << "nothing was heard";
        }
        EXPECT_TRUE(file_exists(dir.file(std::string(im.name).substr(0, std::string(im.name).find('.')) + ".sta")));
        reset_framework();
    }
}

}  // namespace
