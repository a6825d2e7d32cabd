// host/dl.cpp - opening the optional libraries at run time and filling their
// slot tables. Only Xlib, libdl and the threads library are linked; a front
// end whose library is missing fails at its own init.
#include "host/dl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

DlSdl dl_sdl;
DlAa dl_aa;
DlXext dl_xext;
DlXpm dl_xpm;
DlGlib dl_glib;
DlGdk dl_gdk;
DlGtk dl_gtk;

namespace {

// Tries the names in order; reports each on standard error and returns the
// first handle that opens, or null.
void* dl_open(std::initializer_list<const char*> names, int mode) {
    for (const char* name : names) {
        void* handle = dlopen(name, mode);
        if (handle) {
            std::fprintf(stderr, "%s is found\n", name);
            return handle;
        }
        dlerror();
        std::fprintf(stderr, "%s is not found\n", name);
    }
    return nullptr;
}

// Symbol lookups in list order; the first error is reported and the rest are
// skipped.
struct DlLookup {
    void* handle;
    bool failed = false;

    template <typename T>
    void get(T& slot, const char* name) {
        slot = nullptr;
        if (failed) return;
        dlerror();
        void* addr = dlsym(handle, name);
        if (const char* err = dlerror()) {
            std::fprintf(stderr, "dlsym: %s\n", err);
            failed = true;
            return;
        }
        static_assert(sizeof(T) == sizeof(void*));
        std::memcpy(&slot, &addr, sizeof slot);
    }
};

// Opens one library and looks up its slots; on a failed lookup the library
// is closed again and the handle left null.
template <typename Table, typename Fill>
int dl_load(Table& table, void*& handle, std::initializer_list<const char*> names, int mode,
            Fill fill) {
    void* h = dl_open(names, mode);
    if (!h) return -1;
    DlLookup l{h};
    fill(table, l);
    if (l.failed) {
        dlclose(h);
        table = Table{};
        return -1;
    }
    handle = h;
    return 0;
}

#define DL_GET_SLOT(name, ...) l.get(t.name, #name);

constexpr int kGlobal = RTLD_LAZY | RTLD_GLOBAL;

}  // namespace

int sdl_load_library() {
    return dl_load(dl_sdl, dl_sdl.handle,
                   {"libSDL-1.1.so.0", "libSDL-1.0.so.0", "libSDL-1.2.so.0", "libSDL.so.0", "libSDL.so"},
                   RTLD_LAZY, [](DlSdl& t, DlLookup& l) { DL_SDL_SLOTS(DL_GET_SLOT) });
}

void sdl_unload_library() {
    if (!dl_sdl.handle) return;
    dlclose(dl_sdl.handle);
    dl_sdl = DlSdl{};
}

int ascii_load_library() {
    if (dl_aa.handle) return 0;
    return dl_load(dl_aa, dl_aa.handle, {"libaa.so.1", "libaa.so"}, RTLD_LAZY,
                   [](DlAa& t, DlLookup& l) { DL_AA_SLOTS(DL_GET_SLOT) });
}

int dl_load_xext() {
    if (dl_xext.handle) return 0;
    return dl_load(dl_xext, dl_xext.handle, {"libXext.so.6", "libXext.so"}, kGlobal,
                   [](DlXext& t, DlLookup& l) { DL_XEXT_SLOTS(DL_GET_SLOT) });
}

int dl_load_xpm() {
    if (dl_xpm.handle) return 0;
    return dl_load(dl_xpm, dl_xpm.handle, {"libXpm.so.4", "libXpm.so"}, kGlobal,
                   [](DlXpm& t, DlLookup& l) { DL_XPM_SLOTS(DL_GET_SLOT) });
}

int dl_load_glib() {
    if (dl_glib.handle) return 0;
    void* glib = nullptr;
    if (dl_load(dl_glib, glib, {"libglib-2.0.so.0", "libglib-2.0.so"}, kGlobal,
                [](DlGlib& t, DlLookup& l) { DL_GLIB_SLOTS(DL_GET_SLOT) }))
        return -1;
    void* gobject = nullptr;
    if (dl_load(dl_glib, gobject, {"libgobject-2.0.so.0", "libgobject-2.0.so"}, kGlobal,
                [](DlGlib& t, DlLookup& l) { DL_GOBJECT_SLOTS(DL_GET_SLOT) })) {
        dlclose(glib);
        dl_glib = DlGlib{};
        return -1;
    }
    dl_glib.handle = glib;
    dl_glib.gobject_handle = gobject;
    return 0;
}

int dl_load_gdk() {
    if (dl_gdk.handle) return 0;
    return dl_load(dl_gdk, dl_gdk.handle, {"libgdk-x11-2.0.so.0", "libgdk-x11-2.0.so"}, kGlobal,
                   [](DlGdk& t, DlLookup& l) { DL_GDK_SLOTS(DL_GET_SLOT) });
}

int dl_load_gtk() {
    if (dl_gtk.handle) return 0;
    return dl_load(dl_gtk, dl_gtk.handle, {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}, kGlobal,
                   [](DlGtk& t, DlLookup& l) { DL_GTK_SLOTS(DL_GET_SLOT) });
}
