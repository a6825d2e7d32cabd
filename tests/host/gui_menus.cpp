// The GTK main window's menu bars, walked as tables: every row of both bars
// against the rows the front end must have (path, accelerator, kind,
// sensitivity, state), each item's action, the accelerators, the language
// chosen by LANG, the keys, the window manager's close and the picture.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/linkplay.h"
#include "app/mach.h"
#include "game/game.h"
#include "gui_harness.h"
#include "host/gui.h"
#include "host/link.h"
#include "support/testutil.h"

namespace {

// ---- the rows the bars must have --------------------------------------

struct Row {
    // Underscores mark the mnemonic letter in the last part of a path; the parts above it are
    // written without them, as the item factory looks parents up.
    const char* path;
    const char* accel;
    // The first radio item of a group has "<RadioItem>"; the others hold the path of that first
    // item, without underscores, and so join its group.
    const char* type;  // as the item factory takes it; null a plain item
};

// Short names keep the tables readable. The tests compare them as std::string contents, not as
// pointers, so equal text is what counts.
constexpr const char* B = "<Branch>";
constexpr const char* S = "<Separator>";
constexpr const char* R = "<RadioItem>";

// Order matters: BothBarsHoldTheirRowsInOrder compares index by index with the program's own
// table. A row added to the menu needs its row here at the same place, and the count in that test
// raised with it.
const std::vector<Row> kEnglish = {
    {"/_File", nullptr, B},
    {"/File/_Open", nullptr, nullptr},
    {"/File/_Reset", nullptr, nullptr},
    {"/File/sep1", nullptr, S},
    {"/File/_Save State", nullptr, B},
    {"/File/Save State/Slot _1", "F1", nullptr},
    {"/File/Save State/Slot _2", "F2", nullptr},
    {"/File/Save State/Slot _3", "F3", nullptr},
    {"/File/Save State/Slot _4", "F4", nullptr},
    {"/File/Save State/Slot _5", "F5", nullptr},
    {"/File/_Load State", nullptr, B},
    {"/File/Load State/Slot _1", "F6", nullptr},
    {"/File/Load State/Slot _2", "F7", nullptr},
    {"/File/Load State/Slot _3", "F8", nullptr},
    {"/File/Load State/Slot _4", "F9", nullptr},
    {"/File/Load State/Slot _5", "F10", nullptr},
    {"/File/_Capture Screen", nullptr, B},
    {"/File/Capture Screen/_BMP Format", nullptr, nullptr},
    {"/File/_Record Sound", nullptr, B},
    {"/File/Record Sound/_WAV Format", nullptr, nullptr},
    {"/File/Record Sound/_Raw Data", nullptr, nullptr},
    {"/File/Record Sound/sep", nullptr, S},
    {"/File/Record Sound/_Stop", nullptr, nullptr},
    {"/File/_Communication", nullptr, B},
    {"/File/Communication/_Server", nullptr, nullptr},
    {"/File/Communication/_Client", nullptr, nullptr},
    {"/File/Communication/sep", nullptr, S},
    {"/File/Communication/C_lose", nullptr, nullptr},
    {"/File/sep2", nullptr, S},
    {"/File/_Minimize", nullptr, nullptr},
    {"/File/E_xit", nullptr, nullptr},
    {"/_Settings", nullptr, B},
    {"/Settings/_Language", nullptr, B},
    {"/Settings/Language/_English", nullptr, R},
    {"/Settings/Language/_Japanese", nullptr, "/Settings/Language/English"},
    {"/Settings/sep1", nullptr, S},
    {"/Settings/_Screen Size", nullptr, B},
    {"/Settings/Screen Size/_1x", nullptr, R},
    {"/Settings/Screen Size/_2x", nullptr, "/Settings/Screen Size/1x"},
    {"/Settings/Screen Size/2x (_scanlines)", nullptr, "/Settings/Screen Size/1x"},
    {"/Settings/TG-16 _CPU", nullptr, B},
    {"/Settings/TG-16 CPU/1.79 MHz", nullptr, R},
    {"/Settings/TG-16 CPU/3.58 MHz (LOW)", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/TG-16 CPU/5.37 MHz", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/TG-16 CPU/7.16 MHz", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/TG-16 CPU/10.74 MHz", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/TG-16 CPU/14.32 MHz", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/TG-16 CPU/21.48 MHz (HIGH)", nullptr, "/Settings/TG-16 CPU/1.79 MHz"},
    {"/Settings/_Frame Skip", nullptr, B},
    {"/Settings/Frame Skip/_Auto", nullptr, R},
    {"/Settings/Frame Skip/sep", nullptr, S},
    {"/Settings/Frame Skip/_0", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_1", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_2", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_3", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_4", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_6", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/_8", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/10", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/Frame Skip/100", nullptr, "/Settings/Frame Skip/Auto"},
    {"/Settings/S_ound", nullptr, B},
    {"/Settings/Sound/_ON", nullptr, R},
    {"/Settings/Sound/O_FF", nullptr, "/Settings/Sound/ON"},
    {"/Settings/sep2", nullptr, S},
    {"/Settings/_Details", nullptr, nullptr},
    {"/_Help", nullptr, B},
    {"/Help/_Help", nullptr, nullptr},
};

// Three rows longer than the English table: the speed menu begins with two greyed text lines and a
// separator. The language group is headed by the Japanese item here, so the English item names
// that one as its group.
const std::vector<Row> kJapanese = {
    {"/ファイル(_F)", nullptr, B},
    {"/ファイル(F)/開く(_O)", nullptr, nullptr},
    {"/ファイル(F)/リセット(_R)", nullptr, nullptr},
    {"/ファイル(F)/sep1", nullptr, S},
    {"/ファイル(F)/セーブ(_S)", nullptr, B},
    {"/ファイル(F)/セーブ(S)/書き込み_1", "F1", nullptr},
    {"/ファイル(F)/セーブ(S)/書き込み_2", "F2", nullptr},
    {"/ファイル(F)/セーブ(S)/書き込み_3", "F3", nullptr},
    {"/ファイル(F)/セーブ(S)/書き込み_4", "F4", nullptr},
    {"/ファイル(F)/セーブ(S)/書き込み_5", "F5", nullptr},
    {"/ファイル(F)/リプレイ(_L)", nullptr, B},
    {"/ファイル(F)/リプレイ(L)/読み込み_1", "F6", nullptr},
    {"/ファイル(F)/リプレイ(L)/読み込み_2", "F7", nullptr},
    {"/ファイル(F)/リプレイ(L)/読み込み_3", "F8", nullptr},
    {"/ファイル(F)/リプレイ(L)/読み込み_4", "F9", nullptr},
    {"/ファイル(F)/リプレイ(L)/読み込み_5", "F10", nullptr},
    {"/ファイル(F)/画面保存(_C)", nullptr, B},
    {"/ファイル(F)/画面保存(C)/_BMP 形式", nullptr, nullptr},
    {"/ファイル(F)/録音(_R)", nullptr, B},
    {"/ファイル(F)/録音(R)/_WAV 形式", nullptr, nullptr},
    {"/ファイル(F)/録音(R)/生形式(_R)", nullptr, nullptr},
    {"/ファイル(F)/録音(R)/sep", nullptr, S},
    {"/ファイル(F)/録音(R)/停止(_S)", nullptr, nullptr},
    {"/ファイル(F)/通信(_C)", nullptr, B},
    {"/ファイル(F)/通信(C)/サーバ(_S)", nullptr, nullptr},
    {"/ファイル(F)/通信(C)/クライアント(_C)", nullptr, nullptr},
    {"/ファイル(F)/通信(C)/sep", nullptr, S},
    {"/ファイル(F)/通信(C)/切断(_L)", nullptr, nullptr},
    {"/ファイル(F)/sep2", nullptr, S},
    {"/ファイル(F)/最小化(_M)", nullptr, nullptr},
    {"/ファイル(F)/終了(_Q)", nullptr, nullptr},
    {"/設定(_S)", nullptr, B},
    {"/設定(S)/_Language", nullptr, B},
    {"/設定(S)/Language/日本語(_J)", nullptr, R},
    {"/設定(S)/Language/English", nullptr, "/設定(S)/Language/日本語(J)"},
    {"/設定(S)/sep1", nullptr, S},
    {"/設定(S)/スクリーンサイズ(_S)", nullptr, B},
    {"/設定(S)/スクリーンサイズ(S)/標準", nullptr, R},
    {"/設定(S)/スクリーンサイズ(S)/2倍", nullptr, "/設定(S)/スクリーンサイズ(S)/標準"},
    {"/設定(S)/スクリーンサイズ(S)/2倍(間抜け)", nullptr, "/設定(S)/スクリーンサイズ(S)/標準"},
    {"/設定(S)/_CPU速度", nullptr, B},
    {"/設定(S)/CPU速度/PC-Engine の", nullptr, nullptr},
    {"/設定(S)/CPU速度/CPU の設定です", nullptr, nullptr},
    {"/設定(S)/CPU速度/sep1", nullptr, S},
    {"/設定(S)/CPU速度/1.79 MHz", nullptr, R},
    {"/設定(S)/CPU速度/3.58 MHz (LOW)", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/CPU速度/5.37 MHz", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/CPU速度/7.16 MHz", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/CPU速度/10.74 MHz", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/CPU速度/14.32 MHz", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/CPU速度/21.48 MHz (HIGH)", nullptr, "/設定(S)/CPU速度/1.79 MHz"},
    {"/設定(S)/フレームスキップ(_F)", nullptr, B},
    {"/設定(S)/フレームスキップ(F)/_Auto", nullptr, R},
    {"/設定(S)/フレームスキップ(F)/sep", nullptr, S},
    {"/設定(S)/フレームスキップ(F)/_0", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_1", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_2", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_3", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_4", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_6", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/_8", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/10", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/フレームスキップ(F)/100", nullptr, "/設定(S)/フレームスキップ(F)/Auto"},
    {"/設定(S)/サウンド(_M)", nullptr, B},
    {"/設定(S)/サウンド(M)/_ON", nullptr, R},
    {"/設定(S)/サウンド(M)/O_FF", nullptr, "/設定(S)/サウンド(M)/ON"},
    {"/設定(S)/sep2", nullptr, S},
    {"/設定(S)/詳細(_D)", nullptr, nullptr},
    {"/ヘルプ(_H)", nullptr, B},
    {"/ヘルプ(H)/ヘルプ(_H)", nullptr, nullptr},
};

// Turns a row's path into the one GTK looks items up by: "/File/_Open" becomes "/File/Open" and
// "2x (_scanlines)" becomes "2x (scanlines)". Every underscore goes, so a label cannot hold one
// that is meant to be seen.
std::string plain(const char* path) {
    std::string s;
    for (const char* p = path; *p; p++)
        if (*p != '_') s += *p;
    return s;
}

// Makes a null accelerator or type comparable and printable; building a std::string from null
// would be undefined.
std::string text(const char* s) { return s ? s : "-"; }

// ---- fixture ----------------------------------------------------------

// The host's image and save path lie in a folder of the program's own.
const TempDir fixture_folder;
// A base name without extension: the tests expect the program to append ".st1", ".bmp" or ".wav"
// to it. The folder is defined above it because objects of one source file are initialised in
// order of definition.
const std::string fixture_save = fixture_folder.file("game");
const std::string fixture_image = fixture_folder.file("game.pce");
// Points into fixture_save, which is const and lives as long as the program, so the pointer stays
// valid for every test.
const char* const kSave = fixture_save.c_str();

// The window is made once per process, so these tests share it along with its menus and the global
// configuration. Each test therefore starts from the same values in SetUp and puts them back in
// TearDown; a test that changes something bring_back does not cover has to restore it itself.
class GuiMenus : public ::testing::Test {
protected:
    // Copied when the fixture is constructed, before SetUp changes anything. GoogleTest constructs
    // a new fixture for each test.
    ShellConfig saved_shell = shell;
    GuiKeyTable saved_keys = gui_keys;

    // The window has to exist before the rest: bring_back works on its widgets. The save path and
    // host are set after reset_framework, so that they are what the test finds.
    void SetUp() override {
        if (!gui_test_start()) GTEST_SKIP() << "no Xvfb or GTK";
        reset_framework();
        std::strcpy(shell.app_save_path, kSave);
        activate_host(make_file_host(fixture_image.c_str(), kSave, nullptr));
        // Setting 8 is the processor speed in kHz. 7160 matches the item "7.16 MHz", which the
        // state test expects to be marked at the start.
        mach_set_setting(8, 7160);
        bring_back();
    }
    void TearDown() override {
        // A request left pending, such as a quit, would otherwise reach the next test.
        fw.mach_request = 0;
        fw.mach_running = 0;
        // The saved configuration goes back first and bring_back afterwards, so for the fields
        // both of them set, bring_back's start values are the ones that remain.
        shell = saved_shell;
        gui_keys = saved_keys;
        bring_back();
    }
    // Start values: English, 1x, automatic skip, sound on, no dock.
    void bring_back() {
        // GoogleTest runs TearDown even when SetUp skipped the test; without GTK there is then no
        // window to work on.
        if (!gui_main_window()) return;
        shell.app_size_factor = 1;
        shell.app_scanlines = 0;
        shell.app_auto_skip = 1;
        shell.app_sound_on = 1;
        shell.app_dock_mode = 0;
        shell.app_active_video = VID_GTK;
        // The language is not among the shell fields above and has its own call. The
        // synchronisation comes after all values are written, because it is what carries them over
        // to the marks in both bars.
        gui_set_language(GUI_ENGLISH);
        gui_sync_menus();
        // The minimize test hides the window, so it is shown again here whatever the last test
        // did.
        dl_gtk.gtk_widget_show(gui_main_window());
        gui_test_pump();
    }

    DlGtkWidget* item(int lang, const char* path) {
        auto get_item = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_item");
        // Takes a path as the tables write it and strips the mnemonics before the lookup. GTK
        // returns null for a path the bar does not have, which the callers check.
        return get_item(gui_menu_factory(lang), plain(path).c_str());
    }
    DlGtkWidget* en(const char* path) { return item(GUI_ENGLISH, path); }
    DlGtkWidget* ja(const char* path) { return item(GUI_JAPANESE, path); }

    void activate(DlGtkWidget* w) {
        // An assertion in a helper leaves only the helper: with a missing item the test fails but
        // goes on with its next statement.
        ASSERT_NE(w, nullptr);
        // Cleared first, so that a request found afterwards comes from this item and not from an
        // earlier one.
        fw.mach_request = 0;
        gui_fn<void (*)(DlGtkWidget*)>("gtk_menu_item_activate")(w);
        gui_test_pump();
    }
    // The active radio items of a bar, by path.
    std::vector<std::string> marked(int lang) {
        std::vector<std::string> out;
        int n = 0;
        // Goes through the program's own rows, so the result is in menu order. A group contributes
        // its marked item, and a group without a mark contributes nothing; that is how the tests
        // notice a setting that matches no item.
        const DlGtkItemFactoryEntry* rows = gui_menu_rows(lang, &n);
        for (int i = 0; i < n; i++) {
            DlGtkWidget* w = item(lang, rows[i].path);
            if (gui_is(w, "GtkRadioMenuItem") && gui_active(w)) out.push_back(plain(rows[i].path));
        }
        return out;
    }
};

TEST_F(GuiMenus, BothBarsHoldTheirRowsInOrder) {
    for (int lang : {GUI_ENGLISH, GUI_JAPANESE}) {
        const std::vector<Row>& want = lang == GUI_ENGLISH ? kEnglish : kJapanese;
        int n = 0;
        const DlGtkItemFactoryEntry* rows = gui_menu_rows(lang, &n);
        // Checked fatally together with the table's size, because the loop below indexes the
        // expected rows up to n.
        ASSERT_EQ(n, lang == GUI_ENGLISH ? 67 : 70);
        ASSERT_EQ(size_t(n), want.size());
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(want[size_t(i)].path);
            EXPECT_EQ(text(rows[i].path), text(want[size_t(i)].path));
            EXPECT_EQ(text(rows[i].accelerator), text(want[size_t(i)].accel));
            EXPECT_EQ(text(rows[i].item_type), text(want[size_t(i)].type));
        }
    }
}

TEST_F(GuiMenus, EveryRowIsBuiltAsItsKindWithItsSensitivityAndState) {
    const std::vector<std::string> kInsensitive = {"/File/Minimize", "/ファイル(F)/最小化(M)",
                                                   "/設定(S)/CPU速度/PC-Engine の", "/設定(S)/CPU速度/CPU の設定です"};
    // Indexed by the language constant, so the Japanese list stands first and the English one
    // second. Both bars mark English as the language, since bring_back chose it; the marks show
    // the setting, not which bar they are in.
    const std::vector<std::string> kMarked[2] = {
        {"/設定(S)/Language/English", "/設定(S)/スクリーンサイズ(S)/標準", "/設定(S)/CPU速度/7.16 MHz",
         "/設定(S)/フレームスキップ(F)/Auto", "/設定(S)/サウンド(M)/ON"},
        {"/Settings/Language/English", "/Settings/Screen Size/1x", "/Settings/TG-16 CPU/7.16 MHz",
         "/Settings/Frame Skip/Auto", "/Settings/Sound/ON"},
    };
    for (int lang : {GUI_ENGLISH, GUI_JAPANESE}) {
        for (const Row& r : lang == GUI_ENGLISH ? kEnglish : kJapanese) {
            SCOPED_TRACE(r.path);
            DlGtkWidget* w = item(lang, r.path);
            ASSERT_NE(w, nullptr);
            std::string type = r.type ? r.type : "";
            if (type == B) {
                EXPECT_EQ(gui_type_name(w), "GtkMenuItem");
                // A branch has the same widget class as a plain item, so its submenu is what tells
                // the two apart.
                EXPECT_NE(gui_fn<DlGtkWidget* (*)(DlGtkWidget*)>("gtk_menu_item_get_submenu")(w), nullptr);
            } else if (type == S) {
                EXPECT_TRUE(gui_is(w, "GtkSeparatorMenuItem")) << gui_type_name(w);
            } else if (type.empty()) {
                EXPECT_EQ(gui_type_name(w), "GtkMenuItem");
            } else {
                EXPECT_EQ(gui_type_name(w), "GtkRadioMenuItem");
            }
            if (type == S) continue;  // GTK greys its separators out
            bool insensitive = false;
            // Minimize is greyed because bring_back sets dock mode 0; the two Japanese text lines
            // are captions and have no action.
            for (const std::string& p : kInsensitive) insensitive |= p == plain(r.path);
            EXPECT_EQ(gui_sensitive(w), !insensitive);
        }
        EXPECT_EQ(marked(lang), kMarked[lang]);
    }
    // Only the language's bar is shown.
    DlGtkWidget* en_bar = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_widget")(
        gui_menu_factory(GUI_ENGLISH), "<main-en>");
    DlGtkWidget* ja_bar = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_widget")(
        gui_menu_factory(GUI_JAPANESE), "<main-ja>");
    EXPECT_TRUE(gui_visible(en_bar));
    EXPECT_FALSE(gui_visible(ja_bar));

