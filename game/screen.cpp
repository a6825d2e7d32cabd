// game/screen.cpp - the game's 400 x 400 screen of palette indices, drawn
// with the 8-bit overlay font, and its 320 x 240 view put into a front end's
// surface.
#include <array>

#include "app/font.h"
#include "app/frame.h"
#include "app/present.h"
#include "app/util.h"
#include "game/game.h"
#include "game/game_local.h"

namespace {

constexpr int kPitch = kGameScreenSize;

// Game palette, 15-bit colours. A glyph drawn with colour byte k uses k + 1
// (outline), k + 2 (shade) and k + 3 (stroke); 128-159 are the background
// bands, 160-169 the stars.
constexpr std::array<uint16_t, 256> kPalette = {
    // 0-63: texts (colour byte 0 for the status line and the title, 36 the
    // clear bonus, 40 "REPLAY") and the multiplier labels
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7C00, 0x7FFF,
    0x0000, 0x0000, 0x7DE0, 0x7FFF, 0x0000, 0x0000, 0x7F00, 0x7FFF,
    // 16-31
    0x0000, 0x0000, 0x7FE0, 0x7FFF, 0x0000, 0x0000, 0x3FE7, 0x7FFF,
    0x0000, 0x0000, 0x1FEF, 0x7FFF, 0x0000, 0x0000, 0x03F8, 0x7FFF,
    // 32-47
    0x0000, 0x0000, 0x03FF, 0x7FFF, 0x0000, 0x0000, 0x031F, 0x7FFF,
    0x0000, 0x0000, 0x001F, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    // 48-63
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    // 64-79: explosion, ship, shots, bullets
    0x0000, 0x0118, 0x01FF, 0x3FFF, 0x0000, 0x210F, 0x3DF7, 0x3EF7,
    0x0000, 0x011F, 0x01FF, 0x031F, 0x0000, 0x3C1F, 0x7C1F, 0x7DFF,
    // 80-95: enemy types 1 to 4
    0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF,
    0x0000, 0x0DE7, 0x3FF8, 0x7FFF, 0x0000, 0x01F8, 0x3F1F, 0x7FFF,
    // 96-127: 64-95 again
    0x0000, 0x0118, 0x01FF, 0x3FFF, 0x0000, 0x210F, 0x3DF7, 0x3EF7,
    0x0000, 0x011F, 0x01FF, 0x031F, 0x0000, 0x3C1F, 0x7C1F, 0x7DFF,
    0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF,
    0x0000, 0x0DE7, 0x3FF8, 0x7FFF, 0x0000, 0x01F8, 0x3F1F, 0x7FFF,
    // 128-159: background bands, blue fading to black
    0x7C00, 0x7800, 0x7400, 0x7000, 0x6C00, 0x6800, 0x6400, 0x6000,
    0x5C00, 0x5800, 0x5400, 0x5000, 0x4C00, 0x4800, 0x4400, 0x4000,
    0x3C00, 0x3800, 0x3400, 0x3000, 0x2C00, 0x2800, 0x2400, 0x2000,
    0x1C00, 0x1800, 0x1400, 0x1000, 0x0C00, 0x0800, 0x0400, 0x0000,
    // 160-175: stars 160-169
    0x631F, 0x621C, 0x6118, 0x6194, 0x6210, 0x628C, 0x6208, 0x6390,
    0x63F8, 0x6318, 0x5400, 0x5000, 0x0000, 0x0000, 0x0000, 0x0000,
    // 176-255: black
};

// Sprite table: first font code, shape (0 one glyph, 3 the 16 x 16 block
// g, g + 1, g + 16, g + 17) and colour byte, by sprite number.
struct Sprite {
    uint8_t glyph, shape, colour;
};
constexpr Sprite kSprites[28] = {
    {0, 0, 0},                                     // 0: nothing
    {128, 3, 68},                                  // 1: player ship
    {136, 0, 72}, {137, 0, 72}, {138, 0, 72},      // 2-4: player shots
    {130, 3, 80}, {132, 3, 80}, {134, 3, 80},      // 5-7: enemy type 1
    {130, 3, 84}, {132, 3, 84}, {134, 3, 84},      // 8-10: enemy type 2
    {130, 3, 88}, {132, 3, 88}, {134, 3, 88},      // 11-13: enemy type 3
    {130, 3, 92}, {132, 3, 92}, {134, 3, 92},      // 14-16: enemy type 4
    {136, 0, 76}, {137, 0, 76}, {138, 0, 76},      // 17-19: enemy bullets
    {160, 3, 64}, {162, 3, 64}, {164, 3, 64}, {166, 3, 64},  // 20-27: explosion
    {168, 3, 64}, {170, 3, 64}, {172, 3, 64}, {174, 3, 64},
};
constexpr int kSpriteCount = int(sizeof kSprites / sizeof kSprites[0]);

// The palette in the format of the surface it was last converted for.
struct GameOutput {
    PresentFormat format;
    uint32_t colours[256];
};

GameOutput game_output;

// Ten stars, each falling at its own speed in six copies.
constexpr int32_t kStarSpeed[10] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 4};
constexpr int32_t kStarStart[10] = {43, 2, 31, 14, 56, 39, 78, 61, 33, 99};
constexpr int32_t kStarColumn[10] = {7, 26, 48, 5, 76, 17, 56, 24, 32, 54};

