// tests/gb/scene.h - pictures of the Game Boy LCD built straight from VRAM,
// object memory and register images: the machine comes up on a program
// that only spins, the test loads the LCD and runs the line timing tick by
// tick (changing registers at the start of chosen lines), and the frame
// output draws the frame into a 32-bit surface. Expected pictures are PPM
// PNG files in tests/data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mach.h"
#include "gb/gbtest.h"

// A tile from eight rows of eight colour numbers ('0'-'3'), left pixel first.
std::vector<uint8_t> gb_tile(const char* const (&rows)[8]);
// A tile of one colour number.
std::vector<uint8_t> gb_solid_tile(int colour);
// Two asymmetric shapes in all four colour numbers, so flips show: a glyph
// like an F, and a foot with a solid base row.
extern const char* const kGbGlyph[8];
extern const char* const kGbFoot[8];

// A 160 x 144 picture: 15-bit colours, row by row.
struct GbPicture {
    int width = 160, height = 144;
    std::vector<uint16_t> px;
    uint16_t at(int x, int y) const { return px[size_t(y * width + x)]; }
};

// The picture against tests/data/<name>.png (8-bit RGB, each five-bit
// component c stored as c * 8 + c / 4), pixel for pixel; a picture that
// differs is written as <name>.actual.png in a folder of its own under
// /tmp. With QUOX_UPDATE_GOLDEN=1 in the environment the expected file is
// written.
::testing::AssertionResult gb_matches_golden(const std::string& name, const GbPicture& pic);
// The picture of tests/data/<name>.png of that size (five-bit components
// from the top bits of its eight); false when it cannot be read.
bool gb_read_golden(const std::string& name, GbPicture* pic);

// A 32-bit surface of w x h pixels over `px`: red, green and blue masks
// 0xFF0000, 0xFF00 and 0xFF. The 15-bit colours of a 160 x 144 picture
// drawn into one.
FrameTarget gb_surface32(uint32_t* px, int w, int h);
GbPicture gb_picture32(const uint32_t* px);

// A 15-bit colour from five-bit components.
constexpr uint16_t gb_rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

struct GbScene {
    std::unique_ptr<GbBoot> boot;
    // Setting 31 (0 plain, 1 pocket, 2 colour) and the header's colour flag.
    explicit GbScene(int model = 0, uint8_t cgb = 0x00);
    ~GbScene();

    // VRAM bytes at a CPU address (0x8000-0x9FFF) of bank 0 or 1.
    void vram(int bank, uint32_t address, const std::vector<uint8_t>& bytes);
    void fill_vram(int bank, uint32_t address, uint32_t count, uint8_t value);
    // An object entry (OAM index 0-39).
    void object(int index, int y, int x, int tile, int attr);
    // A register write as the CPU makes it (0xFF40-0xFF6F).
    void io(uint32_t address, uint8_t value);
    // Colour palettes through the ports with auto-increment: `bg` true for
    // BCPS/BCPD, else OCPS/OCPD; eight colours per palette, from `first`.
    void palettes(bool bg, int first, const std::vector<uint16_t>& colours);

    // Runs one frame from line 0; `at_line` runs at tick 0 of each visible
    // line (its mode 2), before that line is drawn. The frame output draws
    // into `target` (a 160 x 144 32-bit surface when none is given) at the
    // frame end; its result is kept in `present_result`.
    void run_frame(std::function<void(int line)> at_line = nullptr, FrameTarget* target = nullptr);
    int present_result = 0;
    // The picture of the last frame drawn into the default surface.
    GbPicture picture() const;

    std::vector<uint32_t> surface = std::vector<uint32_t>(160 * 144);
    FrameTarget target32;
};