    // With -D, Minimize can be chosen.
    shell.app_dock_mode = 2;
    // Changing the field alone leaves the widgets as they were; the synchronisation carries the
    // dock mode over to both bars.
    gui_sync_menus();
    EXPECT_TRUE(gui_sensitive(en("/File/_Minimize")));
    EXPECT_TRUE(gui_sensitive(ja("/ファイル(F)/最小化(_M)")));
}

TEST_F(GuiMenus, FileItemsPostTheirRequestsWithTheirNames) {
    struct Case {
        const char* en;
        const char* ja;
        int request;
        const char* name;  // expected name, relative to the save path; null: none checked
    };
    // Each case names one action by its item in either bar, so both bars are held to the same
    // request and file name. The slots use ".st1" to ".st5", apart from the ".sta" of the
    // keyboard's save and load keys.
    const Case kCases[] = {
        {"/File/_Reset", "/ファイル(F)/リセット(_R)", MACH_REQ_RESET, nullptr},
        {"/File/Save State/Slot _1", "/ファイル(F)/セーブ(S)/書き込み_1", MACH_REQ_SAVE_STATE, ".st1"},
        {"/File/Save State/Slot _2", "/ファイル(F)/セーブ(S)/書き込み_2", MACH_REQ_SAVE_STATE, ".st2"},
        {"/File/Save State/Slot _3", "/ファイル(F)/セーブ(S)/書き込み_3", MACH_REQ_SAVE_STATE, ".st3"},
        {"/File/Save State/Slot _4", "/ファイル(F)/セーブ(S)/書き込み_4", MACH_REQ_SAVE_STATE, ".st4"},
        {"/File/Save State/Slot _5", "/ファイル(F)/セーブ(S)/書き込み_5", MACH_REQ_SAVE_STATE, ".st5"},
        {"/File/Load State/Slot _1", "/ファイル(F)/リプレイ(L)/読み込み_1", MACH_REQ_LOAD_STATE, ".st1"},
        {"/File/Load State/Slot _2", "/ファイル(F)/リプレイ(L)/読み込み_2", MACH_REQ_LOAD_STATE, ".st2"},
        {"/File/Load State/Slot _3", "/ファイル(F)/リプレイ(L)/読み込み_3", MACH_REQ_LOAD_STATE, ".st3"},
        {"/File/Load State/Slot _4", "/ファイル(F)/リプレイ(L)/読み込み_4", MACH_REQ_LOAD_STATE, ".st4"},
        {"/File/Load State/Slot _5", "/ファイル(F)/リプレイ(L)/読み込み_5", MACH_REQ_LOAD_STATE, ".st5"},
        {"/File/Capture Screen/_BMP Format", "/ファイル(F)/画面保存(C)/_BMP 形式", MACH_REQ_CAPTURE, ".bmp"},
        {"/File/Record Sound/_WAV Format", "/ファイル(F)/録音(R)/_WAV 形式", MACH_REQ_RECORD, ".wav"},
        {"/File/Record Sound/_Raw Data", "/ファイル(F)/録音(R)/生形式(_R)", MACH_REQ_RECORD, ".raw"},
        {"/File/Record Sound/_Stop", "/ファイル(F)/録音(R)/停止(_S)", MACH_REQ_RECORD_STOP, nullptr},
        {"/File/E_xit", "/ファイル(F)/終了(_Q)", MACH_REQ_QUIT, nullptr},
    };
    for (const Case& c : kCases) {
        for (int lang : {GUI_ENGLISH, GUI_JAPANESE}) {
            SCOPED_TRACE(lang == GUI_ENGLISH ? c.en : c.ja);
            activate(item(lang, lang == GUI_ENGLISH ? c.en : c.ja));
            EXPECT_EQ(fw.mach_request, c.request);
            // Choosing an item only posts the request; it must not set the machine running by
            // itself.
            EXPECT_EQ(fw.mach_running, 0);
            if (!c.name) continue;
            std::string want = std::string(kSave) + c.name;
            // Capture, recording and state each keep their name in a field of their own, so the
            // request decides which one to compare.
            const char* got = c.request == MACH_REQ_CAPTURE ? fw.capture_name
                              : c.request == MACH_REQ_RECORD ? fw.record_name
                                                             : fw.state_name;
            EXPECT_EQ(std::string(got), want);
        }
    }
}

