// tests/gb/sgbprog.cpp - Super Game Boy programs, frames and border art.
#include "gb/sgbprog.h"

#include <stdexcept>
#include <string>

#include "gb/gb.h"

Bytes sgb_packets(uint32_t command, uint32_t count, const Bytes& data) {
    Bytes p(16 * (count ? count : 1), 0);
    p[0] = uint8_t(command << 3 | count);
    for (size_t i = 0; i < data.size() && i + 1 < p.size(); i++) p[i + 1] = data[i];
    return p;
}

SgbProgram::SgbProgram() {
    a.abs(0xC3, "main");
    // send: the 16 bytes at HL through P1, HL left after them. A reset
    // pulse (both lines low), then each bit from bit 0 of byte 0 on: a 1 as
    // a low pulse with bit 5 low (0x10), a 0 with bit 4 low (0x20), each
    // followed by both lines high; then the stop bit, a 0.
    a.at("send").b({0xAF, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00});  // XOR A; LDH (P1),A; LD A,0x30; LDH (P1),A
    a.b({0x16, 0x10});                                            // LD D,16
    a.at("byte").b({0x2A, 0x5F, 0x06, 0x08});                     // LD A,(HL+); LD E,A; LD B,8
    a.at("bit").b({0x3E, 0x10, 0xCB, 0x3B});                      // LD A,0x10; SRL E
    a.jr(0x38, "pulse").b({0x3E, 0x20});                          // JR C; LD A,0x20
    a.at("pulse").b({0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0x05});  // LDH (P1),A; LD A,0x30; LDH (P1),A; DEC B
    a.jr(0x20, "bit").b({0x15}).jr(0x20, "byte");                 // JR NZ,bit; DEC D; JR NZ,byte
    a.b({0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0xC9});  // stop bit; RET
    // copy: BC bytes from HL to DE.
    a.at("copy").b({0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1}).jr(0x20, "copy").b({0xC9});
    // fill: BC bytes of E from HL on.
    a.at("fill").b({0x7B, 0x22, 0x0B, 0x78, 0xB1}).jr(0x20, "fill").b({0xC9});
    a.at("main");
    a.ldh(0x47, 0xE4);  // BGP: colour number n in shade n
}

SgbProgram& SgbProgram::send(const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) rom.at(packet_at + i) = bytes[i];
    a.b({0x21, int(packet_at & 0xFF), int(packet_at >> 8)});  // LD HL,packets
    for (size_t k = 0; k < bytes.size() / 16; k++) a.abs(0xCD, "send");
    packet_at += uint32_t(bytes.size());
    return *this;
}

SgbProgram& SgbProgram::vram(uint32_t address, const Bytes& bytes) {
    if (bytes.empty()) return *this;
    if (data_at + bytes.size() > 0x4000) {
        data_bank++;
        data_at = 0;
    }
    for (size_t i = 0; i < bytes.size(); i++) rom.at(data_bank * 0x4000 + data_at + i) = bytes[i];
    const uint32_t src = 0x4000 + data_at, n = uint32_t(bytes.size());
    a.b({0x3E, int(data_bank), 0xEA, 0x00, 0x20});                  // ROM bank
    a.b({0x21, int(src & 0xFF), int(src >> 8), 0x11, int(address & 0xFF), int(address >> 8)});
    a.b({0x01, int(n & 0xFF), int(n >> 8)}).abs(0xCD, "copy");      // LD BC,n; CALL copy
    data_at += n;
    return *this;
}

SgbProgram& SgbProgram::fill_vram(uint32_t address, uint32_t count, uint8_t value) {
    a.b({0x21, int(address & 0xFF), int(address >> 8), 0x01, int(count & 0xFF), int(count >> 8), 0x1E, value});
    a.abs(0xCD, "fill");
    return *this;
}

SgbProgram& SgbProgram::mark(uint32_t address) {
    a.b({0x3E, 0x01, 0xEA, int(address & 0xFF), int(address >> 8)});  // LD A,1; LD (address),A
    return *this;
}

SgbProgram& SgbProgram::wait_button() {
    const std::string l = "button" + std::to_string(a.pc);
    a.at(l).b({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xCB, 0x47}).jr(0x20, l);  // select buttons; BIT 0; JR NZ
    return *this;
}

