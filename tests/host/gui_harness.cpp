// tests/host/gui_harness.cpp - see gui_harness.h.
#include "gui_harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gui.h"

namespace {

// Stays 0 until the fork in gui_test_xvfb succeeds, which keeps stop_xvfb from signalling process
// 0.
pid_t xvfb_pid = 0;
// A child forked later inherits both variables and the exit handler; comparing this with getpid()
// keeps such a child from ending the server its parent still uses.
pid_t xvfb_owner = 0;

// Runs at exit in the process that started the server. The waitpid after SIGTERM reaps it, so no
// zombie is left and the process does not end before its server.
void stop_xvfb() {
    if (xvfb_pid > 0 && getpid() == xvfb_owner) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
}

// Laid out as GTK 2's GdkEventFocus, which the handlers read by offset; order and widths of the
// fields must stay as they are.
struct DlGdkEventFocus {
    int type;
    DlGdkWindow* window;
    int8_t send_event;
    int16_t in;
};

// Values of GDK's GdkEventType enumeration, spelled out because the program loads GTK at run time.
constexpr int kGdkKeyPress = 8, kGdkKeyRelease = 9, kGdkFocusChange = 12;

}  // namespace

bool gui_test_xvfb(const char* screen) {
    // -1 means not tried, 0 failed, 1 running. It goes to 0 before the attempt, so each early
    // return below leaves a remembered failure and later calls do not fork again.
    static int result = -1;
    if (result >= 0) return result == 1;
    result = 0;
    int fds[2];
    if (pipe(fds)) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        int null = open("/dev/null", 1);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // The pipe's write end stays open across the exec; -displayfd makes Xvfb pick a free
        // display and write its number there, followed by a newline.
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
               static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent by the fork.
        _exit(127);
    }
    // The parent has to give up its own write end: otherwise a child that failed to exec would
    // produce no end of file, only the ten-second timeout.
    close(fds[1]);
    if (pid < 0) return false;
    xvfb_pid = pid;
    xvfb_owner = getpid();
    std::atexit(stop_xvfb);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Collects digits up to the newline, end of file or ten seconds without a byte. "12\n" gives
    // "12" and so display ":12"; an Xvfb that is not installed leaves the string empty.
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    // Up to 100 tries, 50 ms apart, because a display number in hand does not yet prove that a
    // client can connect.
    for (int i = 0; i < 100; i++) {
        if (Display* d = XOpenDisplay(display.c_str())) {
            XCloseDisplay(d);
            result = 1;
            return true;
        }
        usleep(50000);
    }
    return false;
}

bool gui_test_start() {
    // Remembered like the result of gui_test_xvfb: gui_init is tried once at most, and a failure
    // stands for the rest of the process.
    static int result = -1;
    if (result >= 0) return result == 1;
    result = 0;
    if (!gui_test_xvfb()) return false;
    if (gui_init() != 0) return false;
    gui_test_pump(200);
    result = 1;
    return true;
}

void* gui_test_symbol(const char* name) {
    // The first library that has the name wins. A missing name aborts the process, so users of
    // gui_fn need not test for null.
    for (void* h : {dl_gtk.handle, dl_gdk.handle, dl_glib.gobject_handle, dl_glib.handle}) {
        if (!h) continue;
        if (void* p = dlsym(h, name)) return p;
    }
    std::fprintf(stderr, "no symbol %s\n", name);
    std::abort();
}

void gui_test_pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // With ms 0 the loop body runs once and the call after it once more, so two passes are made
    // without sleeping.
    do {
        gui_pump_events();
        if (ms > 0) usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    gui_pump_events();
}

std::string gui_type_name(void* widget) {
    auto name = gui_fn<const char* (*)(void*)>("g_type_name_from_instance");
    return widget ? name(widget) : "";
}

bool gui_is(void* widget, const char* type_name) {
    auto from_name = gui_fn<DlGType (*)(const char*)>("g_type_from_name");
    auto is_a = gui_fn<int (*)(void*, DlGType)>("g_type_check_instance_is_a");
    // A class GTK has not registered yet gives type 0; the answer is then false, and is_a is not
    // asked.
    DlGType t = from_name(type_name);
    return widget && t && is_a(widget, t);
}

