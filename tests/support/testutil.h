// tests/support/testutil.h - fixtures shared by the test programs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mach.h"

// A fresh directory under /tmp, removed with its contents at the end of the scope.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Points HOME at a directory for the scope, restoring the old value after.
struct ScopedHome {
    std::string old;
    bool had = false;
    explicit ScopedHome(const std::string& dir);
    ~ScopedHome();
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, const std::string& text);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);

// The bytes of tests/data/NAME, to compare a data file with the builder the
// tests have for it; with QUOX_WRITE_FIXTURES set in the environment the
// builder's bytes are written there first.
std::vector<uint8_t> data_fixture(const char* name, const std::vector<uint8_t>& built);

// Runs a shell command, returns its exit status; its standard output in *out.
int run_command(const std::string& cmd, std::string* out = nullptr);

// A loopback TCP port nobody listens on right now.
uint16_t free_tcp_port();

// A machine's state written to a file in `dir` by `saver` (the request
// loop's way: open, write, close), and the file's bytes.
std::vector<uint8_t> save_state_file(const TempDir& dir, int (*saver)());
// Loads `bytes` through `loader` from a file in `dir`: its result, -2 when
// the file could not be opened (an empty state).
int load_state_file(const TempDir& dir, const std::vector<uint8_t>& bytes, int (*loader)());

// A picture from the headless mode: its header and its levels (0-5 per channel).
struct Ppm {
    std::string header;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    uint8_t level(int x, int y, int channel) const { return rgb[size_t((y * width + x) * 3 + channel)]; }
    std::array<uint8_t, 3> at(int x, int y) const {
        const size_t i = size_t(y * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Runs `quox -p TYPE` on an image file, or with `stdin_image` on standard input.
Ppm run_headless(const char* type, const std::string& image, bool stdin_image = false, int* status = nullptr);

// A host for an image file: name, save path (nullptr: derived), frame callback.
MachineHost make_file_host(const char* name, const char* save_path, int (*cb)(int, int), uint32_t flags = HOST_COMPANION_WRITE);
// A host for bytes in memory.
MachineHost make_memory_host(const std::vector<uint8_t>& bytes, int (*cb)(int, int), uint32_t flags = 0);

// Makes `host` the framework's active host, as the request loop does before an init.
void activate_host(const MachineHost& host);

// Puts the framework back to its start values between tests.
void reset_framework();

// Reads one pixel of a target at surface coordinates.
inline uint32_t target_pixel(const FrameTarget& t, int x, int y) {
    const uint8_t* p = t.pixels + y * t.pitch + x * (t.bpp / 8);
    uint32_t v = 0;
    for (int i = 0; i < t.bpp / 8; i++) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// A surface of the given size and depth filled with a sentinel byte; each row
// has 12 spare bytes past its pixels.
struct TestSurface {
    std::vector<uint8_t> bytes;
    FrameTarget t;
    TestSurface(int w, int h, int bpp, uint32_t flags = 0, uint8_t fill = 0xA5) {
        t.width = w;
        t.height = h;
        t.bpp = bpp;
        t.pitch = w * (bpp / 8 ? bpp / 8 : 1) + 12;
        t.flags = flags;
        t.palette_base = 10;
        bool wide = bpp != 16;
        t.red_mask = wide ? 0xFF0000 : 0xF800;
        t.green_mask = wide ? 0x00FF00 : 0x07E0;
        t.blue_mask = wide ? 0x0000FF : 0x001F;
        bytes.assign(size_t(t.pitch) * h, fill);
        t.pixels = bytes.data();
    }
};

