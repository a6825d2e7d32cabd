// host/gui.cpp - the GTK front end's main window: the picture in a drawing
// area under a Japanese or an English menu bar, the configurable keys, the
// help dialog and the file selector. There is no GTK main loop: the events
// are handled once per frame, after drawing, from the driver's operations.
#include "host/gui.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/app.h"
#include "app/mach.h"
#include "app/settings.h"
#include "host/link.h"

GuiKeyTable gui_keys = {{
    {0xff52, 0},      //  0 up
    {0xff54, 0},      //  1 down
    {0xff51, 0},      //  2 left
    {0xff53, 0},      //  3 right
    {'X', 'x'},       //  4 start
    {'Z', 'z'},       //  5 select
    {'V', 'v'},       //  6 first button
    {'C', 'c'},       //  7 second button
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // 8-13 extra buttons
    {'R', 'r'},       // 14 reset
    {0xffe1, 0},      // 15 fast-forward (Shift_L)
    {'S', 's'},       // 16 save state
    {'L', 'l'},       // 17 load state
}};

namespace {

constexpr unsigned kKeyEscape = 0xff1b;

// GDK event masks and GTK enums the window uses.
constexpr int kButtonPressMask = 1 << 8;
constexpr int kKeyReleaseMask = 1 << 11;
constexpr int kGtkWindowToplevel = 0;
constexpr int kResponseOk = -5;
constexpr int kResponseCancel = -6;

using MenuHandler = void (*)(void* data, unsigned action, DlGtkWidget* widget);

struct GuiState {
    int language = GUI_ENGLISH;
    int initialised = 0;
    DlGtkWidget* window = nullptr;
    DlGtkWidget* vbox = nullptr;
    DlGtkWidget* drawing_area = nullptr;
    DlGtkAccelGroup* accel = nullptr;
    DlGtkItemFactory* factory[2] = {};   // by language: <main-ja>, <main-en>
    DlGtkWidget* menubar[2] = {};
    // Radio items of the CPU and frame-skip groups that are never shown:
    // making one active clears its group's mark.
    DlGtkWidget* spare_cpu[2] = {};
    DlGtkWidget* spare_skip[2] = {};
    DlGdkVisual* visual = nullptr;
    DlGdkColormap* colormap = nullptr;   // only on 8-bit visuals
    DlGdkGC* gc = nullptr;
    DlGdkImage* image = nullptr;         // null until the first draw after init or resize
    int frame_width = 256, frame_height = 256;
    uint32_t pad = 0;
    int pause = 0;
    DlGtkWidget* help = nullptr;
    DlGtkWidget* file_selector = nullptr;
    int sync_guard = 0, language_guard = 0, skip_guard = 0;
    int quiet = 0;  // set while the menus are being brought up to the configuration
    int link_wait = 0;       // a link of the menu waits for its peer: 1 server, 2 client
    unsigned link_timer = 0; // the GLib timer that looks for the peer meanwhile
};

GuiState gui;

// ---- menu handlers ----------------------------------------------------

// A radio handler acts when its own item became active, never while the
// menus are only being set to show the configuration.
bool chosen(DlGtkWidget* item) { return !gui.quiet && item && dl_gtk.gtk_check_menu_item_get_active(item); }

// The running machine's save path (the built-in game that took over after a
// failed init has its own), followed by a suffix.
bool save_name(char* dst, const char* suffix) {
    const char* base = fw.mach_host_active.save_path ? fw.mach_host_active.save_path : shell.app_save_path;
    return std::snprintf(dst, 1024, "%s%s", base, suffix) < 1024;
}

void gui_menu_open(void*, unsigned, DlGtkWidget*) { gui_file_select_show(); }
void gui_menu_reset(void*, unsigned, DlGtkWidget*) { mach_request_reset(); }

void gui_menu_save_slot(void*, unsigned slot, DlGtkWidget*) {
    char name[1024], suffix[8];
    std::snprintf(suffix, sizeof suffix, ".st%u", slot % 10);
    if (save_name(name, suffix)) mach_request_save_state(name);
    else mach_post_message("Save Error");
}

void gui_menu_load_slot(void*, unsigned slot, DlGtkWidget*) {
    char name[1024], suffix[8];
    std::snprintf(suffix, sizeof suffix, ".st%u", slot % 10);
    if (save_name(name, suffix)) mach_request_load_state(name);
    else mach_post_message("Load Error");
}

void gui_menu_capture(void*, unsigned, DlGtkWidget*) {
    char name[1024];
    if (save_name(name, ".bmp")) mach_request_capture(name);
    else mach_post_message("Capture Error");
}

// Action 0 WAV, 1 raw samples.
void gui_menu_record(void*, unsigned raw, DlGtkWidget*) {
    char name[1024];
    if (save_name(name, raw ? ".raw" : ".wav")) mach_request_record(name);
    else mach_post_message("Rec. Error");
}

void gui_menu_record_stop(void*, unsigned, DlGtkWidget*) { mach_request_record_stop(); }

// A link started from the menu waits for its peer without holding the
// window: a timer looks for the peer while the events are handled (the
// machine runs on), and the title says what is awaited, or why a client
// could not connect. Choosing the same item again, Close, or closing the
// window ends the wait.
enum { LINK_IDLE = 0, LINK_SERVER = 1, LINK_CLIENT = 2 };
enum { TITLE_PLAIN, TITLE_SERVER_WAITS, TITLE_CLIENT_CONNECTS, TITLE_CLIENT_FAILED };
constexpr unsigned kLinkTimerMs = 50;

uint16_t link_port() { return uint16_t(shell.app_link_port ? shell.app_link_port : 9000); }

// The main window's title: plain, or what a link of the menu is doing.
void show_link_title(int what) {
    char title[600] = "Shooting Game";
    const bool ja = gui.language == GUI_JAPANESE;
    const char* host = shell.app_link_host;
    const unsigned port = link_port();
    switch (what) {
    case TITLE_SERVER_WAITS:
        std::snprintf(title, sizeof title,
                      ja ? "Shooting Game - ポート %u で接続を待っています" : "Shooting Game - waiting for a peer on port %u",
                      port);
        break;
    case TITLE_CLIENT_CONNECTS:
        std::snprintf(title, sizeof title, ja ? "Shooting Game - %s:%u に接続しています" : "Shooting Game - connecting to %s:%u",
                      host, port);
        break;
    case TITLE_CLIENT_FAILED:
        if (!host[0]) {  // nothing to connect to: the command line names the host
            std::snprintf(title, sizeof title, "%s",
                          ja ? "Shooting Game - 接続先のホストがありません: -H で指定します"
                             : "Shooting Game - no host to connect to: -H names it");
            break;
        }
        std::snprintf(title, sizeof title,
                      ja ? "Shooting Game - %s:%u に接続できません: %s" : "Shooting Game - cannot connect to %s:%u: %s",
                      host, port, link_client_failure());
        break;
    default: break;
    }
    if (gui.window) dl_gtk.gtk_window_set_title(gui.window, title);
}

void end_link_wait() {
    if (gui.link_timer) dl_glib.g_source_remove(gui.link_timer);
    gui.link_timer = 0;
    gui.link_wait = LINK_IDLE;
    show_link_title(TITLE_PLAIN);
}

// The started link is given up (it has no peer yet).
void cancel_link_wait() {
    if (gui.link_wait == LINK_IDLE) return;
    end_link_wait();
    link_close();
}

int link_timer_tick(void*) {
    const int state = link_pending(0);
    if (state == 0) return 1;            // still waiting: the timer goes on
    const int side = gui.link_wait;
    gui.link_timer = 0;                  // it ends with this call
    end_link_wait();
    if (state < 0 && side == LINK_CLIENT) show_link_title(TITLE_CLIENT_FAILED);
    return 0;
}

void begin_link_wait(int side) {
    gui.link_wait = side;
    show_link_title(side == LINK_SERVER ? TITLE_SERVER_WAITS : TITLE_CLIENT_CONNECTS);
    gui.link_timer = dl_glib.g_timeout_add(kLinkTimerMs, link_timer_tick, nullptr);
}

// Ends whatever the menu's link has going (a wait for a peer, a failure in
// the title) before the next link action.
void end_menu_link() {
    cancel_link_wait();
    show_link_title(TITLE_PLAIN);
}

void gui_menu_link_server(void*, unsigned, DlGtkWidget*) {
    const bool again = gui.link_wait == LINK_SERVER;
    end_menu_link();
    if (!again && link_server_listen(link_port()) == 0) begin_link_wait(LINK_SERVER);
}

void gui_menu_link_client(void*, unsigned, DlGtkWidget*) {
    const bool again = gui.link_wait == LINK_CLIENT;
    end_menu_link();
    if (again) return;
    if (link_client_connect(shell.app_link_host, link_port()) == 0) begin_link_wait(LINK_CLIENT);
    else show_link_title(TITLE_CLIENT_FAILED);
}

void gui_menu_link_close(void*, unsigned, DlGtkWidget*) {
    end_menu_link();
    link_close();
}

void gui_menu_minimize(void*, unsigned, DlGtkWidget*) {
    if (shell.app_dock_mode) app_switch_dock(1);
}

void gui_menu_exit(void*, unsigned, DlGtkWidget*) { mach_request_quit(); }

void gui_menu_language(void*, unsigned language, DlGtkWidget* item) {
    if (chosen(item)) gui_set_language(int(language));
}

void gui_menu_set_size(void*, unsigned, DlGtkWidget* item) {
    if (chosen(item)) gui_set_size(1, 0);
}
void gui_menu_set_size_2x(void*, unsigned, DlGtkWidget* item) {
    if (chosen(item)) gui_set_size(2, 0);
}
void gui_menu_set_size_scanlines(void*, unsigned, DlGtkWidget* item) {
    if (chosen(item)) gui_set_size(2, 1);
}

void gui_menu_cpu_speed(void*, unsigned khz, DlGtkWidget* item) {
    if (!chosen(item)) return;
    mach_set_setting(SETTING_PCE_CPU_KHZ, int(khz));
    gui_sync_menus();
    gui_sync_settings();
}

// Choosing Auto switches the automatic frame skip on; choosing a number
// fixes the skip at it. Leaving an item (the other one of the pair that the
// radio group runs) changes nothing.
void gui_menu_skip_auto(void*, unsigned, DlGtkWidget* item) {
    if (!chosen(item) || gui.skip_guard) return;
    gui.skip_guard = 1;
    shell.app_auto_skip = 1;
    gui.skip_guard = 0;
    gui_sync_menus();
    gui_sync_settings();
}

void gui_menu_skip(void*, unsigned frames, DlGtkWidget* item) {
    if (!chosen(item) || gui.skip_guard) return;
    gui.skip_guard = 1;
    mach_set_setting(SETTING_FRAME_SKIP, int(frames));
    shell.app_auto_skip = 0;
    gui.skip_guard = 0;
    gui_sync_menus();
    gui_sync_settings();
}

void gui_menu_sound(void*, unsigned on, DlGtkWidget* item) {
    if (!chosen(item)) return;
    shell.app_sound_on = int(on);
    gui_sync_menus();
    gui_sync_settings();
}

void gui_menu_details(void*, unsigned, DlGtkWidget*) { gui_settings_show(); }
void gui_menu_help(void*, unsigned, DlGtkWidget*) { gui_help_show(); }

// ---- the two menu bars ------------------------------------------------

// One row of both bars: the English and the Japanese path (null: that bar
// has no such row), accelerator, handler, the action each bar passes, and
// each bar's item type (null a plain item; a path joins that radio group).
struct MenuRow {
    const char* en;
    const char* ja;
    const char* accel;
    MenuHandler handler;
    unsigned en_action, ja_action;
    const char* en_type;
    const char* ja_type;
};

constexpr const char* kBranch = "<Branch>";
constexpr const char* kSeparator = "<Separator>";
constexpr const char* kRadio = "<RadioItem>";

constexpr MenuRow branch(const char* en, const char* ja) { return {en, ja, nullptr, nullptr, 0, 0, kBranch, kBranch}; }
constexpr MenuRow sep(const char* en, const char* ja) { return {en, ja, nullptr, nullptr, 0, 0, kSeparator, kSeparator}; }
constexpr MenuRow item(const char* en, const char* ja, MenuHandler h, unsigned action = 0, const char* accel = nullptr) {
    return {en, ja, accel, h, action, action, nullptr, nullptr};
}
// A radio item: the first of a group has no group path.
constexpr MenuRow radio(const char* en, const char* ja, MenuHandler h, unsigned action, const char* en_group,
                        const char* ja_group) {
    return {en, ja, nullptr, h, action, action, en_group ? en_group : kRadio, ja_group ? ja_group : kRadio};
}

constexpr const char* kSizeEn = "/Settings/Screen Size/1x";
constexpr const char* kSizeJa = "/設定(S)/スクリーンサイズ(S)/標準";
constexpr const char* kCpuEn = "/Settings/TG-16 CPU/1.79 MHz";
constexpr const char* kCpuJa = "/設定(S)/CPU速度/1.79 MHz";
constexpr const char* kSkipEn = "/Settings/Frame Skip/Auto";
constexpr const char* kSkipJa = "/設定(S)/フレームスキップ(F)/Auto";
constexpr const char* kSoundEn = "/Settings/Sound/ON";
constexpr const char* kSoundJa = "/設定(S)/サウンド(M)/ON";

constexpr MenuRow kMenuRows[] = {
    branch("/_File", "/ファイル(_F)"),
    item("/File/_Open", "/ファイル(F)/開く(_O)", gui_menu_open),
    item("/File/_Reset", "/ファイル(F)/リセット(_R)", gui_menu_reset),
    sep("/File/sep1", "/ファイル(F)/sep1"),
    branch("/File/_Save State", "/ファイル(F)/セーブ(_S)"),
    item("/File/Save State/Slot _1", "/ファイル(F)/セーブ(S)/書き込み_1", gui_menu_save_slot, 1, "F1"),
    item("/File/Save State/Slot _2", "/ファイル(F)/セーブ(S)/書き込み_2", gui_menu_save_slot, 2, "F2"),
    item("/File/Save State/Slot _3", "/ファイル(F)/セーブ(S)/書き込み_3", gui_menu_save_slot, 3, "F3"),
    item("/File/Save State/Slot _4", "/ファイル(F)/セーブ(S)/書き込み_4", gui_menu_save_slot, 4, "F4"),
    item("/File/Save State/Slot _5", "/ファイル(F)/セーブ(S)/書き込み_5", gui_menu_save_slot, 5, "F5"),
    branch("/File/_Load State", "/ファイル(F)/リプレイ(_L)"),
    item("/File/Load State/Slot _1", "/ファイル(F)/リプレイ(L)/読み込み_1", gui_menu_load_slot, 1, "F6"),
    item("/File/Load State/Slot _2", "/ファイル(F)/リプレイ(L)/読み込み_2", gui_menu_load_slot, 2, "F7"),
    item("/File/Load State/Slot _3", "/ファイル(F)/リプレイ(L)/読み込み_3", gui_menu_load_slot, 3, "F8"),
    item("/File/Load State/Slot _4", "/ファイル(F)/リプレイ(L)/読み込み_4", gui_menu_load_slot, 4, "F9"),
    item("/File/Load State/Slot _5", "/ファイル(F)/リプレイ(L)/読み込み_5", gui_menu_load_slot, 5, "F10"),
    branch("/File/_Capture Screen", "/ファイル(F)/画面保存(_C)"),
    item("/File/Capture Screen/_BMP Format", "/ファイル(F)/画面保存(C)/_BMP 形式", gui_menu_capture),
    branch("/File/_Record Sound", "/ファイル(F)/録音(_R)"),
    item("/File/Record Sound/_WAV Format", "/ファイル(F)/録音(R)/_WAV 形式", gui_menu_record, 0),
    item("/File/Record Sound/_Raw Data", "/ファイル(F)/録音(R)/生形式(_R)", gui_menu_record, 1),
    sep("/File/Record Sound/sep", "/ファイル(F)/録音(R)/sep"),
    item("/File/Record Sound/_Stop", "/ファイル(F)/録音(R)/停止(_S)", gui_menu_record_stop),
    branch("/File/_Communication", "/ファイル(F)/通信(_C)"),
    item("/File/Communication/_Server", "/ファイル(F)/通信(C)/サーバ(_S)", gui_menu_link_server),
    item("/File/Communication/_Client", "/ファイル(F)/通信(C)/クライアント(_C)", gui_menu_link_client),
    sep("/File/Communication/sep", "/ファイル(F)/通信(C)/sep"),
    item("/File/Communication/C_lose", "/ファイル(F)/通信(C)/切断(_L)", gui_menu_link_close),
    sep("/File/sep2", "/ファイル(F)/sep2"),
    item("/File/_Minimize", "/ファイル(F)/最小化(_M)", gui_menu_minimize),
    item("/File/E_xit", "/ファイル(F)/終了(_Q)", gui_menu_exit),
    branch("/_Settings", "/設定(_S)"),
    branch("/Settings/_Language", "/設定(S)/_Language"),
    // The bars list their own language first.
    {"/Settings/Language/_English", "/設定(S)/Language/日本語(_J)", nullptr, gui_menu_language, 1, 0, kRadio, kRadio},
    {"/Settings/Language/_Japanese", "/設定(S)/Language/English", nullptr, gui_menu_language, 0, 1,
     "/Settings/Language/English", "/設定(S)/Language/日本語(J)"},
    sep("/Settings/sep1", "/設定(S)/sep1"),
    branch("/Settings/_Screen Size", "/設定(S)/スクリーンサイズ(_S)"),
    radio("/Settings/Screen Size/_1x", "/設定(S)/スクリーンサイズ(S)/標準", gui_menu_set_size, 0, nullptr, nullptr),
    radio("/Settings/Screen Size/_2x", "/設定(S)/スクリーンサイズ(S)/2倍", gui_menu_set_size_2x, 0, kSizeEn, kSizeJa),
    radio("/Settings/Screen Size/2x (_scanlines)", "/設定(S)/スクリーンサイズ(S)/2倍(間抜け)", gui_menu_set_size_scanlines, 0,
          kSizeEn, kSizeJa),
    branch("/Settings/TG-16 _CPU", "/設定(S)/_CPU速度"),
    item(nullptr, "/設定(S)/CPU速度/PC-Engine の", nullptr),
    item(nullptr, "/設定(S)/CPU速度/CPU の設定です", nullptr),
    sep(nullptr, "/設定(S)/CPU速度/sep1"),
    radio("/Settings/TG-16 CPU/1.79 MHz", "/設定(S)/CPU速度/1.79 MHz", gui_menu_cpu_speed, 1790, nullptr, nullptr),
    radio("/Settings/TG-16 CPU/3.58 MHz (LOW)", "/設定(S)/CPU速度/3.58 MHz (LOW)", gui_menu_cpu_speed, 3580, kCpuEn, kCpuJa),
    radio("/Settings/TG-16 CPU/5.37 MHz", "/設定(S)/CPU速度/5.37 MHz", gui_menu_cpu_speed, 5370, kCpuEn, kCpuJa),
    radio("/Settings/TG-16 CPU/7.16 MHz", "/設定(S)/CPU速度/7.16 MHz", gui_menu_cpu_speed, 7160, kCpuEn, kCpuJa),
    radio("/Settings/TG-16 CPU/10.74 MHz", "/設定(S)/CPU速度/10.74 MHz", gui_menu_cpu_speed, 10740, kCpuEn, kCpuJa),
    radio("/Settings/TG-16 CPU/14.32 MHz", "/設定(S)/CPU速度/14.32 MHz", gui_menu_cpu_speed, 14320, kCpuEn, kCpuJa),
    radio("/Settings/TG-16 CPU/21.48 MHz (HIGH)", "/設定(S)/CPU速度/21.48 MHz (HIGH)", gui_menu_cpu_speed, 21480, kCpuEn,
          kCpuJa),
    branch("/Settings/_Frame Skip", "/設定(S)/フレームスキップ(_F)"),
    radio("/Settings/Frame Skip/_Auto", "/設定(S)/フレームスキップ(F)/_Auto", gui_menu_skip_auto, 0, nullptr, nullptr),
    sep("/Settings/Frame Skip/sep", "/設定(S)/フレームスキップ(F)/sep"),
    radio("/Settings/Frame Skip/_0", "/設定(S)/フレームスキップ(F)/_0", gui_menu_skip, 0, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_1", "/設定(S)/フレームスキップ(F)/_1", gui_menu_skip, 1, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_2", "/設定(S)/フレームスキップ(F)/_2", gui_menu_skip, 2, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_3", "/設定(S)/フレームスキップ(F)/_3", gui_menu_skip, 3, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_4", "/設定(S)/フレームスキップ(F)/_4", gui_menu_skip, 4, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_6", "/設定(S)/フレームスキップ(F)/_6", gui_menu_skip, 6, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/_8", "/設定(S)/フレームスキップ(F)/_8", gui_menu_skip, 7, kSkipEn, kSkipJa),  // "8" skips 7
    radio("/Settings/Frame Skip/10", "/設定(S)/フレームスキップ(F)/10", gui_menu_skip, 10, kSkipEn, kSkipJa),
    radio("/Settings/Frame Skip/100", "/設定(S)/フレームスキップ(F)/100", gui_menu_skip, 100, kSkipEn, kSkipJa),
    branch("/Settings/S_ound", "/設定(S)/サウンド(_M)"),
    radio("/Settings/Sound/_ON", "/設定(S)/サウンド(M)/_ON", gui_menu_sound, 1, nullptr, nullptr),
    radio("/Settings/Sound/O_FF", "/設定(S)/サウンド(M)/O_FF", gui_menu_sound, 0, kSoundEn, kSoundJa),
    sep("/Settings/sep2", "/設定(S)/sep2"),
    item("/Settings/_Details", "/設定(S)/詳細(_D)", gui_menu_details),
    branch("/_Help", "/ヘルプ(_H)"),
    item("/Help/_Help", "/ヘルプ(H)/ヘルプ(_H)", gui_menu_help),
};

constexpr int kMenuRowCount = int(sizeof kMenuRows / sizeof kMenuRows[0]);

// The factory rows of each bar, built from the table above.
struct MenuBars {
    DlGtkItemFactoryEntry rows[2][kMenuRowCount];
    int count[2];
};

MenuBars bars = [] {
    MenuBars b{};
    for (const MenuRow& r : kMenuRows) {
        for (int lang : {GUI_JAPANESE, GUI_ENGLISH}) {
            const char* path = lang == GUI_JAPANESE ? r.ja : r.en;
            if (!path) continue;
            DlGtkItemFactoryEntry& e = b.rows[lang][b.count[lang]++];
            e.path = path;
            e.accelerator = r.accel;
            e.callback = r.handler;
            e.callback_action = lang == GUI_JAPANESE ? r.ja_action : r.en_action;
            e.item_type = lang == GUI_JAPANESE ? r.ja_type : r.en_type;
            e.extra_data = nullptr;
        }
    }
    return b;
}();

// A path as the item factory looks it up: without the mnemonic marks.
std::string plain_path(const char* path) {
    std::string s;
    for (const char* p = path; *p; p++)
        if (*p != '_') s += *p;
    return s;
}

// The item of a bar whose row has this handler and (for action >= 0) action.
DlGtkWidget* find_item(int lang, MenuHandler handler, long action = -1) {
    for (int i = 0; i < bars.count[lang]; i++) {
        const DlGtkItemFactoryEntry& e = bars.rows[lang][i];
        if (e.callback == handler && (action < 0 || long(e.callback_action) == action))
            return dl_gtk.gtk_item_factory_get_widget(gui.factory[lang], plain_path(e.path).c_str());
    }
    return nullptr;
}

void set_item(DlGtkWidget* item) {
    if (item) dl_gtk.gtk_check_menu_item_set_active(item, 1);
}

// Marks no item of the group: the group's unseen spare item takes the mark.
void gui_clear_radio_group(DlGtkWidget* spare) { set_item(spare); }

DlGtkWidget* make_spare(DlGtkWidget* first_of_group) {
    if (!first_of_group) return nullptr;
    DlGtkWidget* spare = dl_gtk.gtk_radio_menu_item_new(dl_gtk.gtk_radio_menu_item_get_group(first_of_group));
    if (spare) dl_glib.g_object_ref_sink(spare);
    return spare;
}

// ---- window signal handlers -------------------------------------------

void draw_image() {
    DlGdkWindow* w = dl_gtk.gtk_widget_get_window(gui.drawing_area);
    if (!w || !gui.image || !gui.gc) return;
    dl_gdk.gdk_draw_image(w, gui.gc, gui.image, 0, 0, 0, 0, gui.image->width, gui.image->height);
}

int gui_expose(DlGtkWidget*, void*, void*) {
    draw_image();
    return 0;
}

int gui_button_press(DlGtkWidget*, void*, void*) { return 0; }

void gui_help_close(DlGtkWidget*, void*) {
    if (gui.help) dl_gtk.gtk_widget_destroy(gui.help);
}
void gui_help_destroyed(DlGtkWidget*, void*) { gui.help = nullptr; }

void gui_file_response(DlGtkWidget*, int response, void*) {
    if (response == kResponseOk) gui_file_ok();
    else if (response == kResponseCancel && gui.file_selector) dl_gtk.gtk_widget_hide(gui.file_selector);
}
void gui_file_destroyed(DlGtkWidget*, void*) { gui.file_selector = nullptr; }

// The wake-up that lets a paused poll look at the request flags.
int pause_tick(void*) { return 1; }

// Without a window manager nobody installs a window's colormap: the cube is
// installed here. Its entries outside the cube take the screen's default
// colours, so that the menus and the rest of the screen keep theirs.
void install_colour_cube() {
    auto* d = static_cast<Display*>(dl_gdk.gdk_x11_get_default_xdisplay());
    const Colormap cube = dl_gdk.gdk_x11_colormap_get_xcolormap(gui.colormap);
    if (!d || !cube) return;
    XColor others[40];
    int n = 0;
    for (unsigned long pixel = 0; pixel < 256; pixel++) {
        if (pixel >= 10 && pixel <= 225) continue;
        others[n].pixel = pixel;
        others[n++].flags = DoRed | DoGreen | DoBlue;
    }
    XQueryColors(d, DefaultColormap(d, DefaultScreen(d)), others, n);
    for (int i = 0; i < n; i++) others[i].flags = DoRed | DoGreen | DoBlue;
    XStoreColors(d, cube, others, n);
    XInstallColormap(d, cube);
    XFlush(d);
}

void raise_window(DlGtkWidget* w) {
    if (DlGdkWindow* win = dl_gtk.gtk_widget_get_window(w)) dl_gdk.gdk_window_raise(win);
}

void gui_create_main_window() {
    const char* lang = std::getenv("LANG");
    gui.language = lang && std::strncmp(lang, "ja", 2) == 0 ? GUI_JAPANESE : GUI_ENGLISH;

    gui.window = dl_gtk.gtk_window_new(kGtkWindowToplevel);
    gui.vbox = dl_gtk.gtk_vbox_new(0, 0);
    dl_gtk.gtk_container_add(gui.window, gui.vbox);
    gui.accel = dl_gtk.gtk_accel_group_new();
    dl_gtk.gtk_window_add_accel_group(gui.window, gui.accel);

    for (int l : {GUI_JAPANESE, GUI_ENGLISH}) {
        gui.factory[l] = dl_gtk.gtk_item_factory_new(dl_gtk.gtk_menu_bar_get_type(),
                                                     l == GUI_JAPANESE ? "<main-ja>" : "<main-en>", gui.accel);
        dl_gtk.gtk_item_factory_create_items(gui.factory[l], unsigned(bars.count[l]), bars.rows[l], nullptr);
        gui.menubar[l] = dl_gtk.gtk_item_factory_get_widget(gui.factory[l], l == GUI_JAPANESE ? "<main-ja>" : "<main-en>");
        gui.spare_cpu[l] = make_spare(find_item(l, gui_menu_cpu_speed, 1790));
        gui.spare_skip[l] = make_spare(find_item(l, gui_menu_skip_auto));
    }
    for (const char* path : {"/設定(S)/CPU速度/PC-Engine の", "/設定(S)/CPU速度/CPU の設定です"})
        if (DlGtkWidget* w = dl_gtk.gtk_item_factory_get_widget(gui.factory[GUI_JAPANESE], path))
            dl_gtk.gtk_widget_set_sensitive(w, 0);

    gui_sync_menus();

    for (int l : {GUI_JAPANESE, GUI_ENGLISH}) dl_gtk.gtk_box_pack_start(gui.vbox, gui.menubar[l], 0, 0, 0);
    dl_gtk.gtk_widget_show(gui.menubar[gui.language]);

    gui.drawing_area = dl_gtk.gtk_drawing_area_new();
    dl_gtk.gtk_widget_set_usize(gui.drawing_area, 256, 256);
    dl_gtk.gtk_box_pack_start(gui.vbox, gui.drawing_area, 0, 0, 0);

    dl_gtk.gtk_widget_set_events(gui.window, kKeyReleaseMask);
    dl_gtk.gtk_widget_set_events(gui.drawing_area, kButtonPressMask);
    gui_connect(gui.drawing_area, "expose_event", DlGCallback(gui_expose), nullptr);
    gui_connect(gui.drawing_area, "button_press_event", DlGCallback(gui_button_press), nullptr);
    gui_connect(gui.window, "key_press_event", DlGCallback(gui_key_press), nullptr);
    gui_connect(gui.window, "key_release_event", DlGCallback(gui_key_release), nullptr);
    gui_connect(gui.window, "delete_event", DlGCallback(gui_on_delete), nullptr);

    dl_gtk.gtk_window_set_policy(gui.window, 1, 1, 1);
    dl_gtk.gtk_window_set_title(gui.window, "Shooting Game");

    if (!gui.visual) gui.visual = dl_gdk.gdk_rgb_get_visual();
    dl_gtk.gtk_widget_show(gui.drawing_area);
    dl_gtk.gtk_widget_show(gui.vbox);

    if (gui.visual && gui.visual->depth == 8) {
        gui.colormap = dl_gdk.gdk_colormap_new(gui.visual, 1);
        dl_gtk.gtk_widget_show(gui.window);
        // The top-level window and the picture's own take the cube.
        for (DlGtkWidget* w : {gui.window, gui.drawing_area}) {
            if (DlGdkWindow* win = dl_gtk.gtk_widget_get_window(w)) dl_gdk.gdk_drawable_set_colormap(win, gui.colormap);
        }
        DlGdkColor colours[226] = {};
        for (int n = 10; n < 226; n++) {
            int i = n - 10;
            colours[n].pixel = uint32_t(n);
            colours[n].red = uint16_t((i % 6) * 0x3300);
            colours[n].green = uint16_t(((i / 6) % 6) * 0x3300);
            colours[n].blue = uint16_t((i / 36) * 0x3300);
        }
        for (int n = 0; n < 10; n++) colours[n].pixel = uint32_t(n);
        dl_gdk.gdk_colors_store(gui.colormap, colours, 226);
        install_colour_cube();
    }
}

}  // namespace

