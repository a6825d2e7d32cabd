// tests/gb/trace_test.cpp - whole programs under the tick scheduler, frame
// by frame: each program logs what it reads of DIV, TIMA, IF, LY, STAT, SB,
// SC, KEY1 and HDMA5 into work RAM from its main loop and its interrupt
// handlers, while it rewrites the timer, the STAT sources, LYC, the LCD
// switch, SC, the speed and the VRAM transfers under way. Every frame end
// folds the machine (CPU, interrupt registers, budget, the high page, the
// LCD registers and timing, object memory, VRAM, work RAM, the presented
// picture and one frame of sound) into a digest; the renderers' line
// buffers are theirs to lay out and are left out. The digests are pinned,
// and each frame's is the same when every tick source runs at every tick
// end (the plain order), so a change of any read value,
// interrupt tick, budget or picture shows, and with it the first frame
// where the quiet tick ends worked out later part from the plain order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mach.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/scene.h"
#include "gb/video.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A case runs in a process of its own (this test program again, with the
// case in QUOX_TRACE_CASE): the noise table of a machine's sound is drawn
// from the framework's random numbers, which go on from the machine before
// it in the same process, and a pinned digest is that of a new process.
constexpr char kCaseVar[] = "QUOX_TRACE_CASE";
// With this set the child runs every tick source at every tick end.
constexpr char kPlainVar[] = "QUOX_TRACE_PLAIN";

// FNV-1a, 64 bits.
struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) byte(b[i]);
    }
    template <typename T> void value(T v) { bytes(&v, sizeof v); }
};

// The machine as a program and the host see it at a frame end.
uint64_t machine_digest(const std::vector<uint32_t>& surface, const std::vector<int16_t>& sound) {
    Digest d;
    d.value(gb_regs.pc);
    d.value(gb_regs.sp);
    d.value(gb_regs.a);
    d.value(gb_regs.bc);
    d.value(gb_regs.de);
    d.value(gb_regs.hl);
    d.value(gb_cpu_flags());
    for (uint8_t v : {gb_core.ime_off, gb_core.key1, gb_core.if_reg, gb_core.ie_reg, gb_core.overflow}) d.value(v);
    d.value(gb_core.budget);
    d.value(gb_core.tick_counter);
    d.value(gb_core.tick_length);
    d.value(gb_core.speed);
    // 0xFE00-0xFFFF as the CPU reads them (P1 as stored: a read may switch the player).
    for (uint32_t a = 0xFE00; a <= 0xFFFF; a++) d.value(a == 0xFF00 ? gb_high_page[0x100] : uint8_t(gb_io_read(a)));
    d.bytes(gb_lcd_regs, sizeof gb_lcd_regs);
    for (int32_t v : {gb_video.target_line, gb_video.next_line, gb_video.line_tick, gb_video.window_line_base,
                      gb_video.hblank_dma_active, gb_video.color_slots_used})
        d.value(v);
    d.bytes(gb_oam, sizeof gb_oam);
    d.bytes(gb_color_table, sizeof gb_color_table);
    for (int k = 0; k < 2; k++) d.bytes(gb_vram_bank(k), 8192);
    for (uint32_t a = 0xC000; a < 0xE000; a++) d.value(gb_pages.page[a >> 12][a & 0xFFF]);
    d.bytes(surface.data(), surface.size() * sizeof surface[0]);
    d.bytes(sound.data(), sound.size() * sizeof sound[0]);
    return d.h;
}

struct Program {
    const char* name;
    Bytes image;
    int model;           // setting 31
    int border;          // setting 32
    int frames;
    bool pads;           // the frame callback hands changing pads over
    bool short_chunks;   // the frame callback switches the short-chunk word now and then
    int frame_skip = 0;  // setting 1: frames drawn one in frame_skip + 1
};

// What the host does each frame (present, one frame of sound, pads), and the
// machine's digest after it.
struct Host {
    std::vector<uint32_t> surface;
    std::vector<int16_t> sound = std::vector<int16_t>(2 * 735);
    FrameTarget target{};
    int frame = 0;
    void start(int w, int h) {
        surface.assign(size_t(w) * size_t(h), 0);
        target = gb_surface32(surface.data(), w, h);
    }
    uint64_t end_frame(const Program& p) {
        gb_present(&target);
        SoundRequest req{};
        req.buffer = sound.data();
        req.rate = 44100;
        req.bits = 16;
        req.stereo = 1;
        req.frames = 735;
        req.linear = frame & 1;
        gb_sound_mix(&req);
        if (p.pads) {
            PadBlock b;
            b.pad[0] = uint32_t((frame * 0x35) >> 2) & 0xFF;
            gb_set_pads(&b);
        }
        if (p.short_chunks) fw.mach_short_chunk = (frame / 3) & 1;
        frame++;
        return machine_digest(surface, sound);
    }
};

