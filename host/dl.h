// host/dl.h - the optional libraries that front ends open at run time (SDL 1.2,
// aalib, GTK 2 with GDK, GLib and GObject, the X shape extension, libXpm), and
// the few of their types that the front ends touch.
//
// Nothing here comes from the libraries' headers: the types are declared from
// their documented binary interface, and each function is reached through a
// slot of its library's table, valid only while that table's handle is set.
// A lookup that succeeds with a null address leaves the slot null: callers
// test a slot before calling it.
#pragma once

#include <cstddef>
#include <cstdint>

// Describes each optional library as a list macro of S(name, type) entries and expands that one
// list twice, so a slot's declaration and its lookup can't drift apart. Here DL_DECLARE_SLOT turns
// an entry into a table member; in dl.cpp DL_GET_SLOT turns it into a dlsym of the same name. A
// loader fills the global table and sets the handle last, after which front ends call through the
// slots. The structs above the tables are shared memory layouts, so field order, width and padding
// must match the library's binary. dl_slot_t lets an unnamed function pointer type stand before a
// member name, which plain declarator syntax forbids.
template <typename T>
using dl_slot_t = T;

// ---- SDL 1.2 ----------------------------------------------------------

enum : uint32_t {
    // The INIT bits go to SDL_Init and the subsystem calls, the surface bits to SDL_SetVideoMode;
    // the two sets share this enum but must not be mixed in one argument.
    DL_SDL_INIT_AUDIO = 0x10,
    DL_SDL_INIT_VIDEO = 0x20,
    DL_SDL_HWSURFACE = 0x00000001,
    DL_SDL_RLEACCEL = 0x00004000,
    DL_SDL_DOUBLEBUF = 0x40000000,
    // Bit 31 does not fit a signed 32-bit int, which is why the enum has an unsigned underlying
    // type.
    DL_SDL_FULLSCREEN = 0x80000000,
};
enum {
    // The low byte is the sample width in bits (0x10 = 16) and the top bit marks signed samples;
    // the byte order is little-endian whatever the host is.
    DL_SDL_AUDIO_S16LSB = 0x8010,
    // Event types.
    DL_SDL_KEYDOWN = 2,
    DL_SDL_MOUSEBUTTONDOWN = 5,
    DL_SDL_QUIT = 12,
    // SDLKey numbers: the letters are their lower-case ASCII codes.
    DL_SDLK_ESCAPE = 27,
    // These numbers lie above 255, so they must be compared with the 32-bit sym and not with the
    // one-byte scancode. They also index the array that SDL_GetKeyState returns, whose length
    // comes back through numkeys.
    DL_SDLK_UP = 273, DL_SDLK_DOWN = 274, DL_SDLK_RIGHT = 275, DL_SDLK_LEFT = 276,
    DL_SDLK_LSHIFT = 304,
};

// Tells how to pack a colour for a surface: drop the loss bits of an 8-bit channel, then shift it
// into place. With 5-6-5 pixels Rloss is 3 and Rshift 11, so red 255 becomes 31 and then 0xF800.
// SDL owns the structure; read it through the surface.
struct DlSdlPixelFormat {
    // Null unless the pixels are palette indices.
    void* palette;
    uint8_t BitsPerPixel, BytesPerPixel;
    uint8_t Rloss, Gloss, Bloss, Aloss;
    uint8_t Rshift, Gshift, Bshift, Ashift;
    uint32_t Rmask, Gmask, Bmask, Amask;
    uint32_t colorkey;
    uint8_t alpha;
};

// The leading fields of SDL_Surface, as far as the driver reads them.
struct DlSdlSurface {
    // The flags SDL granted, which can differ from those requested; test these and not the
    // request.
    uint32_t flags;
    DlSdlPixelFormat* format;
    int w, h;
    // Bytes from one row to the next, which may exceed w * BytesPerPixel because of padding. Row y
    // starts at pixels + y * pitch, so a whole frame can be copied in one block only when the two
    // are equal.
    uint16_t pitch;
    // For a surface that needs locking, valid only between SDL_LockSurface and SDL_UnlockSurface;
    // fetch it again after each lock, as the address may change.
    void* pixels;
};

