// app/mach.cpp - the request loop: detects the machine of an image, runs it
// until a front end posts a request, serves the request, runs it again. Every
// call into a machine is a switch on the machine kind.
#include "app/mach.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/audio.h"
#include "app/fio.h"
#include "app/font.h"
#include "app/record.h"
#include "app/settings.h"
#include "app/sndplay.h"
#include "app/util.h"
#include "fc/fc.h"
#include "game/game.h"
#include "gb/gb.h"
#include "host/link.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

namespace {

constexpr uint16_t kTextColours[4] = {0, 0, 0x1F, 0x7FFF};  // values 1-3: black, red, white
constexpr uint16_t kEraseColours[4] = {0, 0, 0, 0};

void copy_text(char* dst, const char* src) { std::snprintf(dst, 1024, "%s", src ? src : ""); }

// Name buffer for a request: the given name, or the active save path plus
// the request's default extension.
void name_request(char* dst, const char* name, const char* ext) {
    if (name) copy_text(dst, name);
    else std::snprintf(dst, 1024, "%s%s", fw.mach_host_active.save_path ? fw.mach_host_active.save_path : "", ext);
}

// A post writes the run flag first, the request code second.
bool post(int code) {
    if (fw.mach_request != 0) return false;
    fw.mach_running = 0;
    fw.mach_request = code;
    return true;
}

// One line on standard error when an image is not run: its name and why.
void report_image(const char* reason) {
    const char* name = fw.mach_host_active.name ? fw.mach_host_active.name : "";
    std::fprintf(stderr, "%s: %s\n", name, reason);
}

// What the detection found out about the image, beside its kind.
enum {
    IMAGE_KNOWN = 0,       // a kind forced or recognised, or the default "vorna" absent, no image named
    IMAGE_UNOPENABLE = 1,  // named, but missing, empty or not a regular file
    IMAGE_SHORT = 2,       // shorter than the 17 bytes of a header
    IMAGE_UNKNOWN = 3,     // neither its name nor its first bytes tell a kind
};

constexpr char kShortImage[] = "not an image of a known kind: shorter than 17 bytes";
constexpr char kUnknownImage[] =
    "not an image of a known kind: names ending in .pce or .rom (PC-Engine), .nes (Family Computer), "
    ".gb or .gbc (Game Boy), .smc or .smd (Super Famicom), or an iNES or QUOX sound-log header";

// The kind of the active host's image: the forced kind; else the iNES or
// sound-log magic of its first 17 bytes, over which the last three letters of
// a file's name take precedence; else the built-in game (kind 0).
int detect_image(int& verdict) {
    verdict = IMAGE_KNOWN;
    const MachineHost& h = fw.mach_host_active;
    int forced = int(h.flags & HOST_FORCE_MASK);
    if (forced >= 1 && forced <= 5) return forced;
    util_trace("Check ROM");
    if (fio_open_host(nullptr, 0) == 0) {
        // Without an image named, "vorna" that is not there is the usual start.
        const bool usual = fio_open_error() == FIO_MISSING && (h.flags & HOST_DEFAULT_NAME);
        if (!usual) verdict = IMAGE_UNOPENABLE;
        return MACH_GAME;
    }
    uint8_t head[17];
    util_trace("  Reading Header");
    if (fio_read(head, 17)) {
        util_trace("  ... Failed");
        fio_close_host();
        verdict = IMAGE_SHORT;
        return MACH_GAME;
    }
    int kind = MACH_GAME;
    if (std::memcmp(head, "QUOX Sound File ", 16) == 0) kind = MACH_SNDPLAY;
    else if (std::memcmp(head, "NES\x1A", 4) == 0) kind = MACH_FC;
    if (h.kind == HOST_FILE && h.name) {
        size_t n = std::strlen(h.name);
        auto lower = [&](size_t i) { char c = h.name[i]; return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        if (n >= 3) {
            char e[4] = {lower(n - 3), lower(n - 2), lower(n - 1), 0};
            if (!std::strcmp(e, "pce") || !std::strcmp(e, "rom")) kind = MACH_PCE;
            else if (!std::strcmp(e, "nes")) kind = MACH_FC;
            else if (!std::strcmp(e + 1, "gb") || !std::strcmp(e, "gbc")) kind = MACH_GB;
            else if (!std::strcmp(e, "smc") || !std::strcmp(e, "smd")) kind = MACH_SFC;
        }
    }
    util_trace("  Type = %d", kind);
    fio_close_host();
    if (kind == MACH_GAME) verdict = IMAGE_UNKNOWN;
    return kind;
}

// The reason a failed init is reported with: the image's own when it cannot
// be opened at all (for an image in memory: when it is empty).
const char* init_failure() {
    const uint32_t size = fio_open_host(nullptr, 0);
    const int error = fio_open_error();
    fio_close_host();
    return size ? "Init Error" : fio_open_error_text(error);
}

// The built-in game takes over after a failed init. It keeps the failed host
// (so it can replay one of its own state files given as the image) but its
// own states go to the default "vorna" save path, never over the image's.
int fall_back_to_game() {
    mach_fini();
    report_image(init_failure());
    mach_post_message("Init Error");
    fw.mach_kind = MACH_GAME;
    if (fw.mach_host_active.flags & HOST_COMPANION_WRITE) {
        char vorna[1024];
        app_make_save_path(vorna, "vorna");
        copy_text(fw.active_save, vorna);
        fw.mach_host_active.save_path = fw.active_save;
    }
    return game_init() ? -1 : 0;
}

// The running machine's state written to, or read from, the one open file.
// The sound-log player has no state; it counts as success.
int write_machine_state() {
    switch (fw.mach_kind) {
    case MACH_GAME: return game_save_state();
    case MACH_PCE: return pce_save_state();
    case MACH_FC: return fc_save_state();
    case MACH_GB: return gb_save_state();
    case MACH_SFC: return sfc_save_state();
    default: return 0;
    }
}

int read_machine_state() {
    switch (fw.mach_kind) {
    case MACH_GAME: return game_load_state();
    case MACH_PCE: return pce_load_state();
    case MACH_FC: return fc_load_state();
    case MACH_GB: return gb_load_state();
    case MACH_SFC: return sfc_load_state();
    default: return 0;
    }
}

// The machine's state kept in memory: true when the whole of it was written.
bool keep_state(std::vector<uint8_t>* buffer) {
    if (fio_open_memory(buffer, 1) == 0) return false;
    const int rc = write_machine_state();
    return fio_close_host() == 0 && rc == 0;
}

// A state load that fails part-way has already committed the units whose
// sections came before the failure. When the machine no longer writes the
// state it had before the load, that state is loaded back from memory, so
// that a failed load changes nothing in any unit.
void restore_state(std::vector<uint8_t>* before) {
    std::vector<uint8_t> now;
    if (keep_state(&now) && now == *before) return;
    if (fio_open_memory(before, 0) == 0 || read_machine_state()) util_trace("  Restore Error");
    fio_close_host();
}
// The link hands every message, and its connect notice, to the running
// machine through the loop; set before main runs, so before any link starts.
[[maybe_unused]] const bool link_hooked = (link_deliver = mach_link_receive, true);

void hand_link_notice() {
    if (!fw.link_notice_held) return;
    fw.link_notice_held = 0;
    mach_link_receive(fw.link_notice, 2);
}

}  // namespace

int mach_ext_is(const char* path, const char* ext) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return 1;
    size_t n = std::strlen(dot);
    if (n != std::strlen(ext)) return 1;
    for (size_t i = 0; i < n; i++) {
        char c = dot[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ext[i]) return 1;
    }
    return 0;
}

