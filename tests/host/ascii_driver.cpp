// The text-art driver: grey levels of the colour cube, the bilinear scaler
// (its values, and its reads kept inside the frame buffer by guard pages),
// and, against a stand-in aalib, start-up, drawing, keys and the key time-out;
// with a keyboard driver that reads the terminal, the keys that the driver
// reads itself from a pseudo-terminal of the test's own whatever standard
// input is, the wait for the rest of an escape sequence, the hang-up of that
// terminal, the terminal's modes put back, and a start with no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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
// terminal). Each test runs in a child process that leads a session of its
// own with a fresh pseudo-terminal that the test types into, so that the
// terminal of whoever runs the tests is never touched: the pseudo-terminal is
// the session's controlling terminal or not, standard input and standard
// error are on it or elsewhere. The stand-in's keyboard start puts it in raw
// mode and makes standard input non-blocking, as aalib's does here.
enum class Input { Terminal, Pipe, Null, File };

struct Session {
    const char* what;
    bool controlling;   // the pseudo-terminal is the session's controlling terminal
    Input in;           // standard input
    bool err_terminal;  // standard error is the pseudo-terminal (else /dev/null)
};

const Session kOnStdin = {"the controlling terminal on standard input", true, Input::Terminal, false};
const Session kPipedIn = {"the controlling terminal, standard input a pipe", true, Input::Pipe, false};

// What a pipe or a file on standard input holds: keys, were it read as keys
// (x starts a play, s saves).
const std::string kStdinBytes = "xs\n";

int32_t now_ms;
int32_t fake_clock() { return now_ms; }

class AsciiTerminal : public AsciiDriver {
protected:
    int master = -1, slave = -1;
    int pipe_writer = -1;  // kept open: the pipe has not ended
    TempDir dir;

    // Runs body in a child process in the session that s describes; the
    // test fails when anything in the child fails.
    template <typename Body>
    void in_session(const Session& s, Body body) {
        SCOPED_TRACE(s.what);
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60);  // a poll that waited would hang the child: end it
            enter(s);
            if (!HasFatalFailure()) body();
            ascii_fini();
            std::fflush(stdout);
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
    }

    void enter(const Session& s) {
        signal(SIGHUP, SIG_IGN);  // sent to the session at the hang-up of its terminal
        ASSERT_GE(setsid(), 0);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | (s.controlling ? 0 : O_NOCTTY));
        ASSERT_GE(slave, 0);
        if (s.controlling) {
            ASSERT_EQ(ioctl(slave, TIOCSCTTY, 0), 0);
        }
        int null = open("/dev/null", O_RDWR);
        ASSERT_GE(null, 0);
        dup2(s.err_terminal ? slave : null, 2);
        int in = null;
        switch (s.in) {
        case Input::Terminal: in = slave; break;
        case Input::Null: break;
        case Input::Pipe: {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_EQ(write(p[1], kStdinBytes.data(), kStdinBytes.size()), ssize_t(kStdinBytes.size()));
            in = p[0];
            pipe_writer = p[1];
            break;
        }
        case Input::File:
            write_file(dir.file("list"), kStdinBytes);
            in = open(dir.file("list").c_str(), O_RDONLY);
            ASSERT_GE(in, 0);
            break;
        }
        dup2(in, 0);
        app_clock = fake_clock;
        now_ms = 1000;
    }
    // The driver starts afresh on the session's terminal, as aalib's slang
    // keyboard leaves it: raw.
    void start() {
        ascii_fini();
        standin_aa_lib().reset();
        std::strcpy(st().kbd_name, "slang");
        st().make_raw = 1;
        st().raw_fd = slave;
        reset_framework();
        ASSERT_EQ(ascii_init(), 0);
        tcflush(slave, TCIFLUSH);
    }
    // Types the bytes and waits until the terminal holds them all.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        int queued = 0;
        for (int i = 0; i < 1000 && queued < int(bytes.size()); i++) {
            ioctl(slave, FIONREAD, &queued);
            if (queued < int(bytes.size())) usleep(1000);
        }
        ASSERT_GE(queued, int(bytes.size()));
    }
    // A pipe or a file on standard input still holds all it held.
    void expect_stdin_untouched(const Session& s) {
        if (s.in == Input::Pipe) {
            int queued = 0;
            ioctl(0, FIONREAD, &queued);
            EXPECT_EQ(queued, int(kStdinBytes.size())) << "bytes were taken from the pipe";
        }
        if (s.in == Input::File) {
            EXPECT_EQ(lseek(0, 0, SEEK_CUR), 0) << "the list was read";
        }
    }
};