// The caller allocates this and SDL reads and writes it whole, so unlike DlSdlSurface it can't
// stop at the fields of interest. The caller sets the rate, format, channels, samples, callback
// and userdata; SDL works out silence and size.
struct DlSdlAudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    // Buffer length counted per channel: 1024 samples of 16-bit stereo give a size of 1024 * 2 * 2
    // = 4096 bytes. A larger value adds latency, a smaller one leaves the callback less time.
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    // Runs on SDL's audio thread, so data shared with the main thread must be changed between
    // SDL_LockAudio and SDL_UnlockAudio. It has to fill len bytes, not samples. Calls begin once
    // SDL_PauseAudio(0) is made, since SDL_OpenAudio leaves the device paused.
    void (*callback)(void* userdata, uint8_t* stream, int len);
    void* userdata;
};

// The compiler pads three bytes after scancode to align sym, which puts sym at offset 4 of this
// struct and at offset 8 of a key event.
struct DlSdlKeysym {
    uint8_t scancode;
    int32_t sym;       // the SDLKey number
    uint32_t mod;
    // Filled for key presses, and only while SDL_EnableUNICODE is on; 0 when the key has no
    // character.
    uint16_t unicode;
};

// SDL_Event is a union of at most 24 bytes; the type is its first byte. In a
// key event the key follows at offset 4, in a mouse-button event the button
// number is the third byte.
union DlSdlEvent {
    // Overlays the first byte of the event structs, so it can be read before knowing which of them
    // applies. Read key or button only after type has named that kind of event.
    uint8_t type;
    // The three bytes are followed by one of padding, because DlSdlKeysym is aligned to 4.
    struct { uint8_t type, which, state; DlSdlKeysym keysym; } key;
    struct { uint8_t type, which, button, state; uint16_t x, y; } button;
    // Larger than the event SDL writes, so SDL_PollEvent can't run past the end of the union.
    uint8_t bytes[64];
    // Not read; it gives the union pointer alignment, as SDL's own union has members that hold
    // pointers.
    void* align;
};

// To add a function, add one entry: the member and the lookup both follow from it. Every entry is
// mandatory, since one dlsym error makes the loader close the library and clear the table. Types
// contain commas, as in (int w, int h), so a macro passed as S must take the type as variadic
// arguments.
#define DL_SDL_SLOTS(S)                                                       \
    S(SDL_Init, int (*)(uint32_t flags))                                      \
    S(SDL_Quit, void (*)())                                                   \
    S(SDL_GetError, char* (*)())                                              \
    S(SDL_SetVideoMode, DlSdlSurface* (*)(int w, int h, int bpp, uint32_t flags)) \
    S(SDL_EnableUNICODE, int (*)(int enable))                                 \
    S(SDL_LockSurface, int (*)(DlSdlSurface*))                                \
    S(SDL_UnlockSurface, void (*)(DlSdlSurface*))                             \
    S(SDL_Flip, int (*)(DlSdlSurface*))                                       \
    S(SDL_OpenAudio, int (*)(DlSdlAudioSpec* desired, DlSdlAudioSpec* obtained)) \
    S(SDL_CloseAudio, void (*)())                                             \
    S(SDL_PauseAudio, void (*)(int pause))                                    \
    S(SDL_PollEvent, int (*)(DlSdlEvent*))                                    \
    S(SDL_GetKeyState, uint8_t* (*)(int* numkeys))                            \
    S(SDL_LockAudio, void (*)())                                              \
    S(SDL_UnlockAudio, void (*)())                                            \
    S(SDL_InitSubSystem, int (*)(uint32_t flags))                             \
    S(SDL_QuitSubSystem, void (*)(uint32_t flags))

// ---- aalib 1.4 --------------------------------------------------------

enum {
    // Mode bit for aa_autoinitkbd that asks for key releases as well as presses; a driver may be
    // unable to report them.
    DL_AA_SENDRELEASE = 1,
    // Returned by aa_getevent in place of a key. aa_resize has to follow, and the context's image
    // size and buffer must then be read afresh.
    DL_AA_RESIZE = 258,
    DL_AA_UP = 300, DL_AA_DOWN = 301, DL_AA_LEFT = 302, DL_AA_RIGHT = 303,
    DL_AA_ESC = 305,
    // Added to a key's code when it is released: letting go of the up arrow gives 0x10000 + 300 =
    // 65836. Mask this bit off before comparing with the key numbers.
    DL_AA_RELEASE = 0x10000,
};

