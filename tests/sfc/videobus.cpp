// tests/sfc/videobus.cpp - the stand-in machine around the video.
#include "sfc/videobus.h"

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"

namespace {

// Puts a small machine around the video so that registers, DMA and scanline timing can be driven
// by hand. The constructor fills a table of 8 KB pages, swaps in its own register image and
// attaches plain callbacks, which find their bus through this pointer, so one bus can be live at a
// time. Reads, writes and put look up the page and reach memory or the same I/O callbacks the
// video gets. The fixture makes the bus before the video starts and deletes it after the video has
// finished.
VideoTestBus* current = nullptr;

uint8_t io_read(uint16_t a) {
    if ((a >= 0x2100 && a <= 0x213F) || (a >= 0x4200 && a <= 0x4217)) return sfc_ppu_read(a);
    if (a >= 0x4300 && a <= 0x437F) return sfc_dma_reg_read(a);
    return sfc_io_regs[a & 0x7FFF];
}

void io_write(uint16_t a, uint8_t v) {
    current->writes.emplace_back(a, v);
    if ((a >= 0x2100 && a <= 0x213F) || (a >= 0x4200 && a <= 0x4217)) sfc_ppu_write(a, v);
    else if (a >= 0x4300 && a <= 0x437F) sfc_dma_reg_write(a, v);
    else sfc_io_regs[a & 0x7FFF] = v;
}

void add_cycles(int32_t n) {
    current->cycles += n;
    // One CPU cycle takes 30 counter units, so 8 cycles take 240 off the line; nothing stops the
    // counter going below zero.
    current->counter -= 30 * n;
}

int32_t get_counter() { return current->counter; }

void frame_done(int32_t width, int32_t height) {
    current->frames++;
    current->frame_w = width;
    current->frame_h = height;
    // Called last, so the hook sees the new frame count and size.
    if (current->on_frame) current->on_frame();
}

}  // namespace

VideoTestBus::VideoTestBus() {
    for (uint32_t page = 0; page < 2048; page++) {
        // A page number is bank x 8 + slot: $7E2000 is page $3F1, bank $7E, slot 1.
        const uint32_t bank = page >> 3, slot = page & 7;
        if (bank == 0x7E || bank == 0x7F) {
            type[page] = 0;
            ptr[page] = wram.data() + ((bank & 1) << 16) + (slot << 13);
        } else if ((bank & 0x40) == 0 && slot == 0) {
            type[page] = 0;
            ptr[page] = wram.data();
        } else if ((bank & 0x40) == 0 && slot < 4) {
            type[page] = 2;
        } else {
            type[page] = 1;
            // Bank $41, slot 5 maps to ROM offset $8000 + $2000 = $A000. The table holds raw
            // pointers, so the vectors must not be resized.
            ptr[page] = rom.data() + ((bank & 1) << 15) + ((slot & 3) << 13);
        }
    }
    saved_regs = sfc_io_regs;
    sfc_io_regs = regs.data();
    current = this;
    SfcBus b;
    b.page_type = type.data();
    b.page_ptr = ptr.data();
    b.io_read = io_read;
    b.io_write = io_write;
    b.add_cycles = add_cycles;
    b.get_counter = get_counter;
    b.frame_done = frame_done;
    sfc_bus_attach(&b);
}

VideoTestBus::~VideoTestBus() {
    sfc_bus_detach();
    sfc_io_regs = saved_regs;
    current = nullptr;
}

uint8_t VideoTestBus::read(uint32_t address) const {
    const uint32_t page = (address >> 13) & 0x7FF;
    if (type[page] == 2) return io_read(uint16_t(address));
    return ptr[page][address & 0x1FFF];
}

void VideoTestBus::write(uint32_t address, uint8_t value) {
    const uint32_t page = (address >> 13) & 0x7FF;
    if (type[page] == 2) io_write(uint16_t(address), value);
    else if (type[page] == 0) ptr[page][address & 0x1FFF] = value;
}

void VideoTestBus::put(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        const uint32_t a = (address + uint32_t(i)) & 0xFFFFFF;
        const uint32_t page = a >> 13;
        // Looked up for each byte, so a block may cross pages.
        if (type[page] == 2) io_write(uint16_t(a), bytes[i]);
        else ptr[page][a & 0x1FFF] = bytes[i];
    }
}

VideoTestBus::LineResult VideoTestBus::step_line() {
    LineResult r;
    r.irq = sfc_video_line() != 0;
    r.nmi = sfc_video_vblank() != 0;
    // Set rather than added to, so an overrun is not carried into the next line.
    counter = SFC_CYCLES_PER_LINE;
    return r;
}

void VideoTestBus::run_to_line(int32_t line) {
    // A line that is never reached ends the loop after 263 steps without an error.
    for (int n = 0; n < 263 && sfc_video.line != line; n++) step_line();
}

void SfcVideoTest::SetUp() {
    fw.mach_frame_skip = 0;
    // Settings outlive resets: every test starts from their defaults.
    sfc_video.sfc_show_mode = 0;
    sfc_video.sfc_mosaic_on = 1;
    for (uint32_t& on : sfc_video.sfc_layer_on) on = 1;
    bus = new VideoTestBus;
    ASSERT_EQ(sfc_video_init(), 0);
}

void SfcVideoTest::TearDown() {
    sfc_video_fini();
    delete bus;
    bus = nullptr;
    fw.mach_frame_skip = 0;
    fw.mach_message_text = nullptr;
    fw.mach_message_frames = 0;
}

void SfcVideoTest::w(uint16_t address, uint8_t value) { bus->write(address, value); }
uint8_t SfcVideoTest::r(uint16_t address) { return bus->read(address); }

void SfcVideoTest::channel(int c, uint8_t dmap, uint8_t bbad, uint32_t source, uint16_t count) {
    // Channels lie 16 bytes apart: channel 3 starts at $4330.
    const uint16_t base = uint16_t(0x4300 + 16 * c);
    w(base + 0, dmap);
    w(base + 1, bbad);
    w(base + 2, uint8_t(source));
    w(base + 3, uint8_t(source >> 8));
    w(base + 4, uint8_t(source >> 16));
    w(base + 5, uint8_t(count));
    w(base + 6, uint8_t(count >> 8));
}
