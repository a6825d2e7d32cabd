// The run-time library loaders: each library found from its list of names,
// each missing (all its files hidden in a private mount namespace), each with
// a symbol missing (a stand-in of the same soname loaded first). Every case
// runs in a fresh process, so no library is loaded before the loader runs.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ascii.h"
#include "host/dl.h"
#include "host/sdl.h"
#include "standin/load.h"

namespace {

struct Library {
    const char* label;
    int (*load)();
    std::vector<const char*> names;  // the loader's list, in order
    int found;                       // index of the name found on this system
    const char* first_symbol;
    const char* also = nullptr;      // what a found library prints after it
};

int load_sdl() { return sdl_lib_init(0); }

const std::vector<Library>& libraries() {
    static const std::vector<Library> libs = {
        {"sdl", load_sdl,
         {"libSDL-1.1.so.0", "libSDL-1.0.so.0", "libSDL-1.2.so.0", "libSDL.so.0", "libSDL.so"}, 2, "SDL_Init"},
        {"aalib", ascii_load_library, {"libaa.so.1", "libaa.so"}, 0, "aa_defparams"},
        {"xext", dl_load_xext, {"libXext.so.6", "libXext.so"}, 0, "XShapeCombineMask"},
        {"xpm", dl_load_xpm, {"libXpm.so.4", "libXpm.so"}, 0, "XpmCreatePixmapFromData"},
        {"glib", dl_load_glib, {"libglib-2.0.so.0", "libglib-2.0.so"}, 0, "g_list_append",
         "libgobject-2\\.0\\.so\\.0 is found\n"},
        {"gdk", dl_load_gdk, {"libgdk-x11-2.0.so.0", "libgdk-x11-2.0.so"}, 0, "gdk_colormap_new"},
        {"gtk", dl_load_gtk, {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so"}, 0, "gtk_window_add_accel_group"},
    };
    return libs;
}

std::string quote(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::string("\\.^$|()[]{}*+?").find(c) != std::string::npos) r += '\\';
        r += c;
    }
    return r;
}

// The lines a loader prints until it opens name number `found` (or, with
// found = -1, for a list where nothing opens).
std::string tried(const Library& lib, int found) {
    std::string s;
    for (int i = 0; i < int(lib.names.size()); i++) {
        if (i == found) return s + quote(lib.names[i]) + " is found\n";
        s += quote(lib.names[i]) + " is not found\n";
    }
    return s;
}

// The whole of standard error as a death test matches it: exactly the lines.
std::string anchored(const std::string& lines) {
    std::string s = "^";
    s += lines;
    s += "$";
    return s;
}

// Every file of the library's names in the usual library directories.
std::vector<std::string> files_of(const std::vector<const char*>& names) {
    std::vector<std::string> files;
    for (const char* dir : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib", "/lib/x86_64-linux-gnu",
                            "/usr/lib/x86_64-linux-gnu", "/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu"}) {
        for (const char* name : names) {
            std::error_code ec;
            auto p = std::filesystem::canonical(std::filesystem::path(dir) / name, ec);
            if (!ec) files.push_back(p);
        }
    }
    return files;
}

// In a private mount namespace, puts an empty file over each file: 0, or -1
// when this process may not make one.
int hide(const std::vector<std::string>& files) {
    if (unshare(CLONE_NEWNS) != 0) return -1;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return -1;
    for (const std::string& f : files)
        if (mount("/dev/null", f.c_str(), nullptr, MS_BIND, nullptr) != 0) return -1;
    return 0;
}

