// tests/pce/golden_test.cpp - whole pictures and sounds pinned by digest: the
// demo cards at every surface depth and size, a surface whose format changes
// from frame to frame, a still picture in which one thing at a time changes
// (a tile, a map entry, a colour, a sprite, the scroll, the layers), colours
// changed in the middle of a frame, and the six channels of the wide card.
// A digest that moves means a pixel or a sample changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/mach.h"
#include "app/settings.h"
#include "pce/machine.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "pce/psg.h"
#include "pce/video.h"
#include "support/testutil.h"

namespace {

// A surface format: depth, palette base and masks.
struct Format {
    int bpp, base;
    uint32_t r, g, b;
};

constexpr Format kRgb32{32, 10, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr Format kBgr24{24, 10, 0x0000FF, 0x00FF00, 0xFF0000};
constexpr Format kRgb565{16, 10, 0xF800, 0x07E0, 0x001F};
constexpr Format kRgb555{16, 10, 0x7C00, 0x03E0, 0x001F};
constexpr Format kCube{8, 10, 0, 0, 0};
constexpr Format kCube40{8, 40, 0, 0, 0};

struct Surface {
    std::vector<uint8_t> bytes;
    FrameTarget t;
    Surface(int w, int h, const Format& f, uint32_t flags = 0) {
        t.width = w;
        t.height = h;
        t.bpp = f.bpp;
        t.pitch = w * (f.bpp / 8) + 8;   // rows with a gap after them
        t.flags = flags;
        t.palette_base = f.base;
        t.red_mask = f.r;
        t.green_mask = f.g;
        t.blue_mask = f.b;
        bytes.assign(size_t(t.pitch) * size_t(h), 0x5A);
        t.pixels = bytes.data();
    }
};

// Digest of the surfaces after each of the given frames, in order.
struct Digest {
    std::vector<uint8_t> all;
    void add(const std::vector<uint8_t>& b) { all.insert(all.end(), b.begin(), b.end()); }
    std::string text() const { return bytes_digest(all); }
};

// The background and sprite passes drawn by the byte shuffles, or by the
// plain code that machines without them run, for the scope.
struct DrawnBy {
    explicit DrawnBy(bool plain) : plain(plain) { pce_vdc_allow_shuffles(!plain); }
    ~DrawnBy() { pce_vdc_allow_shuffles(true); }
    const char* name() const { return plain ? " (plain code)" : ""; }
    bool plain;
};

// ---------------------------------------------------------------------------
// The demo cards on many surfaces.

struct PictureCase {
    const char* name;
    std::vector<uint8_t> (*card)();
    int w, h;
    Format format;
    uint32_t flags;
    const char* digest;   // of frames 3, 30 and 75
};

const PictureCase kPictures[] = {
    {"demo, 32 bits", pce_demo_image, 256, 224, kRgb32, 0, "693504:a7d1bf910d54d385"},
    {"wide, 32 bits", pce_wide_image, 352, 224, kRgb32, 0, "951552:8f4bb32f7e2ff985"},
    {"wide, 24 bits", pce_wide_image, 352, 224, kBgr24, 0, "715008:fb5ce9717a0132c5"},
    {"wide, 16 bits 565", pce_wide_image, 352, 224, kRgb565, 0, "478464:f648e8976d4cfd65"},
    {"wide, 8 bits", pce_wide_image, 352, 224, kCube, 0, "241920:f71b3c644fed284b"},
    {"wide, 8 bits from 40", pce_wide_image, 352, 224, kCube40, 0, "241920:1982e01bfb0a9543"},
    {"wide, doubled", pce_wide_image, 704, 448, kRgb32, FT_DOUBLE, "3795456:79005c1bf16fbb25"},
    {"wide, doubled 16 bits with scan lines", pce_wide_image, 704, 448, kRgb555, FT_DOUBLE | FT_SCANLINES,
     "1903104:facadf9e657e1585"},
    {"wide, doubled 8 bits", pce_wide_image, 710, 452, kCube, FT_DOUBLE, "973608:84ea5c20c403c05d"},
    {"wide, cropped 16 bits", pce_wide_image, 320, 200, kRgb555, 0, "388800:43e8e899517af94c"},
    {"wide, centred 24 bits", pce_wide_image, 400, 240, kBgr24, 0, "869760:3e6db824a39b80c5"},
    {"demo, bottom-up 8 bits", pce_demo_image, 256, 224, kCube, FT_BOTTOM_UP, "177408:23a187578c50750c"},
};

TEST(PceGolden, DemoCardsOnEverySurface) {
    for (bool plain : {false, true}) {
        const DrawnBy by(plain);
        for (const PictureCase& c : kPictures) {
            PceBoot boot(c.card());
            ASSERT_EQ(boot.rc, 0) << c.name;
            Surface s(c.w, c.h, c.format, c.flags);
            Digest d;
            int frame = 0;
            for (int at : {3, 30, 75}) {
                boot.frames(at - frame, &s.t);
                frame = at;
                d.add(s.bytes);
            }
            EXPECT_EQ(d.text(), c.digest) << c.name << by.name();
        }
    }
}

// A new surface format every frame, back and forth: the colour table follows.
TEST(PceGolden, SurfaceFormatChangingEveryFrame) {
    PceBoot boot(pce_wide_image());
    ASSERT_EQ(boot.rc, 0);
    boot.frames(20);
    const Format order[] = {kRgb32, kRgb565, kCube, kBgr24, kRgb555, kCube40, kRgb32, kCube, kRgb565, kRgb32};
    Digest d;
    for (const Format& f : order) {
        Surface s(352, 224, f);
        boot.frames(1, &s.t);
        d.add(s.bytes);
    }
    EXPECT_EQ(d.text(), "1910272:83c54a79097b57a5");
}

// ---------------------------------------------------------------------------
// A still picture: a 32 x 32 map of four tiles and four sprites (one behind
// the background, over which a later one is hidden; one only inside a
// picture wider than 256 pixels); a second sprite table waits at $7E00.
// With `split`, a raster interrupt at line 150 changes a tile colour, which
// the vertical blank puts back. Between frames the test changes one
// thing as a program would in the vertical blank, through the hardware page.

constexpr uint32_t kTileColour = 0x038, kSplitColour = 0x1C7;

std::vector<uint8_t> still_card(bool split) {
    HuCard c(1);
    c.label("reset");
    c.sei();
    c.op(0xD4);                                      // CSH
    c.ldx(0xFF), c.op(0x9A);                         // TXS
    c.vdc(VDC_CR, 0);
    c.vdc(VDC_MWR, 0);
    c.standard_display();
    // Tiles 0x100-0x103: diagonal stripes of colours 1-7 with a transparent
    // pixel in every four.
    std::vector<uint16_t> tiles(64, 0);
    for (uint32_t t = 0; t < 4; t++)
        for (uint32_t r = 0; r < 8; r++)
            for (uint32_t x = 0; x < 8; x++) {
                const uint32_t colour = (x + t) % 4 == 3 ? 0 : 1 + (x + r + t) % 7;
                for (uint32_t p = 0; p < 4; p++)
                    if (colour >> p & 1) tiles[16 * t + 8 * (p >> 1) + r] |= uint16_t((0x80 >> x) << (8 * (p & 1)));
            }
    c.vram(0x1000, tiles);
    for (uint32_t row = 0; row < 32; row++) c.vram_fill(32 * row, 0x1100 + (row & 3) + ((row & 4) << 10), 32);
    // Sprite patterns 0x100-0x101: rings of colours 1-15.
    std::vector<uint16_t> spr(128, 0);
    for (int r = 0; r < 16; r++)
        for (int p = 0; p < 4; p++) spr[16 * p + r] = uint16_t((0x0FF0 << (r & 3)) >> p);
    for (int r = 0; r < 64; r++) spr[64 + r] = uint16_t(0xF00F >> (r & 7));
    c.vram(0x4000, spr);
    c.vram(0x7F00, {72 + 36, 32 + 26, 0x202, 0x0004, 72 + 40, 32 + 30, 0x200, 0x0080,
                    72 + 100, 32 + 180, 0x202, 0x0081, 72 + 60, 32 + 300, 0x200, 0x0082});
    c.vram(0x7E00, {72 + 10, 32 + 120, 0x202, 0x1083, 72 + 170, 32 + 20, 0x200, 0x0880});
    c.vdc(VDC_DCR, 0x0010);                          // the sprite table every frame
    c.vdc(VDC_SATB, 0x7F00);
    for (uint32_t i = 0; i < 64; i++) c.colour(i, (i * 37 + 5) & 0x1FF);
    for (uint32_t i = 0; i < 32; i++) c.colour(0x100 + i, (i * 53 + 11) & 0x1FF);
    c.colour(0x11, kTileColour);
    c.vdc(VDC_RCR, 64 + 150);
    c.vdc(VDC_CR, split ? 0x00CC : 0x00C8);          // both layers, (raster and) vertical blank interrupts
    c.lda(0x05), c.sta(0x1402);                      // only IRQ1
    c.cli();
    c.label("idle");
    c.bra("idle");
    c.label("irq");
    c.op(0x48);                                      // PHA
    c.op16(0xAD, 0x0000);                            // status
    c.op(0x29, 0x20);                                // AND #$20
    c.bne("vblank");
    c.colour(0x11, kSplitColour);
    c.op(0x68), c.rti();
    c.label("vblank");
    c.colour(0x11, kTileColour);
    c.op(0x68), c.rti();
    c.vector(0xFFF8, "irq");
    c.vector(0xFFFE, "reset");
    return c.image();
}

void vdc_set(uint32_t reg, uint32_t value) {
    pce_io_write(0x0000, reg);
    pce_io_write(0x0002, value & 0xFF);
    pce_io_write(0x0003, value >> 8);
}

void vram_set(uint32_t addr, uint32_t word) {
    vdc_set(VDC_MAWR, addr);
    vdc_set(VDC_VWR, word);
}

void colour_set(uint32_t index, uint32_t grb) {
    pce_io_write(0x0402, index & 0xFF);
    pce_io_write(0x0403, index >> 8);
    pce_io_write(0x0404, grb & 0xFF);
    pce_io_write(0x0405, grb >> 8);
}

TEST(PceGolden, StillPictureWithOneChangeAtATime) {
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    uint32_t irqs = 0;   // the card's interrupt bits in CR
    const Change changes[] = {
        {"nothing", [] {}},
        {"a tile row", [] { vram_set(0x1012, 0xA5A5); }},
        {"the same word again", [] { vram_set(0x1012, 0xA5A5); }},
        {"a map entry", [] { vram_set(32 * 5 + 7, 0x2103); }},
        {"a colour", [] { colour_set(0x13, 0x0F0); }},
        {"the same colour again", [] { colour_set(0x13, 0x0F0); }},
        {"the background colour", [] { colour_set(0, 0x155); }},
        {"a sprite colour", [] { colour_set(0x10F, 0x1FF); }},
        {"a sprite's place", [] { vram_set(0x7F05, 32 + 90); }},
        {"a sprite pattern", [] { vram_set(0x4005, 0xFFFF); }},
        {"the horizontal scroll", [] { vdc_set(VDC_BXR, 13); }},
        {"the vertical scroll", [] { vdc_set(VDC_BYR, 21); }},
        {"the map size", [] { vdc_set(VDC_MWR, 0x10); }},
        {"sprites off", [&] { vdc_set(VDC_CR, 0x0080 | irqs); }},
        {"background off", [&] { vdc_set(VDC_CR, irqs); }},
        {"both on", [&] { vdc_set(VDC_CR, 0x00C0 | irqs); }},
        {"the sprite table's address", [] { vdc_set(VDC_SATB, 0x7E00); }},
        {"the first table again", [] { vdc_set(VDC_SATB, 0x7F00); }},
        {"the width", [] { vdc_set(VDC_HDR, 0x0327); }},
        {"a VRAM copy onto the tiles", [] {
             vdc_set(VDC_DCR, 0x0010);
             vdc_set(VDC_SOUR, 0x4000);
             vdc_set(VDC_DESR, 0x1020);
             vdc_set(VDC_LENR, 0x000F);
         }},
        {"nothing", [] {}},
    };
    for (bool plain : {false, true}) {
        const DrawnBy by(plain);
        for (bool split : {false, true}) {
            irqs = split ? 0x0C : 0x08;
            PceBoot boot(still_card(split));
            ASSERT_EQ(boot.rc, 0);
            Surface s(320, 224, kRgb32);
            boot.frames(4, &s.t);
            Digest d;
            std::string log;
            for (const Change& c : changes) {
                c.make();
                // Two frames: the one after the change and the one after that.
                for (int i = 0; i < 2; i++) {
                    boot.frames(1, &s.t);
                    d.add(s.bytes);
                    log += std::string(c.what) + " " + bytes_digest(s.bytes) + "\n";
                }
            }
            EXPECT_EQ(d.text(), split ? "12117504:e5e45a97d2174ee5" : "12117504:78324ee59917cee5")
                << (split ? "with" : "without") << " the split" << by.name() << "\n" << log;
        }
    }
}

// Frames the frame skip leaves out are not rendered; the drawn ones still
// show every change, and a state loaded in between is drawn in full.
TEST(PceGolden, SkippedFramesAndALoadedState) {
    TempDir dir;
    const std::string card = dir.file("still.pce");
    write_file(card, still_card(false));
    PceBoot boot(std::vector<uint8_t>{}, card.c_str(), dir.file("still").c_str());
    ASSERT_EQ(boot.rc, 0);
    Surface s(256, 224, kRgb565);
    boot.frames(3, &s.t);
    const std::vector<uint8_t> state = save_state_file(dir, pce_save_state);
    ASSERT_FALSE(state.empty());
    Digest d;
    fw.mach_frame_skip = 2;
    for (int i = 0; i < 6; i++) {
        if (i == 1) vram_set(0x1013, 0x5A5A), vram_set(0x4004, 0xA5A5);
        if (i == 4) colour_set(0x13, 0x0AB);
        boot.frames(1, &s.t);
        d.add(s.bytes);
    }
    fw.mach_frame_skip = 0;
    ASSERT_EQ(load_state_file(dir, state, pce_load_state), 0);
    for (int i = 0; i < 3; i++) {
        boot.frames(1, &s.t);
        d.add(s.bytes);
    }
    EXPECT_EQ(d.text(), "1048320:cc80ea5b927793d9");
}

// The sprite lists of a state file are drawn as they are, even rows that do
// not start a pattern row as the lists are built (their planes lie across
// two patterns).
TEST(PceGolden, SpriteRowsOfAStateFileAsTheyStand) {
    TempDir dir;
    const std::string card = dir.file("still.pce");
    write_file(card, still_card(false));
    for (bool plain : {false, true}) {
        const DrawnBy by(plain);
        PceBoot boot(std::vector<uint8_t>{}, card.c_str(), dir.file("still").c_str());
        ASSERT_EQ(boot.rc, 0);
        Surface s(256, 224, kRgb32);
        boot.frames(3, &s.t);
        std::vector<uint8_t> state = save_state_file(dir, pce_save_state);
        const std::string tag = "PC-Engine Video";
        const auto at = std::search(state.begin(), state.end(), tag.begin(), tag.end());
        ASSERT_NE(at, state.end());
        // Line entries of 7 bytes (address, x, flip, palette, priority), 64 a
        // line and a count, after the tag, eight u32 and VRAM.
        const size_t lists = size_t(at - state.begin()) + tag.size() + 32 + 131072;
        for (uint32_t l = 120; l < 136; l++) {
            uint8_t* e = &state[lists + l * (64 * 7 + 4)];
            const uint32_t addr = 0x4000 + 16 + 5 * (l - 120), x = 32 + 100 + (l & 3);
            e[0] = uint8_t(addr), e[1] = uint8_t(addr >> 8), e[2] = uint8_t(x), e[3] = uint8_t(x >> 8);
            e[4] = l & 1, e[5] = 0x20, e[6] = 1;
            e[64 * 7] = std::max<uint8_t>(e[64 * 7], 1);
        }
        ASSERT_EQ(load_state_file(dir, state, pce_load_state), 0);
        boot.frames(1, &s.t);
        EXPECT_EQ(bytes_digest(s.bytes), "231168:4dde41b76e51ab85") << by.name();
    }
}

// ---------------------------------------------------------------------------
// The wide card's six channels, at the rates and modes the drivers ask for.

// The noise table comes from the unseeded generator: seeded as at start, it
// is the same whatever ran before in this process.
std::vector<int16_t> wide_sound(int32_t rate, int32_t frames, int32_t linear, int disabled = -1) {
    std::srand(1);
    PceBoot boot(pce_wide_image());
    EXPECT_EQ(boot.rc, 0);
    if (disabled >= 0) mach_set_setting(SETTING_PCE_PSG_FIRST + disabled, 0);
    std::vector<int16_t> all, buf(size_t(2 * frames));
    for (int f = 0; f < 90; f++) {
        boot.frames(1);
        SoundRequest req;
        req.buffer = buf.data();
        req.rate = rate;
        req.frames = frames;
        req.linear = linear;
        pce_psg_mix(&req);
        all.insert(all.end(), buf.begin(), buf.end());
    }
    if (disabled >= 0) mach_set_setting(SETTING_PCE_PSG_FIRST + disabled, 1);
    return all;
}

std::string sound_digest(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b;
    for (int16_t v : s) b.push_back(uint8_t(v)), b.push_back(uint8_t(uint16_t(v) >> 8));
    return bytes_digest(b);
}

TEST(PceGolden, SixChannelsOfTheWideCard) {
    struct Case {
        int32_t rate, frames, linear;
        const char* digest;
    };
    const Case cases[] = {
        {44100, 735, 1, "264600:dc622508b415f475"}, {44100, 735, 0, "264600:538c7c6f3925816c"},
        {48000, 800, 2, "288000:9e4e7b5324363269"}, {22050, 367, 1, "132120:0236f7a84ea8b1eb"},
        {44100, 367, 1, "132120:ecf4ce83baffe09e"},   // half frames, as under fast-forward
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_digest(wide_sound(c.rate, c.frames, c.linear)), c.digest)
            << c.rate << " Hz, " << c.frames << " frames, mode " << c.linear;
    // Every channel is heard: leaving any one out changes the sound.
    const std::vector<int16_t> full = wide_sound(44100, 735, 1);
    for (int ch = 0; ch < 6; ch++) EXPECT_NE(wide_sound(44100, 735, 1, ch), full) << "channel " << ch;
}

}  // namespace
