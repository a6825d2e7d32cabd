// app/font.cpp - drawing the 8x8 two-bit font into surfaces and into 8-bit buffers.
#include "app/font.h"

#include <cstddef>

#include "app/frame.h"

// Five-bit colour component -> colour-cube level.
const uint8_t font_level[32] = {
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
};

int font_draw_char(FrameTarget* t, int x, int y, int code, const uint16_t colours[4]) {
    int w = frame_width(t), h = frame_height(t);
    // A glyph that fails this test is skipped whole, never clipped, and the result is still 0.
    if (x < 0 || y < 0 || x + 8 >= w || y + 8 >= h) return 0;
    // Entry 0 is a placeholder: colours[0] is never read, since value 0 leaves the background as
    // it is.
    uint32_t px[4] = {0, frame_colour(t, colours[1]), frame_colour(t, colours[2]),
                      frame_colour(t, colours[3])};
    const uint16_t* g = font_glyphs[code & 0xFF];
    for (int row = 0; row < 8; row++) {
        uint16_t bits = g[row];
        for (int col = 0; col < 8; col++) {
            // The lowest bits are the leftmost pixel: a row of 0x000D gives 1 at column 0 and 3 at
            // column 1.
            int v = (bits >> (2 * col)) & 3;
            if (v) frame_put_pixel(t, x + col, y + row, px[v]);
        }
    }
    return 0;
}

int font_draw_text(FrameTarget* t, int x, int y, const char* text, const uint16_t colours[4]) {
    for (; *text; text++, x += 8) font_draw_char(t, x, y, uint8_t(*text), colours);
    return 0;
}

// Nothing is checked against the buffer's size here, so the caller must keep the whole 8x8 cell
// inside it.
int font_draw_char8(uint8_t* buf, int x, int y, int pitch, int code, uint8_t colour) {
    const uint16_t* g = font_glyphs[code & 0xFF];
    for (int row = 0; row < 8; row++) {
        uint8_t* p = buf + std::ptrdiff_t(y + row) * pitch + x;
        uint16_t bits = g[row];
        for (int col = 0; col < 8; col++) {
            int v = (bits >> (2 * col)) & 3;
            // With colour 0x10, values 1 to 3 become 0x11 to 0x13; low bits set in colour would
            // merge them.
            if (v) p[col] = uint8_t(v | colour);
        }
    }
    return 0;
}

int font_draw_text8(uint8_t* buf, int x, int y, int pitch, const char* text, uint8_t colour) {
    for (; *text; text++, x += 8) font_draw_char8(buf, x, y, pitch, uint8_t(*text), colour);
    return 0;
}
