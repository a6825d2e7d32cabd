// tests/pce/cd_rig.h - a PC-Engine with the CD-ROM² interface in front of the
// stand-in drive: a plain file of sectors as the disc, a scripted table of
// contents, and the interface driven through the hardware page the way a
// system card drives it.
#pragma once

#include <gtest/gtest.h>
#include <linux/cdrom.h>

#include <array>
#include <string>
#include <vector>

#include "app/mach.h"
#include "devfake.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

// Every byte of a disc sector tells the sector and its place in it.
inline uint8_t disc_byte(uint64_t sector, size_t i) { return uint8_t(sector * 7 + i * 13 + (i >> 8)); }

// A card that only idles; IRQ2, IRQ1 and the timer return at once.
std::vector<uint8_t> idle_card();

// Pieces of cards that do what a system card does: the start (stack, then
// the drive reset through $1804), a command handed over byte by byte
// through the handshake, and the vectors.
void card_start(HuCard& c);
void card_command(HuCard& c, const std::vector<uint8_t>& bytes);
void card_vectors(HuCard& c, const std::string& irq2, const std::string& irq1, const std::string& timer);

// The ioctls of one request that reached the drive, in order.
std::vector<DevfakeIoctl> drive_calls(unsigned long request);
// Start and end minute, second, frame of a CDROMPLAYMSF.
std::array<uint8_t, 6> msf_of(const DevfakeIoctl& c);

class CdRig : public ::testing::Test {
public:
    TempDir dir;
    std::string disc_path = dir.file("disc.iso");
    std::vector<uint8_t> image;
    std::string card_path;

    void SetUp() override;
    void TearDown() override;

    // Brings the machine up from `card` (replacing one brought up before).
    void boot_card(const std::vector<uint8_t>& card);
    void shut_down();
    // Runs the machine until it has ended `count` more frames. With sound
    // on, each frame asks for 735 sample frames at 44100 Hz, as a driver does.
    void frames(int count);
    static void sound(bool on);
    // The largest sample magnitude of the requests since sound was switched on.
    static int32_t sound_peak();

    // $1800 + reg through the hardware page.
    static void w(uint32_t reg, uint32_t value);
    static uint8_t r(uint32_t reg);
    // The program's drive reset through $1804: CD RAM mapped, drive opened.
    static void attach();
    // One acknowledge pulse on $1802 bit 7.
    static void ack();
    // Selects the drive and hands over the command bytes one by one.
    static void send(const std::vector<uint8_t>& bytes);
    // Reads `count` bytes of a reply or sector data through $1801 and the
    // handshake ($1808 when `port` says so).
    static std::vector<uint8_t> take(size_t count, bool port = false);

    // Runs the interface alone for `n` slices, or for `n` of its 1/75 s ticks.
    void slices(uint32_t n);
    void ticks(uint32_t n);
    // Ticks until $1800 bit 0x80 clears; how many it took (-1 past 2000).
    int ticks_until_not_busy();

    uint64_t slice_count = 0;   // slices run by slices() since the machine came up
};
