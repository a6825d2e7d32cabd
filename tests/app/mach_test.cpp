// The request loop's detection, request posting, settings routing, the
// per-frame hooks and the on-screen message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fio.h"
#include "app/font.h"
#include "app/mach.h"
#include "game/game.h"
#include "support/testutil.h"

namespace {

// The filler 0x55 keeps the bytes after the magic from being zero. The magic goes in without its
// terminator and is cut to the image size, so an empty magic leaves plain filler. Size 0 skips the
// copy, because data() of an empty vector may be null.
std::vector<uint8_t> image_with(const char* magic, size_t size) {
    std::vector<uint8_t> v(size, 0x55);
    if (size) std::memcpy(v.data(), magic, std::min(std::strlen(magic), size));
    return v;
}

}  // namespace

// Each case writes a real file and detects it through a fresh file host. GAME.GB holds the NES
// magic and is still MACH_GB, while game.bin has no telling extension and falls back to the magic.
// A 16-byte image is MACH_GAME even when it is named .nes.
TEST(MachDetect, NamesDecideOverMagicAndShortImagesAreTheGame) {
    reset_framework();
    TempDir dir;
    struct Case { const char* name; const char* magic; size_t size; int kind; };
    for (auto c : {Case{"game.pce", "", 8192, MACH_PCE}, Case{"GAME.ROM", "", 100, MACH_PCE},
                   Case{"GAME.GB", "NES\x1A", 100, MACH_GB}, Case{"game.bin", "NES\x1A", 100, MACH_FC},
                   Case{"game.gbc", "", 100, MACH_GB}, Case{"gamegb", "", 100, MACH_GB},
                   Case{"x.SMD", "", 100, MACH_SFC}, Case{"x.smc", "NES\x1A", 100, MACH_SFC},
                   Case{"x.NeS", "", 100, MACH_FC}, Case{"log.bin", "QUOX Sound File PC", 100, MACH_SNDPLAY},
                   Case{"short.nes", "", 16, MACH_GAME}, Case{"empty.pce", "", 0, MACH_GAME},
                   Case{"junk.bin", "", 100, MACH_GAME}}) {
        std::string path = dir.file(c.name);
        write_file(path, image_with(c.magic, c.size));
        activate_host(make_file_host(path.c_str(), nullptr, nullptr));
        EXPECT_EQ(mach_detect_kind(), c.kind) << c.name;
        // Detection may open the image to look at it, but must not leave it open for whoever uses
        // fio next.
        EXPECT_FALSE(fio_is_open());
    }
    // Missing files and directories are no image at all.
    activate_host(make_file_host(dir.file("missing.pce").c_str(), nullptr, nullptr));
    EXPECT_EQ(mach_detect_kind(), MACH_GAME);
    activate_host(make_file_host(dir.path.c_str(), nullptr, nullptr));
    EXPECT_EQ(mach_detect_kind(), MACH_GAME);
}

TEST(MachDetect, MemoryImagesUseTheMagicAndForcedKindsWin) {
    reset_framework();
    auto nes = image_with("NES\x1A", 64);
    activate_host(make_memory_host(nes, nullptr));
    EXPECT_EQ(mach_detect_kind(), MACH_FC);
    // The text has 18 characters, so 17 bytes cut off its last letter and the log must be known by
    // the part before it. 17 is also one byte more than the size that counts as too short in the
    // file test.
    auto log = image_with("QUOX Sound File GB", 17);
    activate_host(make_memory_host(log, nullptr));
    EXPECT_EQ(mach_detect_kind(), MACH_SNDPLAY);
    std::vector<uint8_t> empty;
    activate_host(make_memory_host(empty, nullptr, 3));
    EXPECT_EQ(mach_detect_kind(), MACH_GB);  // forced without reading the image
    activate_host(make_memory_host(nes, nullptr, 9));
    EXPECT_EQ(mach_detect_kind(), MACH_FC);  // 6 to 15 are ignored
}

