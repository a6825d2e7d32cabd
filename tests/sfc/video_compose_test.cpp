// tests/sfc/video_compose_test.cpp - the line compositor over whole frames:
// when lines are composed, brightness and forced blank, the layer switches,
// frames the skip leaves out, the 512-wide flag and the taller picture.
#include <gtest/gtest.h>

#include "app/mach.h"
#include "sfc/render_rig.h"

namespace {

class SfcCompose : public SfcRender {
   protected:
    void SetUp() override {
        SfcRender::SetUp();
        sfc_reg(0x2100) = 0x80;
        // BG1 to BG3: map entry 1 everywhere of each BG's map, tile 1 solid in
        // value 1 (2 bpp) or 1 (4 bpp) with each its own palette.
        for (uint32_t bg = 0; bg < 4; bg++) {
            sfc_video.bg.tilemap_base[bg] = uint16_t(0x400 * bg);
            sfc_video.bg.char_base[bg] = 0x4000;
        }
        tile(2, 0x4000 / 8 + 1, solid(1));
        tile(4, 0x4000 / 16 + 1, solid(1));
        tile(4, 0x4000 / 16 + 2, solid(2));
        for (uint32_t i = 0; i < 0x400; i++) {
            word(i, map_entry(1, 2));                       // BG1 palette 2, low
            word(0x400 + i, map_entry(1, 3));               // BG2 palette 3, low
            word(0x800 + i, map_entry(1, 1, (i & 31) >= 16));   // BG3: its right half high
        }
        set_colour(0, rgb15(31, 31, 31));
        set_colour(33, rgb15(1, 0, 0));   // BG1
        set_colour(49, rgb15(2, 0, 0));   // BG2
        set_colour(5, rgb15(3, 0, 0));    // BG3 (2 bpp palette 1)
    }
    void set_colour(uint8_t index, uint16_t c) {
        w(0x2121, index);
        w(0x2122, uint8_t(c));
        w(0x2122, uint8_t(c >> 8));
    }
    // Runs the bus on to the next line -1, through the end of the picture.
    void finish_frame() {
        int n = 0;
        do bus->step_line();
        while (++n < 263 && sfc_video.line != -1);
    }
};

TEST_F(SfcCompose, ABrightnessWriteSplitsTheFrameAtItsLine) {
    bus->run_to_line(-1);
    w(0x212C, 0x00);
    w(0x2100, 0x0F);
    bus->run_to_line(100);
    w(0x2100, 0x07);
    finish_frame();
    for (int32_t l = 0; l <= 225; l++) {
        const uint16_t want = l <= 100 ? rgb15(31, 31, 31) : rgb15(14, 14, 14);
        ASSERT_EQ(main_at(l, 10), want) << l;
    }
    EXPECT_EQ(main_at(226, 10), 0) << "composed up to and including the vertical-blank line";
}

TEST_F(SfcCompose, ForcedBlankLeavesOnlyABlackBackdrop) {
    sfc_reg(0x212C) = 0x07;
    sfc_reg(0x212D) = 0x07;
    sfc_reg(0x2105) = 0x01;
    sfc_reg(0x2100) = 0x8F;
    sfc_render_frame();
    for (int32_t x = 0; x < 256; x++) {
        ASSERT_EQ(main_at(50, x), 0);
        ASSERT_EQ(sub_at(50, x), 0x8000) << "the sub screen's backdrop, flagged";
    }
    for (uint32_t i = 0; i < 257; i++) ASSERT_EQ(sfc_video.sfc_host_palette[i], 0) << i;
}

TEST_F(SfcCompose, LayerSwitchesRemoveTheirCalls) {
    sfc_reg(0x2100) = 0x0F;
    sfc_reg(0x212C) = 0x04;   // BG3 only
    struct Case {
        uint8_t bgmode;
        int setting;
        uint16_t left, right;   // BG3's low half, high half
    };
    const Case cases[] = {
        {0x01, 0, rgb15(3, 0, 0), rgb15(3, 0, 0)},
        {0x01, 53, rgb15(31, 31, 31), rgb15(3, 0, 0)},
        {0x01, 52, rgb15(3, 0, 0), rgb15(31, 31, 31)},
        {0x00, 53, rgb15(31, 31, 31), 0},   // mode 0: BG3 palette base 64
    };
    for (const Case& c : cases) {
        for (int id = 48; id <= 59; id++) sfc_video_set_setting(id, 1);
        if (c.setting) sfc_video_set_setting(c.setting, 0);
        sfc_reg(0x2105) = c.bgmode;
        sfc_render_frame();
        EXPECT_EQ(main_at(20, 10), c.left) << int(c.bgmode) << " " << c.setting;
        if (!c.right) continue;
        EXPECT_EQ(main_at(20, 200), c.right) << int(c.bgmode) << " " << c.setting;
    }
    for (int id = 48; id <= 59; id++) sfc_video_set_setting(id, 1);
    // Setting 49 also removes the mode-7 plane.
    sfc_reg(0x2105) = 0x07;
    sfc_reg(0x212C) = 0x01;
    for (uint32_t w = 0; w < 16384; w++) sfc_video.vram[2 * w + 1] = 7, sfc_video.vram[2 * w] = 1;
    set_colour(7, rgb15(0, 9, 0));
    for (int l = 0; l < SFC_LINE_ENTRIES; l++) sfc_video.m7.line[0][l] = sfc_video.m7.line[3][l] = 256;
    sfc_render_frame();
    EXPECT_EQ(main_at(20, 10), rgb15(0, 9, 0));
    sfc_video_set_setting(49, 0);
    sfc_render_frame();
    EXPECT_EQ(main_at(20, 10), rgb15(31, 31, 31));
    sfc_video_set_setting(49, 1);
}

TEST_F(SfcCompose, ModeOnesBg3HighCanComeInFrontOfEverything) {
    sfc_reg(0x2100) = 0x0F;
    sfc_reg(0x212C) = 0x07;
    for (uint32_t i = 0; i < 0x400; i++) word(i, map_entry(1, 2, true));   // BG1 all high
    sfc_reg(0x2105) = 0x01;
    sfc_render_frame();
    EXPECT_EQ(main_at(20, 200), rgb15(1, 0, 0)) << "BG1 high over BG3 high";
    sfc_reg(0x2105) = 0x09;
    sfc_render_frame();
    EXPECT_EQ(main_at(20, 200), rgb15(3, 0, 0)) << "BG3 high in front";
    EXPECT_EQ(main_at(20, 10), rgb15(1, 0, 0)) << "BG3 low stays behind";
}

TEST_F(SfcCompose, WithoutAWriteThatNeedsItTheFrameIsComposedAtTheEnd) {
    w(0x2100, 0x0F);
    w(0x212C, 0x01);
    w(0x2105, 0x01);
    set_colour(34, rgb15(0, 0, 5));
    bus->run_to_line(-1);
    bus->run_to_line(120);
    EXPECT_EQ(sfc_video.next_line, 0) << "nothing composed yet";
    // Tile 1 changes on line 120 through the VRAM port, which never composes:
    // the lines composed later, those above included, show the new tile.
    w(0x2115, 0x80);
    w(0x2116, uint8_t((0x4000 + 16) & 0xFF));
    w(0x2117, uint8_t((0x4000 + 16) >> 8));
    for (int i = 0; i < 16; i++) {
        w(0x2118, 0x00);
        w(0x2119, i < 8 ? 0xFF : 0x00);   // plane 1 of rows 0-7: value 2
    }
    set_colour(34, rgb15(0, 4, 0));       // this one composes lines 0-120 first
    finish_frame();
    EXPECT_EQ(main_at(0, 0), rgb15(0, 0, 5)) << "the new tile in the old colour";
    EXPECT_EQ(main_at(120, 0), rgb15(0, 0, 5));
    EXPECT_EQ(main_at(121, 0), rgb15(0, 4, 0)) << "the new colour from the next line";
}

TEST_F(SfcCompose, AFrameTheSkipLeavesOutComposesNothing) {
    fw.mach_frame_skip = 1;
    sfc_video.skip_counter = 0;   // this frame is not drawn
    fill(sfc_video.main_screen, 0x1111);
    w(0x212C, 0x01);
    bus->run_to_line(-1);
    w(0x2100, 0x0F);
    bus->run_to_line(50);
    w(0x2100, 0x03);
    w(0x2105, 0x05);
    finish_frame();
    EXPECT_EQ(main_at(10, 10), 0x1111);
    EXPECT_EQ(main_at(100, 10), 0x1111);
    EXPECT_EQ(sfc_video.hires, 0u);
    fw.mach_frame_skip = 0;
}

TEST_F(SfcCompose, Modes5And6MakeTheFrame512WideUntilTheNextFrame) {
    w(0x2100, 0x0F);
    bus->run_to_line(-1);
    bus->run_to_line(80);
    EXPECT_EQ(sfc_video.hires, 0u);
    w(0x2105, 0x05);
    bus->run_to_line(90);
    w(0x2105, 0x01);   // lines 81-90 composed in mode 5
    EXPECT_EQ(sfc_video.hires, 1u);
    finish_frame();
    EXPECT_EQ(sfc_video.hires, 0u) << "cleared at line -1";
    bus->run_to_line(100);
    w(0x2105, 0x06);
    bus->run_to_line(101);
    w(0x2105, 0x01);
    EXPECT_EQ(sfc_video.hires, 1u);
}

TEST_F(SfcCompose, TheTallerPictureIsComposedToLine240) {
    w(0x2133, 0x04);
    w(0x2100, 0x0F);
    w(0x212C, 0x00);
    bus->run_to_line(-1);
    EXPECT_EQ(sfc_video.height, 237);
    finish_frame();
    EXPECT_EQ(main_at(240, 0), rgb15(31, 31, 31));
    EXPECT_EQ(main_at(241, 0), 0);
    EXPECT_EQ(bus->frame_h, 237);
}

}  // namespace