// ---- shared with the notebook -----------------------------------------

int gui_load_libraries() {
    if (dl_load_xext()) return -1;
    if (dl_load_glib()) return -1;
    if (dl_load_gdk()) return -1;
    if (dl_load_gtk()) return -1;
    return 0;
}

void gui_connect(DlGtkWidget* widget, const char* signal, DlGCallback handler, void* data, int after) {
    dl_glib.g_signal_connect_data(widget, signal, handler, data, nullptr, after ? DL_G_CONNECT_AFTER : 0);
}

int gui_language() { return gui.language; }
int gui_frame_width() { return gui.frame_width; }
int gui_frame_height() { return gui.frame_height; }

void gui_pump_events() {
    while (dl_gtk.gtk_events_pending()) dl_gtk.gtk_main_iteration();
}

int gui_pause_flag(int value) {
    if (value >= 0) gui.pause = value;
    return gui.pause;
}

int gui_skip_guard(int value) {
    if (value >= 0) gui.skip_guard = value;
    return gui.skip_guard;
}

// The drawing area takes the picture's size and the window follows it, in
// both directions.
void gui_reset_image() {
    if (gui.drawing_area) {
        int f = shell.app_size_factor;
        dl_gtk.gtk_widget_set_usize(gui.drawing_area, f * gui.frame_width, f * gui.frame_height);
        DlGtkRequisition req{};
        dl_gtk.gtk_widget_size_request(gui.window, &req);
        if (req.width > 0 && req.height > 0) dl_gtk.gtk_window_resize(gui.window, req.width, req.height);
    }
    if (gui.image) dl_gdk.gdk_image_unref(gui.image);
    gui.image = nullptr;
}

