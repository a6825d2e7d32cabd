// tests/app/present_test.cpp - the frame presentation kit: frame skip, depth
// check, format record, placement and the row loop against a plain model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/present.h"
#include "support/testutil.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

// A source picture of w x h elements with a wider pitch, every element
// different, and a table whose entries use every byte of a 32-bit pixel.
struct Picture {
    int w, h, pitch;
    std::vector<uint8_t> b8;
    std::vector<uint16_t> b16;
    std::vector<uint32_t> lut;
    Picture(int w_, int h_, uint32_t entries) : w(w_), h(h_), pitch(w_ + 7) {
        b8.resize(size_t(pitch) * size_t(h));
        b16.resize(b8.size());
        for (size_t i = 0; i < b8.size(); i++) {
            b8[i] = uint8_t(i * 37 + 11);
            b16[i] = uint16_t(i * 40503u + 0x8000u * (i & 1));  // bit 15 set on some: the mask drops it
        }
        lut.resize(entries);
        for (uint32_t i = 0; i < entries; i++) lut[i] = (i * 2654435761u) ^ 0x00A5C3u;
    }
    uint32_t element(int bytes, int x, int y) const {
        const size_t i = size_t(y) * size_t(pitch) + size_t(x);
        return bytes == 2 ? b16[i] : b8[i];
    }
};

// The plain model of present_rows: where every source element goes.
std::vector<uint8_t> model(const TestSurface& s, const PresentArea& a, const Picture& pic, int bytes, int step,
                           uint32_t mask, bool hires, int sx, int sy) {
    std::vector<uint8_t> out = s.bytes;
    const FrameTarget& t = s.t;
    const int px = t.bpp / 8;
    auto put = [&](int x, int y, uint32_t v) {
        uint8_t* p = out.data() + ptrdiff_t(y) * t.pitch + ptrdiff_t(x) * px;
        for (int i = 0; i < px; i++) p[i] = uint8_t(v >> (8 * i));
    };
    const bool twice = t.flags & FT_DOUBLE, lower = twice && !(t.flags & FT_SCANLINES);
    for (int r = 0; r < a.h; r++) {
        const int room_row = (t.flags & FT_BOTTOM_UP) ? a.dst_y + a.h - 1 - r : a.dst_y + r;
        auto value = [&](int e) { return pic.lut[pic.element(bytes, sx + e, sy + r) & mask]; };
        if (!twice) {
            for (int i = 0; i < a.w; i++) put(a.dst_x + i, room_row, value(i * step));
            continue;
        }
        for (int row = 2 * room_row; row < 2 * room_row + (lower ? 2 : 1); row++) {
            if (hires) {
                for (int j = 0; j < 2 * a.w; j++) put(2 * a.dst_x + j, row, value(j));
            } else {
                for (int i = 0; i < a.w; i++) {
                    put(2 * (a.dst_x + i), row, value(i * step));
                    put(2 * (a.dst_x + i) + 1, row, value(i * step));
                }
            }
        }
    }
    return out;
}

// A surface and the picture placed in it.
struct Shape {
    int surface_w, surface_h;
    uint32_t flags;
    int pic_w, pic_h;
};

// The elements of a picture: their size, step, mask and hi-res pairs.
struct Form {
    int bytes, step;
    uint32_t mask;
    bool hires;
};

// The shown part of `pic` for the area, in the form given.
PresentSource picture_source(const Picture& pic, const Form& f, const PresentArea& a) {
    const size_t first = size_t(a.src_y) * size_t(pic.pitch) + size_t(f.step * a.src_x);
    PresentSource src;
    src.pixels = f.bytes == 2 ? static_cast<const void*>(pic.b16.data() + first)
                              : static_cast<const void*>(pic.b8.data() + first);
    src.bytes = f.bytes;
    src.pitch = pic.pitch;
    src.step = f.step;
    src.mask = f.mask;
    src.lut = pic.lut.data();
    src.hires = f.hires;
    return src;
}