TEST_F(AsciiTerminal, KeysComeFromTheTerminalNeverFromStandardInput) {
    // The terminal is found as the terminal library finds it: the controlling
    // terminal, else standard error, else standard input.
    const Session sessions[] = {
        kPipedIn,
        {"the controlling terminal, standard input /dev/null", true, Input::Null, false},
        {"the controlling terminal, standard input a file", true, Input::File, false},
        kOnStdin,
        {"no controlling terminal, standard input the terminal", false, Input::Terminal, false},
        {"no controlling terminal, standard error the terminal", false, Input::Null, true},
    };
    for (const Session& s : sessions) {
        in_session(s, [&] {
            start();
            // Nothing typed: no key, no request, and the program runs on.
            for (int frame = 0; frame < 3; frame++) {
                EXPECT_EQ(poll(), 0u);
                now_ms += 16;
            }
            EXPECT_EQ(fw.mach_request, 0);
            EXPECT_EQ(fw.mach_quit_signal, 0);
            type("x");
            EXPECT_EQ(poll(), 0x08u);
            type("q");
            poll();
            EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
            EXPECT_EQ(fw.mach_quit_signal, 0);
            expect_stdin_untouched(s);
        });
    }
}

TEST_F(AsciiTerminal, NoTerminalAtAllCannotStart) {
    // No controlling terminal, and neither standard input nor standard error
    // a terminal: a keyboard that reads the terminal would never get a key.
    in_session({"no terminal", false, Input::Null, false}, [&] {
        std::strcpy(st().kbd_name, "slang");
        st().make_raw = 1;
        st().raw_fd = -1;
        EXPECT_EQ(ascii_init(), -1);
        EXPECT_EQ(st().close_calls, 1);
        EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0) << "standard input left non-blocking";
        // A keyboard of aalib's own (its X11 window) needs none.
        standin_aa_lib().reset();
        std::strcpy(st().kbd_name, "X11");
        EXPECT_EQ(ascii_init(), 0);
    });
}

TEST_F(AsciiTerminal, KeysAndCursorSequencesFromTheTerminal) {
    // Each case is typed at once and read in one frame; a frame 100 ms later,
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
    in_session(kOnStdin, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
            start();
            type(c.bytes);
            uint32_t pad = poll();
            now_ms += 100;
            pad |= poll();
            EXPECT_EQ(pad, c.pad);
            EXPECT_EQ(fw.mach_request, c.request);
            EXPECT_EQ(fw.mach_quit_signal, 0);
        }
    });
}

TEST_F(AsciiTerminal, AnEscapeIsEscapeOnlyAfter100msWithNoFurtherByte) {
    in_session(kPipedIn, [&] {
        start();
        // An arrow whose bytes come apart (a slow remote terminal): ESC, two
        // frames with nothing, the rest 50 ms after the ESC. Up, not Escape.
        type("\x1b");
        EXPECT_EQ(poll(), 0u);
        for (int t = 0; t < 2; t++) {
            now_ms += 16;
            EXPECT_EQ(poll(), 0u);
        }
        now_ms += 18;
        type("[A");
        EXPECT_EQ(poll(), 0x10u);
        EXPECT_EQ(fw.mach_request, 0);
        // The wait runs from the latest byte of the sequence.
        type("\x1b");
        poll();
        now_ms += 60;
        type("[");
        poll();
        now_ms += 60;
        type("D");
        EXPECT_EQ(poll(), 0x10u | 0x40u);
        EXPECT_EQ(fw.mach_request, 0);
        // A sequence that nothing continues for 100 ms is dropped.
        type("\x1b[1;");
        poll();
        now_ms += 99;
        poll();
        now_ms += 1;
        poll();
        type("B");  // too late: the letter b, which is no key
        EXPECT_EQ(poll(), 0x10u | 0x40u);
        EXPECT_EQ(fw.mach_request, 0);
        // A lone ESC: no poll waits for the rest; 99 ms on it is still
        // nothing, at 100 ms it is Escape.
        type("\x1b");
        poll();
        for (int t = 0; t < 9; t++) {
            now_ms += 11;
            poll();
        }
        EXPECT_EQ(fw.mach_request, 0);
        now_ms += 1;
        poll();
        EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
        EXPECT_EQ(fw.mach_quit_signal, 0);
    });
}

