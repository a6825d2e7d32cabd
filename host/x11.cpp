// host/x11.cpp - the plain Xlib window: shows the machine's picture, turns the
// window's keyboard into pad bits and framework requests.
#include "host/x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/mach.h"

namespace {

// One static instance holds everything the functions below share. A null display means the window
// is closed: x11_fini and x11_draw then return at once, x11_resize only records the size, and
// x11_poll reads no events. x11_init opens the window, x11_draw makes the image when it is
// missing, and x11_resize drops it again.
struct X11Driver {
    Display* display = nullptr;
    Screen* screen = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Colormap default_colormap = 0;
    Colormap private_colormap = 0;  // only on 8-bit screens
    XImage* image = nullptr;        // null until the first draw after init or a resize
    char* image_buffer = nullptr;   // owned by the image
    uint32_t frame_width = 256, frame_height = 256;
    uint16_t pad = 0;               // keys held in this window, as PadBlock bits
};

X11Driver x11;

int root_depth() { return DefaultDepthOfScreen(x11.screen); }

// Depths between the steps round up: 15 gives 16 and 24 gives 32. x11_draw uses the result both to
// size the buffer and as the scanline padding of the image.
int bits_for_depth(int depth) {
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

// Colour cube at pixels 10-225; the rest copied from the default colormap.
void fill_private_colormap() {
    XColor colours[256];
    for (int n = 0; n < 256; n++) {
        colours[n].pixel = uint32_t(n);
        colours[n].flags = DoRed | DoGreen | DoBlue;
        // Six levels each of red, green and blue make 216 cells, red changing fastest. Pixel 53
        // gives i = 43, so each channel is at level 1, 0x3300; pixel 225 gives level 5, 0xFF00, in
        // all three. The first cell must stay equal to palette_base in x11_draw.
        if (n >= 10 && n <= 225) {
            int i = n - 10;
            colours[n].red = uint16_t((i % 6) * 0x3300);
            colours[n].green = uint16_t(((i / 6) % 6) * 0x3300);
            colours[n].blue = uint16_t(((i / 36) % 6) * 0x3300);
        } else {
            // These cells keep their default colours while the private map is installed.
            XQueryColor(x11.display, x11.default_colormap, &colours[n]);
            colours[n].flags = DoRed | DoGreen | DoBlue;
        }
    }
    XStoreColors(x11.display, x11.private_colormap, colours, 256);
}

void destroy_image() {
    if (x11.image) XDestroyImage(x11.image);  // frees the buffer too
    x11.image = nullptr;
    x11.image_buffer = nullptr;
}

}  // namespace

// Expects the unshifted keysym, so letters are lower case. The 0 for other keys lets press and
// release pass them through without changing the pad.
uint32_t x11_key_bit(unsigned long k) {
    switch (k) {
    case XK_v: return PAD_I;
    case XK_c: return PAD_II;
    case XK_z: return PAD_SELECT;
    case XK_x: return PAD_RUN;
    case XK_Up: return PAD_UP;
    case XK_Down: return PAD_DOWN;
    case XK_Left: return PAD_LEFT;
    case XK_Right: return PAD_RIGHT;
    case XK_d: return 0x400;
    case XK_f: return 0x800;
    default: return 0;
    }
}

int x11_init() {
    x11.display = XOpenDisplay(nullptr);
    if (!x11.display) {
        const char* d = std::getenv("DISPLAY");
        std::fprintf(stderr, "can not connect %s\n", d ? d : "(unset)");
        return -1;   // the driver cannot start: the program ends with status 255
    }
    x11.screen = DefaultScreenOfDisplay(x11.display);
    x11.window = XCreateSimpleWindow(x11.display, RootWindowOfScreen(x11.screen), 0, 0, 256, 256, 2, 0, 0);

    XWMHints wm = {};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(x11.display, x11.window, &wm);
    XSizeHints size = {};
    size.flags = PSize | PMinSize | PMaxSize;
    size.width = 256;
    size.height = 256;
    size.min_width = 0;
    size.min_height = 0;
    size.max_width = 800;
    size.max_height = 640;
    XSetWMNormalHints(x11.display, x11.window, &size);
    XStoreName(x11.display, x11.window, "Shooting Game");

    // x11_poll checks for the same mask; an event type selected only here would pile up in the
    // queue. Expose is not selected, so uncovered areas are repainted by the next x11_draw.
    XSelectInput(x11.display, x11.window, KeyPressMask | KeyReleaseMask | ButtonPressMask);
    XMapRaised(x11.display, x11.window);
    XClearWindow(x11.display, x11.window);
    // Auto-repeat would send repeated events for a held key, toggling fast forward and repeating
    // requests. The setting belongs to the whole display, not to this window, so x11_fini must
    // turn it back on.
    XAutoRepeatOff(x11.display);

    x11.gc = XCreateGC(x11.display, x11.window, 0, nullptr);
    XSetForeground(x11.display, x11.gc, 2);
    x11.default_colormap = DefaultColormapOfScreen(x11.screen);

    if (root_depth() == 8) {
        Screen* first = ScreenOfDisplay(x11.display, 0);
        // AllocAll makes every cell writable, which XStoreColors needs.
        x11.private_colormap = XCreateColormap(x11.display, RootWindowOfScreen(first),
                                               DefaultVisualOfScreen(first), AllocAll);
        XMapWindow(x11.display, x11.window);
        XSetWindowColormap(x11.display, x11.window, x11.private_colormap);
        XInstallColormap(x11.display, x11.private_colormap);
        fill_private_colormap();
    }
    XSync(x11.display, False);   // the window stands on the server once init returns
    x11.image = nullptr;
    x11.image_buffer = nullptr;
    x11.pad = 0;
    return 0;
}

// Everything made on the display is released before it is closed; clearing the pointer makes a
// second call harmless.
void x11_fini() {
    if (!x11.display) return;
    destroy_image();
    if (x11.private_colormap) {
        XUninstallColormap(x11.display, x11.private_colormap);
        XFreeColormap(x11.display, x11.private_colormap);
        x11.private_colormap = 0;
    }
    XAutoRepeatOn(x11.display);
    XDestroyWindow(x11.display, x11.window);
    XFreeGC(x11.display, x11.gc);
    XCloseDisplay(x11.display);
    x11.display = nullptr;
}

int x11_draw() {
    if (!x11.display) return -1;
    int f = shell.app_size_factor;
    int w = f * int(x11.frame_width), h = f * int(x11.frame_height);
    // The image keeps the size it was made with, so a change of shell.app_size_factor needs an
    // x11_resize before the next draw.
    if (!x11.image) {
        int bits = bits_for_depth(root_depth());
        // At factor 2, a 256 x 256 frame on a 24-bit screen takes 512 * 512 * 4 = 1048576 bytes.
        x11.image_buffer = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * size_t(bits / 8)));
        if (!x11.image_buffer) return -1;
        x11.image = XCreateImage(x11.display, DefaultVisualOfScreen(x11.screen), uint32_t(root_depth()),
                                 ZPixmap, 0, x11.image_buffer, uint32_t(w), uint32_t(h), bits, 0);
        if (!x11.image) {
            // Without an image nothing owns the buffer, so it is freed by hand.
            std::free(x11.image_buffer);
            x11.image_buffer = nullptr;
            return -1;
        }
    }
    FrameTarget t;
    t.pixels = reinterpret_cast<uint8_t*>(x11.image_buffer);
    t.width = w;
    t.height = h;
    // Row length and pixel size come from the image, because Xlib chooses them from the server's
    // formats.
    t.pitch = x11.image->bytes_per_line;
    t.bpp = x11.image->bits_per_pixel;
    t.palette_base = 10;
    t.red_mask = uint32_t(x11.image->red_mask);
    t.green_mask = uint32_t(x11.image->green_mask);
    t.blue_mask = uint32_t(x11.image->blue_mask);
    t.flags = (f == 2 ? FT_DOUBLE : 0) | (shell.app_scanlines ? FT_SCANLINES : 0);
    // On failure the window keeps its last picture and the image stays for the next try.
    if (mach_present(&t) != 0) return -1;
    XPutImage(x11.display, x11.window, x11.gc, x11.image, 0, 0, 0, 0, uint32_t(w), uint32_t(h));
    XFlush(x11.display);
    return 0;
}

