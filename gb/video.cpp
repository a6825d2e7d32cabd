// gb/video.cpp - the LCD controller. A line is 12 ticks: mode 2 for ticks
// 0-3, mode 3 for 4-6, mode 0 for 7-11; lines 144-153 are the vertical
// blank. A line becomes drawable at its tick 4 and is drawn at the next
// catch-up: just before a register write that could change it, at the start
// of a VRAM transfer and at line 144, so each line shows the registers as
// they stood when its drawing phase began.
#include "gb/video.h"

#include "app/mach.h"
#include "app/present.h"
#include "app/section.h"
#include "app/util.h"
#include "gb/cpu.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/palette.h"
#include "gb/render.h"

GbVideo gb_video;
uint8_t gb_lcd_regs[64];
uint8_t gb_oam[256];
uint16_t gb_mono_palettes[4][4];
uint16_t gb_color_palettes[64];
uint16_t gb_color_table[256];
uint32_t gb_color_slot_map[64];

namespace {

constexpr uint32_t kVramBankSize = 8192;
constexpr int32_t kOamBytes = 160;      // what the CPU and the DMA reach
constexpr int32_t kDmaClocks = 640;     // object DMA takes this from the CPU
constexpr int32_t kLineClocks = 24;     // a running LCD takes this per line
constexpr int32_t kLastLine = 153;
constexpr int32_t kFirstBlankLine = 144;
constexpr int32_t kNoLine = 154;        // next_line once the frame's picture is complete

// A frame that a restart cuts short (LY written, the LCD turned on) ends no
// frame; the one the restart begins ends at line 144, tick 2, this many
// ticks after it.
constexpr uint32_t kCutFrameTicks = 1 + uint32_t(kFirstBlankLine * GB_TICKS_PER_LINE) + 2;

// The longest the host waits for a frame once a restart has come: two
// frames' ticks from its last. One restart anywhere in a frame, even just
// before its end, gives a frame end well within it.
constexpr uint32_t kHostFrameBound = 2 * uint32_t(GB_TICKS_PER_FRAME);
static_assert(uint32_t(GB_TICKS_PER_FRAME) - 1 + kCutFrameTicks < kHostFrameBound);

// STAT bits.
constexpr uint8_t kStatMode = 0x03, kStatCoincidence = 0x04, kStatIrqHBlank = 0x08, kStatIrqVBlank = 0x10,
                  kStatIrqOam = 0x20, kStatIrqLyc = 0x40;
constexpr uint8_t kLcdOn = 0x80;

inline uint8_t& reg(uint32_t r) { return gb_lcd_regs[r]; }

// The host's frames. A cut frame now and then only makes the host wait for
// the frame the cut begins; a program that cuts its frames without end
// would never hand back at all, so after a cut the host gets a frame (with
// no frame end of the machine) at a deadline, the bound after its last
// frame. Cuts do not move it: a program that cuts its frames short on the
// way but ends one within the bound (two cuts on the way, or one just
// before the frame's end) gets its host frames at its frame ends alone, one
// per frame end. Without a cut the next frame ends long before the
// deadline, which then plays no part.
struct HostFrames {
    uint32_t due;  // the tick end at which the host gets a frame if none has ended
    bool cut;      // a restart since the host's last frame
};

HostFrames host_frames;

inline uint32_t lcd_now() { return gb_sched.seen[GB_SOURCE_LCD]; }

void host_frame_given() {
    host_frames.due = lcd_now() + kHostFrameBound;
    host_frames.cut = false;
}

// The line timing brought up to now, and planned anew (below).
void lcd_catch_up();
void lcd_schedule();
inline bool color_mode() { return (gb_core.model & GB_MODEL_COLOR) != 0; }
inline void set_mode(uint8_t mode) { reg(GB_STAT) = uint8_t((reg(GB_STAT) & ~kStatMode) | mode); }

// A byte as a transfer reads it: the I/O dispatch from 0xFE00 on, the page
// table below.
uint8_t bus_read(uint32_t a) {
    a &= 0xFFFF;
    if (a >= 0xFE00) return uint8_t(gb_io_read(a));
    return gb_pages.page[a >> 12][a & 0xFFF];
}

// The DMA takes its clocks from the CPU, which owes at most a frame's: on
// the hardware a DMA started while another runs restarts it, so nothing
// could hold the CPU back that long. A few DMAs in a row owe what they add
// up to; DMAs started without end leave the CPU an instruction per tick
// end, and the budget far from the CPU's check mark.
void object_dma(uint32_t value) {
    gb_render_catch_up();
    const uint32_t base = (value & 0xFF) << 8;
    for (int32_t i = 0; i < kOamBytes; i++) gb_oam[i] = bus_read(base + uint32_t(i));
    const int32_t floor = -GB_TICKS_PER_FRAME * gb_core.tick_length, budget = gb_core.budget;
    gb_cpu_consume(budget - kDmaClocks >= floor ? kDmaClocks : budget > floor ? budget - floor : 0);
}

// Moves `blocks` blocks of 16 bytes from HDMA1-2 to VRAM at HDMA3-4 (the bank
// that VBK selects) and leaves the advanced addresses in the registers.
void vram_transfer(uint32_t blocks) {
    uint32_t src = (uint32_t(reg(GB_HDMA1)) << 8 | reg(GB_HDMA2)) & 0xFFF0;
    uint32_t dst = (uint32_t(reg(GB_HDMA3)) << 8 | reg(GB_HDMA4)) & 0x1FF0;
    for (uint32_t n = 16 * blocks; n; n--) {
        const uint32_t to = 0x8000 | (dst & 0x1FFF);
        gb_pages.page[to >> 12][to & 0xFFF] = bus_read(src);
        src = (src + 1) & 0xFFFF;
        dst = (dst + 1) & 0xFFFF;
    }
    reg(GB_HDMA1) = uint8_t(src >> 8);
    reg(GB_HDMA2) = uint8_t(src & 0xF0);
    reg(GB_HDMA3) = uint8_t(dst >> 8);
    reg(GB_HDMA4) = uint8_t(dst & 0xF0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle.

// Power-on: nothing of an earlier machine's video carries over.
int gb_video_init() {
    gb_video = GbVideo{};
    util_memset(gb_lcd_regs, 0, sizeof gb_lcd_regs);
    util_memset(gb_oam, 0, sizeof gb_oam);
    util_memset(gb_mono_palettes, 0, sizeof gb_mono_palettes);
    gb_video.line_buffer = util_calloc_as<uint8_t>(GB_LINE_BUFFER_SIZE);
    if (!gb_video.line_buffer) return -1;
    gb_video.attr_buffer = util_calloc_as<uint8_t>(GB_LINE_BUFFER_SIZE);
    if (!gb_video.attr_buffer) return -1;
    gb_video_reset();
    return 0;
}

// Object memory, DMA, VBK, BCPS, OCPS, the drawing position, the window
// latch and the frame counter keep their values. A pending HBlank transfer
// ends: it would write into the VRAM the reset has just cleared.
void gb_video_reset() {
    lcd_catch_up();
    gb_video.hblank_dma_active = 0;
    host_frame_given();
    for (int k = 0; k < 2; k++)
        if (uint8_t* v = gb_vram_bank(k)) util_memset(v, 0, kVramBankSize);
    gb_video.target_line = 0;
    gb_video.line_tick = 0;
    reg(GB_LCDC) = 0x91;
    reg(GB_STAT) = reg(GB_SCY) = reg(GB_SCX) = reg(GB_LY) = reg(GB_LYC) = 0;
    reg(GB_BGP) = 0xFC;
    reg(GB_OBP0) = reg(GB_OBP1) = 0xFF;
    reg(GB_WY) = reg(GB_WX) = 0;
    const uint16_t* base = (gb_core.model & GB_MODEL_POCKET) ? GB_POCKET_PALETTE : GB_DMG_PALETTE;
    for (auto& p : gb_mono_palettes)
        for (int c = 0; c < 4; c++) p[c] = base[c];
    gb_palette_reset();
    lcd_schedule();
}

void gb_video_fini() {
    util_free(&gb_video.line_buffer);
    util_free(&gb_video.attr_buffer);
}

// ---------------------------------------------------------------------------
// Registers.

uint32_t gb_video_read(uint32_t address) {
    if (address >= 0xFE00 && address <= 0xFEFF) return gb_oam[(address & 0xFF) % kOamBytes];
    if (address == 0xFF69) return gb_bcpd_read();
    if (address == 0xFF6B) return gb_ocpd_read();
    if (address == 0xFF41 || address == 0xFF44) lcd_catch_up();  // the mode, the coincidence bit, LY
    if (address >= 0xFF40 && address <= 0xFF7F) return gb_lcd_regs[address - 0xFF40];
    return 0;
}

void gb_video_write(uint32_t address, uint32_t value) {
    value &= 0xFF;
    if (address >= 0xFE00 && address <= 0xFEFF) {
        gb_oam[(address & 0xFF) % kOamBytes] = uint8_t(value);  // lines not yet drawn see it
        return;
    }
    if (address < 0xFF40 || address > 0xFF7F) return;
    lcd_catch_up();
    const uint32_t r = address - 0xFF40;
    switch (r) {
    case GB_LCDC:
        gb_render_catch_up();
        if ((value & kLcdOn) && !(reg(GB_LCDC) & kLcdOn)) gb_lcd_restart();
        reg(GB_LCDC) = uint8_t(value);
        break;
    case GB_STAT:
        gb_render_catch_up();
        reg(GB_STAT) = uint8_t((reg(GB_STAT) & 0x07) | (value & 0xF8));
        break;
    case GB_LY: gb_lcd_restart(); break;  // any value restarts the frame
    case GB_DMA: object_dma(value); break;
    case GB_WY:
        gb_render_catch_up();
        reg(GB_WY) = uint8_t(value);
        gb_video.window_line_base = int32_t(value);
        break;
    case GB_VBK:
        gb_render_catch_up();
        gb_select_vram_bank(int32_t(value));
        reg(GB_VBK) = uint8_t(value & 1);
        break;
    case GB_HDMA5:
        // Bit 7 starts an HBlank transfer of (value AND 0x7F) + 1 blocks; bit 7
        // clear stops a running one without a transfer, or moves everything at once.
        if (value & 0x80) {
            reg(GB_HDMA5) = uint8_t(value & 0x7F);
            gb_video.hblank_dma_active = 1;
        } else {
            reg(GB_HDMA5) = uint8_t(value);
            if (gb_video.hblank_dma_active) gb_video.hblank_dma_active = 0;
            else gb_hdma_general();
        }
        break;
    case GB_BCPD:
        gb_render_catch_up();
        gb_bcpd_write(value);
        break;
    case GB_OCPD:
        gb_render_catch_up();
        gb_ocpd_write(value);
        reg(GB_OCPD) = uint8_t(value);
        break;
    default:
        gb_render_catch_up();
        gb_lcd_regs[r] = uint8_t(value);
        break;
    }
    if (r == GB_LCDC || r == GB_STAT || r == GB_LYC || r == GB_HDMA5) lcd_schedule();  // when the timing next acts
}

// ---------------------------------------------------------------------------
// Timing. The line timing acts (takes the CPU's clocks, requests an
// interrupt, starts or ends a frame, moves an HBlank block) only at a few
// ticks of a frame; at the others it only moves LY and the tick, sets the
// mode and the coincidence bit and marks the line drawable, and those ticks
// are run together when the unit is next looked at.

namespace {

inline uint32_t next_ly(uint32_t ly) {
    ly = (ly + 1) & 0xFF;
    return ly > uint32_t(kLastLine) ? 0 : ly;
}

// Ticks a to b of line ly when none of them acts: the mode of the last
// mode change among them, the coincidence bit at tick 2, the line drawable
// from tick 4.
void quiet_ticks(uint32_t ly, int32_t a, int32_t b) {
    if (a > b) return;
    if (ly < uint32_t(kFirstBlankLine)) {
        const int32_t change = b >= 7 ? 7 : b >= 4 ? 4 : 0;  // the last mode change at or before b
        if (change >= a) set_mode(change == 7 ? 0 : change == 4 ? 3 : 2);
        if (a <= 4 && b >= 4) gb_video.target_line = int32_t(ly);
    } else {
        set_mode(1);
    }
    if (a <= 2 && b >= 2) {
        reg(GB_STAT) &= uint8_t(~kStatCoincidence);
        if (ly == reg(GB_LYC)) reg(GB_STAT) |= kStatCoincidence;
    }
}

// `ticks` tick ends at none of which the line timing acts.
void lcd_advance(uint32_t ticks) {
    GbVideo& v = gb_video;
    while (ticks) {
        const int32_t t = v.line_tick;
        const uint32_t rest = uint32_t(GB_TICKS_PER_LINE - 1 - t);  // ticks left in this line
        if (ticks <= rest) {
            quiet_ticks(reg(GB_LY), t + 1, t + int32_t(ticks));
            v.line_tick = t + int32_t(ticks);
            return;
        }
        quiet_ticks(reg(GB_LY), t + 1, GB_TICKS_PER_LINE - 1);
        reg(GB_LY) = uint8_t(next_ly(reg(GB_LY)));
        v.line_tick = 0;
        quiet_ticks(reg(GB_LY), 0, 0);
        ticks -= rest + 1;
    }
}

void lcd_catch_up() { lcd_advance(gb_sched_lag(GB_SOURCE_LCD)); }

// The ticks to the next at which the line timing acts: with the LCD on
// every line start (it takes the CPU's clocks), tick 2 of line 144 (the
// frame end) or of the LYC line with its interrupt enabled, tick 7 of a
// visible line with the HBlank interrupt enabled (the mode-2 and VBlank
// interrupts come at line starts); with it off the frame's start, line 144
// (the last lines drawn) and its tick 2, and the visible line starts while
// an HBlank transfer is pending.
uint32_t line_ticks_to_act() {
    const GbVideo& v = gb_video;
    const uint32_t ly = reg(GB_LY), stat = reg(GB_STAT);
    const int32_t t = v.line_tick;
    const uint32_t to_line = uint32_t(GB_TICKS_PER_LINE - t);
    if (reg(GB_LCDC) & kLcdOn) {
        if (t < 2 && (ly == uint32_t(kFirstBlankLine) || ((stat & kStatIrqLyc) && ly == reg(GB_LYC))))
            return uint32_t(2 - t);
        if (t < 7 && ly < uint32_t(kFirstBlankLine) && (stat & kStatIrqHBlank)) return uint32_t(7 - t);
        return to_line;
    }
    if (t < 2 && ly == uint32_t(kFirstBlankLine)) return uint32_t(2 - t);
    const uint32_t line = next_ly(ly);
    if (line == 0 || line == uint32_t(kFirstBlankLine) || (line < uint32_t(kFirstBlankLine) && v.hblank_dma_active))
        return to_line;
    if (line < uint32_t(kFirstBlankLine)) return to_line + (uint32_t(kFirstBlankLine) - line) * GB_TICKS_PER_LINE;
    return to_line + (uint32_t(kLastLine) + 1 - line) * GB_TICKS_PER_LINE;
}

// The line timing's next act, or the host's deadline when it comes first.
uint32_t lcd_ticks_to_act() {
    const uint32_t ticks = line_ticks_to_act();
    if (!host_frames.cut) return ticks;
    const int32_t to_due = int32_t(host_frames.due - lcd_now());
    if (to_due >= int32_t(ticks)) return ticks;
    return to_due > 1 ? uint32_t(to_due) : 1;
}

void lcd_schedule() { gb_sched_due(GB_SOURCE_LCD, lcd_ticks_to_act()); }

// One tick of the line timing: -1 to request the LCD-status interrupt.
int lcd_step() {
    GbVideo& v = gb_video;
    const bool on = (reg(GB_LCDC) & kLcdOn) != 0;
    bool request = false;
    if (++v.line_tick >= GB_TICKS_PER_LINE) {
        reg(GB_LY) = uint8_t(next_ly(reg(GB_LY)));
        v.line_tick = 0;
        if (on) gb_cpu_consume(kLineClocks);
    }
    const int32_t ly = reg(GB_LY), tick = v.line_tick;
    const uint8_t stat = reg(GB_STAT);
    if (ly < kFirstBlankLine) {
        switch (tick) {
        case 0:
            if (v.hblank_dma_active) gb_hdma_hblank();
            set_mode(2);
            request = (stat & kStatIrqOam) != 0;
            if (ly == 0) {  // a frame starts
                gb_color_slots_reset();
                v.target_line = -1;
                v.next_line = 0;
                v.window_line_base = reg(GB_WY);
            }
            break;
        case 4:
            v.target_line = ly;
            set_mode(3);
            break;
        case 7:
            set_mode(0);
            request = (stat & kStatIrqHBlank) != 0;
            break;
        default: break;
        }
    } else {
        set_mode(1);
        if (ly == kFirstBlankLine && tick == 0) {
            request = (stat & kStatIrqVBlank) != 0;
            v.target_line = kFirstBlankLine - 1;  // the picture is complete
            gb_render_catch_up();
            v.next_line = kNoLine;
        }
    }
    if (tick == 2) {
        reg(GB_STAT) &= uint8_t(~kStatCoincidence);
        if (ly == reg(GB_LYC)) {
            reg(GB_STAT) |= kStatCoincidence;
            if (reg(GB_STAT) & kStatIrqLyc) request = true;
        }
    }
    return (request && (reg(GB_LCDC) & kLcdOn)) ? -1 : 0;
}

// Line 144, tick 2: the frame ends (host frame, sound and clock frames) and
// VBlank is requested while the LCD is on. At the host's deadline it gets
// its frame alone.
uint32_t vblank_step() {
    if (reg(GB_LY) == kFirstBlankLine && gb_video.line_tick == 2) {
        host_frame_given();
        gb_end_frame();
        return reg(GB_LCDC) & kLcdOn;
    }
    if (host_frames.cut && int32_t(lcd_now() - host_frames.due) >= 0) {
        host_frame_given();
        gb_host_frame();
    }
    return 0;
}

}  // namespace

void gb_lcd_restart() {
    lcd_catch_up();
    reg(GB_LY) = kLastLine;
    gb_video.line_tick = GB_TICKS_PER_LINE - 1;
    gb_video.next_line = kNoLine;
    host_frames.cut = true;
    lcd_schedule();
}

// While the LCD is off, lines and modes go on counting and frames still end,
// but no interrupt is requested and no clocks are taken.
int gb_lcd_tick() {
    lcd_advance(gb_sched_begin(GB_SOURCE_LCD));
    const int rc = lcd_step();
    lcd_schedule();
    return rc;
}

uint32_t gb_vblank_tick() {
    lcd_advance(gb_sched_begin(GB_SOURCE_LCD));
    const uint32_t rc = vblank_step();
    lcd_schedule();
    return rc;
}

// The LCD-status request is in IF before the frame end runs the host's frame.
void gb_lcd_act() {
    lcd_advance(gb_sched_begin(GB_SOURCE_LCD));
    if (lcd_step()) gb_core.if_reg |= GB_IRQ_LCD;
    if (vblank_step()) gb_core.if_reg |= GB_IRQ_VBLANK;
    lcd_schedule();
}

void gb_lcd_reschedule() {
    lcd_catch_up();
    lcd_schedule();
}

// Draws the drawable lines not drawn yet; nothing at all on a frame that the
// frame skip leaves out.
void gb_render_catch_up() {
    lcd_catch_up();
    GbVideo& v = gb_video;
    if (!present_will_draw(v.frame_counter, fw.mach_frame_skip)) return;
    if (v.next_line <= v.target_line) {
        const int32_t first = v.next_line, last = v.target_line;
        if (color_mode()) {
            gb_draw_bg_cgb(first, last);
            gb_draw_window_cgb(first, last);
            gb_draw_sprites_cgb(first, last);
        } else {
            gb_draw_bg_dmg(first, last);
            gb_draw_window_dmg(first, last);
            gb_draw_sprites_dmg(first, last);
        }
    }
    v.next_line = v.target_line + 1;
}

// ---------------------------------------------------------------------------
// VRAM transfers of the colour models; no CPU clocks are charged.

void gb_hdma_general() {
    gb_render_catch_up();
    if (!color_mode()) return;
    vram_transfer((reg(GB_HDMA5) & 0x7Fu) + 1);
    reg(GB_HDMA5) |= 0x7F;
}

// One block at the start of each visible line; HDMA5 counts the blocks left
// minus one and reads 0xFF at the end.
void gb_hdma_hblank() {
    gb_render_catch_up();
    if (!color_mode()) {
        gb_video.hblank_dma_active = 0;
        return;
    }
    vram_transfer(1);
    reg(GB_HDMA5) = uint8_t((reg(GB_HDMA5) & 0x7F) - 1);
    if (reg(GB_HDMA5) == 0xFF) gb_video.hblank_dma_active = 0;
}

// ---------------------------------------------------------------------------
// Super Game Boy services.

void gb_set_palette(int32_t palette, const uint8_t* bytes) {
    if (palette >= 0 && palette < 4) {
        for (int c = 0; c < 4; c++) gb_mono_palettes[palette][c] = uint16_t(bytes[2 * c] | bytes[2 * c + 1] << 8);
    } else if (palette >= 4 && palette < 8) {
        gb_mono_palettes[palette - 4][0] = uint16_t(bytes[0] | bytes[1] << 8);
    }
}

void gb_vram_snapshot(uint8_t* dst) {
    const uint8_t lcdc = reg(GB_LCDC);
    const uint8_t* vram = gb_vram_bank(0);
    if (!vram || !(lcdc & kLcdOn) || !(lcdc & 0x01)) return;
    const uint32_t map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
    for (uint32_t row = 0; row < 13; row++) {
        for (uint32_t col = 0; col < 20; col++, dst += 16) {
            const uint32_t t = vram[map + row * 32 + col];
            const uint32_t data = (lcdc & 0x10) ? 16 * t : (t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128));
            util_memcpy(dst, vram + data, 16);
        }
    }
}

// ---------------------------------------------------------------------------
// "GAMEBOY Video" section (little-endian, no lengths), 469 bytes:
//   offset   0  tag "GAMEBOY Video" (13 bytes, no terminator)
//           13  u32 target_line (-1 to 143)
//           17  u32 line_tick (0-11)
//           21  256 bytes gb_oam
//          277  64 bytes GbLcdRegs (0xFF40-0xFF7F)
//          341  64 x u16 gb_color_palettes

namespace {
constexpr char kVideoTag[] = "GAMEBOY Video";
}  // namespace

int gb_video_save_state() {
    lcd_catch_up();
    SectionWriter w;
    if (section_begin(&w, kVideoTag)) return -1;
    section_u32(&w, uint32_t(gb_video.target_line));
    section_u32(&w, uint32_t(gb_video.line_tick));
    section_bytes(&w, gb_oam, sizeof gb_oam);
    section_bytes(&w, gb_lcd_regs, sizeof gb_lcd_regs);
    section_u16s(&w, gb_color_palettes, 64);
    return section_end(&w);
}

int gb_video_load_state() {
    SectionReader r;
    if (section_begin(&r, kVideoTag)) return -1;
    int32_t target_line;
    uint32_t line_tick;
    uint8_t oam[256], regs[64];
    uint16_t palettes[64];
    section_u32(&r, &target_line);
    section_u32(&r, &line_tick);
    section_bytes(&r, oam, sizeof oam);
    section_bytes(&r, regs, sizeof regs);
    section_u16s(&r, palettes, 64);
    if (section_end(&r)) return -1;
    if (line_tick >= uint32_t(GB_TICKS_PER_LINE) || target_line < -1 || target_line >= kFirstBlankLine) return -1;
    lcd_catch_up();
    gb_video.target_line = target_line;
    gb_video.line_tick = int32_t(line_tick);
    util_memcpy(gb_oam, oam, sizeof oam);
    util_memcpy(gb_lcd_regs, regs, sizeof regs);
    util_memcpy(gb_color_palettes, palettes, sizeof palettes);
    gb_color_slots_load();
    host_frame_given();  // the loaded frame ends within a frame
    lcd_schedule();
    return 0;
}