// DlAaContext embeds this struct twice, so a wrong field here would also shift imgwidth, imgheight
// and imagebuffer there.
struct DlAaHardwareParams {
    const void* font;
    int supported;
    // The minimum, maximum and recommended sizes are in characters, like width and height, and
    // guide the driver when no exact size is set.
    int minwidth, minheight;
    int maxwidth, maxheight;
    int recwidth, recheight;
    int mmwidth, mmheight;
    int width, height;       // the text screen in characters
    double dimmul, boldmul;
};

// The leading fields of aa_kbddriver: its short name ("slang", "curses",
// "stdin", "X11", "linux") and its long one.
struct DlAaKbdDriver {
    const char* shortname;
    const char* name;
};

// The leading fields of aa_context, up to the image buffer.
struct DlAaContext {
    const void* driver;
    const DlAaKbdDriver* kbddriver;  // set by aa_autoinitkbd
    const void* mousedriver;
    DlAaHardwareParams params;
    DlAaHardwareParams driverparams;
    // Image pixels per character across and down. With 2 by 2, a screen of 80 x 25 characters has
    // an image of 160 x 50 pixels.
    int mulx, muly;
    int imgwidth, imgheight;  // the image in pixels (characters x mulx, muly)
    // One grey byte per pixel with no row padding: pixel (x, y) is at y * imgwidth + x. aalib owns
    // the buffer and may replace it in aa_resize, so don't keep a copy of the pointer across that
    // call.
    uint8_t* imagebuffer;
};

// Left incomplete because it is only passed along: aa_getrenderparams returns the pointer, and
// aa_parseoptions and aa_render take it.
struct DlAaRenderParams;

// aa_defparams is the one entry that is data: dlsym yields the address of the library's own
// struct, so the slot is a pointer to it, and writing through it alters the library's defaults.
// aa_render converts the image to text for a rectangle given in characters, not pixels; the screen
// shows the result only after aa_flush.
#define DL_AA_SLOTS(S)                                                        \
    S(aa_defparams, DlAaHardwareParams*)                                      \
    S(aa_autoinit, DlAaContext* (*)(const DlAaHardwareParams*))               \
    S(aa_autoinitkbd, int (*)(DlAaContext*, int mode))                        \
    S(aa_parseoptions, int (*)(DlAaHardwareParams*, DlAaRenderParams*, int* argc, char** argv)) \
    S(aa_getrenderparams, DlAaRenderParams* (*)())                            \
    S(aa_render, void (*)(DlAaContext*, const DlAaRenderParams*, int x1, int y1, int x2, int y2)) \
    S(aa_flush, void (*)(DlAaContext*))                                       \
    S(aa_resize, int (*)(DlAaContext*))                                       \
    S(aa_getevent, int (*)(DlAaContext*, int wait))                           \
    S(aa_close, void (*)(DlAaContext*))

// ---- X shape extension and libXpm -------------------------------------

struct _XDisplay;

// XpmAttributes of libXpm 3.4: the library fills the fields that the
// valuemask asks it to return.
enum : unsigned long { DL_XPM_RETURN_PIXELS = 1ul << 9, DL_XPM_RETURN_EXTENSIONS = 1ul << 10 };
// The caller allocates this and libXpm writes into it, so every field must be present even if
// unused; a shorter struct would let the library write past its end. Set valuemask before the
// call, since it tells the library which fields to read and which to return: both flags above
// together are 0x600.
struct DlXpmAttributes {
    unsigned long valuemask;
    void* visual;
    unsigned long colormap;
    unsigned depth, width, height, x_hotspot, y_hotspot, cpp;
    // An array of npixels colour cells allocated by the library, meaningful only if
    // DL_XPM_RETURN_PIXELS was in valuemask.
    unsigned long* pixels;
    unsigned npixels;
    void* colorsymbols;
    unsigned numsymbols;
    char* rgb_fname;
    unsigned nextensions;
    void* extensions;
    unsigned ncolors;
    void* colorTable;
    char* hints_cmt;
    char* colors_cmt;
    char* pixels_cmt;
    unsigned mask_pixel;
    int exactColors;
    unsigned closeness, red_closeness, green_closeness, blue_closeness;
    int color_key;
    unsigned long* alloc_pixels;
    int nalloc_pixels;
    int alloc_close_colors;
    int bitmap_format;
    void* alloc_color;
    void* free_colors;
    void* color_closure;
};

