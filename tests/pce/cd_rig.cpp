// tests/pce/cd_rig.cpp - the CD-ROM² test machine and its stand-in drive.
#include "pce/cd_rig.h"

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/fio.h"
#include "host/cdrom.h"
#include "pce/cd.h"
#include "pce/machine.h"
#include "pce/pce.h"

namespace {

// Holds the configured drive path for the length of a test: SetUp points the shell at the scripted
// disc, TearDown copies this back.
char saved_device[sizeof shell.app_cd_device];

// Shared by the fixture and frame_callback, which is a plain function with no fixture pointer. The
// buffer holds 735 stereo pairs, one sixtieth of a second at 44100 Hz.
struct RigRun {
    int frames = 0, target = 0;
    bool sound = false;
    int32_t peak = 0;
    std::vector<int16_t> buffer = std::vector<int16_t>(2 * 735);
};
RigRun run;

int frame_callback(int, int) {
    run.frames++;
    if (run.sound) {
        SoundRequest req;
        // pce_adpcm_mix adds to what the buffer holds, so without clearing, the last frame's sound
        // would count towards the peak again.
        std::fill(run.buffer.begin(), run.buffer.end(), 0);
        req.buffer = run.buffer.data();
        req.rate = 44100;
        req.frames = 735;
        pce_adpcm_mix(&req);
        for (int16_t v : run.buffer) run.peak = std::max<int32_t>(run.peak, v < 0 ? -v : v);
    }
    if (run.frames >= run.target) fw.mach_running = 0;
    return 0;
}

// 20 sectors of the pattern.
std::vector<uint8_t> disc_image() {
    std::vector<uint8_t> bytes(20 * 2048);
    // Byte 100 of sector 3 is 21 + 1300 + 0 = 1321, kept as its low eight bits, 41.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = disc_byte(i / 2048, i % 2048);
    return bytes;
}

}  // namespace

std::vector<uint8_t> idle_card() {
    HuCard c(1);
    c.label("reset");
    c.sei();
    c.ldx(0xFF);
    c.op(0x9A);   // TXS
    c.label("idle");
    c.bra("idle");
    c.label("irq");
    c.rti();
    card_vectors(c, "irq", "irq", "irq");
    return c.image();
}

void card_start(HuCard& c) {
    c.label("reset");
    c.sei();
    c.op(0xD4);   // CSH
    c.ldx(0xFF);
    c.op(0x9A);   // TXS
    c.lda(0x02);
    c.sta(0x1804);
    c.stz(0x1804);
}

// The bytes sit in the code stream, so the program branches over them. Fresh labels let one card
// send several commands. The count is tested at the bottom of the loop against the 8-bit X, so
// pass 1 to 255 bytes. A and X are overwritten.
void card_command(HuCard& c, const std::vector<uint8_t>& bytes) {
    const std::string data = c.fresh("command_bytes"), code = c.fresh("command"), loop = c.fresh("command_loop");
    c.bra(code);
    c.label(data);
    c.db(bytes);
    c.label(code);
    c.lda(0x81);
    c.sta(0x1800);                // select
    c.ldx(0);
    c.label(loop);
    c.op_label(0xBD, data);       // LDA data,X
    c.sta(0x1801);
    c.op16(0xAD, 0x1802);         // LDA $1802
    c.op(0x09, 0x80);             // ORA #$80: acknowledge up
    c.sta(0x1802);
    c.op(0x29, 0x7F);             // AND #$7F: and down
    c.sta(0x1802);
    c.op(0xE8);                   // INX
    c.op(0xE0, bytes.size());     // CPX #count
    c.bne(loop);
}

// The card must define a label named "reset", as the last two vectors always point there.
void card_vectors(HuCard& c, const std::string& irq2, const std::string& irq1, const std::string& timer) {
    c.vector(0xFFF6, irq2);
    c.vector(0xFFF8, irq1);
    c.vector(0xFFFA, timer);
    c.vector(0xFFFC, "reset");
    c.vector(0xFFFE, "reset");
}

std::vector<DevfakeIoctl> drive_calls(unsigned long request) {
    std::vector<DevfakeIoctl> out;
    for (size_t i = 0; i < devfake_ioctl_count(); i++) {
        const DevfakeIoctl c = devfake_ioctl_at(i);
        if (c.device == 3 && c.request == request) out.push_back(c);
    }
    return out;
}