// Runs the program `frames` frames from its start; the digest of every frame.
std::vector<uint64_t> run_digests(const Program& p, GbBoot* boot, int frames) {
    if (std::getenv(kPlainVar)) gb_sched_set_plain(1);
    fw.mach_frame_skip = p.frame_skip;
    Host host;
    host.start((gb_core.model & GB_MODEL_SGB) ? 256 : 160, (gb_core.model & GB_MODEL_SGB) ? 222 : 144);
    std::vector<uint64_t> out;
    boot->frames(frames, [&] { out.push_back(host.end_frame(p)); });
    fw.mach_short_chunk = 0;
    fw.mach_frame_skip = 0;
    return out;
}

uint64_t fold(const std::vector<uint64_t>& v) {
    Digest d;
    for (uint64_t x : v) d.value(x);
    return d.h;
}

// ---------------------------------------------------------------------------
// The programs. Common pieces: the main loop logs into 0xC000-0xCFFF through
// HL; the handlers log into 0xD000-0xDFFF through the pointer at 0xFF90/91;
// 0xFF80 and 0xFF81 count handler entries.

void log_reg(GbAsm& a, uint8_t reg) { a.b({0xF0, reg, 0x22}); }  // LDH A,(reg); LD (HL+),A
void wrap_main_log(GbAsm& a) { a.b({0x7C, 0xFE, 0xD0, 0x20, 0x02, 0x26, 0xC0}); }  // HL back to 0xC000 at 0xD000
void handler_log(GbAsm& a, std::initializer_list<uint8_t> regs) {
    a.b({0xE5, 0xF0, 0x90, 0x6F, 0xF0, 0x91, 0x67});  // PUSH HL; HL := (0xFF90)
    for (uint8_t r : regs) log_reg(a, r);
    a.b({0x7C, 0xFE, 0xE0, 0x20, 0x02, 0x26, 0xD0});  // back to 0xD000 at 0xE000
    a.b({0x7D, 0xE0, 0x90, 0x7C, 0xE0, 0x91, 0xE1});  // (0xFF90) := HL; POP HL
}
// The vectors (address, label), the stack, the handlers' log pointer and
// counters, sound on with voice 4 at full volume, HL at the main log.
void start(GbAsm& a, std::initializer_list<std::pair<uint32_t, const char*>> vectors) {
    for (const auto& v : vectors) a.org(v.first).abs(0xC3, v.second);  // JP label
    a.org(0x150);
    a.b({0xF3, 0x31, 0xFE, 0xFF});                    // DI; LD SP,0xFFFE
    a.ldh(0x91, 0xD0).ldh(0x90, 0x00).ldh(0x80, 0x00).ldh(0x81, 0x00);
    a.ldh(0x26, 0x80).ldh(0x21, 0xF0);                // sound on; voice 4 volume 15
    a.b({0x21, 0x00, 0xC0});                          // LD HL,0xC000
}
// Interrupts on, and the main loop's head: the registers logged, HALT when
// L AND `halt_mask` is 0.
void main_loop(GbAsm& a, std::initializer_list<uint8_t> regs, uint8_t halt_mask) {
    a.b({0xFB});                                      // EI
    a.at("main");
    for (uint8_t r : regs) log_reg(a, r);
    wrap_main_log(a);
    a.b({0x7D, 0xE6, halt_mask, 0x20, 0x01, 0x76});   // LD A,L; AND mask; JR NZ,+1; HALT
}
// In a handler: A := counter at `reg` plus one, stored back.
void count(GbAsm& a, uint8_t reg) { a.b({0xF0, reg, 0x3C, 0xE0, reg}); }