// Window and pixmap ids are written as unsigned long, Xlib's type for them, so no X header is
// needed. The mask src is a one-bit pixmap; passing 0 removes the shape and makes the window
// rectangular again. The call returns nothing: X reports errors later, through the error handler.
#define DL_XEXT_SLOTS(S)                                                      \
    S(XShapeCombineMask, void (*)(_XDisplay*, unsigned long dest, int kind,   \
                                  int x_off, int y_off, unsigned long src, int op))

// The status is 0 on success, negative on failure and positive when the pixmap was made but some
// colours were not exact, so a plain nonzero test also rejects usable pixmaps. The mask comes back
// as 0 for an image without transparent pixels.
#define DL_XPM_SLOTS(S)                                                       \
    S(XpmCreatePixmapFromData, int (*)(_XDisplay*, unsigned long drawable, char** data, \
                                       unsigned long* pixmap, unsigned long* mask, \
                                       DlXpmAttributes* attributes))          \
    S(XpmGetErrorString, char* (*)(int status))

// ---- GLib and GObject 2 -----------------------------------------------

struct DlGList { void* data; DlGList* next; DlGList* prev; };
// A null pointer is the empty list. g_slist_prepend returns the new head, which must replace the
// old one or the added node is lost.
struct DlGSList { void* data; DlGSList* next; };
using DlGType = size_t;
using DlGCallback = void (*)();
// Bits for the flags argument of g_signal_connect_data. AFTER runs the handler behind the default
// one; SWAPPED exchanges instance and data in the handler's arguments.
enum { DL_G_CONNECT_AFTER = 1, DL_G_CONNECT_SWAPPED = 2 };

// Kept apart from the GObject list because each list is looked up in a different library, though
// both fill DlGlib. A g_timeout_add function is called again while it returns nonzero; once it
// returns 0 its id is dead and must not go to g_source_remove.
#define DL_GLIB_SLOTS(S)                                                      \
    S(g_list_append, DlGList* (*)(DlGList*, void* data))                      \
    S(g_list_find, DlGList* (*)(DlGList*, const void* data))                  \
    S(g_list_free, void (*)(DlGList*))                                        \
    S(g_slist_foreach, void (*)(DlGSList*, void (*func)(void* data, void* user), void* user)) \
    S(g_slist_prepend, DlGSList* (*)(DlGSList*, void* data))                  \
    S(g_malloc, void* (*)(size_t))                                            \
    S(g_timeout_add, unsigned (*)(unsigned interval, int (*func)(void* data), void* data)) \
    S(g_source_remove, int (*)(unsigned id))

// GTK 2 connects signals and tests types through GObject: g_signal_connect_data
// serves for gtk_signal_connect (flags 0) and gtk_signal_connect_after
// (DL_G_CONNECT_AFTER), g_type_is_a for gtk_type_is_a.
#define DL_GOBJECT_SLOTS(S)                                                   \
    S(g_signal_connect_data, unsigned long (*)(void* instance, const char* signal, \
                                               DlGCallback handler, void* data, \
                                               void (*destroy)(void*, void*), int flags)) \
    S(g_type_is_a, int (*)(DlGType type, DlGType is_a))                       \
    S(g_object_ref_sink, void* (*)(void* object))

// ---- GDK 2 ------------------------------------------------------------

struct DlGdkWindow;    // also GdkDrawable, GdkPixmap, GdkBitmap
// This type and the graphics context stay incomplete: they are created by GDK and handed back to
// it by pointer.
struct DlGdkColormap;
struct DlGdkGC;
// Channels run from 0 to 65535, so an 8-bit value is widened by multiplying by 257: 255 gives
// 65535 and 128 gives 32896.
struct DlGdkColor { uint32_t pixel; uint16_t red, green, blue; };

// The GObject header that GDK 2 objects start with.
struct DlGObject {
    // The header takes 24 bytes with 64-bit pointers, including 4 of padding after ref_count, and
    // everything behind it in DlGdkVisual and DlGdkImage depends on that. Change the count through
    // GObject calls, not by hand.
    void* g_class;
    unsigned ref_count;
    void* qdata;
};