void gui_set_size(int factor, int scanlines) {
    shell.app_size_factor = factor;
    shell.app_scanlines = scanlines;
    gui_reset_image();
    gui_sync_menus();
    gui_sync_settings();
}

// Brings both bars up to the configuration. Only the marks change: no
// handler acts meanwhile, so a fixed frame skip stays fixed.
void gui_sync_menus() {
    if (gui.sync_guard || !gui.factory[0] || !gui.factory[1]) return;
    gui.sync_guard = 1;
    gui.quiet = 1;
    for (int l : {GUI_JAPANESE, GUI_ENGLISH}) {
        set_item(find_item(l, gui_menu_language, gui.language));

        if (shell.app_size_factor == 1) set_item(find_item(l, gui_menu_set_size));
        else if (shell.app_scanlines == 1) set_item(find_item(l, gui_menu_set_size_scanlines));
        else set_item(find_item(l, gui_menu_set_size_2x));

        if (shell.app_auto_skip) {
            set_item(find_item(l, gui_menu_skip_auto));
        } else {
            int skip = mach_get_setting(SETTING_FRAME_SKIP);
            DlGtkWidget* w = skip >= 0 ? find_item(l, gui_menu_skip, skip) : nullptr;
            if (w) set_item(w);
            else gui_clear_radio_group(gui.spare_skip[l]);
        }

        int khz = mach_get_setting(SETTING_PCE_CPU_KHZ);
        DlGtkWidget* cpu = khz > 0 ? find_item(l, gui_menu_cpu_speed, khz) : nullptr;
        if (cpu) set_item(cpu);
        else gui_clear_radio_group(gui.spare_cpu[l]);

        set_item(find_item(l, gui_menu_sound, shell.app_sound_on ? 1 : 0));

        if (DlGtkWidget* w = find_item(l, gui_menu_minimize)) dl_gtk.gtk_widget_set_sensitive(w, shell.app_dock_mode != 0);
    }
    gui.quiet = 0;
    gui.sync_guard = 0;
}