void mach_copy_host(MachineHost* dst, char* name_buf, char* save_buf, const MachineHost* src) {
    dst->name = name_buf;
    dst->save_path = save_buf;
    if (!src) return;
    dst->kind = src->kind;
    dst->data = src->data;
    dst->size = src->size;
    dst->flags = src->flags;
    dst->frame_callback = src->frame_callback;
    if (src->name && src->name != name_buf) copy_text(name_buf, src->name);
    if (src->save_path) {
        if (src->save_path != save_buf) copy_text(save_buf, src->save_path);
    } else {
        // The name with its last extension cut; a leading '.' is no extension.
        copy_text(save_buf, name_buf);
        char* dot = std::strrchr(save_buf, '.');
        if (dot && dot != save_buf) *dot = 0;
    }
}

int mach_detect_kind() {
    int verdict;
    return detect_image(verdict);
}

int mach_init() {
    fio_close_host();
    mach_copy_host(&fw.mach_host_active, fw.active_name, fw.active_save, &fw.mach_host_pending);
    int verdict = IMAGE_KNOWN;
    fw.mach_kind = detect_image(verdict);
    // A named image that cannot be opened fails like a machine whose init
    // fails: the caller names it, shows "Init Error" and starts the game.
    if (verdict == IMAGE_UNOPENABLE) return -1;
    int rc = 0;
    switch (fw.mach_kind) {
    case MACH_GAME: rc = game_init(); break;
    case MACH_PCE: rc = pce_init(); break;
    case MACH_FC: rc = fc_init(); break;
    case MACH_GB: rc = gb_init(); break;
    case MACH_SFC: rc = sfc_init(); break;
    case MACH_SNDPLAY: rc = sndplay_init(); break;
    }
    if (rc) return -1;
    // An image the game does not play back runs the game without a word on
    // the screen: standard error says why.
    if (verdict == IMAGE_SHORT) report_image(kShortImage);
    else if (verdict == IMAGE_UNKNOWN && !game_is_replay()) report_image(kUnknownImage);
    return 0;
}

