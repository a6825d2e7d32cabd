// The dock tile on a private X server: its windows and hints, the shape of
// the frame and of the logo, the thumbnail as every fifth pixel of the
// machine's picture, its keys and buttons, and the focus given only to a
// window that is on the screen.
#include <gtest/gtest.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/mach.h"
#include "game/game.h"
#include "gui_harness.h"
#include "host/dl.h"
#include "host/dock.h"
#include "host/x11.h"
#include "support/testutil.h"

namespace {

struct ShapeRect { short x, y; unsigned short width, height; };

// The test's own connection to the server.
class DockTile : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;
    Display* d = nullptr;
    Window tile = 0;

    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (!gui_test_xvfb()) GTEST_SKIP() << "no Xvfb";
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        reset_framework();
        shell.app_dock_mode = 1;
        shell.app_active_video = VID_DOCK;
        shell.app_selected_video = VID_X11;
    }
    void TearDown() override {
        if (shell.app_active_video == VID_X11) x11_fini();
        dock_fini();
        if (d) XCloseDisplay(d);
        fw.mach_request = 0;
        shell = saved_shell;
    }
    bool open() {
        if (dock_init() != 0) return false;
        tile = find("quox");
        return tile != 0;
    }
    Window find(const char* name) {
        XSync(d, False);
        Window root_ret, parent;
        Window* kids = nullptr;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n);
        Window found = 0;
        for (unsigned i = 0; i < n && !found; i++) {
            char* wname = nullptr;
            if (XFetchName(d, kids[i], &wname) && wname) {
                if (std::string(wname) == name) found = kids[i];
                XFree(wname);
            }
        }
        if (kids) XFree(kids);
        return found;
    }
    void send(Window w, int type, unsigned detail, int x = 0, int y = 0) {
        XEvent ev{};
        ev.type = type;
        if (type == ButtonPress) {
            ev.xbutton.window = w;
            ev.xbutton.button = detail;
            ev.xbutton.x = x;
            ev.xbutton.y = y;
            XSendEvent(d, w, False, ButtonPressMask, &ev);
        } else {
            ev.xkey.window = w;
            ev.xkey.keycode = XKeysymToKeycode(d, detail);
            ev.xkey.display = d;
            XSendEvent(d, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
        }
        XSync(d, False);
        dock_sync();   // the event has reached the tile's connection
    }
    uint32_t poll() {
        uint32_t pad = 0;
        dock_poll(&pad);
        return pad;
    }
    std::vector<ShapeRect> shape() {
        dock_sync();   // the tile's shape requests have been carried out
        using Get = ShapeRect* (*)(Display*, Window, int, int*, int*);
        auto get = reinterpret_cast<Get>(dlsym(dl_xext.handle, "XShapeGetRectangles"));
        int count = 0, order = 0;
        ShapeRect* r = get(d, tile, 0, &count, &order);
        std::vector<ShapeRect> out(r, r + count);
        if (r) XFree(r);
        return out;
    }
    // The tile draws on a connection of its own: the server has carried out
    // its requests before this one looks.
    unsigned long pixel(Window w, int x, int y) {
        dock_sync();
        XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = img ? XGetPixel(img, 0, 0) : 0;
        if (img) XDestroyImage(img);
        return p & 0xffffff;
    }
};