void gui_set_language(int language) {
    if (gui.language_guard) return;
    gui.language_guard = 1;
    gui.language = language == GUI_JAPANESE ? GUI_JAPANESE : GUI_ENGLISH;
    if (gui.menubar[0] && gui.menubar[1]) {
        dl_gtk.gtk_widget_show(gui.menubar[gui.language]);
        dl_gtk.gtk_widget_hide(gui.menubar[1 - gui.language]);
    }
    gui_sync_menus();
    gui_relabel_all();
    gui.language_guard = 0;
}

DlGtkWidget* gui_pixmap_from_xpm(DlGtkWidget* widget, char** xpm) {
    DlGdkWindow* mask = nullptr;
    DlGdkWindow* win = widget ? dl_gtk.gtk_widget_get_window(widget) : nullptr;
    DlGdkWindow* pixmap = dl_gdk.gdk_pixmap_colormap_create_from_xpm_d(win, dl_gtk.gtk_widget_get_default_colormap(),
                                                                      &mask, nullptr, xpm);
    if (!pixmap) return nullptr;
    return dl_gtk.gtk_pixmap_new(pixmap, mask);
}

const DlGtkItemFactoryEntry* gui_menu_rows(int language, int* count) {
    int l = language == GUI_JAPANESE ? GUI_JAPANESE : GUI_ENGLISH;
    if (count) *count = bars.count[l];
    return bars.rows[l];
}

