// gb/sgb.cpp - the Super Game Boy: the command packets that software sends
// through P1, the four palettes and the 20 x 18 attribute map of the screen,
// the palette store and attribute files loaded by data transfers, the freeze
// of the picture during transfers, and the border: a Super Famicom BG1 in
// mode 1 (4 bpp tiles at VRAM word 0x1000, a 32 x 32 map at word 0, its
// palettes at CGRAM 64-127), programmed through the Super Famicom video's
// registers and presented by it on every shown frame. It is rendered again
// only when something it is drawn from changed: a write of this unit to the
// video, a reset, or one of the video's display settings.
#include "gb/sgb.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/util.h"
#include "gb/pad.h"
#include "gb/video.h"
#include "sfc/video/video.h"

namespace {

constexpr uint32_t kPacketSize = 16;
constexpr uint32_t kPacketBufferSize = 128;   // 8 packets
constexpr int32_t kMapW = 20, kMapH = 18;
constexpr uint32_t kMapCells = kMapW * kMapH;
constexpr uint32_t kPaletteStoreSize = 2048;  // 128 palettes of 8 bytes in the first 1024
constexpr uint32_t kAttrFiles = 45;
constexpr uint32_t kAttrFileSize = 90;        // 18 rows of 5 bytes, four cells a byte
constexpr uint32_t kTransferSize = 8192;
constexpr uint32_t kRegImageSize = 32768;

constexpr int32_t kTransferFreeze = 50;       // frames a data transfer blanks the picture
constexpr int32_t kMaskFreeze = 300;          // MASK_EN 1

// The Super Famicom video's settings that change what it renders: mosaic
// and the layer switches.
constexpr int32_t kFirstRenderSetting = 47, kLastRenderSetting = 59;
constexpr uint32_t kRenderSettings = kLastRenderSetting - kFirstRenderSetting + 1;

// Command numbers (byte 0 of the first packet >> 3).
enum : uint32_t {
    PAL01 = 0x00, PAL23 = 0x01, PAL03 = 0x02, PAL12 = 0x03,
    ATTR_BLK = 0x04, ATTR_LIN = 0x05, ATTR_DIV = 0x06, ATTR_CHR = 0x07,
    PAL_SET = 0x0A, PAL_TRN = 0x0B, MLT_REQ = 0x11, CHR_TRN = 0x13, PCT_TRN = 0x14,
    ATTR_TRN = 0x15, ATTR_SET = 0x16, MASK_EN = 0x17,
};

struct SgbState {
    uint32_t packet_count;                  // packets collected for the current command
    int32_t freeze;                         // frames the picture stays blanked
    uint8_t packets[kPacketBufferSize];     // the command's packets one after the other
    uint8_t attr_map[kMapCells];            // palette number x 16 per 8 x 8 block, row-major
    uint8_t palette_store[kPaletteStoreSize];
    uint8_t attr_files[kAttrFiles * kAttrFileSize];
    uint8_t* transfer;                      // 8192 bytes: the screen snapshot of a transfer
    bool border_stale;                      // the video's picture no longer shows the border
    uint32_t border_settings[kRenderSettings];  // settings 47-59 when it was last rendered
    PresentKept border;                     // the border as last converted into a surface
};

SgbState sgb;

// Every write to the Super Famicom video goes through here: the border is
// rendered again before it is next shown.
void video_write(uint16_t address, uint8_t value) {
    sfc_ppu_write(address, value);
    sgb.border_stale = true;
}

// The default colours: a 64-colour pattern of two bits per component,
// repeated four times.
void write_default_colours() {
    video_write(0x2121, 0x00);
    for (uint32_t i = 0; i < 256; i++) {
        const uint32_t c = ((i >> 4) & 3) * 8 | (((i >> 2) & 3) * 8) << 5 | ((i & 3) * 8) << 10;
        video_write(0x2122, uint8_t(c));
        video_write(0x2122, uint8_t(c >> 8));
    }
}

// Bytes to CGDATA from a CGRAM address on.
void write_colours(uint32_t cgram_address, const uint8_t* bytes, uint32_t count) {
    video_write(0x2121, uint8_t(cgram_address));
    for (uint32_t i = 0; i < count; i++) video_write(0x2122, bytes[i]);
}

// Words to VRAM from a word address (VMAIN 0x80: the address steps after
// the high byte).
void write_vram(uint8_t address_high, const uint8_t* bytes, uint32_t words) {
    video_write(0x2115, 0x80);
    video_write(0x2116, 0x00);
    video_write(0x2117, address_high);
    for (uint32_t i = 0; i < words; i++) {
        video_write(0x2118, bytes[2 * i]);
        video_write(0x2119, bytes[2 * i + 1]);
    }
}

// A data transfer: the background tiles at the top left of the screen are
// copied (unless the LCD or the background is off), and the picture is
// blanked for at least 50 frames.
void transfer() {
    if (!sgb.transfer) return;
    gb_vram_snapshot(sgb.transfer);
    if (sgb.freeze < kTransferFreeze) sgb.freeze = kTransferFreeze;
}

// The data sets of an attribute command, counted by B[1] but never past the
// packets received: sets of `size` bytes from B[2] on.
uint32_t data_sets(uint32_t size) {
    const uint32_t received = sgb.packet_count * kPacketSize;
    const uint32_t room = (received - 2) / size;
    return sgb.packets[1] < room ? sgb.packets[1] : room;
}

// ATTR_BLK: rectangles of control, palettes, x1, y1, x2, y2. Inside
// (strictly) takes palette bits 0-1 when control bit 0 is set; outside takes
// bits 4-5 when control bit 2 is set; the frame takes bits 0-1 for control 1,
// bits 2-3 for controls 2, 3 and 7, and stays for the others.
void attr_blocks() {
    const uint32_t n = data_sets(6);
    for (uint32_t k = 0; k < n; k++) {
        const uint8_t* d = sgb.packets + 2 + 6 * k;
        const uint32_t control = d[0], pal = d[1];
        const int32_t x1 = d[2], y1 = d[3], x2 = d[4], y2 = d[5];
        const uint8_t inside = uint8_t((pal & 3) * 16), outside = uint8_t(pal & 0x30);
        for (int32_t y = 0; y < kMapH; y++)
            for (int32_t x = 0; x < kMapW; x++) {
                uint8_t& cell = sgb.attr_map[y * kMapW + x];
                if (x1 < x && x < x2 && y1 < y && y < y2) {
                    if (control & 1) cell = inside;
                } else if (x < x1 || y < y1 || x > x2 || y > y2) {
                    if (control & 4) cell = outside;
                } else {
                    switch (control & 7) {
                    case 1: cell = inside; break;
                    case 2: case 3: case 7: cell = uint8_t(((pal >> 2) & 3) * 16); break;
                    default: break;
                    }
                }
            }
    }
}

// ATTR_LIN: one byte a line, bits 0-4 its number, bits 5-6 the palette,
// bit 7 set for a column (0-19), clear for a row (0-17).
void attr_lines() {
    const uint32_t n = data_sets(1);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t e = sgb.packets[2 + k];
        const int32_t line = int32_t(e & 31);
        const uint8_t v = uint8_t(((e >> 5) & 3) * 16);
        if (e & 0x80) {
            if (line < kMapW)
                for (int32_t y = 0; y < kMapH; y++) sgb.attr_map[y * kMapW + line] = v;
        } else if (line < kMapH) {
            for (int32_t x = 0; x < kMapW; x++) sgb.attr_map[line * kMapW + x] = v;
        }
    }
}

