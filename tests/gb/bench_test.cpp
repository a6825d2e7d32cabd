// tests/gb/bench_test.cpp - the benchmark images in tests/data, built here
// from their source: a program that keeps the CPU busy and the picture
// busy. At start it waits for the vertical blank, turns the LCD off, fills
// tile data, both maps (and in colour the attributes, the bank-1 tiles and
// all 16 palettes), builds 40 objects and copies the object-DMA routine to
// high RAM; then it turns the LCD on with background, window and objects
// and loops over work RAM forever. The VBlank handler copies the objects in
// by DMA, moves them, scrolls the background down a line and (colour)
// cycles background palette 1; the LYC handler changes SCX every few lines
// and (raster images) a background colour or the window switch as well.
//
// The images must equal what is built here; QUOX_UPDATE_GOLDEN=1 writes
// them (and the pictures after 120 frames) instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/scene.h"
#include "support/testutil.h"

namespace {

struct BenchImage {
    const char* name;     // file in tests/data
    bool colour;
    int lyc_step;         // lines from one SCX change to the next
    bool tall;            // 8x16 objects
    bool raster_colour;   // colour 1 of background palette 0 changes with SCX
    bool raster_window;   // the window is switched on and off with SCX
};

const BenchImage kImages[] = {
    {"bench_dmg.gb", false, 4, false, false, false},
    {"bench_dmg_raster.gb", false, 1, true, false, true},
    {"bench_cgb.gbc", true, 4, true, false, false},
    {"bench_cgb_raster.gbc", true, 2, false, true, true},
};

std::vector<uint8_t> build(const BenchImage& im) {
    const int step = im.lyc_step;
    GbAsm a;
    a.org(0x40).abs(0xC3, "vblank");                            // JP vblank
    a.org(0x48).abs(0xC3, "stat");                              // JP stat
    a.org(0x150);
    a.b({0xF3, 0x31, 0xFE, 0xFF});                              // DI; LD SP,0xFFFE
    a.at("wait").b({0xF0, 0x44, 0xFE, 0x90}).jr(0x38, "wait");  // LDH A,(LY); CP 144; JR C,wait
    a.b({0xAF, 0xE0, 0x40});                                    // XOR A; LDH (LCDC),A
    // Tile data 0x8000-0x8FFF: L ^ (L rotated right) ^ H; bank 1 the complement.
    for (int bank = 0; bank < (im.colour ? 2 : 1); bank++) {
        const std::string l = "tiles" + std::to_string(bank);
        a.ldh(0x4F, uint8_t(bank));
        a.b({0x21, 0x00, 0x80, 0x01, 0x00, 0x10});              // LD HL,0x8000; LD BC,0x1000
        a.at(l).b({0x7D, 0x0F, 0xAD, 0xAC});                    // LD A,L; RRCA; XOR L; XOR H
        if (bank) a.b({0x2F});                                  // CPL
        a.b({0x22, 0x0B, 0x78, 0xB1}).jr(0x20, l);              // LD (HL+),A; DEC BC; LD A,B; OR C; JR NZ
    }
    // Both maps, 0x9800-0x9FFF: 5L ^ H; in bank 1 the attributes L ^ (L >> 3 rotated), bit 4 clear.
    a.ldh(0x4F, 0x00);
    a.b({0x21, 0x00, 0x98});                                    // LD HL,0x9800
    a.at("map").b({0x7D, 0x87, 0x87, 0x85, 0xAC, 0x22});        // LD A,L; ADD A,A; ADD A,A; ADD A,L; XOR H; LD (HL+),A
    a.b({0x7C, 0xFE, 0xA0}).jr(0x20, "map");                    // LD A,H; CP 0xA0; JR NZ
    if (im.colour) {
        a.ldh(0x4F, 0x01);
        a.b({0x21, 0x00, 0x98});
        a.at("attr").b({0x7D, 0x0F, 0x0F, 0x0F, 0xAD, 0xE6, 0xEF, 0x22});  // LD A,L; RRCA x3; XOR L; AND 0xEF; LD (HL+),A
        a.b({0x7C, 0xFE, 0xA0}).jr(0x20, "attr");
        a.ldh(0x4F, 0x00);
        // All 64 bytes of both palette memories, with auto-increment.
        for (int obj = 0; obj < 2; obj++) {
            const std::string l = obj ? "opal" : "bpal";
            a.ldh(obj ? 0x6A : 0x68, 0x80);
            a.b({0x01, uint8_t(obj ? 0x37 : 0x11), 0x40});      // LD BC: B 64, C first byte
            a.at(l).b({0x79, 0xE0, uint8_t(obj ? 0x6B : 0x69), 0xC6, uint8_t(obj ? 0x1D : 0x25), 0x4F});
            a.b({0x05}).jr(0x20, l);                            // LD A,C; LDH (data),A; ADD A,n; LD C,A; DEC B; JR NZ
        }
    }
    // Object entries at 0xC000: Y 3i + 20, X 4i + 8, tile i, attributes i with its nibbles swapped.
    a.b({0x21, 0x00, 0xC0, 0x06, 0x00});                        // LD HL,0xC000; LD B,0
    a.at("oam").b({0x78, 0x87, 0x80, 0xC6, 0x14, 0x22});
    a.b({0x78, 0x87, 0x87, 0xC6, 0x08, 0x22});
    a.b({0x78, 0x22, 0x78, 0xCB, 0x37, 0x22});
    a.b({0x04, 0x78, 0xFE, 0x28}).jr(0x20, "oam");              // INC B; LD A,B; CP 40; JR NZ
    // The DMA routine to 0xFF80.
    a.abs(0x21, "dma").b({0x0E, 0x80, 0x06, 0x0A});            // LD HL,dma; LD C,0x80; LD B,10
    a.at("copy").b({0x2A, 0xE2, 0x0C, 0x05}).jr(0x20, "copy");  // LD A,(HL+); LD (C),A; INC C; DEC B; JR NZ
    a.b({0xCD, 0x80, 0xFF});                                    // CALL 0xFF80
    a.ldh(0x47, 0xE4).ldh(0x48, 0xD2).ldh(0x49, 0x1E);          // BGP, OBP0, OBP1
    a.ldh(0x4A, 104).ldh(0x4B, 87);                             // window at (80, 104)
    a.ldh(0x42, 0).ldh(0x43, 0).ldh(0x45, uint8_t(step));       // SCY, SCX, LYC
    a.ldh(0x41, 0x40).ldh(0x0F, 0x00).ldh(0xFF, 0x03);          // STAT: LYC; IF; IE: VBlank, STAT
    a.ldh(0x40, im.tall ? 0xF7 : 0xF3);                         // LCD on, window map 0x9C00, tiles 0x8000
    a.b({0xFB});                                                // EI
    a.at("main").b({0x21, 0x00, 0xC1, 0x06, 0x00});             // LD HL,0xC100; LD B,0
    a.at("work").b({0x7E, 0x80, 0x07, 0x22, 0x04, 0x7C, 0xFE, 0xC8}).jr(0x20, "work");
    a.jr(0x18, "main");                                         // LD A,(HL); ADD A,B; RLCA; LD (HL+),A; INC B; LD A,H; CP 0xC8
    // VBlank: objects in, moved right a column, the background down a line,
    // LYC back to the first split, the frame count at 0xC0F0.
    a.at("vblank").b({0xF5, 0xC5, 0xE5, 0xCD, 0x80, 0xFF});     // PUSH AF, BC, HL; CALL 0xFF80
    a.b({0x21, 0x01, 0xC0, 0x06, 0x28});                        // LD HL,0xC001; LD B,40
    a.at("move").b({0x34, 0x7D, 0xC6, 0x04, 0x6F, 0x05}).jr(0x20, "move");  // INC (HL); L += 4; DEC B; JR NZ
    a.b({0xF0, 0x42, 0x3C, 0xE0, 0x42});                        // SCY += 1
    a.ldh(0x45, uint8_t(step));
    a.b({0x21, 0xF0, 0xC0, 0x34});                              // LD HL,0xC0F0; INC (HL)
    if (im.colour) {
        a.ldh(0x68, 0x88);                                      // background palette 1, auto-increment
        a.b({0x7E, 0x06, 0x08});                                // LD A,(HL); LD B,8
        a.at("cycle").b({0xE0, 0x69, 0xC6, 0x13, 0x05}).jr(0x20, "cycle");
    }
    a.b({0xE1, 0xC1, 0xF1, 0xD9});                              // POP HL, BC, AF; RETI
    // LYC: the next split, SCX := frame + LY.
    a.at("stat").b({0xF5, 0xC5});                               // PUSH AF, BC
    a.b({0xF0, 0x45, 0xC6, uint8_t(step), 0xE0, 0x45});         // LYC += step
    a.b({0xF0, 0x44, 0x47, 0xFA, 0xF0, 0xC0, 0x80, 0xE0, 0x43});  // LDH A,(LY); LD B,A; LD A,(0xC0F0); ADD A,B; LDH (SCX),A
    if (im.raster_colour) {
        a.ldh(0x68, 0x82);                                      // palette 0 colour 1 := 2 LY + 256 (LY >> 1)
        a.b({0x78, 0x87, 0xE0, 0x69, 0x78, 0x0F, 0xE6, 0x7F, 0xE0, 0x69});
    }
    if (im.raster_window) a.b({0xF0, 0x40, 0xEE, 0x20, 0xE0, 0x40});  // LCDC ^= 0x20
    a.b({0xC1, 0xF1, 0xD9});                                    // POP BC, AF; RETI
    a.at("dma").b({0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    GbSpec spec;
    spec.cgb = im.colour ? 0x80 : 0x00;
    std::vector<uint8_t> img = gb_image(spec, a);
    // The logo the console's start-up compares (other emulators refuse an
    // image without it), the title and the header checksum.
    const uint8_t logo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                              0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                              0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                              0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};
    for (size_t i = 0; i < sizeof logo; i++) img[0x104 + i] = logo[i];
    const char title[] = "QUOXBENCH";
    for (size_t i = 0; i + 1 < sizeof title; i++) img[0x134 + i] = uint8_t(title[i]);
    uint8_t sum = 0;
    for (size_t i = 0x134; i <= 0x14C; i++) sum = uint8_t(sum - img[i] - 1);
    img[0x14D] = sum;
    return img;
}

bool updating() {
    const char* u = std::getenv("QUOX_UPDATE_GOLDEN");
    return u && std::string(u) == "1";
}

TEST(GbBench, ImagesAreBuiltFromTheirSource) {
    for (const BenchImage& im : kImages) {
        SCOPED_TRACE(im.name);
        const std::string path = std::string(QUOX_TEST_DATA) + "/" + im.name;
        const std::vector<uint8_t> img = build(im);
        if (updating()) write_file(path, img);
        EXPECT_TRUE(read_file(path) == img);
    }
}

// Frame 120 of each image: objects, window and background scrolled in
// bands (and recoloured, and windowed, in the raster images).
TEST(GbBench, PictureAfter120Frames) {
    for (const BenchImage& im : kImages) {
        SCOPED_TRACE(im.name);
        GbBoot boot(build(im), im.colour ? 2 : 0);
        ASSERT_EQ(boot.rc, 0);
        std::vector<uint32_t> px(160 * 144);
        FrameTarget t = gb_surface32(px.data(), 160, 144);
        int n = 0;
        boot.frames(120, [&] {
            if (++n == 120) {
                EXPECT_EQ(gb_present(&t), 0);
            }
        });
        const GbPicture pic = gb_picture32(px.data());
        std::string name = im.name;
        name = name.substr(0, name.find('.'));
        EXPECT_TRUE(gb_matches_golden(name, pic));
    }
}

}  // namespace