TEST(PresentSkip, OneFrameInSkipPlusOne) {
    struct Case {
        int32_t skip;
        std::vector<int> results;
    };
    for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{2, {-1, -1, 0, -1, -1, 0}}, Case{-1, {0, 0, 0}},
                          Case{1, {-1, 0, -1, 0}}}) {
        uint32_t counter = 0;
        std::vector<int> got;
        for (size_t i = 0; i < c.results.size(); i++) got.push_back(present_skip(&counter, c.skip));
        EXPECT_EQ(got, c.results) << "skip " << c.skip;
    }
    // A counter far above the skip (a lowered skip) draws at once.
    uint32_t counter = 0xFFFFFFF0u;
    EXPECT_EQ(present_skip(&counter, 10), 0);
    EXPECT_EQ(counter, 0u);
}

TEST(PresentDepth, OnlyTheFourDepthsWithPixels) {
    uint8_t px[4];
    FrameTarget t;
    t.pixels = px;
    for (int bpp : {8, 16, 24, 32}) {
        t.bpp = bpp;
        EXPECT_TRUE(present_depth_ok(&t)) << bpp;
    }
    for (int bpp : {0, 1, 4, 15, 12, 64}) {
        t.bpp = bpp;
        EXPECT_FALSE(present_depth_ok(&t)) << bpp;
    }
    t.bpp = 32;
    t.pixels = nullptr;
    EXPECT_FALSE(present_depth_ok(&t));
    EXPECT_FALSE(present_depth_ok(nullptr));
}

TEST(PresentFormat, ChangedOnlyWhenAFormatFieldDiffers) {
    PresentFormat cache;
    FrameTarget t;
    t.bpp = 16;
    t.red_mask = 0xF800;
    t.green_mask = 0x07E0;
    t.blue_mask = 0x001F;
    EXPECT_TRUE(present_format_changed(&cache, &t));   // nothing built yet
    EXPECT_FALSE(present_format_changed(&cache, &t));
    t.flags = FT_DOUBLE | FT_SCANLINES;                // flags and size are no part of the format
    t.width = 640;
    EXPECT_FALSE(present_format_changed(&cache, &t));
    struct Change {
        const char* what;
        void (*apply)(FrameTarget*);
    };
    const Change changes[] = {
        {"depth", [](FrameTarget* f) { f->bpp = 32; }},
        {"palette base", [](FrameTarget* f) { f->palette_base = 20; }},
        {"red mask", [](FrameTarget* f) { f->red_mask = 0xFF0000; }},
        {"green mask", [](FrameTarget* f) { f->green_mask = 0xFF00; }},
        {"blue mask", [](FrameTarget* f) { f->blue_mask = 0xFF; }},
    };
    for (const Change& c : changes) {
        c.apply(&t);
        EXPECT_TRUE(present_format_changed(&cache, &t)) << c.what;
        EXPECT_FALSE(present_format_changed(&cache, &t)) << c.what;
    }
    cache = PresentFormat{};                           // cleared: rebuilt at the next frame
    EXPECT_TRUE(present_format_changed(&cache, &t));
}

