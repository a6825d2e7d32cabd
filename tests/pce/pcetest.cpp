// tests/pce/pcetest.cpp - the machine fixture and card builders of the tests.
#include "pce/pcetest.h"

#include "app/fio.h"
#include "pce/pce.h"
#include "pce/video.h"
#include "support/testutil.h"

// Boots the emulated machine for tests and assembles small cards for it to run. PceBoot hands
// count_frames to the host; frames() sets the target that callback checks, so both share the
// file-level counters, which serve one booted machine at a time. The card builders turn HuCard
// calls into image bytes that PceBoot can take.
int pce_test_frames = 0, pce_test_width = 0, pce_test_height = 0;

namespace {

int frames_target = 0;
FrameTarget* frame_target = nullptr;

int count_frames(int w, int h) {
    pce_test_frames++;
    pce_test_width = w;
    pce_test_height = h;
    if (frame_target) pce_video_frame_output(frame_target);
    // Clearing mach_running at the target is how frames() gets control back from pce_run.
    if (pce_test_frames >= frames_target) fw.mach_running = 0;
    return 0;
}

}  // namespace

PceBoot::PceBoot(std::vector<uint8_t> bytes, const char* name, const char* save_path, uint32_t flags)
    : image(std::move(bytes)) {
    reset_framework();
    pce_test_frames = 0;
    MachineHost h = name ? make_file_host(name, save_path, count_frames, flags)
                         : make_memory_host(image, count_frames, flags);
    activate_host(h);
    rc = pce_init();
}

PceBoot::~PceBoot() {
    pce_fini();
    fio_close_host();
    reset_framework();
}

void PceBoot::frames(int count, FrameTarget* target) {
    // The target is relative to the frames already ended: after 5 frames, a count of 3 stops at 8.
    frames_target = pce_test_frames + count;
    frame_target = target;
    while (pce_test_frames < frames_target) pce_run();
    // Dropped so that later frames do not draw into a surface the caller may have destroyed.
    frame_target = nullptr;
}

Surface32::Surface32(int w, int h, uint32_t flags) : px(size_t(w) * size_t(h), 0xDEADBEEF) {
    // t points into px, so px must keep its size and storage while t is in use.
    t.pixels = reinterpret_cast<uint8_t*>(px.data());
    t.width = w;
    t.height = h;
    t.pitch = w * 4;
    t.bpp = 32;
    t.red_mask = 0xFF0000;
    t.green_mask = 0x00FF00;
    t.blue_mask = 0x0000FF;
    t.flags = flags;
}

uint32_t pce_rgb32(uint32_t grb) {
    const uint32_t b = grb & 7, r = (grb >> 3) & 7, g = (grb >> 6) & 7;
    // Each 3-bit level becomes 5 bits (times 4), then the top of an 8-bit channel: red 7 gives 28,
    // then 0xE0, so 0x038 yields 0xE00000.
    return (4 * r) << 19 | (4 * g) << 11 | (4 * b) << 3;
}

std::vector<uint8_t> display_card(const std::function<void(HuCard&)>& extra, uint32_t cr) {
    HuCard c(1);
    c.label("reset");
    c.sei();
    c.op(0xD4);           // CSH
    c.ldx(0xFF);
    c.op(0x9A);           // TXS
    c.op(0x64, 0xF0);     // STZ $F0
    c.vdc(5, 0);
    c.vdc(9, 0x00);       // 32 x 32 map
    c.standard_display();
    c.vdc(7, 0);
    c.vdc(8, 0);
    extra(c);
    // Written after extra, so a register 5 value set there lasts only if extra never returns.
    c.vdc(5, cr);
    c.lda(0x05);
    c.sta(0x1402);        // only IRQ1
    c.cli();
    c.label("idle");
    c.bra("idle");
    c.label("irq");
    c.op(0x48);           // PHA
    c.op16(0xAD, 0x0000); // LDA $0000: acknowledge
    c.op(0xE6, 0xF0);     // INC $F0
    c.op(0x68);           // PLA
    c.rti();
    // A is stored but not changed, so nothing needs saving here.
    c.label("timer");
    c.sta(0x1403);
    c.rti();
    c.vector(0xFFF6, "irq");
    c.vector(0xFFF8, "irq");
    c.vector(0xFFFA, "timer");
    c.vector(0xFFFC, "reset");
    c.vector(0xFFFE, "reset");
    return c.image();
}

std::vector<uint8_t> pce_backup_image() {
    HuCard c(1);
    c.label("reset");
    c.sei();
    c.op(0xD4);                    // CSH
    c.ldx(0xFF);
    c.op(0x9A);                    // TXS
    c.lda(0xF7);
    // Mask bit 3 selects the fourth 8 KB page: 3 * 0x2000 = $6000.
    c.tam(0x08);                   // backup RAM at $6000
    c.op16(0xEE, 0x6000);          // INC $6000
    c.vdc(5, 0);
    c.vdc(9, 0);
    c.standard_display();
    c.vdc(7, 0);
    c.vdc(8, 0);
    c.vram(0x1010, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});   // tile 0x101
    c.vram(0x1000, std::vector<uint16_t>(16, 0));                                           // tile 0x100
    for (uint32_t row = 0; row < 32; row++) {
        // Map word 0x1101 is palette 1, tile 0x101, whose pixels are all 1, hence colour 0x11; the
        // other half shows colour 0.
        c.vram_fill(32 * row, 0x1101, 16);
        c.vram_fill(32 * row + 16, 0x0100, 16);
    }
    c.colour(0x11, 0x1FF);
    c.op16(0xAD, 0x6000);          // LDA $6000
    c.op(0xC9, 1);
    c.beq("red");
    c.op(0xC9, 2);
    c.beq("green");
    c.colour(0, 0x007);
    c.bra("on");
    c.label("red");
    c.colour(0, 0x038);
    c.bra("on");
    c.label("green");
    c.colour(0, 0x1C0);
    c.label("on");
    c.vdc(5, 0x0080);
    c.label("idle");
    c.bra("idle");
    c.vector(0xFFFE, "reset");
    return c.image();
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    // Xorshift would stay at zero forever, so seed 0 gives the same bytes as seed 1.
    uint32_t x = seed ? seed : 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}
