// The text-art driver: grey levels of the colour cube, the bilinear scaler
// (its values, and its reads kept inside the frame buffer by guard pages),
// and, against a stand-in aalib, start-up, drawing, keys and the key time-out;
// with a keyboard driver that reads the terminal, the keys that the driver
// reads itself from a pseudo-terminal on standard input, and the end of that
// input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "game/game.h"
#include "host/ascii.h"
#include "host/dl.h"
#include "standin/load.h"
#include "standin/standin.h"
#include "support/testutil.h"

namespace {

TEST(AsciiGrey, CubeIndexesGiveFiveRPlusTenGPlusTwoB) {
    struct Case { int index; int grey; };
    for (Case c : {Case{10, 0}, Case{225, 85}, Case{11, 5}, Case{16, 10}, Case{46, 2}, Case{10 + 5 + 6 * 2 + 36 * 3, 51},
                   Case{9, 0}, Case{0, 0}, Case{226, 0}, Case{255, 0}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ascii_grey(c.index), c.grey);
    }
}

// A context over a caller's image buffer.
DlAaContext context_for(std::vector<uint8_t>& image, int w, int h) {
    DlAaContext c{};
    image.assign(size_t(w) * size_t(h), 0x77);
    c.imgwidth = w;
    c.imgheight = h;
    c.imagebuffer = image.data();
    return c;
}

// A frame buffer of (w + 1) x (h + 1) bytes at pitch w + 1.
std::vector<uint8_t> frame_of(int w, int h, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> f(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f[size_t(y) * (w + 1) + x] = pixels[size_t(y) * w + x];
    return f;
}

TEST(AsciiScale, SameSizeCopiesTheGreyLevels) {
    std::vector<uint8_t> px = {225, 10, 46, 11, 0, 16};
    auto frame = frame_of(3, 2, px);
    std::vector<uint8_t> image;
    DlAaContext c = context_for(image, 3, 2);
    ascii_scale(&c, frame.data(), 3, 2);
    // Index 10 is black (grey 0) but drawn; a byte of 0 leaves the image alone.
    EXPECT_EQ(image, (std::vector<uint8_t>{85, 0, 2, 5, 0x77, 10}));
}

TEST(AsciiScale, DoublingInterpolatesBetweenNeighbours) {
    // One row of two pixels onto four by two: odd columns lie half-way, the
    // second row half-way to the spare row of 0 below.
    auto frame = frame_of(2, 1, {225, 11});
    std::vector<uint8_t> image;
    DlAaContext c = context_for(image, 4, 2);
    ascii_scale(&c, frame.data(), 2, 1);
    EXPECT_EQ(image, (std::vector<uint8_t>{85, 45, 5, 2, 42, 22, 2, 1}));
}

TEST(AsciiScale, ReadsStayInsideTheFrameBuffer) {
    // The frame ends right before an unmapped page, then starts right after
    // one: a read past either end faults.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    struct Case { int sw, sh, dw, dh; };
    for (Case c : {Case{320, 240, 160, 50}, Case{256, 224, 200, 120}, Case{160, 144, 357, 211}, Case{1, 1, 7, 3},
                   Case{320, 240, 320, 240}, Case{255, 239, 1, 1}}) {
        SCOPED_TRACE(c.sw * 1000 + c.sh);
        size_t bytes = size_t(c.sw + 1) * size_t(c.sh + 1);
        size_t span = (bytes + page - 1) / page * page;
        for (int at_end = 0; at_end < 2; at_end++) {
            auto* map = static_cast<uint8_t*>(mmap(nullptr, span + 2 * page, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ASSERT_NE(map, MAP_FAILED);
            mprotect(map, page, PROT_NONE);
            mprotect(map + page + span, page, PROT_NONE);
            uint8_t* frame = at_end ? map + page + span - bytes : map + page;
            std::memset(frame, 0, bytes);
            for (int y = 0; y < c.sh; y++) std::memset(frame + size_t(y) * (c.sw + 1), 225, size_t(c.sw));
            std::vector<uint8_t> image;
            DlAaContext ctx = context_for(image, c.dw, c.dh);
            ascii_scale(&ctx, frame, c.sw, c.sh);
            EXPECT_EQ(image[0], 85);
            munmap(map, span + 2 * page);
        }
    }
}

class AsciiDriver : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;

    void SetUp() override {
        ASSERT_NE(standin_aa_lib().handle, nullptr) << standin_aa_lib().error;
        standin_aa_lib().reset();
        reset_framework();
        shell.app_key_timeout = 0;
        shell.app_fast_forward = 0;
        shell.app_size_factor = 1;
        shell.app_scanlines = 0;
    }
    void TearDown() override {
        ascii_fini();
        fw.mach_request = 0;
        shell = saved_shell;
    }
    StandinAa& st() { return *standin_aa_lib().st; }

    void key(int code) { st().events[st().event_count++] = code; }
    uint32_t poll() {
        uint32_t pad = 0;
        ascii_poll(&pad);
        return pad;
    }
};

TEST_F(AsciiDriver, StartsWithReleaseEventsAndNoKeyHeld) {
    shell.app_key_timeout = 5;
    ASSERT_EQ(ascii_init(), 0);
    EXPECT_EQ(st().kbd_mode, DL_AA_SENDRELEASE);
    EXPECT_EQ(poll(), 0u);
}

TEST_F(AsciiDriver, EachFailingStepOfTheStartFails) {
    for (int step = 0; step < 3; step++) {
        SCOPED_TRACE(step);
        standin_aa_lib().reset();
        (step == 0 ? st().fail_parse : step == 1 ? st().fail_init : st().fail_kbd) = 1;
        EXPECT_EQ(ascii_init(), -1);
        ascii_fini();
    }
}

TEST_F(AsciiDriver, DrawsTheGameOverTheWholeTextScreen) {
    st().scrwidth = 100;
    st().scrheight = 40;
    st().imgwidth = 200;
    st().imgheight = 80;
    ASSERT_EQ(ascii_init(), 0);
    fw.mach_kind = MACH_GAME;
    ASSERT_EQ(game_init(), 0);
    ascii_resize(320, 240);
    ASSERT_EQ(ascii_draw(), 0);
    EXPECT_EQ(st().render_calls, 1);
    EXPECT_EQ(st().render_x2, 100);
    EXPECT_EQ(st().render_y2, 40);
    EXPECT_EQ(st().flush_calls, 1);
    int lit = 0;
    for (int i = 0; i < 200 * 80; i++) lit += st().image[i] != 0;
    EXPECT_GT(lit, 0) << "nothing of the title screen reached the image";

    // Another machine size: a new buffer, still drawn; a left-out frame is not rendered.
    ascii_resize(256, 224);
    EXPECT_EQ(ascii_draw(), 0);
    fw.mach_frame_skip = 1;
    EXPECT_EQ(ascii_draw(), -1);
    EXPECT_EQ(st().render_calls, 2);
    game_fini();
}

TEST_F(AsciiDriver, KeysArePressedAndReleasedByTheirEvents) {
    ASSERT_EQ(ascii_init(), 0);
    struct Case { int code; uint32_t bit; };
    for (Case c : {Case{'v', 0x01}, Case{'c', 0x02}, Case{'z', 0x04}, Case{'x', 0x08}, Case{300, 0x10},
                   Case{301, 0x20}, Case{302, 0x40}, Case{303, 0x80}, Case{'d', 0x400}, Case{'f', 0x800},
                   Case{'V', 0x01}, Case{'X', 0x08}}) {
        SCOPED_TRACE(c.code);
        key(c.code);
        EXPECT_EQ(poll(), c.bit);
        EXPECT_EQ(poll(), c.bit);  // without a time-out the key stays down
        key(c.code | DL_AA_RELEASE);
        EXPECT_EQ(poll(), 0u);
    }
}

TEST_F(AsciiDriver, AKeyTimeOutReleasesAKeyWhoseReleaseNeverComes) {
    shell.app_key_timeout = 5;
    ASSERT_EQ(ascii_init(), 0);
    key('x');
    for (int frame = 0; frame < 6; frame++) EXPECT_EQ(poll(), 0x08u) << "frame " << frame;
    EXPECT_EQ(poll(), 0u);
    // A new press starts the count again; a press within the time keeps it down.
    key(302);
    EXPECT_EQ(poll(), 0x40u);
    for (int frame = 0; frame < 4; frame++) poll();
    key(302);
    for (int frame = 0; frame < 6; frame++) EXPECT_EQ(poll(), 0x40u) << "frame " << frame;
    EXPECT_EQ(poll(), 0u);
}

TEST_F(AsciiDriver, CommandKeys) {
    ASSERT_EQ(ascii_init(), 0);
    struct Case { int code; int request; };
    for (Case c : {Case{'l', MACH_REQ_LOAD_STATE}, Case{'s', MACH_REQ_SAVE_STATE}, Case{'o', MACH_REQ_RECORD},
                   Case{'p', MACH_REQ_RECORD_STOP}, Case{'r', MACH_REQ_RESET}, Case{'q', MACH_REQ_QUIT},
                   Case{305, MACH_REQ_QUIT}, Case{'S', MACH_REQ_SAVE_STATE}}) {
        SCOPED_TRACE(c.code);
        fw.mach_request = 0;
        key(c.code);
        EXPECT_EQ(poll(), 0u);
        EXPECT_EQ(fw.mach_request, c.request);
    }
    key('h');
    poll();
    EXPECT_EQ(shell.app_fast_forward, 1);
    key('h' | DL_AA_RELEASE);
    key('h');
    poll();
    EXPECT_EQ(shell.app_fast_forward, 0);
    key(DL_AA_RESIZE);
    poll();
    EXPECT_EQ(st().resize_calls, 1);
}

// The keyboard driver reads the terminal ("slang", as aalib picks it in a
// terminal): the driver reads standard input itself, here the slave of a
// pseudo-terminal in raw mode (as aalib leaves it) that the test types into.
class AsciiTerminal : public AsciiDriver {
public:
    int master = -1;

protected:
    int saved_stdin = -1;

    void SetUp() override {
        AsciiDriver::SetUp();
        std::strcpy(st().kbd_name, "slang");
        saved_stdin = dup(0);
        ASSERT_GE(saved_stdin, 0);
    }
    void TearDown() override {
        ascii_fini();
        dup2(saved_stdin, 0);
        close(saved_stdin);
        if (master >= 0) close(master);
        AsciiDriver::TearDown();
    }
    // Standard input becomes a fresh raw pseudo-terminal; the driver starts on it.
    void open_terminal() {
        if (master >= 0) close(master);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        dup2(slave, 0);
        close(slave);
        start();
    }
    void start() {
        ascii_fini();
        standin_aa_lib().reset();
        std::strcpy(st().kbd_name, "slang");
        reset_framework();
        ASSERT_EQ(ascii_init(), 0);
    }
    // Types the bytes and waits until the slave holds them all.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        int queued = 0;
        for (int i = 0; i < 1000 && queued < int(bytes.size()); i++) {
            ioctl(0, FIONREAD, &queued);
            if (queued < int(bytes.size())) usleep(1000);
        }
        ASSERT_GE(queued, int(bytes.size()));
    }
};

TEST_F(AsciiTerminal, KeysAndCursorSequencesFromTheTerminal) {
    // Each case is typed at once and read in one frame; the frame after,
    // with nothing typed, tells a lone Escape from the start of a sequence.
    struct Case { const char* bytes; uint32_t pad; int request; };
    const Case cases[] = {
        {"x", 0x08, 0},
        {"X", 0x08, 0},
        {"vcd", 0x01 | 0x02 | 0x400, 0},
        {"\x1b[A", 0x10, 0},
        {"\x1b[B", 0x20, 0},
        {"\x1b[C", 0x80, 0},
        {"\x1b[D", 0x40, 0},
        {"\x1bOA", 0x10, 0},          // cursor keys in keypad-transmit mode
        {"\x1bOD", 0x40, 0},
        {"\x1b[1;2C", 0x80, 0},       // with a modifier
        {"\x1b[15~", 0, 0},           // F5: nothing
        {"\x1bOP", 0, 0},             // F1: nothing
        {"\x1b[A\x1b[Dz", 0x10 | 0x40 | 0x04, 0},
        {"s", 0, MACH_REQ_SAVE_STATE},
        {"q", 0, MACH_REQ_QUIT},
        {"\x1b", 0, MACH_REQ_QUIT},       // Escape quits
        {"\x1b\x1b", 0, MACH_REQ_QUIT},
        {"\x1bv", 0x01, MACH_REQ_QUIT},   // an Escape followed by a key
        {"\x1b[\x1b[A", 0x10, 0},        // a sequence cut by another
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        open_terminal();
        type(c.bytes);
        uint32_t pad = poll();
        pad |= poll();
        EXPECT_EQ(pad, c.pad);
        EXPECT_EQ(fw.mach_request, c.request);
        EXPECT_EQ(fw.mach_quit_signal, 0);
    }
}

TEST_F(AsciiTerminal, AnEscapeWaitsOneFrameForTheRestOfItsSequence) {
    open_terminal();
    type("\x1b");
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(fw.mach_request, 0);
    type("[A");  // the rest came a frame later: Up, not Escape
    EXPECT_EQ(poll(), 0x10u);
    EXPECT_EQ(fw.mach_request, 0);
    type("\x1b[1;");
    EXPECT_EQ(poll(), 0x10u);
    EXPECT_EQ(poll(), 0x10u);  // a sequence that nothing continues is dropped
    EXPECT_EQ(fw.mach_request, 0);
    type("\x1b");
    poll();
    EXPECT_EQ(fw.mach_request, 0);
    poll();
    EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
}

TEST_F(AsciiTerminal, AResizedTerminalResizesTheContext) {
    open_terminal();
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 90;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    poll();
    EXPECT_EQ(st().resize_calls, 1);
    poll();
    EXPECT_EQ(st().resize_calls, 1);
}

TEST_F(AsciiTerminal, AnInputThatEndsQuitsAsASignalDoes) {
    // Each way of losing the input, with a save already pending, which a quit
    // key would have to wait for: the quit is posted all the same, as the
    // signal handler posts it.
    struct Case { const char* what; void (*lose)(AsciiTerminal*); };
    const Case cases[] = {
        {"hang-up", [](AsciiTerminal* t) {
             close(t->master);
             t->master = -1;
         }},
        {"end of a pipe", [](AsciiTerminal*) {
             int p[2];
             ASSERT_EQ(pipe(p), 0);
             dup2(p[0], 0);
             close(p[0]);
             close(p[1]);
         }},
        {"/dev/null", [](AsciiTerminal*) {
             int fd = open("/dev/null", O_RDONLY);
             dup2(fd, 0);
             close(fd);
         }},
        {"closed", [](AsciiTerminal*) { close(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_terminal();
        type("x");
        EXPECT_EQ(poll(), 0x08u);
        mach_request_save_state(nullptr);
        c.lose(this);
        EXPECT_EQ(poll(), 0x08u);
        EXPECT_EQ(fw.mach_quit_signal, 1);
        EXPECT_EQ(fw.mach_running, 0);
        EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);
    }
}

TEST_F(AsciiTerminal, OtherKeyboardDriversKeepAalibsEvents) {
    // The X11 keyboard of aalib's window: its events, and standard input,
    // here at its end, is not read.
    std::strcpy(st().kbd_name, "X11");
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 0);
    close(fd);
    ASSERT_EQ(ascii_init(), 0);
    key('v');
    key(DL_AA_ESC);
    EXPECT_EQ(poll(), 0x01u);
    EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
    EXPECT_EQ(fw.mach_quit_signal, 0);
}

}  // namespace