void mach_fini() {
    fio_close_host();
    switch (fw.mach_kind) {
    case MACH_GAME: game_fini(); break;
    case MACH_PCE: pce_fini(); break;
    case MACH_FC: fc_fini(); break;
    case MACH_GB: gb_fini(); break;
    case MACH_SFC: sfc_fini(); break;
    case MACH_SNDPLAY: sndplay_fini(); break;
    }
}

void mach_reset() {
    switch (fw.mach_kind) {
    case MACH_GAME: game_reset(); break;
    case MACH_PCE: pce_reset(); break;
    case MACH_FC: fc_reset(); break;
    case MACH_GB: gb_reset(); break;
    case MACH_SFC: sfc_reset(); break;
    case MACH_SNDPLAY: sndplay_reset(); break;
    }
}

void mach_run() {
    switch (fw.mach_kind) {
    case MACH_GAME: game_run(); break;
    case MACH_PCE: pce_run(); break;
    case MACH_FC: fc_run(); break;
    case MACH_GB: gb_run(); break;
    case MACH_SFC: sfc_run(); break;
    case MACH_SNDPLAY: sndplay_run(); break;
    }
}

int mach_load_state() {
    AudioLock lock;
    util_trace("Load State");
    std::vector<uint8_t> before;
    const bool kept = keep_state(&before);
    if (fio_open(fw.state_name, 0) == 0) return -1;
    const int rc = read_machine_state();
    fio_close_host();
    if (rc && kept) restore_state(&before);
    return rc;
}

int mach_save_state() {
    AudioLock lock;
    if (fio_open(fw.state_name, 1) == 0) return -1;
    const int rc = write_machine_state();
    if (rc) fio_discard();  // the previous good file stays
    if (fio_close_host() && !rc) return -1;
    return rc;
}