// Gives the pixel layout for direct drawing: keep the top prec bits of an 8-bit channel and shift
// them left. With green_prec 6 and green_shift 5, green 255 becomes 63 and then 0x7E0. Note that
// prec counts the bits kept, while SDL's loss counts the bits dropped.
struct DlGdkVisual {
    DlGObject parent;
    int type;
    int depth;
    int byte_order;
    int colormap_size;
    int bits_per_rgb;
    uint32_t red_mask;
    int red_shift, red_prec;
    uint32_t green_mask;
    int green_shift, green_prec;
    uint32_t blue_mask;
    int blue_shift, blue_prec;
};

// GdkEventKey as GDK 2 hands it to "key_press_event" handlers.
struct DlGdkEventKey {
    // GDK owns the event and its string; copy whatever is needed after the handler returns.
    int type;
    DlGdkWindow* window;
    int8_t send_event;
    uint32_t time;
    unsigned state;
    // The symbol after layout and modifiers, so Shift can change it for the same key;
    // gdk_keyval_name turns it into a name. hardware_keycode identifies the physical key instead.
    unsigned keyval;
    int length;
    char* string;
    uint16_t hardware_keycode;
    uint8_t group;
    unsigned is_modifier : 1;
};

// SHARED needs X shared memory and gdk_image_new returns null when it can't be had, as on a remote
// display; FASTEST tries shared memory first and falls back to a normal image.
enum { DL_GDK_IMAGE_NORMAL = 0, DL_GDK_IMAGE_SHARED = 1, DL_GDK_IMAGE_FASTEST = 2 };

// Drawing writes straight into mem and then calls gdk_draw_image. Pixel (x, y) is at y * bpl + x *
// bpp: with bpp 4 and bpl 1280, pixel (10, 2) is at byte 2600. Use bpl and not width * bpp, since
// rows may be padded.
struct DlGdkImage {
    DlGObject parent;
    int type;
    DlGdkVisual* visual;
    // The order of the bytes within a pixel in mem, which follows the X server and may differ from
    // the host's.
    int byte_order;
    int width, height;
    uint16_t depth;
    uint16_t bpp;             // bytes per pixel
    uint16_t bpl;             // bytes per line
    uint16_t bits_per_pixel;
    void* mem;
    DlGdkColormap* colormap;
    void* windowing_data;
};

// gdk_image_unref stands for GTK+ 1.2's gdk_image_destroy,
// gdk_drawable_set_colormap for gdk_window_set_colormap, and the root window
// comes from gdk_get_default_root_window instead of the gdk_root_parent object.
#define DL_GDK_SLOTS(S)                                                       \
    S(gdk_colormap_new, DlGdkColormap* (*)(DlGdkVisual*, int allocate))       \
    S(gdk_colors_store, void (*)(DlGdkColormap*, DlGdkColor* colors, int count)) \
    S(gdk_draw_image, void (*)(DlGdkWindow*, DlGdkGC*, DlGdkImage*, int xsrc, int ysrc, \
                               int xdest, int ydest, int width, int height))  \
    S(gdk_flush, void (*)())                                                  \
    S(gdk_gc_new, DlGdkGC* (*)(DlGdkWindow*))                                 \
    S(gdk_image_unref, void (*)(DlGdkImage*))                                 \
    S(gdk_image_new, DlGdkImage* (*)(int type, DlGdkVisual*, int width, int height)) \
    S(gdk_rgb_get_visual, DlGdkVisual* (*)())                                 \
    S(gdk_window_raise, void (*)(DlGdkWindow*))                               \
    S(gdk_drawable_set_colormap, void (*)(DlGdkWindow*, DlGdkColormap*))      \
    S(gdk_get_default_root_window, DlGdkWindow* (*)())                        \
    S(gdk_x11_get_default_xdisplay, void* (*)())                              \
    S(gdk_x11_colormap_get_xcolormap, unsigned long (*)(DlGdkColormap*))      \
    S(gdk_keyval_name, char* (*)(unsigned keyval))                            \
    S(gdk_pixmap_colormap_create_from_xpm_d, DlGdkWindow* (*)(DlGdkWindow*, DlGdkColormap*, \
                                                              DlGdkWindow** mask, \
                                                              const DlGdkColor* transparent, \
                                                              char** data))

