// tests/sfc/state_test.cpp - the Super Famicom state file: its header and
// sections, a round trip that resumes at the saved instruction, and files
// that are short, damaged or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/section.h"
#include "sfc/cpu.h"
#include "sfc/mem.h"
#include "sfc/pad.h"
#include "sfc/sfc.h"
#include "sfc/sfctest.h"
#include "sfc/video/bus.h"
#include "support/testutil.h"

namespace {

const std::string kHeader = "QUOX SUPERFAMICOM State File Version 0.36";

// Offsets in a state file of a cartridge without SRAM.
constexpr size_t kCpuAt = 41;
// Six u16 registers take 12 bytes, the two banks 8, P 2, the counter 4 and the pending bits 2. Tag
// and fields together make 17 + 28 = 45 bytes, the step from here to kMemAt, so a new CPU field
// moves every later offset.
constexpr size_t kCpuFields = kCpuAt + 17;   // A X Y S PC D (u16), PB DB (u32), P (u16), counter (u32), pending (u16)
constexpr size_t kMemAt = kCpuAt + 45;
constexpr size_t kRegsAt = kMemAt + 20;
constexpr size_t kWramAt = kRegsAt + 32768;
constexpr size_t kPortAt = kWramAt + 131072 + 8192;
constexpr size_t kVideoAt = kPortAt + 4;
// Sound and Pad are located from the end of the file by these sizes, since the length of the Video
// section before them is not written down here.
constexpr size_t kSoundSize = 66937;
constexpr size_t kPadSize = 41;

// The first offset where two files differ, or -1.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // When one file is a prefix of the other, the shorter length is the answer: 5 equal bytes
    // against a 7-byte file give 5, not -1.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

std::string text_at(const std::vector<uint8_t>& f, size_t at, size_t n) {
    // A range past the end gives an empty string, so a short file fails the comparison instead of
    // being read out of bounds.
    return at + n <= f.size() ? std::string(f.begin() + long(at), f.begin() + long(at + n)) : std::string();
}

// Each test starts from a machine five frames into its run, with that moment's state in saved.
// Tests load edited or cut copies of it and compare the machine by saving again.
class SfcState : public ::testing::Test {
   protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running on a machine that did not boot.
        ASSERT_EQ(boot.rc, 0);
        boot.frames(5);
        saved = save();
        ASSERT_FALSE(saved.empty());
    }
    std::vector<uint8_t> save() { return save_state_file(dir, sfc_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, sfc_load_state); }

    // Must stay declared before boot: members are initialised in this order, and boot's image is
    // written into this directory.
    TempDir dir;
    SfcBoot boot{staged_image(dir.file("busy.smc"), program_image("busy")), nullptr, 0};
    std::vector<uint8_t> saved;
};

TEST_F(SfcState, SaveLoadSaveGivesTheSameBytes) {
    boot.frames(3);
    // The three frames must have changed the state, or the equality after the load would prove
    // nothing.
    ASSERT_NE(first_difference(save(), saved), -1);
    ASSERT_EQ(load(saved), 0);
    EXPECT_EQ(first_difference(save(), saved), -1);
}

TEST_F(SfcState, HeaderAndFiveSectionsInOrder) {
    const std::vector<uint8_t>& f = saved;
    EXPECT_EQ(text_at(f, 0, 41), kHeader);
    EXPECT_EQ(text_at(f, kCpuAt, 17), "SUPER FAMICOM CPU");
    EXPECT_EQ(text_at(f, kMemAt, 20), "SUPER FAMICOM Memory");
    EXPECT_EQ(text_at(f, kVideoAt, 19), "SUPER FAMICOM Video");
    // Sizes are unsigned, so without this check the subtraction below could wrap on a short file.
    ASSERT_GT(f.size(), kVideoAt + kSoundSize + kPadSize);
    const size_t sound = f.size() - kPadSize - kSoundSize;
    EXPECT_EQ(text_at(f, sound, 19), "SUPER FAMICOM Sound");
    EXPECT_EQ(text_at(f, f.size() - kPadSize, 17), "SUPER FAMICOM Pad");
    // The CPU fields as the CPU holds them.
    const uint8_t* c = f.data() + kCpuFields;
    EXPECT_EQ(le_u16(c + 0), sfc_cpu_get_a());
    EXPECT_EQ(le_u16(c + 2), sfc_cpu_get_x());
    EXPECT_EQ(le_u16(c + 4), sfc_cpu_get_y());
    EXPECT_EQ(le_u16(c + 6), sfc_cpu_get_s());
    // The file keeps the 16-bit PC apart from the bank, while the getter returns both in 24 bits;
    // the mask drops the bank.
    EXPECT_EQ(le_u16(c + 8), sfc_cpu_get_pc24() & 0xFFFF);
    EXPECT_EQ(le_u16(c + 10), sfc_cpu_get_d());
    EXPECT_EQ(le_u32(c + 12), sfc_cpu_get_pb());
    EXPECT_EQ(le_u32(c + 16), sfc_cpu_get_db());
    EXPECT_EQ(le_u16(c + 20), sfc_cpu_get_p());
    EXPECT_EQ(int32_t(le_u32(c + 22)), sfc_cpu_get_counter());
    // The memories.
    EXPECT_EQ(0, std::memcmp(f.data() + kRegsAt, sfc_io_regs, 32768));
    EXPECT_EQ(0, std::memcmp(f.data() + kWramAt, sfc_mem_wram(), 131072));
}

