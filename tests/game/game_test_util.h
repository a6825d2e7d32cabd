// tests/game/game_test_util.h - running the built-in game without a front end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "game/game.h"
#include "game/game_local.h"
#include "support/testutil.h"

// The frame callback of these tests: hands the held pad to the game each
// frame and drops the run flag when the frame budget is used up.
struct GameDriver {
    int frames_left = 0;
    uint32_t pad = 0;
};
inline GameDriver game_driver;

inline int game_test_frame(int, int) {
    PadBlock pads;
    pads.pad[0] = game_driver.pad;
    game_set_input(&pads);
    if (--game_driver.frames_left <= 0) fw.mach_running = 0;
    return 0;
}

// Runs n frames of the game's own loop with the pad held.
inline void run_frames(int n, uint32_t pad = 0) {
    game_driver.frames_left = n;
    game_driver.pad = pad;
    fw.mach_running = -1;
    game_run();
}

inline const char kStateTag[] = "QUOX vorna State File Version 0.28";

// The game up as the request loop starts it, with an image path (which
// need not exist) and a save path in a fresh directory.
class GameTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override { start_game(dir.file("no-image")); }
    void TearDown() override {
        game_fini();
        reset_framework();
    }

    void start_game(const std::string& image) {
        game_fini();
        reset_framework();
        std::string save = dir.file("vorna");
        activate_host(make_file_host(image.c_str(), save.c_str(), game_test_frame));
        fw.mach_kind = MACH_GAME;
        ASSERT_EQ(game_init(), 0);
    }

    // The state file as the request loop writes it.
    std::vector<uint8_t> save_state_bytes() {
        std::vector<uint8_t> bytes = save_state_file(dir, game_save_state);
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    // Loads a state file the way the request loop does.
    int load_state_text(const std::string& text, const std::string& name = "in.sta") {
        std::string path = dir.file(name);
        write_file(path, text);
        snprintf(fw.state_name, sizeof fw.state_name, "%s", path.c_str());
        return mach_load_state();
    }

    static GameKind& kind(int k) { return game_objects.kind[k]; }

    // An empty field with no title: objects are added by the test.
    static void empty_play() {
        game_restart();
        for (GameKind& k : game_objects.kind) k.count = 0;
    }
};