TEST(PresentPlace, CentresOrCropsEachDirection) {
    struct Case {
        int w, h;
        uint32_t flags;
        int pic_w, pic_h;
        PresentArea want;
    };
    const Case cases[] = {
        {256, 224, 0, 256, 224, {0, 0, 0, 0, 256, 224}},        // exact fit
        {320, 240, 0, 256, 222, {0, 0, 32, 9, 256, 222}},       // centred both ways
        {160, 100, 0, 256, 222, {48, 61, 0, 0, 160, 100}},      // the middle shown
        {200, 300, 0, 256, 224, {28, 0, 0, 38, 200, 224}},      // cropped across, centred down
        {321, 241, 0, 256, 224, {0, 0, 32, 8, 256, 224}},       // odd room: halves truncate
        {255, 223, 0, 256, 224, {0, 0, 0, 0, 255, 223}},        // one short: nothing skipped
        {128, 128, 0, 160, 144, {16, 8, 0, 0, 128, 128}},
        {640, 480, FT_DOUBLE, 320, 240, {0, 0, 0, 0, 320, 240}},  // room halved
        {641, 485, FT_DOUBLE, 256, 224, {0, 0, 32, 9, 256, 224}},
        {300, 200, FT_DOUBLE, 256, 224, {53, 62, 0, 0, 150, 100}},
        {1, 1, FT_DOUBLE, 256, 224, {0, 0, 0, 0, 0, 0}},        // no room
        {256, 224, 0, 256, 0, {0, 0, 0, 0, 0, 0}},              // a damaged picture height
    };
    for (const Case& c : cases) {
        FrameTarget t;
        t.width = c.w;
        t.height = c.h;
        t.flags = c.flags;
        const PresentArea a = present_place(&t, c.pic_w, c.pic_h);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h) + " flags " + std::to_string(c.flags);
        EXPECT_EQ(a.src_x, c.want.src_x) << at;
        EXPECT_EQ(a.src_y, c.want.src_y) << at;
        EXPECT_EQ(a.dst_x, c.want.dst_x) << at;
        EXPECT_EQ(a.dst_y, c.want.dst_y) << at;
        EXPECT_EQ(a.w, c.want.w) << at;
        EXPECT_EQ(a.h, c.want.h) << at;
    }
}

// Every path of the row loop against the model: element sizes, depths,
// doubling with and without scan lines, bottom-up rows, element steps,
// hi-res pairs, widths that are no multiple of four, cropped pictures, with
// the vector loops and without; no byte outside the area (row padding
// included) is written.
TEST(PresentRows, EveryPathMatchesTheModel) {
    const Shape shapes[] = {
        {21, 9, 0, 13, 5},                                       // centred, odd sizes
        {10, 4, 0, 13, 7},                                       // cropped both ways
        {40, 18, FT_DOUBLE, 13, 7},
        {40, 18, FT_DOUBLE | FT_SCANLINES, 13, 7},
        {17, 11, FT_BOTTOM_UP, 9, 6},                            // odd margin below
        {36, 20, FT_DOUBLE | FT_BOTTOM_UP, 11, 7},
        {36, 20, FT_DOUBLE | FT_SCANLINES | FT_BOTTOM_UP, 11, 7},
        {15, 9, FT_DOUBLE, 11, 7},                               // doubled and cropped
        {8, 3, 0, 8, 3},                                         // exactly four and eight wide
        {3, 2, 0, 3, 2},                                         // only the tail loop
        {140, 4, 0, 130, 3},                                     // twice 64 and a tail
        {64, 2, 0, 64, 2},                                       // exactly 64 wide
        {100, 3, FT_BOTTOM_UP, 141, 3},                          // 64 and a tail of 36, cropped
    };
    const Form forms[] = {
        {1, 1, 0xFF, false}, {1, 1, 0x3F, false}, {1, 1, 0x0F, false}, {2, 1, 0x1FF, false},
        {2, 2, 0x7FFF, false},
        {2, 2, 0x7FFF, true},  // pairs of half-pixels
    };
    for (bool vectors : {true, false})
        for (const Shape& sh : shapes)
            for (const Form& f : forms)
                for (int bpp : {8, 16, 24, 32}) {
                    present_allow_vectors(vectors);
                    TestSurface s(sh.surface_w, sh.surface_h, bpp, sh.flags, kUntouched);
                    const PresentArea a = present_place(&s.t, sh.pic_w, sh.pic_h);
                    Picture pic(f.step * sh.pic_w + 3, sh.pic_h, f.mask + 1);
                    const PresentSource src = picture_source(pic, f, a);
                    const std::vector<uint8_t> want =
                        model(s, a, pic, f.bytes, f.step, f.mask, f.hires, f.step * a.src_x, a.src_y);
                    present_rows(&s.t, &a, &src);
                    present_allow_vectors(true);
                    ASSERT_EQ(s.bytes, want) << sh.surface_w << "x" << sh.surface_h << " flags " << sh.flags
                                             << " bpp " << bpp << " elements " << f.bytes << " step " << f.step
                                             << " mask " << f.mask << (f.hires ? " hi-res" : "")
                                             << (vectors ? "" : " plain");
                }
}