TEST_F(GuiMenus, TheAcceleratorsF1ToF10SaveAndLoadTheSlots) {
    // Runs the accelerator groups attached to the window, the way a real key press reaches them,
    // instead of activating the menu item directly.
    auto activate_key = gui_fn<int (*)(void*, unsigned, unsigned)>("gtk_accel_groups_activate");
    for (int lang : {GUI_ENGLISH, GUI_JAPANESE}) {
        gui_set_language(lang);
        // The bar has just been swapped; its events are handled before the keys are tried.
        gui_test_pump(100);
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(k + 1);
            fw.mach_request = 0;
            // Offsets 0 to 4 are F1 to F5 and save, 5 to 9 are F6 to F10 and load. For F8, k is 7:
            // a load, with slot 7 % 5 + 1 = 3 and so ".st3", as its row in the table says.
            EXPECT_TRUE(activate_key(gui_main_window(), 0xffbeu + unsigned(k), 0));  // GDK_F1 + k
            EXPECT_EQ(fw.mach_request, k < 5 ? MACH_REQ_SAVE_STATE : MACH_REQ_LOAD_STATE);
            EXPECT_EQ(std::string(fw.state_name), std::string(kSave) + ".st" + std::to_string(k % 5 + 1));
        }
    }
    // GTK 2 would open the menu bar with F10; here F10 is only the accelerator.
    char* accel = nullptr;
    gui_fn<void (*)(void*, const char*, ...)>("g_object_get")(dl_gtk.gtk_settings_get_default(), "gtk-menu-bar-accel",
                                                             &accel, nullptr);
    EXPECT_STREQ(accel, "");
}

