// app/shell.cpp - start-up, options, save paths, the driver dispatch, the
// per-frame host callback and the pacing of the frame rate.
#include "app/app.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/mach.h"
#include "app/settings.h"
#include "host/ascii.h"
#include "host/cdrom.h"
#include "host/dock.h"
#include "host/gui.h"
#include "host/joy.h"
#include "host/link.h"
#include "host/oss.h"
#include "host/sdl.h"
#include "host/x11.h"

int app_image_index = 0;

int32_t app_get_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return int32_t(uint32_t(tv.tv_sec) * 1000u + uint32_t(tv.tv_usec) / 1000u);
}

int32_t (*app_clock)() = app_get_ms;

namespace {

// Copies at most cap - 1 characters and terminates.
void copy_limited(char* dst, const char* src, size_t cap) {
    size_t n = std::strlen(src);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A whole decimal number from lo to hi, or -1 for anything else.
int64_t option_number(const char* text, int64_t lo, int64_t hi) {
    if (!text || !*text) return -1;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return -1;
    return v;
}

// Sleeps for the given milliseconds; tests may replace it.
void sleep_ms(int32_t ms) {
    struct timespec t = {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

}  // namespace

void (*app_sleep)(int32_t ms) = sleep_ms;

// ---- options ----------------------------------------------------------

void app_print_usage(const char* prog) {
    std::printf("QUOX - Shooting Game\n");
    std::printf("          Version 0.37\n");
    std::printf("Usage: %s [options] binaryfile\n\n", prog);
    std::printf("-c SPEED          CPU speed (kHz) (PC-Engine only)\n");
    std::printf("                    default : 7160\n");
    std::printf("-f FRAMES         frame skip\n");
    std::printf("                    default : auto\n");
    std::printf("-d                double size\n");
    std::printf("-m                manuke mode\n");
    std::printf("-k FRAMES         key timeout (for console)\n");
    std::printf("-v NAME           video driver (NAME : x, sdl, aa, gtk)\n");
    std::printf("                    default : x -> aa\n");
    std::printf("-s NAME           sound driver (NAME : off, oss, sdl)\n");
    std::printf("                    default : oss\n");
    std::printf("-D STAT           use dock (STAT : dock, win)\n");
    std::printf("-C DEVICE         CD device\n");
    std::printf("                    default : /dev/cdrom\n");
    std::printf("-p TYPE           output ppm (TYPE : pce, nes, gb, smc)\n");
    std::printf("-h                help (this message)\n");
}

int app_parse_options(int argc, char** argv) {
    static constexpr const char* kVideo[] = {"x", "sdl", "aa", "gtk", "dock", "svga"};
    static constexpr const char* kSound[] = {"off", "oss", "sdl"};
    static constexpr const char* kPpm[] = {"pce", "nes", "gb", "smc"};
    // The ranges of the numeric options: CPU speed in kHz, frame skip, key
    // time-out in frames, TCP port.
    struct Range { char option; int64_t lo, hi; };
    static constexpr Range kRanges[] = {{'c', 1790, 21480}, {'f', 0, 100}, {'k', 0, 3600}, {'P', 1, 65535}};
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "c:f:dmk:v:s:D:C:H:P:p:h")) != -1) {
        int value = 0;
        for (const Range& r : kRanges) {
            if (c != r.option) continue;
            const int64_t v = option_number(optarg, r.lo, r.hi);
            if (v < 0) {
                std::printf("bad value '%s' for -%c (%lld to %lld)\n", optarg, c, static_cast<long long>(r.lo),
                            static_cast<long long>(r.hi));
                app_print_usage(argv[0]);
                return -1;
            }
            value = int(v);
        }
        switch (c) {
        case 'c': mach_set_setting(SETTING_PCE_CPU_KHZ, value); break;
        case 'f':
            mach_set_setting(SETTING_FRAME_SKIP, value);
            shell.app_auto_skip = 0;
            break;
        case 'd': shell.app_size_factor = 2; break;
        case 'm': shell.app_scanlines = 1; break;
        case 'k': shell.app_key_timeout = value; break;
        case 'v':
            for (int i = 0; i < 6; i++)
                if (!std::strcmp(optarg, kVideo[i])) shell.app_selected_video = i + 1;
            break;
        case 's':
            for (int i = 0; i < 3; i++)
                if (!std::strcmp(optarg, kSound[i])) shell.app_sound_driver = i;
            break;
        case 'D': shell.app_dock_mode = std::strcmp(optarg, "dock") ? 2 : 1; break;
        case 'C': copy_limited(shell.app_cd_device, optarg, sizeof shell.app_cd_device); break;
        case 'H': copy_limited(shell.app_link_host, optarg, sizeof shell.app_link_host); break;
        case 'P': shell.app_link_port = value; break;
        case 'p':
            for (int i = 0; i < 4; i++)
                if (!std::strcmp(optarg, kPpm[i])) shell.app_ppm_type = i + 1;
            break;
        case 'h':
            app_print_usage(argv[0]);
            return -1;
        case '?':
            std::printf("unknown option '%c'\n", optopt);
            return -1;
        default:
            std::printf("unknown return value %x\n", c);
            return -1;
        }
    }
    app_image_index = optind < argc ? optind : 0;
    return 0;
}