// The machine after the load runs exactly as it ran after the save.
TEST_F(SfcState, ARunResumesAtTheSavedInstruction) {
    boot.frames(10);
    const std::vector<uint8_t> wram(sfc_mem_wram(), sfc_mem_wram() + 131072);
    // Comparing whole state files covers the CPU, video, sound and pad state too, not just the
    // work RAM.
    const std::vector<uint8_t> later = save();
    ASSERT_EQ(load(saved), 0);
    boot.frames(10);
    EXPECT_EQ(std::vector<uint8_t>(sfc_mem_wram(), sfc_mem_wram() + 131072), wram);
    EXPECT_EQ(first_difference(save(), later), -1);
}

TEST_F(SfcState, WrongTagsAndShortFilesLoadNothing) {
    boot.frames(2);
    // Two frames past saved, the machine differs from the file, so a load that failed after
    // copying some sections would show up.
    const std::vector<uint8_t> now = save();
    std::vector<size_t> flips = {0, 5, 40, kCpuAt, kCpuAt + 16, kMemAt + 3, kVideoAt + 18, saved.size() - kPadSize,
                                 saved.size() - kPadSize - kSoundSize + 7};
    for (size_t at : flips) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bad = saved;
        // One flipped bit is enough: it turns a capital letter into its small one, so tags must
        // match in case too.
        bad[at] ^= 0x20;
        EXPECT_EQ(load(bad), -1);
        EXPECT_EQ(first_difference(save(), now), -1);
    }
    // The cuts fall in the header, right after it, and inside or between later sections. At
    // kVideoAt the CPU and Memory sections are complete, yet neither may reach the machine.
    for (size_t length : {size_t(0), size_t(10), size_t(41), size_t(60), kMemAt + 10, kWramAt + 5000, kVideoAt,
                          kVideoAt + 25, saved.size() - kPadSize - 1000, saved.size() - 20, saved.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_NE(load(std::vector<uint8_t>(saved.begin(), saved.begin() + long(length))), 0);
        EXPECT_EQ(first_difference(save(), now), -1);
    }
    // A single byte too many is refused as well.
    std::vector<uint8_t> longer = saved;
    longer.push_back(0);
    EXPECT_EQ(load(longer), -1);
    EXPECT_EQ(first_difference(save(), now), -1);
}

