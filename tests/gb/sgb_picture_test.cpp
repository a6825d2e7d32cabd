// tests/gb/sgb_picture_test.cpp - Super Game Boy programs that send their
// packets through the joypad port, and the 256 x 222 frames they give: the
// default border, the palette pairs with each attribute command, a border
// loaded by the transfers, the same border around a colour cartridge's
// picture, two pads in two-player mode, the mask of MASK_EN and ATTR_CHR
// lifting it.
#include <gtest/gtest.h>

#include <vector>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/sgbprog.h"
#include "gb/video.h"

namespace {

constexpr uint16_t rgb(int r, int g, int b) { return gb_rgb(r, g, b); }

// PAL01 and PAL23: palette 0 reds and 1 greens around a shared white,
// palette 2 blues and 3 greys around a shared pale yellow.
void four_palettes(SgbProgram* p) {
    Bytes d;
    sgb_colour(&d, rgb(31, 31, 31));
    for (uint16_t c : {rgb(31, 16, 16), rgb(24, 0, 0), rgb(12, 0, 0), rgb(16, 31, 16), rgb(0, 24, 0), rgb(0, 12, 0)})
        sgb_colour(&d, c);
    p->send(sgb_packet(0x00, d));
    d.clear();
    sgb_colour(&d, rgb(31, 31, 20));
    for (uint16_t c : {rgb(16, 16, 31), rgb(0, 0, 24), rgb(0, 0, 12), rgb(24, 24, 24), rgb(12, 12, 12), rgb(0, 0, 0)})
        sgb_colour(&d, c);
    p->send(sgb_packet(0x01, d));
}

// The whole screen of the bands tile, then the four palettes and `attr`.
Bytes attribute_image(const Bytes& attr) {
    SgbProgram p;
    p.vram(0x8000, sgb_bands_tile());
    four_palettes(&p);
    p.send(attr);
    return p.image();
}

TEST(SgbPicture, TheDefaultBorderIsBlackAroundThePicture) {
    SgbProgram p;
    SgbRun run(p.image());
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.drawn, run.presented);
    int border = 0, picture = 0;
    for (int y = 0; y < 222; y++)
        for (int x = 0; x < 256; x++) {
            if (sgb_in_picture(x, y)) picture += run.frame.at(x, y) == GB_DMG_PALETTE[0];
            else border += run.frame.at(x, y) == 0x0000;
        }
    EXPECT_EQ(border, 256 * 222 - 160 * 144);
    EXPECT_EQ(picture, 160 * 144);
}

// Each of these pictures is the bands tile over the whole screen, so each
// 8 x 8 cell shows the four colours of its palette, left to right; around
// it the default border. ATTR_BLK: columns 10-19 palette 1 (outside of a
// rectangle over columns 0-9), a rectangle (2, 2)-(7, 8) with its inside
// in palette 3 and its frame in palette 2, and a rectangle (12, 10)-(17, 15)
// all in palette 2 (control 1). ATTR_LIN: row 3 palette 1 and row 10
// palette 2, then column 5 palette 3 and column 15 palette 1 across them;
// row 18 and column 20 change nothing. ATTR_DIV: columns 0-9 palette 2,
// column 10 palette 1, columns 11-19 palette 3.
TEST(SgbPicture, AttributeCommandsOverThePalettePairs) {
    struct Case { const char* golden; Bytes attr; };
    const Case kCases[] = {
        {"sgb_attr_blk", sgb_packets(0x04, 2, {0x03, 0x04, 0x10, 0, 0, 9, 17, 0x03, 0x0B, 2, 2, 7, 8,
                                               0x01, 0x02, 12, 10, 17, 15})},
        {"sgb_attr_lin", sgb_packet(0x05, {0x06, 0x23, 0x4A, 0xE5, 0xAF, 0x12, 0x94})},
        {"sgb_attr_div", sgb_packet(0x06, {0x01, 0x5B, 10})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.golden);
        SgbRun run(attribute_image(c.attr));
        ASSERT_TRUE(run.run());
        EXPECT_TRUE(gb_matches_golden(c.golden, run.frame.picture()));
    }
}

// The border program (every transfer, then PAL_SET with attribute file 1):
// a ring of bricks in white, orange and yellow around a navy backdrop, a
// row of green glyphs (an F) under the top, a row of purple mirrored glyphs
// above the bottom, columns of teal bricks upside down at both sides (the
// right one mirrored too), and in the middle the bands picture in diagonal
// bands of 5 x 6 cells of reds, greens, blues and greys.
TEST(SgbPicture, ABorderFromTheTransfers) {
    SgbRun run(sgb_border_image());
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(gb_matches_golden("sgb_border", run.frame.picture()));
}