// ---- save directory ---------------------------------------------------

int app_make_save_dir(char* dst, const char* image) {
    // An empty HOME names no folder: it counts as none.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (!getcwd(dst, 1024)) dst[0] = 0;
        return 0;
    }
    std::snprintf(dst, 1024, "%s/.quox", home);
    mkdir(dst, 0700);
    const char* dot = std::strrchr(base_name(image), '.');
    if (dot && dot[1]) {
        size_t n = std::strlen(dst);
        std::snprintf(dst + n, 1024 - n, "/%s", dot + 1);
        mkdir(dst, 0700);
    }
    return 0;
}

int app_make_save_path(char* dst, const char* image) {
    char dir[1024];
    app_make_save_dir(dir, image);
    const char* base = base_name(image);
    std::string path = std::string(dir) + "/" + base;
    if (std::strchr(base, '.')) path.erase(path.rfind('.'));
    copy_limited(dst, path.c_str(), 1024);
    return path.size() > 1023 ? -1 : 0;  // -1: cut to fit
}

namespace {

MachineHost file_host(const char* image) {
    MachineHost h;
    h.kind = HOST_FILE;
    h.name = image;
    h.save_path = shell.app_save_path;
    h.flags = HOST_COMPANION_WRITE;
    h.frame_callback = app_frame_callback;
    return h;
}

}  // namespace

// Refuses (-1) a directory, and a name that the framework cannot hold whole
// or whose save path with a four-letter suffix (".st1", ".bmp" ...) would
// be cut, so that nothing is ever saved under another file's name.
int app_open_file(const char* image) {
    struct stat st;
    if (!image || std::strlen(image) > 1023 || (stat(image, &st) == 0 && S_ISDIR(st.st_mode))) return -1;
    char save[1024];
    if (app_make_save_path(save, image) || std::strlen(save) + 4 > 1023) return -1;
    if (fw.mach_request != 0) return 0;  // ignored like any request while another is pending
    std::memcpy(shell.app_save_path, save, sizeof save);
    MachineHost h = file_host(image);
    mach_request_reload(&h);
    return 0;
}

namespace {

// The drivers are starting: the request loop has not run yet.
volatile sig_atomic_t starting = 0;

}  // namespace