bool can_hide() {
    pid_t pid = fork();
    if (pid == 0) _exit(hide({}) == 0 ? 0 : 1);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

class Loaders : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Loaders, NoneOfTheLibrariesIsLinkedToTheProgram) {
    auto run = [] {
        int linked = 0;
        for (const Library& lib : libraries())
            for (const char* name : lib.names)
                if (dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
                    std::fprintf(stderr, "%s is linked: only Xlib may be\n", name);
                    linked++;
                }
        std::exit(linked);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Loaders, FindEachLibraryTryingTheNamesInOrder) {
    for (const Library& lib : libraries()) {
        SCOPED_TRACE(lib.label);
        EXPECT_EXIT(std::exit(lib.load() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), anchored(tried(lib, lib.found) + (lib.also ? lib.also : "")));
    }
}

TEST_F(Loaders, ALoadedLibraryIsNotOpenedAgain) {
    for (const Library& lib : libraries()) {
        SCOPED_TRACE(lib.label);
        EXPECT_EXIT(std::exit(lib.load() == 0 && lib.load() == 0 ? 0 : 1), ::testing::ExitedWithCode(0),
                    anchored(tried(lib, lib.found) + (lib.also ? lib.also : "")));
    }
}

TEST_F(Loaders, GLibComesWithGObject) {
    EXPECT_EXIT(std::exit(dl_load_glib() == 0 && dl_glib.gobject_handle && dl_glib.g_signal_connect_data ? 0 : 1),
                ::testing::ExitedWithCode(0), "^libglib-2\\.0\\.so\\.0 is found\nlibgobject-2\\.0\\.so\\.0 is found\n$");
}

TEST_F(Loaders, SdlStartsAgainFromTheFirstNameAfterItStopped) {
    const Library& sdl = libraries()[0];
    auto twice = [] {
        if (sdl_lib_init(0)) std::exit(1);
        sdl_lib_quit();
        if (dl_sdl.handle) std::exit(2);
        std::exit(sdl_lib_init(0) == 0 && dl_sdl.handle ? 0 : 3);
    };
    EXPECT_EXIT(twice(), ::testing::ExitedWithCode(0), anchored(tried(sdl, sdl.found) + tried(sdl, sdl.found)));
}

TEST_F(Loaders, AMissingLibraryFailsAfterTryingEveryName) {
    if (!can_hide()) GTEST_SKIP() << "no private mount namespace here";
    for (const Library& lib : libraries()) {
        SCOPED_TRACE(lib.label);
        auto files = files_of(lib.names);
        ASSERT_FALSE(files.empty());
        auto run = [&] {
            if (hide(files)) std::exit(2);
            int rc = lib.load();
            std::exit(rc == -1 && !dl_sdl.handle && !dl_aa.handle && !dl_xext.handle && !dl_xpm.handle &&
                              !dl_glib.handle && !dl_gdk.handle && !dl_gtk.handle
                          ? 0
                          : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), anchored(tried(lib, -1)));
    }
}

TEST_F(Loaders, GLibFailsWithoutGObject) {
    if (!can_hide()) GTEST_SKIP() << "no private mount namespace here";
    auto files = files_of({"libgobject-2.0.so.0", "libgobject-2.0.so"});
    auto run = [&] {
        if (hide(files)) std::exit(2);
        std::exit(dl_load_glib() == -1 && !dl_glib.handle && !dl_glib.g_list_append ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^libglib-2\\.0\\.so\\.0 is found\nlibgobject-2\\.0\\.so\\.0 is not found\nlibgobject-2\\.0\\.so is not found\n$");
}

TEST_F(Loaders, AMissingSymbolClosesTheLibraryAndALaterCallTriesAgain) {
    for (const Library& lib : libraries()) {
        SCOPED_TRACE(lib.label);
        auto run = [&] {
            std::string err;
            if (!standin_load(nullptr, lib.names[0], "", &err)) {
                std::fprintf(stderr, "%s\n", err.c_str());
                std::exit(2);
            }
            int first = lib.load();
            bool cleared = !dl_sdl.handle && !dl_aa.handle && !dl_xext.handle && !dl_xpm.handle && !dl_glib.handle &&
                           !dl_gdk.handle && !dl_gtk.handle;
            int second = lib.load();
            std::exit(first == -1 && second == -1 && cleared ? 0 : 1);
        };
        std::string once = quote(lib.names[0]) + " is found\ndlsym: [^\n]*undefined symbol: " + lib.first_symbol + "\n";
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), anchored(once + once));
    }
}

TEST_F(Loaders, TheLastSdlSymbolIsLookedUpToo) {
    auto run = [] {
        std::string err;
        if (!standin_load("sdl.c", "libSDL-1.1.so.0", "-DSTANDIN_NO_QUITSUBSYSTEM", &err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            std::exit(2);
        }
        std::exit(sdl_lib_init(0) == -1 && !dl_sdl.SDL_Init ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^libSDL-1\\.1\\.so\\.0 is found\ndlsym: [^\n]*undefined symbol: SDL_QuitSubSystem\n$");
}

TEST_F(Loaders, GObjectSymbolMissing) {
    auto run = [] {
        if (!standin_load(nullptr, "libgobject-2.0.so.0")) std::exit(2);
        std::exit(dl_load_glib() == -1 && !dl_glib.handle && !dl_glib.gobject_handle ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^libglib-2\\.0\\.so\\.0 is found\nlibgobject-2\\.0\\.so\\.0 is found\n"
                "dlsym: [^\n]*undefined symbol: g_signal_connect_data\n$");
}

// Slots found with a null address (a stand-in's functions resolve to 0
// without an error): the library counts as loaded, the drivers run without
// ever calling them.
TEST_F(Loaders, NullSlotsAreNeverCalled) {
    auto sdl = [] {
        if (!standin_load("sdl.c", "libSDL-1.1.so.0", "-DSTANDIN_NULL_SLOTS")) std::exit(2);
        if (sdl_audio_open() || sdl_video_init()) std::exit(3);
        if (dl_sdl.SDL_Flip || dl_sdl.SDL_LockAudio || !dl_sdl.SDL_Init) std::exit(4);
        sdl_audio_update();
        sdl_audio_lock();
        sdl_audio_unlock();
        sdl_video_draw();
        uint32_t pad = 0;
        sdl_poll(&pad);
        sdl_audio_control(1, 44100);
        sdl_video_fini();
        sdl_audio_close();
        std::exit(0);
    };
    EXPECT_EXIT(sdl(), ::testing::ExitedWithCode(0), "");
    auto aa = [] {
        if (!standin_load("aa.c", "libaa.so.1", "-DSTANDIN_NULL_SLOTS")) std::exit(2);
        if (ascii_init()) std::exit(3);
        if (dl_aa.aa_render || !dl_aa.aa_autoinit) std::exit(4);
        ascii_resize(256, 224);
        ascii_draw();
        uint32_t pad = 0;
        ascii_poll(&pad);
        ascii_fini();
        std::exit(0);
    };
    EXPECT_EXIT(aa(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