DlGtkItemFactory* gui_menu_factory(int language) { return gui.factory[language == GUI_JAPANESE ? 0 : 1]; }
DlGtkWidget* gui_main_window() { return gui.window; }
DlGtkWidget* gui_drawing_area() { return gui.drawing_area; }
DlGtkWidget* gui_help_dialog() { return gui.help; }
DlGtkWidget* gui_file_selector() { return gui.file_selector; }

// ---- keys -------------------------------------------------------------

namespace {

// The order in which the slots are tried, and what slots 0-13 set.
constexpr int kSlotOrder[GUI_KEY_SLOTS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 4, 5, 14, 16, 17, 15};
constexpr uint32_t kSlotBits[14] = {0x10, 0x20, 0x40, 0x80, 0x08, 0x04, 0x01, 0x02,
                                    0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};

int find_slot(unsigned keyval, bool pad_only) {
    for (int slot : kSlotOrder) {
        if (pad_only && slot >= 14) continue;
        if (gui_keys.key[slot][0] == keyval || gui_keys.key[slot][1] == keyval) return slot;
    }
    return -1;
}

}  // namespace

int gui_key_press(DlGtkWidget*, DlGdkEventKey* event, void*) {
    if (!event || event->keyval == 0) return 0;
    unsigned k = event->keyval;
    int slot = find_slot(k, false);
    switch (slot) {
    case -1:
        if (k == 'q' || k == 'Q' || k == kKeyEscape) mach_request_quit();
        break;
    case 14: mach_request_reset(); break;
    case 15: shell.app_fast_forward = shell.app_fast_forward ? 0 : 1; break;
    case 16: mach_request_save_state(nullptr); break;
    case 17: mach_request_load_state(nullptr); break;
    default: gui.pad |= kSlotBits[slot]; break;
    }
    return 0;
}

