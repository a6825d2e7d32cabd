// host/gui.h - the GTK front end (video driver 4): the main window with its
// Japanese and English menu bars, and the "Detail" settings notebook.
#pragma once

#include <cstdint>

#include "host/dl.h"

// ---- driver operations ------------------------------------------------

int gui_init();
void gui_fini();
int gui_draw();
void gui_resize(int width, int height);
void gui_poll(uint32_t* pad);

// Xext, GLib (with GObject), GDK and GTK, in that order: 0, or -1 at the
// first that fails.
int gui_load_libraries();

// ---- shared by the window and the notebook ----------------------------

enum { GUI_JAPANESE = 0, GUI_ENGLISH = 1 };

// Configurable keys: a key matches a slot when its keyval equals either.
//   0-3 up, down, left, right; 4 start; 5 select; 6 first, 7 second button;
//   8-13 pad bits 0x100-0x2000; 14 reset; 15 fast-forward; 16 save; 17 load
enum { GUI_KEY_SLOTS = 18 };
struct GuiKeyTable {
    unsigned key[GUI_KEY_SLOTS][2];
};
extern GuiKeyTable gui_keys;

int gui_language();
int gui_frame_width();
int gui_frame_height();
void gui_pump_events();
int gui_pause_flag(int value);  // value >= 0 sets the flag; returns it
int gui_skip_guard(int value);  // the frame-skip handlers' guard, likewise
void gui_reset_image();
void gui_sync_menus();
void gui_set_language(int language);
DlGtkWidget* gui_pixmap_from_xpm(DlGtkWidget* widget, char** xpm);
// Connects a signal handler (run before GTK's own unless after is set).
void gui_connect(DlGtkWidget* widget, const char* signal, DlGCallback handler, void* data, int after = 0);

// The size switches of the menu and of the notebook's radios.
void gui_set_size(int factor, int scanlines);

// ---- main window: menus, keys, help, file selector --------------------

// The rows of a menu bar as handed to the item factory (70 Japanese, 67
// English), and the factory built from them.
const DlGtkItemFactoryEntry* gui_menu_rows(int language, int* count);
DlGtkItemFactory* gui_menu_factory(int language);
DlGtkWidget* gui_main_window();
DlGtkWidget* gui_drawing_area();
DlGtkWidget* gui_help_dialog();
DlGtkWidget* gui_file_selector();

int gui_key_press(DlGtkWidget* widget, DlGdkEventKey* event, void* data);
int gui_key_release(DlGtkWidget* widget, DlGdkEventKey* event, void* data);
int gui_on_delete(DlGtkWidget* widget, void* event, void* data);
void gui_help_show();
void gui_file_select_show();
void gui_file_ok();

// ---- settings notebook ------------------------------------------------

void gui_settings_show();
void gui_sync_settings();
int gui_settings_hide();
void gui_relabel_all();
DlGtkWidget* gui_settings_dialog();
DlGtkWidget* gui_key_entry(int slot);
const char* gui_key_name(unsigned keyval);
