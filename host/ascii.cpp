// host/ascii.cpp - the aalib text-art front end (video driver 3): the machine
// draws an 8-bit colour-cube frame into a private buffer, which is turned
// into grey levels, scaled bilinearly onto aalib's image and rendered as
// characters. A key counts as released at its release event or, with a key
// time-out (-k), that many frames after its last press.
//
// Keys come from aalib's keyboard layer, except when that layer reads the
// terminal: its read waits inside the terminal library for the rest of an
// escape sequence after a lone Escape, and spins for ever on a terminal that
// has gone. Then the driver reads standard input itself, never waiting: an
// Escape is known as such when no byte follows it within a frame, and a
// terminal that hangs up or ends posts the quit as a signal does.
#include "host/ascii.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/mach.h"
#include "host/dl.h"

namespace {

constexpr int kKeyBits = 12;  // pad bits 0x01 .. 0x800, one time-out counter each

// Where the terminal's reader stands in an escape sequence.
enum EscState { kEscNone, kEscStart, kEscCsi, kEscSs3 };  // -, ESC, ESC [ ..., ESC O

struct AsciiState {
    DlAaContext* context;
    DlAaRenderParams* params;
    uint8_t* frame;           // (width + 1) x (height + 1) bytes at pitch width + 1
    int width, height;        // the machine's screen size
    uint32_t pad;             // keys held, in pad bits
    int counter[kKeyBits];    // frames since the key of each bit was pressed
    int term_keys;            // 1: keys are read from the terminal on standard input
    EscState esc;             // a sequence begun and not yet ended
    uint32_t term_size;       // the terminal's size as last seen
};

AsciiState aa;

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

// One byte from the terminal. ESC [ (parameters) final and ESC O final are
// cursor keys when the final byte is A to D and nothing otherwise; an ESC
// that starts neither is the Escape key; any other byte is the key itself.
void term_byte(uint8_t b) {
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
            term_byte(b);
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
    else if (b < 0x40 || b > 0x7E) term_byte(b);  // not a final byte: the sequence was cut short
}

// Reads what standard input holds, reading only once poll says that a read
// will not wait. Sets *got when a byte came; returns -1 once the input has
// ended or the terminal has hung up.
int term_read(int* got) {
    for (int round = 0; round < 16; round++) {
        pollfd p{0, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
        if (r == 0) return 0;
        uint8_t buf[64];
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; i++) term_byte(buf[i]);
        *got = 1;
    }
    return 0;
}

// The size of the terminal on standard input, rows << 16 | columns; 0 when
// it has none.
uint32_t term_size() {
    winsize ws{};
    if (ioctl(0, TIOCGWINSZ, &ws) < 0) return 0;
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
    int got = 0;
    int gone = term_read(&got);
    // A sequence that nothing has continued for a whole frame has ended:
    // a lone ESC is the Escape key, a cut CSI or SS3 is dropped.
    if (!got && aa.esc != kEscNone) {
        if (aa.esc == kEscStart) key_press(DL_AA_ESC);
        aa.esc = kEscNone;
    }
    if (gone) mach_signal_quit();
}

}  // namespace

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
    aa.context = dl_aa.aa_autoinit(dl_aa.aa_defparams);
    if (!aa.context) return -1;
    if (!dl_aa.aa_autoinitkbd || !dl_aa.aa_autoinitkbd(aa.context, DL_AA_SENDRELEASE)) {
        if (dl_aa.aa_close) dl_aa.aa_close(aa.context);
        aa.context = nullptr;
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