Bytes SgbProgram::image(uint8_t sgb_flag, uint8_t cgb) {
    if (a.pc > 0x1F00) throw std::runtime_error("the program reaches its data");
    mark(0xC000);
    a.halt_here();
    GbSpec spec;
    spec.type = 0x01;
    spec.rom_code = 0x01;
    spec.sgb = sgb_flag;
    spec.cgb = cgb;
    Bytes img = gb_image(spec, a);
    for (size_t i = 0x2000; i < rom.size(); i++) img.at(i) = rom[i];
    return img;
}

Bytes sgb_transfer_map() {
    Bytes m(13 * 32, 0);
    for (int r = 0; r < 13; r++)
        for (int c = 0; c < 20; c++) m[size_t(32 * r + c)] = uint8_t(20 * r + c);
    return m;
}

Bytes sgb_bands_tile() {
    static const char* const kRows[8] = {"00112233", "00112233", "00112233", "00112233",
                                         "00112233", "00112233", "00112233", "00112233"};
    return gb_tile(kRows);
}

namespace {

// A 4 bpp tile of the Super Famicom: rows of planes 0 and 1, then of 2 and 3.
Bytes tile4(const std::array<uint8_t, 64>& px) {
    Bytes t(32, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint8_t v = px[size_t(8 * y + x)], bit = uint8_t(0x80 >> x);
            for (int p = 0; p < 4; p++)
                if (v & (1 << p)) t[size_t((p >> 1) * 16 + 2 * y + (p & 1))] |= bit;
        }
    return t;
}

std::array<uint8_t, 64> from_rows(const char* const (&rows)[8]) {
    std::array<uint8_t, 64> px{};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) px[size_t(8 * y + x)] = uint8_t(rows[y][x] - '0');
    return px;
}

// A brick: its top and left edges in colour 1, a diagonal from the top left
// in colour 3, the rest colour 2 (so its flips show).
const char* const kBrick[8] = {
    "11111111", "13222222", "12322222", "12232222", "12223222", "12222322", "12222232", "12222223",
};

constexpr uint16_t rgb(int r, int g, int b) { return gb_rgb(r, g, b); }

}  // namespace

SgbBorderArt sgb_border_art() {
    SgbBorderArt art;
    art.chr_low.assign(4096, 0);
    art.chr_high.assign(4096, 0);
    const Bytes brick = tile4(from_rows(kBrick)), glyph = tile4(from_rows(kGbGlyph));
    std::copy(brick.begin(), brick.end(), art.chr_low.begin() + 32 * 1);          // tile 1
    std::copy(glyph.begin(), glyph.end(), art.chr_high.begin() + 32 * (200 - 128));  // tile 200

    // The map: a ring of bricks in palette 4; rows 2 and 25 of glyphs in
    // palettes 5 and 6 (the lower one mirrored); columns 2 and 29 of bricks
    // in palette 7, flipped upside down (and mirrored on the right).
    art.pct.assign(2048 + 128, 0);
    auto entry = [&](int x, int y, uint16_t e) {
        art.pct[size_t(2 * (32 * y + x))] = uint8_t(e);
        art.pct[size_t(2 * (32 * y + x) + 1)] = uint8_t(e >> 8);
    };
    auto map = [](uint32_t tile, uint32_t pal, uint32_t flip) { return uint16_t(tile | pal << 10 | flip << 14); };
    for (int x = 0; x < 32; x++) {
        entry(x, 0, map(1, 4, 0));
        entry(x, 27, map(1, 4, 0));
    }
    for (int y = 0; y < 28; y++) {
        entry(0, y, map(1, 4, 0));
        entry(31, y, map(1, 4, 0));
    }
    for (int x = 2; x < 30; x++) {
        entry(x, 2, map(200, 5, 0));
        entry(x, 25, map(200, 6, 1));
    }
    for (int y = 3; y < 25; y++) {
        entry(2, y, map(1, 7, 2));
        entry(29, y, map(1, 7, 3));
    }
    // Palettes 4-7; colour 0 of palette 4 (navy) is also the backdrop.
    const uint16_t kColours[4][4] = {
        {rgb(0, 0, 10), rgb(31, 31, 31), rgb(31, 16, 0), rgb(31, 31, 0)},
        {0, rgb(16, 31, 16), rgb(0, 24, 0), rgb(0, 12, 0)},
        {0, rgb(31, 16, 31), rgb(24, 0, 24), rgb(12, 0, 12)},
        {0, rgb(16, 31, 31), rgb(0, 20, 20), rgb(0, 10, 10)},
    };
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < 16; c++) {
            const uint16_t v = c < 4 ? kColours[p][c] : rgb(31, 0, 0);
            art.pct[size_t(2048 + 32 * p + 2 * c)] = uint8_t(v);
            art.pct[size_t(2048 + 32 * p + 2 * c + 1)] = uint8_t(v >> 8);
        }

    // Store palettes: magenta everywhere but 5 (reds), 3 (greens), 64
    // (blues) and 127 (greys).
    art.palettes.clear();
    for (int p = 0; p < 128; p++)
        for (int c = 0; c < 4; c++) sgb_colour(&art.palettes, rgb(31, 0, 31));
    auto store = [&](int p, std::array<uint16_t, 4> c) {
        for (int k = 0; k < 4; k++) {
            art.palettes[size_t(8 * p + 2 * k)] = uint8_t(c[size_t(k)]);
            art.palettes[size_t(8 * p + 2 * k + 1)] = uint8_t(c[size_t(k)] >> 8);
        }
    };
    store(5, {rgb(31, 28, 28), rgb(31, 16, 16), rgb(24, 0, 0), rgb(10, 0, 0)});
    store(3, {rgb(28, 31, 28), rgb(16, 28, 16), rgb(0, 20, 0), rgb(0, 8, 0)});
    store(64, {rgb(28, 28, 31), rgb(16, 16, 31), rgb(0, 0, 24), rgb(0, 0, 10)});
    store(127, {rgb(31, 31, 31), rgb(21, 21, 21), rgb(10, 10, 10), rgb(0, 0, 0)});

    // Attribute files: file n all palette n mod 4, but file 1 in diagonal
    // bands of 5 x 6 cells: palette (x / 5 + y / 6) mod 4.
    art.attr_files.assign(45 * 90, 0);
    for (int n = 0; n < 45; n++)
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 20; x++) {
                const int pal = n == 1 ? (x / 5 + y / 6) % 4 : n % 4;
                art.attr_files[size_t(90 * n + 5 * y + x / 4)] |= uint8_t(pal << (6 - 2 * (x % 4)));
            }
    return art;
}