// Posts the quit request: the machine ends at its next look at the run flag
// and its fini writes the saves. A signal that comes while the start-up is
// still in a driver's init is kept until the loop runs; a second one before
// any machine has run (a start-up that hangs) ends the program at once, as
// there is nothing to save yet; a terminal that text art has put in raw
// mode gets its modes back first.
void app_on_signal(int sig) {
    if (fw.mach_quit_signal && starting) {
        ascii_restore_terminal();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    mach_signal_quit();
}

void app_install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = app_on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    starting = 1;
    // A signal ignored when the program started (nohup, a shell's
    // background job) stays ignored.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

// ---- drivers ----------------------------------------------------------

int app_init_drivers() {
    if (app_video_init()) return -1;
    if (app_sound_init()) return -1;
    app_joy_init();
    return 0;
}

void app_fini_drivers() {
    cdrom_close();
    app_joy_fini();
    app_sound_fini();
    app_video_fini();
}

int app_video_init() {
    switch (shell.app_active_video) {
    case VID_X11: return x11_init();
    case VID_SDL: return sdl_video_init();
    case VID_AA: return ascii_init();
    case VID_GTK: return gui_init();
    case VID_DOCK: return dock_init();
    default:
        std::printf("Unsupported Video Driver\n");
        return -1;
    }
}

void app_video_fini() {
    switch (shell.app_active_video) {
    case VID_X11: x11_fini(); break;
    case VID_SDL: sdl_video_fini(); break;
    case VID_AA: ascii_fini(); break;
    case VID_GTK: gui_fini(); break;
    case VID_DOCK: dock_fini(); break;
    default: break;
    }
}

int app_video_draw() {
    switch (shell.app_active_video) {
    case VID_X11: return x11_draw();
    case VID_SDL: return sdl_video_draw();
    case VID_AA: return ascii_draw();
    case VID_GTK: return gui_draw();
    case VID_DOCK: return dock_draw();
    default: return -1;
    }
}

void app_video_resize(int w, int h) {
    switch (shell.app_active_video) {
    case VID_X11: x11_resize(w, h); break;
    case VID_SDL: sdl_resize(); break;
    case VID_AA: ascii_resize(w, h); break;
    case VID_GTK: gui_resize(w, h); break;
    case VID_DOCK: dock_resize(); break;
    default: break;
    }
}

void app_set_screen_size(int w, int h) {
    if (w == shell.app_last_width && h == shell.app_last_height) return;
    shell.app_last_width = w;
    shell.app_last_height = h;
    app_video_resize(w, h);
}

int app_switch_dock(int to_dock) {
    if (shell.app_dock_mode == 0) return 0;
    if (to_dock) {
        app_video_fini();
        shell.app_active_video = VID_DOCK;
        dock_leave_icon_mode();
        return 0;
    }
    dock_enter_icon_mode();
    shell.app_active_video = shell.app_selected_video;
    if (app_video_init()) return -1;
    app_video_resize(shell.app_last_width, shell.app_last_height);
    return 0;
}

int app_sound_init() {
    switch (shell.app_sound_driver) {
    case SND_OSS: return oss_init();
    case SND_SDL: return sdl_audio_open();
    case SND_OFF:
        std::printf("Sound Off\n");
        return 0;
    default: return 0;
    }
}

void app_sound_fini() {
    switch (shell.app_sound_driver) {
    case SND_OSS: oss_fini(); break;
    case SND_SDL: sdl_audio_close(); break;
    default: break;
    }
}

int app_sound_update() {
    if (!shell.app_sound_on) return 0;
    switch (shell.app_sound_driver) {
    case SND_OSS: return oss_update();
    case SND_SDL: return sdl_audio_update();
    default: return 0;
    }
}

int app_sound_control(int op, int value) {
    if (!shell.app_sound_on) return 0;
    switch (shell.app_sound_driver) {
    case SND_OSS: return oss_control(op, value);
    case SND_SDL: return sdl_audio_control(op, value);
    default: return 0;
    }
}

int app_joy_init() {
    joy_init();
    return 0;
}

void app_joy_fini() { joy_fini(); }

void app_poll_input() {
    PadBlock pads;
    switch (shell.app_active_video) {
    case VID_X11: x11_poll(&pads.pad[0]); break;
    case VID_SDL: sdl_poll(&pads.pad[0]); break;
    case VID_AA: ascii_poll(&pads.pad[0]); break;
    case VID_GTK: gui_poll(&pads.pad[0]); break;
    case VID_DOCK: dock_poll(&pads.pad[0]); break;
    default: break;
    }
    joy_poll(&pads.pad[0]);
    mach_set_pads(&pads);
}

// ---- one frame --------------------------------------------------------

namespace {

// One frame of sound asked for as a sound driver would ask (22050 Hz, half
// a frame in fast-forward); the render appends it to the recording.
void record_frame_sound() {
    constexpr int32_t kRate = 22050, kFrames = 368;
    static int16_t samples[kFrames * 2];
    SoundRequest req;
    req.buffer = samples;
    req.rate = kRate;
    req.bits = 16;
    req.stereo = 1;
    req.frames = shell.app_fast_forward ? kFrames / 2 : kFrames;
    req.linear = shell.app_linear_interp;
    mach_render_sound(&req);
}

}  // namespace

int app_frame_callback(int width, int height) {
    app_set_screen_size(width, height);
    app_video_draw();
    const uint32_t asked = mach_sound_request_count();
    app_sound_update();
    // A frame whose sound no driver asked for: the pacing waits for the
    // clock itself, and a recording gets the frame's sound all the same.
    shell.app_sound_paced = mach_sound_request_count() != asked;
    if (!shell.app_sound_paced && fw.mach_record_mode) record_frame_sound();
    app_poll_input();
    app_pace_frame();
    if (shell.app_dock_mode) dock_idle_events();
    return 0;
}

// The accumulator counts how far the emulation is behind a budget of 16 ms
// per frame (8 ms in fast-forward). A sound device holds the emulation back
// with its blocking writes, so with one the pacing waits only when more than
// 99 ms ahead; without one it sleeps until the next frame is due. Behind,
// the automatic frame skip leaves frames out; a fixed skip (-f) stays as it
// is, and with a sound device it leaves the timing to the device alone.
void app_pace_frame() {
    int32_t now = app_clock();
    const bool automatic = shell.app_auto_skip != 0;
    if (!automatic && shell.app_sound_paced) return;
    auto set_skip = [automatic](int frames) {
        if (automatic) mach_set_setting(SETTING_FRAME_SKIP, frames);
    };
    if (shell.app_fast_forward) shell.app_pace_acc += 8;
    shell.app_pace_acc += (now - shell.app_last_ms) - 16;
    shell.app_last_ms = now;
    const int32_t due = shell.app_sound_paced ? -99 : 0;
    if (shell.app_pace_acc > 500 || shell.app_pace_acc < -1000) {
        shell.app_pace_acc = 0;
        set_skip(0);
    } else if (shell.app_pace_acc > 0) {
        set_skip(10);
    } else if (shell.app_pace_acc >= due) {
        set_skip(0);
    } else {
        do {
            app_sleep(due - shell.app_pace_acc);
            int32_t t = app_clock();
            shell.app_pace_acc += t - shell.app_last_ms;
            shell.app_last_ms = t;
            set_skip(0);
        } while (shell.app_pace_acc < due);
    }
}

// ---- main -------------------------------------------------------------

int app_main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) shell.app_selected_video = VID_AA;
    mach_set_setting(SETTING_PCE_CPU_KHZ, 7160);
    mach_set_setting(SETTING_FRAME_SKIP, 4);
    mach_set_setting(SETTING_GB_MODEL, 2);
    shell.app_size_factor = 1;
    copy_limited(shell.app_cd_device, "/dev/cdrom", sizeof shell.app_cd_device);
    shell.app_link_host[0] = 0;
    shell.app_link_port = 0;
    if (app_parse_options(argc, argv)) return -1;

    const char* prog = argv[0] ? argv[0] : "";
    if (std::strstr(prog, "pcetoppm")) shell.app_ppm_type = 1;
    if (std::strstr(prog, "nestoppm")) shell.app_ppm_type = 2;
    if (std::strstr(prog, "gbtoppm")) shell.app_ppm_type = 3;
    if (std::strstr(prog, "smctoppm")) shell.app_ppm_type = 4;

    shell.app_active_video = shell.app_selected_video;
    if (shell.app_dock_mode == 1) {
        shell.app_active_video = VID_DOCK;
    } else if (shell.app_dock_mode == 2) {
        if (dock_init()) shell.app_dock_mode = 0;
        else dock_enter_icon_mode();
    }

    const char* image = app_image_index ? argv[app_image_index] : nullptr;
    if (shell.app_ppm_type) {
        // The mode writes nothing to disk, so it makes no save directory
        // either: its host has no save path and never writes companion files.
        app_ppm_run(image, nullptr, shell.app_ppm_type);
        return 0;
    }

    const bool named = image != nullptr;
    if (!named) image = "vorna";
    app_make_save_path(shell.app_save_path, image);

    if (shell.app_active_video != VID_GTK) {
        if (shell.app_link_host[0]) {
            if (shell.app_link_port == 0) shell.app_link_port = 9000;
            link_client_start(shell.app_link_host, uint16_t(shell.app_link_port));
        } else if (shell.app_link_port != 0) {
            link_server_start(uint16_t(shell.app_link_port));
        }
    }

    // From here on a signal ends the program through the request loop, so
    // that the saves are written; the drivers are told it before they start
    // (a library that takes the signals over only where nobody has).
    app_install_signals();
    MachineHost host = file_host(image);
    if (!named) host.flags |= HOST_DEFAULT_NAME;
    if (app_init_drivers()) {
        app_fini_drivers();
        // A quit signal that cut the start short (an X connection it broke)
        // has been obeyed: nothing had run yet.
        return fw.mach_quit_signal ? 0 : -1;
    }
    starting = 0;
    if (mach_main_loop(&host)) {
        app_fini_drivers();
        return -1;
    }
    app_fini_drivers();
    link_close();
    return 0;
}