// Eight-bit elements into 32-bit surfaces through tables with and without
// top bytes (the usual surface has none), over widths that take whole runs
// of 64 and tails, with the vector loops and without.
TEST(PresentRows, EightBitTablesWithAndWithoutTopBytes) {
    for (bool vectors : {true, false})
        for (uint32_t top : {0xFFFFFFFFu, 0x00FFFFFFu})
            for (int w : {64, 150, 37}) {
                TestSurface s(w + 4, 3, 32, 0, kUntouched);
                const PresentArea a = present_place(&s.t, w, 3);
                Picture pic(w + 3, 3, 256);
                for (uint32_t& e : pic.lut) e &= top;
                const Form f{1, 1, 0xFF, false};
                const PresentSource src = picture_source(pic, f, a);
                const std::vector<uint8_t> want = model(s, a, pic, 1, 1, 0xFF, false, a.src_x, a.src_y);
                present_allow_vectors(vectors);
                present_rows(&s.t, &a, &src);
                present_allow_vectors(true);
                ASSERT_EQ(s.bytes, want) << "width " << w << " top " << (top >> 24) << (vectors ? "" : " plain");
            }
}

// Nine-bit elements whose table is the OR of three field tables: the rows
// that take the fields (32 bits, normal size) and those that keep to the
// table give the same as the model, in the eight-wide loop and the tail.
TEST(PresentRows, FieldTablesGiveTheTableEntries) {
    uint32_t fields[24];
    for (uint32_t k = 0; k < 24; k++)   // each in its byte, and top bits that overlap
        fields[k] = ((k * 2654435761u + 0x5A5A5A5Au) & (0xFFu << (8 * (k / 8)))) | 0x01000000u << (k % 8);
    const Shape shapes[] = {
        {45, 6, 0, 37, 5},  // four times eight and a tail of five
        {30, 5, 0, 37, 5},  // cropped
        {8, 3, 0, 8, 3},
        {3, 2, 0, 3, 2},    // only the tail
        {50, 9, FT_BOTTOM_UP, 19, 6},
        {40, 12, FT_DOUBLE, 17, 5},
    };
    for (bool vectors : {true, false})
        for (const Shape& sh : shapes)
            for (int bpp : {8, 16, 24, 32}) {
                TestSurface s(sh.surface_w, sh.surface_h, bpp, sh.flags, kUntouched);
                const PresentArea a = present_place(&s.t, sh.pic_w, sh.pic_h);
                Picture pic(sh.pic_w + 3, sh.pic_h, 512);
                for (uint32_t c = 0; c < 512; c++)
                    pic.lut[c] = fields[c & 7] | fields[8 + (c >> 3 & 7)] | fields[16 + (c >> 6)];
                const size_t first = size_t(a.src_y) * size_t(pic.pitch) + size_t(a.src_x);
                PresentSource src;
                src.pixels = pic.b16.data() + first;
                src.bytes = 2;
                src.pitch = pic.pitch;
                src.mask = 0x1FF;
                src.lut = pic.lut.data();
                src.fields = fields;
                const std::vector<uint8_t> want = model(s, a, pic, 2, 1, 0x1FF, false, a.src_x, a.src_y);
                present_allow_vectors(vectors);
                present_rows(&s.t, &a, &src);
                present_allow_vectors(true);
                ASSERT_EQ(s.bytes, want) << sh.surface_w << "x" << sh.surface_h << " flags " << sh.flags
                                         << " bpp " << bpp << (vectors ? "" : " plain");
            }
}

