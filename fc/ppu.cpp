// fc/ppu.cpp - the picture processor: registers $2000-$2007 and sprite DMA,
// the PPU address space (pattern halves, four nametables, the palette) and a
// line renderer into an index buffer. Rendering is lazy: before anything that
// changes the picture, the lines already due are drawn with the old state;
// the rest of the frame is drawn at line 239, and only for frames that the
// frame skip lets through.
#include "fc/ppu.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "app/mach.h"
#include "app/section.h"
#include "app/present.h"
#include "app/util.h"
#include "fc/cart.h"
#include "fc/cpu.h"
#include "fc/machine.h"

namespace {

// Index buffer values: 0x00-0x0F background (attribute x 4 + colour),
// 0x20-0x2F background with a behind-background sprite over it, 0x31-0x3F
// sprite (0x30 + palette x 4 + colour), 0x40 a blanked edge pixel.
struct FcPpu {
    int32_t win_top, win_left, win_width, win_height;
    uint32_t mirroring;    // 0 horizontal, 1 vertical (one screen: 0 upper, 1 lower)
    uint32_t screens;      // 1, 2 or 4
    uint8_t* fb;           // 288 x 240
    uint8_t ctrl, mask, status, oamaddr;
    uint8_t scroll_x, scroll_y;
    int32_t toggle_2005;   // -1: the next $2005 write is X
    uint16_t vaddr;
    int32_t toggle_2006;   // 0: the next $2006 write is the high byte
    int32_t first_read;    // -1: the next $2007 read keeps the address
    int32_t vblank_window; // 1 from line 241 to line 248
    int32_t vpos;          // background Y: latched at line 0, one more per drawn line
    uint32_t nt_select;    // bit 0 horizontal, bit 1 vertical nametable
    int32_t cur_line;      // line being run, 299 after the flush
    int32_t next_line;     // first line not yet drawn
    uint32_t skip_counter;  // frames since the last shown one
    uint32_t increment;    // 1 or 32
    uint32_t spr_half, bg_half;
    uint8_t vram[8192];    // $2000-$3FFF: nametables at 0-3 KB, palette at $1F00
    uint8_t oam[256];
    uint8_t* nt[8];        // 1 KB pages of $2000-$3FFF
};

FcPpu ppu;

// cur_line and next_line once the frame's last drawn line is done: nothing is
// drawn until line 0 starts over.
constexpr int32_t kDrawnAll = 299;
constexpr int32_t kNothingToDraw = 300;

// Sprite attribute bits (OAM byte 2).
constexpr uint32_t kSpriteBehind = 0x20, kSpriteFlipX = 0x40, kSpriteFlipY = 0x80;

constexpr uint32_t kPaletteOffset = 0x1F00;

// Eight pixels of one bit plane, one byte each, the leftmost from bit 7.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; b++) {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
        t[size_t(b)] = v;
    }
    return t;
}
constexpr auto kSpread = make_spread();

// Eight buffer bytes in memory order; the spread table is laid out for a
// little-endian store.
inline void put8(uint8_t* dst, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dst, &v, 8);
    } else {
        for (int i = 0; i < 8; i++) dst[i] = uint8_t(v >> (8 * i));
    }
}

// Pages 0-3 of $2000-$2FFF (A = image at 0 KB, B = at 1 KB):
//   1 screen:  mirroring 0 B B B B, 1 A A A A
//   2 screens: mirroring 0 A A B B, 1 A B A B
//   4 screens: 0, 1, 2, 3 KB
void apply_mirroring() {
    uint8_t* a = ppu.vram;
    uint8_t* b = ppu.vram + 1024;
    switch (ppu.screens) {
    case 1:
        if (ppu.mirroring == 0) ppu.nt[0] = ppu.nt[1] = ppu.nt[2] = ppu.nt[3] = b;
        else if (ppu.mirroring == 1) ppu.nt[0] = ppu.nt[1] = ppu.nt[2] = ppu.nt[3] = a;
        break;
    case 2:
        if (ppu.mirroring == 0) {
            ppu.nt[0] = ppu.nt[1] = a;
            ppu.nt[2] = ppu.nt[3] = b;
        } else if (ppu.mirroring == 1) {
            ppu.nt[0] = ppu.nt[2] = a;
            ppu.nt[1] = ppu.nt[3] = b;
        }
        break;
    case 4:
        for (int k = 0; k < 4; k++) ppu.nt[k] = ppu.vram + k * 1024;
        break;
    default: break;
    }
}

void point_pages() {
    for (int k = 0; k < 8; k++) ppu.nt[k] = ppu.vram + k * 1024;
}