// ---- GTK 2 ------------------------------------------------------------

// Every widget, whatever its class, is passed as a DlGtkWidget pointer.
struct DlGtkWidget;
struct DlGtkAccelGroup;
struct DlGtkItemFactory;
// Allocated by the caller and filled by gtk_widget_size_request with the size the widget wants,
// which need not be the size it gets.
struct DlGtkRequisition { int width, height; };
// gtk_item_factory_create_items walks an array of these, so the struct's size must be exact:
// without the trailing extra_data, every entry after the first would be read from the wrong place.
struct DlGtkItemFactoryEntry {
    const char* path;
    const char* accelerator;
    // Receives the data pointer given to gtk_item_factory_create_items, then this entry's
    // callback_action, so one function can serve many menu items.
    void (*callback)(void* data, unsigned action, DlGtkWidget* widget);
    unsigned callback_action;
    // Null makes an ordinary item; otherwise a tag such as "<Branch>" or "<CheckItem>", or the
    // path of a radio item whose group this one joins.
    const char* item_type;
    const void* extra_data;
};

// gtk_window_add_accel_group stands for gtk_accel_group_attach,
// gtk_container_get_children for gtk_container_children and
// gtk_radio_button_get_group for gtk_radio_button_group. The slots after
// gtk_widget_set_uposition replace GTK+ 1.2's public struct fields (a
// widget's window, a dialog's boxes, a toggle's state) and reach GTK 2's
// settings (the menu bar's F10) and its radio groups.
#define DL_GTK_SLOTS(S)                                                       \
    S(gtk_window_add_accel_group, void (*)(DlGtkWidget* window, DlGtkAccelGroup*)) \
    S(gtk_accel_group_new, DlGtkAccelGroup* (*)())                            \
    S(gtk_box_pack_end, void (*)(DlGtkWidget* box, DlGtkWidget* child, int expand, int fill, unsigned padding)) \
    S(gtk_box_pack_start, void (*)(DlGtkWidget* box, DlGtkWidget* child, int expand, int fill, unsigned padding)) \
    S(gtk_button_new_with_label, DlGtkWidget* (*)(const char*))               \
    S(gtk_check_button_new, DlGtkWidget* (*)())                               \
    S(gtk_check_menu_item_set_active, void (*)(DlGtkWidget*, int))            \
    S(gtk_container_add, void (*)(DlGtkWidget* container, DlGtkWidget* child)) \
    S(gtk_dialog_new, DlGtkWidget* (*)())                                     \
    S(gtk_drawing_area_new, DlGtkWidget* (*)())                               \
    S(gtk_events_pending, int (*)())                                          \
    S(gtk_file_selection_get_filename, const char* (*)(DlGtkWidget*))         \
    S(gtk_file_selection_hide_fileop_buttons, void (*)(DlGtkWidget*))         \
    S(gtk_file_selection_new, DlGtkWidget* (*)(const char* title))            \
    S(gtk_init_check, int (*)(int* argc, char*** argv))                       \
    S(gtk_item_factory_create_items, void (*)(DlGtkItemFactory*, unsigned count, \
                                              DlGtkItemFactoryEntry* entries, void* data)) \
    S(gtk_item_factory_get_widget, DlGtkWidget* (*)(DlGtkItemFactory*, const char* path)) \
    S(gtk_item_factory_new, DlGtkItemFactory* (*)(DlGType container, const char* path, \
                                                  DlGtkAccelGroup*))          \
    S(gtk_label_new, DlGtkWidget* (*)(const char*))                           \
    S(gtk_label_set_text, void (*)(DlGtkWidget*, const char*))                \
    S(gtk_main_iteration, int (*)())                                          \
    S(gtk_menu_bar_get_type, DlGType (*)())                                   \
    S(gtk_misc_set_padding, void (*)(DlGtkWidget*, int xpad, int ypad))       \
    S(gtk_set_locale, char* (*)())                                            \
    S(gtk_vbox_new, DlGtkWidget* (*)(int homogeneous, int spacing))           \
    S(gtk_widget_destroy, void (*)(DlGtkWidget*))                             \
    S(gtk_widget_hide, void (*)(DlGtkWidget*))                                \
    S(gtk_widget_set_events, void (*)(DlGtkWidget*, int events))              \
    S(gtk_widget_set_sensitive, void (*)(DlGtkWidget*, int))                  \
    S(gtk_widget_set_usize, void (*)(DlGtkWidget*, int width, int height))    \
    S(gtk_widget_show, void (*)(DlGtkWidget*))                                \
    S(gtk_window_new, DlGtkWidget* (*)(int type))                             \
    S(gtk_window_set_policy, void (*)(DlGtkWidget*, int shrink, int grow, int auto_shrink)) \
    S(gtk_window_set_title, void (*)(DlGtkWidget*, const char*))              \
    S(gtk_button_new, DlGtkWidget* (*)())                                     \
    S(gtk_check_button_new_with_label, DlGtkWidget* (*)(const char*))         \
    S(gtk_combo_new, DlGtkWidget* (*)())                                      \
    S(gtk_combo_set_popdown_strings, void (*)(DlGtkWidget*, DlGList* strings)) \
    S(gtk_combo_set_value_in_list, void (*)(DlGtkWidget*, int value, int ok_if_empty)) \
    S(gtk_container_set_border_width, void (*)(DlGtkWidget*, unsigned))       \
    S(gtk_container_set_focus_child, void (*)(DlGtkWidget*, DlGtkWidget*))    \
    S(gtk_container_get_children, DlGList* (*)(DlGtkWidget*))                 \
    S(gtk_entry_get_text, const char* (*)(DlGtkWidget*))                      \
    S(gtk_entry_new, DlGtkWidget* (*)())                                      \
    S(gtk_entry_set_editable, void (*)(DlGtkWidget*, int))                    \
    S(gtk_entry_set_text, void (*)(DlGtkWidget*, const char*))                \
    S(gtk_fixed_new, DlGtkWidget* (*)())                                      \
    S(gtk_fixed_put, void (*)(DlGtkWidget* fixed, DlGtkWidget* child, int x, int y)) \
    S(gtk_frame_get_type, DlGType (*)())                                      \
    S(gtk_frame_new, DlGtkWidget* (*)(const char*))                           \
    S(gtk_frame_set_label, void (*)(DlGtkWidget*, const char*))               \
    S(gtk_hbox_new, DlGtkWidget* (*)(int homogeneous, int spacing))           \
    S(gtk_misc_set_alignment, void (*)(DlGtkWidget*, float xalign, float yalign)) \
    S(gtk_label_get_type, DlGType (*)())                                      \
    S(gtk_label_set_justify, void (*)(DlGtkWidget*, int justification))       \
    S(gtk_label_set_line_wrap, void (*)(DlGtkWidget*, int))                   \
    S(gtk_notebook_get_nth_page, DlGtkWidget* (*)(DlGtkWidget*, int page))    \
    S(gtk_notebook_new, DlGtkWidget* (*)())                                   \
    S(gtk_notebook_set_tab_label, void (*)(DlGtkWidget*, DlGtkWidget* child, DlGtkWidget* label)) \
    S(gtk_pixmap_new, DlGtkWidget* (*)(DlGdkWindow* pixmap, DlGdkWindow* mask)) \
    S(gtk_radio_button_get_group, DlGSList* (*)(DlGtkWidget*))                \
    S(gtk_radio_button_new_with_label, DlGtkWidget* (*)(DlGSList* group, const char*)) \
    S(gtk_table_attach, void (*)(DlGtkWidget* table, DlGtkWidget* child, unsigned left, \
                                 unsigned right, unsigned top, unsigned bottom, int xoptions, \
                                 int yoptions, unsigned xpad, unsigned ypad)) \
    S(gtk_table_new, DlGtkWidget* (*)(unsigned rows, unsigned columns, int homogeneous)) \
    S(gtk_table_set_col_spacings, void (*)(DlGtkWidget*, unsigned))           \
    S(gtk_toggle_button_set_active, void (*)(DlGtkWidget*, int))              \
    S(gtk_widget_get_default_colormap, DlGdkColormap* (*)())                  \
    S(gtk_widget_grab_focus, void (*)(DlGtkWidget*))                          \
    S(gtk_widget_set_uposition, void (*)(DlGtkWidget*, int x, int y))        \
    S(gtk_widget_get_window, DlGdkWindow* (*)(DlGtkWidget*))                  \
    S(gtk_widget_get_parent, DlGtkWidget* (*)(DlGtkWidget*))                  \
    S(gtk_widget_get_can_focus, int (*)(DlGtkWidget*))                        \
    S(gtk_dialog_get_content_area, DlGtkWidget* (*)(DlGtkWidget*))            \
    S(gtk_dialog_get_action_area, DlGtkWidget* (*)(DlGtkWidget*))             \
    S(gtk_check_menu_item_get_active, int (*)(DlGtkWidget*))                  \
    S(gtk_toggle_button_get_active, int (*)(DlGtkWidget*))                    \
    S(gtk_radio_menu_item_new, DlGtkWidget* (*)(DlGSList* group))             \
    S(gtk_radio_menu_item_get_group, DlGSList* (*)(DlGtkWidget*))             \
    S(gtk_window_resize, void (*)(DlGtkWidget*, int width, int height))       \
    S(gtk_widget_size_request, void (*)(DlGtkWidget*, DlGtkRequisition*))     \
    S(gtk_widget_show_all, void (*)(DlGtkWidget*))                            \
    S(gtk_settings_get_default, void* (*)())                                  \
    S(gtk_settings_set_string_property, void (*)(void* settings, const char* name, \
                                                 const char* value, const char* origin))

