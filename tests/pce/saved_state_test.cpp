// tests/pce/saved_state_test.cpp - state files of earlier builds: a scripted
// run writes the bytes it has always written, and such a file loads and the
// machine runs on from it as it always did. The files are large (VRAM alone
// is 128 KB), so each is pinned by its size and digest.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/mach.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

namespace {

struct Script {
    const char* name;
    const char* card;   // in tests/data
    bool sav;           // a ".sav" with a pattern beside the card
    int frames;         // frames before the save
    const char* saved;   // digest of the state after `frames`
    const char* ran_on;  // of a fresh machine given that state, 15 frames later
};

const Script kRuns[] = {
    {"demo card", "pce_demo.pce", false, 40, "430546:732f8b14f2a088b1", "430546:aa02f99dcf697848"},
    {"backup RAM card", "pce_backup.pce", true, 12, "430546:06f9c795bdb41d11", "430546:06f9c795bdb41d11"},
};

struct Machine {
    TempDir dir;
    std::string card;
    std::unique_ptr<PceBoot> boot;
    int frame = 0;

    explicit Machine(const Script& r) {
        card = dir.file(r.card);
        write_file(card, read_file(std::string(QUOX_TEST_DATA) + "/" + r.card));
        const std::string save = dir.file("card");
        if (r.sav) write_file(save + ".sav", random_bytes(8192, 77));
        boot = std::make_unique<PceBoot>(std::vector<uint8_t>{}, card.c_str(), save.c_str(), 1u);
    }
    void run(int count) {
        for (int i = 0; i < count; i++, frame++) {
            PadBlock p;
            p.pad[0] = scripted_pad(frame);
            pce_pad_set_input(&p);
            boot->frames(1);
        }
    }
};

TEST(PceSavedStates, ScriptedRunsWriteTheBytesOfEarlierBuilds) {
    for (const Script& r : kRuns) {
        Machine m(r);
        ASSERT_EQ(m.boot->rc, 0) << r.name;
        m.run(r.frames);
        EXPECT_EQ(bytes_digest(save_state_file(m.dir, pce_save_state)), r.saved) << r.name;
    }
}

TEST(PceSavedStates, FilesOfEarlierBuildsLoadAndRunOn) {
    for (const Script& r : kRuns) {
        std::vector<uint8_t> old;
        {
            Machine first(r);
            first.run(r.frames);
            old = save_state_file(first.dir, pce_save_state);
        }
        // Pinned above: these are the bytes an earlier build wrote.
        ASSERT_EQ(bytes_digest(old), r.saved) << r.name;
        Machine m(r);
        m.run(5);
        ASSERT_EQ(load_state_file(m.dir, old, pce_load_state), 0) << r.name;
        m.frame = r.frames;
        m.run(15);
        EXPECT_EQ(bytes_digest(save_state_file(m.dir, pce_save_state)), r.ran_on) << r.name;
    }
}

}  // namespace
