// tests/host/gui_harness.h - a private X server for the GTK front end's
// tests, and the GTK calls with which they look at and work its widgets.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/dl.h"

// Starts Xvfb once for this process (the first call's screen counts) on a
// display it picks itself and points DISPLAY at it; false when there is no
// Xvfb. The server ends with the process.
bool gui_test_xvfb(const char* screen = "800x600x24");

// The front end's window, made once per process (gui_init), shown and with
// its events handled. Returns false when GTK cannot start.
bool gui_test_start();

// A function of GTK, GDK, GLib or GObject looked up by name, for those that
// the program itself does not call.
void* gui_test_symbol(const char* name);
template <typename F>
F gui_fn(const char* name) {
    return reinterpret_cast<F>(gui_test_symbol(name));
}

// Handles the pending events, then goes on handling them for at least ms
// milliseconds.
void gui_test_pump(int ms = 0);

// GObject's name of the widget's class ("GtkRadioMenuItem" ...), and
// whether the widget is of that class or derives from it.
std::string gui_type_name(void* widget);
bool gui_is(void* widget, const char* type_name);

// The widget's children (GtkContainer's list, with a frame's label).
std::vector<DlGtkWidget*> gui_children(DlGtkWidget* widget);
// Every widget below the given one, depth first, in the order of the lists.
void gui_walk(DlGtkWidget* widget, const std::function<void(DlGtkWidget*)>& visit);

// The texts of every label below the widget, in walk order.
std::vector<std::string> gui_label_texts(DlGtkWidget* widget);

bool gui_active(DlGtkWidget* toggle_or_check_item);
bool gui_sensitive(DlGtkWidget* widget);
bool gui_visible(DlGtkWidget* widget);

// Emits a key press on a widget as GDK would deliver it: GTK's "key-press-
// event" with an event of that keyval. Returns the handlers' result.
int gui_send_key(DlGtkWidget* widget, unsigned keyval, bool release = false);
// Emits "focus-in-event" or "focus-out-event".
int gui_send_focus(DlGtkWidget* widget, bool in);

// The X window of a GTK widget, and the server connection GDK uses.
unsigned long gui_xid(DlGtkWidget* widget);

// Sends the window manager's WM_DELETE_WINDOW to a top-level X window
// through a connection of its own (safe from another thread).
void gui_send_wm_delete(unsigned long xid);