// ---- the tables -------------------------------------------------------

#define DL_DECLARE_SLOT(name, ...) dl_slot_t<__VA_ARGS__> name;

// An entry such as S(SDL_Quit, void (*)()) becomes the member dl_slot_t<void (*)()> SDL_Quit. The
// macro supplies each semicolon, so none follows the list.
struct DlSdl { void* handle; DL_SDL_SLOTS(DL_DECLARE_SLOT) };
struct DlAa { void* handle; DL_AA_SLOTS(DL_DECLARE_SLOT) };
struct DlXext { void* handle; DL_XEXT_SLOTS(DL_DECLARE_SLOT) };
struct DlXpm { void* handle; DL_XPM_SLOTS(DL_DECLARE_SLOT) };
// One table with two lookup passes. dl_load_glib keeps both handles in locals and stores them
// after the second pass, so a set handle vouches for the GObject slots too.
struct DlGlib {
    void* handle;          // libglib
    void* gobject_handle;  // libgobject, opened with it
    DL_GLIB_SLOTS(DL_DECLARE_SLOT)
    DL_GOBJECT_SLOTS(DL_DECLARE_SLOT)
};
struct DlGdk { void* handle; DL_GDK_SLOTS(DL_DECLARE_SLOT) };
struct DlGtk { void* handle; DL_GTK_SLOTS(DL_DECLARE_SLOT) };

