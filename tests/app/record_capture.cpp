// Screen captures: BMP headers and pixels at every depth, the capture that
// waits for a drawn frame, and the failures that give "Capture Error".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/font.h"
#include "app/record.h"
#include "game/game.h"
#include "record_util.h"
#include "support/testutil.h"

namespace {

using namespace rectest;


// How a surface pixel becomes a file pixel.
enum Layout { COPY, RGB555, RGB565, BGR565, BGR24, BGR32 };

// The frame target's pixels point into mem, so the vector must keep its size while t is in use,
// and a copied Surface would still point at the first one's memory.
struct Surface {
    std::vector<uint8_t> mem;
    FrameTarget t;
    Surface(int w, int h, int bpp, int pitch_extra, uint32_t r, uint32_t g, uint32_t b, uint32_t flags = 0,
            int base = 10) {
        t.width = w;
        t.height = h;
        t.bpp = bpp;
        // The extra bytes lie between rows on the surface and must not reach the file: 10 pixels
        // at 16 bpp with 4 extra give a pitch of 24, while the file row has 20 bytes.
        t.pitch = w * bpp / 8 + pitch_extra;
        t.red_mask = r;
        t.green_mask = g;
        t.blue_mask = b;
        t.flags = flags;
        t.palette_base = base;
        mem.resize(size_t(t.pitch) * size_t(h));
        // The product alone repeats every 256 bytes, so a surface with a pitch of 256 or 512 would
        // have identical rows and a wrong row order would go unseen. The second term breaks that:
        // byte 0 is 5, byte 256 is 16.
        for (size_t i = 0; i < mem.size(); i++) mem[i] = uint8_t(i * 37 + i / 251 * 11 + 5);
        t.pixels = mem.data();
    }
};

// The file's rows as they must be: bottom row first, converted, padded.
std::vector<uint8_t> expected_rows(const FrameTarget& t, Layout layout) {
    int bytes = t.bpp / 8;
    // Rows are rounded up to four bytes. A row is a whole number of bytes, so adding 24 bits is
    // enough: 250 pixels at 24 bpp are 6000 bits, 6024 / 32 is 188, and the stride is 752 for 750
    // bytes of pixels.
    size_t stride = size_t((t.bpp * t.width + 24) / 32 * 4);
    std::vector<uint8_t> out;
    for (int r = 0; r < t.height; r++) {
        // A surface stored bottom-up already has its rows in file order; otherwise file row 0 is
        // the last row in memory.
        int line = (t.flags & FT_BOTTOM_UP) ? r : t.height - 1 - r;
        const uint8_t* src = t.pixels + line * t.pitch;
        // The row starts as zeros, so the comparison also demands that the padding bytes in the
        // file are zero.
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < t.width; x++) {
            const uint8_t* s = src + x * bytes;
            uint8_t* d = row.data() + x * bytes;
            // At 8 bpp there is no second byte to read; for the last pixel of a surface without
            // extra pitch it would lie past the end of mem.
            uint32_t px16 = uint32_t(s[0] | (bytes > 1 ? s[1] << 8 : 0));
            switch (layout) {
            case COPY: std::memcpy(d, s, size_t(bytes)); break;
            case RGB555:  // the unused top bit is cleared
                d[0] = s[0];
                d[1] = s[1] & 0x7F;
                break;
            case RGB565: {
                // Green drops its lowest bit, hence the shift by 6 and not 5, and red moves down
                // by one: 0xFFFF becomes 0x7FFF.
                uint32_t v = ((px16 >> 11) & 31) << 10 | ((px16 >> 6) & 31) << 5 | (px16 & 31);
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
                break;
            }
            case BGR565: {
                // As above with the ends exchanged: red comes from the low five bits, so 0x001F
                // becomes 0x7C00.
                uint32_t v = (px16 & 31) << 10 | ((px16 >> 6) & 31) << 5 | ((px16 >> 11) & 31);
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
                break;
            }
            case BGR24:
            case BGR32:  // red in the low byte on the surface, blue first in the file
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (layout == BGR32) d[3] = 0;
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

class Capture : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        reset_framework();
        activate_host(make_file_host(dir.file("game.bin").c_str(), nullptr, nullptr));
    }
    void TearDown() override { reset_framework(); }
    // Sets the name first, because mach_capture_begin takes no argument and judges the name in fw.
    // A name with the BMP extension leaves the pending count at 3, another one at 0.
    static void arm(const std::string& name) {
        std::snprintf(fw.capture_name, sizeof fw.capture_name, "%s", name.c_str());
        mach_capture_begin();
    }
};

}  // namespace

TEST_F(Capture, HeadersAndPixelsAtEveryDepth) {
    struct Case {
        const char* name;
        int w, h, bpp, pitch_extra;
        uint32_t r, g, b, flags;
        int base;
        Layout layout;
        size_t size;  // 0: not checked beyond the layout
    };
    // The sizes are written out by hand so that they check the stride formula as well: 62518 is
    // 1078 + 256 x 240. The doubled surfaces expect a plain copy at full surface size, not a
    // picture scaled back down.
    const Case cases[] = {
        {"8 bpp", 256, 240, 8, 0, 0, 0, 0, 0, 10, COPY, 62518},
        {"8 bpp odd width, other base", 3, 2, 8, 5, 0, 0, 0, 0, 30, COPY, 1078 + 8},
        {"16 bpp 5-6-5", 256, 240, 16, 0, 0xF800, 0x07E0, 0x001F, 0, 10, RGB565, 122934},
        {"16 bpp 5-5-5", 10, 3, 16, 4, 0x7C00, 0x03E0, 0x001F, 0, 10, RGB555, 54 + 60},
        {"16 bpp blue high", 5, 2, 16, 0, 0x001F, 0x07E0, 0xF800, 0, 10, BGR565, 54 + 24},
        {"24 bpp, padded rows", 250, 4, 24, 0, 0xFF0000, 0xFF00, 0xFF, 0, 10, COPY, 54 + 752 * 4},
        {"24 bpp blue high", 7, 3, 24, 3, 0xFF, 0xFF00, 0xFF0000, 0, 10, BGR24, 54 + 24 * 3},
        {"32 bpp double size", 512, 480, 32, 0, 0xFF0000, 0xFF00, 0xFF, FT_DOUBLE, 10, COPY, 54 + 2048 * 480},
        {"32 bpp double with scan lines", 64, 32, 32, 16, 0xFF0000, 0xFF00, 0xFF, FT_DOUBLE | FT_SCANLINES, 10, COPY, 0},
        {"32 bpp blue high", 9, 2, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0, 10, BGR32, 54 + 72},
        {"rows stored bottom-up", 6, 4, 16, 0, 0xF800, 0x07E0, 0x001F, FT_BOTTOM_UP, 10, RGB565, 54 + 48},
    };
    for (const Case& c : cases) {
        Surface s(c.w, c.h, c.bpp, c.pitch_extra, c.r, c.g, c.b, c.flags, c.base);
        std::string path = dir.file(std::string(c.name) + ".bmp");
        arm(path);
        // The count must be 3 before the write and 0 after it, so a write that did nothing cannot
        // pass.
        ASSERT_EQ(fw.mach_capture_pending, 3) << c.name;
        mach_capture_write(&s.t);
        EXPECT_EQ(fw.mach_capture_pending, 0) << c.name;
        EXPECT_EQ(fw.mach_message_text, nullptr) << c.name;

        std::vector<uint8_t> f = read_file(path);
        // The file header has 14 bytes and the info header 40; at 8 bpp a palette of 256 four-byte
        // entries follows, 54 + 1024 = 1078.
        uint32_t offset = c.bpp == 8 ? 1078 : 54;
        uint32_t stride = uint32_t((c.bpp * c.w + 24) / 32 * 4);
        // This has to stop the test on failure, since the header and palette checks below index
        // into f without looking at its size.
        ASSERT_EQ(f.size(), offset + size_t(stride) * size_t(c.h)) << c.name;
        if (c.size) {
            EXPECT_EQ(f.size(), c.size) << c.name;
        }
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), f.size()) << c.name;
        EXPECT_EQ(le32(f, 6), 0u);
        EXPECT_EQ(le32(f, 10), offset) << c.name;
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), uint32_t(c.w)) << c.name;
        EXPECT_EQ(le32(f, 22), uint32_t(c.h)) << c.name;
        EXPECT_EQ(le16(f, 26), 1u);
        EXPECT_EQ(le16(f, 28), uint32_t(c.bpp)) << c.name;
        // The six remaining header fields are zero. Zero compression means plain rows, and at 16
        // bpp that implies 5-5-5 pixels, which is why 5-6-5 surfaces are converted.
        for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(le32(f, at), 0u) << c.name << " at " << at;
        if (c.bpp == 8) {  // the colour cube from the palette base, zeros around it
            for (int e = 0; e < 256; e++) {
                // Entries are stored blue, green, red, zero, with red changing fastest through the
                // 6 x 6 x 6 cube. With base 10, entry 100 is i = 90: blue 90 / 36 = 2 gives 102,
                // green 15 % 6 = 3 gives 153, red 0.
                int i = e - c.base;
                uint8_t want[4] = {0, 0, 0, 0};
                if (i >= 0 && i < 216) {
                    want[0] = uint8_t(i / 36 * 51);
                    want[1] = uint8_t(i / 6 % 6 * 51);
                    want[2] = uint8_t(i % 6 * 51);
                }
                EXPECT_EQ(0, std::memcmp(&f[54 + size_t(e) * 4], want, 4)) << c.name << " palette " << e;
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + offset, f.end()), expected_rows(s.t, c.layout)) << c.name;
    }
}

