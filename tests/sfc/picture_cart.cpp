// tests/sfc/picture_cart.cpp - picture scenes as cartridges for the player.
#include "sfc/picture_cart.h"

#include <algorithm>
#include <map>

#include "sfc/sfctest.h"

namespace {

constexpr uint32_t kBankBytes = 0x8000;   // LoROM: bank n at $8000-$FFFF is image offset n x 32 KB
constexpr uint32_t kScriptBank = 1;
constexpr uint32_t kFirstDataBank = 2;
constexpr int32_t kLastLine = 224;        // HDMA runs on lines 0-224

// A list of the player's entries.
struct List {
    std::vector<uint8_t> bytes;
    void write(uint16_t address, uint8_t value) {
        bytes.insert(bytes.end(), {0x01, uint8_t(address), uint8_t(address >> 8), value});
    }
    void dma(uint8_t dmap, uint8_t bbad, uint32_t source, uint32_t count) {
        bytes.insert(bytes.end(), {0x02, dmap, bbad, uint8_t(source), uint8_t(source >> 8), uint8_t(source >> 16),
                                   uint8_t(count), uint8_t(count >> 8)});
    }
};

// The image, and where the next data block goes: each block lies within one
// bank, so that a DMA or an HDMA table never runs past its bank's end.
struct Image {
    std::vector<uint8_t> rom;
    uint32_t bank = kFirstDataBank, used = 0;

    // A block of at most 32 KB; its 24-bit address.
    uint32_t place(const uint8_t* data, size_t size) {
        if (used + size > kBankBytes) {
            bank++;
            used = 0;
        }
        const size_t offset = size_t(bank) * kBankBytes + used;
        if (rom.size() < offset + size) rom.resize(offset + size);
        std::copy(data, data + size, rom.begin() + long(offset));
        const uint32_t address = bank << 16 | (0x8000 + used);
        used += uint32_t(size);
        return address;
    }
    // A DMA of `bytes` to the B-bus register, in blocks of at most 32 KB.
    void dma(List& list, uint8_t dmap, uint8_t bbad, const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += kBankBytes) {
            const size_t n = std::min<size_t>(kBankBytes, bytes.size() - at);
            list.dma(dmap, bbad, place(bytes.data() + at, n), uint32_t(n));
        }
    }
};

// One register's writes during the picture: the bytes of each line.
struct Changes {
    std::map<int32_t, std::vector<uint8_t>> lines;
    size_t width = 0;   // bytes per line: 1 or 2
};

}  // namespace