// The timer: every TAC rate in turn, TIMA and DIV written near an overflow,
// TMA changed, TAC written from the main loop in the middle of a stretch, the
// timer switched off and on, a stretch with interrupts disabled (HALT then
// goes on at once), NR51 toggles timed by the frame clock.
Bytes timer_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x50, "timer"}});
    a.ldh(0x06, 0xF0).ldh(0x07, 0x05).ldh(0x0F, 0x00).ldh(0xFF, 0x05);
    main_loop(a, {0x04, 0x05, 0x0F}, 0x3F);
    a.b({0x7D, 0xFE, 0x42, 0x20, 0x01, 0xF3});        // L = 0x42: DI
    a.b({0x7D, 0xFE, 0x90, 0x20, 0x01, 0xFB});        // L = 0x90: EI
    a.b({0x7D, 0xE6, 0x7F, 0xFE, 0x21}).jr(0x20, "main");
    a.b({0xF0, 0x80, 0xE6, 0x03, 0xF6, 0x04, 0xE0, 0x07});  // TAC := 4 | (count AND 3)
    a.jr(0x18, "main");
    a.at("timer").b({0xF5});
    handler_log(a, {0x04, 0x05, 0x44, 0x41});
    count(a, 0x80);
    a.b({0x0F, 0x0F, 0xE6, 0x03, 0xF6, 0x04, 0xE0, 0x07});  // TAC := 4 | (count >> 2 AND 3)
    a.b({0xF0, 0x80, 0xF6, 0xC0, 0xE0, 0x06});              // TMA := count OR 0xC0
    a.b({0xF0, 0x80, 0xE6, 0x07, 0x20, 0x06, 0x3E, 0xFE, 0xE0, 0x05, 0xE0, 0x04});  // every 8th: TIMA, DIV := 0xFE
    a.b({0xF0, 0x80, 0xE6, 0x01, 0x3E, 0x00, 0x28, 0x02, 0x3E, 0x88, 0xE0, 0x25});  // NR51 := 0 or 0x88
    a.b({0xF1, 0xD9});
    a.at("vblank").b({0xF5});
    count(a, 0x81);
    a.b({0xE6, 0x0F, 0xFE, 0x03, 0x20, 0x03, 0xAF, 0xE0, 0x07});        // 3: timer off
    a.b({0xF0, 0x81, 0xE6, 0x0F, 0xFE, 0x09, 0x20, 0x04, 0x3E, 0x05, 0xE0, 0x07});  // 9: TAC 5
    a.b({0xF1, 0xD9});
    return gb_image(GbSpec{}, a);
}

// The STAT sources: each combination of enables in turn, LYC moved every
// frame and set to the current line from the handler, enables set in the
// middle of a mode, the LCD off for most of a frame, LY written.
Bytes stat_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x48, "stat"}});
    a.ldh(0x41, 0x40).ldh(0x45, 0x0A).ldh(0x0F, 0x00).ldh(0xFF, 0x03);
    main_loop(a, {0x41, 0x44}, 0x7F);
    a.jr(0x18, "main");
    a.at("vblank").b({0xF5});
    count(a, 0x80);
    a.b({0x07, 0x07, 0x07, 0xE6, 0x78, 0xE0, 0x41});             // STAT enables := count << 3
    a.b({0xC5, 0xF0, 0x80, 0x47, 0x87, 0x87, 0x87, 0x80, 0xE0, 0x45, 0xC1});  // LYC := 9 count
    a.b({0xF0, 0x80, 0xE6, 0x1F, 0xFE, 0x10}).jr(0x20, "lcd_on");
    a.ldh(0x40, 0x11);                                           // LCD off for a while
    a.b({0xC5, 0x01, 0x00, 0x08});
    a.at("delay").b({0x0B, 0x78, 0xB1}).jr(0x20, "delay");
    a.b({0xC1});
    a.ldh(0x40, 0x91);
    a.at("lcd_on").b({0xF0, 0x80, 0xE6, 0x1F, 0xFE, 0x08, 0x20, 0x02, 0xE0, 0x44});  // 8: LY written
    a.b({0xF1, 0xD9});
    a.at("stat").b({0xF5});
    handler_log(a, {0x44, 0x41, 0x04});
    a.b({0xF0, 0x80, 0xE6, 0x03, 0xFE, 0x01, 0x20, 0x04, 0xF0, 0x44, 0xE0, 0x45});  // LYC := LY
    a.b({0xF0, 0x80, 0xE6, 0x03, 0xFE, 0x02, 0x20, 0x06, 0xF0, 0x41, 0xF6, 0x28, 0xE0, 0x41});  // STAT |= 0x28
    a.b({0xF0, 0x80, 0xE6, 0x03, 0xFE, 0x03, 0x20, 0x04, 0x3E, 0x40, 0xE0, 0x41});  // STAT := LYC only
    a.b({0xF1, 0xD9});
    return gb_image(GbSpec{}, a);
}