int mach_main_loop(const MachineHost* host) {
    {
        AudioLock lock;   // every render looks at the recording
        fw.mach_record_mode = 0;
    }
    mach_copy_host(&fw.mach_host_pending, fw.pending_name, fw.pending_save, host);
    {
        AudioLock lock;  // the audio thread renders through the machine
        if (mach_init() && fall_back_to_game()) return -1;
    }
    fw.machine_up = 1;
    hand_link_notice();
    for (;;) {
        fw.mach_request = 0;
        fw.mach_running = -1;
        if (fw.mach_quit_signal) break;  // checked after both stores: a signal is never lost
        mach_run();
        switch (fw.mach_request) {
        case MACH_REQ_RELOAD: {
            AudioLock lock;
            mach_fini();
            if (mach_init() && fall_back_to_game()) {
                fw.machine_up = 0;
                return -1;
            }
            break;
        }
        case MACH_REQ_LOAD_STATE:
            if (mach_load_state()) mach_post_message("Load Error");
            break;
        case MACH_REQ_SAVE_STATE:
            if (mach_save_state()) mach_post_message("Save Error");
            break;
        case MACH_REQ_CAPTURE:
            mach_capture_begin();
            break;
        case MACH_REQ_RECORD: {
            AudioLock lock;
            if (mach_record_start()) mach_post_message("Rec. Error");
            break;
        }
        case MACH_REQ_RECORD_STOP: {
            AudioLock lock;
            mach_record_stop();
            break;
        }
        case MACH_REQ_RESET: {
            AudioLock lock;
            mach_reset();
            break;
        }
        default:
            goto quit;
        }
    }
quit:
    AudioLock lock;
    mach_fini();
    fw.machine_up = 0;
    return 0;
}

void mach_request_reset() { post(MACH_REQ_RESET); }

void mach_request_reload(const MachineHost* host) {
    if (post(MACH_REQ_RELOAD)) mach_copy_host(&fw.mach_host_pending, fw.pending_name, fw.pending_save, host);
}

void mach_request_load_state(const char* name) {
    if (post(MACH_REQ_LOAD_STATE)) name_request(fw.state_name, name, ".sta");
}

void mach_request_save_state(const char* name) {
    if (post(MACH_REQ_SAVE_STATE)) name_request(fw.state_name, name, ".sta");
}

void mach_request_capture(const char* name) {
    if (post(MACH_REQ_CAPTURE)) name_request(fw.capture_name, name, ".bmp");
}

void mach_request_record(const char* name) {
    if (post(MACH_REQ_RECORD)) name_request(fw.record_name, name, ".wav");
}

void mach_request_record_stop() { post(MACH_REQ_RECORD_STOP); }
void mach_request_quit() { post(MACH_REQ_QUIT); }

// Only plain stores: safe between any two instructions of the main thread.
void mach_signal_quit() {
    fw.mach_quit_signal = 1;
    fw.mach_running = 0;
    if (fw.mach_request == 0) fw.mach_request = MACH_REQ_QUIT;
}

int mach_present(FrameTarget* t) {
    int rc = -1;
    switch (fw.mach_kind) {
    case MACH_GAME: rc = game_frame_output(t); break;
    case MACH_PCE: rc = pce_video_frame_output(t); break;
    case MACH_FC: rc = fc_present_frame(t); break;
    case MACH_GB: rc = gb_present(t); break;
    case MACH_SFC: rc = sfc_present_frame(t); break;
    default: break;
    }
    if (rc) return rc;
    if (fw.mach_record_mode) {
        font_draw_text(t, 8, 8, "REC.", kTextColours);
        fw.mach_rec_shown = 1;
    } else if (fw.mach_rec_shown == 1) {
        font_draw_text(t, 8, 8, "REC.", kEraseColours);
        fw.mach_rec_shown = 0;
    }
    if (fw.mach_capture_pending) mach_capture_write(t);
    if (fw.mach_message_frames > 0) {
        if (fw.mach_message_text) font_draw_text(t, 8, 8, fw.mach_message_text, kTextColours);
        fw.mach_message_frames--;
        fw.mach_message_shown = 1;
    } else if (fw.mach_message_shown == 1) {
        if (fw.mach_message_text) font_draw_text(t, 8, 8, fw.mach_message_text, kEraseColours);
        fw.mach_message_shown = 0;
    }
    return 0;
}