std::vector<uint8_t> picture_cartridge(const Picture& p, std::string* error) {
    *error = "";
    Image image;
    image.rom = program_image("picture_player");
    if (image.rom.size() != kBankBytes) {
        *error = "no player program";
        return {};
    }
    image.rom.resize(size_t(kFirstDataBank) * kBankBytes);

    // The steps by kind: set-up, the line before the picture, the picture.
    List setup, vblank;
    std::map<uint16_t, std::vector<uint8_t>> set_up_writes, before;
    std::map<uint16_t, Changes> changes;
    uint32_t busy_channels = 1u << 7;   // the player's DMA
    for (const PictureStep& s : p.steps) {
        const bool block = s.ram || !s.data.empty();
        if (s.line == Picture::kSetup) {
            if (s.ram) {
                setup.write(0x2181, uint8_t(s.ram));
                setup.write(0x2182, uint8_t(s.ram >> 8));
                setup.write(0x2183, uint8_t(s.ram >> 16 & 1));
                image.dma(setup, 0x00, 0x80, s.data);
            } else if (!s.data.empty()) {
                image.dma(setup, s.value, uint8_t(s.address - 0x2100), s.data);
            } else {
                setup.write(s.address, s.value);
                set_up_writes[s.address].push_back(s.value);
                if (s.address >= 0x4300 && s.address <= 0x437F) busy_channels |= 1u << ((s.address >> 4) & 7);
            }
            continue;
        }
        if (block || s.line < -1 || s.line > kLastLine) {
            *error = "a step the player cannot replay on line " + std::to_string(s.line);
            return {};
        }
        if (s.line == -1) before[s.address].push_back(s.value);
        else changes[s.address].lines[s.line].push_back(s.value);
    }

    // What each changing register holds as the picture begins: what the line
    // before it wrote, else its last writes in the set-up (0 before them).
    std::map<uint16_t, std::vector<uint8_t>> at_start = before;
    for (auto& [reg, c] : changes) {
        for (const auto& [line, bytes] : c.lines) {
            if (c.width && bytes.size() != c.width) c.width = 0xFF;
            if (!c.width) c.width = bytes.size();
        }
        if (c.width != 1 && c.width != 2) {
            *error = "register " + std::to_string(reg) + " is written a varying or too large number of times per line";
            return {};
        }
        if (at_start.count(reg)) continue;
        std::vector<uint8_t> start(c.width, 0);
        const std::vector<uint8_t>& w = set_up_writes[reg];
        for (size_t i = 0; i < c.width && i < w.size(); i++) start[c.width - 1 - i] = w[w.size() - 1 - i];
        at_start[reg] = start;
    }
    for (const auto& [reg, bytes] : at_start)
        for (uint8_t b : bytes) vblank.write(reg, b);

    // An HDMA channel per changing register: one entry per line that writes
    // it, lasting until the next such line (entries of at most 127 lines,
    // a long one written again), the line-0 entry rewriting the start value.
    uint8_t hdma_on = 0;
    if (set_up_writes.count(0x420C)) hdma_on = set_up_writes[0x420C].back();
    uint32_t channel = 0;
    for (auto& [reg, c] : changes) {
        while (channel < 8 && (busy_channels >> channel & 1)) channel++;
        if (channel == 8) {
            *error = "more registers change than there are free HDMA channels";
            return {};
        }
        if (!c.lines.count(0)) c.lines[0] = at_start[reg];
        std::vector<uint8_t> table;
        for (auto it = c.lines.begin(); it != c.lines.end(); ++it) {
            const auto next = std::next(it);
            int32_t count = next == c.lines.end() ? 1 : next->first - it->first;
            while (count > 0) {
                const int32_t n = std::min(count, 127);
                table.push_back(uint8_t(n));
                table.insert(table.end(), it->second.begin(), it->second.end());
                count -= n;
            }
        }
        table.push_back(0);
        const uint32_t at = image.place(table.data(), table.size());
        const uint16_t base = uint16_t(0x4300 + 16 * channel);
        setup.write(base + 0, c.width == 2 ? 0x02 : 0x00);   // one register, once or twice
        setup.write(base + 1, uint8_t(reg - 0x2100));
        setup.write(base + 2, uint8_t(at));
        setup.write(base + 3, uint8_t(at >> 8));
        setup.write(base + 4, uint8_t(at >> 16));
        hdma_on = uint8_t(hdma_on | 1u << channel);
        channel++;
    }
    if (hdma_on) setup.write(0x420C, hdma_on);

    // Bank 1: the two offsets, then the lists.
    setup.bytes.push_back(0);
    vblank.bytes.push_back(0);
    std::vector<uint8_t> script = {4, 0, 0, 0};
    script.insert(script.end(), setup.bytes.begin(), setup.bytes.end());
    const size_t vblank_at = script.size();
    script[2] = uint8_t(vblank_at);
    script[3] = uint8_t(vblank_at >> 8);
    script.insert(script.end(), vblank.bytes.begin(), vblank.bytes.end());
    if (script.size() > kBankBytes) {
        *error = "the lists do not fit in one bank";
        return {};
    }
    std::copy(script.begin(), script.end(), image.rom.begin() + long(kScriptBank * kBankBytes));

    // A power-of-two image, its size code in the header (3 + log2 of the 8 KB banks).
    size_t size = kBankBytes;
    while (size < image.rom.size()) size *= 2;
    image.rom.resize(size);
    uint8_t code = 3;
    while ((size_t(8192) << (code - 3)) < size) code++;
    image.rom[0x7FD7] = code;
    return image.rom;
}