// ATTR_DIV: sets of six bytes, of which the control and the dividing line
// are used: control bit 6 divides at a column, else at a row; the cells
// before it take bits 2-3, those on it bits 4-5, those after it bits 0-1.
void attr_divisions() {
    const uint32_t n = data_sets(6);
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t control = sgb.packets[2 + 6 * k];
        const int32_t c = sgb.packets[3 + 6 * k];
        const uint8_t before = uint8_t(((control >> 2) & 3) * 16), on = uint8_t(((control >> 4) & 3) * 16),
                      after = uint8_t((control & 3) * 16);
        for (int32_t y = 0; y < kMapH; y++)
            for (int32_t x = 0; x < kMapW; x++) {
                const int32_t at = (control & 0x40) ? x : y;
                sgb.attr_map[y * kMapW + x] = at < c ? before : at == c ? on : after;
            }
    }
}

void execute(uint32_t command) {
    const uint8_t* b = sgb.packets;
    switch (command) {
    case PAL01: sgb_set_palette_pair(0, 1, b); break;
    case PAL23: sgb_set_palette_pair(2, 3, b); break;
    case PAL03: sgb_set_palette_pair(0, 3, b); break;
    case PAL12: sgb_set_palette_pair(1, 2, b); break;
    case ATTR_BLK:
        sgb.freeze = 0;
        attr_blocks();
        break;
    case ATTR_LIN:
        sgb.freeze = 0;
        attr_lines();
        break;
    case ATTR_DIV:
        sgb.freeze = 0;
        attr_divisions();
        break;
    case ATTR_CHR: sgb.freeze = 0; break;
    case PAL_SET:
        for (int32_t p = 0; p < 4; p++) gb_set_palette(p, sgb.palette_store + 8 * (b[1 + 2 * p] & 0x7F));
        if (b[9] & 0x80) {
            sgb.freeze = 0;
            sgb_apply_attr_file(b[9] & 0x3F);
        }
        break;
    case PAL_TRN:
        transfer();
        if (sgb.transfer) util_memcpy(sgb.palette_store, sgb.transfer, 128 * 8);
        break;
    case MLT_REQ: sgb_set_multiplayer(b[1]); break;
    case CHR_TRN:
        transfer();
        if (sgb.transfer) write_vram((b[1] & 1) ? 0x18 : 0x10, sgb.transfer, 2048);
        break;
    case PCT_TRN:
        transfer();
        if (!sgb.transfer) break;
        write_vram(0x00, sgb.transfer, 1024);
        write_colours(0x40, sgb.transfer + 0x800, 128);  // palettes 4-7
        write_colours(0x00, sgb.transfer + 0x800, 2);    // the backdrop: the first of them
        break;
    case ATTR_TRN:
        transfer();
        if (sgb.transfer) util_memcpy(sgb.attr_files, sgb.transfer, sizeof sgb.attr_files);
        break;
    case ATTR_SET:
        sgb.freeze = 0;
        sgb_apply_attr_file(b[1] & 0x3F);
        break;
    case MASK_EN:
        sgb.freeze = 0;
        sgb_clear_attributes();
        if (b[1] == 1) sgb.freeze = kMaskFreeze;
        break;
    default: break;  // no such command
    }
}

}  // namespace