TEST_F(GuiMenus, SettingsItemsChangeTheConfigurationInBothBars) {
    // Each choice is made in one bar and its mark looked for in the other, which shows that the
    // bars follow the shared configuration and not just their own clicks.
    activate(en("/Settings/Screen Size/_2x"));
    EXPECT_EQ(shell.app_size_factor, 2);
    EXPECT_EQ(shell.app_scanlines, 0);
    EXPECT_TRUE(gui_active(ja("/設定(S)/スクリーンサイズ(S)/2倍")));
    activate(ja("/設定(S)/スクリーンサイズ(S)/2倍(間抜け)"));
    EXPECT_EQ(shell.app_size_factor, 2);
    // The scan-line item keeps factor 2 and differs from plain 2x in this flag alone, so both
    // fields are needed to tell the three sizes apart.
    EXPECT_EQ(shell.app_scanlines, 1);
    EXPECT_TRUE(gui_active(en("/Settings/Screen Size/2x (_scanlines)")));
    activate(en("/Settings/Screen Size/_1x"));
    EXPECT_EQ(shell.app_size_factor, 1);
    EXPECT_EQ(shell.app_scanlines, 0);

    // The label is also the last part of the path in both bars, so one table serves both; the
    // number is the expected value of setting 8.
    const std::pair<const char*, int> kCpu[] = {
        {"1.79 MHz", 1790}, {"3.58 MHz (LOW)", 3580}, {"5.37 MHz", 5370}, {"7.16 MHz", 7160},
        {"10.74 MHz", 10740}, {"14.32 MHz", 14320}, {"21.48 MHz (HIGH)", 21480},
    };
    for (auto [label, khz] : kCpu) {
        SCOPED_TRACE(label);
        activate(en((std::string("/Settings/TG-16 CPU/") + label).c_str()));
        EXPECT_EQ(mach_get_setting(8), khz);
        EXPECT_TRUE(gui_active(ja((std::string("/設定(S)/CPU速度/") + label).c_str())));
    }
    // A speed that no item names leaves no CPU item marked.
    mach_set_setting(8, 8000);
    gui_sync_menus();
    for (int lang : {GUI_ENGLISH, GUI_JAPANESE})
        for (const std::string& m : marked(lang)) EXPECT_EQ(m.find("MHz"), std::string::npos) << m;
    // Setting the state of a GTK radio item can run its action. This makes sure that the
    // synchronisation did not write an item's speed over 8000.
    EXPECT_EQ(mach_get_setting(8), 8000);

    const std::pair<const char*, int> kSkip[] = {
        {"_0", 0}, {"_1", 1}, {"_2", 2}, {"_3", 3}, {"_4", 4}, {"_6", 6}, {"_8", 7}, {"10", 10}, {"100", 100},
    };
    for (auto [label, frames] : kSkip) {
        SCOPED_TRACE(label);
        // Automatic skip is switched on again before each choice. Without that, the check for 0
        // below would hold from the previous round even if the item did nothing.
        shell.app_auto_skip = 1;
        gui_sync_menus();
        activate(ja((std::string("/設定(S)/フレームスキップ(F)/") + label).c_str()));
        // Setting 1 holds the fixed number of frames; choosing a number both stores it and ends
        // automatic skip.
        EXPECT_EQ(mach_get_setting(1), frames);
        EXPECT_EQ(shell.app_auto_skip, 0);
        EXPECT_TRUE(gui_active(en((std::string("/Settings/Frame Skip/") + label).c_str())));
    }
    activate(en("/Settings/Frame Skip/_Auto"));
    EXPECT_EQ(shell.app_auto_skip, 1);
    EXPECT_TRUE(gui_active(ja("/設定(S)/フレームスキップ(F)/_Auto")));

    activate(en("/Settings/Sound/O_FF"));
    EXPECT_EQ(shell.app_sound_on, 0);
    EXPECT_TRUE(gui_active(ja("/設定(S)/サウンド(M)/O_FF")));
    activate(ja("/設定(S)/サウンド(M)/_ON"));
    EXPECT_EQ(shell.app_sound_on, 1);
}

// -f and the menu's fixed skip stay fixed through the synchronisation and
// the language switches; automatic skip is never switched on behind them.
TEST_F(GuiMenus, AFixedFrameSkipSurvivesSynchronisationAndLanguageSwitches) {
    // One value whose label is the same number, one without an item, and one whose label differs
    // from it. The middle one leaves the whole group unmarked, which must not let Auto step in.
    for (int frames : {2, 5, 7}) {
        SCOPED_TRACE(frames);
        shell.app_auto_skip = 0;  // as -f leaves it
        mach_set_setting(1, frames);
        gui_sync_menus();
        // Starts from English and ends there, passing through each bar twice. The events are
        // handled after each switch, so an action that a mark sets off late would still show in
        // the checks.
        for (int lang : {GUI_JAPANESE, GUI_ENGLISH, GUI_JAPANESE, GUI_ENGLISH}) {
            gui_set_language(lang);
            gui_sync_menus();
            gui_test_pump();
            EXPECT_EQ(shell.app_auto_skip, 0);
            EXPECT_EQ(mach_get_setting(1), frames);
        }
        EXPECT_FALSE(gui_active(en("/Settings/Frame Skip/_Auto")));
        EXPECT_FALSE(gui_active(ja("/設定(S)/フレームスキップ(F)/_Auto")));
        // 2 is an item, 7 is the one labelled 8; 5 has none.
        const char* label = frames == 2 ? "2" : frames == 7 ? "8" : nullptr;
        for (int lang : {GUI_ENGLISH, GUI_JAPANESE}) {
            // Keeps the frame-skip marks only and cuts them to the text after the last slash:
            // "/Settings/Frame Skip/2" becomes "2". For 5 the label is null and the list has to be
            // empty.
            std::vector<std::string> skip;
            for (const std::string& m : marked(lang))
                if (m.find("Frame Skip") != std::string::npos || m.find("フレームスキップ") != std::string::npos)
                    skip.push_back(m.substr(m.rfind('/') + 1));
            EXPECT_EQ(skip, label ? std::vector<std::string>{label} : std::vector<std::string>{});
        }
    }
    // Choosing a number in the shown bar while the other shows Auto.
    shell.app_auto_skip = 1;
    gui_sync_menus();
    // The Japanese bar still has Auto marked when the number is chosen, and is then switched to
    // and back; its old mark must not turn automatic skip on again.
    activate(en("/Settings/Frame Skip/_3"));
    gui_set_language(GUI_JAPANESE);
    gui_set_language(GUI_ENGLISH);
    EXPECT_EQ(shell.app_auto_skip, 0);
    EXPECT_EQ(mach_get_setting(1), 3);
}