std::array<uint8_t, 6> msf_of(const DevfakeIoctl& c) {
    std::array<uint8_t, 6> m;
    std::memcpy(m.data(), c.cd_msf, 6);
    return m;
}

void CdRig::SetUp() {
    std::memcpy(saved_device, shell.app_cd_device, sizeof saved_device);
    cdrom_close();
    devfake_reset();
    write_file(disc_path, disc_image());
    devfake_cd_device(disc_path.c_str());
    std::snprintf(shell.app_cd_device, sizeof shell.app_cd_device, "%s", disc_path.c_str());
    // Audio warning, data, two pieces of music, a data copy.
    devfake_cd_toc_header(1, 5);
    // Starts leave out the 150 frame lead-in: track 5 at 60000 is played from 60150, which is
    // 13:22:00.
    devfake_cd_toc_track(1, 0, 0);
    devfake_cd_toc_track(2, 3000, 4);
    devfake_cd_toc_track(3, 20000, 0);
    devfake_cd_toc_track(4, 40000, 0);
    devfake_cd_toc_track(5, 60000, 4);
    boot_card(idle_card());
}

void CdRig::TearDown() {
    shut_down();
    pce_set_option(18, 1);
    cdrom_close();
    devfake_reset();
    std::memcpy(shell.app_cd_device, saved_device, sizeof saved_device);
}

void CdRig::boot_card(const std::vector<uint8_t>& card) {
    shut_down();
    // From a file, so that state files can be written.
    image = card;
    card_path = dir.file("card.pce");
    write_file(card_path, image);
    reset_framework();
    activate_host(make_file_host(card_path.c_str(), nullptr, frame_callback, MACH_PCE));
    // This also switches sound off and zeroes the frame count, so call sound() after boot_card(),
    // not before.
    run = RigRun{};
    slice_count = 0;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(pce_init(), 0);
}

void CdRig::shut_down() {
    pce_fini();
    fio_close_host();
    reset_framework();
}

void CdRig::frames(int count) {
    run.target = run.frames + count;
    while (run.frames < run.target) pce_run();
}

// Switching off clears the peak too, so read sound_peak() first.
void CdRig::sound(bool on) {
    run.sound = on;
    run.peak = 0;
}

int32_t CdRig::sound_peak() { return run.peak; }

void CdRig::w(uint32_t reg, uint32_t value) { pce_io_write(0x1800 + reg, value); }
uint8_t CdRig::r(uint32_t reg) { return pce_io_read(0x1800 + reg); }

void CdRig::attach() {
    w(4, 0x02);
    w(4, 0x00);
}

// Both writes start from the register's current value, so only bit 7 changes.
void CdRig::ack() {
    w(2, r(2) | 0x80);
    w(2, r(2) & 0x7F);
}

void CdRig::send(const std::vector<uint8_t>& bytes) {
    w(0, 0x81);
    for (uint8_t b : bytes) {
        w(1, b);
        ack();
    }
}

std::vector<uint8_t> CdRig::take(size_t count, bool port) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; i++) {
        if (port) {
            // Reading $1808 moves on to the next byte by itself, so no acknowledge pulse is
            // needed.
            out.push_back(r(8));
        } else {
            out.push_back(r(1));
            ack();
        }
    }
    return out;
}

void CdRig::slices(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) pce_cd_slice_step();
    slice_count += n;
}

// The interface's clock starts at 0 when the machine comes up and ticks when
// 75 x slices passes a multiple of 31440.
void CdRig::ticks(uint32_t n) {
    // Working from the running total keeps the remainder between calls. A tick is 31440 / 75 =
    // 419.2 slices, so from 0 the first takes 420 slices and the second 419.
    const uint64_t target = slice_count * 75 / PCE_SLICES_PER_SECOND + n;
    while (slice_count * 75 / PCE_SLICES_PER_SECOND < target) slices(1);
}

// The bit is read before any tick runs, so an idle interface gives 0. The ticks spent waiting
// really advance the interface.
int CdRig::ticks_until_not_busy() {
    for (int n = 0; n <= 2000; n++) {
        if (!(r(0) & 0x80)) return n;
        ticks(1);
    }
    return -1;
}
