// tests/fc/demo.cpp - the NROM demo: two scrolling nametables of patterned
// tiles and 64 bouncing sprites, moved by the program every frame and copied
// by sprite DMA in the NMI. The first button doubles the scroll speed; the
// frame count goes to battery RAM. tests/data/nrom_demo.nes holds the same
// bytes for the end-to-end scripts and the benchmark.
#include <vector>

#include "fc/fctest.h"
#include "support/cpu_loop.h"

namespace {

std::vector<uint8_t> demo_chr() {
    std::vector<uint8_t> chr(0x2000, 0);
    // Half 0: sixteen background patterns using all four colours.
    for (int t = 0; t < 16; t++) {
        uint8_t* p = &chr[size_t(t * 16)];
        for (int r = 0; r < 8; r++) {
            p[r] = uint8_t(((r + t) & 1 ? 0xAA : 0x55) ^ (t * 17));
            p[r + 8] = uint8_t(r < (t & 7) ? 0xFF : (0x0F << (t >> 3)));
        }
    }
    // Half 1: tile 0 a ball (ring colour 1, inside colour 3), tile 1 a
    // square frame in colour 2.
    uint8_t* ball = &chr[0x1000];
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            int dx = 2 * c - 7, dy = 2 * r - 7, d = dx * dx + dy * dy;
            if (d <= 20) {
                ball[r] |= uint8_t(0x80 >> c);
                ball[r + 8] |= uint8_t(0x80 >> c);
            } else if (d <= 52) {
                ball[r] |= uint8_t(0x80 >> c);
            }
        }
    }
    uint8_t* square = &chr[0x1010];
    for (int r = 0; r < 8; r++) square[r + 8] = (r == 0 || r == 7) ? 0xFF : 0x81;
    return chr;
}

}  // namespace

std::vector<uint8_t> nrom_demo_image() {
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});                   // SEI; CLD; LDX #$FF; TXS
    a.b({0xA9, 0x00}).abs(0x8D, 0x2000).abs(0x8D, 0x2001);  // LDA #0; STA $2000; STA $2001
    a.at("w1").abs(0x2C, 0x2002).br(0x10, "w1");           // BIT $2002; BPL w1
    a.b({0xA9, 0x00, 0xAA});                                // LDA #0; TAX
    a.at("clr").b({0x95, 0x00});                            // STA $00,X
    for (uint32_t page = 0x100; page < 0x800; page += 0x100) a.abs(0x9D, page);  // STA page,X
    a.b({0xE8}).br(0xD0, "clr");                            // INX; BNE clr

    // Palette.
    a.b({0xA9, 0x3F}).abs(0x8D, 0x2006).b({0xA9, 0x00}).abs(0x8D, 0x2006);
    a.b({0xA2, 0x00});                                      // LDX #0
    a.at("pal").abs(0xBD, "palette").abs(0x8D, 0x2007);    // LDA palette,X; STA $2007
    a.b({0xE8, 0xE0, 32}).br(0xD0, "pal");                  // INX; CPX #32; BNE pal

    // Nametables $2000-$27FF: tile (4 x page + column) AND 15, attributes alike.
    a.b({0xA9, 0x20}).abs(0x8D, 0x2006).b({0xA9, 0x00}).abs(0x8D, 0x2006);
    a.b({0xA2, 0x08, 0xA0, 0x00});                          // LDX #8; LDY #0
    a.at("nt").b({0x84, 0x04, 0x8A, 0x0A, 0x0A, 0x18, 0x65, 0x04, 0x29, 0x0F});  // STY $04; TXA; ASL; ASL; CLC; ADC $04; AND #15
    a.abs(0x8D, 0x2007);                                    // STA $2007
    a.b({0xC8}).br(0xD0, "nt").b({0xCA}).br(0xD0, "nt");    // INY; BNE nt; DEX; BNE nt

    // Sprites and their velocities.
    a.b({0xA2, 0x00});
    a.at("spr").abs(0xBD, "oam").abs(0x9D, 0x0200);        // LDA oam,X; STA $0200,X
    a.abs(0xBD, "vel").abs(0x9D, 0x0300);                  // LDA vel,X; STA $0300,X
    a.b({0xE8}).br(0xD0, "spr");
    a.b({0xA9, 0x01, 0x85, 0x05});                          // speed 1
    a.b({0xA9, 0x88}).abs(0x8D, 0x2000);                   // NMI on, sprites from half 1
    a.b({0xA9, 0x1E}).abs(0x8D, 0x2001);                   // background and sprites

    a.at("main").b({0xA5, 0x00});                           // LDA $00
    a.at("wait").b({0xC5, 0x00}).br(0xF0, "wait");          // CMP $00; BEQ wait
    a.b({0xA9, 0x01}).abs(0x8D, 0x4016).b({0xA9, 0x00}).abs(0x8D, 0x4016);  // strobe the pads
    a.abs(0xAD, 0x4016).b({0x29, 0x01, 0x85, 0x03});       // LDA $4016; AND #1; STA $03
    a.b({0x18, 0x69, 0x01, 0x85, 0x05});                    // CLC; ADC #1; STA $05
    a.b({0xA5, 0x01, 0x18, 0x65, 0x05, 0x85, 0x01});        // scroll X += speed
    a.br(0x90, "nocarry").b({0xE6, 0x02});                  // BCC nocarry; INC $02
    a.at("nocarry").b({0xA2, 0x00});                        // LDX #0
    a.at("upd").abs(0xBD, 0x0203).b({0x18}).abs(0x7D, 0x0300).abs(0x9D, 0x0203);  // X += dx
    a.abs(0xBD, 0x0200).b({0x18}).abs(0x7D, 0x0301);       // Y + dy
    a.b({0xC9, 0xE0}).br(0x90, "keep");                     // CMP #$E0; BCC keep
    a.abs(0xBD, 0x0301).b({0x49, 0xFF, 0x18, 0x69, 0x01}).abs(0x9D, 0x0301);  // dy := -dy
    a.abs(0x4C, "next");
    a.at("keep").abs(0x9D, 0x0200);
    a.at("next").b({0xE8, 0xE8, 0xE8, 0xE8}).br(0xD0, "upd");
    a.b({0xA5, 0x00}).abs(0x8D, 0x6000);                   // battery RAM: frame count
    a.abs(0x4C, "main");

    a.at("nmi").b({0x48, 0x8A, 0x48, 0x98, 0x48});          // PHA; TXA; PHA; TYA; PHA
    a.b({0xA9, 0x00}).abs(0x8D, 0x2003).b({0xA9, 0x02}).abs(0x8D, 0x4014);  // sprite DMA from $0200
    a.b({0xA5, 0x01}).abs(0x8D, 0x2005).b({0xA9, 0x00}).abs(0x8D, 0x2005);
    a.b({0xA5, 0x02, 0x29, 0x01, 0x09, 0x88}).abs(0x8D, 0x2000);  // nametable by the scroll's page
    a.b({0xE6, 0x00});                                      // INC $00
    a.b({0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40});              // PLA; TAY; PLA; TAX; PLA; RTI

    a.org(0xE000).at("palette");
    a.data({0x02, 0x11, 0x21, 0x31, 0x02, 0x16, 0x26, 0x36, 0x02, 0x19, 0x29, 0x39, 0x02, 0x13, 0x23, 0x33,
            0x02, 0x27, 0x17, 0x07, 0x02, 0x2A, 0x1A, 0x0A, 0x02, 0x25, 0x15, 0x05, 0x02, 0x30, 0x10, 0x00});
    a.org(0xE100).at("oam");
    std::vector<uint8_t> oam(256), vel(256);
    for (int i = 0; i < 64; i++) {
        oam[size_t(4 * i)] = uint8_t(8 + (i * 53) % 200);
        oam[size_t(4 * i + 1)] = uint8_t(i & 1);
        oam[size_t(4 * i + 2)] = uint8_t((i & 3) | ((i & 8) ? 0x20 : 0) | ((i & 16) ? 0x40 : 0));
        oam[size_t(4 * i + 3)] = uint8_t(i * 37);
        int dx = i % 5 - 2, dy = i % 3 - 1;
        vel[size_t(4 * i)] = uint8_t(dx ? dx : 1);
        vel[size_t(4 * i + 1)] = uint8_t(dy ? dy : 2);
    }
    a.data(oam);
    a.org(0xE200).at("vel").data(vel);
    a.vectors("nmi", "reset", "nmi");
    return ines(a.prg(), demo_chr(), 0x03);  // vertical mirroring, battery RAM
}

