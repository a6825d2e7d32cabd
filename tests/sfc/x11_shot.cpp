// tests/sfc/x11_shot.cpp - reading a window back from the X server.
#include "sfc/x11_shot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace {

// The top-level window of that name on the display, 0 when there is none.
Window find_window(Display* d, const char* name) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::string(title) == name) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

// The five-bit component of a pixel under a visual's mask.
uint32_t component(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const int top = 63 - __builtin_clzl(mask);
    const unsigned long v = pixel & mask;
    return uint32_t(top >= 4 ? v >> (top - 4) : v << (4 - top)) & 31;
}

// The first pixel of the window that differs from `want`; empty when none does.
std::string difference(Display* d, Window win, const Shot& want) {
    XWindowAttributes at;
    if (!XGetWindowAttributes(d, win, &at) || at.map_state != IsViewable || at.width < want.w || at.height < want.h)
        return "window not shown yet";
    XImage* img = XGetImage(d, win, 0, 0, unsigned(want.w), unsigned(want.h), AllPlanes, ZPixmap);
    if (!img) return "no image of the window";
    std::string what;
    for (int32_t y = 0; y < want.h && what.empty(); y++)
        for (int32_t x = 0; x < want.w && what.empty(); x++) {
            const unsigned long px = XGetPixel(img, x, y);
            const auto rgb = want.at(x, y);
            const uint32_t r = component(px, img->red_mask), g = component(px, img->green_mask),
                           b = component(px, img->blue_mask);
            if (r != uint32_t(rgb[0] >> 3) || g != uint32_t(rgb[1] >> 3) || b != uint32_t(rgb[2] >> 3))
                what = "depth " + std::to_string(img->depth) + " at " + std::to_string(x) + "," + std::to_string(y) +
                       ": " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
        }
    XDestroyImage(img);
    return what;
}

// A window can go between a look and the next request (the program ends,
// or unmaps it): the request fails and the poll goes on, instead of Xlib's
// default handler ending the test.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::string x11_window_shows(const char* title, const Shot& want, int seconds) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "no display";
    std::string last = "no window named " + std::string(title);
    int (*const previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_error);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        XSync(d, False);
        const Window win = find_window(d, title);
        if (win) last = difference(d, win, want);
        if (last.empty() || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // between looks
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return last;
}
