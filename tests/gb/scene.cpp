// tests/gb/scene.cpp - LCD pictures loaded straight into the machine, and
// their expected pictures.
#include <gtest/gtest.h>

#include "gb/scene.h"

#include <vector>

#include "gb/gb.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/video.h"
#include "support/testutil.h"

// Builds tiles and palettes for a Game Boy LCD test, runs the line timing by hand and turns the
// drawn frame into a 15-bit picture to hold against a PNG. A GbScene boots a program that only
// halts; the test then fills VRAM, object memory and registers, and run_frame ticks the LCD. The
// frame callback presents into the current target, and picture() reads the scene's own surface
// back. The callback finds scene and target through two file-level pointers, so run_frame sets
// both before it ticks.
std::vector<uint8_t> gb_tile(const char* const (&rows)[8]) {
    std::vector<uint8_t> t(16, 0);
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            const int c = rows[r][k] - '0';
            if (c & 1) t[size_t(2 * r)] |= uint8_t(0x80 >> k);
            if (c & 2) t[size_t(2 * r + 1)] |= uint8_t(0x80 >> k);
        }
    return t;
}

// All eight rows get the same byte pair, low bit plane first: colour 2 gives 0x00, 0xFF.
std::vector<uint8_t> gb_solid_tile(int colour) {
    std::vector<uint8_t> t(16, 0);
    for (int r = 0; r < 8; r++) {
        t[size_t(2 * r)] = (colour & 1) ? 0xFF : 0x00;
        t[size_t(2 * r + 1)] = (colour & 2) ? 0xFF : 0x00;
    }
    return t;
}

const char* const kGbGlyph[8] = {
    "33333331",
    "32222210",
    "32000000",
    "32111100",
    "32000000",
    "32000000",
    "32000000",
    "10000000",
};
const char* const kGbFoot[8] = {
    "00000000",
    "01111110",
    "01000010",
    "01000010",
    "01222210",
    "01000010",
    "01000010",
    "33333333",
};

FrameTarget gb_surface32(uint32_t* px, int w, int h) {
    FrameTarget t;
    t.pixels = reinterpret_cast<uint8_t*>(px);
    t.width = w;
    t.height = h;
    // The pitch counts bytes, four to a pixel. The target only points at px, so the buffer must
    // outlive it.
    t.pitch = w * 4;
    t.bpp = 32;
    t.red_mask = 0x00FF0000;
    t.green_mask = 0x0000FF00;
    t.blue_mask = 0x000000FF;
    return t;
}