TEST_F(DockTile, TheTileIsANormal64By64WindowWithAnIconWindowWithoutWindowMaker) {
    ASSERT_TRUE(open());
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, tile, &a));
    EXPECT_EQ(a.width, 64);
    EXPECT_EQ(a.height, 64);
    EXPECT_EQ(a.x, 64);
    EXPECT_EQ(a.y, 64);
    EXPECT_EQ(a.border_width, 1);
    EXPECT_EQ(a.map_state, IsViewable);
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(d, tile, &cls));
    EXPECT_STREQ(cls.res_name, "quox");
    EXPECT_STREQ(cls.res_class, "quox");
    XFree(cls.res_name);
    XFree(cls.res_class);
    XWMHints* h = XGetWMHints(d, tile);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->initial_state, NormalState);
    EXPECT_EQ(h->window_group, tile);
    ASSERT_NE(h->icon_window, 0u);
    XWindowAttributes ia;
    ASSERT_TRUE(XGetWindowAttributes(d, h->icon_window, &ia));
    EXPECT_EQ(ia.width, 64);
    EXPECT_EQ(ia.map_state, IsUnmapped);
    XFree(h);
    // The frame's shape: the rectangle (2, 6) to (61, 57).
    std::vector<ShapeRect> r = shape();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].x, 2);
    EXPECT_EQ(r[0].y, 6);
    EXPECT_EQ(r[0].width, 60);
    EXPECT_EQ(r[0].height, 52);
    // Title bar and buttons drawn, the thumbnail area black.
    EXPECT_NE(pixel(tile, 20, 8), 0u);
    EXPECT_NE(pixel(tile, 53, 8), pixel(tile, 58, 8));
    EXPECT_EQ(pixel(tile, 51, 8), 0u);
    EXPECT_EQ(pixel(tile, 30, 30), 0u);
}

TEST_F(DockTile, TheThumbnailIsEveryFifthPixelOfTheFrame) {
    ASSERT_TRUE(open());
    fw.mach_kind = MACH_GAME;
    fw.mach_frame_skip = 0;
    ASSERT_EQ(game_init(), 0);
    ASSERT_EQ(dock_draw(), 0);
    XSync(d, False);

    // The same picture drawn into a 300 by 240 frame of the screen's format.
    Visual* v = DefaultVisual(d, DefaultScreen(d));
    std::vector<uint32_t> frame(300 * 240, 0);
    FrameTarget t;
    t.pixels = reinterpret_cast<uint8_t*>(frame.data());
    t.width = 300;
    t.height = 240;
    t.pitch = 1200;
    t.bpp = 32;
    t.red_mask = uint32_t(v->red_mask);
    t.green_mask = uint32_t(v->green_mask);
    t.blue_mask = uint32_t(v->blue_mask);
    ASSERT_EQ(mach_present(&t), 0);

    dock_sync();   // the tile draws through a connection of its own
    XImage* img = XGetImage(d, tile, 2, 10, 60, 48, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int lit = 0, wrong = 0;
    for (int r = 0; r < 48; r++)
        for (int c = 0; c < 60; c++) {
            uint32_t want = frame[size_t(5 * r) * 300 + size_t(5 * c)] & 0xffffff;
            uint32_t got = uint32_t(XGetPixel(img, c, r)) & 0xffffff;
            wrong += want != got;
            lit += got != 0;
        }
    XDestroyImage(img);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 10) << "the thumbnail is empty";
    // A left-out frame draws nothing.
    fw.mach_frame_skip = 5;
    EXPECT_EQ(dock_draw(), -1);
    game_fini();
}

TEST_F(DockTile, KeysSetPadBitsAndAButtonPressFrameAddsNone) {
    ASSERT_TRUE(open());
    poll();
    struct Case { KeySym key; uint32_t bit; };
    for (Case c : {Case{XK_v, 0x01}, Case{XK_c, 0x02}, Case{XK_z, 0x04}, Case{XK_x, 0x08}, Case{XK_Up, 0x10},
                   Case{XK_Down, 0x20}, Case{XK_Left, 0x40}, Case{XK_Right, 0x80}, Case{XK_d, 0x400},
                   Case{XK_f, 0x800}}) {
        SCOPED_TRACE(XKeysymToString(c.key));
        send(tile, KeyPress, unsigned(c.key));
        EXPECT_EQ(poll(), c.bit);
        send(tile, KeyRelease, unsigned(c.key));
        EXPECT_EQ(poll(), 0u);
    }
    struct Request { KeySym key; int request; };
    for (Request r : {Request{XK_s, MACH_REQ_SAVE_STATE}, Request{XK_l, MACH_REQ_LOAD_STATE},
                      Request{XK_r, MACH_REQ_RESET}, Request{XK_q, MACH_REQ_QUIT}}) {
        fw.mach_request = 0;
        send(tile, KeyPress, unsigned(r.key));
        poll();
        EXPECT_EQ(fw.mach_request, r.request) << XKeysymToString(r.key);
    }
    fw.mach_request = 0;
    shell.app_fast_forward = 0;
    send(tile, KeyPress, XK_Shift_L);
    poll();
    EXPECT_EQ(shell.app_fast_forward, 1);
    // o and p (the X11 window's recording keys) do nothing here.
    send(tile, KeyPress, XK_o);
    send(tile, KeyPress, XK_p);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(fw.mach_request, 0);

    // A held key and a click in the title bar: that frame has no keys.
    send(tile, KeyPress, XK_v);
    send(tile, ButtonPress, 1, 30, 8);
    send(tile, KeyPress, XK_c);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(poll(), 0x03u);
}

