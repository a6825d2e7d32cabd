// tests/game/screen_test.cpp - the game's screen and its view in a front end's surface.
#include <algorithm>
#include <string>
#include <vector>

#include "app/font.h"
#include "app/frame.h"
#include "game/game_test_util.h"

namespace {

// Colours of the palette entries these tests look at.
constexpr uint16_t kTitleColours[4] = {0x0000, 0x0000, 0x7DEF, 0x7FFF};
constexpr uint16_t kShipStroke = 0x3EF7;  // entry 71
constexpr uint16_t kReplayShade = 0x001F;  // entry 42, used by nothing else

// A glyph row packs eight pixels of two bits each, with the leftmost pixel in the lowest bits.
// Value 0 is the glyph's empty part.
int glyph_value(int code, int row, int col) { return (font_glyphs[code][row] >> (2 * col)) & 3; }

// Takes coordinates of the whole screen buffer, not of the visible view, and does no range check.
uint8_t screen_at(int x, int y) { return game_state.screen[y * kGameScreenSize + x]; }

// The text is on the screen at (x, y) in the colour byte: every glyph pixel
// holds colour | value, and no other pixel of its cell carries that colour.
::testing::AssertionResult text_at(int x, int y, const std::string& text, int colour) {
    for (size_t n = 0; n < text.size(); n++) {
        // The cast keeps codes from 128 up from turning into negative indices where char is
        // signed.
        int code = uint8_t(text[n]);
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) {
                int v = glyph_value(code, r, c);
                uint8_t got = screen_at(x + 8 * int(n) + c, y + r);
                // The low two bits hold the glyph value, so `colour` must be a multiple of 4. For
                // colour 36 the glyph's pixels are 37 to 39.
                bool ours = got >= (colour | 1) && got <= (colour | 3) && (got & ~3) == colour;
                // A glyph pixel must match exactly. An empty one may show whatever lies behind it,
                // but not this text's colour, which would mean a stray or different character.
                if (v ? got != (colour | v) : ours)
                    return ::testing::AssertionFailure()
                           << "'" << text << "' differs at character " << n << " row " << r
                           << " column " << c << ": " << int(got);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Value 0 does not count as text, so a plain background of 0 is not taken for text in colour 0.
bool colour_in_area(int x0, int y0, int w, int h, int colour) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if ((screen_at(x, y) & ~3) == colour && (screen_at(x, y) & 3)) return true;
    return false;
}

// Starts inside out, with left and top huge and right and bottom at -1, so the first pixel found
// sets all four sides. A box still equal to Box{} means that nothing was found.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

// Lets GoogleTest print the corners when two boxes differ.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// Returns the smallest box around the pixels of a palette colour, edges included. The defaults
// cover a 320 by 240 surface; a smaller area limits the search to one part of the picture.
Box find_colour(const FrameTarget& t, uint16_t colour, int x0 = 0, int y0 = 0, int w = 320, int h = 240) {
    // The colour is first converted to the surface's own pixel format, since that is what
    // target_pixel returns.
    uint32_t want = frame_colour(&t, colour);
    Box b;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            if (target_pixel(t, x, y) != want) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

// Where the ship's strokes must show with its centre at view (px, py).
Box ship_box_at(int px, int py) {
    Box b;
    // Four glyphs form the 16 by 16 ship: top left, top right, bottom left, bottom right. Bit 0 of
    // q picks the column and bit 1 the row.
    const int codes[4] = {128, 129, 144, 145};
    for (int q = 0; q < 4; q++) {
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) {
                // Value 3 is the stroke colour, palette entry 71 = 68 + 3. Using the font itself
                // keeps the expected box right if the glyphs change.
                if (glyph_value(codes[q], r, c) != 3) continue;
                int x = px - 8 + (q & 1) * 8 + c, y = py - 8 + (q >> 1) * 8 + r;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        }
    }
    return b;
}

}  // namespace

// The sizes cover an exact fit, both sides smaller, both larger, doubling with and without
// scanlines, and a mix: at 300 by 260 the view loses 10 columns on each side but gets 10 blank
// rows above and below.
TEST_F(GameTest, ViewIsCentredInTheSurfaceOrCroppedToItsCentre) {
    struct Case { int w, h, bpp; uint32_t flags; };
    for (Case c : {Case{320, 240, 32, 0}, Case{256, 224, 32, 0}, Case{400, 300, 16, 0},
                   Case{640, 480, 24, FT_DOUBLE}, Case{640, 480, 16, FT_DOUBLE | FT_SCANLINES},
                   Case{300, 260, 8, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp << " flags " << c.flags);
        TestSurface s(c.w, c.h, c.bpp, c.flags);
        // An identical surface that is not drawn on supplies the expected pixels outside the view
        // and on skipped scanlines, so stray writes there are caught.
        TestSurface blank(c.w, c.h, c.bpp, c.flags);
        ASSERT_EQ(game_frame_output(&s.t), 0);

        int scale = c.flags & FT_DOUBLE ? 2 : 1;
        int w = c.w / scale, h = c.h / scale;
        // A larger surface moves the picture inwards, a smaller one moves the start within the
        // view. Width 400 gives dst_x 40; width 256 gives src_x 32. At most one of the two is
        // non-zero.
        int dst_x = w >= 320 ? (w - 320) / 2 : 0, src_x = w >= 320 ? 0 : (320 - w) / 2;
        int dst_y = h >= 240 ? (h - 240) / 2 : 0, src_y = h >= 240 ? 0 : (240 - h) / 2;
        int cols = std::min(w, 320), rows = std::min(h, 240);
        int mismatches = 0, white = 0;
        for (int y = 0; y < c.h; y++) {
            for (int x = 0; x < c.w; x++) {
                int ux = x / scale - dst_x, uy = y / scale - dst_y;
                bool inside = ux >= 0 && ux < cols && uy >= 0 && uy < rows;
                // With scanlines, odd surface rows must keep their old contents.
                if ((c.flags & FT_SCANLINES) && (y & 1)) inside = false;
                uint32_t want = target_pixel(blank.t, x, y);
                if (inside) {
                    uint8_t index = screen_at(kGameViewLeft + src_x + ux, kGameViewTop + src_y + uy);
                    // Also guards the lookup below, as kTitleColours has just four entries.
                    ASSERT_LT(index, 4) << "the title uses the text colours only";
                    want = frame_colour(&s.t, kTitleColours[index]);
                    white += index == 3;
                }
                // The count goes on for the whole picture, but at most five pixels are reported,
                // so a shifted view does not flood the output.
                if (target_pixel(s.t, x, y) != want && mismatches++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Without this, a black picture compared with black expectations could pass.
        EXPECT_GT(white, 100);  // the title's texts are in the picture
    }
}

TEST_F(GameTest, EightBitSurfacesGetColourCubeIndices) {
    TestSurface s(320, 240, 8);
    ASSERT_EQ(game_frame_output(&s.t), 0);
    uint8_t white = 0;
    for (uint8_t v : s.bytes) white = std::max(white, v);
    // The colour cube starts at index 10, and full white is 10 + 36 * 5 + 6 * 5 + 5 = 225, its
    // last entry. That is why the largest byte on the surface finds it.
    EXPECT_EQ(white, 225);  // entry 3, 0x7FFF
    EXPECT_EQ(s.bytes[0], 10);  // black

    // In a play the top band is 0x7C00 (blue) and the bottom one black.
    game_restart();
    ASSERT_EQ(game_frame_output(&s.t), 0);
    // Blue is the cube's most significant digit, so full blue alone is 10 + 180 = 190.
    EXPECT_EQ(target_pixel(s.t, 0, 0), 10u + 36u * 5u);
    EXPECT_EQ(target_pixel(s.t, 0, 239), 10u);
}

TEST_F(GameTest, FrameSkipLeavesOutFramesWithoutDrawing) {
    fw.mach_frame_skip = 2;
    TestSurface s(320, 240, 32);
    std::vector<int> results;
    for (int i = 0; i < 6; i++) results.push_back(game_frame_output(&s.t));
    // With a skip of 2, two calls return -1 and the third draws and returns 0; the count then
    // starts over.
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, -1, -1, 0}));

    // Skipping is turned off so that the calls below reach the drawing code; a skipped frame would
    // leave the surface unchanged for the wrong reason.
    fw.mach_frame_skip = 0;
    TestSurface untouched(320, 240, 32);
    for (int bpp : {0, 4, 12, 15}) {
        TestSurface odd(320, 240, 32);
        // The depth is changed after the surface was built with 32 bits, so the buffer keeps its
        // size. An unsupported depth counts as success but must write nothing.
        odd.t.bpp = bpp;
        EXPECT_EQ(game_frame_output(&odd.t), 0);
        EXPECT_EQ(odd.bytes, untouched.bytes);
    }
}

TEST_F(GameTest, TitleShowsTheHighScoreInSevenDigits) {
    game_set_option(4, 4567);
    game_draw_screen();
    EXPECT_TRUE(text_at(128, 152, "Press RUN Button", 0));
    EXPECT_TRUE(text_at(112, 48, "High Score ", 0));
    EXPECT_TRUE(text_at(216, 48, "0004567", 0));
}

// Time counts 60 to the second and is shown with hundredths rounded down: 3723 is 62 seconds and 3
// / 60, or 62.05, and 59 gives 98. A score beyond seven digits loses its leading ones, so 12345678
// shows as 2345678.
TEST_F(GameTest, StatusLineShowsScoreAndTime) {
    struct Case { int time, score; const char* time_text; const char* score_text; };
    for (Case c : {Case{3723, 0, "0062.05", "0000000"}, Case{59, 12345678, "0000.98", "2345678"},
                   Case{0, 1000, "0000.00", "0001000"}}) {
        SCOPED_TRACE(c.time);
        game_restart();
        game_state.time = c.time;
        game_state.score = c.score;
        game_draw_screen();
        EXPECT_TRUE(text_at(64, 40, std::string("Score ") + c.score_text, 0));
        EXPECT_TRUE(text_at(224, 40, std::string("Time ") + c.time_text, 0));
        EXPECT_FALSE(colour_in_area(168, 144, 48, 24, 0));  // no CLEAR
    }
}

TEST_F(GameTest, ClearBonusAndReplayMarkAreShown) {
    game_restart();
    game_state.clear_count = 1;
    game_state.clear_bonus = 20000;
    game_draw_screen();
    EXPECT_TRUE(text_at(168, 144, "CLEAR", 0));
    EXPECT_TRUE(text_at(168, 160, "20000", 36));
    // The log is still empty here, so the mark must be absent.
    EXPECT_FALSE(colour_in_area(168, 152, 48, 8, 40));

    game_state.frame = 9;
    // The mark depends on the entry of the coming frame: at frame 9 it is entry 10 that brings it
    // up.
    game_state.log[10] = GAME_LOG_LEFT;
    game_draw_screen();
    EXPECT_TRUE(text_at(168, 152, "REPLAY", 40));

    // Beyond the log's last entry there is nothing to replay.
    game_state.clear_count = 0;
    // The next entry would be at kGameLogSize, outside the array. With the log filled, reading a
    // valid entry by mistake would bring up the mark.
    game_state.frame = kGameLogSize - 1;
    std::fill(game_state.log, game_state.log + kGameLogSize, GAME_LOG_STAY);
    game_draw_screen();
    EXPECT_FALSE(colour_in_area(168, 152, 48, 8, 40));
}

TEST_F(GameTest, DyingEnemyShowsItsRisingMultiplier) {
    struct Case { int multiplier, counter; const char* label; };
    // Ten is shown as ':', the character after '9', so the label stays two characters wide.
    for (Case c : {Case{3, 3, "x3"}, Case{10, 3, "x:"}, Case{1, 60, "x1"}}) {
        SCOPED_TRACE(c.label);
        game_restart();
        // Clears the lists so that no other object can draw over the label.
        for (GameKind& k : game_objects.kind) k.count = 0;
        game_spawn(GAME_ENEMY, 5000, 2000, 1, c.multiplier, c.counter);
        game_draw_screen();
        int px = 5000 / 32, py = 2000 / 32;
        // The label rises one pixel per three counter steps: counter 3 puts it at py + 53, counter
        // 60 at py + 34. Its colour is four times the multiplier.
        EXPECT_TRUE(text_at(px + 24, py + 62 - (c.counter / 3 + 8), c.label, 4 * c.multiplier));
    }
}

TEST_F(GameTest, ReplayDrivesTheShipInThePicture) {
    // Forty frames left, then forty standing still.
    std::string text = kStateTag;
    text += "\r\n";
    const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";
    std::vector<int> log(kGameLogSize, 0);
    for (int i = 1; i <= 40; i++) log[i] = GAME_LOG_LEFT;
    for (int i = 41; i <= 80; i++) log[i] = GAME_LOG_STAY;
    // 84 entries give 28 characters. The last group, entries 81 to 83, is empty and so writes the
    // '0' that closes the body.
    for (int i = 0; i < 84; i += 3) text += kAlphabet[log[i] + 4 * log[i + 1] + 16 * log[i + 2]];
    std::string image = dir.file("replay.sta");
    write_file(image, text);
    start_game(image);
    ASSERT_EQ(game_state.replay, 1);

    TestSurface s(320, 240, 32);
    run_frames(30, PAD_RIGHT);  // the pad has no say while the log runs
    ASSERT_EQ(game_frame_output(&s.t), 0);
    // Thirty entries to the left move the ship 30 pixels from its starting centre at x 160. Had
    // the held RIGHT counted, it would stand elsewhere.
    EXPECT_EQ(find_colour(s.t, kShipStroke), ship_box_at(160 - 30, 160 + 30));
    // This is the area of the REPLAY mark in view coordinates: the screen position 168, 152 less
    // 32 on both axes.
    EXPECT_NE(find_colour(s.t, kReplayShade, 136, 120, 48, 8), Box{});

    run_frames(50, PAD_RIGHT);
    ASSERT_EQ(game_frame_output(&s.t), 0);
    // Ten more moves to the left and forty stays follow, so the ship ends 40 pixels left of its
    // start.
    EXPECT_EQ(find_colour(s.t, kShipStroke), ship_box_at(160 - 40, 160 + 30));
    EXPECT_EQ(find_colour(s.t, kReplayShade), Box{});  // the log has run out

    // The pad takes over and is recorded.
    run_frames(10, PAD_RIGHT);
    // RIGHT was already held during the replay, so there is no frame of delay: entry 81, the first
    // empty one, already records it.
    for (int i = 81; i <= 90; i++) EXPECT_EQ(game_state.log[i], GAME_LOG_RIGHT) << i;
    ASSERT_EQ(game_frame_output(&s.t), 0);
    EXPECT_EQ(find_colour(s.t, kShipStroke), ship_box_at(160 - 30, 160 + 30));
    // The replay flag stays set after the pad takes over, so the rest of this play still cannot
    // make a high score.
    EXPECT_EQ(game_state.replay, 1);
}
