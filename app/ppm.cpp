// app/ppm.cpp - headless picture mode: run an image as the named machine and
// write its first drawn frame to standard output as a PPM picture.
//
// Output: the header "P6\n%d %d 5\n" (width, height, maximum level 5), then per
// pixel, rows from the top, three bytes red, green, blue, each a colour-cube
// level 0..5 (the surface holds cube indexes palette base 10 + r + 6g + 36b;
// bytes below 10 are black).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/mach.h"
#include "app/settings.h"

namespace {

struct PpmImage {
    uint8_t* data = nullptr;  // standard-input image, owned here
    uint32_t size = 0;
};

PpmImage ppm_image;

// Standard input to its end, in a buffer that grows by 4096 bytes.
int read_stdin() {
    uint32_t cap = 4096, fill = 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(cap));
    if (!buf) return -1;
    for (;;) {
        if (fill == cap) {
            if (cap > 0x7FFFF000u) break;
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(buf, cap + 4096));
            if (!grown) break;
            buf = grown;
            cap += 4096;
        }
        size_t n = std::fread(buf + fill, 1, cap - fill, stdin);
        if (n == 0) break;
        fill += uint32_t(n);
    }
    ppm_image.data = buf;
    ppm_image.size = fill;
    return 0;
}

}  // namespace

void app_ppm_resize(int width, int height) {
    int w = (width + 3) & ~3;
    if (w != shell.app_ppm_width || height != shell.app_ppm_height) {
        shell.app_ppm_width = w;
        shell.app_ppm_height = height;
        std::free(shell.app_ppm_buffer);
        shell.app_ppm_buffer = nullptr;
    }
    if (!shell.app_ppm_buffer && shell.app_ppm_width > 0 && shell.app_ppm_height > 0)
        // Zeroed: a surface no frame was drawn into is black.
        shell.app_ppm_buffer = static_cast<uint8_t*>(
            std::calloc(size_t(shell.app_ppm_width) * size_t(shell.app_ppm_height), 1));
}

int app_ppm_draw() {
    if (shell.app_ppm_buffer) {
        FrameTarget t;
        t.pixels = shell.app_ppm_buffer;
        t.width = shell.app_ppm_width;
        t.height = shell.app_ppm_height;
        t.pitch = shell.app_ppm_width;
        t.bpp = 8;
        t.palette_base = 10;
        t.flags = 0;
        if (mach_present(&t) == 0) mach_request_quit();
    }
    shell.app_ppm_counter++;
    if (shell.app_ppm_counter > 100) mach_request_quit();
    return 0;
}

void app_ppm_input() {
    PadBlock pads;
    if (shell.app_ppm_counter > 29) pads.pad[0] = PAD_I;
    mach_set_pads(&pads);
}

int app_ppm_frame_callback(int width, int height) {
    app_ppm_resize(width, height);
    app_ppm_draw();
    app_ppm_input();
    return 0;
}

namespace {

// The picture's own stream: standard output as it was when the mode began.
// Everything else printed meanwhile (by any unit) goes to standard error, so
// that no message lands in the picture.
FILE* ppm_out = nullptr;

}  // namespace

int app_ppm_write() {
    FILE* out = ppm_out ? ppm_out : stdout;
    std::fprintf(out, "P6\n%d %d 5\n", shell.app_ppm_width, shell.app_ppm_height);
    size_t n = size_t(shell.app_ppm_width) * size_t(shell.app_ppm_height);
    for (size_t i = 0; i < n; i++) {
        int c = shell.app_ppm_buffer ? shell.app_ppm_buffer[i] : 0;
        uint8_t rgb[3] = {0, 0, 0};
        if (c >= 10 && c < 226) {
            int k = c - 10;
            rgb[0] = uint8_t(k % 6);
            rgb[1] = uint8_t((k / 6) % 6);
            rgb[2] = uint8_t(k / 36);
        }
        std::fwrite(rgb, 1, 3, out);
    }
    std::fflush(out);
    return 0;
}

int app_ppm_run(const char* name, const char*, int type) {
    mach_set_setting(SETTING_FRAME_SKIP, 80);
    MachineHost h;
    h.flags = uint32_t(type);
    h.frame_callback = app_ppm_frame_callback;
    if (name) {
        h.kind = HOST_FILE;
        h.name = name;
    } else {
        if (read_stdin()) return -1;
        h.kind = HOST_MEMORY;
        h.name = "standard input";   // what a message about the image calls it
        h.data = ppm_image.data;
        h.size = ppm_image.size;
    }
    mach_set_setting(SETTING_FRAME_SKIP, 80);
    app_ppm_resize(320, 240);
    shell.app_ppm_counter = 0;
    // Standard output keeps the picture; file descriptor 1 becomes standard
    // error for the run.
    std::fflush(stdout);
    if (const int picture = dup(STDOUT_FILENO); picture >= 0) {
        ppm_out = fdopen(picture, "wb");
        if (!ppm_out) {
            close(picture);
        } else if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fclose(ppm_out);
            ppm_out = nullptr;
        }
    }
    int rc = mach_main_loop(&h);
    if (rc == 0) app_ppm_write();
    if (ppm_out) {
        std::fflush(stdout);
        dup2(fileno(ppm_out), STDOUT_FILENO);
        std::fclose(ppm_out);
        ppm_out = nullptr;
    }
    std::free(ppm_image.data);
    ppm_image.data = nullptr;
    std::free(shell.app_ppm_buffer);
    shell.app_ppm_buffer = nullptr;
    return rc == 0 ? 0 : -1;
}
