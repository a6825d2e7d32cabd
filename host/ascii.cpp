// host/ascii.cpp - the aalib text-art front end (video driver 3): the machine
// draws an 8-bit colour-cube frame into a private buffer, which is turned
// into grey levels, scaled bilinearly onto aalib's image and rendered as
// characters. Keys come from aalib's keyboard layer; a key counts as released
// at its release event or, with a key time-out (-k), that many frames after
// its last press.
#include "host/ascii.h"

#include <array>
#include <cstdlib>

#include "app/app.h"
#include "app/mach.h"
#include "host/dl.h"

namespace {

constexpr int kKeyBits = 12;  // pad bits 0x01 .. 0x800, one time-out counter each

struct AsciiState {
    DlAaContext* context;
    DlAaRenderParams* params;
    uint8_t* frame;           // (width + 1) x (height + 1) bytes at pitch width + 1
    int width, height;        // the machine's screen size
    uint32_t pad;             // keys held, in pad bits
    int counter[kKeyBits];    // frames since the key of each bit was pressed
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
    if (aa.context && dl_aa.aa_getevent) {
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