// The palette entry of an address $3Fxx: only $3F10 mirrors $3F00.
inline uint8_t& palette_entry(uint32_t address) {
    uint32_t e = address & 31;
    if (e == 0x10) e = 0;
    return ppu.vram[kPaletteOffset + e];
}

// A $2006 write moves the scroll with the address.
void scroll_from_address() {
    uint32_t a = ppu.vaddr;
    ppu.nt_select = (a >> 10) & 3;
    ppu.vpos = int32_t(((a & 0x3E0) >> 2) | ((a & 0x7000) >> 12));
    ppu.scroll_x = uint8_t((ppu.scroll_x & 7) | ((a << 3) & 0xFF));
    ppu.scroll_y = uint8_t(ppu.vpos);
    ppu.ctrl = uint8_t((ppu.ctrl & 0xFC) | ppu.nt_select);
}

}  // namespace

int fc_ppu_init() {
    util_free(&ppu.fb);
    ppu.fb = util_calloc_as<uint8_t>(FC_FB_PITCH * FC_FB_LINES);
    if (!ppu.fb) return -1;
    ppu.skip_counter = 0;
    // Nametables, palette and OAM start cleared, as they are in a new process.
    std::memset(ppu.vram, 0, sizeof ppu.vram);
    std::memset(ppu.oam, 0, sizeof ppu.oam);
    point_pages();
    fc_ppu_reset();
    return 0;
}

void fc_ppu_reset() {
    ppu.increment = 1;
    ppu.spr_half = ppu.bg_half = 0;
    ppu.ctrl = ppu.mask = ppu.status = ppu.oamaddr = 0;
    ppu.scroll_x = ppu.scroll_y = 0;
    ppu.toggle_2005 = -1;
    ppu.vaddr = 0;
    ppu.toggle_2006 = 0;
    ppu.first_read = 0;
    ppu.nt_select = 0;
    ppu.vpos = 0;
    ppu.vblank_window = 0;
    ppu.cur_line = kDrawnAll;  // nothing is drawn before line 0
    ppu.next_line = kNothingToDraw;
    apply_mirroring();
    fc_ppu_set_window();
}

void fc_ppu_fini() { util_free(&ppu.fb); }

void fc_ppu_set_mirroring(uint32_t value) {
    ppu.mirroring = value;
    apply_mirroring();
}

void fc_ppu_set_screens(uint32_t count) {
    ppu.screens = count;
    apply_mirroring();
}

void fc_ppu_set_window() {
    ppu.win_top = 8;
    ppu.win_left = 0;
    ppu.win_width = 256;
    ppu.win_height = 224;
}

FcWindow fc_ppu_window() { return FcWindow{ppu.win_top, ppu.win_left, ppu.win_width, ppu.win_height}; }
const uint8_t* fc_ppu_frame_buffer() { return ppu.fb; }
const uint8_t* fc_ppu_palette() { return ppu.vram + kPaletteOffset; }
uint32_t fc_ppu_mask_reg() { return ppu.mask; }