// A colour cartridge with the flag gets the same border, and its picture
// in its own colours: no attribute marking, no palettes of the packets.
TEST(SgbPicture, AColourCartridgeGetsTheBorderAroundItsOwnPicture) {
    SgbRun mono(sgb_border_image(0x00));
    ASSERT_TRUE(mono.run());
    ASSERT_EQ(gb_core.model, GB_MODEL_SGB);
    const SgbFrame border = mono.frame;
    mono.boot.reset();

    SgbRun plain(sgb_border_image(0x80), 2, 0, 160, 144);   // the colour model without the border
    ASSERT_TRUE(plain.run());
    ASSERT_EQ(gb_core.model, GB_MODEL_COLOR);
    const SgbFrame picture = plain.frame;
    plain.boot.reset();

    SgbRun colour(sgb_border_image(0x80), 2, 1);
    ASSERT_TRUE(colour.run());
    EXPECT_EQ(gb_core.model, GB_MODEL_COLOR | GB_MODEL_SGB);
    int border_wrong = 0, picture_wrong = 0;
    for (int y = 0; y < 222; y++)
        for (int x = 0; x < 256; x++) {
            if (sgb_in_picture(x, y)) picture_wrong += colour.frame.at(x, y) != picture.at(x - 48, y - 39);
            else border_wrong += colour.frame.at(x, y) != border.at(x, y);
        }
    EXPECT_EQ(border_wrong, 0);
    EXPECT_EQ(picture_wrong, 0);
    EXPECT_NE(picture.at(0, 0), border.at(48, 39));
}

// In two-player mode each return to both lines high after the buttons
// switches the player: the program reads player, buttons, player, buttons
// before MLT_REQ (0xC011-0xC014) and after it (0xC001-0xC004).
TEST(SgbPicture, TwoPadsAfterAMultiplayerRequest) {
    auto reads = [](SgbProgram* p, uint8_t at) {
        for (int k = 0; k < 2; k++) {
            p->a.b({0x3E, 0x30, 0xE0, 0x00, 0xF0, 0x00, 0xEA, at++, 0xC0});  // both high; read the player
            p->a.b({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xEA, at++, 0xC0});  // buttons; read them
            p->a.b({0x3E, 0x30, 0xE0, 0x00});                                  // both high: the next player
        }
    };
    SgbProgram p;
    reads(&p, 0x11);
    p.send(sgb_packet(0x11, {0x01}));
    reads(&p, 0x01);
    SgbRun run(p.image());
    PadBlock pads;
    pads.pad[0] = PAD_I;      // A
    pads.pad[1] = PAD_RUN;    // start
    gb_set_pads(&pads);
    ASSERT_TRUE(run.run());
    const uint8_t one[4] = {0xFF, 0xEE, 0xFF, 0xEE}, two[4] = {0xFF, 0xEE, 0xF0, 0xE7};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(gb_peek(0xC011 + uint32_t(i)), one[i]) << i;
        EXPECT_EQ(gb_peek(0xC001 + uint32_t(i)), two[i]) << i;
    }
}

// MASK_EN 1 after ATTR_DIV: the map is cleared and for 300 frames the
// picture is colour 0 of palette 0 (white) inside the border; then the bands
// come back, all in palette 0.
TEST(SgbPicture, MaskingBlanksThePictureFor300Frames) {
    SgbProgram p;
    p.vram(0x8000, sgb_bands_tile());
    four_palettes(&p);
    p.send(sgb_packet(0x06, {0x01, 0x5B, 10}));
    p.send(sgb_packet(0x17, {0x01}));
    SgbRun run(p.image());
    ASSERT_TRUE(run.run(0));
    auto blank = [&] {
        int n = 0;
        for (int y = 39; y < 183; y++)
            for (int x = 48; x < 208; x++) n += run.frame.at(x, y) == rgb(31, 31, 31);
        return n == 160 * 144;
    };
    ASSERT_TRUE(blank());  // the frame in which the packet came
    int frozen = 0;
    while (frozen < 400) {
        run.frames(1);
        if (!blank()) break;
        frozen++;
    }
    EXPECT_EQ(frozen, 299);
    const uint16_t kPalette0[4] = {rgb(31, 31, 31), rgb(31, 16, 16), rgb(24, 0, 0), rgb(12, 0, 0)};
    for (int x = 0; x < 160; x++) EXPECT_EQ(run.frame.at(48 + x, 100), kPalette0[(x / 2) % 4]) << x;
}

// ATTR_CHR (sent once A is down) lifts the mask early and leaves the map
// as MASK_EN cleared it: the bands come back all in palette 0.
TEST(SgbPicture, CharacterAttributesLiftTheMaskAndKeepTheMap) {
    SgbProgram p;
    p.vram(0x8000, sgb_bands_tile());
    four_palettes(&p);
    p.send(sgb_packet(0x06, {0x01, 0x5B, 10}));
    p.send(sgb_packet(0x17, {0x01})).mark(0xC001).wait_button();
    p.send(sgb_packet(0x07, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    SgbRun run(p.image());
    for (int i = 0; i < 100 && gb_peek(0xC001) != 1; i++) run.frames(1);
    run.frames(5);
    ASSERT_FALSE(run.done());
    const uint16_t kPalette0[4] = {rgb(31, 31, 31), rgb(31, 16, 16), rgb(24, 0, 0), rgb(12, 0, 0)};
    for (int x = 0; x < 160; x += 7) EXPECT_EQ(run.frame.at(48 + x, 60), kPalette0[0]) << x;
    PadBlock pads;
    pads.pad[0] = PAD_I;
    gb_set_pads(&pads);
    ASSERT_TRUE(run.run());
    EXPECT_LT(run.frames_run, 100);
    for (int x = 0; x < 160; x++) EXPECT_EQ(run.frame.at(48 + x, 60), kPalette0[(x / 2) % 4]) << x;
}

}  // namespace
