// sfc/video/timing.cpp - the picture unit's clock: one step per scanline
// (per-line scroll and mode-7 copies, HDMA, the H and V timer IRQ) and the
// vertical-blank check that finishes the frame and raises the NMI.
#include "sfc/video/state.h"
#include "sfc/video/video.h"

int32_t sfc_video_line() {
    SfcVideo& v = sfc_video;
    int32_t result = 0;
    v.line += 1;
    if (v.line > SFC_LINE_LAST) v.line = SFC_LINE_FIRST;
    const int32_t line = v.line;

    // The values the renderers use on this line: taken before HDMA runs, so
    // what HDMA writes now shows from the next line on.
    if (line >= 0) {
        for (int b = 0; b < 4; b++) {
            v.bg.line_hscroll[b][line] = v.bg.hscroll[b];
            v.bg.line_vscroll[b][line] = v.bg.vscroll[b];
        }
        for (int k = 0; k < SFC_M7_VALUES; k++) v.m7.line[k][line] = v.m7.current[k];
    }

    if (line == SFC_LINE_FIRST) {
        v.hires = 0;
        v.last_visible = (sfc_reg(0x2133) & 0x04) ? 239 : 224;
        v.height = v.last_visible - 2;
        v.hdma_active = 0;
    }
    if (line == 0) {
        v.hdma_active = sfc_reg(0x420C);
        for (int c = 0; c < 8; c++)
            if (v.hdma_active & (1 << c)) {
                v.dma.table[c] = v.dma.source[c] & 0xFFFF;
                v.dma.line_counter[c] = 0;
            }
        v.next_line = 0;
    }

    sfc_reg(0x4211) &= uint8_t(~0x40);
    if (line <= v.last_visible) {
        for (int c = 0; c < 8; c++)
            if (v.hdma_active & (1 << c)) sfc_hdma_line(c);
        const uint8_t nmitimen = sfc_reg(0x4200);
        // The H timer alone fires at every line step, whatever HTIME says up
        // to the end of the line.
        if ((nmitimen & 0x30) == 0x10 && v.htime <= 1339) {
            sfc_reg(0x4211) |= 0x80;
            result = -1;
        }
        if ((nmitimen & 0x20) && line + 1 == v.vtime) {
            sfc_reg(0x4211) |= 0x80;
            result = -1;
        }
        if (line + 1 == v.vtime) sfc_reg(0x4211) |= 0x40;
        if (line == v.last_visible) v.hdma_active = 0;
    }
    return result;
}

int32_t sfc_video_vblank() {
    SfcVideo& v = sfc_video;
    if (v.line != v.last_visible + 1) return 0;
    sfc_render_catch_up();
    v.next_line = SFC_COMPOSE_DONE;
    if (sfc_bus.frame_done) sfc_bus.frame_done(v.width, v.height);
    sfc_reg(0x4210) |= 0x80;
    return (sfc_reg(0x4200) & 0x80) ? -1 : 0;
}