// STAT sources switched within a line. The CPU waits in HALT, and the
// mode-2 interrupt's handler first sets LYC to the current line, before its
// tick 2, so that the LYC interrupt of that line follows. In every other
// frame the handlers then switch the sources: in mode 2 to the HBlank
// interrupt of the same line (before its tick 7), in mode 0 back to mode 2.
Bytes stat_switch_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x48, "stat"}});
    a.ldh(0x41, 0x60).ldh(0x0F, 0x00).ldh(0xFF, 0x03);
    a.b({0xFB}).at("main").b({0x76}).jr(0x18, "main");                     // EI; HALT; JR
    a.at("stat").b({0xF0, 0x44, 0xE0, 0x45});                               // LYC := LY
    a.b({0xF0, 0x81, 0xE6, 0x01}).jr(0x28, "stat_log");                     // a switching frame:
    a.b({0xF0, 0x41, 0xE6, 0x03, 0x3E, 0x48, 0x20, 0x02, 0x3E, 0x60, 0xE0, 0x41});  // 0x48 in mode 2, 0x60 in 0
    a.at("stat_log");
    handler_log(a, {0x44, 0x41, 0x45});
    a.b({0xD9});
    a.at("vblank");
    count(a, 0x81);
    a.ldh(0x41, 0x60).b({0xD9});
    return gb_image(GbSpec{}, a);
}

// The serial port without a peer, with the joypad interrupt: transfers on
// this side's clock at both rates, one restarted while it runs, one waiting
// for a peer's clock that never comes until the VBlank handler gives up.
Bytes serial_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x58, "serial"}, {0x60, "joypad"}});
    a.ldh(0x0F, 0x00).ldh(0xFF, 0x19).ldh(0x01, 0x55).ldh(0x02, 0x81);
    main_loop(a, {0x01, 0x02, 0x0F}, 0x3F);
    a.b({0x7D, 0xFE, 0x31}).jr(0x20, "main");
    a.ldh(0x02, 0x81);                                    // another start while one runs
    a.jr(0x18, "main");
    a.at("serial").b({0xF5});
    handler_log(a, {0x01, 0x02, 0x04, 0x44});
    count(a, 0x80);
    a.b({0xE0, 0x01});                                    // SB := count
    a.b({0xE6, 0x01, 0x87, 0xF6, 0x81, 0x47});            // B := 0x81 or 0x83
    a.b({0xF0, 0x80, 0xE6, 0x07, 0xFE, 0x07, 0x78, 0x20, 0x02, 0x3E, 0x80, 0xE0, 0x02});  // every 8th: 0x80
    a.b({0xF1, 0xD9});
    a.at("vblank").b({0xF5});
    count(a, 0x81);
    a.b({0xF0, 0x02, 0xFE, 0x80, 0x20, 0x04, 0x3E, 0x81, 0xE0, 0x02});  // waiting for the peer: start again
    a.b({0xF1, 0xD9});
    a.at("joypad").b({0xF5});
    handler_log(a, {0x44, 0x04, 0x00});
    a.b({0xF1, 0xD9});
    return gb_image(GbSpec{}, a);
}

// The colour model's speed switch with the timer at every rate: DIV, TIMA,
// KEY1, LY and STAT read at both speeds, a STOP every so often.
Bytes speed_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x50, "timer"}});
    a.ldh(0x4D, 0x01).ldh(0x06, 0xE0).ldh(0x07, 0x06).ldh(0x0F, 0x00).ldh(0xFF, 0x05);
    main_loop(a, {0x04, 0x05, 0x4D, 0x44, 0x41}, 0x3F);
    a.b({0x7D, 0xE6, 0xFE, 0xFE, 0x80}).jr(0x20, "main");  // L = 0x80 or 0x81: STOP
    a.b({0x10, 0x00});
    a.jr(0x18, "main");
    a.at("timer").b({0xF5});
    handler_log(a, {0x04, 0x05, 0x44});
    count(a, 0x80);
    a.b({0xE6, 0x03, 0xF6, 0x04, 0xE0, 0x07});             // TAC := 4 | (count AND 3)
    a.b({0xF1, 0xD9});
    a.at("vblank").b({0xF5});
    count(a, 0x81);
    a.b({0xE6, 0x01, 0x3E, 0x00, 0x28, 0x02, 0x3E, 0x88, 0xE0, 0x25});  // NR51 := 0 or 0x88
    a.b({0xF1, 0xD9});
    GbSpec spec;
    spec.cgb = 0x80;
    return gb_image(spec, a);
}