GbPicture gb_picture32(const uint32_t* px) {
    GbPicture p;
    p.px.resize(160 * 144);
    for (size_t i = 0; i < p.px.size(); i++) {
        const uint32_t v = px[i];
        // Red moves from the top byte to the low five bits, and each component drops its low three
        // bits: 0x00FF8000 becomes 0x021F (red 31, green 16).
        p.px[i] = uint16_t(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
    }
    return p;
}

namespace {

// Repeating the top bits at the bottom makes 31 give 255 and 16 give 132; a shift right by 3 gets
// the five bits back.
inline uint8_t level8(uint32_t c5) { return uint8_t(c5 << 3 | c5 >> 2); }

// The picture as 8-bit RGB.
std::vector<uint8_t> rgb_bytes(const GbPicture& pic) {
    std::vector<uint8_t> out;
    out.reserve(3 * pic.px.size());
    for (uint16_t c : pic.px) {
        out.push_back(level8(c & 31));
        out.push_back(level8((c >> 5) & 31));
        out.push_back(level8((c >> 10) & 31));
    }
    return out;
}

GbScene* running = nullptr;
FrameTarget* frame_target = nullptr;

}  // namespace

::testing::AssertionResult gb_matches_golden(const std::string& name, const GbPicture& pic) {
    const std::string why = golden_compare(std::string(QUOX_TEST_DATA) + "/" + name + ".png",
                                           name + ".actual.png", pic.width, pic.height,
                                           rgb_bytes(pic));
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

bool gb_read_golden(const std::string& name, GbPicture* pic) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The size is checked before rgb is indexed, and on failure the pixels of pic stay untouched.
    if (!png_read(std::string(QUOX_TEST_DATA) + "/" + name + ".png", &w, &h, &rgb) || w != pic->width ||
        h != pic->height)
        return false;
    pic->px.resize(size_t(pic->width) * size_t(pic->height));
    for (size_t i = 0; i < pic->px.size(); i++)
        pic->px[i] = uint16_t(rgb[3 * i] >> 3 | (rgb[3 * i + 1] >> 3) << 5 | (rgb[3 * i + 2] >> 3) << 10);
    return true;
}

GbScene::GbScene(int model, uint8_t cgb) {
    GbAsm a;
    a.halt_here();
    GbSpec spec;
    spec.cgb = cgb;
    boot = std::make_unique<GbBoot>(gb_image(spec, a), model);
    // target32 points into surface, so surface must not be resized afterwards.
    target32 = gb_surface32(surface.data(), 160, 144);
    if (boot->rc != 0) return;
    for (uint8_t& b : gb_oam) b = 0;  // object memory outlives a machine
    running = this;
    fw.mach_host_active.frame_callback = [](int, int) {
        running->present_result = gb_present(frame_target);
        return 0;
    };
    gb_lcd_restart();  // the next tick is line 0, tick 0
}

GbScene::~GbScene() {
    running = nullptr;
    boot.reset();
}

void GbScene::vram(int bank, uint32_t address, const std::vector<uint8_t>& bytes) {
    uint8_t* v = gb_vram_bank(bank);
    // The mask wraps within the 8 KB bank: a byte after 0x9FFF lands at 0x8000.
    for (size_t i = 0; i < bytes.size(); i++) v[(address - 0x8000 + i) & 0x1FFF] = bytes[i];
}

void GbScene::fill_vram(int bank, uint32_t address, uint32_t count, uint8_t value) {
    vram(bank, address, std::vector<uint8_t>(count, value));
}

void GbScene::object(int index, int y, int x, int tile, int attr) {
    uint8_t* e = gb_oam + 4 * index;
    e[0] = uint8_t(y);
    e[1] = uint8_t(x);
    e[2] = uint8_t(tile);
    e[3] = uint8_t(attr);
}

void GbScene::io(uint32_t address, uint8_t value) { gb_io_write(address, value); }

void GbScene::palettes(bool bg, int first, const std::vector<uint16_t>& colours) {
    const uint32_t index = bg ? 0xFF68 : 0xFF6A;
    // Bit 7 turns on auto-increment and a palette takes 8 bytes, so palette 2 starts with 0x90.
    io(index, uint8_t(0x80 | (first * 8)));
    for (uint16_t c : colours) {
        io(index + 1, uint8_t(c & 0xFF));
        io(index + 1, uint8_t(c >> 8));
    }
}

void GbScene::run_frame(std::function<void(int line)> at_line, FrameTarget* target) {
    frame_target = target ? target : &target32;
    running = this;
    // Stays 99 if no frame output happens during the call.
    present_result = 99;
    // From wherever the LCD stands to the start of the next frame.
    for (int i = 0; i < 2 * GB_TICKS_PER_FRAME; i++) {
        if (gb_peek(0xFF44) == 153 && gb_video.line_tick == 11) break;
        gb_lcd_tick();
        gb_vblank_tick();
    }
    for (int i = 0; i < GB_TICKS_PER_FRAME; i++) {
        gb_lcd_tick();
        const int ly = gb_peek(0xFF44);
        if (at_line && ly < 144 && gb_video.line_tick == 0) at_line(ly);
        gb_vblank_tick();
        if (ly == 144 && gb_video.line_tick == 2) break;
    }
}

GbPicture GbScene::picture() const { return gb_picture32(surface.data()); }
