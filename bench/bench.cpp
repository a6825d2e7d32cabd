// bench/bench.cpp - quox-bench: runs one image headless through the request
// loop as fast as it goes, drawing every frame into a 32-bit surface and
// rendering one frame of sound per frame, and prints the frame rate; with
// -r it runs the image that many times over and prints each run's rate and
// their median.
//
//   quox-bench [-n FRAMES] [-w WARMUP] [-r RUNS] [-S EVERY] [-p OUT.ppm] IMAGE
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/mach.h"
#include "app/settings.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSamplesPerFrame = kRate / 60;

struct Bench {
    long frames = 3000;     // timed frames
    long warmup = 0;        // untimed frames before them
    long tap_every = 0;     // start pressed for 5 frames every so many frames; 0 never
    long runs = 1;          // the image started afresh this many times
    const char* ppm = nullptr;
    long count = 0;         // frame callbacks so far
    long drawn = 0;
    std::vector<uint32_t> pixels;
    FrameTarget target;
    std::vector<int16_t> samples = std::vector<int16_t>(2 * kSamplesPerFrame);
    std::chrono::steady_clock::time_point start, end;
};

Bench bench;

void resize(int w, int h) {
    if (w == bench.target.width && h == bench.target.height) return;
    bench.pixels.assign(size_t(w) * size_t(h), 0);
    bench.target.pixels = reinterpret_cast<uint8_t*>(bench.pixels.data());
    bench.target.width = w;
    bench.target.height = h;
    bench.target.pitch = w * 4;
    bench.target.bpp = 32;
    bench.target.red_mask = 0xFF0000;
    bench.target.green_mask = 0x00FF00;
    bench.target.blue_mask = 0x0000FF;
    bench.target.flags = 0;
}

// The frame callback: what a front end and a sound driver do per frame.
int frame_callback(int width, int height) {
    if (width > 0 && height > 0 && width <= 4096 && height <= 4096) resize(width, height);
    if (bench.target.pixels && mach_present(&bench.target) == 0) bench.drawn++;
    SoundRequest req;
    req.buffer = bench.samples.data();
    req.rate = kRate;
    req.bits = 16;
    req.stereo = 1;
    req.frames = kSamplesPerFrame;
    req.linear = 1;
    mach_render_sound(&req);
    PadBlock pads;
    if (bench.tap_every > 0 && bench.count % bench.tap_every < 5) pads.pad[0] = PAD_RUN;
    mach_set_pads(&pads);
    bench.count++;
    if (bench.count == bench.warmup) bench.start = std::chrono::steady_clock::now();
    if (bench.count == bench.warmup + bench.frames) {
        bench.end = std::chrono::steady_clock::now();
        mach_request_quit();
    }
    return 0;
}

// The last drawn frame as an 8-bit PPM: each five-bit component scaled to 255.
int write_ppm(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    std::fprintf(f, "P6\n%d %d\n255\n", bench.target.width, bench.target.height);
    for (uint32_t px : bench.pixels) {
        const uint8_t rgb[3] = {uint8_t((px >> 19 & 31) * 255 / 31), uint8_t((px >> 11 & 31) * 255 / 31),
                                uint8_t((px >> 3 & 31) * 255 / 31)};
        std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0 ? 0 : -1;
}

void usage() {
    std::fprintf(stderr, "usage: quox-bench [-n FRAMES] [-w WARMUP] [-r RUNS] [-S EVERY] [-p OUT.ppm] IMAGE\n");
}

// One run of the image from its start: the timed frames and their seconds,
// or -1 when no machine, or only the built-in game, could be started.
int run_once(const char* image, long* timed, double* seconds) {
    bench.count = 0;
    bench.drawn = 0;
    MachineHost host;
    host.kind = HOST_FILE;
    host.name = image;
    host.frame_callback = frame_callback;
    if (bench.warmup == 0) bench.start = std::chrono::steady_clock::now();
    if (mach_main_loop(&host) != 0) {
        std::fprintf(stderr, "quox-bench: no machine could be started\n");
        return -1;
    }
    if (fw.mach_kind == MACH_GAME) {
        std::fprintf(stderr, "quox-bench: %s did not start; the built-in game ran\n", image);
        return -1;
    }
    if (bench.count < bench.warmup + bench.frames) bench.end = std::chrono::steady_clock::now();
    *timed = bench.count - bench.warmup;
    *seconds = std::chrono::duration<double>(bench.end - bench.start).count();
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int opt;
    while ((opt = getopt(argc, argv, "n:w:r:S:p:h")) != -1) {
        switch (opt) {
        case 'n': bench.frames = std::atol(optarg); break;
        case 'w': bench.warmup = std::atol(optarg); break;
        case 'r': bench.runs = std::atol(optarg); break;
        case 'S': bench.tap_every = std::atol(optarg); break;
        case 'p': bench.ppm = optarg; break;
        default: usage(); return 2;
        }
    }
    if (optind != argc - 1 || bench.frames <= 0 || bench.warmup < 0 || bench.runs <= 0) {
        usage();
        return 2;
    }
    // The shell's start-up settings, every frame drawn.
    mach_set_setting(SETTING_PCE_CPU_KHZ, 7160);
    mach_set_setting(SETTING_GB_MODEL, 2);
    mach_set_setting(SETTING_FRAME_SKIP, 0);
    long timed = 0;
    std::vector<double> rates;
    for (long r = 0; r < bench.runs; r++) {
        double seconds = 0;
        if (run_once(argv[optind], &timed, &seconds)) return 1;
        const double fps = seconds > 0 ? double(timed) / seconds : 0.0;
        rates.push_back(fps);
        if (bench.runs > 1) std::printf("run %ld fps: %.1f\n", r + 1, fps);
    }
    const double fps = median(rates);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("frames: %ld\n", timed);
    std::printf("fps: %.1f\n", fps);
    std::printf("ms_per_frame: %.4f\n", fps > 0 ? 1000.0 / fps : 0.0);
    std::printf("peak_rss_kb: %ld\n", ru.ru_maxrss);
    if (bench.ppm && write_ppm(bench.ppm)) {
        std::fprintf(stderr, "quox-bench: cannot write %s\n", bench.ppm);
        return 1;
    }
    return 0;
}