TEST_F(DockTile, TheButtonsQuitAndGoBackToTheWindow) {
    ASSERT_TRUE(open());
    XMoveWindow(d, tile, 400, 300);  // clear of the X11 window that opens at (0, 0)
    struct Click { int x, y; int request; };
    for (Click c : {Click{30, 8, 0}, Click{58, 11, 0}, Click{58, 5, 0}, Click{62, 8, 0}, Click{58, 8, MACH_REQ_QUIT},
                    Click{56, 6, MACH_REQ_QUIT}, Click{61, 10, MACH_REQ_QUIT}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        fw.mach_request = 0;
        send(tile, ButtonPress, 3, c.x, c.y);
        poll();
        EXPECT_EQ(fw.mach_request, c.request);
        EXPECT_EQ(shell.app_active_video, VID_DOCK);
    }
    // Back: the X11 window opens and the tile shows the logo.
    fw.mach_request = 0;
    send(tile, ButtonPress, 1, 53, 8);
    poll();
    EXPECT_EQ(fw.mach_request, 0);
    EXPECT_EQ(shell.app_active_video, VID_X11);
    EXPECT_NE(find("Shooting Game"), 0u);
    EXPECT_GT(shape().size(), 1u);       // the logo's round shape
    EXPECT_NE(pixel(tile, 32, 32), 0u);  // and its picture
    // In icon mode the tile answers nothing but exposures.
    send(tile, ButtonPress, 1, 58, 8);
    send(tile, KeyPress, XK_q);
    dock_idle_events();
    EXPECT_EQ(fw.mach_request, 0);
    // Into the tile again, as the window's mouse button 3 does.
    EXPECT_EQ(app_switch_dock(1), 0);
    EXPECT_EQ(shell.app_active_video, VID_DOCK);
    XSync(d, False);
    EXPECT_EQ(shape().size(), 1u);
    EXPECT_EQ(find("Shooting Game"), 0u);
    EXPECT_NE(pixel(tile, 20, 8), 0u);  // the title bar is back
}

// An atom "_WINDOWMAKER_WM_FUNCTION" left on the server by a WindowMaker
// that is gone: the tile asks to start withdrawn, nobody shows the icon
// window, and the pointer entering the tile must not make the program
// focus the unmapped window (an X error that would end it).
TEST_F(DockTile, AStaleWindowMakerAtomDoesNotEndTheProgramOnEnter) {
    auto run = [this] {
        XInternAtom(d, "_WINDOWMAKER_WM_FUNCTION", False);
        XSync(d, False);
        if (!open()) std::exit(2);
        XWMHints* h = XGetWMHints(d, tile);
        if (!h || h->initial_state != WithdrawnState) std::exit(3);
        XFree(h);
        for (int i = 0; i < 3; i++) {
            XWarpPointer(d, None, tile, 0, 0, 0, 0, 30, 30);
            XSync(d, False);
            dock_sync();
            poll();
            XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 400, 400);
            XSync(d, False);
            dock_sync();
            poll();
        }
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DockTile, ClosedTheTileDoesNothing) {
    ASSERT_TRUE(open());
    dock_fini();
    EXPECT_EQ(find("quox"), 0u);
    EXPECT_EQ(dock_draw(), -1);
    uint32_t pad = 0;
    dock_poll(&pad);
    dock_resize();
    dock_enter_icon_mode();
    dock_leave_icon_mode();
    dock_idle_events();
    EXPECT_EQ(pad, 0u);
}

}  // namespace