std::vector<DlGtkWidget*> gui_children(DlGtkWidget* widget) {
    std::vector<DlGtkWidget*> out;
    if (!gui_is(widget, "GtkContainer")) return out;
    // The list belongs to the caller and is freed below; the widgets in it stay owned by their
    // container.
    DlGList* list = dl_gtk.gtk_container_get_children(widget);
    for (DlGList* n = list; n; n = n->next) out.push_back(static_cast<DlGtkWidget*>(n->data));
    dl_glib.g_list_free(list);
    if (gui_is(widget, "GtkFrame")) {
        auto label_widget = gui_fn<DlGtkWidget* (*)(DlGtkWidget*)>("gtk_frame_get_label_widget");
        DlGtkWidget* l = label_widget(widget);
        // The label goes in front, and only if the container's list did not already have it, so a
        // walk visits it once.
        bool listed = false;
        for (DlGtkWidget* c : out) listed |= c == l;
        if (l && !listed) out.insert(out.begin(), l);
    }
    return out;
}

void gui_walk(DlGtkWidget* widget, const std::function<void(DlGtkWidget*)>& visit) {
    for (DlGtkWidget* c : gui_children(widget)) {
        visit(c);
        gui_walk(c, visit);
    }
}

std::vector<std::string> gui_label_texts(DlGtkWidget* widget) {
    auto text = gui_fn<const char* (*)(DlGtkWidget*)>("gtk_label_get_text");
    std::vector<std::string> out;
    gui_walk(widget, [&](DlGtkWidget* w) {
        if (gui_is(w, "GtkLabel")) out.push_back(text(w));
    });
    return out;
}

bool gui_active(DlGtkWidget* w) {
    // A radio or check menu item is no toggle button; any other widget passed here must be a
    // GtkToggleButton.
    if (gui_is(w, "GtkCheckMenuItem")) return dl_gtk.gtk_check_menu_item_get_active(w) != 0;
    return dl_gtk.gtk_toggle_button_get_active(w) != 0;
}

bool gui_sensitive(DlGtkWidget* w) { return gui_fn<int (*)(DlGtkWidget*)>("gtk_widget_is_sensitive")(w) != 0; }
bool gui_visible(DlGtkWidget* w) { return gui_fn<int (*)(DlGtkWidget*)>("gtk_widget_get_visible")(w) != 0; }

int gui_send_key(DlGtkWidget* widget, unsigned keyval, bool release) {
    auto emit = gui_fn<void (*)(void*, const char*, ...)>("g_signal_emit_by_name");
    DlGdkEventKey ev{};
    ev.type = release ? kGdkKeyRelease : kGdkKeyPress;
    ev.window = dl_gtk.gtk_widget_get_window(widget);
    ev.send_event = 1;
    ev.keyval = keyval;
    // GTK's key bindings go by the hardware keycode, as X reports it.
    struct KeymapKey { unsigned keycode; int group, level; };
    KeymapKey* keys = nullptr;
    int n = 0;
    auto keymap = gui_fn<void* (*)()>("gdk_keymap_get_default")();
    if (gui_fn<int (*)(void*, unsigned, KeymapKey**, int*)>("gdk_keymap_get_entries_for_keyval")(keymap, keyval, &keys, &n) &&
        n > 0) {
        // The first keymap entry is taken. A keyval at level 1, such as a capital letter, also
        // needs the shift bit on its press. A keyval without an entry keeps keycode 0.
        ev.hardware_keycode = uint16_t(keys[0].keycode);
        ev.group = uint8_t(keys[0].group);
        if (keys[0].level == 1 && !release) ev.state = 1;  // GDK_SHIFT_MASK
    }
    gui_fn<void (*)(void*)>("g_free")(keys);
    static char empty[] = "";
    ev.string = empty;
    int handled = 0;
    emit(widget, release ? "key-release-event" : "key-press-event", &ev, &handled);
    return handled;
}

int gui_send_focus(DlGtkWidget* widget, bool in) {
    auto emit = gui_fn<void (*)(void*, const char*, ...)>("g_signal_emit_by_name");
    DlGdkEventFocus ev{};
    ev.type = kGdkFocusChange;
    ev.window = dl_gtk.gtk_widget_get_window(widget);
    ev.send_event = 1;
    ev.in = in ? 1 : 0;
    int handled = 0;
    emit(widget, in ? "focus-in-event" : "focus-out-event", &ev, &handled);
    return handled;
}

unsigned long gui_xid(DlGtkWidget* widget) {
    auto xid = gui_fn<unsigned long (*)(DlGdkWindow*)>("gdk_x11_drawable_get_xid");
    DlGdkWindow* w = dl_gtk.gtk_widget_get_window(widget);
    return w ? xid(w) : 0;
}

void gui_send_wm_delete(unsigned long xid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With no event mask the X server delivers the event to the client that created the window,
    // which is how a window manager's message arrives.
    XSendEvent(d, xid, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}