int gui_key_release(DlGtkWidget*, DlGdkEventKey* event, void*) {
    if (!event || event->keyval == 0) return 0;
    int slot = find_slot(event->keyval, true);
    if (slot >= 0) gui.pad &= ~kSlotBits[slot];
    return 0;
}

// The window manager's close: the quit request; the window stays.
int gui_on_delete(DlGtkWidget*, void*, void*) {
    cancel_link_wait();
    mach_request_quit();
    return 1;
}

// ---- help and file selector -------------------------------------------

void gui_help_show() {
    if (gui.help) {
        raise_window(gui.help);
        dl_gtk.gtk_widget_show(gui.help);
        return;
    }
    gui.help = dl_gtk.gtk_dialog_new();
    dl_gtk.gtk_window_set_title(gui.help, "Help");
    DlGtkWidget* label = dl_gtk.gtk_label_new("please help me.");
    dl_gtk.gtk_misc_set_padding(label, 5, 5);
    dl_gtk.gtk_box_pack_start(dl_gtk.gtk_dialog_get_content_area(gui.help), label, 1, 1, 0);
    DlGtkWidget* ok = dl_gtk.gtk_button_new_with_label("OK");
    gui_connect(ok, "clicked", DlGCallback(gui_help_close), nullptr);
    dl_gtk.gtk_box_pack_start(dl_gtk.gtk_dialog_get_action_area(gui.help), ok, 1, 1, 0);
    gui_connect(gui.help, "destroy", DlGCallback(gui_help_destroyed), nullptr);
    dl_gtk.gtk_widget_show(label);
    dl_gtk.gtk_widget_show(ok);
    dl_gtk.gtk_widget_show(gui.help);
}

