// tests/sfc/picture.cpp - running picture programs and comparing their frames.
#include "sfc/picture.h"

#include <cstring>
#include <memory>

#include "app/font.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "support/testutil.h"

namespace {

// Scenes are built as lists of steps and played back on a video test bus. The builder methods only
// append to the list, or edit the picture's own OAM image, so nothing reaches the video until
// picture_run replays the steps. That function applies the set-up steps, then the per-line ones
// while it steps the bus, until the frame callback has a surface to copy into packed RGB for the
// PNG comparison. Sprites need an upload_oam after them, since it copies the image as it stands.
// The art functions prepare tile data.
constexpr uint32_t kDmaSource = 0x7F0000;   // bank $7F of the stand-in's work RAM

// Each step takes the line current when it is added, so a later change of `at` leaves it alone.
Picture& add(Picture& p, uint16_t address, uint8_t value, std::vector<uint8_t> data = {}) {
    p.steps.push_back(PictureStep{p.at, address, value, std::move(data)});
    return p;
}

void vram_port(Picture& p, uint32_t word, uint8_t vmain) {
    p.w(0x2115, vmain);
    p.w(0x2116, uint8_t(word));
    p.w(0x2117, uint8_t(word >> 8));
}

void apply(VideoTestBus* bus, const PictureStep& s) {
    // Tested first, because a RAM step carries data too and would otherwise start a DMA.
    if (s.ram) {
        bus->put(s.ram, s.data);
        return;
    }
    if (s.data.empty()) {
        bus->write(s.address, s.value);
        return;
    }
    // Channel 7, A bus to B bus, the whole block at once.
    bus->put(kDmaSource, s.data);
    // A full 64 KB block gives a count of 0, which the DMA hardware takes as 65536.
    const uint32_t count = uint32_t(s.data.size()) & 0xFFFF;
    bus->write(0x4370, s.value);
    // The B-bus address is the offset from $2100: $2118 becomes $18.
    bus->write(0x4371, uint8_t(s.address - 0x2100));
    bus->write(0x4372, uint8_t(kDmaSource));
    bus->write(0x4373, uint8_t(kDmaSource >> 8));
    bus->write(0x4374, uint8_t(kDmaSource >> 16));
    bus->write(0x4375, uint8_t(count));
    bus->write(0x4376, uint8_t(count >> 8));
    // Bit 7 starts channel 7, so this write must follow the channel's parameters.
    bus->write(0x420B, 0x80);
}

std::string golden_path(const std::string& name) { return std::string(QUOX_TEST_DATA) + "/sfc/" + name + ".png"; }

}  // namespace

Picture& Picture::w(uint16_t address, uint8_t value) { return add(*this, address, value); }

Picture& Picture::w16(uint16_t address, uint16_t value) {
    add(*this, address, uint8_t(value));
    return add(*this, address, uint8_t(value >> 8));
}

Picture& Picture::scroll(uint32_t bg, uint16_t h, uint16_t v) {
    w16(uint16_t(0x210D + 2 * bg), h);
    return w16(uint16_t(0x210E + 2 * bg), v);
}

Picture& Picture::vram_bytes(uint32_t word, const std::vector<uint8_t>& bytes) {
    vram_port(*this, word, 0x80);
    // DMAP 1 alternates between $2118 and $2119, so each byte pair fills one word before the
    // address steps.
    return add(*this, 0x2118, 0x01, bytes);
}

// VMAIN bit 7 steps the address after the high byte, clear after the low one.
Picture& Picture::vram_half(uint32_t word, const std::vector<uint8_t>& bytes, bool high) {
    vram_port(*this, word, high ? 0x80 : 0x00);
    return add(*this, high ? 0x2119 : 0x2118, 0x00, bytes);
}

Picture& Picture::vram(uint32_t word, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t x : words) {
        bytes.push_back(uint8_t(x));
        bytes.push_back(uint8_t(x >> 8));
    }
    return vram_bytes(word, bytes);
}

Picture& Picture::cgram(uint32_t index, const std::vector<uint16_t>& colours) {
    std::vector<uint8_t> bytes;
    for (uint16_t c : colours) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    w(0x2121, uint8_t(index));
    return add(*this, 0x2122, 0x00, bytes);
}

Picture& Picture::sprite(uint32_t n, int32_t x, uint8_t y, uint32_t tile, uint32_t palette, uint32_t priority,
                         uint32_t flip, bool large) {
    n &= 127;
    uint8_t* e = &oam_image[4 * n];
    e[0] = uint8_t(x);
    e[1] = y;
    e[2] = uint8_t(tile);
    // Tile $123, palette 2, priority 3 and flip 1 give $01 | $04 | $30 | $40 = $75.
    e[3] = uint8_t((tile >> 8 & 1) | (palette & 7) << 1 | (priority & 3) << 4 | (flip & 3) << 6);
    uint8_t& high = oam_image[512 + n / 4];
    const uint32_t shift = 2 * (n & 3);
    // Four sprites share a byte, two bits each: sprite 5 uses bits 2-3 of byte 513. The old pair
    // is cleared first, since the hidden state has its X bit 8 set.
    high = uint8_t((high & ~(3u << shift)) | ((x < 0 ? 1u : 0u) | (large ? 2u : 0u)) << shift);
    return *this;
}