// The CPU alone: rendering, the NMI and sound off, the busy loop of
// support/cpu_loop.h over $0200-$02FF (tests/data/cpu_loop.nes).
std::vector<uint8_t> cpu_loop_nes_image() {
    Asm a(1);
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});                   // SEI; CLD; LDX #$FF; TXS
    a.b({0xA9, 0x00}).abs(0x8D, 0x2000).abs(0x8D, 0x2001);  // LDA #0; STA $2000; STA $2001
    a.data(cpu_loop_code(uint16_t(a.pc), 0x0200));
    a.at("rti").b({0x40});
    a.vectors("rti", "reset", "rti");
    return ines(a.prg(), chr_solid_tiles());
}

// Palette entry 0 follows the first button, set in the NMI of every frame:
// $16 released, $2A pressed. Nothing but the backdrop is shown.
std::vector<uint8_t> button_image() {
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});
    a.b({0xA9, 0x80}).abs(0x8D, 0x2000);   // NMI on
    a.b({0xA9, 0x06}).abs(0x8D, 0x2001);   // left columns shown, nothing drawn
    a.at("idle").abs(0x4C, "idle");
    a.at("nmi").b({0xA9, 0x01}).abs(0x8D, 0x4016).b({0xA9, 0x00}).abs(0x8D, 0x4016);
    a.abs(0xAD, 0x4016).b({0x29, 0x01});   // LDA $4016; AND #1
    a.b({0xAA});                           // TAX
    a.b({0xA9, 0x3F}).abs(0x8D, 0x2006).b({0xA9, 0x00}).abs(0x8D, 0x2006);
    a.abs(0xBD, "colours").abs(0x8D, 0x2007);  // LDA colours,X; STA $2007
    a.b({0x40});
    a.at("colours").data({0x16, 0x2A});
    a.vectors("nmi", "reset", "nmi");
    return ines(a.prg(), chr_solid_tiles());
}
