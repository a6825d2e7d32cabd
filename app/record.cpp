// app/record.cpp - screen captures (BMP) and sound recordings (WAV, raw
// samples, sound log), written through the data layer's one file.
#include "app/record.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/audio.h"
#include "app/fio.h"
#include "app/frame.h"
#include "app/section.h"
#include "fc/fc.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

namespace {

// BMP header, little-endian (BITMAPFILEHEADER + BITMAPINFOHEADER):
//   0  "BM"                 18 u32 width
//   2  u32 file size        22 u32 height (positive: rows bottom-up)
//   6  u16 0, u16 0         26 u16 planes 1
//   10 u32 data offset      28 u16 bits per pixel (8, 16, 24, 32)
//      (1078 at 8 bpp,      30 u32 compression 0 (16 bpp: 5-5-5)
//       54 otherwise)       34..53 image size, resolutions, colours: 0
//   14 u32 header size 40
// then at 8 bpp 256 palette entries of blue, green, red, 0, then the rows,
// the bottom one first, each padded with zeros to a multiple of 4 bytes.
constexpr std::array<uint8_t, 54> kBmpInit = [] {
    std::array<uint8_t, 54> h{};
    h[0] = 'B';
    h[1] = 'M';
    h[10] = 54;
    h[14] = 40;
    h[26] = 1;
    return h;
}();

// WAV header, little-endian:
//   0  "RIFF"  4 u32 file length - 8   8 "WAVE"
//   12 "fmt "  16 u32 16   20 u16 1 (PCM)   22 u16 channels 2
//   24 u32 sample rate     28 u32 byte rate (rate x 4)
//   32 u16 block align 4   34 u16 bits per sample 16
//   36 "data"  40 u32 file length - 44, then the samples (s16 stereo)
constexpr std::array<uint8_t, 44> kWavInit = [] {
    std::array<uint8_t, 44> h{};
    auto tag = [&h](int at, const char* s) {
        for (int i = 0; i < 4; i++) h[size_t(at + i)] = uint8_t(s[i]);
    };
    tag(0, "RIFF");
    tag(8, "WAVE");
    tag(12, "fmt ");
    h[16] = 16;
    h[20] = 1;
    h[22] = 2;
    h[24] = 0x44; h[25] = 0xAC;              // 44100
    h[28] = 0x10; h[29] = 0xB1; h[30] = 2;   // 176400
    h[32] = 4;
    h[34] = 16;
    tag(36, "data");
    return h;
}();

struct Recorder {
    std::array<uint8_t, 54> bmp = kBmpInit;  // filled in place before each write
    std::array<uint8_t, 44> wav = kWavInit;
    std::vector<uint8_t> row;                // one padded file row of a capture
};

Recorder rec;

// The top five bits of a 16-bit pixel's component under `mask`.
uint32_t component5(uint32_t px, uint32_t mask) {
    int shift = frame_mask_shift(mask);
    return (shift >= 0 ? px >> shift : px << -shift) & 0x1F;
}

// The eight bits of a pixel's component under an 8-bit-wide `mask`.
uint32_t component8(uint32_t px, uint32_t mask) {
    int shift = frame_mask_shift(mask) - 3;
    return (shift >= 0 ? px >> shift : px << -shift) & 0xFF;
}

// Surfaces whose pixels already are the file's (or say nothing about their
// layout) are copied as they are.
bool copied_as_is(const FrameTarget* t) {
    if (!t->red_mask || !t->green_mask || !t->blue_mask) return true;
    switch (t->bpp) {
    case 16: return t->red_mask == 0x7C00 && t->green_mask == 0x03E0 && t->blue_mask == 0x001F;
    case 24:
    case 32: return t->red_mask == 0xFF0000 && t->green_mask == 0xFF00 && t->blue_mask == 0xFF;
    default: return true;
    }
}

// One surface row as a BMP row: 16-bit pixels become 5-5-5 (blue in bits 0-4,
// green 5-9, red 10-14); 24- and 32-bit pixels are blue, green, red (, 0).
void convert_row(const FrameTarget* t, const uint8_t* src, uint8_t* dst) {
    int w = t->width;
    if (copied_as_is(t)) {
        std::memcpy(dst, src, size_t(w) * size_t(t->bpp / 8));
        if (t->bpp == 16) {
            for (int x = 0; x < w; x++) dst[2 * x + 1] &= 0x7F;  // the unused top bit
        }
        return;
    }
    switch (t->bpp) {
    case 16:
        for (int x = 0; x < w; x++) {
            uint16_t px;
            std::memcpy(&px, src + 2 * x, 2);
            uint32_t out = component5(px, t->red_mask) << 10 | component5(px, t->green_mask) << 5 |
                           component5(px, t->blue_mask);
            le_put_u16(dst + 2 * x, out);
        }
        break;
    case 24:
    case 32: {
        int bytes = t->bpp / 8;
        for (int x = 0; x < w; x++) {
            const uint8_t* s = src + x * bytes;
            uint32_t px;
            if (bytes == 4) std::memcpy(&px, s, 4);  // one word in the machine's order
            else px = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
            uint8_t* d = dst + x * bytes;
            d[0] = uint8_t(component8(px, t->blue_mask));
            d[1] = uint8_t(component8(px, t->green_mask));
            d[2] = uint8_t(component8(px, t->red_mask));
            if (bytes == 4) d[3] = 0;
        }
        break;
    }
    default:
        break;
    }
}

// The 8-bit surface's palette: the 6x6x6 colour cube from the palette base.
int write_bmp_palette(int base) {
    std::array<uint8_t, 1024> pal{};
    for (int i = 0; i < 216; i++) {
        int e = base + i;
        if (e < 0 || e > 255) continue;
        pal[size_t(e) * 4 + 0] = uint8_t(i / 36 * 51);
        pal[size_t(e) * 4 + 1] = uint8_t(i / 6 % 6 * 51);
        pal[size_t(e) * 4 + 2] = uint8_t(i % 6 * 51);
    }
    return fio_write_raw(pal.data(), uint32_t(pal.size()));
}

bool capturable(const FrameTarget* t) {
    if (!t || !t->pixels || t->width <= 0 || t->height <= 0) return false;
    if (t->bpp != 8 && t->bpp != 16 && t->bpp != 24 && t->bpp != 32) return false;
    return t->width <= 16384 && t->height <= 16384 && int64_t(t->width) * (t->bpp / 8) <= t->pitch;
}

// Writes the capture file; 0, or -1 when anything failed.
int capture_to_file(const FrameTarget* t) {
    uint32_t stride = (uint32_t(t->bpp) * uint32_t(t->width) + 24) / 32 * 4;
    uint32_t offset = t->bpp == 8 ? 1078 : 54;
    le_put_u32(&rec.bmp[2], stride * uint32_t(t->height) + offset);
    le_put_u32(&rec.bmp[10], offset);
    le_put_u32(&rec.bmp[18], uint32_t(t->width));
    le_put_u32(&rec.bmp[22], uint32_t(t->height));
    le_put_u16(&rec.bmp[28], uint32_t(t->bpp));
    if (mach_write_bmp_header()) return -1;
    if (t->bpp == 8 && write_bmp_palette(t->palette_base)) return -1;

    rec.row.assign(stride, 0);
    for (int r = 0; r < t->height; r++) {
        int line = (t->flags & FT_BOTTOM_UP) ? r : t->height - 1 - r;
        convert_row(t, t->pixels + std::ptrdiff_t(line) * t->pitch, rec.row.data());
        if (fio_write_raw(rec.row.data(), stride)) return -1;
    }
    return 0;
}

}  // namespace