// Without a save path the name is cut at its last dot, wherever that is: "/x.d/game" becomes "/x".
// A dot in first place cuts nothing, so ".hidden" stays whole, as do names without a dot.
TEST(MachHost, CopyDerivesTheSavePath) {
    struct Case { const char* name; const char* save; };
    for (auto c : {Case{"/roms/game.pce", "/roms/game"}, Case{".hidden", ".hidden"}, Case{"a", "a"},
                   Case{"/x.d/game", "/x"}, Case{"temp", "temp"}}) {
        MachineHost src = make_file_host(c.name, nullptr, nullptr);
        MachineHost dst;
        char nb[1024], sb[1024];
        mach_copy_host(&dst, nb, sb, &src);
        EXPECT_STREQ(dst.save_path, c.save) << c.name;
        // This compares addresses, not text: the copied host points into the caller's buffer, so
        // nb has to live as long as dst.
        EXPECT_EQ(dst.name, nb);
    }
    MachineHost src = make_file_host("/roms/game.pce", "/home/u/.quox/pce/game", nullptr);
    MachineHost dst;
    char nb[1024], sb[1024];
    mach_copy_host(&dst, nb, sb, &src);
    EXPECT_STREQ(dst.save_path, "/home/u/.quox/pce/game");
}

// The result is 0 on a match, as with strcmp. The whole text from the last dot on has to be equal,
// so ".bmpx" does not pass for ".bmp".
TEST(MachExt, ComparesTheLastExtensionLowerCased) {
    EXPECT_EQ(mach_ext_is("a/b.BMP", ".bmp"), 0);
    EXPECT_EQ(mach_ext_is("a.wav.bmp", ".bmp"), 0);
    EXPECT_NE(mach_ext_is("a.bmpx", ".bmp"), 0);
    EXPECT_NE(mach_ext_is("noext", ".bmp"), 0);
    EXPECT_EQ(mach_ext_is("x.d/noext", ".d/noext"), 0);  // a '.' in a directory counts
}

TEST(MachRequest, TheFirstPostWinsAndNamesDefaultToTheSavePath) {
    reset_framework();
    activate_host(make_file_host("/roms/game.pce", "/s/pce/game", nullptr));
    // -1 stands for a running loop; a post sets it to 0 so that the loop stops and the request can
    // be served.
    fw.mach_running = -1;
    mach_request_save_state(nullptr);
    EXPECT_EQ(fw.mach_running, 0);
    EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);
    EXPECT_STREQ(fw.state_name, "/s/pce/game.sta");
    mach_request_reset();
    // Save and load share state_name, so a refused load must leave the name alone too, or the
    // pending save would write to "other.st1".
    mach_request_load_state("other.st1");
    EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);
    EXPECT_STREQ(fw.state_name, "/s/pce/game.sta");

    struct Case { void (*post)(); int code; const char* buf; const char* name; };
    for (auto c : {Case{[] { mach_request_capture(nullptr); }, MACH_REQ_CAPTURE, fw.capture_name, "/s/pce/game.bmp"},
                   Case{[] { mach_request_record(nullptr); }, MACH_REQ_RECORD, fw.record_name, "/s/pce/game.wav"},
                   Case{[] { mach_request_load_state("slot.st3"); }, MACH_REQ_LOAD_STATE, fw.state_name, "slot.st3"},
                   Case{mach_request_quit, MACH_REQ_QUIT, nullptr, nullptr},
                   Case{mach_request_reset, MACH_REQ_RESET, nullptr, nullptr}}) {
        // The last request has to be cleared before each post, since a pending one makes the next
        // post do nothing.
        fw.mach_request = 0;
        fw.mach_running = -1;
        c.post();
        EXPECT_EQ(fw.mach_request, c.code);
        EXPECT_EQ(fw.mach_running, 0);
        if (c.buf) {
            EXPECT_STREQ(c.buf, c.name);
        }
    }
    fw.mach_request = 0;
}

// The quit is kept in a flag of its own, so it neither replaces the pending request nor gets lost.
// If mach_running is set again afterwards, mach_end_frame clears it once more at the end of the
// frame.
TEST(MachRequest, ASignalQuitSurvivesAPendingRequest) {
    reset_framework();
    fw.mach_running = -1;
    mach_request_save_state("x.sta");
    mach_signal_quit();
    EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);  // the pending request is served first
    EXPECT_EQ(fw.mach_quit_signal, 1);
    fw.mach_running = -1;  // a CPU core that sets the flag again on entry
    mach_end_frame(256, 240);
    EXPECT_EQ(fw.mach_running, 0);
    reset_framework();
}

// Where read differs from value, the id does not give back what was written: 60 is set to 3 and
// reads 0, as do ids such as 5 and 73.
TEST(MachSettings, IdsReachTheirOwners) {
    reset_framework();
    struct Case { int id; int value; int read; };
    for (auto c : {Case{1, 7, 7}, Case{4, 12345, 12345}, Case{8, 7160, 7160}, Case{21, 1, 1},
                   Case{31, 2, 2}, Case{46, 3, 3}, Case{71, 0, 0}, Case{60, 3, 0}, Case{72, 1, 0},
                   Case{5, 9, 0}, Case{29, 9, 0}, Case{44, 9, 0}, Case{73, 9, 0}, Case{0, 9, 0}}) {
        mach_set_setting(c.id, c.value);
        EXPECT_EQ(mach_get_setting(c.id), c.read) << c.id;
    }
    // These three are set back by hand, so the values from the loop do not carry over into later
    // tests.
    mach_set_setting(1, 0);
    mach_set_setting(46, 0);
    mach_set_setting(71, 1);
}