// The colour model's VRAM transfers and the object DMA against the line
// timing: HBlank transfers started from the VBlank handler and from the
// main loop (and left pending while the LCD is off for most of a frame), a
// general transfer that stops a running one, the object DMA taking its
// clocks near line starts, SCX and the window moved per line.
Bytes transfer_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x48, "stat"}});
    a.ldh(0x51, 0x04).ldh(0x52, 0x00).ldh(0x53, 0x08).ldh(0x54, 0x00);  // ROM 0x0400 to VRAM 0x8800
    a.ldh(0x41, 0x08).ldh(0x0F, 0x00).ldh(0xFF, 0x03).ldh(0x40, 0xB1);
    main_loop(a, {0x44, 0x41, 0x55}, 0x7F);
    a.b({0x7D, 0xFE, 0x21, 0x20, 0x04, 0x3E, 0x83, 0xE0, 0x55});  // L = 0x21: HBlank transfer of 4
    a.b({0x7D, 0xFE, 0x63, 0x20, 0x04, 0x3E, 0x05, 0xE0, 0x55});  // L = 0x63: general transfer of 6
    a.b({0x7D, 0xFE, 0xA2, 0x20, 0x04, 0x3E, 0xC0, 0xE0, 0x46});  // L = 0xA2: object DMA from 0xC000
    a.jr(0x18, "main");
    a.at("vblank").b({0xF5});
    count(a, 0x81);
    a.b({0xE6, 0x0F, 0xF6, 0x80, 0xE0, 0x55});                    // HDMA5 := 0x80 | (count AND 15)
    a.b({0xF0, 0x81, 0xE6, 0x3F, 0xE0, 0x51});                    // source page
    a.b({0xF0, 0x81, 0xE6, 0x0F}).jr(0x20, "vblank_done");        // every 16th frame:
    a.ldh(0x55, 0x00).ldh(0x40, 0x31).b({0xC5});                  // the LCD off for a while, and a
    a.b({0x01, 0x00, 0x06}).at("dark").b({0x0B, 0x78, 0xB1}).jr(0x20, "dark");
    a.ldh(0x55, 0x83);                                            // transfer started in its visible lines
    a.b({0x01, 0x00, 0x03}).at("dark2").b({0x0B, 0x78, 0xB1}).jr(0x20, "dark2");
    a.b({0xC1}).ldh(0x40, 0xB1);
    a.at("vblank_done").b({0xF1, 0xD9});
    a.at("stat").b({0xF5});
    handler_log(a, {0x44, 0x55});
    count(a, 0x80);
    a.b({0xE0, 0x43});                                            // SCX := count
    a.b({0xE6, 0x0F, 0xC6, 0x40, 0xE0, 0x4B});                    // WX := 64 + (count AND 15)
    a.b({0xF1, 0xD9});
    GbSpec spec;
    spec.cgb = 0x80;
    return gb_image(spec, a);
}

// The LCD off the whole time and the CPU halted on the timer: long stretches
// of ticks in which only the counters move.
Bytes halt_program() {
    GbAsm a;
    start(a, {{0x50, "timer"}});
    a.ldh(0x40, 0x00).ldh(0x06, 0x35).ldh(0x07, 0x04).ldh(0x0F, 0x00).ldh(0xFF, 0x04);
    a.b({0xFB});
    a.at("main").b({0x76});
    log_reg(a, 0x04);
    log_reg(a, 0x44);
    wrap_main_log(a);
    a.jr(0x18, "main");
    a.at("timer").b({0xF5});
    count(a, 0x80);
    a.b({0xF1, 0xD9});
    return gb_image(GbSpec{}, a);
}

