// sfc/video/placeholder.cpp - the least Super Famicom video that lets the
// machine run until the picture unit lands: the registers live in the
// register image, a line counter raises the H/V timer IRQ and, at the first
// line after the picture, hands the frame over and raises the NMI; $4210-$4212
// report their flags; the multiplier and divider work. No DMA, no HDMA, and
// every frame is black.
#include <cstring>

#include "app/mach.h"
#include "app/present.h"
#include "app/section.h"
#include "sfc/video/bus.h"
#include "sfc/video/video.h"

namespace {

struct SfcVideoStub {
    int32_t line;            // -1 ... 261
    int32_t last_visible;    // 224, or 239 with SETINI bit 2
    int32_t height;          // picture rows handed to the host
    uint32_t skip_counter;   // frames counted against the frame skip
    PresentFormat format;    // surface format the black pixel was made for
    uint32_t black[1];       // the one colour of the picture, in that format
    int32_t settings[14] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};   // 46 mode text, 47 mosaic, 48-59 layers
};

SfcVideoStub video;
const uint16_t kBlackRow[256] = {};

uint8_t* regs() { return sfc_io_regs; }

int32_t h_position() {
    const int32_t left = sfc_bus.get_counter ? sfc_bus.get_counter() : SFC_CYCLES_PER_LINE;
    int32_t h = int32_t(int64_t(left) * 340 / SFC_CYCLES_PER_LINE);
    return h < 0 ? 0 : (h > 340 ? 340 : h);
}

}  // namespace

int sfc_video_init() {
    sfc_video_reset();
    return 0;
}

void sfc_video_reset() {
    video.line = 0;
    video.last_visible = 224;
    video.height = 222;
    video.format = PresentFormat{};
}

void sfc_video_fini() {}

uint8_t sfc_ppu_read(uint16_t a) {
    uint8_t* r = regs();
    if (!r) return 0;
    switch (a) {
    case 0x213F: return uint8_t(r[a] | (sfc_bus.is_pal ? 0x10 : 0));
    case 0x4210:
    case 0x4211: {
        const uint8_t v = r[a];
        r[a] = uint8_t(v & 0x7F);
        return v;
    }
    case 0x4200:
    case 0x4212: {
        uint8_t v = uint8_t(r[0x4212] & 0x3E);
        if (video.line >= video.last_visible + 1 && video.line <= 259) v |= 0x80;
        else if (h_position() > 255) v |= 0x40;
        return v;
    }
    case 0x420B: return 0;
    default: return r[a & 0x7FFF];
    }
}

void sfc_ppu_write(uint16_t a, uint8_t v) {
    uint8_t* r = regs();
    if (!r) return;
    switch (a) {
    case 0x4200: r[0x4211] &= 0x7F; break;
    case 0x4203: {
        const uint32_t p = uint32_t(r[0x4202]) * v;
        r[0x4216] = uint8_t(p);
        r[0x4217] = uint8_t(p >> 8);
        break;
    }
    case 0x4206: {
        const uint32_t dividend = r[0x4204] | uint32_t(r[0x4205]) << 8;
        if (v == 0) {
            r[0x4214] = r[0x4215] = 0xFF;
            r[0x4216] = uint8_t(dividend);
            r[0x4217] = uint8_t(dividend >> 8);
        } else {
            const uint32_t q = dividend / v;
            r[0x4214] = uint8_t(q);
            r[0x4215] = uint8_t(q >> 8);
            r[0x4216] = uint8_t(dividend % v);
            r[0x4217] = 0;
        }
        break;
    }
    case 0x420B: return;
    case 0x4210:
    case 0x4211: r[a] &= 0x7F; return;
    default: break;
    }
    r[a & 0x7FFF] = v;
}

uint8_t sfc_dma_reg_read(uint16_t a) { return regs() ? regs()[a & 0x7FFF] : 0; }

void sfc_dma_reg_write(uint16_t a, uint8_t v) {
    if (regs()) regs()[a & 0x7FFF] = v;
}

int sfc_video_line() {
    uint8_t* r = regs();
    video.line++;
    if (video.line > 261) video.line = -1;
    if (!r) return 0;
    if (video.line == -1) {
        video.last_visible = (r[0x2133] & 0x04) ? 239 : 224;
        video.height = video.last_visible - 2;
    }
    r[0x4211] &= uint8_t(~0x40);
    int result = 0;
    if (video.line <= video.last_visible) {
        const uint32_t timers = (r[0x4200] >> 4) & 3;
        const uint32_t htime = r[0x4207] | uint32_t(r[0x4208]) << 8;
        const int32_t vtime = int32_t(r[0x4209] | uint32_t(r[0x420A]) << 8);
        if (timers == 1 && htime <= 1339) {
            r[0x4211] |= 0x80;
            result = -1;
        }
        if ((timers & 2) && video.line + 1 == vtime) {
            r[0x4211] |= 0x80;
            result = -1;
        }
        if (video.line + 1 == vtime) r[0x4211] |= 0x40;
    }
    return result;
}

int sfc_video_vblank() {
    if (video.line != video.last_visible + 1) return 0;
    if (sfc_bus.frame_done) sfc_bus.frame_done(256, video.height);
    // The frame callback may have reset the machine: the flags go into the
    // register image as it is now.
    uint8_t* r = regs();
    if (!r) return 0;
    r[0x4210] |= 0x80;
    return (r[0x4200] & 0x80) ? -1 : 0;
}

int sfc_video_get_setting(int id) { return (id >= 46 && id <= 59) ? video.settings[id - 46] : 0; }

void sfc_video_set_setting(int id, int value) {
    if (id >= 46 && id <= 59) video.settings[id - 46] = value;
}

int sfc_present_frame(FrameTarget* t) {
    if (present_skip(&video.skip_counter, fw.mach_frame_skip)) return -1;
    if (!present_depth_ok(t)) return 0;
    if (present_format_changed(&video.format, t)) video.black[0] = t->bpp == 8 ? uint32_t(t->palette_base) : 0;
    const PresentArea a = present_place(t, 256, video.height);
    PresentSource s;
    s.pixels = kBlackRow;
    s.bytes = 2;
    s.pitch = 0;
    s.mask = 0;
    s.lut = video.black;
    present_rows(t, &a, &s);
    return 0;
}

// "SUPER FAMICOM Video" section of the stand-in, little-endian:
//   tag (19 bytes, no terminator)
//   u32 line (signed, -1 ... 261)
//   u32 last visible line (224 or 239)
int sfc_video_save_state() {
    SectionWriter w;
    if (section_begin(&w, "SUPER FAMICOM Video")) return -1;
    section_u32(&w, uint32_t(video.line));
    section_u32(&w, uint32_t(video.last_visible));
    return section_end(&w);
}

int sfc_video_load_state() {
    SectionReader r;
    if (section_begin(&r, "SUPER FAMICOM Video")) return -1;
    SfcVideoStub v = video;
    section_u32(&r, &v.line);
    section_u32(&r, &v.last_visible);
    if (section_end(&r)) return -1;
    if (v.line < -1 || v.line > 261) v.line = 0;
    if (v.last_visible != 239) v.last_visible = 224;
    v.height = v.last_visible - 2;
    v.format = PresentFormat{};
    video = v;
    return 0;
}
