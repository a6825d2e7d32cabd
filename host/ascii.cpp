// host/ascii.cpp - the aalib text-art front end (video driver 3): the machine
// draws an 8-bit colour-cube frame into a private buffer, which is turned
// into grey levels, scaled bilinearly onto aalib's image and rendered as
// characters. A key counts as released at its release event or, with a key
// time-out (-k), that many frames after its last press.
//
// Keys come from aalib's keyboard layer, except when that layer reads the
// terminal: its read waits inside the terminal library for the rest of an
// escape sequence after a lone Escape, and spins for ever on a terminal that
// has gone. Then the driver reads that terminal itself, never waiting: the
// one the terminal library takes (the controlling terminal, else standard
// error or standard input when it is one), never a redirected standard input.
// An Escape is known as such when no byte has followed it for 100 ms, and a
// terminal that hangs up posts the quit as a signal does. With no terminal
// at all the driver cannot start.
//
// aalib leaves the terminal as it found it only on a normal close, and not
// even then: its console-keyboard probe turns off the line discipline of a
// terminal on standard input and makes standard input non-blocking before
// the terminal library saves the modes. The driver saves the terminal's
// modes and standard input's flags before aalib starts and puts them back on
// every way out: at fini, after a failed init, and from the signal handler
// that ends a start-up that hangs.
#include "host/ascii.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/mach.h"
#include "host/dl.h"