// Jumps to themselves with interrupts on: JR, JP, JR Z and JP NZ, one with
// the object DMA's clocks still owed, the timer stopped for one, the LCD off
// for another, one right after an EI with the timer's request already
// waiting (and a HALT with VBlank's, the timer stopped), the speed switched
// at the end of each round. The handlers move the program on to the next
// loop (the timer every 16 interrupts, the VBlank every 8) by adding the
// loop's length, kept at 0xFF92, to the return address; the length is then
// 0 until the next loop sets its own.
void move_on(GbAsm& a, uint8_t counter, uint8_t mask, const std::string& done) {
    count(a, counter);
    a.b({0xE6, mask}).jr(0x20, done);
    a.b({0xE5, 0xF8, 0x06, 0xF0, 0x92, 0x47});        // PUSH HL; LD HL,SP+6; LDH A,(0x92); LD B,A
    a.b({0x7E, 0x80, 0x22, 0x7E, 0xCE, 0x00, 0x77});  // the return address += B
    a.b({0xE1, 0xAF, 0xE0, 0x92});                    // POP HL; (0xFF92) := 0
    a.at(done).b({0xC1, 0xF1, 0xD9});                 // POP BC; POP AF; RETI
}

Bytes spin_program() {
    GbAsm a;
    start(a, {{0x40, "vblank"}, {0x50, "timer"}});
    a.ldh(0x4D, 0x01).ldh(0x06, 0x80).ldh(0x07, 0x05).ldh(0x0F, 0x00).ldh(0xFF, 0x05);
    a.b({0xFB});
    a.at("round");
    a.ldh(0x92, 2).at("jr").jr(0x18, "jr");
    a.ldh(0x92, 3).at("jp").abs(0xC3, "jp");
    a.ldh(0x92, 2).b({0xAF}).at("jrz").jr(0x28, "jrz");                  // XOR A: Z set
    a.ldh(0x92, 3).b({0x3E, 0x01, 0xB7}).at("jpnz").abs(0xC2, "jpnz");  // LD A,1; OR A: Z clear
    a.ldh(0x07, 0x04).ldh(0x05, 0xFE).ldh(0x92, 2);                       // a slower timer, soon due
    for (int i = 0; i < 4; i++) a.ldh(0x46, 0xC0);                        // four object DMAs
    a.at("owing").jr(0x18, "owing").ldh(0x07, 0x05);                      // with their clocks still owed
    a.ldh(0x07, 0x00).ldh(0x92, 2).at("stopped").jr(0x18, "stopped");    // only VBlank comes
    a.ldh(0x07, 0x05).ldh(0x40, 0x11).ldh(0x92, 2).at("dark").jr(0x18, "dark");
    a.ldh(0x40, 0x91).b({0xF3});                                          // LCD on; DI
    a.at("pend").b({0xF0, 0x0F, 0xE6, 0x04}).jr(0x28, "pend");            // until the timer asks
    a.ldh(0x92, 2).b({0xFB}).at("ei").jr(0x18, "ei");                     // EI: taken after one pass
    a.ldh(0x07, 0x00).b({0xF3});                                          // timer off; DI
    a.at("pend2").b({0xF0, 0x0F, 0xE6, 0x01}).jr(0x28, "pend2");          // until VBlank asks
    a.b({0xFB, 0x76}).ldh(0x07, 0x05);                                    // EI; HALT with it waiting
    a.b({0x10, 0x00});                                                    // STOP
    a.jr(0x18, "round");
    a.at("timer").b({0xF5, 0xC5});
    handler_log(a, {0x04, 0x44, 0x05});
    move_on(a, 0x80, 0x0F, "timer_done");
    a.at("vblank").b({0xF5, 0xC5});
    handler_log(a, {0x04, 0x41});
    move_on(a, 0x81, 0x07, "vblank_done");
    GbSpec spec;
    spec.cgb = 0x80;
    return gb_image(spec, a);
}

// What a colour program leaves behind that no fresh machine has: object
// memory from a DMA, VBK, the palette indexes, RP, the NR51 toggle time,
// the timer running, an HBlank transfer under way (started at line 100, a
// block a line) and, run with a frame skip, a frame counter between frames.
Bytes leftovers_program() {
    GbAsm a;
    start(a, {});
    a.ldh(0x4F, 0x01).ldh(0x68, 0x85).ldh(0x6A, 0x83).ldh(0x56, 0x40).ldh(0x46, 0x01);
    a.ldh(0x25, 0x88).ldh(0x25, 0x00).ldh(0x07, 0x05);
    a.at("line").b({0xF0, 0x44, 0xFE, 100}).jr(0x20, "line");  // wait for line 100
    a.ldh(0x55, 0xFF);
    a.halt_here();
    GbSpec spec;
    spec.cgb = 0x80;
    return gb_image(spec, a);
}

