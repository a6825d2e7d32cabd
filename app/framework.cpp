// app/framework.cpp - the framework's words and the calls the machines make
// into it: the end of a frame and the on-screen message. They sit in the
// core, below the machines; the request loop that calls into the machines
// (mach.cpp) sits above them. The shell's configuration words live here too,
// so that the machines and the CD-ROM drive can read them (the CD device, the
// headless mode) without linking the shell.
#include "app/app.h"
#include "app/mach.h"

FrameworkState fw;
ShellConfig shell;

int mach_end_frame(int width, int height) {
    int rc = 0;
    if (fw.mach_host_active.frame_callback) rc = fw.mach_host_active.frame_callback(width, height);
    // A core that set the run flag again on entry still stops for a pending request.
    if (fw.mach_request != 0 || fw.mach_quit_signal) fw.mach_running = 0;
    return rc;
}

void mach_post_message(const char* text) {
    fw.mach_message_text = text;
    fw.mach_message_frames = 100;
}

void mach_post_message_short(const char* text) {
    fw.mach_message_text = text;
    fw.mach_message_frames = 1;
}