void gui_file_select_show() {
    if (gui.file_selector) {
        raise_window(gui.file_selector);
        dl_gtk.gtk_widget_show(gui.file_selector);
        return;
    }
    gui.file_selector = dl_gtk.gtk_file_selection_new("File selection");
    dl_gtk.gtk_file_selection_hide_fileop_buttons(gui.file_selector);
    // GTK 2's selector reports its OK and Cancel buttons as dialog responses.
    gui_connect(gui.file_selector, "response", DlGCallback(gui_file_response), nullptr);
    gui_connect(gui.file_selector, "destroy", DlGCallback(gui_file_destroyed), nullptr);
    dl_gtk.gtk_widget_show(gui.file_selector);
}

// A name that the framework cannot hold whole, or a directory, is refused
// and the selector stays open for another choice.
void gui_file_ok() {
    if (!gui.file_selector) return;
    const char* name = dl_gtk.gtk_file_selection_get_filename(gui.file_selector);
    if (!name || app_open_file(name) != 0) {
        std::fprintf(stderr, "cannot open %s\n", name ? name : "(none)");
        mach_post_message("Load Error");
        return;
    }
    dl_gtk.gtk_widget_hide(gui.file_selector);
}

// ---- driver operations ------------------------------------------------

int gui_init() {
    if (!gui.initialised) {
        if (gui_load_libraries()) return -1;
        dl_gtk.gtk_set_locale();
        static char prog[] = "zevur";
        static char* argv_store[] = {prog, nullptr};
        int argc = 1;
        char** argv = argv_store;
        if (!dl_gtk.gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "cannot open display\n");
            return -1;   // the driver cannot start: the program ends with status 255
        }
        gui_create_main_window();
        // GTK 2 gives F10 to the menu bar; here it loads slot 5.
        dl_gtk.gtk_settings_set_string_property(dl_gtk.gtk_settings_get_default(), "gtk-menu-bar-accel", "", "quox");
        gui.initialised = 1;
    }
    gui_pump_events();
    dl_gtk.gtk_widget_show(gui.window);
    return 0;
}