TEST_F(GuiMenus, TheLanguageItemsSwitchTheBars) {
    // A factory's root path names the menu bar itself, so its visibility tells which language is
    // on screen.
    auto bar = [](int lang) {
        return gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_widget")(
            gui_menu_factory(lang), lang == GUI_ENGLISH ? "<main-en>" : "<main-ja>");
    };
    // The item chosen sits in the bar that is about to disappear. The marks in both bars are
    // checked because the hidden bar must be right when it comes back.
    activate(en("/Settings/Language/_Japanese"));
    EXPECT_EQ(gui_language(), GUI_JAPANESE);
    EXPECT_TRUE(gui_visible(bar(GUI_JAPANESE)));
    EXPECT_FALSE(gui_visible(bar(GUI_ENGLISH)));
    EXPECT_TRUE(gui_active(ja("/設定(S)/Language/日本語(_J)")));
    EXPECT_TRUE(gui_active(en("/Settings/Language/_Japanese")));
    activate(ja("/設定(S)/Language/English"));
    EXPECT_EQ(gui_language(), GUI_ENGLISH);
    EXPECT_TRUE(gui_visible(bar(GUI_ENGLISH)));
    EXPECT_FALSE(gui_visible(bar(GUI_JAPANESE)));
}

TEST_F(GuiMenus, MinimizeMovesTheDisplayIntoTheTileOnlyWithDock) {
    // The dock mode is 0 here, so choosing the item must change neither the active display nor the
    // window, even though the test activates it directly.
    activate(en("/File/_Minimize"));
    EXPECT_EQ(shell.app_active_video, VID_GTK);
    EXPECT_TRUE(gui_visible(gui_main_window()));

    shell.app_dock_mode = 2;  // the tile itself is not open in this test
    // The display to return to: leaving the tile is expected to make the active display equal to
    // this one again.
    shell.app_selected_video = VID_GTK;
    gui_sync_menus();
    activate(en("/File/_Minimize"));
    EXPECT_EQ(shell.app_active_video, VID_DOCK);
    EXPECT_FALSE(gui_visible(gui_main_window()));
    // Back, as the tile's button does.
    EXPECT_EQ(app_switch_dock(0), 0);
    gui_test_pump(50);
    EXPECT_EQ(shell.app_active_video, shell.app_selected_video);
}

TEST_F(GuiMenus, DetailsHelpAndOpenShowTheirDialogs) {
    activate(en("/Settings/_Details"));
    ASSERT_NE(gui_settings_dialog(), nullptr);
    EXPECT_TRUE(gui_visible(gui_settings_dialog()));
    // Hidden before the next dialog is tried, so that it does not stay open over the later tests.
    gui_settings_hide();

    activate(ja("/ヘルプ(H)/ヘルプ(_H)"));
    DlGtkWidget* help = gui_help_dialog();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(gui_visible(help));
    EXPECT_STREQ(gui_fn<const char* (*)(DlGtkWidget*)>("gtk_window_get_title")(help), "Help");
    std::vector<std::string> texts = gui_label_texts(help);
    // Searches all labels below the dialog, so the text may move inside it without breaking the
    // test.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "please help me."), texts.end());
    // Shown again, the same dialog; its OK button closes it.
    activate(en("/Help/_Help"));
    EXPECT_EQ(gui_help_dialog(), help);
    // Found by its label while walking the dialog, since the program offers no accessor for the
    // button. It stays null when no button has that text, which the assertion after the walk
    // catches.
    DlGtkWidget* ok = nullptr;
    gui_walk(help, [&](DlGtkWidget* w) {
        if (!gui_is(w, "GtkButton")) return;
        const char* label = gui_fn<const char* (*)(DlGtkWidget*)>("gtk_button_get_label")(w);
        if (label && std::string(label) == "OK") ok = w;
    });
    ASSERT_NE(ok, nullptr);
    gui_fn<void (*)(DlGtkWidget*)>("gtk_button_clicked")(ok);
    gui_test_pump();
    // Closing drops the help dialog, so its accessor returns null and the old pointer must not be
    // used again. The file selector behaves otherwise: it is hidden and shown again as the same
    // widget.
    EXPECT_EQ(gui_help_dialog(), nullptr);

    activate(en("/File/_Open"));
    DlGtkWidget* fs = gui_file_selector();
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(gui_visible(fs));
    EXPECT_STREQ(gui_fn<const char* (*)(DlGtkWidget*)>("gtk_window_get_title")(fs), "File selection");
}

// The file selector hands its name to the shell, which posts the reload; a
// directory, or a name the framework cannot hold whole, is refused.
TEST_F(GuiMenus, TheFileSelectorOpensAFileAndRefusesWhatCannotBeOpened) {
    TempDir dir;
    // Moves the home directory into the temporary folder. The save path is derived from it, which
    // makes the path predictable and keeps the test out of the user's own files.
    ScopedHome home(dir.path);
    std::string rom = dir.file("other.nes");
    // Filler is enough: the test ends at the posted request and runs no machine that would load
    // the file.
    write_file(rom, std::string(32, 'x'));
    gui_file_select_show();
    DlGtkWidget* fs = gui_file_selector();
    ASSERT_NE(fs, nullptr);
    auto set_name = gui_fn<void (*)(DlGtkWidget*, const char*)>("gtk_file_selection_set_filename");
    auto respond = gui_fn<void (*)(DlGtkWidget*, int)>("gtk_dialog_response");

    // 1 + 1100 + 4 = 1105 characters, too long as a name in itself.
    std::string too_long = "/" + std::string(1100, 'a') + ".nes";
    // For a folder path of L characters this is L + 1 + (1015 - L) = 1016 characters, whatever the
    // folder is called. The name itself stays below 1023; the save path made from it does not. L
    // must not exceed 1015, as the subtraction is unsigned.
    std::string cut_save = dir.path + "/" + std::string(1015 - dir.path.size(), 'b');  // its save path + ".st1" > 1023
    // The folder itself comes first: it exists, but is no file to open.
    for (const std::string& refused : {dir.path, too_long, cut_save}) {
        SCOPED_TRACE(refused.substr(0, 60));
        fw.mach_request = 0;
        fw.mach_message_frames = 0;
        set_name(fs, refused.c_str());
        respond(fs, -5);  // OK
        gui_test_pump();
        EXPECT_EQ(fw.mach_request, 0);
        EXPECT_STREQ(fw.mach_message_text, "Load Error");
        EXPECT_TRUE(gui_visible(fs));  // open for another choice
        // A refused choice must leave the running game's save path alone, or its next state would
        // be written under another name.
        EXPECT_STREQ(shell.app_save_path, kSave);
    }

    fw.mach_request = 0;
    set_name(fs, rom.c_str());
    respond(fs, -5);
    gui_test_pump();
    EXPECT_EQ(fw.mach_request, MACH_REQ_RELOAD);
    EXPECT_EQ(std::string(fw.pending_name), rom);
    // The extension names the subfolder and is dropped from the base name: "other.nes" gives
    // "nes/other" below ".quox" in the home directory.
    EXPECT_EQ(std::string(fw.pending_save), dir.path + "/.quox/nes/other");
    EXPECT_FALSE(gui_visible(fs));

    gui_file_select_show();
    // The accessor returns the same widget as before, so a second opening reuses the selector.
    EXPECT_EQ(gui_file_selector(), fs);
    respond(fs, -6);  // Cancel
    gui_test_pump();
    EXPECT_FALSE(gui_visible(fs));
}