Bytes sgb_border_image(uint8_t cgb) {
    const SgbBorderArt art = sgb_border_art();
    SgbProgram p;
    p.vram(0x9800, sgb_transfer_map());
    p.vram(0x8000, art.chr_low).send(sgb_packet(0x13, {0x00}));    // CHR_TRN, tiles 0-127
    p.vram(0x8000, art.chr_high).send(sgb_packet(0x13, {0x01}));   // CHR_TRN, tiles 128-255
    p.vram(0x8000, art.pct).send(sgb_packet(0x14, {}));            // PCT_TRN
    p.vram(0x8000, art.palettes).send(sgb_packet(0x0B, {}));       // PAL_TRN
    p.vram(0x8000, art.attr_files).send(sgb_packet(0x15, {}));     // ATTR_TRN
    p.fill_vram(0x9800, 0x400, 0x00).vram(0x8000, sgb_bands_tile());
    // PAL_SET: store palettes 5, 3 (0x83), 64 and 127 (0xFF); attribute file 1.
    p.send(sgb_packet(0x0A, {0x05, 0x00, 0x83, 0x00, 0x40, 0x00, 0xFF, 0x00, 0x81}));
    return p.image(0x03, cgb);
}

SgbFrame::SgbFrame(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0xDEADBEEF) {
    t = gb_surface32(px.data(), w, h);
}

uint16_t SgbFrame::at(int x, int y) const {
    const uint32_t v = px[size_t(y * w + x)];
    return uint16_t(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
}

GbPicture SgbFrame::picture() const {
    GbPicture p;
    p.width = w;
    p.height = h;
    p.px.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.px[size_t(y * w + x)] = at(x, y);
    return p;
}

SgbRun::SgbRun(Bytes image, int model, int border, int width, int height) : frame(width, height) {
    boot = std::make_unique<GbBoot>(std::move(image), model, border);
}

SgbRun::~SgbRun() { boot.reset(); }

bool SgbRun::done() const { return boot->rc == 0 && gb_peek(0xC000) == 1; }

void SgbRun::frames(int n) {
    boot->frames(n, [this] {
        presented++;
        if (gb_present(&frame.t) == 0) drawn++;
    });
    frames_run += n;
}

bool SgbRun::run(int extra) {
    if (boot->rc != 0) return false;
    for (int i = 0; i < 300 && !done(); i++) frames(1);
    if (!done()) return false;
    if (extra > 0) frames(extra);
    return true;
}