void x11_resize(int width, int height) {
    x11.frame_width = uint32_t(width);
    x11.frame_height = uint32_t(height);
    if (!x11.display) return;
    int f = shell.app_size_factor;
    XResizeWindow(x11.display, x11.window, uint32_t(f * width), uint32_t(f * height));
    destroy_image();
}

void x11_key_press(unsigned long keysym) {
    switch (keysym) {
    case XK_s: mach_request_save_state(nullptr); break;
    case XK_l: mach_request_load_state(nullptr); break;
    case XK_o: mach_request_record(nullptr); break;
    case XK_p: mach_request_record_stop(); break;
    case XK_r: mach_request_reset(); break;
    case XK_q: mach_request_quit(); break;
    // Toggles on each press; the release has no pad bit and changes nothing.
    case XK_Shift_L: shell.app_fast_forward = shell.app_fast_forward ? 0 : 1; break;
    default: x11.pad |= uint16_t(x11_key_bit(keysym)); break;
    }
}

// An unmapped key gives a mask of 0xFFFF, which leaves all held bits alone.
void x11_key_release(unsigned long keysym) { x11.pad &= uint16_t(~x11_key_bit(keysym)); }

void x11_poll(uint32_t* pad) {
    if (x11.display) {
        XEvent ev;
        // Takes at most one event a call and does not wait; further events stay queued for later
        // calls. The held bits are then ORed into *pad, keeping what the caller already had there.
        if (XCheckWindowEvent(x11.display, x11.window, KeyPressMask | KeyReleaseMask | ButtonPressMask, &ev)) {
            switch (ev.type) {
            // Index 0 ignores modifiers, so a key gives the same keysym on press and release even
            // if Shift changed in between.
            case KeyPress: x11_key_press(XLookupKeysym(&ev.xkey, 0)); break;
            case KeyRelease: x11_key_release(XLookupKeysym(&ev.xkey, 0)); break;
            case ButtonPress:
                if (ev.xbutton.button == Button3) app_switch_dock(1);
                break;
            }
        }
    }
    *pad |= x11.pad;
}