TEST_F(AsciiTerminal, AResizedTerminalResizesTheContext) {
    in_session(kPipedIn, [&] {
        start();
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 90;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
        poll();
        EXPECT_EQ(st().resize_calls, 1);
        poll();
        EXPECT_EQ(st().resize_calls, 1);
    });
}

TEST_F(AsciiTerminal, AHungUpTerminalQuitsAsASignalDoes) {
    // With a save already pending, which a quit key would have to wait for,
    // the quit is posted all the same, as the signal handler posts it.
    const Session sessions[] = {
        kPipedIn,
        kOnStdin,
        {"no controlling terminal, standard input the terminal", false, Input::Terminal, false},
        {"no controlling terminal, standard error the terminal", false, Input::Null, true},
    };
    for (const Session& s : sessions) {
        in_session(s, [&] {
            start();
            type("x");
            EXPECT_EQ(poll(), 0x08u);
            mach_request_save_state(nullptr);
            close(master);  // the terminal window closes
            master = -1;
            EXPECT_EQ(poll(), 0x08u);
            EXPECT_EQ(fw.mach_quit_signal, 1);
            EXPECT_EQ(fw.mach_running, 0);
            EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);
        });
    }
}

TEST_F(AsciiTerminal, TheTerminalIsPutBackOnEveryWayOut) {
    // The modes from before the start, and a blocking standard input, come
    // back after the keyboard's start changed them: from the signal path, at
    // fini, and after a start that fails.
    const Session sessions[] = {
        kOnStdin,
        kPipedIn,
        {"no controlling terminal, standard input the terminal", false, Input::Terminal, false},
    };
    for (const Session& s : sessions) {
        in_session(s, [&] {
            termios before{};
            ASSERT_EQ(tcgetattr(slave, &before), 0);
            ASSERT_NE(before.c_lflag & ICANON, 0u);
            auto expect_back = [&](const char* way) {
                termios now{};
                ASSERT_EQ(tcgetattr(slave, &now), 0);
                EXPECT_EQ(now.c_lflag, before.c_lflag) << way;
                EXPECT_EQ(now.c_iflag, before.c_iflag) << way;
                EXPECT_EQ(now.c_oflag, before.c_oflag) << way;
                EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]) << way;
                EXPECT_EQ(fcntl(0, F_GETFL) & O_NONBLOCK, 0) << way << ": standard input left non-blocking";
            };
            start();
            termios raw{};
            tcgetattr(slave, &raw);
            ASSERT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the stand-in left the terminal as it was";
            ascii_restore_terminal();
            expect_back("restored as a signal handler does");

            start();
            ascii_fini();
            expect_back("fini");

            standin_aa_lib().reset();
            std::strcpy(st().kbd_name, "slang");
            st().make_raw = 1;
            st().raw_fd = slave;
            st().fail_kbd = 1;
            EXPECT_EQ(ascii_init(), -1);
            expect_back("a failed start");
        });
    }
}

TEST_F(AsciiTerminal, OtherKeyboardDriversKeepAalibsEvents) {
    // The X11 keyboard of aalib's window: its events; the terminal, here
    // with a line holding x typed, is not read.
    in_session(kPipedIn, [&] {
        std::strcpy(st().kbd_name, "X11");
        ASSERT_EQ(ascii_init(), 0);
        type("x\n");
        key('v');
        key(DL_AA_ESC);
        EXPECT_EQ(poll(), 0x01u);
        EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
        EXPECT_EQ(fw.mach_quit_signal, 0);
    });
}

}  // namespace