Picture& Picture::upload_oam() {
    w(0x2102, 0);
    w(0x2103, 0);
    return add(*this, 0x2104, 0x00, std::vector<uint8_t>(oam_image.begin(), oam_image.end()));
}

Picture& Picture::ram(uint32_t address, const std::vector<uint8_t>& bytes) {
    steps.push_back(PictureStep{at, 0, 0, bytes, address});
    return *this;
}

Picture& Picture::hdma(uint32_t channel, uint8_t dmap, uint16_t reg, uint32_t table,
                       const std::vector<uint8_t>& bytes) {
    // The channel is only described here; the scene must enable it with its own write to $420C.
    ram(table, bytes);
    const uint16_t base = uint16_t(0x4300 + 16 * (channel & 7));
    w(base + 0, dmap);
    w(base + 1, uint8_t(reg - 0x2100));
    w(base + 2, uint8_t(table));
    w(base + 3, uint8_t(table >> 8));
    return w(base + 4, uint8_t(table >> 16));
}

Shot picture_run(VideoTestBus* bus, const Picture& p, const std::function<void()>& host) {
    for (const PictureStep& s : p.steps)
        if (s.line == Picture::kSetup) apply(bus, s);
    bus->run_to_line(-1);

    Shot shot;
    std::unique_ptr<TestSurface> surface;
    bus->on_frame = [&] {
        const int32_t h = sfc_video.height;
        surface = std::make_unique<TestSurface>(p.hires ? 512 : 256, p.hires ? 2 * h : h, 32,
                                                p.hires ? uint32_t(FT_DOUBLE) : 0u);
        sfc_present_frame(&surface->t);
        if (host) host();
    };
    // The bound ends the loop even if no frame arrives; the shot then stays empty, which
    // picture_golden reports.
    for (int n = 0; n < 263 && !surface; n++) {
        const int32_t line = sfc_video.line;
        // Steps for a line run in list order, before the bus steps that line.
        for (const PictureStep& s : p.steps)
            if (s.line == line) apply(bus, s);
        bus->step_line();
    }
    // The callback refers to locals of this function, so it must not outlive the call.
    bus->on_frame = nullptr;
    if (!surface) return shot;

    shot.w = surface->t.width;
    shot.h = p.hires ? surface->t.height / 2 : surface->t.height;
    shot.rgb.resize(size_t(shot.w) * size_t(shot.h) * 3);
    for (int32_t y = 0; y < shot.h; y++)
        for (int32_t x = 0; x < shot.w; x++) {
            // Doubled rows hold the same picture line twice, so only the even ones are read.
            const int32_t row = p.hires ? 2 * y : y;
            uint32_t px;
            std::memcpy(&px, &surface->bytes[size_t(row) * size_t(surface->t.pitch) + size_t(4 * x)], 4);
            uint8_t* d = &shot.rgb[3 * (size_t(y) * size_t(shot.w) + size_t(x))];
            d[0] = uint8_t(px >> 16);
            d[1] = uint8_t(px >> 8);
            d[2] = uint8_t(px);
        }
    return shot;
}

std::string picture_golden(const std::string& name, const Shot& shot) {
    if (shot.rgb.empty()) return name + ": no frame reached the host";
    return golden_compare(golden_path(name), "sfc-" + name + "-actual.png", shot.w, shot.h, shot.rgb);
}

bool picture_read(const std::string& name, Shot* shot) {
    return png_read(golden_path(name), &shot->w, &shot->h, &shot->rgb);
}

std::array<uint8_t, 64> art_glyph(int code) {
    std::array<uint8_t, 64> px{};
    // Each glyph row packs two bits per pixel, leftmost pixel lowest: x = 3 is in bits 6-7.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) px[size_t(8 * y + x)] = uint8_t((font_glyphs[code & 255][y] >> (2 * x)) & 3);
    return px;
}

std::vector<uint8_t> art_planes(const std::array<uint8_t, 64>& pixels, int bpp) {
    std::vector<uint8_t> out(size_t(8 * bpp));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint32_t p = pixels[size_t(8 * y + x)];
            // Planes go in pairs of 16 bytes, interleaved by row: plane 3 of row 2 is byte 16 + 4
            // + 1 = 21. The leftmost pixel is bit 7.
            for (int i = 0; i < bpp; i++)
                if (p >> i & 1) out[size_t(16 * (i / 2) + 2 * y + (i & 1))] |= uint8_t(0x80 >> x);
        }
    return out;
}

std::vector<uint8_t> art_glyph_tile(int code, int bpp, uint8_t fg, uint8_t shade, uint8_t bg) {
    std::array<uint8_t, 64> px = art_glyph(code);
    // Values 1 and 3 both become fg.
    for (uint8_t& p : px) p = p == 0 ? bg : p == 2 ? shade : fg;
    return art_planes(px, bpp);
}

std::vector<uint16_t> art_words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w(bytes.size() / 2);
    // Bytes $34, $12 give $1234; an odd last byte is dropped.
    for (size_t i = 0; i < w.size(); i++) w[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return w;
}
