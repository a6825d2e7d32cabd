// tests/game/font_data_test.cpp - the built-in font's glyph data.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "app/font.h"

namespace {

// Each row word packs eight two-bit pixels with column 0 in the lowest bits, so the picture reads
// from the low end: 0x02F0 gives 0, 0, 3, 3, 2, 0, 0, 0.
int pixel(int code, int row, int col) { return (font_glyphs[code][row] >> (2 * col)) & 3; }

std::set<int> values(int code) {
    std::set<int> v;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) v.insert(pixel(code, r, c));
    return v;
}

// Exactly {0} means that all 64 pixels are 0; a single other value makes the set differ.
bool empty(int code) { return values(code) == std::set<int>{0}; }

}  // namespace

TEST(FontData, CapitalAHasItsRowWords) {
    const std::array<uint16_t, 8> want = {0x02F0, 0x0BAC, 0x0B2C, 0x2C2B, 0x2FFF, 0x2EAB, 0x2C0B, 0x280A};
    for (int r = 0; r < 8; r++) EXPECT_EQ(font_glyphs[int('A')][r], want[r]) << "row " << r;
}

TEST(FontData, PrintableCharactersAreStrokeAndShadeOnly) {
    for (int code = 33; code <= 126; code++) {
        SCOPED_TRACE(code);
        std::set<int> v = values(code);
        EXPECT_TRUE(v.count(3)) << "no stroke";
        EXPECT_TRUE(v.count(2)) << "no shade";
        EXPECT_FALSE(v.count(1));
        // Every shade pixel lies right of or below a stroke pixel.
        for (int r = 0; r < 8; r++) {
            for (int c = 0; c < 8; c++) {
                if (pixel(code, r, c) != 2) continue;
                // The c > 0 and r > 0 guards keep the lookups inside the glyph, so a shade at row
                // 0, column 0 fails. In 'A', row 7 (0x280A) is shade only: column 0 lies below a
                // stroke of row 6, column 1 diagonally below the same one.
                bool beside = (c > 0 && pixel(code, r, c - 1) == 3) || (r > 0 && pixel(code, r - 1, c) == 3) ||
                              (r > 0 && c > 0 && pixel(code, r - 1, c - 1) == 3);
                EXPECT_TRUE(beside) << "shade at row " << r << " column " << c;
            }
        }
    }
    // Different characters look different.
    for (int a = 33; a <= 126; a++)
        for (int b = a + 1; b <= 126; b++)
            EXPECT_NE(std::memcmp(font_glyphs[a], font_glyphs[b], 16), 0) << a << " and " << b;
}

TEST(FontData, GamePicturesSitAtTheirCodesAndOtherCodesAreEmpty) {
    // The gaps count too: 139-143, 152-159 and 161 have to be empty, as do 0-32, 127 and 192-255.
    std::set<int> pictures;
    for (int code = 128; code <= 138; code++) pictures.insert(code);
    for (int code = 144; code <= 151; code++) pictures.insert(code);
    pictures.insert(160);
    for (int code = 162; code <= 191; code++) pictures.insert(code);

    for (int code = 0; code < 256; code++) {
        SCOPED_TRACE(code);
        // Printable characters are neither pictures nor empty, so without this skip they would
        // fail in the else branch.
        if (code >= 33 && code <= 126) continue;
        if (pictures.count(code)) {
            EXPECT_FALSE(empty(code));
            EXPECT_TRUE(values(code).count(1)) << "pictures have an outline";
        } else {
            EXPECT_TRUE(empty(code));
        }
    }
}