namespace {

// t.pixels points into px, so a copied Surface would still draw into the original's pixels. The
// rows have no padding, and every byte starts at zero.
struct Surface {
    std::vector<uint8_t> px;
    FrameTarget t;
    Surface(int w, int h, int bpp) : px(size_t(w) * h * (bpp / 8)) {
        t.pixels = px.data();
        t.width = w;
        t.height = h;
        t.pitch = w * (bpp / 8);
        t.bpp = bpp;
        t.palette_base = 10;
        if (bpp == 16) { t.red_mask = 0xF800; t.green_mask = 0x07E0; t.blue_mask = 0x001F; }
        else { t.red_mask = 0xFF0000; t.green_mask = 0xFF00; t.blue_mask = 0xFF; }
    }
    // Copies only the bytes of one pixel into a cleared word, which at 24 bits gives 0xRRGGBB on a
    // little-endian machine. x and y are not checked.
    uint32_t at(int x, int y) const {
        const uint8_t* p = px.data() + y * t.pitch + x * (t.bpp / 8);
        uint32_t v = 0;
        std::memcpy(&v, p, size_t(t.bpp / 8));
        return v;
    }
    bool blank() const {
        for (uint8_t b : px) if (b) return false;
        return true;
    }
};

}  // namespace

// Colours are 15-bit with red in the low five bits. In 16 bits, green 31 becomes 62 of 63, so
// white is 0xFFDF and not 0xFFFF; at 24 and 32 bits, 31 becomes 0xF8. At 8 bits the results count
// from palette_base 10: white is 10 + 215, red 10 + 5.
TEST(Font, ColoursAtEveryDepth) {
    const uint16_t white[4] = {0, 0x7FFF, 0x7FFF, 0x7FFF};
    const uint16_t red[4] = {0, 0x001F, 0x001F, 0x001F};
    struct Case { int bpp; uint16_t const* colours; uint32_t expect; };
    for (auto c : {Case{8, white, 225}, Case{8, red, 15}, Case{16, white, 0xFFDF}, Case{16, red, 0xF800},
                   Case{24, white, 0xF8F8F8}, Case{32, red, 0xF80000}, Case{32, white, 0xF8F8F8}}) {
        Surface s(64, 32, c.bpp);
        font_draw_char(&s.t, 0, 0, 'A', c.colours);
        // Row 4 of 'A' is 0x2FFF: pixels 0-5 are strokes, pixel 6 a shade.
        EXPECT_EQ(s.at(1, 4), c.expect) << c.bpp;
        EXPECT_EQ(s.at(7, 4), 0u) << c.bpp;  // transparent
    }
}

// A glyph that does not fit is dropped whole, not clipped. The limit is strict: at x = 56 its
// eight columns would end on the last column of 64, and it is still left out; x = 55 is drawn.
TEST(Font, GlyphsStayInsideTheSurface) {
    const uint16_t white[4] = {0, 0x7FFF, 0x7FFF, 0x7FFF};
    Surface s(64, 32, 8);
    font_draw_char(&s.t, 64 - 8, 0, 'A', white);
    font_draw_char(&s.t, 0, 32 - 8, 'A', white);
    font_draw_char(&s.t, -1, 0, 'A', white);
    EXPECT_TRUE(s.blank());
    font_draw_char(&s.t, 64 - 9, 0, 'A', white);
    EXPECT_FALSE(s.blank());
}

// Positions are in doubled units: x = 2 starts at surface column 4, so glyph pixel 1 covers
// columns 6 and 7.
TEST(Font, DoubleSizeAndScanLines) {
    const uint16_t white[4] = {0, 0x7FFF, 0x7FFF, 0x7FFF};
    Surface s(64, 32, 8);
    s.t.flags = FT_DOUBLE | FT_SCANLINES;
    font_draw_char(&s.t, 2, 2, 'A', white);  // row 4 lands on surface rows 12 and 13
    EXPECT_EQ(s.at(4 + 2, 12), 225u);
    EXPECT_EQ(s.at(4 + 3, 12), 225u);
    EXPECT_EQ(s.at(4 + 2, 13), 0u);  // odd lines left as they are
    s.t.flags = FT_DOUBLE;
    font_draw_char(&s.t, 2, 2, 'A', white);
    EXPECT_EQ(s.at(4 + 2, 13), 225u);
}