// One glyph into the screen; glyphs that would reach past the buffer are
// left out (the font does not clip).
void put_glyph(int x, int y, int code, int colour) {
    if (x < 0 || y < 0 || x > kGameScreenSize - 8 || y > kGameScreenSize - 8) return;
    font_draw_char8(game_state.screen, x, y, kPitch, code & 0xFF, uint8_t(colour));
}

void put_text(int x, int y, const char* text, int colour) {
    for (; *text; text++, x += 8) put_glyph(x, y, uint8_t(*text), colour);
}

// The last `places` decimal digits of value, with leading zeros.
void put_digits(int x, int y, uint32_t value, int places, int colour) {
    for (int k = places - 1; k >= 0; k--) {
        put_glyph(x + 8 * k, y, '0' + int(value % 10), colour);
        value /= 10;
    }
}

void put_sprite(int32_t sprite, int px, int py) {
    if (sprite <= 0 || sprite >= kSpriteCount) return;
    const Sprite& s = kSprites[sprite];
    if (s.shape == 0) {
        put_glyph(px + 28, py + 58, s.glyph, s.colour);
        return;
    }
    put_glyph(px + 24, py + 54, s.glyph, s.colour);
    put_glyph(px + 32, py + 54, s.glyph + 1, s.colour);
    put_glyph(px + 24, py + 62, s.glyph + 16, s.colour);
    put_glyph(px + 32, py + 62, s.glyph + 17, s.colour);
}

void draw_title() {
    util_memset(game_state.screen, 0, kGameScreenSize * kGameScreenSize);
    put_text(128, 152, "Press RUN Button", 0);
    put_text(112, 48, "High Score ", 0);
    put_digits(216, 48, uint32_t(game_state.high_score), 7, 0);
}

void draw_background() {
    uint8_t* screen = game_state.screen;
    // Bands of eight rows; an odd band overlaps the one before by a row.
    for (int i = 0; i < 32; i++)
        util_memset(screen + (kGameViewTop + 15 * i / 2) * kPitch, 128 + i, 8 * kPitch);

    int32_t& scroll = game_state.scroll;
    if (scroll < 0) scroll = 0;
    int32_t old = scroll++;
    if (old > 320) scroll %= 320;

    for (int s = 0; s < 10; s++) {
        int row = (scroll * kStarSpeed[s] / 2 + kStarStart[s]) % 80;
        for (int c = 0; c < 2; c++) {
            int col = kGameViewLeft + 2 * kStarColumn[s] + 160 * c;
            for (int k = 0; k < 3; k++)
                screen[(kGameViewTop + 80 * k + row) * kPitch + col] = uint8_t(160 + s);
        }
    }
}

void draw_objects() {
    for (int kind = 0; kind < GAME_KINDS; kind++) {
        const GameKind& k = game_objects.kind[kind];
        for (int i = 0; i < k.count; i++) put_sprite(k.sprite[i], k.x[i] / 32, k.y[i] / 32);
    }
    // Dying enemies show their multiplier, rising a pixel every three frames.
    const GameKind& e = game_objects.kind[GAME_ENEMY];
    for (int i = 0; i < e.count; i++) {
        if (e.c[i] == 0) continue;
        int px = e.x[i] / 32, py = e.y[i] / 32;
        int y = py + 62 - (e.c[i] / 3 + 8);
        int colour = (4 * e.b[i]) & 0xFF;
        put_glyph(px + 24, y, 'x', colour);
        put_glyph(px + 32, y, '0' + e.b[i], colour);
    }
}

void draw_status() {
    const GameState& g = game_state;
    put_text(64, 40, "Score ", 0);
    put_digits(112, 40, uint32_t(g.score), 7, 0);

    // Time in seconds with two decimals: tttt.dd
    uint32_t t = uint32_t(g.time);
    put_text(224, 40, "Time ", 0);
    put_digits(264, 40, t / 60, 4, 0);
    put_glyph(296, 40, '.', 0);
    put_digits(304, 40, t / 6, 1, 0);
    put_digits(312, 40, 10 * t / 6, 1, 0);

    if (g.clear_count != 0) {
        put_text(168, 144, "CLEAR", 0);
        put_digits(168, 160, uint32_t(g.clear_bonus), 5, 36);
    }
    int next = g.frame + 1;
    if (next >= 0 && next < kGameLogSize && g.log[next] != GAME_LOG_NONE)
        put_text(168, 152, "REPLAY", 40);
}

}  // namespace

void game_draw_screen() {
    if (!game_state.screen) return;
    if (game_state.title) {
        draw_title();
        return;
    }
    draw_background();
    draw_objects();
    draw_status();
}

int game_frame_output(FrameTarget* target) {
    GameState& g = game_state;
    if (!g.screen) return -1;
    if (present_skip(&g.skip_count, fw.mach_frame_skip)) return -1;
    game_draw_screen();
    if (!present_depth_ok(target)) return 0;

    if (present_format_changed(&game_output.format, target))
        for (int i = 0; i < 256; i++) game_output.colours[i] = frame_colour(target, kPalette[i]);

    // The view is centred; a smaller surface gets the view's centre part.
    const PresentArea a = present_place(target, g.view_w, g.view_h);
    const uint8_t* first = g.screen + (kGameViewTop + g.view_y + a.src_y) * kPitch + kGameViewLeft + g.view_x + a.src_x;
    const PresentSource s{.pixels = first, .bytes = 1, .pitch = kPitch, .mask = 0xFF, .lut = game_output.colours};
    present_rows(target, &a, &s);
    return 0;
}
