// tests/sfc/video_obj_test.cpp - the sprite renderer: sizes, flips, tile
// numbering, placement at the edges, order and priority, window and colour
// math.
#include <gtest/gtest.h>

#include <string>

#include "sfc/render_rig.h"

namespace {

class SfcObj : public SfcRender {
   protected:
    void SetUp() override {
        SfcRender::SetUp();
        distinct_palette();
        sfc_reg(0x212C) = 0x10;
        sfc_reg(0x212D) = 0x10;
        pass(2);
        fill(sfc_video.main_screen, 0x1111);
        hide_all();
    }
    // Every sprite at X -256, left of column -64: not drawn at all.
    static void hide_all() {
        std::memset(sfc_video.oam, 0, 512);
        std::memset(sfc_video.oam + 512, 0x55, 32);
    }
    // Sprite n: x -256..255, the Y byte, tile 0-511, palette, priority, flips.
    static void sprite(uint32_t n, int32_t x, uint8_t y, uint32_t tile_number, uint32_t palette = 0,
                       uint32_t priority = 0, uint32_t flip = 0, bool large = false) {
        uint8_t* e = sfc_video.oam + 4 * n;
        e[0] = uint8_t(x);
        e[1] = y;
        e[2] = uint8_t(tile_number);
        e[3] = uint8_t((tile_number >> 8 & 1) | palette << 1 | priority << 4 | flip << 6);
        uint8_t& high = sfc_video.oam[512 + n / 4];
        const uint32_t shift = 2 * (n & 3);
        high = uint8_t((high & ~(3u << shift)) | ((x < 0 ? 1u : 0u) | (large ? 2u : 0u)) << shift);
    }
    // Sprite tile t (0-511) with the OBJ base and gap of the video.
    static void obj_tile(uint32_t t, const std::array<uint8_t, 64>& px) {
        const uint32_t offset = (sfc_video.obj_base + 32 * t + (t >= 256 ? sfc_video.obj_gap : 0)) & 0xFFFF;
        tile(4, offset / 32, px);
    }
    static uint16_t obj_colour(uint32_t palette, uint32_t value) { return colour(128 + 16 * palette + value); }
    static void draw(int32_t first = 0, int32_t last = 239, uint32_t priority = 0) {
        sfc_render_obj(first, last, priority);
    }
};

TEST_F(SfcObj, SizesByObselAndTheLargeBit) {
    const uint32_t small[8] = {1, 1, 1, 2, 2, 4, 4, 4}, large[8] = {2, 4, 8, 4, 8, 8, 8, 8};
    for (uint32_t t = 0; t < 512; t++) obj_tile(t, solid(1));
    for (uint32_t size = 0; size < 8; size++)
        for (bool big : {false, true}) {
            fill(sfc_video.main_screen, 0x1111);
            sfc_video.obj_size = uint8_t(size);
            sprite(0, 10, 9, 0, 0, 0, 0, big);
            draw();
            const int32_t side = int32_t(8 * (big ? large[size] : small[size]));
            EXPECT_EQ(main_at(10, 10 + side - 1), obj_colour(0, 1)) << size << big;
            EXPECT_EQ(main_at(10, 10 + side), 0x1111) << size << big;
            EXPECT_EQ(main_at(10 + side - 1, 10), obj_colour(0, 1)) << size << big;
            EXPECT_EQ(main_at(10 + side, 10), 0x1111) << size << big;
        }
    // An OBJ size from a damaged state stays inside the table.
    sfc_video.obj_size = 0xFF;
    draw();
}

TEST_F(SfcObj, FlipsMirrorTheTileOrderAndEachTile) {
    // 32x32 sprite at tile 0x22: tile (tx, ty) at 0x22 + tx + 16 ty holds
    // pixel values from its position and the pixel's, so that every tile
    // and every pixel in it shows where it landed.
    sfc_video.obj_size = 1;   // 8 and 32
    for (uint32_t ty = 0; ty < 4; ty++)
        for (uint32_t tx = 0; tx < 4; tx++)
            obj_tile(0x22 + tx + 16 * ty, pixels([=](uint32_t x, uint32_t y) { return (x + 2 * y + tx + 3 * ty) % 15 + 1; }));
    for (uint32_t flip = 0; flip < 4; flip++) {
        fill(sfc_video.main_screen, 0x1111);
        sprite(0, 40, 19, 0x22, 3, 0, flip, true);
        draw();
        for (int32_t sy = 0; sy < 32; sy++)
            for (int32_t sx = 0; sx < 32; sx++) {
                const uint32_t ix = (flip & 1) ? uint32_t(31 - sx) : uint32_t(sx);
                const uint32_t iy = (flip & 2) ? uint32_t(31 - sy) : uint32_t(sy);
                const uint32_t v = ((ix & 7) + 2 * (iy & 7) + ix / 8 + 3 * (iy / 8)) % 15 + 1;
                ASSERT_EQ(main_at(20 + sy, 40 + sx), obj_colour(3, v)) << flip << " " << sx << " " << sy;
            }
    }
}

TEST_F(SfcObj, TileNumbersCarryIntoTheSecondNameTable) {
    // 16x16 at tile 0x0FF: tiles 0x0FF, 0x100, 0x10F and 0x110; the last
    // three come from the second table (base + 8192 + gap).
    sfc_video.obj_size = 3;
    sfc_video.obj_base = 0x4000;
    sfc_video.obj_gap = 0x2000;
    // Byte 0x4000 is 4 bpp tile 512; the second table starts at byte
    // 0x4000 + 8192 + 0x2000, tile 1024.
    tile(4, 512 + 0xFF, solid(2));
    tile(4, 1024, solid(3));
    tile(4, 1024 + 0x0F, solid(4));
    tile(4, 1024 + 0x10, solid(5));
    sprite(0, 0, 0, 0x0FF);
    draw();
    EXPECT_EQ(main_at(1, 0), obj_colour(0, 2));
    EXPECT_EQ(main_at(1, 8), obj_colour(0, 3));
    EXPECT_EQ(main_at(9, 0), obj_colour(0, 4));
    EXPECT_EQ(main_at(9, 8), obj_colour(0, 5));

    // Base 49152 and gap 24576: tile 0x1FF lies at (49152 + 16352 + 24576)
    // mod 65536 = 24544, 4 bpp tile 767.
    sfc_video.obj_size = 0;
    sfc_video.obj_base = 49152;
    sfc_video.obj_gap = 24576;
    tile(4, 767, solid(7));
    sprite(0, 100, 99, 0x1FF);
    draw();
    EXPECT_EQ(main_at(100, 100), obj_colour(0, 7));
}

TEST_F(SfcObj, PlacesAtTheEdgesOfThePicture) {
    sfc_video.obj_size = 5;   // 32 and 64
    for (uint32_t t = 0; t < 512; t++) obj_tile(t, pixels([](uint32_t x, uint32_t) { return x + 1; }));
    struct Case {
        const char* what;
        int32_t x;
        uint8_t y;
        bool large;
        int32_t first_line, last_line;   // lines covered (-1: none)
        int32_t first_col, last_col;
    };
    const Case cases[] = {
        {"X -64 shows nothing", -64, 50, false, -1, -1, -1, -1},
        {"X -3 from its fourth column", -3, 50, false, 51, 82, 0, 28},
        {"X 250 its first six columns", 250, 50, false, 51, 82, 250, 255},
        {"Y byte 255 starts at line 0", 0, 255, false, 0, 31, 0, 31},
        {"Y byte 240 is 15 lines above", 0, 240, false, 0, 16, 0, 31},
        {"Y byte 200, 64 lines, no wrap", 0, 200, true, 201, 239, 0, 63},
        {"Y byte 239 starts at line 240", 0, 239, false, 240, 239, -1, -1},
    };
    for (const Case& c : cases) {
        fill(sfc_video.main_screen, 0x1111);
        sprite(0, c.x, c.y, 0, 0, 0, 0, c.large);
        draw(0, 239);
        for (int32_t l = 0; l < 240; l++)
            for (int32_t x = 0; x < 256; x++) {
                const bool in = c.first_line >= 0 && l >= c.first_line && l <= c.last_line && x >= c.first_col &&
                                x <= c.last_col;
                const uint16_t want = in ? obj_colour(0, uint32_t((x - c.x) & 7) + 1) : 0x1111;
                ASSERT_EQ(main_at(l, x), want) << c.what << " at " << x << "," << l;
            }
    }
}

TEST_F(SfcObj, EverySpriteIsDrawnAndTheFirstSpriteLiesOnTop) {
    for (uint32_t t = 0; t < 16; t++) obj_tile(t, solid(uint8_t(t + 1)));
    // 128 sprites on one line, sprite n at x = 2n with tile n % 15: there is
    // no limit per line, and the lower index lies on top.
    for (uint32_t n = 0; n < 128; n++) sprite(n, int32_t(2 * n), 29, n % 15, n % 8);
    draw();
    for (int32_t x = 0; x < 256; x++) {
        const int32_t top = x < 7 ? 0 : (x - 7 + 1) / 2;   // smallest n with 2n + 7 >= x
        ASSERT_EQ(main_at(30, x), obj_colour(uint32_t(top) % 8, uint32_t(top) % 15 + 1)) << x;
    }
    // With the first sprite 5: sprite 5 over 6, and 4 under every other.
    fill(sfc_video.main_screen, 0x1111);
    hide_all();
    sprite(127, 96, 49, 7, 7);
    sprite(4, 100, 49, 4, 4);
    sprite(5, 104, 49, 5, 5);
    sprite(6, 108, 49, 6, 6);
    sfc_video.first_sprite = 5;
    draw();
    EXPECT_EQ(main_at(50, 100), obj_colour(7, 8)) << "127 over 4";
    EXPECT_EQ(main_at(50, 104), obj_colour(5, 6)) << "5 over 4";
    EXPECT_EQ(main_at(50, 108), obj_colour(5, 6)) << "5 over 6";
    EXPECT_EQ(main_at(50, 112), obj_colour(6, 7));
    sfc_video.first_sprite = 0;
}

TEST_F(SfcObj, OnlyTheAskedPriorityAndTheGateOfTheLayer) {
    obj_tile(1, solid(1));
    for (uint32_t p = 0; p < 4; p++) sprite(p, int32_t(20 * p), 9, 1, p, p);
    for (uint32_t p = 0; p < 4; p++) {
        fill(sfc_video.main_screen, 0x1111);
        draw(0, 239, p);
        for (uint32_t q = 0; q < 4; q++) EXPECT_EQ(main_at(10, int32_t(20 * q)), q == p ? obj_colour(q, 1) : 0x1111) << p;
    }
    fill(sfc_video.main_screen, 0x1111);
    sfc_reg(0x212C) = 0x0F;   // sprites not on the main screen
    draw(0, 239, 1);
    EXPECT_EQ(main_at(10, 20), 0x1111);
}

TEST_F(SfcObj, TheSpriteWindowAndColourMath) {
    obj_tile(1, solid(1));
    sprite(0, 0, 9, 1, 5);     // palette 5: takes part in colour math
    sprite(1, 16, 9, 1, 2);    // palette 2: never does
    sfc_video.win.raw[4][0] = 2;
    sfc_video.win.w1_left = 4;
    sfc_video.win.w1_right = 5;
    windows();
    const uint16_t f = rgb15(1, 2, 3);
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = f;
    sfc_reg(0x2130) = 0x00;
    sfc_reg(0x2131) = 0x10;
    sfc_reg(0x212E) = 0x10;
    draw();
    const uint16_t added = uint16_t(sfc_blend<SFC_MATH_ADD_FIXED>(uint32_t(obj_colour(5, 1)), uint32_t(f)));
    EXPECT_EQ(main_at(10, 0), added);
    EXPECT_EQ(main_at(10, 4), 0x1111) << "inside the sprite window";
    EXPECT_EQ(main_at(10, 16), obj_colour(2, 1));
    // TMW bit 4 clear: the window is not used on the main screen.
    fill(sfc_video.main_screen, 0x1111);
    sfc_reg(0x212E) = 0x00;
    draw();
    EXPECT_EQ(main_at(10, 4), added);
    // The sub pass draws plain, with TSW for its window.
    pass(1);
    sfc_reg(0x212F) = 0x10;
    draw();
    EXPECT_EQ(sub_at(10, 0), obj_colour(5, 1));
    EXPECT_EQ(sub_at(10, 4), 0);
}

}  // namespace