// ---- link ---------------------------------------------------------------

std::vector<std::vector<uint8_t>> delivered;
// Takes the place of link_deliver. A plain function can capture nothing, so the messages go into a
// list at namespace scope, which a test clears before it starts.
void record_delivery(const uint8_t* bytes, int length) { delivered.emplace_back(bytes, bytes + length); }


std::string window_title() {
    // A window without a title gives null, which becomes an empty string.
    const char* t = gui_fn<const char* (*)(DlGtkWidget*)>("gtk_window_get_title")(gui_main_window());
    return t ? t : "";
}

// A loopback connection to the port: its socket, or -1 when nobody listens.
int connect_to(int port) {
    // On success the socket belongs to the caller, who closes it. Loopback refuses at once when
    // nobody listens, so the call also serves to prove that a port has been given up.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// Handles the window's events until `done` or five seconds have passed.
template <typename F>
bool pump_until(F done) {
    // The condition is tested before the first wait, so one that already holds costs no time. It
    // is called once more for the result and should therefore have no side effects.
    for (int i = 0; i < 500 && !done(); i++) gui_test_pump(10);
    return done();
}

// The menu's link waits for its peer while the window goes on handling its
// events (the machine runs on meanwhile); the title says what it waits for.
TEST_F(GuiMenus, CommunicationStartsTheLinkAsServerAndClientAndClosesIt) {
    // The link hands its messages to this function; the old one is put back at the end, since the
    // variable outlives the test.
    auto saved = link_deliver;
    link_deliver = record_delivery;
    delivered.clear();

    // Server: the item comes back at once, listening on the configured port.
    shell.app_link_port = free_tcp_port();
    activate(en("/File/Communication/_Server"));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(window_title(), "Shooting Game - waiting for a peer on port " + std::to_string(shell.app_link_port));
    gui_test_pump(100);
    EXPECT_TRUE(delivered.empty());
    // The kernel completes the connection as soon as the port listens. The program notices it only
    // while its events are handled, hence the pumping before the message is looked for.
    int peer = connect_to(shell.app_link_port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(pump_until([] { return !delivered.empty(); }));
    // The message for a new link has 1 in its second byte on the server's side and 2 on the
    // client's.
    EXPECT_EQ(delivered[0], (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(window_title(), "Shooting Game");
    activate(en("/File/Communication/C_lose"));
    close(peer);
    const uint8_t ping[1] = {7};
    // Without a link nothing can be sent, so the failure shows that Close really ended it.
    EXPECT_EQ(link_send(ping, 1), -1);

    // Client: to the configured host and port.
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address has port 0, so the system picks a free one; getsockname reads it back for the
    // configuration.
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    shell.app_link_port = ntohs(a.sin_port);
    std::strcpy(shell.app_link_host, "127.0.0.1");
    activate(ja("/ファイル(F)/通信(C)/クライアント(_C)"));
    // The server's message is still in the list, so the client's is the second. The connect
    // succeeds before accept is called, because the listening socket queues it.
    ASSERT_TRUE(pump_until([] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered[1], (std::vector<uint8_t>{0, 2}));
    EXPECT_EQ(window_title(), "Shooting Game");
    int peer_fd = accept(lfd, nullptr, nullptr);
    EXPECT_EQ(link_send(ping, 1), 0);
    uint8_t got[5] = {};
    // One byte of payload arrives as five: four bytes come before it, so the 7 is at index 4.
    // MSG_WAITALL waits for all five even if they come in pieces.
    EXPECT_EQ(recv(peer_fd, got, 5, MSG_WAITALL), 5);
    EXPECT_EQ(got[4], 7);
    activate(ja("/ファイル(F)/通信(C)/切断(_L)"));
    EXPECT_EQ(link_send(ping, 1), -1);
    close(peer_fd);
    close(lfd);
    link_deliver = saved;
}

// A waiting server ends without a peer when its item is chosen again, when
// Close is chosen, or when the window is closed.
TEST_F(GuiMenus, AWaitingServerIsCancelledByItsItemCloseOrTheWindow) {
    auto saved = link_deliver;
    link_deliver = record_delivery;
    delivered.clear();
    // Fetched once, because the window keeps its X id through the whole test, even when it is
    // asked to close.
    const unsigned long xid = gui_xid(gui_main_window());
    struct Case { const char* what; std::function<void()> cancel; };
    const Case cases[] = {
        {"the item again", [&] { activate(en("/File/Communication/_Server")); }},
        {"Close", [&] { activate(en("/File/Communication/C_lose")); }},
        {"closing the window", [&] {
             fw.mach_request = 0;
             gui_send_wm_delete(xid);
             // The close message takes its way through the X server on another connection, so the
             // events are handled until the request shows. The two menu cases act within activate.
             ASSERT_TRUE(pump_until([] { return fw.mach_request == MACH_REQ_QUIT; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.app_link_port = free_tcp_port();
        activate(en("/File/Communication/_Server"));
        // Without this the plain title expected after the cancel would prove nothing: a server
        // that never waited would have it too.
        ASSERT_NE(window_title(), "Shooting Game");
        c.cancel();
        EXPECT_EQ(window_title(), "Shooting Game");
        EXPECT_EQ(connect_to(shell.app_link_port), -1);   // nobody listens any more
        gui_test_pump(100);
        EXPECT_TRUE(delivered.empty());
    }
    fw.mach_request = 0;
    link_deliver = saved;
}

// A client that cannot connect says why in the title, as the waiting one
// says what it waits for; standard output keeps its line. The next link
// action (here Close) gives the plain title back.
TEST_F(GuiMenus, AClientThatCannotConnectSaysWhyInTheTitle) {
    // Kept as text for the titles and turned back into a number for the configuration, so both
    // sides use the same port.
    const std::string refused = std::to_string(free_tcp_port());   // nobody listens there
    struct Case {
        int lang;
        const char* host;
        std::string title;
        const char* out;
    };
    // The title follows the chosen language while the line on standard output is the same in both.
    // Names under ".invalid" are reserved never to resolve, so that case fails at the lookup and
    // not at the connection.
    const Case cases[] = {
        {GUI_ENGLISH, "127.0.0.1", "Shooting Game - cannot connect to 127.0.0.1:" + refused + ": Connection refused",
         "Error : connecting client stream socket\n"},
        {GUI_JAPANESE, "127.0.0.1", "Shooting Game - 127.0.0.1:" + refused + " に接続できません: Connection refused",
         "Error : connecting client stream socket\n"},
        {GUI_ENGLISH, "nosuchhost.invalid", "Shooting Game - cannot connect to nosuchhost.invalid:" + refused +
         ": unknown host", " Error : unknown host nosuchhost.invalid\n"},
        {GUI_ENGLISH, "", "Shooting Game - no host to connect to: -H names it", " Error : unknown host \n"},
        {GUI_JAPANESE, "", "Shooting Game - 接続先のホストがありません: -H で指定します", " Error : unknown host \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        gui_set_language(c.lang);
        shell.app_link_port = std::stoi(refused);
        std::strcpy(shell.app_link_host, c.host);
        testing::internal::CaptureStdout();
        activate(item(c.lang, c.lang == GUI_ENGLISH ? "/File/Communication/_Client" : "/ファイル(F)/通信(C)/クライアント(_C)"));
        // The result is only stored here. The capture has to end before an expectation can fail,
        // or the failure's own text would go into the captured output.
        const bool said = pump_until([&] { return window_title() == c.title; });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_TRUE(said) << window_title();
        EXPECT_EQ(link_connected(), 0);
        // Close is chosen in the same language's bar; with no link standing, its visible effect is
        // the title without the reason.
        activate(item(c.lang, c.lang == GUI_ENGLISH ? "/File/Communication/C_lose" : "/ファイル(F)/通信(C)/切断(_L)"));
        EXPECT_EQ(window_title(), "Shooting Game");
    }
}

// A linked console whose link this copy closes from the menu (Close, or a
// new start over the standing link) logs "link closed" and ends link play
// with a reset request; its next frames play locally and never take the
// closed link for a peer that sends no pads.
int link_play_resets = 0;
// Given to linkplay_init as the reset callback; each round sets the counter to zero and expects
// two calls in the end.
void count_link_play_reset() { link_play_resets++; }

TEST_F(GuiMenus, ClosingAConsolesLinkFromTheMenuEndsLinkPlayWithoutBlamingThePeer) {
    auto saved = link_deliver;
    link_deliver = linkplay_receive;   // the console's link entry
    const int32_t saved_wait = linkplay_wait_ms;
    // Shortens the wait for the peer's pads to 10 ms, as the peer here sends none; the old value
    // is restored at the end.
    linkplay_wait_ms = 10;
    std::strcpy(shell.app_link_host, "127.0.0.1");
    // Close ends the link directly; the other two start a new link while one is standing, and so
    // have to close the old one first.
    const char* const items[] = {"/File/Communication/C_lose", "/File/Communication/_Server",
                                 "/File/Communication/_Client"};
    for (const char* path : items) {
        SCOPED_TRACE(path);
        link_play_resets = 0;
        linkplay_init(1, 0, count_link_play_reset);
        shell.app_link_port = free_tcp_port();
        activate(en("/File/Communication/_Server"));
        int peer = connect_to(shell.app_link_port);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(pump_until([] { return link_connected() == 1; }));
        const uint8_t start[3] = {16, 1, 5};   // the peer answers the offer: we are player 1
        // Handed straight to the receiver instead of being sent through the socket, so link play
        // is on when the call returns and no events need handling.
        linkplay_receive(start, 3);
        ASSERT_EQ(linkplay_mode(), 1);

        testing::internal::CaptureStdout();
        activate(en(path));
        uint32_t p1 = 0, p2 = 0;
        std::vector<int> results;
        // Eight frames are enough to use up what was queued, meet the closed link and then play
        // locally. Storing the results keeps the expectations out of the captured output.
        for (int frame = 0; frame < 8; frame++) results.push_back(linkplay_frame(0x01, &p1, &p2));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("no pad data"), std::string::npos) << out;
        EXPECT_NE(out.find("link play ended: the link was closed\n"), std::string::npos) << out;
        EXPECT_EQ(linkplay_mode(), 0);
        // The queued frames play; the one that finds the link gone ends link
        // play with the reset of both machines; the local pads play after it.
        EXPECT_EQ(std::count(results.begin(), results.end(), LINKPLAY_ENDED), 1);
        EXPECT_EQ(results.back(), LINKPLAY_LOCAL);
        EXPECT_EQ(link_play_resets, 2);   // the start's and the end's
        // After the Server or Client item a new link is waiting or connecting; this ends it, so
        // the next round starts without one.
        activate(en("/File/Communication/C_lose"));
        close(peer);
    }
    linkplay_wait_ms = saved_wait;
    link_deliver = saved;
}

// ---- keys, close, picture -------------------------------------------------

uint32_t held() {
    // Starts from an empty pad, so the result holds just what gui_poll reports for the keys held
    // now.
    uint32_t pad = 0;
    gui_poll(&pad);
    return pad;
}

TEST_F(GuiMenus, KeysOfTheTableSetPadBitsAndPostRequests) {
    DlGtkWidget* win = gui_main_window();
    struct Case { unsigned key; uint32_t bit; };
    // Both cases of a letter are tried, since GTK reports a capital when Shift or Caps Lock is on.
    // The first four are the arrow keys up, down, left and right.
    const Case kPad[] = {
        {0xff52, 0x10}, {0xff54, 0x20}, {0xff51, 0x40}, {0xff53, 0x80},
        {'x', 0x08}, {'X', 0x08}, {'z', 0x04}, {'v', 0x01}, {'V', 0x01}, {'c', 0x02},
    };
    for (const Case& c : kPad) {
        SCOPED_TRACE(c.key);
        gui_send_key(win, c.key);
        EXPECT_EQ(held(), c.bit);
        gui_send_key(win, c.key, true);
        EXPECT_EQ(held(), 0u);
    }
    struct Request { unsigned key; int request; const char* name; };
    // 0xff1b is Escape. The keyboard's save and load use the name ".sta", which no menu slot uses.
    const Request kRequests[] = {
        {'r', MACH_REQ_RESET, nullptr}, {'s', MACH_REQ_SAVE_STATE, ".sta"}, {'L', MACH_REQ_LOAD_STATE, ".sta"},
        {'q', MACH_REQ_QUIT, nullptr},  {'Q', MACH_REQ_QUIT, nullptr},      {0xff1b, MACH_REQ_QUIT, nullptr},
    };
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.key);
        fw.mach_request = 0;
        gui_send_key(win, r.key);
        EXPECT_EQ(fw.mach_request, r.request);
        if (r.name) {
            EXPECT_EQ(std::string(fw.state_name), std::string(kSave) + r.name);
        }
    }
    fw.mach_request = 0;
    shell.app_fast_forward = 0;
    gui_send_key(win, 0xffe1);  // Shift_L
    EXPECT_EQ(shell.app_fast_forward, 1);
    // A second press without a release between them: fast forward is a toggle that acts on each
    // press, not a key to be held.
    gui_send_key(win, 0xffe1);
    EXPECT_EQ(shell.app_fast_forward, 0);

    // q bound to the first button presses it; Escape still quits.
    gui_keys.key[6][0] = 'q';
    gui_keys.key[6][1] = 0;
    gui_send_key(win, 'q');
    EXPECT_EQ(fw.mach_request, 0);
    EXPECT_EQ(held(), 0x01u);
    gui_send_key(win, 'q', true);
    gui_send_key(win, 0xff1b);
    EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);

    // Extra slots, once bound.
    fw.mach_request = 0;
    // Slots 8 to 13 get the keys 'i' to 'n'. All six are held together, and 0x3f00 is bits 8 to
    // 13: for these slots the bit number equals the slot number, which is not so for slot 6 and
    // its bit 0.
    for (int slot = 8; slot < 14; slot++) gui_keys.key[slot][0] = 'a' + unsigned(slot);
    for (int slot = 8; slot < 14; slot++) gui_send_key(win, 'a' + unsigned(slot));
    EXPECT_EQ(held(), 0x3f00u);
    for (int slot = 8; slot < 14; slot++) gui_send_key(win, 'a' + unsigned(slot), true);
    EXPECT_EQ(held(), 0u);
}

TEST_F(GuiMenus, TheWindowManagersCloseAsksToQuitAndKeepsTheWindow) {
    unsigned long xid = gui_xid(gui_main_window());
    ASSERT_NE(xid, 0u);
    fw.mach_request = 0;
    gui_send_wm_delete(xid);
    // The message comes in through the X server, so the events are handled in steps until the
    // request appears, for 100 rounds at most.
    for (int i = 0; i < 100 && fw.mach_request == 0; i++) gui_test_pump(10);
    EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
    EXPECT_TRUE(gui_visible(gui_main_window()));
    // The same X id shows that the window was kept, and not destroyed and made anew.
    EXPECT_EQ(gui_xid(gui_main_window()), xid);
}

// The built-in game drawn through the window at 1x, 2x and 2x with scan
// lines: the drawing area takes the picture's size, the window follows, and
// with scan lines every odd row stays black.
TEST_F(GuiMenus, ThePictureFillsTheDrawingAreaAtEverySize) {
    ASSERT_EQ(game_init(), 0);
    fw.mach_kind = MACH_GAME;
    // No frame may be left out, because every draw below has to succeed.
    fw.mach_frame_skip = 0;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    struct Case { int factor, scanlines; };
    // The last case repeats 1x after the larger sizes, so the window must also shrink again and
    // the scan lines must go.
    for (Case c : {Case{1, 0}, Case{2, 0}, Case{2, 1}, Case{1, 0}}) {
        // Packs both values into the trace: 21 is 2x with scan lines, 10 plain 1x.
        SCOPED_TRACE(c.factor * 10 + c.scanlines);
        gui_set_size(c.factor, c.scanlines);
        gui_resize(320, 240);
        // Drawn several times with the events handled between, so that the new size has been taken
        // up by the X server before the picture is read.
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(gui_draw(), 0);
            gui_test_pump(30);
        }
        DlGtkRequisition req{};
        dl_gtk.gtk_widget_size_request(gui_drawing_area(), &req);
        EXPECT_EQ(req.width, 320 * c.factor);
        EXPECT_EQ(req.height, 240 * c.factor);
        XWindowAttributes wa;
        XGetWindowAttributes(d, gui_xid(gui_main_window()), &wa);
        // The width is exactly the picture's. The height also holds the menu bar, which must take
        // fewer than 60 pixels: at 2x between 480 and 540.
        EXPECT_EQ(wa.width, 320 * c.factor);
        EXPECT_GT(wa.height, 240 * c.factor);
        EXPECT_LT(wa.height, 240 * c.factor + 60);

        // The server reads only what is on the screen; 640 pixels by less than 540 fit the
        // harness's default 800 by 600.
        XImage* img = XGetImage(d, gui_xid(gui_drawing_area()), 0, 0, unsigned(320 * c.factor),
                                unsigned(240 * c.factor), AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        int lit_even = 0, lit_odd = 0;
        for (int y = 0; y < img->height; y++)
            for (int x = 0; x < img->width; x++)
                if (XGetPixel(img, x, y) & 0xffffff) (y % 2 ? lit_odd : lit_even)++;
        XDestroyImage(img);
        // Some light on the even rows is required at every size, so that a wholly black picture
        // cannot pass the scan-line case, where the odd rows must be black.
        EXPECT_GT(lit_even, 100 * c.factor);
        if (c.scanlines) {
            EXPECT_EQ(lit_odd, 0);
        } else {
            EXPECT_GT(lit_odd, 100 * c.factor);
        }
    }
    XCloseDisplay(d);
    game_fini();
}

// ---- start-up in a process of its own: LANG, an 8-bit screen -------------

class GuiStart : public ::testing::Test {
protected:
    // In this style GoogleTest runs the test program afresh for each death test. These tests need
    // that: the X server and the window are made once per process, and the language is taken from
    // LANG when the window is made.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GuiStart, TheBarFollowsLangAtStart) {
    struct Case { const char* lang; int want; };
    // "ja" is enough without a territory, "j" alone is too short to count, and an unset variable
    // falls back to English.
    for (Case c : {Case{"ja_JP.eucJP", GUI_JAPANESE}, Case{"ja", GUI_JAPANESE}, Case{"C", GUI_ENGLISH},
                   Case{"j", GUI_ENGLISH}, Case{nullptr, GUI_ENGLISH}}) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        auto run = [c] {
            // Set in the child and before gui_test_start, so that the start sees it; the parent's
            // environment is not touched.
            if (c.lang) setenv("LANG", c.lang, 1);
            else unsetenv("LANG");
            if (!gui_test_start()) std::exit(2);
            auto get = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_widget");
            bool ja_shown = gui_visible(get(gui_menu_factory(GUI_JAPANESE), "<main-ja>"));
            bool en_shown = gui_visible(get(gui_menu_factory(GUI_ENGLISH), "<main-en>"));
            // Success needs the right language, the Japanese bar shown exactly when it is wanted,
            // and one bar shown, not both or none.
            std::exit(gui_language() == c.want && ja_shown == (c.want == GUI_JAPANESE) && en_shown != ja_shown ? 0 : 1);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

// On an 8-bit screen the window gets a private colormap whose entries 10 to
// 225 are the colour cube, installed even without a window manager; its
// other entries are the screen's, and the machine draws cube indices.
TEST_F(GuiStart, OnAn8BitScreenThePictureUsesThePrivateColourCube) {
    auto run = [] {
        // The server has to be started here first: its first call decides the screen, and
        // gui_test_start alone would ask for the 24-bit default. Each check below ends with an
        // exit code of its own, which tells the step that failed.
        if (!gui_test_xvfb("640x480x8") || !gui_test_start()) std::exit(2);
        if (game_init() != 0) std::exit(3);
        fw.mach_kind = MACH_GAME;
        fw.mach_frame_skip = 0;
        gui_resize(320, 240);
        for (int i = 0; i < 3; i++) {
            if (gui_draw() != 0) std::exit(4);
            gui_test_pump(30);
        }
        Display* d = XOpenDisplay(nullptr);
        XWindowAttributes area, top;
        XGetWindowAttributes(d, gui_xid(gui_drawing_area()), &area);
        XGetWindowAttributes(d, gui_xid(gui_main_window()), &top);
        const Colormap screen = DefaultColormap(d, DefaultScreen(d));
        if (area.depth != 8 || area.colormap == screen) std::exit(5);
        // The main window needs the same map as the drawing area, and it must be installed; on an
        // 8-bit screen the cube's indices show the right colours only then.
        if (top.colormap != area.colormap || top.map_installed != True) std::exit(6);
        XColor black_white[2], kept[2];
        // The same two pixel values are looked up in both maps, so equal answers mean that black
        // and white were carried over into the private one.
        for (int i = 0; i < 2; i++) kept[i].pixel = black_white[i].pixel = i ? WhitePixel(d, 0) : BlackPixel(d, 0);
        XQueryColors(d, screen, black_white, 2);
        XQueryColors(d, area.colormap, kept, 2);
        for (int i = 0; i < 2; i++)
            if (kept[i].red != black_white[i].red || kept[i].blue != black_white[i].blue) std::exit(12);
        XColor c[3];
        c[0].pixel = 10;            // cube (0, 0, 0)
        // The index is 10 + red + 6 * green + 36 * blue with levels 0 to 5, so this is 23 and (5,
        // 5, 5) is 10 + 5 + 30 + 180 = 225.
        c[1].pixel = 10 + 1 + 6 * 2;  // red 1, green 2
        c[2].pixel = 225;           // (5, 5, 5)
        XQueryColors(d, area.colormap, c, 3);
        if (c[0].red || c[0].green || c[0].blue) std::exit(7);
        // A level is worth 0x33: 1 gives 0x33, 2 gives 0x66 and 5 gives 0xff. X keeps 16 bits per
        // colour, so the top eight are compared.
        if ((c[1].red >> 8) != 0x33 || (c[1].green >> 8) != 0x66 || c[1].blue) std::exit(8);
        if ((c[2].red >> 8) != 0xff || (c[2].green >> 8) != 0xff || (c[2].blue >> 8) != 0xff) std::exit(9);
        XImage* img = XGetImage(d, gui_xid(gui_drawing_area()), 0, 0, 320, 240, AllPlanes, ZPixmap);
        int lit = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                unsigned long p = XGetPixel(img, x, y);
                // The pixel is an index and not a colour here; one outside 10 to 225 would be
                // drawn from the entries shared with the screen.
                if (p < 10 || p > 225) std::exit(10);
                // Index 10 is the cube's black, so everything else counts as lit.
                lit += p != 10;
            }
        std::exit(lit > 100 ? 0 : 11);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