namespace {

constexpr int kKeyBits = 12;  // pad bits 0x01 .. 0x800, one time-out counter each
constexpr int32_t kEscWaitMs = 100;  // the rest of an escape sequence comes within this

// Where the terminal's reader stands in an escape sequence.
enum EscState { kEscNone, kEscStart, kEscCsi, kEscSs3 };  // -, ESC, ESC [ ..., ESC O

struct AsciiState {
    DlAaContext* context;
    DlAaRenderParams* params;
    uint8_t* frame;           // (width + 1) x (height + 1) bytes at pitch width + 1
    int width, height;        // the machine's screen size
    uint32_t pad;             // keys held, in pad bits
    int counter[kKeyBits];    // frames since the key of each bit was pressed
    int term_keys;            // 1: keys are read from the terminal at term_fd
    int term_fd = -1;         // the terminal that the terminal library reads; -1 none
    int term_opened;          // 1: term_fd is the controlling terminal, opened here
    EscState esc;             // a sequence begun and not yet ended
    int32_t esc_ms;           // clock reading at the last byte of that sequence
    uint32_t term_size;       // the terminal's size as last seen
};

AsciiState aa;

// What is put back on the way out; a signal handler reads it, so fd is set
// last and cleared first.
struct SavedTerminal {
    volatile sig_atomic_t fd;           // the terminal whose modes were saved; -1 none
    termios mode;
    volatile sig_atomic_t stdin_flags;  // standard input's file status flags; -1 none
};

SavedTerminal saved = {-1, {}, -1};

// Grey level 5r + 10g + 2b of each index of the colour cube (10..225); 0 elsewhere.
constexpr std::array<uint8_t, 256> kGrey = [] {
    std::array<uint8_t, 256> g{};
    for (int n = 10; n <= 225; n++) {
        int i = n - 10;
        g[n] = uint8_t(5 * (i % 6) + 10 * (i / 6 % 6) + 2 * (i / 36));
    }
    return g;
}();

// Frees the old buffer and allocates a cleared one with a spare row and
// column, so the scaler's reads one pixel right and one row down stay inside.
void alloc_frame(int width, int height) {
    std::free(aa.frame);
    aa.width = width;
    aa.height = height;
    aa.frame = width > 0 && height > 0
                   ? static_cast<uint8_t*>(std::calloc(size_t(width + 1) * size_t(height + 1), 1))
                   : nullptr;
}

int bit_of_key(int key) {
    if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
    switch (key) {
    case 'v': return 0;
    case 'c': return 1;
    case 'z': return 2;
    case 'x': return 3;
    case DL_AA_UP: return 4;
    case DL_AA_DOWN: return 5;
    case DL_AA_LEFT: return 6;
    case DL_AA_RIGHT: return 7;
    case 'd': return 10;
    case 'f': return 11;
    default: return -1;
    }
}

void key_press(int key) {
    int bit = bit_of_key(key);
    if (bit >= 0) {
        aa.pad |= 1u << bit;
        aa.counter[bit] = 0;
        return;
    }
    if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
    switch (key) {
    case 'h': shell.app_fast_forward = !shell.app_fast_forward; break;
    case 'l': mach_request_load_state(nullptr); break;
    case 's': mach_request_save_state(nullptr); break;
    case 'o': mach_request_record(nullptr); break;
    case 'p': mach_request_record_stop(); break;
    case 'r': mach_request_reset(); break;
    case 'q':
    case DL_AA_ESC: mach_request_quit(); break;
    default: break;
    }
}

void key_release(int key) {
    int bit = bit_of_key(key);
    if (bit >= 0) aa.pad &= ~(1u << bit);
}

// aalib's keyboard drivers that read the terminal.
bool reads_terminal(const DlAaKbdDriver* k) {
    if (!k || !k->shortname) return false;
    for (const char* name : {"slang", "curses", "stdin"})
        if (!std::strcmp(k->shortname, name)) return true;
    return false;
}

// The terminal that the terminal library reads, as it looks for it: the
// controlling terminal, else standard error, else standard input, when it is
// a terminal open for reading. Its modes and standard input's flags are saved
// first. Returns -1 when there is none.
int term_open() {
    aa.term_fd = open("/dev/tty", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    aa.term_opened = aa.term_fd >= 0;
    for (int fd : {2, 0}) {
        if (aa.term_fd >= 0) break;
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0 && (fl & O_ACCMODE) != O_WRONLY && isatty(fd)) aa.term_fd = fd;
    }
    saved.stdin_flags = fcntl(0, F_GETFL);
    if (aa.term_fd < 0 || tcgetattr(aa.term_fd, &saved.mode)) return -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved.fd = aa.term_fd;
    return 0;
}

// Puts what was saved back and lets the terminal go; nothing when nothing
// was saved.
void term_close() {
    ascii_restore_terminal();
    saved.fd = -1;
    saved.stdin_flags = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (aa.term_opened) close(aa.term_fd);
    aa.term_fd = -1;
    aa.term_opened = 0;
}

// One byte from the terminal. ESC [ (parameters) final and ESC O final are
// cursor keys when the final byte is A to D and nothing otherwise; an ESC
// that starts neither is the Escape key; any other byte is the key itself.
void term_byte(uint8_t b, int32_t now) {
    aa.esc_ms = now;
    switch (aa.esc) {
    case kEscNone:
        if (b == 0x1B) aa.esc = kEscStart;
        else key_press(b);
        return;
    case kEscStart:
        if (b == '[') aa.esc = kEscCsi;
        else if (b == 'O') aa.esc = kEscSs3;
        else {
            aa.esc = kEscNone;
            key_press(DL_AA_ESC);
            term_byte(b, now);
        }
        return;
    case kEscCsi:
        if (b >= 0x20 && b <= 0x3F) return;  // parameter and intermediate bytes
        break;
    case kEscSs3: break;
    }
    aa.esc = kEscNone;
    static constexpr int kCursor[4] = {DL_AA_UP, DL_AA_DOWN, DL_AA_RIGHT, DL_AA_LEFT};
    if (b >= 'A' && b <= 'D') key_press(kCursor[b - 'A']);
    else if (b < 0x40 || b > 0x7E) term_byte(b, now);  // not a final byte: the sequence was cut short
}

// Reads what the terminal holds, reading only once poll says that a read
// will not wait; returns -1 once the terminal has hung up or gone.
int term_read(int32_t now) {
    for (int round = 0; round < 16; round++) {
        pollfd p{aa.term_fd, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
        if (r == 0) return 0;
        uint8_t buf[64];
        ssize_t n = read(aa.term_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; i++) term_byte(buf[i], now);
    }
    return 0;
}

// The size of the terminal, rows << 16 | columns; 0 when it has none.
uint32_t term_size() {
    winsize ws{};
    if (aa.term_fd < 0 || ioctl(aa.term_fd, TIOCGWINSZ, &ws) < 0) return 0;
    return uint32_t(ws.ws_row) << 16 | ws.ws_col;
}

// A terminal whose size changed is a resize, as aalib's own AA_RESIZE.
void term_resize() {
    uint32_t size = term_size();
    if (!size || size == aa.term_size) return;
    aa.term_size = size;
    if (dl_aa.aa_resize) dl_aa.aa_resize(aa.context);
}

void term_poll() {
    term_resize();
    int32_t now = app_clock();
    int gone = term_read(now);
    // A sequence that nothing has continued for 100 ms has ended: a lone ESC
    // is the Escape key, a cut CSI or SS3 is dropped.
    if (aa.esc != kEscNone && int32_t(uint32_t(now) - uint32_t(aa.esc_ms)) >= kEscWaitMs) {
        if (aa.esc == kEscStart) key_press(DL_AA_ESC);
        aa.esc = kEscNone;
    }
    if (gone) mach_signal_quit();
}

}  // namespace

// Calls only what a signal handler may: tcgetattr, tcsetattr and fcntl.
void ascii_restore_terminal() {
    int fd = saved.fd;
    if (fd >= 0) {
        termios now{};
        bool same = tcgetattr(fd, &now) == 0 && now.c_iflag == saved.mode.c_iflag &&
                    now.c_oflag == saved.mode.c_oflag && now.c_cflag == saved.mode.c_cflag &&
                    now.c_lflag == saved.mode.c_lflag;
        for (size_t i = 0; same && i < sizeof now.c_cc; i++) same = now.c_cc[i] == saved.mode.c_cc[i];
        if (!same) tcsetattr(fd, TCSANOW, &saved.mode);
    }
    int flags = saved.stdin_flags;
    if (flags >= 0 && fcntl(0, F_GETFL) != flags) fcntl(0, F_SETFL, flags);
}

int ascii_grey(int index) { return index >= 0 && index < 256 ? kGrey[index] : 0; }

// Integer bilinear scaling of the sw x sh frame (pitch sw + 1) onto the
// context's image; frame pixels of 0 leave the image byte as it was.
void ascii_scale(DlAaContext* c, const uint8_t* frame, int sw, int sh) {
    int dw = c->imgwidth, dh = c->imgheight;
    uint8_t* dst = c->imagebuffer;
    if (!dst || !frame || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const int pitch = sw + 1;
    int y = 0, ey = 0;
    for (int dy = 0; dy < dh; dy++) {
        const uint8_t* row = frame + size_t(y) * pitch;
        uint8_t* out = dst + size_t(dy) * dw;
        int x = 0, ex = 0;
        for (int dx = 0; dx < dw; dx++) {
            if (row[x]) {
                int top = (kGrey[row[x]] * (dw - ex) + kGrey[row[x + 1]] * ex) / dw;
                int bottom = (kGrey[row[pitch + x]] * (dw - ex) + kGrey[row[pitch + x + 1]] * ex) / dw;
                out[dx] = uint8_t((top * (dh - ey) + bottom * ey) / dh);
            }
            ex += sw;
            while (ex >= dw) {
                ex -= dw;
                x++;
            }
        }
        ey += sh;
        while (ey >= dh) {
            ey -= dh;
            y++;
        }
    }
}

int ascii_init() {
    if (ascii_load_library()) return -1;
    if (!dl_aa.aa_parseoptions || !dl_aa.aa_parseoptions(nullptr, nullptr, nullptr, nullptr)) return -1;
    if (!dl_aa.aa_autoinit || !dl_aa.aa_defparams) return -1;
    term_close();
    int terminal = term_open();
    aa.context = dl_aa.aa_autoinit(dl_aa.aa_defparams);
    if (!aa.context) {
        term_close();
        return -1;
    }
    // A keyboard that reads the terminal needs one: with none it never
    // gets a key, not even the quit.
    if (!dl_aa.aa_autoinitkbd || !dl_aa.aa_autoinitkbd(aa.context, DL_AA_SENDRELEASE) ||
        (reads_terminal(aa.context->kbddriver) && terminal < 0)) {
        if (dl_aa.aa_close) dl_aa.aa_close(aa.context);
        aa.context = nullptr;
        term_close();
        return -1;
    }
    aa.params = dl_aa.aa_getrenderparams ? dl_aa.aa_getrenderparams() : nullptr;
    aa.term_keys = reads_terminal(aa.context->kbddriver) ? 1 : 0;
    aa.esc = kEscNone;
    aa.term_size = term_size();
    aa.pad = 0;
    for (int& c : aa.counter) c = shell.app_key_timeout + 1;
    alloc_frame(320, 240);
    return 0;
}

void ascii_fini() {
    if (aa.context && dl_aa.aa_close) dl_aa.aa_close(aa.context);
    aa.context = nullptr;
    term_close();
    std::free(aa.params);
    aa.params = nullptr;
}

void ascii_resize(int width, int height) {
    if (width == aa.width && height == aa.height && aa.frame) return;
    alloc_frame(width, height);
}

int ascii_draw() {
    if (!aa.context || !aa.frame) return -1;
    FrameTarget t;
    t.pixels = aa.frame;
    t.width = aa.width;
    t.height = aa.height;
    t.pitch = aa.width + 1;
    t.bpp = 8;
    t.palette_base = 10;
    t.flags = shell.app_size_factor == 2 ? FT_DOUBLE : 0;
    if (shell.app_scanlines) t.flags |= FT_SCANLINES;
    if (mach_present(&t)) return -1;
    ascii_scale(aa.context, aa.frame, aa.width, aa.height);
    if (dl_aa.aa_render && aa.params)
        dl_aa.aa_render(aa.context, aa.params, 0, 0, aa.context->params.width, aa.context->params.height);
    if (dl_aa.aa_flush) dl_aa.aa_flush(aa.context);
    return 0;
}

void ascii_poll(uint32_t* pad) {
    if (aa.context && aa.term_keys) {
        term_poll();
    } else if (aa.context && dl_aa.aa_getevent) {
        for (;;) {
            int ev = dl_aa.aa_getevent(aa.context, 0);
            if (ev == 0) break;
            if (ev == DL_AA_RESIZE) {
                if (dl_aa.aa_resize) dl_aa.aa_resize(aa.context);
            } else if (ev & DL_AA_RELEASE) {
                key_release(ev & ~DL_AA_RELEASE);
            } else {
                key_press(ev);
            }
        }
    }
    int timeout = shell.app_key_timeout;
    for (int i = 0; i < kKeyBits; i++) {
        if (timeout > 0) {
            if (aa.counter[i] > timeout) aa.pad &= ~(1u << i);
            aa.counter[i]++;
        }
        if (aa.counter[i] > timeout + 1) aa.counter[i] = timeout + 1;
    }
    *pad |= aa.pad;
}