int sgb_init() {
    sgb.transfer = util_calloc_as<uint8_t>(kTransferSize);
    if (!sgb.transfer) return -1;
    sfc_io_regs = util_calloc_as<uint8_t>(kRegImageSize);
    if (!sfc_io_regs) return -1;
    if (sfc_video_init()) return -1;
    sgb_reset();
    return 0;
}

// Everything cleared, then the border picture: full brightness, BG mode 1
// with BG1 alone on the main screen, its map at VRAM word 0 and its tiles
// at word 0x1000, no colour math, and the default colours.
void sgb_reset() {
    uint8_t* const keep = sgb.transfer;
    const PresentKept border = sgb.border;
    sgb = SgbState{};
    sgb.transfer = keep;
    sgb.border = border;
    if (sgb.transfer) util_memset(sgb.transfer, 0, kTransferSize);
    if (!sfc_io_regs) return;
    util_memset(sfc_io_regs, 0, kRegImageSize);
    sfc_video_reset();
    static constexpr uint16_t kSetup[][2] = {
        {0x2100, 0x0F}, {0x2105, 0x01}, {0x2107, 0x00}, {0x210B, 0x01}, {0x2115, 0x80},
        {0x212C, 0x01}, {0x212D, 0x00}, {0x2130, 0x30}, {0x2131, 0x00}, {0x2132, 0xE0},
        {0x2116, 0x00}, {0x2117, 0x00}, {0x2121, 0x00},
    };
    for (const auto& w : kSetup) video_write(w[0], uint8_t(w[1]));
    write_default_colours();
    sgb.border_stale = true;
}

// Nothing of the Super Game Boy is in the state file: palettes, attributes,
// stores and the border stay as they are when a state is loaded.
int sgb_load_state() { return 0; }
int sgb_save_state() { return 0; }

void sgb_fini() {
    present_kept_free(&sgb.border);
    sfc_video_fini();
    util_free(&sfc_io_regs);
    util_free(&sgb.transfer);
}