Bytes data_image(const char* name) { return read_file(std::string(QUOX_TEST_DATA) + "/" + name); }

std::vector<Program> programs() {
    return {
        {"timer", timer_program(), 0, 0, 240, false, true},
        {"stat", stat_program(), 0, 0, 240, false, false},
        {"stat_switch", stat_switch_program(), 0, 0, 120, false, false},
        {"serial", serial_program(), 0, 0, 120, true, false},
        {"speed", speed_program(), 2, 0, 180, false, false},
        {"transfer", transfer_program(), 2, 0, 120, false, false},
        {"halt", halt_program(), 0, 0, 120, false, false},
        {"spin", spin_program(), 2, 0, 200, false, false},
        {"bench_dmg", data_image("bench_dmg.gb"), 0, 0, 120, false, false},
        {"bench_dmg_raster", data_image("bench_dmg_raster.gb"), 0, 0, 120, false, false},
        {"raster_skipped", data_image("bench_dmg_raster.gb"), 0, 0, 120, false, false, 2},
        {"bench_cgb", data_image("bench_cgb.gbc"), 2, 0, 120, false, false},
        {"bench_cgb_raster", data_image("bench_cgb_raster.gbc"), 2, 0, 120, false, false},
        {"sgb_border", data_image("sgb_border.gb"), 2, 1, 120, true, false},
        {"leftovers", leftovers_program(), 2, 0, 4, false, false, 2},
    };
}

// The digest of every frame of one case: a program from its start
// ("NAME"), from a state saved in the middle of a line and loaded into a
// fresh machine ("NAME/FRAMES/TICKS": the run stopped at the end of frame
// FRAMES, then instructions and TICKS tick ends by hand, one more
// instruction, the save), or either after another program has run its
// frames and ended ("CASE@FIRST"; the random numbers then start again as
// in a new process).
std::vector<uint64_t> case_digests(const std::string& spec) {
    const size_t after = spec.find('@');
    if (after != std::string::npos) {
        const std::string first = spec.substr(after + 1);
        for (const Program& q : programs())
            if (first == q.name) {
                GbBoot boot(q.image, q.model, q.border);
                if (boot.rc) return {};
                run_digests(q, &boot, q.frames);
            }
        std::srand(1);
        return case_digests(spec.substr(0, after));
    }
    const size_t slash = spec.find('/');
    const std::string name = spec.substr(0, slash);
    Program p{};
    for (const Program& q : programs())
        if (name == q.name) p = q;
    if (!p.name) return {};
    if (slash == std::string::npos) {
        GbBoot boot(p.image, p.model, p.border);
        if (boot.rc) return {};
        return run_digests(p, &boot, p.frames);
    }
    int frames = 0, ticks = 0;
    if (std::sscanf(spec.c_str() + slash + 1, "%d/%d", &frames, &ticks) != 2) return {};
    TempDir dir;
    const std::string image = dir.file("trace.gb"), base = dir.file("trace");
    write_file(image, p.image);
    Bytes state;
    {
        GbBoot boot(Bytes{}, p.model, p.border, image.c_str(), base.c_str(), 0);
        if (boot.rc) return {};
        boot.frames(frames);
        for (int t = 0; t < ticks;) {
            gb_cpu_step();
            if (gb_core.budget < 0) {
                gb_tick_end();
                t++;
            }
        }
        gb_cpu_step();
        state = save_state_file(dir, gb_save_state);
    }
    GbBoot boot(Bytes{}, p.model, p.border, image.c_str(), base.c_str(), 0);
    if (boot.rc || state.empty() || load_state_file(dir, state, gb_load_state)) return {};
    return run_digests(p, &boot, 60);
}