int fc_ppu_count_frame() {
    return present_skip(&ppu.skip_counter, fw.mach_frame_skip) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// PPU address space.

uint32_t fc_ppu_mem_read(uint32_t address) {
    address &= 0x3FFF;
    if (address < 0x2000) return fc_halves.half[address >> 12][address & 0xFFF];
    if (address < 0x3000) return ppu.nt[(address - 0x2000) >> 10][address & 0x3FF];
    if (address >= 0x3F00 && address < 0x3F20) return palette_entry(address);
    return 0;
}

void fc_ppu_mem_write(uint32_t address, uint32_t value) {
    address &= 0x3FFF;
    if (address < 0x2000) {
        // Pattern data from CHR-ROM never changes.
        if (fc_cart_half_writable(int(address >> 12)))
            fc_halves.half[address >> 12][address & 0xFFF] = uint8_t(value);
    } else if (address < 0x3000) {
        ppu.nt[(address - 0x2000) >> 10][address & 0x3FF] = uint8_t(value);
    } else if (address >= 0x3F00 && address < 0x3F20) {
        palette_entry(address) = uint8_t(value);
    }
}

// ---------------------------------------------------------------------------
// Registers.

uint32_t fc_ppu_read_reg(uint32_t address) {
    switch (address & 7) {
    case 0:
        fc_ppu_catch_up();
        return ((ppu.cur_line / 120) & 2) ? ppu.ctrl ^ 2u : ppu.ctrl;
    case 1: return ppu.mask;
    case 2: {
        fc_ppu_catch_up();
        uint32_t v = ppu.status;
        if (!ppu.vblank_window) ppu.status &= uint8_t(~FC_STATUS_VBLANK);
        ppu.toggle_2005 = -1;
        ppu.toggle_2006 = 0;
        return v;
    }
    case 4: {
        uint32_t v = ppu.oam[ppu.oamaddr];
        ppu.oamaddr = uint8_t(ppu.oamaddr + 1);
        return v;
    }
    case 5:
        if (ppu.toggle_2005) {
            ppu.toggle_2005 = 0;
            return ppu.scroll_x;
        }
        ppu.toggle_2005 = -1;
        return uint32_t(ppu.vpos % 240);
    case 7: {
        uint32_t v = fc_ppu_mem_read(ppu.vaddr);
        if (ppu.first_read) ppu.first_read = 0;
        else ppu.vaddr = uint16_t((ppu.vaddr + ppu.increment) & 0x3FFF);
        return v;
    }
    default:
        util_trace("PPU Error\n");
        return 0;
    }
}

void fc_ppu_write_reg(uint32_t address, uint32_t value) {
    value &= 0xFF;
    switch (address & 7) {
    case 0:
        fc_ppu_catch_up();
        ppu.ctrl = uint8_t(value);
        ppu.nt_select = (ppu.nt_select & 2) | (value & 1);
        ppu.increment = (value & FC_CTRL_INCREMENT_32) ? 32 : 1;
        ppu.spr_half = (value & FC_CTRL_SPRITE_HALF) ? 1 : 0;
        ppu.bg_half = (value & FC_CTRL_BG_HALF) ? 1 : 0;
        break;
    case 1:
        fc_ppu_catch_up();
        ppu.mask = uint8_t(value);
        fc_ppu_set_window();
        break;
    case 2: util_trace("PPU Error\n"); break;
    case 3: ppu.oamaddr = uint8_t(value); break;
    case 4:
        fc_ppu_catch_up();
        ppu.oam[ppu.oamaddr] = uint8_t(value);
        ppu.oamaddr = uint8_t(ppu.oamaddr + 1);
        break;
    case 5:
        fc_ppu_catch_up();
        if (ppu.toggle_2005) {
            ppu.scroll_x = uint8_t(value);
            ppu.toggle_2005 = 0;
        } else {
            ppu.scroll_y = uint8_t(value);
            ppu.toggle_2005 = -1;
        }
        break;
    case 6:
        if (ppu.toggle_2006 == 0) {
            ppu.vaddr = uint16_t((value & 0x3F) << 8 | (ppu.vaddr & 0xFF));
            ppu.toggle_2006 = -1;
        } else {
            ppu.vaddr = uint16_t((ppu.vaddr & 0x3F00) | value);
            ppu.toggle_2006 = 0;
            ppu.first_read = -1;
        }
        fc_ppu_catch_up();
        scroll_from_address();
        break;
    case 7:
        fc_ppu_mem_write(ppu.vaddr, value);
        ppu.vaddr = uint16_t((ppu.vaddr + ppu.increment) & 0x3FFF);
        break;
    }
}

void fc_ppu_oam_dma(const uint8_t* source) {
    std::memcpy(ppu.oam, source, 256);
    fc_cpu_steal_cycles(399);
}

// ---------------------------------------------------------------------------
// Line clock.

void fc_ppu_line(int32_t line) {
    if (line == FC_PRE_RENDER_LINE) ppu.status &= uint8_t(~FC_STATUS_SPRITE0);
    if (line == FC_FIRST_LINE) {
        ppu.next_line = FC_FIRST_LINE;
        ppu.vpos = ppu.scroll_y > 239 ? ppu.scroll_y + 224 : ppu.scroll_y;
        ppu.nt_select = ppu.ctrl & FC_CTRL_NAMETABLE;
    }
    if (line >= FC_FIRST_LINE && line <= FC_LAST_DRAWN_LINE) {
        ppu.cur_line = line;
        fc_ppu_sprite0_test(line);
        if (line == FC_LAST_DRAWN_LINE) {
            fc_ppu_catch_up();
            ppu.cur_line = kDrawnAll;
            ppu.next_line = kNothingToDraw;
        }
    }
    if (line == FC_VBLANK_LINE) {
        ppu.status |= FC_STATUS_VBLANK;
        ppu.vblank_window = 1;
    }
    if (line == FC_VBLANK_HOLD_END) ppu.vblank_window = 0;
}

int fc_ppu_frame_end() {
    mach_end_frame(ppu.win_width, ppu.win_height);
    ppu.status &= uint8_t(~FC_STATUS_SPRITE0);
    return ppu.ctrl & FC_CTRL_NMI;
}

void fc_ppu_catch_up() {
    if (!ppu.fb || !present_will_draw(ppu.skip_counter, fw.mach_frame_skip) || ppu.next_line > ppu.cur_line) return;
    int first = ppu.next_line, last = ppu.cur_line;
    fc_ppu_draw_background(first, last);
    fc_ppu_draw_sprites(first, last);
    fc_ppu_mask_edges(first, last);
    ppu.next_line = last + 1;
}

// ---------------------------------------------------------------------------
// Renderer.

void fc_ppu_draw_background(int first, int last) {
    for (int y = first; y <= last; y++) {
        uint8_t* line = ppu.fb + y * FC_FB_PITCH;
        if (!(ppu.mask & FC_MASK_BG)) {
            std::memset(line + FC_FB_LEFT, 0, 256);
            continue;
        }
        const int32_t vy = ppu.vpos;
        const int32_t row = vy % 240;
        const uint32_t v = ppu.nt_select ^ (((vy / 120) & 2) ? 2u : 0u);
        const uint32_t fine_y = uint32_t(row) & 7;
        const uint32_t attr_shift_y = (uint32_t(row) & 16) >> 2;
        const uint8_t* pat = fc_halves.half[ppu.bg_half] + fine_y;
        uint8_t* out = line + FC_FB_LEFT - (ppu.scroll_x & 7);
        const uint32_t coarse_x = ppu.scroll_x >> 3;
        const uint32_t tile_row = uint32_t(row / 8) * 32;
        const uint32_t attr_row = 960 + uint32_t(row / 32) * 8;
        for (uint32_t t = 0; t < 33; t++, out += 8) {
            uint32_t c = t + coarse_x;
            const uint8_t* page = ppu.nt[v ^ (c >> 5)];
            c &= 31;
            uint32_t tile = page[tile_row + c];
            uint32_t attr = (page[attr_row + c / 4] >> ((c & 2) + attr_shift_y)) & 3;
            const uint8_t* p = pat + tile * 16;
            put8(out, kSpread[p[0]] | kSpread[p[8]] << 1 | attr * 0x0404040404040404ull);
        }
        ppu.vpos++;
    }
}

void fc_ppu_draw_sprites(int first, int last) {
    if (!(ppu.mask & FC_MASK_SPRITES)) return;
    const int height = (ppu.ctrl & FC_CTRL_TALL_SPRITES) ? 16 : 8;
    for (int s = 0; s < 64; s++) {
        const uint8_t* o = ppu.oam + 4 * s;
        const int top = o[0] + 1;
        const uint32_t tile = o[1], attr = o[2];
        const int from = top > first ? top : first;
        const int to = top + height - 1 < last ? top + height - 1 : last;
        const uint8_t colour_base = uint8_t(0x30 | (attr & 3) << 2);
        for (int y = from; y <= to; y++) {
            int row = y - top;
            if (attr & kSpriteFlipY) row = height - 1 - row;
            const uint8_t* p;
            if (height == 8) {
                p = fc_halves.half[ppu.spr_half] + tile * 16 + uint32_t(row);
            } else {
                uint32_t t = (tile & 0xFE) + (row >= 8 ? 1 : 0);
                p = fc_halves.half[tile & 1] + t * 16 + uint32_t(row & 7);
            }
            const uint32_t p0 = p[0], p1 = p[8];
            if (!(p0 | p1)) continue;
            uint8_t* dst = ppu.fb + y * FC_FB_PITCH + FC_FB_LEFT + o[3];
            for (int i = 0; i < 8; i++) {
                const int b = (attr & kSpriteFlipX) ? i : 7 - i;
                const uint32_t colour = ((p0 >> b) & 1) | ((p1 >> b) & 1) << 1;
                if (!colour) continue;
                uint8_t& d = dst[i];
                if (!(attr & kSpriteBehind)) {
                    if (!(d & 0x20)) d = uint8_t(colour_base | colour);
                } else if (!(d & 0x23)) {
                    d = uint8_t(colour_base | colour);
                } else {
                    d |= 0x20;
                }
            }
        }
    }
}

void fc_ppu_mask_edges(int first, int last) {
    if (ppu.mask & (FC_MASK_BG_LEFT | FC_MASK_SPRITES_LEFT)) return;
    for (int y = first; y <= last; y++) {
        uint8_t* line = ppu.fb + y * FC_FB_PITCH + FC_FB_LEFT;
        std::memset(line, 0x40, 8);
        std::memset(line + 248, 0x40, 8);
    }
}

void fc_ppu_sprite0_test(int line) {
    const int y = ppu.oam[0];
    if (!(y < line && line <= y + 16)) return;
    int row = (line - y - 1) & 15;
    uint32_t tile = ppu.oam[1];
    const uint32_t attr = ppu.oam[2];
    const uint8_t* p;
    if (ppu.ctrl & FC_CTRL_TALL_SPRITES) {
        const uint32_t half = tile & 1;
        tile &= 0xFE;
        if (attr & kSpriteFlipY) row = 15 - row;
        p = fc_halves.half[half] + tile * 16 + uint32_t(row & 7) + (row >= 8 ? 16 : 0);
    } else {
        if (row > 7) return;
        if (attr & kSpriteFlipY) row = 7 - row;
        p = fc_halves.half[ppu.spr_half] + tile * 16 + uint32_t(row);
    }
    if (p[0] | p[8]) ppu.status |= FC_STATUS_SPRITE0;
}

// ---------------------------------------------------------------------------
// "FAMICOM Video" section, little-endian:
//   tag "FAMICOM Video" (13 bytes, no terminator)
//   8192 bytes  VRAM image ($2000-$3FFF: nametables, palette at $1F00)
//   256 bytes   OAM
//   8 x u32     nametable pages 0-7: index of the 1 KB image block (0-7)
//   u32 mirroring, u32 screens, u32 VRAM increment, u32 nametable select,
//   u32 sprite half, u32 background half
//   u8 CTRL, u8 MASK, u8 STATUS, u8 OAMADDR, u8 scroll X, u8 scroll Y
//   u32 $2005 toggle, u16 VRAM address, u32 $2006 toggle, u32 first-read flag
int fc_ppu_save_state() {
    SectionWriter w;
    section_begin(&w, "FAMICOM Video");
    section_bytes(&w, ppu.vram, sizeof ppu.vram);
    section_bytes(&w, ppu.oam, sizeof ppu.oam);
    for (auto* page : ppu.nt) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < 8; i++) {
            if (page == ppu.vram + i * 1024) k = i;
        }
        section_u32(&w, k);
    }
    for (uint32_t v : {ppu.mirroring, ppu.screens, ppu.increment, ppu.nt_select, ppu.spr_half, ppu.bg_half})
        section_u32(&w, v);
    for (uint8_t v : {ppu.ctrl, ppu.mask, ppu.status, ppu.oamaddr, ppu.scroll_x, ppu.scroll_y}) section_u8(&w, v);
    section_u32(&w, uint32_t(ppu.toggle_2005));
    section_u16(&w, ppu.vaddr);
    section_u32(&w, uint32_t(ppu.toggle_2006));
    section_u32(&w, uint32_t(ppu.first_read));
    return section_end(&w);
}