int mach_capture_begin() {
    fw.mach_capture_pending = mach_ext_is(fw.capture_name, ".bmp") == 0 ? 3 : 0;
    return 0;
}

void mach_capture_write(const FrameTarget* target) {
    fw.mach_capture_pending = 0;
    AudioLock lock;
    if (!capturable(target) || fio_open(fw.capture_name, 1) == 0) {
        mach_post_message("Capture Error");
        return;
    }
    int rc = capture_to_file(target);
    if (rc) fio_discard();  // an older capture of that name stays
    if (fio_close() || rc) mach_post_message("Capture Error");
}

int mach_write_bmp_header() { return fio_write_raw(rec.bmp.data(), uint32_t(rec.bmp.size())); }

int mach_write_wav_header() { return fio_write_raw(rec.wav.data(), uint32_t(rec.wav.size())); }

int mach_record_start() {
    AudioLock lock;
    if (fio_open(fw.record_name, 1) == 0) return -1;
    int mode = 0;
    if (mach_ext_is(fw.record_name, ".snd") == 0) mode = 1;
    else if (mach_ext_is(fw.record_name, ".raw") == 0) mode = 2;
    else if (mach_ext_is(fw.record_name, ".wav") == 0) mode = 3;
    int rc = -1;
    switch (mode) {
    case 1: rc = mach_write_sound_log_header(); break;
    case 2: rc = 0; break;
    case 3: rc = mach_write_wav_header(); break;
    default: break;
    }
    if (rc) {
        fio_discard();  // nothing is created, an older file of that name stays
        fio_close();
        return -1;
    }
    fio_set_recording_end(mach_record_stop);
    fw.mach_record_mode = mode;
    return 0;
}