// The colours an ordinary viewer shows for a 16-bit capture of a 5-6-5 surface.
TEST_F(Capture, SixteenBitColoursReadAsFiveFiveFive) {
    Surface s(4, 1, 16, 0, 0xF800, 0x07E0, 0x001F);
    const uint16_t px[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // red, green, blue, white
    // The pixels are overwritten in place, so s.t.pixels stays valid; four 16-bit pixels fill the
    // 8 bytes of the surface exactly, and the file row needs no padding.
    std::memcpy(s.mem.data(), px, sizeof px);
    arm(dir.file("c.bmp"));
    mach_capture_write(&s.t);
    std::vector<uint8_t> f = read_file(dir.file("c.bmp"));
    ASSERT_EQ(f.size(), 54u + 8u);
    EXPECT_EQ(le16(f, 54), 0x7C00u);
    EXPECT_EQ(le16(f, 56), 0x03E0u);
    EXPECT_EQ(le16(f, 58), 0x001Fu);
    EXPECT_EQ(le16(f, 60), 0x7FFFu);
}

TEST_F(Capture, OnlyBmpNamesAreArmedAndTheLaterNameWins) {
    arm(dir.file("shot.png"));
    EXPECT_EQ(fw.mach_capture_pending, 0);
    arm(dir.file("first.bmp"));
    // The second name replaces the first before anything is written, and its upper-case extension
    // counts as BMP too.
    arm(dir.file("second.BMP"));
    EXPECT_EQ(fw.mach_capture_pending, 3);
    Surface s(8, 8, 8, 0, 0, 0, 0);
    mach_capture_write(&s.t);
    EXPECT_FALSE(file_exists(dir.file("first.bmp")));
    EXPECT_TRUE(file_exists(dir.file("second.BMP")));
    arm(dir.file("a.bmp"));
    arm(dir.file("a.txt"));  // the later name is no BMP: nothing is captured
    EXPECT_EQ(fw.mach_capture_pending, 0);
    // Refusing a name is silent: the error text is for captures that were armed and then failed.
    EXPECT_EQ(fw.mach_message_text, nullptr);
}

TEST_F(Capture, FailuresShowCaptureError) {
    struct Case { const char* name; std::string path; int bpp; rlim_t limit; };
    // Each limit falls in a different part of the file: 20 inside the 54 header bytes, 100 inside
    // the palette that runs from 54 to 1078, and 60000 among the rows of a 122934-byte file. A
    // limit of 0 means none is set.
    const Case cases[] = {
        {"missing directory", dir.file("none/x.bmp"), 16, 0},
        {"header write fails", dir.file("h.bmp"), 16, 20},
        {"rows fail part way", dir.file("r.bmp"), 16, 60000},
        {"palette fails", dir.file("p.bmp"), 8, 100},
        {"depth not drawable", dir.file("d.bmp"), 12, 0},
    };
    for (const Case& c : cases) {
        // An older file is put in place wherever the directory exists, to show below that a failed
        // capture leaves it alone.
        if (c.path.find("none/") == std::string::npos) write_file(c.path, std::string("older"));
        // For the 12 bpp case the memory and pitch are made for 16 bpp and only the depth is
        // changed afterwards, so the buffer holds whole pixels and the depth is the one thing
        // wrong.
        Surface s(256, 240, c.bpp == 12 ? 16 : c.bpp, 0, 0xF800, 0x07E0, 0x001F);
        s.t.bpp = c.bpp;
        // The previous case left its error text here; without clearing it, a failure that reports
        // nothing would pass.
        fw.mach_message_text = nullptr;
        arm(c.path);
        if (c.limit) {
            // The limit applies to the whole process, so it covers the capture alone and is lifted
            // at the closing brace, before files are read back or written for the next case.
            FileSizeLimit limit(c.limit);
            mach_capture_write(&s.t);
        } else {
            mach_capture_write(&s.t);
        }
        EXPECT_EQ(fw.mach_capture_pending, 0) << c.name;
        ASSERT_NE(fw.mach_message_text, nullptr) << c.name;
        EXPECT_STREQ(fw.mach_message_text, "Capture Error") << c.name;
        EXPECT_EQ(fio_is_open(), 0) << c.name;
        if (c.path.find("none/") == std::string::npos) {
            EXPECT_EQ(read_file(c.path), std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'})) << c.name;
        }
    }
}

// Left-out frames do not take the capture; the next drawn one does, with
// the "REC." mark of a running recording in it (the capture ends the recording).
TEST_F(Capture, WaitsForTheNextDrawnFrame) {
    Surface s(320, 240, 32, 0, 0xFF0000, 0xFF00, 0xFF);
    std::string path = dir.file("wait.bmp");
    arm(path);
    fw.mach_kind = MACH_SNDPLAY;  // the player draws no picture
    // A non-zero result means the frame was not drawn; the capture then stays armed at 3, and the
    // same request is still waiting in the second half of the test.
    EXPECT_NE(mach_present(&s.t), 0);
    EXPECT_EQ(fw.mach_capture_pending, 3);
    EXPECT_FALSE(file_exists(path));

    fw.mach_kind = MACH_GAME;
    ASSERT_EQ(game_init(), 0);
    std::snprintf(fw.record_name, sizeof fw.record_name, "%s", dir.file("r.raw").c_str());
    ASSERT_EQ(mach_record_start(), 0);
    mach_set_setting(1, 2);  // two frames left out after each drawn one
    int left_out = 0;
    // The result 0 marks the drawn frame, which must also have written the file. The bound of 20
    // ends the loop if no frame is ever drawn; with two left out after each drawn one, at most 2
    // may pass first.
    while (mach_present(&s.t) != 0 && left_out < 20) {
        left_out++;
        EXPECT_EQ(fw.mach_capture_pending, 3);
        EXPECT_FALSE(file_exists(path));
    }
    EXPECT_LE(left_out, 2);
    EXPECT_EQ(fw.mach_capture_pending, 0);
    EXPECT_EQ(fw.mach_record_mode, 0);
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 54u + 320u * 240u * 4u);
    // "REC." at (8, 8): the glyphs' stroke pixels are white in the file.
    const char* mark = "REC.";
    for (int ch = 0; ch < 4; ch++) {
        for (int row = 0; row < 8; row++) {
            for (int col = 0; col < 8; col++) {
                // A glyph row holds two bits per pixel, the leftmost in the lowest bits. Only
                // pixels of value 3 are checked.
                if (((font_glyphs[uint8_t(mark[ch])][row] >> (col * 2)) & 3) != 3) continue;
                int x = 8 + ch * 8 + col, y = 8 + row;
                // Rows are stored bottom first with 320 x 4 = 1280 bytes each: the mark's corner
                // (8, 8) is in file row 231, at 54 + 295680 + 32 = 295766.
                size_t at = 54 + size_t(239 - y) * 1280 + size_t(x) * 4;
                // The fourth byte of the pixel is masked off, as it carries no colour.
                EXPECT_EQ(le32(f, at) & 0xFFFFFF, 0xF8F8F8u) << "at " << x << "," << y;
            }
        }
    }
    game_fini();
    // The frame skip is set back so that it does not outlast this test.
    mach_set_setting(1, 0);
}