TEST(Font, EightBitBufferOrsTheColourByte) {
    std::vector<uint8_t> buf(16 * 8, 0);
    // A row holds two bits per pixel, pixel 0 lowest: 0x2FFF gives 3 for pixels 0 to 5, 2 for
    // pixel 6 and 0 for pixel 7. Non-zero values are ORed with the colour, 0x40 | 3 = 0x43.
    font_draw_char8(buf.data(), 0, 0, 16, 'A', 0x40);
    EXPECT_EQ(buf[4 * 16 + 0], 0x43);  // row 4 pixel 0 is a stroke (3)
    EXPECT_EQ(buf[4 * 16 + 6], 0x42);  // a shade (2)
    EXPECT_EQ(buf[4 * 16 + 7], 0x00);  // transparent: unchanged
}

TEST(MachPresent, MessagesCountDrawnFramesOnly) {
    reset_framework();
    activate_host(make_file_host("/nonexistent/none", "/nonexistent/none", nullptr));
    ASSERT_EQ(game_init(), 0);
    fw.mach_kind = MACH_GAME;
    Surface s(320, 240, 16);
    fw.mach_frame_skip = 1;  // every other frame is left out
    mach_post_message("Load Error");
    int drawn = 0;
    // mach_present returns 0 for a drawn frame, so the comparison adds one for each. With a skip
    // of 1, 200 calls draw 100 frames, enough to use up the message.
    for (int i = 0; i < 200; i++) drawn += mach_present(&s.t) == 0;
    EXPECT_EQ(drawn, 100);
    EXPECT_EQ(fw.mach_message_frames, 0);
    EXPECT_EQ(fw.mach_message_shown, 1);
    while (mach_present(&s.t) != 0) {}
    EXPECT_EQ(fw.mach_message_shown, 0);  // erased once on the next drawn frame
    // The message is drawn at (8, 8) over the picture: 'L' has strokes in its first column.
    fw.mach_frame_skip = 0;
    // The short message is used up by a single drawn frame, so its pixels must be looked for right
    // after that one.
    mach_post_message_short("Load Error");
    ASSERT_EQ(mach_present(&s.t), 0);
    EXPECT_EQ(fw.mach_message_frames, 0);
    bool white = false;
    for (int y = 8; y < 16; y++)
        for (int x = 8; x < 16; x++) white |= s.at(x, y) == 0xFFDF;
    EXPECT_TRUE(white);
    game_fini();
    reset_framework();
}

// The flag changes between 218 and 219 frames at 22050 Hz: in whole numbers 22050 / 218 is 101 and
// 22050 / 219 is 100. The mono case clears two samples per frame as well.
TEST(MachSound, TheGamesSilenceFillsFourBytesPerFrameAndSetsTheSpeedFlag) {
    reset_framework();
    fw.mach_kind = MACH_GAME;
    struct Case { int rate; int frames; int stereo; int flag; };
    for (auto c : {Case{22050, 368, 1, 0}, Case{22050, 218, 1, 1}, Case{22050, 219, 1, 0},
                   Case{22050, 184, 0, 1}}) {
        // The eight extra samples keep the 0x1234 pattern, which shows up a write past the
        // request.
        std::vector<int16_t> buf(size_t(c.frames) * 2 + 8, 0x1234);
        SoundRequest r;
        r.buffer = buf.data();
        r.rate = c.rate;
        r.frames = c.frames;
        r.stereo = c.stereo;
        EXPECT_EQ(mach_render_sound(&r), -1);
        for (int i = 0; i < c.frames * 2; i++) ASSERT_EQ(buf[size_t(i)], 0) << i;
        EXPECT_EQ(buf[size_t(c.frames) * 2], 0x1234);  // nothing past the request
        EXPECT_EQ(fw.mach_short_chunk, c.flag) << c.frames;
    }
    reset_framework();
}

// No machine has been started after the reset, so the two bytes are held in fw. The second is
// checked because its 1 differs from a zeroed buffer.
TEST(MachLink, TheStartUpNoticeWaitsForTheFirstMachine) {
    reset_framework();
    const uint8_t notice[2] = {0, 1};
    mach_link_receive(notice, 2);
    EXPECT_EQ(fw.link_notice_held, 1);
    EXPECT_EQ(fw.link_notice[1], 1);
    reset_framework();
}