// Around a hole: what present_rows writes, except the surface pixels of the
// hole's room rectangle, which keep what they held. Holes inside the area,
// over its edges, beyond it, covering it and empty; every depth, doubled
// with and without scan lines, bottom-up, pairs of half-pixels.
TEST(PresentRows, AroundAHoleLeavesItsPixels) {
    const Shape shapes[] = {
        {30, 20, 0, 26, 17},
        {21, 9, 0, 13, 5},
        {60, 40, FT_DOUBLE, 26, 17},
        {60, 40, FT_DOUBLE | FT_SCANLINES, 26, 17},
        {30, 20, FT_BOTTOM_UP, 26, 15},
        {60, 40, FT_DOUBLE | FT_BOTTOM_UP, 26, 15},
        {20, 12, 0, 26, 17},                     // cropped
    };
    const PresentArea holes[] = {
        {0, 0, 8, 5, 10, 6},     // inside (for the larger shapes)
        {0, 0, 0, 0, 9, 4},      // at the top left of the room
        {0, 0, 20, 10, 40, 40},  // over the right and bottom edges
        {0, 0, 3, -2, 5, 30},    // a column through the whole height
        {0, 0, 100, 100, 5, 5},  // beyond the area: nothing left out
        {0, 0, -5, -5, 100, 100},  // all of it
        {0, 0, 5, 5, 0, 7},      // empty
    };
    const Form forms[] = {{1, 1, 0x0F, false}, {1, 1, 0xFF, false}, {2, 2, 0x7FFF, false}, {2, 2, 0x7FFF, true}};
    for (const Shape& sh : shapes)
        for (const PresentArea& hole : holes)
            for (const Form& f : forms)
                for (int bpp : {8, 16, 24, 32}) {
                    TestSurface s(sh.surface_w, sh.surface_h, bpp, sh.flags, kUntouched);
                    const PresentArea a = present_place(&s.t, sh.pic_w, sh.pic_h);
                    Picture pic(f.step * sh.pic_w + 3, sh.pic_h, f.mask + 1);
                    const PresentSource src = picture_source(pic, f, a);
                    std::vector<uint8_t> want =
                        model(s, a, pic, f.bytes, f.step, f.mask, f.hires, f.step * a.src_x, a.src_y);
                    const int scale = (sh.flags & FT_DOUBLE) ? 2 : 1, px = bpp / 8;
                    for (int y = 0; y < sh.surface_h; y++)
                        for (int x = 0; x < sh.surface_w; x++) {
                            const int rx = x / scale, ry = y / scale;
                            if (rx < hole.dst_x || rx >= hole.dst_x + hole.w || ry < hole.dst_y ||
                                ry >= hole.dst_y + hole.h)
                                continue;
                            const size_t at = size_t(y) * size_t(s.t.pitch) + size_t(x * px);
                            std::memcpy(want.data() + at, s.bytes.data() + at, size_t(px));
                        }
                    const std::string at = std::to_string(sh.surface_w) + "x" + std::to_string(sh.surface_h) +
                                           " flags " + std::to_string(sh.flags) + " hole " +
                                           std::to_string(hole.dst_x) + "," + std::to_string(hole.dst_y) + " " +
                                           std::to_string(hole.w) + "x" + std::to_string(hole.h) + " bpp " +
                                           std::to_string(bpp) + " mask " + std::to_string(f.mask) +
                                           (f.hires ? " hi-res" : "");
                    const std::vector<uint8_t> before = s.bytes;
                    present_rows_around(&s.t, &a, &src, &hole);
                    ASSERT_EQ(s.bytes, want) << at;
                    // Kept: converted at the first call, copied at the second,
                    // each time into a surface as it was before.
                    PresentKept kept;
                    for (int call = 0; call < 2; call++) {
                        s.bytes = before;
                        present_rows_kept(&s.t, &a, &src, &hole, &kept);
                        ASSERT_EQ(s.bytes, want) << at << " kept, call " << call;
                    }
                    present_kept_free(&kept);
                }
}

