// tests/support/testutil.h - fixtures shared by the test programs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// What may be at the path of a battery or clock file (".sav", ".tim") for
// `size` bytes of battery-backed memory, and what a machine makes of it:
// `start` is what the memory holds after init (the file's own bytes are
// file_pattern), `kept` that the thing at the path, and whatever it leads
// to, is left exactly as it was at the end; otherwise the end's memory is
// written to it whole, through any symbolic links, which stay as they are.
// Beside the path the cases use the folders PATH.d and PATH.e.
struct BatteryFile {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::vector<uint8_t> start;
    bool kept;
};
std::vector<BatteryFile> battery_files(size_t size);
std::vector<uint8_t> file_pattern(size_t size);
// Runs a machine once for every case of battery_files(size) at `path`:
// `run` starts the machine with companion writes allowed, returns the
// memory it starts with, changes the memory to the `end` it is given and
// ends the machine. Checks the start, the file after the end, and that no
// other file is left beside it or its target.
void check_battery_files(const std::string& path, size_t size,
                         const std::function<std::vector<uint8_t>(const std::vector<uint8_t>& end)>& run);
// What is at a path as lstat and the bytes show it: the same text before and
// after means the thing was left untouched. Removes it with `remove_path`.
std::string path_fingerprint(const std::string& path);
void remove_path(const std::string& path);
// The bytes of tests/data/NAME, to compare a data file with the builder the
// tests have for it; with QUOX_WRITE_FIXTURES set in the environment the
// builder's bytes are written there first.
std::vector<uint8_t> data_fixture(const char* name, const std::vector<uint8_t>& built);

// Runs a shell command, returns its exit status; its standard output in *out.
int run_command(const std::string& cmd, std::string* out = nullptr);

// A loopback TCP port nobody listens on right now.
uint16_t free_tcp_port();

// Two copies of a machine linked over loopback TCP. `copy` runs one copy
// (side 1 the server, side 2 the client) on the given port and returns its
// log, empty on failure; side 1 runs in this process, side 2 in a forked
// child whose log comes back through a pipe. A client that never connects
// ends the run within a minute instead of hanging it.
struct LinkedRun {
    std::vector<uint8_t> server, client;
    bool client_ok = false;   // the child ran and sent its whole log
};
LinkedRun run_linked_copies(std::vector<uint8_t> (*copy)(int side, uint16_t port));

// This copy's end of the link: side 1 listens on the port, side 2 tries to
// connect to it for a few seconds. 0, or -1.
int start_link_side(int side, uint16_t port);

// A machine's state (or one unit's section) written to a file in `dir` by
// `saver` (the request loop's way: open, write, close), and the file's bytes;
// empty when a write failed. The data layer writes only for an image read
// from a file: the active host must be a file host.
std::vector<uint8_t> save_state_file(const TempDir& dir, int (*saver)());
// Loads `bytes` through `loader` from a file in `dir`: its result, -2 when
// the file could not be opened (an empty state).
int load_state_file(const TempDir& dir, const std::vector<uint8_t>& bytes, int (*loader)());

// Pad word 0 of a scripted run on each frame: directions and buttons in turn
// (the runs whose state files are pinned depend on this sequence).
uint32_t scripted_pad(int frame);

// The size and 64-bit FNV-1a digest of `bytes` as "size:digest" in hex, which
// pins a file too large to keep (a state an earlier build wrote).
std::string bytes_digest(const std::vector<uint8_t>& bytes);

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
// The picture in the output of the headless mode.
Ppm ppm_parse(const std::string& out);

// Pictures as 8-bit RGB, rows top to bottom, kept as PNG files through
// ImageMagick's convert. The PNG is written without the chunks that would
// change from run to run; false when it could not be written.
bool png_write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// The size and pixels of a PNG; false when it cannot be read.
bool png_read(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb);
// Compares a picture with the golden PNG at `path`: empty when they match,
// else what differs, the picture then written as the file `actual` in a
// folder of the test program's own under /tmp, which is kept. With
// QUOX_UPDATE_GOLDEN=1 in the environment the picture is written to `path`
// instead (empty, or why it could not be).
std::string golden_compare(const std::string& path, const std::string& actual, int width, int height,
                           const std::vector<uint8_t>& rgb);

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
    // Every byte of pixel (x, y) is `byte`.
    bool pixel_is(int x, int y, uint8_t byte) const {
        const int n = t.bpp / 8;
        for (int i = 0; i < n; i++)
            if (bytes[size_t(y) * size_t(t.pitch) + size_t(x * n + i)] != byte) return false;
        return true;
    }
};

