// tests/fc/saved_state_test.cpp - state files of earlier builds: a scripted
// run writes the bytes it has always written, and such a file loads and the
// machine runs on from it as it always did. tests/data/nrom_demo.sta is the
// demo's file as an earlier build wrote it; the mapper cartridge's files are
// pinned by their digests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/mach.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/mapper.h"
#include "support/testutil.h"

namespace {

struct Machine {
    TempDir dir;
    std::string image = dir.file("cart.nes");
    std::unique_ptr<FcBoot> boot;
    int frame = 0;

    explicit Machine(const std::vector<uint8_t>& bytes) {
        write_file(image, bytes);
        boot = std::make_unique<FcBoot>(std::vector<uint8_t>{}, 2u, image.c_str(), nullptr);
    }
    void run(int count) {
        for (int i = 0; i < count; i++, frame++) {
            PadBlock p;
            p.pad[0] = scripted_pad(frame);
            fc_pad_frame(&p);
            boot->frames(1);
        }
    }
    std::vector<uint8_t> save() { return save_state_file(dir, fc_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, fc_load_state); }
};

std::vector<uint8_t> demo_image() { return read_file(std::string(QUOX_TEST_DATA) + "/nrom_demo.nes"); }
std::vector<uint8_t> demo_state() { return read_file(std::string(QUOX_TEST_DATA) + "/nrom_demo.sta"); }

// The MMC3 cartridge with its banks switched by hand between frames.
void switch_banks(Machine& m) {
    static constexpr uint8_t kBanks[8] = {4, 2, 7, 1, 3, 0, 2, 1};
    for (uint32_t r = 0; r < 8; r++) {
        fc_mapper_write(0x8000, 0x40 | r);   // PRG mode 1
        fc_mapper_write(0x8001, kBanks[r]);
    }
    fc_mapper_write(0xA000, 1);
    m.run(1);
}

TEST(FcSavedStates, TheDemoWritesTheFileOfEarlierBuilds) {
    Machine m(demo_image());
    ASSERT_EQ(m.boot->rc, 0);
    m.run(30);
    const std::vector<uint8_t> old = demo_state();
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(m.save(), old);
}

TEST(FcSavedStates, TheDemoFileOfEarlierBuildsLoadsAndRunsOn) {
    Machine m(demo_image());
    ASSERT_EQ(m.boot->rc, 0);
    m.run(7);
    ASSERT_EQ(m.load(demo_state()), 0);
    m.frame = 30;
    m.run(15);
    EXPECT_EQ(bytes_digest(m.save()), "60445:8924f56f7ba9f370");
}

TEST(FcSavedStates, AMapperCartridgeWritesAndLoadsTheFilesOfEarlierBuilds) {
    std::vector<uint8_t> old;
    {
        Machine m(mmc3_irq_image());
        ASSERT_EQ(m.boot->rc, 0);
        m.run(6);
        switch_banks(m);
        m.run(4);
        old = m.save();
        ASSERT_EQ(bytes_digest(old), "60465:6169d235501fca1a");
    }
    Machine m(mmc3_irq_image());
    m.run(3);
    ASSERT_EQ(m.load(old), 0);
    m.frame = 11;
    m.run(15);
    EXPECT_EQ(bytes_digest(m.save()), "60465:f420a4f7dd4273f8");
}

}  // namespace