namespace {

std::atomic<uint32_t> sound_requests{0};   // renders so far, from either thread

}  // namespace

uint32_t mach_sound_request_count() { return sound_requests.load(); }

int mach_render_sound(SoundRequest* req) {
    sound_requests.fetch_add(1);
    AudioLock lock;
    int rc = -1;
    switch (fw.mach_kind) {
    case MACH_PCE: rc = pce_psg_mix(req); break;
    case MACH_FC: rc = fc_apu_render(req); break;
    case MACH_GB: rc = gb_sound_mix(req); break;
    case MACH_SFC: rc = sfc_dsp_mix(req); break;
    case MACH_SNDPLAY: rc = sndplay_render_audio(req); break;
    default:
        // Silence over the whole buffer the drivers read: four bytes per sample frame.
        if (req->buffer && req->frames > 0) std::memset(req->buffer, 0, size_t(req->frames) * 4);
        rc = -1;
        break;
    }
    if (fw.mach_record_mode) mach_record_append(req);
    // Read by the machines' timers on the main thread while this runs on the
    // audio thread too.
    std::atomic_ref<int32_t>(fw.mach_short_chunk)
        .store((req->frames > 0 && req->rate / req->frames > 100) ? 1 : 0, std::memory_order_relaxed);
    return rc;
}

void mach_set_pads(const PadBlock* pads) {
    switch (fw.mach_kind) {
    case MACH_GAME: game_set_input(pads); break;
    case MACH_PCE: pce_pad_set_input(pads); break;
    case MACH_FC: fc_pad_frame(pads); break;
    case MACH_GB: gb_set_pads(pads); break;
    case MACH_SFC: sfc_pad_input(pads); break;
    default: break;
    }
}

void mach_link_receive(const uint8_t* bytes, int length) {
    if (!fw.machine_up) {
        // The connect notice of a link opened at start-up waits for the first machine.
        if (length >= 2 && bytes[0] == 0) {
            fw.link_notice[0] = bytes[0];
            fw.link_notice[1] = bytes[1];
            fw.link_notice_held = 1;
        }
        return;
    }
    switch (fw.mach_kind) {
    case MACH_PCE: pce_pad_link_message(bytes, length); break;
    case MACH_FC: fc_link_receive(bytes, length); break;
    case MACH_GB: gb_link_receive(bytes, length); break;
    case MACH_SFC: sfc_pad_link_message(bytes, length); break;
    default: break;
    }
}

int mach_get_setting(int id) {
    if (id == SETTING_FRAME_SKIP) return fw.mach_frame_skip;
    if (id == SETTING_GAME_HIGH_SCORE) return game_get_option(id);
    if (id >= SETTING_PCE_FIRST && id <= SETTING_PCE_LAST) return pce_get_option(id);
    if (id >= SETTING_FC_FIRST && id <= SETTING_FC_LAST) return fc_get_setting(id);
    if (id >= SETTING_GB_FIRST && id <= SETTING_GB_LAST) return gb_get_setting(id);
    if (id >= SETTING_SFC_FIRST && id <= SETTING_SFC_LAST) return sfc_get_setting(id);
    return 0;
}

void mach_set_setting(int id, int value) {
    if (id == SETTING_FRAME_SKIP) fw.mach_frame_skip = value;
    else if (id == SETTING_GAME_HIGH_SCORE) game_set_option(id, value);
    else if (id >= SETTING_PCE_FIRST && id <= SETTING_PCE_LAST) pce_set_option(id, value);
    else if (id >= SETTING_FC_FIRST && id <= SETTING_FC_LAST) fc_set_setting(id, value);
    else if (id >= SETTING_GB_FIRST && id <= SETTING_GB_LAST) gb_set_setting(id, value);
    else if (id >= SETTING_SFC_FIRST && id <= SETTING_SFC_LAST) sfc_set_setting(id, value);
}