int fc_ppu_load_state() {
    SectionReader r;
    if (section_begin(&r, "FAMICOM Video")) return -1;
    FcPpu* p = util_calloc_as<FcPpu>(sizeof(FcPpu));
    if (!p) return -1;
    *p = ppu;
    uint32_t pages[8];
    section_bytes(&r, p->vram, sizeof p->vram);
    section_bytes(&r, p->oam, sizeof p->oam);
    section_u32s(&r, pages, 8);
    for (uint32_t* v : {&p->mirroring, &p->screens, &p->increment, &p->nt_select, &p->spr_half, &p->bg_half})
        section_u32(&r, v);
    for (uint8_t* v : {&p->ctrl, &p->mask, &p->status, &p->oamaddr, &p->scroll_x, &p->scroll_y}) section_u8(&r, v);
    section_u32(&r, &p->toggle_2005);
    section_u16(&r, &p->vaddr);
    section_u32(&r, &p->toggle_2006);
    section_u32(&r, &p->first_read);
    const int rc = section_end(&r);
    if (rc == 0) {
        p->increment = p->increment == 32 ? 32 : 1;
        p->nt_select &= 3;
        p->spr_half &= 1;
        p->bg_half &= 1;
        p->toggle_2005 = p->toggle_2005 ? -1 : 0;
        p->vaddr &= 0x3FFF;
        p->toggle_2006 = p->toggle_2006 ? -1 : 0;
        p->first_read = p->first_read ? -1 : 0;
        ppu = *p;
        for (uint32_t k = 0; k < 8; k++) ppu.nt[k] = ppu.vram + (pages[k] > 7 ? 0 : pages[k]) * 1024;
        apply_mirroring();
        fc_ppu_set_window();
    }
    util_free(&p);
    return rc;
}