// Packets are collected until as many as the first one's length field
// (bits 0-2 of byte 0; 0 counts as 1) have arrived, then the command in
// bits 3-7 runs on the whole of them. So at most 7 are ever held.
void sgb_command(const uint8_t* packet) {
    static_assert(7 * kPacketSize <= kPacketBufferSize);
    util_memcpy(sgb.packets + sgb.packet_count * kPacketSize, packet, kPacketSize);
    sgb.packet_count++;
    if (sgb.packet_count < uint32_t(sgb.packets[0] & 7)) return;
    execute(sgb.packets[0] >> 3);
    sgb.packet_count = 0;
}

// PAL01 and its kin: colour 0 (B[1-2]) is shared by both palettes; colours
// 1-3 of p are B[3-8] and of q B[9-14], copied into CGRAM 4p + 33 and
// 4q + 33 on as well.
void sgb_set_palette_pair(int32_t p, int32_t q, const uint8_t* buffer) {
    gb_set_palette(p, buffer + 1);
    gb_set_palette(p + 4, buffer + 1);
    write_colours(uint32_t(4 * p + 33), buffer + 3, 6);
    gb_set_palette(q, buffer + 7);
    gb_set_palette(q + 4, buffer + 1);
    write_colours(uint32_t(4 * q + 33), buffer + 9, 6);
}

void sgb_clear_attributes() { util_memset(sgb.attr_map, 0, sizeof sgb.attr_map); }

void sgb_apply_attr_file(int32_t n) {
    const uint32_t file = uint32_t((n % int32_t(kAttrFiles) + int32_t(kAttrFiles)) % int32_t(kAttrFiles));
    const uint8_t* f = sgb.attr_files + file * kAttrFileSize;
    for (uint32_t cell = 0; cell < kMapCells; cell++)
        sgb.attr_map[cell] = uint8_t(((f[cell / 4] >> (6 - 2 * (cell % 4))) & 3) * 16);
}

int sgb_freeze_tick() {
    if (sgb.freeze <= 0) return 0;
    sgb.freeze--;
    return 1;
}

// The cells of a map row are spread to the 160 bytes they cover once, and
// every picture row of it takes them with one AND and OR: sixteen bytes at
// a time where the processor has SSE2 (every x86-64), else eight.
void sgb_apply_attributes(uint8_t* line_buffer) {
    constexpr uint64_t kEvery = 0x0101010101010101ull;
    alignas(16) uint64_t marks[kMapW];
    for (int32_t y = 0; y < 144; y++) {
        if (y % 8 == 0)
            for (int32_t x = 0; x < kMapW; x++) marks[x] = sgb.attr_map[(y / 8) * kMapW + x] * kEvery;
        uint8_t* row = gb_line_pixel(line_buffer, 0, y);
#if defined(__SSE2__)
        const __m128i keep = _mm_set1_epi8(char(0xCF));
        for (int32_t x = 0; x < kMapW; x += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * x));
            const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(marks + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * x), _mm_or_si128(_mm_and_si128(v, keep), m));
        }
#else
        for (int32_t x = 0; x < kMapW; x++) {
            uint64_t w;
            std::memcpy(&w, row + 8 * x, 8);
            w = (w & (0xCF * kEvery)) | marks[x];
            std::memcpy(row + 8 * x, &w, 8);
        }
#endif
    }
}

// The whole Super Famicom frame, presented on every call whatever the frame
// skip, under the Game Boy picture that the frame output puts on top; the
// room that picture covers (`hole`, when given) is left to it. The video
// renders the frame again only when it may have changed since the last,
// and converts it again only then or for another surface format, size or
// layout: otherwise the pixels of the last conversion are copied.
int32_t sgb_draw_border(FrameTarget* target, const PresentArea* hole) {
    if (sfc_io_regs) {
        for (uint32_t i = 0; i < kRenderSettings; i++) {
            const uint32_t value = sfc_video_get_setting(kFirstRenderSetting + int32_t(i));
            if (value != sgb.border_settings[i]) sgb.border_stale = true;
            sgb.border_settings[i] = value;
        }
        if (sgb.border_stale) {
            sfc_render_frame();
            sgb.border.valid = false;
        }
        sgb.border_stale = false;
        sfc_present_frame_skip(target, -1, hole, &sgb.border);
    }
    return sgb.freeze;
}