// A kept picture is converted again when its owner says it changed, and for
// a surface of another format, size or layout; otherwise the pixels of the
// last conversion come again. The table changes before every call, so a
// copy shows the table of the last conversion.
TEST(PresentRows, KeptPicturesFollowTheirSurfaceAndOwner) {
    Picture pic(30, 20, 256);
    const Form f{1, 1, 0xFF, false};
    PresentKept kept;
    struct Step {
        const char* what;
        int w, h, bpp;
        uint32_t flags;
        bool changed;     // the owner clears `valid` first
        bool copied;      // the last conversion's pixels are expected
    };
    const Step steps[] = {
        {"first", 40, 30, 32, 0, false, false},
        {"same surface", 40, 30, 32, 0, false, true},
        {"changed", 40, 30, 32, 0, true, false},
        {"depth", 40, 30, 16, 0, false, false},
        {"size", 44, 30, 16, 0, false, false},
        {"doubled", 88, 60, 16, FT_DOUBLE, false, false},
        {"scan lines", 88, 60, 16, FT_DOUBLE | FT_SCANLINES, false, false},
        {"bottom-up", 44, 30, 16, FT_BOTTOM_UP, false, false},
        {"same again", 44, 30, 16, FT_BOTTOM_UP, false, true},
    };
    Picture shown = pic;   // with the table of the last conversion
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        for (uint32_t& e : pic.lut) e = e * 3 + 1;
        if (st.changed) kept.valid = false;
        if (!st.copied) shown = pic;
        TestSurface s(st.w, st.h, st.bpp, st.flags, kUntouched);
        const PresentArea a = present_place(&s.t, 24, 16);
        const PresentSource src = picture_source(pic, f, a);
        const std::vector<uint8_t> want = model(s, a, shown, 1, 1, 0xFF, false, a.src_x, a.src_y);
        present_rows_kept(&s.t, &a, &src, nullptr, &kept);
        EXPECT_EQ(s.bytes, want);
    }
    present_kept_free(&kept);
    EXPECT_EQ(kept.pixels, nullptr);
}

TEST(PresentRows, HiResShowsHalfPixelsOnlyAtDoubleSize) {
    // Pairs (left, right): the left half-pixel is 2k, the right 2k + 1.
    const uint16_t pairs[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint32_t lut[8] = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
    PresentSource src;
    src.pixels = pairs;
    src.bytes = 2;
    src.step = 2;
    src.mask = 7;
    src.lut = lut;
    src.hires = true;

    TestSurface normal(4, 1, 32);
    PresentArea a = present_place(&normal.t, 4, 1);
    present_rows(&normal.t, &a, &src);
    for (int x = 0; x < 4; x++) EXPECT_EQ(target_pixel(normal.t, x, 0), lut[2 * x]) << x;

    TestSurface twice(8, 2, 32, FT_DOUBLE);
    a = present_place(&twice.t, 4, 1);
    present_rows(&twice.t, &a, &src);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(target_pixel(twice.t, x, y), lut[x]) << x << "," << y;
}

TEST(PresentRows, AnAreaThatDoesNotFitWritesNothing) {
    const uint8_t picture[64] = {};
    const uint32_t lut[256] = {};
    PresentSource src;
    src.pixels = picture;
    src.pitch = 8;
    src.mask = 0xFF;
    src.lut = lut;
    TestSurface s(8, 8, 32, FT_DOUBLE);
    const std::vector<uint8_t> before = s.bytes;
    const PresentArea too_wide{0, 0, 1, 0, 4, 4};   // room is 4 x 4: one column over
    const PresentArea too_low{0, 0, 0, 2, 4, 3};
    const PresentArea negative{0, 0, -1, 0, 2, 2};
    for (const PresentArea& a : {too_wide, too_low, negative}) {
        present_rows(&s.t, &a, &src);
        EXPECT_EQ(s.bytes, before);
    }
    // No table, no pixels or an odd depth: nothing either.
    const PresentArea fits = present_place(&s.t, 4, 4);
    PresentSource no_lut = src;
    no_lut.lut = nullptr;
    present_rows(&s.t, &fits, &no_lut);
    s.t.bpp = 15;
    present_rows(&s.t, &fits, &src);
    EXPECT_EQ(s.bytes, before);
}

}  // namespace