TEST_F(SfcState, HostileFieldsAreCheckedBeforeUse) {
    struct Field {
        size_t at;
        uint32_t bytes;
        uint32_t value;
    };
    // Starts from a fresh copy of saved on each call, so edits from one case never carry into the
    // next.
    const auto with = [&](std::vector<Field> fields) {
        std::vector<uint8_t> f = saved;
        for (const Field& x : fields) {
            if (x.bytes == 2) le_put_u16(f.data() + x.at, x.value);
            else le_put_u32(f.data() + x.at, x.value);
        }
        return f;
    };
    const size_t p = kCpuFields + 20, counter = kCpuFields + 22, pending = kCpuFields + 26;
    // A counter far ahead would run the CPU for ages without a line; far behind it must not wrap.
    ASSERT_EQ(load(with({{counter, 4, 0x7FFFFFFF}})), 0);
    // The load succeeds and limits the value to 13680 instead of refusing the file.
    EXPECT_LE(sfc_cpu_get_counter(), 2 * 6840);
    boot.frames(2);
    ASSERT_EQ(load(with({{counter, 4, 0x80000000}})), 0);
    // 0x80000000 is the lowest int32; raising it to at least -(1 << 30) leaves room to subtract
    // before the step below.
    EXPECT_GE(sfc_cpu_get_counter(), -(1 << 30));
    sfc_cpu_step();
    // 8-bit index registers have no high bytes; emulation mode has 8-bit registers.
    ASSERT_EQ(load(with({{kCpuFields + 2, 2, 0x1234}, {kCpuFields + 4, 2, 0x5678}, {p, 2, 0x0010}})), 0);
    EXPECT_EQ(sfc_cpu_get_x(), 0x34u);
    EXPECT_EQ(sfc_cpu_get_y(), 0x78u);
    ASSERT_EQ(load(with({{kCpuFields + 2, 2, 0x1234}, {p, 2, 0x0100}})), 0);
    // Bit 0x100 is emulation mode. It forces the two width bits 0x20 and 0x10 on, which in turn
    // cuts X to 0x34.
    EXPECT_EQ(sfc_cpu_get_p(), 0x130u);
    EXPECT_EQ(sfc_cpu_get_x(), 0x34u);
    // Banks are bank numbers, pending bits are the four there are.
    ASSERT_EQ(load(with({{kCpuFields + 12, 4, 0xFFFFFFFF}, {kCpuFields + 16, 4, 0x12345678}, {pending, 2, 0xFFFF}})), 0);
    EXPECT_EQ(sfc_cpu_get_pb(), 0xFF0000u);
    // Banks are stored already shifted to bits 16-23, so of 0x12345678 only 0x34 remains.
    EXPECT_EQ(sfc_cpu_get_db(), 0x340000u);
    EXPECT_EQ(sfc_cpu_status()->pending, 0x0F);
    boot.frames(2);
    // The WRAM port address stays within work RAM.
    ASSERT_EQ(load(with({{kPortAt, 4, 0xFFFFFFFF}})), 0);
    // This is the last of the 131072 bytes; the port write below would land outside the array with
    // a larger address.
    EXPECT_EQ(sfc_wram_port_address(), 0x1FFFFu);
    sfc_io_write(0x2180, 0x5A);
    EXPECT_EQ(sfc_mem_wram()[0x1FFFF], 0x5A);
    // Serial counters beyond the twelve buttons read as 1.
    const size_t pad = saved.size() - kPadSize + 17;
    ASSERT_EQ(load(with({{pad, 4, 0xFFFFFFFF}, {pad + 4, 4, 0x80000000}})), 0);
    EXPECT_EQ(sfc_io_read(0x4016), 1);
    EXPECT_EQ(sfc_io_read(0x4017), 1);
    boot.frames(2);
}

TEST_F(SfcState, RandomDamageInsideTheSectionsNeverCrashes) {
    const size_t tags[][2] = {{0, 41}, {kCpuAt, 17}, {kMemAt, 20}, {kVideoAt, 19}};
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::vector<uint8_t> f = saved;
        const std::vector<uint8_t> noise = random_bytes(256, seed);
        for (size_t i = 0; i + 3 < noise.size(); i += 4) {
            // Three noise bytes make a 24-bit offset, since 16 bits could not reach past the first
            // 65536 bytes; the fourth byte is the value written.
            size_t at = (size_t(noise[i]) << 16 | size_t(noise[i + 1]) << 8 | noise[i + 2]) % f.size();
            bool in_tag = false;
            for (const auto& t : tags) in_tag = in_tag || (at >= t[0] && at < t[0] + t[1]);
            if (!in_tag) f[at] = noise[i + 3];
        }
        // Most of the file is memory; any field the loader uses must be safe.
        for (size_t at = kCpuFields; at < kMemAt; at++) f[at] = noise[at % noise.size()];
        // The result is not checked, because the Sound and Pad tags are missing from the table
        // above and a hit there may get the file refused. The frame has to run either way.
        load(f);
        boot.frames(1);
    }
}

TEST(SfcStateSram, AStateOfAnotherSramSizeIsRefused) {
    TempDir dir;
    std::vector<uint8_t> small_state;
    {
        Cart c(0x8000);
        c.sram_code(3);
        // The inner block ends this machine before the larger cartridge boots, as both use the
        // same global sfc state.
        SfcBoot boot(staged_image(dir.file("small.smc"), c.bytes()), nullptr, 0);
        ASSERT_EQ(boot.rc, 0);
        boot.frames(1);
        small_state = save_state_file(dir, sfc_save_state);
        ASSERT_FALSE(small_state.empty());
    }
    Cart c(0x8000);
    c.sram_code(5);
    SfcBoot boot(staged_image(dir.file("large.smc"), c.bytes()), nullptr, 0);
    ASSERT_EQ(boot.rc, 0);
    // Marks in both memories show whether the refused load wrote to either.
    sfc_mem_sram()[0x10] = 0x42;
    sfc_mem_wram()[0x10] = 0x43;
    EXPECT_EQ(load_state_file(dir, small_state, sfc_load_state), -1);
    EXPECT_EQ(sfc_mem_sram()[0x10], 0x42);
    EXPECT_EQ(sfc_mem_wram()[0x10], 0x43);
    // Its own size loads.
    const std::vector<uint8_t> own = save_state_file(dir, sfc_save_state);
    // Code 3 is 8 KB of SRAM and code 5 is 32 KB, so the file grows by 24 KB, or 3 * 8192.
    EXPECT_EQ(own.size(), small_state.size() + 3 * 8192);
    EXPECT_EQ(load_state_file(dir, own, sfc_load_state), 0);
}

}  // namespace