std::vector<uint64_t> digests_in_new_process(const std::string& spec, bool plain) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string cmd = std::string(kCaseVar) + "='" + spec + "' " + (plain ? std::string(kPlainVar) + "=1 " : "") +
                            "'" + self + "' --gtest_filter=GbTrace." + test;
    std::string out;
    run_command(cmd + " 2>&1", &out);
    std::vector<uint64_t> d;
    for (size_t at = out.find("frame "); at != std::string::npos; at = out.find("frame ", at + 1))
        d.push_back(std::strtoull(out.c_str() + at + 6, nullptr, 16));
    return d;
}

// In the child: the case's digests on standard output, one line a frame. A
// run that hangs ends with the alarm, and its case then has no frames.
bool run_as_child() {
    const char* spec = std::getenv(kCaseVar);
    if (!spec) return false;
    alarm(60);
    for (uint64_t d : case_digests(spec)) std::printf("frame %016llx\n", (unsigned long long)d);
    return true;
}

struct Pin {
    const char* spec;
    uint64_t digest;
};

// Two runs of a case, frame by frame; the first frame that differs is told.
void expect_same_frames(const std::vector<uint64_t>& d, const std::vector<uint64_t>& other, const char* what) {
    ASSERT_FALSE(d.empty());
    ASSERT_EQ(d.size(), other.size());
    for (size_t f = 0; f < d.size(); f++)
        if (d[f] != other[f]) {
            ADD_FAILURE() << "frame " << f << " differs from " << what;
            return;
        }
}

// Each case gives its pinned digest, and every frame of it is the same
// with every tick source run at every tick end.
void expect_pins(const std::vector<Pin>& pins) {
    for (const Pin& pin : pins) {
        SCOPED_TRACE(pin.spec);
        const std::vector<uint64_t> d = digests_in_new_process(pin.spec, false);
        expect_same_frames(d, digests_in_new_process(pin.spec, true), "the plain tick order");
        EXPECT_EQ(fold(d), pin.digest);
    }
}

TEST(GbTrace, ProgramsGiveTheirPinnedDigests) {
    if (run_as_child()) return;
    expect_pins({
        {"timer", 0x93515B682BB293B7ull},
        {"stat", 0x41CC78168B153DE5ull},
        {"stat_switch", 0x5360E8F6E3BA6765ull},
        {"serial", 0xD0A9C29A2E1B3289ull},
        {"speed", 0xFC3D270129603F03ull},
        {"transfer", 0x68403A4A25A47453ull},
        {"halt", 0x78E5E65B731D760Full},
        {"spin", 0x4ADDDF65F38B2D6Cull},
        {"bench_dmg", 0x84257470BCD41D9Aull},
        {"raster_skipped", 0x081203DFA215E5FDull},
        {"bench_dmg_raster", 0x323A8D293A623E1Bull},
        {"bench_cgb", 0x0FFE4AC8AD3F3D76ull},
        {"bench_cgb_raster", 0x4214F58DA857413Eull},
        {"sgb_border", 0x2003DA354E5147DAull},
    });
}

// A state saved in the middle of a line and loaded into a fresh machine runs
// on as pinned: what the timer, the LCD and the serial port do not save is
// derived again after the load (the timer's accumulators and the tick
// counter, which no state holds, go on from the fresh machine's).
TEST(GbTrace, AStateSavedInTheMiddleOfALineRunsOnAsPinned) {
    if (run_as_child()) return;
    expect_pins({
        {"stat/37/5", 0x4A4B5370DA99EA8Dull},
        {"stat/41/130", 0xBC462D1927A6A859ull},
        {"timer/23/7", 0x921A57371EF66137ull},
        {"speed/50/9", 0x12EC50A32F1EE891ull},
        {"transfer/30/40", 0xAC5EFE0E7D296074ull},
        {"serial/12/3", 0xB33CA4D7369BA34Bull},
        {"halt/20/300", 0x9F1FE5AB25484044ull},
        {"spin/33/17", 0x31396B6992212B68ull},
    });
}

// A machine starts the same whatever ran before it in the process: after
// the leftovers program each case runs frame by frame as in a new process.
TEST(GbTrace, AMachineStartsTheSameWhateverRanBeforeIt) {
    if (run_as_child()) return;
    for (const char* spec : {"transfer", "raster_skipped", "timer", "stat/37/5"}) {
        SCOPED_TRACE(spec);
        expect_same_frames(digests_in_new_process(std::string(spec) + "@leftovers", false),
                           digests_in_new_process(spec, false), "the case's own");
    }
}

}  // namespace
