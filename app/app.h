// app/app.h - the shell: configuration, start-up, driver dispatch, pacing.
#pragma once

#include <cstdint>

#include "app/mach.h"

// Video driver ids (the order of the -v names) and sound driver ids.
enum { VID_X11 = 1, VID_SDL = 2, VID_AA = 3, VID_GTK = 4, VID_DOCK = 5, VID_SVGA = 6 };
enum { SND_OFF = 0, SND_OSS = 1, SND_SDL = 2 };

struct ShellConfig {
    int32_t app_size_factor = 1;
    int32_t app_scanlines = 0;
    int32_t app_auto_skip = 1;
    int32_t app_fast_forward = 0;
    int32_t app_pace_acc = 0;       // ms behind the 16 ms budget; negative means ahead
    int32_t app_key_timeout = 0;
    int32_t app_sound_on = 1;
    int32_t app_linear_interp = 1;
    int32_t app_stereo = 1;
    int32_t app_sound_driver = SND_OSS;
    int32_t app_link_port = 0;
    int32_t app_dock_mode = 0;      // 0 none, 1 start in the dock, 2 window with the tile ready
    int32_t app_active_video = VID_X11;
    int32_t app_selected_video = VID_X11;
    int32_t app_ppm_type = 0;
    int32_t app_last_width = 256, app_last_height = 240;
    int32_t app_last_ms = 0;
    uint8_t* app_ppm_buffer = nullptr;
    int32_t app_ppm_counter = 0;
    int32_t app_ppm_width = 320, app_ppm_height = 240;
    char app_cd_device[256] = "/dev/cdrom";
    char app_link_host[256] = {};
    char app_save_path[1024] = {};
    int32_t app_sound_paced = 0;    // a sound driver asked for the last frame's sound
};

extern ShellConfig shell;

// Clock used by the pacing, and its sleep; tests may replace them.
extern int32_t (*app_clock)();
extern void (*app_sleep)(int32_t ms);

int app_main(int argc, char** argv);
void app_print_usage(const char* prog);
int app_parse_options(int argc, char** argv);
int app_make_save_dir(char* dst, const char* image);
int app_make_save_path(char* dst, const char* image);
int app_open_file(const char* image);  // 0 posted (or ignored), -1 refused
void app_on_signal(int sig);
void app_install_signals();  // signals 1, 2, 3 and 15 post the quit request
int app_init_drivers();
void app_fini_drivers();
extern int app_image_index;  // argv index of the image operand after parsing, 0 none

int app_frame_callback(int width, int height);
int app_video_init();
void app_video_fini();
int app_video_draw();
void app_video_resize(int w, int h);
void app_set_screen_size(int w, int h);
int app_switch_dock(int to_dock);
int app_sound_init();
void app_sound_fini();
int app_sound_update();
int app_sound_control(int op, int value);
int app_joy_init();
void app_joy_fini();
void app_poll_input();
int32_t app_get_ms();
void app_pace_frame();

// Headless picture mode.
int app_ppm_run(const char* name, const char* save_path, int type);
int app_ppm_frame_callback(int width, int height);
void app_ppm_resize(int width, int height);
int app_ppm_draw();
void app_ppm_input();
int app_ppm_write();