void gui_fini() {
    if (!gui.initialised) return;
    cancel_link_wait();   // nothing would look for the peer any more
    if (gui.image) dl_gdk.gdk_image_unref(gui.image);
    gui.image = nullptr;
    gui.pad = 0;
    dl_gtk.gtk_widget_hide(gui.window);
}

int gui_draw() {
    if (!gui.initialised) return -1;
    int f = shell.app_size_factor;
    if (!gui.image) {
        gui.image = dl_gdk.gdk_image_new(DL_GDK_IMAGE_FASTEST, gui.visual, f * gui.frame_width, f * gui.frame_height);
        DlGdkWindow* win = dl_gtk.gtk_widget_get_window(gui.drawing_area);
        if (!gui.gc && win) gui.gc = dl_gdk.gdk_gc_new(win);
        if (!gui.image) return -1;
    }
    FrameTarget t;
    t.pixels = static_cast<uint8_t*>(gui.image->mem);
    t.width = gui.image->width;
    t.height = gui.image->height;
    t.bpp = gui.image->bpp * 8;
    t.pitch = gui.image->bpl;  // GDK may pad its rows
    t.palette_base = 10;
    t.red_mask = gui.visual->red_mask;
    t.green_mask = gui.visual->green_mask;
    t.blue_mask = gui.visual->blue_mask;
    t.flags = (f == 2 ? FT_DOUBLE : 0) | (shell.app_scanlines ? FT_SCANLINES : 0);
    if (mach_present(&t) != 0) return -1;
    draw_image();
    dl_gdk.gdk_flush();
    gui_pump_events();
    return 0;
}

void gui_resize(int width, int height) {
    gui.frame_width = width;
    gui.frame_height = height;
    gui_reset_image();
}

// While the pause flag is set (a clock entry of the notebook has the focus)
// the poll waits for events, waking every 100 ms to see whether a request
// (the window's close, a signal's quit) is pending.
void gui_poll(uint32_t* pad) {
    if (!gui.initialised) return;
    gui_pump_events();
    if (gui.pause && fw.mach_request == 0 && !fw.mach_quit_signal) {
        unsigned tick = dl_glib.g_timeout_add(100, pause_tick, nullptr);
        while (gui.pause && fw.mach_request == 0 && !fw.mach_quit_signal) dl_gtk.gtk_main_iteration();
        dl_glib.g_source_remove(tick);
    }
    *pad |= gui.pad;
}