// Having static storage, the tables start zeroed, with null handles and slots. The loaders take no
// lock, so finish loading before another thread uses a table.
extern DlSdl dl_sdl;
extern DlAa dl_aa;
extern DlXext dl_xext;
extern DlXpm dl_xpm;
extern DlGlib dl_glib;
extern DlGdk dl_gdk;
extern DlGtk dl_gtk;

// Each loader returns 0 when its library is open with every symbol looked up,
// -1 otherwise; every name tried is reported on standard error. All but the
// SDL loader return at once when their library is already open.
int sdl_load_library();
// Zeroes the table as well as closing the library, so slots read as null afterwards and any
// pointer copied from one is dead. Does nothing when the handle is null. Call it before loading
// SDL again, because sdl_load_library does not look at the handle.
void sdl_unload_library();
// Tries libaa.so.1 and then libaa.so, but settles on the first that opens: if that one lacks a
// symbol the load fails without trying the next name. The other loaders choose in the same way.
int ascii_load_library();
// Opened with RTLD_GLOBAL, as are the loaders below, so libraries opened later can resolve symbols
// against it.
int dl_load_xext();
int dl_load_xpm();
// All or nothing: if GObject can't be opened or lacks a symbol, GLib is closed again and the whole
// table cleared.
int dl_load_glib();   // GLib and GObject
// Fills the GDK table alone; a caller that also uses g_ or gtk_ slots must run their loaders and
// check each result.
int dl_load_gdk();
int dl_load_gtk();