int mach_record_stop() {
    AudioLock lock;
    if (fw.mach_record_mode == 0) return 0;
    int failed = 0;
    if (fw.mach_record_mode == 3) {
        long length = fio_tell();
        if (length < 44) {
            failed = -1;
        } else {
            le_put_u32(&rec.wav[4], uint32_t(length - 8));
            le_put_u32(&rec.wav[40], uint32_t(length - 44));
            if (fio_seek(0, SEEK_SET) || mach_write_wav_header()) failed = -1;
        }
    }
    fw.mach_record_mode = 0;
    if (failed) fio_discard();
    if (fio_close_host() || failed) mach_post_message("Rec. Error");
    return 0;
}

void mach_record_append(const SoundRequest* req) {
    AudioLock lock;
    switch (fw.mach_record_mode) {
    case 1:
        fio_log_sound_reg(0xFFFF, 0xFF);  // frame end
        break;
    case 2:
    case 3: {
        if (!req->buffer || req->frames <= 0 || req->frames > (1 << 24)) break;
        le_put_u32(&rec.wav[24], uint32_t(req->rate));
        le_put_u32(&rec.wav[28], uint32_t(req->rate) * 4);
        le_put_u16(&rec.wav[32], 4);
        if (fio_write_raw(req->buffer, uint32_t(req->frames) * 4)) {
            // The file is lost with this write: end the recording and say so.
            fio_discard();
            mach_record_stop();
        }
        break;
    }
    default:
        break;
    }
}

// Sound log header:
//   16 bytes "QUOX Sound File " (no terminator)
//   2 bytes machine tag "PC", "FC", "GB" or "SF" (none for the game and the player)
//   the machine's sound section, as in its state file
// followed by 3-byte records (u16 address, u8 value; 0xFFFF, 0xFF ends a frame),
// of which the recorder itself writes none.
int mach_write_sound_log_header() {
    static constexpr char kMagic[] = "QUOX Sound File ";
    if (fio_write_raw(kMagic, 16)) return -1;
    const char* tag = nullptr;
    switch (fw.mach_kind) {
    case MACH_PCE: tag = "PC"; break;
    case MACH_FC: tag = "FC"; break;
    case MACH_GB: tag = "GB"; break;
    case MACH_SFC: tag = "SF"; break;
    default: break;
    }
    if (tag && fio_write_raw(tag, 2)) return -1;
    switch (fw.mach_kind) {
    case MACH_PCE: return pce_psg_save_state();
    case MACH_FC: return fc_apu_save_state();
    case MACH_GB: return gb_sound_save_state();
    case MACH_SFC: return sfc_apu_save_state();
    default: return 0;
    }
}
