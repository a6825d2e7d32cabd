// tests/sfc/sfctest.cpp - cartridges built by the tests and the machine under test.
#include "sfc/sfctest.h"

#include <random>

#include "app/fio.h"
#include "sfc/mem.h"
#include "sfc/sfc.h"
#include "support/testutil.h"

// Builds cartridge images byte by byte and runs the emulated machine on them for the tests. Cart
// writes its header and code into a ROM vector, and SfcBoot hands such bytes, or a file, to a host
// and initialises the machine. Frames come back through boot_callback, which shares the counter,
// the stop target and the test's own callback with SfcBoot through file-level variables, so only
// one SfcBoot can be in use at a time. The bus and work RAM helpers look at that machine and need
// it initialised.
int sfc_test_frames = 0;

namespace {

// Zero means no target, so frames are counted without stopping the machine.
int stop_at = 0;
int (*user_callback)(int, int) = nullptr;

int boot_callback(int width, int height) {
    sfc_test_frames++;
    const int rc = user_callback ? user_callback(width, height) : 0;
    // The test's callback has already run for this frame, so it sees the last one too.
    if (stop_at && sfc_test_frames >= stop_at) fw.mach_running = 0;
    return rc;
}

uint32_t size_code_for(uint32_t bytes) {
    // Rounds up to whole 8 KB banks: 0x8000 bytes make 4 banks, n ends at 2 and the code is 5.
    const uint32_t banks = (bytes + 8191) / 8192;
    uint32_t n = 0;
    while ((1u << n) < banks) n++;
    return 3 + n;
}

}  // namespace

Cart::Cart(uint32_t size, bool hirom_map) : hirom(hirom_map), rom(size, 0) {
    map_mode(hirom ? 0x21 : 0x20);
    size_code(uint8_t(size_code_for(size)));
}

uint32_t Cart::offset_of(uint32_t a) const {
    const uint32_t bank = (a >> 16) & 0x3F;
    // LoROM packs 32 KB per bank, so $01:9000 lands at 0x8000 + 0x1000 = 0x9000; HiROM takes the
    // full 64 KB, giving 0x19000.
    return hirom ? bank * 0x10000 + (a & 0xFFFF) : bank * 0x8000 + (a & 0x7FFF);
}

Cart& Cart::put(uint32_t a, const std::vector<uint8_t>& bytes) {
    uint32_t o = offset_of(a);
    for (uint8_t b : bytes) {
        // Bytes past the end of the ROM are dropped; the image never grows.
        if (o < rom.size()) rom[o] = b;
        o++;
    }
    return *this;
}

namespace {
void set_byte(std::vector<uint8_t>& rom, uint32_t offset, uint8_t v) {
    if (offset < rom.size()) rom[offset] = v;
}
}  // namespace

Cart& Cart::size_code(uint8_t k) {
    set_byte(rom, header_base() + 0x17, k);
    return *this;
}
Cart& Cart::sram_code(uint8_t code) {
    set_byte(rom, header_base() + 0x18, code);
    return *this;
}
Cart& Cart::region(uint8_t code) {
    set_byte(rom, header_base() + 0x19, code);
    return *this;
}
Cart& Cart::map_mode(uint8_t mode) {
    set_byte(rom, header_base() + 0x15, mode);
    return *this;
}
Cart& Cart::checksum_pair(uint16_t complement, uint16_t checksum) {
    const uint32_t b = header_base();
    set_byte(rom, b + 0x1C, uint8_t(complement));
    set_byte(rom, b + 0x1D, uint8_t(complement >> 8));
    set_byte(rom, b + 0x1E, uint8_t(checksum));
    set_byte(rom, b + 0x1F, uint8_t(checksum >> 8));
    return *this;
}

Cart& Cart::vectors(uint16_t cop, uint16_t brk, uint16_t nmi, uint16_t irq, uint16_t ecop, uint16_t enmi,
                    uint16_t reset, uint16_t eirq) {
    const uint32_t b = header_base();
    // Offsets count from the header base: 0x3C on 0x7FC0 is 0x7FFC, which the CPU sees as the
    // reset vector at $FFFC.
    const struct {
        uint32_t at;
        uint16_t v;
    } list[] = {{0x24, cop}, {0x26, brk}, {0x2A, nmi}, {0x2E, irq}, {0x34, ecop}, {0x3A, enmi}, {0x3C, reset}, {0x3E, eirq}};
    for (const auto& e : list) {
        set_byte(rom, b + e.at, uint8_t(e.v));
        set_byte(rom, b + e.at + 1, uint8_t(e.v >> 8));
    }
    return *this;
}

Cart vector_cart() {
    Cart c(0x8000);
    c.vectors(kVecCop, kVecBrk, kVecNmi, kVecIrq, kVecECop, kVecENmi, kVecReset, kVecEIrq);
    for (uint16_t v : {kVecCop, kVecBrk, kVecNmi, kVecIrq, kVecECop, kVecENmi, kVecReset, kVecEIrq}) c.put(v, {0xDB});
    return c;
}

std::vector<uint8_t> program_image(const std::string& name) {
    return read_file(std::string(QUOX_SFC_PROGS) + "/" + name + ".smc");
}

std::string staged_image(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, bytes);
    return path;
}

SfcBoot::SfcBoot(std::vector<uint8_t> bytes, int (*callback)(int, int)) : image(std::move(bytes)) {
    reset_framework();
    user_callback = callback;
    sfc_test_frames = 0;
    stop_at = 0;
    activate_host(make_memory_host(image, boot_callback, MACH_SFC));
    fw.mach_kind = MACH_SFC;
    rc = sfc_init();
}

SfcBoot::SfcBoot(const std::string& file, int (*callback)(int, int), uint32_t flags) {
    reset_framework();
    user_callback = callback;
    sfc_test_frames = 0;
    stop_at = 0;
    // The host gets a bare character pointer, so the text is kept in a static that outlives the
    // caller's string.
    static std::string name;
    name = file;
    activate_host(make_file_host(name.c_str(), nullptr, boot_callback, flags | MACH_SFC));
    fw.mach_kind = MACH_SFC;
    rc = sfc_init();
}

SfcBoot::~SfcBoot() {
    sfc_fini();
    user_callback = nullptr;
    reset_framework();
}

void SfcBoot::frames(int count) {
    // The target is relative to frames already counted, so successive calls add up.
    stop_at = sfc_test_frames + count;
    while (sfc_test_frames < stop_at) sfc_run();
    stop_at = 0;
}

uint8_t bus_peek(uint32_t a) {
    // Pages are 8 KB: $00:2142 is page 1, offset 0x142.
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    if (sfc_page_type[page] == SFC_PAGE_IO) return sfc_io_read(uint16_t(a));
    return sfc_page_ptr[page][a & 0x1FFF];
}

void bus_poke(uint32_t a, uint8_t v) {
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    // Writes to other page types are silently ignored.
    if (sfc_page_type[page] == SFC_PAGE_RAM) sfc_page_ptr[page][a & 0x1FFF] = v;
}

uint32_t wram_word(uint32_t offset) {
    const uint8_t* w = sfc_mem_wram();
    return w[offset] | uint32_t(w[offset + 1]) << 8;
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    // The same seed repeats the same bytes with a given standard library, so a failing seed can be
    // rerun.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> v(count);
    for (auto& b : v) b = uint8_t(byte(gen));
    return v;
}
