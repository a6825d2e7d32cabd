// The "Detail" notebook of the GTK front end: every page's texts in both
// languages, each toggle and entry reaching its setting or switch within
// its range, the key entries binding keys to the pad slots, the frequency
// radios reopening the sound device once, and the pause of the clock
// entries, which still lets a close or a signal end the wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mach.h"
#include "devfake.h"
#include "gb/gb.h"
#include "gui_harness.h"
#include "host/gui.h"
#include "host/oss.h"
#include "support/testutil.h"

namespace {

using Texts = std::vector<std::string>;

// Expected texts of one notebook page. A page is compared as a sorted list, so order here does not
// matter but repeats do: "Wave, D/A" listed four times demands exactly four such labels.
struct Page {
    const char* tab_en;
    const char* tab_ja;
    Texts en;
    Texts ja;
};

// The position in this list is the notebook's page index, so a page inserted in the dialog must go
// in at the same place here and in the other tables and page numbers of the tests.
const std::vector<Page>& pages() {
    static const std::vector<Page> kPages = {
        {"Display", "画面",
         {"Size", "1x", "2x", "2x (Scanlines)", "Frame Skip", "Auto", " frame"},
         {"表示サイズ", "1x", "2x", "2x (Scanlines)", "フレームスキップ", "自動", " フレーム"}},
        {"Sound", "サウンド",
         {"Driver", "OSS", "SDL", "SOUND ON", "Frequency", "44100Hz", "33075Hz", "22050Hz", "11025Hz", "Bits",
          "16 Bits", "8 Bits", "Stereo", "Sound Buffer Size", "Frames", "Linear Interpolation"},
         {"再生方法", "OSS", "SDL", "サウンド ON", "再生周波数", "44100Hz", "33075Hz", "22050Hz", "11025Hz", "ビット数",
          "16 Bits", "8 Bits", "ステレオ", "サウンドバッファサイズ", "フレーム分", "線型補間を行う"}},
        {"Input", "入力",
         {"Reset", "High Speed", "Save State", "Load State", "Push ESC key to free."},
         {"リセット", "倍速モード", "セーブ", "リロード", "ESC キーで割り当てを解除します"}},
        {"TG-16", "PCエンジン",
         {"Machine Speed", "kHz", "(1790 KHz - 21480 KHz)", "Pad", "6 Button Pad", "Multi Tap", "Sound", "Wave, D/A",
          "Wave, D/A", "Wave, D/A", "Wave, D/A", "Wave, Noise, D/A", "Wave, Noise, D/A"},
         {"CPU 速度", "kHz", "(1790 KHz - 21480 KHz)", "パッド", "6ボタンを有効にする", "マルチタップ", "サウンド",
          "Wave, D/A", "Wave, D/A", "Wave, D/A", "Wave, D/A", "Wave, ノイズ, D/A", "Wave, ノイズ, D/A"}},
        {"NES", "ファミコン",
         {"IRQ in VBlank", "Make IRQ in VBlank", "This check button is cleared when a cartridge is loaded.", "Sound",
          "Rectangle", "Rectangle", "Triangle", "Noise", "PCM"},
         {"動作設定", "VBlank時にIRQを発生", "この設定は読み込み時にクリアされます", "サウンド", "矩形波", "矩形波", "三角波",
          "ノイズ", "擬似PCM"}},
        {"Gameboy", "ゲームボーイ",
         {"Machine", "GAMEBOY", "GAMEBOY POCKET", "GAMEBOY COLOR", "SGB Border", "Time", "Day ( 0 - 1023 )",
          "Hour ( 0 - 23 )", "Min. ( 0 - 59 )", "Sec. ( 0 - 59 )", "Sound", "Rectangle", "Rectangle", "Programable",
          "Noise", "PCM"},
         {"動作設定", "GAMEBOY", "GAMEBOY POCKET", "GAMEBOY COLOR", "スーパーゲームボーイ", "カートリッジ内蔵時計",
          "日 ( 0 - 1023 )", "時 ( 0 - 23 )", "分 ( 0 - 59 )", "秒 ( 0 - 59 )", "サウンド", "矩形波", "矩形波", "いろいろ",
          "ノイズ", "擬似PCM"}},
        {"SNES", "スーファミ",
         {"PPU", "Test", "Display Current PPU Mode", "BG1/P", "BG1", "BG2/P", "BG2", "BG3/P", "BG3", "BG4/P", "BG4",
          "SP/1", "SP/2", "SP/3", "SP/4", "Sound", "Main", "Echo", "PCM, Noise", "PCM, Noise", "PCM, Noise",
          "PCM, Noise", "PCM, Noise", "PCM, Noise", "PCM, Noise", "PCM, Noise", "Hoge"},
         {"PPU", "テスト用", "現在の画面モードを表示", "BG1/P", "BG1", "BG2/P", "BG2", "BG3/P", "BG3", "BG4/P", "BG4",
          "SP/1", "SP/2", "SP/3", "SP/4", "サウンド", "メイン", "エコー", "PCM, Noise", "PCM, Noise", "PCM, Noise",
          "PCM, Noise", "PCM, Noise", "PCM, Noise", "PCM, Noise", "PCM, Noise", "2倍速時も曲は等速"}},
    };
    return kPages;
}

// Settings 33-36 are the clock of a Game Boy clock cartridge (MBC3 with
// clock, type 0x10): one runs for the scope, from an image in memory.
struct ClockCartridge {
    // 32 KB of zeros; the constructor then fills in only the cartridge type byte at 0x147 of the
    // header.
    std::vector<uint8_t> image = std::vector<uint8_t>(0x8000, 0);
    ClockCartridge() {
        image[0x147] = 0x10;
        activate_host(make_memory_host(image, nullptr));
        // EXPECT and not ASSERT, because an ASSERT returns from its function and gtest does not
        // allow that in a constructor. A failed start is therefore reported while the test goes
        // on.
        EXPECT_EQ(gb_init(), 0);
    }
    // Pairs with gb_init in the constructor. As a local of the test body it also runs when an
    // ASSERT leaves the test early, and before the fixture's TearDown.
    ~ClockCartridge() { gb_fini(); }
};

// Takes its argument by value, so the caller's list keeps its order and only the copy is sorted.
Texts sorted(Texts t) {
    std::sort(t.begin(), t.end());
    return t;
}

// The function is fetched by name, so its type is spelled out by hand and must match GTK's C
// signature; the compiler cannot check it.
const char* label_text(DlGtkWidget* w) { return gui_fn<const char* (*)(DlGtkWidget*)>("gtk_label_get_text")(w); }

// What a toggle changes: settings 1-72 and the shell's switches.
struct Snapshot {
    // Indexed directly by setting id, which leaves element 0 unused; take() zeroes it along with
    // the rest.
    int settings[73];
    int32_t auto_skip, sound_on, stereo, linear;
    static Snapshot take() {
        Snapshot s{};
        // Reads through mach_get_setting rather than from a widget, so a difference shows that the
        // change got past the dialog.
        for (int id = 1; id <= 72; id++) s.settings[id] = mach_get_setting(id);
        s.auto_skip = shell.app_auto_skip;
        s.sound_on = shell.app_sound_on;
        s.stereo = shell.app_stereo;
        s.linear = shell.app_linear_interp;
        return s;
    }
    // "id N" or the switch's name for each value that differs.
    std::vector<std::string> diff(const Snapshot& o) const {
        // Changed ids come first in rising order, then the switches. Toggling "Multi Tap" alone
        // gives {"id 9"}; a check wired to two things gives two entries, which the caller rejects.
        std::vector<std::string> d;
        for (int id = 1; id <= 72; id++)
            if (settings[id] != o.settings[id]) d.push_back("id " + std::to_string(id));
        if (auto_skip != o.auto_skip) d.push_back("auto skip");
        if (sound_on != o.sound_on) d.push_back("sound on");
        if (stereo != o.stereo) d.push_back("stereo");
        if (linear != o.linear) d.push_back("linear");
        return d;
    }
};

class GuiNotebook : public ::testing::Test {
protected:
    // Both copies are made when the fixture is constructed, before SetUp changes shell. gtest
    // builds a new fixture for each test, so each one restores what it found.
    ShellConfig saved_shell = shell;
    GuiKeyTable saved_keys = gui_keys;

    void SetUp() override {
        // The skip returns from SetUp and gtest leaves out the test body, but TearDown is still
        // called.
        if (!gui_test_start()) GTEST_SKIP() << "no Xvfb or GTK";
        reset_framework();
        // These values are set before the dialog is shown, so it opens on a known state: 1x,
        // automatic frame skip, sound on. Tests that need a sound driver choose one themselves.
        shell.app_size_factor = 1;
        shell.app_scanlines = 0;
        shell.app_auto_skip = 1;
        shell.app_sound_on = 1;
        shell.app_sound_driver = SND_OFF;
        gui_set_language(GUI_ENGLISH);
        gui_settings_show();
        gui_test_pump(50);
    }
    void TearDown() override {
        // Hiding the dialog and clearing the pause come first, so a test that failed while paused
        // does not leave the next one waiting in gui_poll.
        gui_settings_hide();
        gui_pause_flag(0);
        fw.mach_request = 0;
        // The saved values go back before gui_sync_menus, which then marks the menus from the
        // restored state and not from the test's.
        shell = saved_shell;
        gui_keys = saved_keys;
        gui_set_language(GUI_ENGLISH);
        gui_sync_menus();
    }

    DlGtkWidget* notebook() {
        DlGtkWidget* nb = nullptr;
        // The callback has no way to stop the walk, so the !nb test keeps the first notebook
        // found. The result stays null if there is none.
        gui_walk(gui_settings_dialog(), [&](DlGtkWidget* w) {
            if (!nb && gui_is(w, "GtkNotebook")) nb = w;
        });
        return nb;
    }
    DlGtkWidget* page(int i) { return dl_gtk.gtk_notebook_get_nth_page(notebook(), i); }
    // Changes the visible page and then runs the main loop, so that the page is really up before a
    // test sends focus or keys to its widgets.
    void show_page(int i) {
        gui_fn<void (*)(DlGtkWidget*, int)>("gtk_notebook_set_current_page")(notebook(), i);
        gui_test_pump(30);
    }
    // Matches derived types too: asking for GtkCheckButton also returns radio buttons, and
    // GtkToggleButton returns checks and radios alike. The order is that of the walk.
    std::vector<DlGtkWidget*> all(DlGtkWidget* root, const char* type) {
        std::vector<DlGtkWidget*> out;
        gui_walk(root, [&](DlGtkWidget* w) {
            if (gui_is(w, type)) out.push_back(w);
        });
        return out;
    }
    // The first label text below a widget (a check button's own text).
    std::string text_of(DlGtkWidget* w) {
        Texts t = gui_label_texts(w);
        // A widget with no label below it gives an empty string, so t[0] is never read from an
        // empty list.
        return t.empty() ? "" : t[0];
    }
    // Returns the first exact match, or null. "2x" does not match "2x (Scanlines)", but of two
    // "Rectangle" checks only the first can be reached, so callers use labels that are unique on
    // their page.
    DlGtkWidget* find_toggle(int page_index, const char* label) {
        for (DlGtkWidget* w : all(page(page_index), "GtkToggleButton"))
            if (text_of(w) == label) return w;
        return nullptr;
    }
    void set(DlGtkWidget* toggle, bool on) {
        // GTK emits "toggled" only when the state really changes. Setting a toggle to the state it
        // already has runs no handler, so a test of a handler must start from the opposite state.
        dl_gtk.gtk_toggle_button_set_active(toggle, on);
        gui_test_pump();
    }
    void type(DlGtkWidget* entry, const char* text) {
        // Setting the text alone does not commit it. The focus-out event sent next is what makes
        // the dialog read the entry, as when a user leaves the field.
        dl_gtk.gtk_entry_set_text(entry, text);
        gui_send_focus(entry, false);
        gui_test_pump();
    }
    std::string entry_text(DlGtkWidget* entry) { return dl_gtk.gtk_entry_get_text(entry); }
};

TEST_F(GuiNotebook, EveryPageShowsItsTextsInBothLanguages) {
    EXPECT_STREQ(gui_fn<const char* (*)(DlGtkWidget*)>("gtk_window_get_title")(gui_settings_dialog()), "Detail");
    auto tab = gui_fn<DlGtkWidget* (*)(DlGtkWidget*, DlGtkWidget*)>("gtk_notebook_get_tab_label");
    // An ASSERT, since the loop below asks for pages 0 to 6 and indexes pages() with the same
    // numbers.
    ASSERT_EQ(gui_fn<int (*)(DlGtkWidget*)>("gtk_notebook_get_n_pages")(notebook()), 7);
    // English comes round a second time to show that switching back from Japanese restores every
    // text.
    for (int lang : {GUI_ENGLISH, GUI_JAPANESE, GUI_ENGLISH}) {
        gui_set_language(lang);
        for (int i = 0; i < 7; i++) {
            const Page& p = pages()[size_t(i)];
            SCOPED_TRACE(p.tab_en);
            EXPECT_STREQ(label_text(tab(notebook(), page(i))), lang == GUI_ENGLISH ? p.tab_en : p.tab_ja);
            EXPECT_EQ(sorted(gui_label_texts(page(i))), sorted(lang == GUI_ENGLISH ? p.en : p.ja));
        }
        // The button is checked inside the language loop: it reads "Close" in Japanese as well.
        Texts buttons = gui_label_texts(dl_gtk.gtk_dialog_get_action_area(gui_settings_dialog()));
        EXPECT_EQ(buttons, Texts{"Close"});
    }
    // The player combo shows its first entry and cannot be used.
    std::vector<DlGtkWidget*> combos = all(page(2), "GtkCombo");
    // Stops the test unless there is exactly one combo, because combos[0] is read next.
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_FALSE(gui_sensitive(combos[0]));
    EXPECT_EQ(entry_text(all(combos[0], "GtkEntry")[0]), "Player 1");
}

// Each check reaches exactly one setting or switch, found by toggling it.
TEST_F(GuiNotebook, EachCheckReachesItsSettingOrSwitch) {
    using Binding = std::pair<std::string, std::string>;  // label, what it changes
    // Builds the same "id N" strings that Snapshot::diff produces, so {"Multi Tap", 9} becomes
    // ("Multi Tap", "id 9") and compares directly with what toggling reports.
    auto ids = [](std::initializer_list<std::pair<const char*, int>> l) {
        std::vector<Binding> v;
        for (auto [label, id] : l) v.emplace_back(label, "id " + std::to_string(id));
        return v;
    };
    // One list per page, in page order; the empty third one says that the Input page has no
    // checks. Equal labels are told apart only by what they change: the four "Wave, D/A" checks
    // must between them reach 12, 13, 14 and 15, once each.
    std::vector<std::vector<Binding>> want = {
        {{"Auto", "auto skip"}},
        {{"SOUND ON", "sound on"}, {"Stereo", "stereo"}, {"Linear Interpolation", "linear"}},
        {},
        ids({{"6 Button Pad", 10}, {"Multi Tap", 9}, {"Wave, D/A", 12}, {"Wave, D/A", 13}, {"Wave, D/A", 14},
             {"Wave, D/A", 15}, {"Wave, Noise, D/A", 16}, {"Wave, Noise, D/A", 17}}),
        ids({{"Make IRQ in VBlank", 21}, {"Rectangle", 23}, {"Rectangle", 24}, {"Triangle", 25}, {"Noise", 26},
             {"PCM", 27}}),
        ids({{"SGB Border", 32}, {"Rectangle", 38}, {"Rectangle", 39}, {"Programable", 40}, {"Noise", 41},
             {"PCM", 42}}),
        ids({{"Test", 47}, {"Display Current PPU Mode", 46}, {"BG1/P", 48}, {"BG1", 49}, {"BG2/P", 50}, {"BG2", 51},
             {"BG3/P", 52}, {"BG3", 53}, {"BG4/P", 54}, {"BG4", 55}, {"SP/1", 56}, {"SP/2", 57}, {"SP/3", 58},
             {"SP/4", 59}, {"Main", 69}, {"Echo", 70}, {"PCM, Noise", 61}, {"PCM, Noise", 62}, {"PCM, Noise", 63},
             {"PCM, Noise", 64}, {"PCM, Noise", 65}, {"PCM, Noise", 66}, {"PCM, Noise", 67}, {"PCM, Noise", 68},
             {"Hoge", 71}}),
    };
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(pages()[size_t(i)].tab_en);
        std::vector<Binding> got;
        for (DlGtkWidget* w : all(page(i), "GtkCheckButton")) {
            // Radio buttons derive from check buttons in GTK and turn up in this list. They are
            // left out because switching one also switches its neighbour, and one cannot be
            // toggled off by itself.
            if (gui_is(w, "GtkRadioButton")) continue;
            bool was = gui_active(w);
            Snapshot before = Snapshot::take();
            set(w, !was);
            Snapshot on = Snapshot::take();
            std::vector<std::string> d = on.diff(before);
            // Must be an ASSERT, as d[0] is used below. Zero differences mean the check is not
            // connected, two or more that it reaches too much.
            ASSERT_EQ(d.size(), 1u) << text_of(w);
            got.emplace_back(text_of(w), d[0]);
            // The value follows the check both ways.
            set(w, was);
            // Compared with the snapshot from before the first toggle, so switching back has to
            // undo the change and leave everything else alone.
            EXPECT_TRUE(Snapshot::take().diff(before).empty()) << text_of(w);
            // Tests for the prefix "id ". Shell switches such as "stereo" have no setting number
            // to read and skip this part.
            if (d[0].rfind("id ", 0) == 0) {
                // Drops the three characters of "id ", so "id 47" gives 47.
                int id = std::stoi(d[0].substr(3));
                set(w, true);
                // The differences above would also pass a check wired the wrong way round. Reading
                // the value itself proves that checked means 1 and unchecked means 0.
                EXPECT_EQ(mach_get_setting(id), 1) << text_of(w);
                set(w, false);
                EXPECT_EQ(mach_get_setting(id), 0) << text_of(w);
                set(w, was);
            }
        }
        // Both lists are sorted as strings, so the order of widgets on the page has no effect on
        // the comparison.
        std::sort(got.begin(), got.end());
        std::vector<Binding> w = want[size_t(i)];
        std::sort(w.begin(), w.end());
        EXPECT_EQ(got, w);
    }
}

TEST_F(GuiNotebook, ChecksShowTheSettingsWhenRefreshed) {
    // Written behind the dialog's back: the checks can only learn of these values through
    // gui_sync_settings.
    mach_set_setting(21, 1);
    mach_set_setting(59, 1);
    shell.app_linear_interp = 0;
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(4, "Make IRQ in VBlank")));
    EXPECT_TRUE(gui_active(find_toggle(6, "SP/4")));
    EXPECT_FALSE(gui_active(find_toggle(1, "Linear Interpolation")));
    // The second round uses the opposite values, so a check that never moves fails one of the two.
    mach_set_setting(21, 0);
    mach_set_setting(59, 0);
    shell.app_linear_interp = 1;
    gui_sync_settings();
    EXPECT_FALSE(gui_active(find_toggle(4, "Make IRQ in VBlank")));
    EXPECT_FALSE(gui_active(find_toggle(6, "SP/4")));
    EXPECT_TRUE(gui_active(find_toggle(1, "Linear Interpolation")));
    // Insensitive parts of the Sound page.
    EXPECT_FALSE(gui_sensitive(find_toggle(1, "Stereo")));
    EXPECT_FALSE(gui_sensitive(find_toggle(1, "OSS")));
    EXPECT_FALSE(gui_sensitive(find_toggle(1, "8 Bits")));
}

// Numbers typed into the entries reach their settings within the ranges;
// anything else puts the setting's value back.
TEST_F(GuiNotebook, EntriesTakeNumbersWithinTheirRanges) {
    // Has to exist before the first clock setting is touched, and lives until the end of the test
    // because settings 33-36 belong to the running cartridge.
    ClockCartridge clock;
    // start is a value within the range that equals none of the accepted test values, so "taken"
    // and "left alone" can be told apart.
    struct Bound { DlGtkWidget* entry; int id, min, max, start; };
    std::vector<Bound> bound;
    bound.push_back({all(page(0), "GtkEntry")[0], 1, 0, 10000, 4});
    bound.push_back({all(page(3), "GtkEntry")[0], 8, 1790, 21480, 7160});
    // The clock entries by their row of the table: day, hour, minute, second.
    auto child_get = gui_fn<void (*)(DlGtkWidget*, DlGtkWidget*, ...)>("gtk_container_child_get");
    // Indexed by table row and giving {setting id, maximum}. The ids run backwards: row 0, the
    // day, is 36 and row 3, the second, is 33.
    const int kClock[4][2] = {{36, 1023}, {35, 23}, {34, 59}, {33, 59}};
    for (DlGtkWidget* e : all(page(5), "GtkEntry")) {
        // 99 is no valid row. If the property is not filled in, the ASSERT below fails instead of
        // kClock being read at a wrong index.
        unsigned row = 99;
        child_get(dl_gtk.gtk_widget_get_parent(e), e, "top-attach", &row, nullptr);
        ASSERT_LT(row, 4u);
        bound.push_back({e, kClock[row][0], 0, kClock[row][1], 5});
    }
    // Two single entries plus four from the clock; a missing clock entry would otherwise go
    // unnoticed.
    ASSERT_EQ(bound.size(), 6u);

    for (const Bound& b : bound) {
        SCOPED_TRACE("setting " + std::to_string(b.id));
        struct Case { std::string text; bool taken; int value; };
        // The expectations depend on the range. "  12" is taken for the clock but is below 1790
        // for the machine speed, and "abc" reads as 0, which only a minimum of 0 accepts. The last
        // two would wrap in 32 bits to 2 and 6, inside most of the ranges, so a conversion that
        // cuts off high bits is caught.
        const Case kCases[] = {
            {std::to_string(b.min), true, b.min},
            {std::to_string(b.max), true, b.max},
            {std::to_string(b.max + 1), false, 0},
            {std::to_string(b.min - 1), false, 0},
            {"  12", 12 >= b.min, 12},
            {"abc", b.min == 0, 0},            // no number reads as 0
            {"99999999999999999999", false, 0},  // beyond int: never wraps into range
            {"4294967298", false, 0},
            {"-4294967290", false, 0},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.text);
            // Every case begins from start again, so a value accepted by one case cannot make the
            // next one pass.
            mach_set_setting(b.id, b.start);
            gui_sync_settings();
            EXPECT_EQ(entry_text(b.entry), std::to_string(b.start));
            type(b.entry, c.text.c_str());
            EXPECT_EQ(mach_get_setting(b.id), c.taken ? c.value : b.start);
            if (!c.taken) {
                // A refused number must also vanish from the entry, or the dialog would show a
                // value that is not in force.
                EXPECT_EQ(entry_text(b.entry), std::to_string(b.start));
            }
        }
    }
}

TEST_F(GuiNotebook, LeavingTheFrameSkipEntryFixesTheFrameSkip) {
    DlGtkWidget* entry = all(page(0), "GtkEntry")[0];
    mach_set_setting(1, 3);
    shell.app_auto_skip = 1;
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(0, "Auto")));
    type(entry, "3");  // unchanged value
    // Leaving the entry is enough to end automatic skipping, even though the number did not
    // change.
    EXPECT_EQ(shell.app_auto_skip, 0);
    EXPECT_EQ(mach_get_setting(1), 3);
    EXPECT_FALSE(gui_active(find_toggle(0, "Auto")));
    // The menus follow: no Auto mark any more.
    auto item = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_item");
    // Each language has its own menu factory with its own item paths, so the marks are looked up
    // by the path in that language. The Japanese menu is checked further down.
    EXPECT_FALSE(gui_active(item(gui_menu_factory(GUI_ENGLISH), "/Settings/Frame Skip/Auto")));
    EXPECT_TRUE(gui_active(item(gui_menu_factory(GUI_ENGLISH), "/Settings/Frame Skip/3")));
    // The Auto check switches it on again.
    set(find_toggle(0, "Auto"), true);
    EXPECT_EQ(shell.app_auto_skip, 1);
    EXPECT_TRUE(gui_active(item(gui_menu_factory(GUI_JAPANESE), "/設定(S)/フレームスキップ(F)/Auto")));
}

TEST_F(GuiNotebook, TheRadiosFollowAndSetSizeModelAndDriver) {
    set(find_toggle(0, "2x"), true);
    EXPECT_EQ(shell.app_size_factor, 2);
    EXPECT_EQ(shell.app_scanlines, 0);
    set(find_toggle(0, "2x (Scanlines)"), true);
    EXPECT_EQ(shell.app_scanlines, 1);
    auto item = gui_fn<DlGtkWidget* (*)(DlGtkItemFactory*, const char*)>("gtk_item_factory_get_item");
    EXPECT_TRUE(gui_active(item(gui_menu_factory(GUI_ENGLISH), "/Settings/Screen Size/2x (scanlines)")));
    // A menu change shows in the notebook.
    gui_fn<void (*)(DlGtkWidget*)>("gtk_menu_item_activate")(
        item(gui_menu_factory(GUI_ENGLISH), "/Settings/Screen Size/1x"));
    EXPECT_TRUE(gui_active(find_toggle(0, "1x")));
    EXPECT_EQ(shell.app_size_factor, 1);
    gui_fn<void (*)(DlGtkWidget*)>("gtk_menu_item_activate")(
        item(gui_menu_factory(GUI_ENGLISH), "/Settings/TG-16 CPU/3.58 MHz (LOW)"));
    // The menu names the speed in MHz while the entry shows the setting in kHz, so 3.58 MHz
    // appears as 3580.
    EXPECT_EQ(entry_text(all(page(3), "GtkEntry")[0]), "3580");

    struct Model { int setting; const char* shown; int after; };
    // Settings 2 and 3 share the GAMEBOY COLOR radio, and 3 reads back as 2 after the refresh. The
    // case with 3 follows the POCKET one, so the COLOR radio is not yet active when it is tried.
    for (Model m : {Model{0, "GAMEBOY", 0}, Model{1, "GAMEBOY POCKET", 1}, Model{3, "GAMEBOY COLOR", 2},
                    Model{2, "GAMEBOY COLOR", 2}}) {
        SCOPED_TRACE(m.setting);
        mach_set_setting(31, m.setting);
        gui_sync_settings();
        EXPECT_TRUE(gui_active(find_toggle(5, m.shown)));
        EXPECT_EQ(mach_get_setting(31), m.after);
    }
    set(find_toggle(5, "GAMEBOY POCKET"), true);
    EXPECT_EQ(mach_get_setting(31), 1);

    // The driver is changed directly and not through the radios, so this covers only the direction
    // from the shell to the dialog.
    shell.app_sound_driver = SND_SDL;
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(1, "SDL")));
    shell.app_sound_driver = SND_OSS;
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(1, "OSS")));
}

TEST_F(GuiNotebook, AFrequencyRadioReopensTheSoundDeviceOnce) {
    // The fake device is reset and made present before oss_init, which has to find it to succeed.
    devfake_reset();
    devfake_dsp_present(1);
    shell.app_sound_driver = SND_OSS;
    shell.app_sound_on = 1;
    ASSERT_EQ(oss_init(), 0);
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(1, "22050Hz")));
    // oss_init may already have opened the device, so the test counts from here and not from zero.
    int opens = devfake_dsp_opens();
    set(find_toggle(1, "44100Hz"), true);
    // Choosing one radio toggles two, the old one off and the new one on. A handler that acted on
    // both signals would open the device twice.
    EXPECT_EQ(devfake_dsp_opens(), opens + 1);
    EXPECT_EQ(app_sound_control(-1, -1), 44100);
    // A refresh sets the radios from code. It must not be taken for a user's choice, so the count
    // stays at opens + 1 even after two of them.
    gui_sync_settings();
    gui_sync_settings();
    EXPECT_EQ(devfake_dsp_opens(), opens + 1);
    EXPECT_TRUE(gui_active(find_toggle(1, "44100Hz")));
    // With sound off the radios keep their state.
    shell.app_sound_on = 0;
    gui_sync_settings();
    EXPECT_TRUE(gui_active(find_toggle(1, "44100Hz")));
    shell.app_sound_on = 1;
    set(find_toggle(1, "11025Hz"), true);
    EXPECT_EQ(devfake_dsp_opens(), opens + 2);
    EXPECT_EQ(app_sound_control(-1, -1), 11025);
    set(find_toggle(1, "22050Hz"), true);
    // The driver is shut down while the fake device it uses is still set up; the reset follows.
    oss_fini();
    devfake_reset();
}

// The key entries bind whatever key is pressed, the entry's own editing
// keys included, and move on to the next slot's entry.
TEST_F(GuiNotebook, KeyEntriesBindKeysToTheirSlots) {
    show_page(2);
    auto focus = gui_fn<DlGtkWidget* (*)(DlGtkWidget*)>("gtk_window_get_focus");
    DlGtkWidget* six = gui_key_entry(6);
    ASSERT_NE(six, nullptr);
    dl_gtk.gtk_widget_grab_focus(six);
    // The result 1 says the key press was handled by the binding code.
    EXPECT_EQ(gui_send_key(six, 'k'), 1);
    // A letter fills both halves of its slot, upper case first, so it works with or without Shift.
    // 'k' here and 'Q' below end up in the same form whichever case was pressed.
    EXPECT_EQ(gui_keys.key[6][0], unsigned('K'));
    EXPECT_EQ(gui_keys.key[6][1], unsigned('k'));
    EXPECT_EQ(entry_text(six), "K");
    EXPECT_EQ(focus(gui_settings_dialog()), gui_key_entry(7));
    gui_send_key(gui_key_entry(7), 'Q');
    EXPECT_EQ(gui_keys.key[7][0], unsigned('Q'));
    EXPECT_EQ(gui_keys.key[7][1], unsigned('q'));
    EXPECT_EQ(focus(gui_settings_dialog()), gui_key_entry(8));

    struct Key { unsigned keyval; const char* name; };
    // X key symbols with the names the entry must show. None of them has a second case, so the
    // other half of the slot stays 0. Several of these would normally edit the text or move the
    // focus.
    const Key kKeys[] = {
        {0xff51, "Left"}, {0xff53, "Right"}, {0xff52, "Up"}, {0xff54, "Down"}, {0xff50, "Home"}, {0xff57, "End"},
        {0xff08, "BackSpace"}, {0xffff, "Delete"}, {0xff0d, "Return"}, {0xff09, "Tab"}, {0xffe1, "Shift_L"},
        {0xffc2, "F5"}, {' ', "space"}, {'1', "1"},
    };
    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.name);
        // Each binding moves the focus on to the next entry, so the test returns to entry 9 before
        // every key.
        DlGtkWidget* e = gui_key_entry(9);
        dl_gtk.gtk_widget_grab_focus(e);
        EXPECT_EQ(gui_send_key(e, k.keyval), 1);
        EXPECT_EQ(gui_keys.key[9][0], k.keyval);
        EXPECT_EQ(gui_keys.key[9][1], 0u);
        EXPECT_EQ(entry_text(e), k.name);
    }
    // Escape frees the slot.
    gui_send_key(six, 0xff1b);
    // Both halves are cleared; a leftover lower-case half would keep the key bound. An empty slot
    // shows as "--".
    EXPECT_EQ(gui_keys.key[6][0], 0u);
    EXPECT_EQ(gui_keys.key[6][1], 0u);
    EXPECT_EQ(entry_text(six), "--");
    // The last entry has no entry after it.
    gui_send_key(gui_key_entry(17), 'p');
    // Slot 17 is the end of the row, so only the binding is checked here, not a move of the focus.
    EXPECT_EQ(gui_keys.key[17][0], unsigned('P'));

    // Bound keys work in the main window; a key in two slots acts in the
    // first one tried (slot 2 before slot 9).
    fw.mach_request = 0;
    struct Press { unsigned bind, press; uint32_t bit; };
    // The first case binds with 'j' and presses 'J', showing that the pair of cases works in play:
    // slot 9 gives bit 0x200. The second binds Left to slot 9 too, yet slot 2 answers with 0x40.
    for (Press p : {Press{'j', 'J', 0x200}, Press{0xff51, 0xff51, 0x40}}) {
        SCOPED_TRACE(p.press);
        gui_send_key(gui_key_entry(9), p.bind);
        gui_send_key(gui_main_window(), p.press);
        // Cleared before each poll, so a bit left from the press cannot hide or fake the result
        // after the release.
        uint32_t pad = 0;
        gui_poll(&pad);
        EXPECT_EQ(pad, p.bit);
        gui_send_key(gui_main_window(), p.press, true);
        pad = 0;
        gui_poll(&pad);
        EXPECT_EQ(pad, 0u);
    }

    // Refreshing shows every slot's first key.
    gui_keys.key[0][0] = 'w';
    gui_sync_settings();
    // Written as a lower-case letter and shown as one: the refresh displays the stored key as it
    // is and does not convert it, unlike a key typed into the entry.
    EXPECT_EQ(entry_text(gui_key_entry(0)), "w");
    EXPECT_EQ(entry_text(gui_key_entry(15)), "Shift_L");
    gui_keys.key[12][0] = 0;
    gui_sync_settings();
    EXPECT_EQ(entry_text(gui_key_entry(12)), "--");
}

// ---- the clock entries' pause ------------------------------------------

double cpu_seconds() {
    // Adds user and system time for the whole process, all threads included. System time matters
    // because a busy poll would spend much of its time in calls to the kernel.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(GuiNotebook, AClockEntryPausesTheMachineWhileItHasTheFocus) {
    ClockCartridge clock;
    DlGtkWidget* day = nullptr;
    for (DlGtkWidget* e : all(page(5), "GtkEntry")) {
        unsigned row = 99;
        gui_fn<void (*)(DlGtkWidget*, DlGtkWidget*, ...)>("gtk_container_child_get")(dl_gtk.gtk_widget_get_parent(e), e,
                                                                                    "top-attach", &row, nullptr);
        if (row == 0) day = e;
    }
    ASSERT_NE(day, nullptr);
    // The clock holds 17 while the entry is made to show 0, so the "17" expected below can only
    // come from the refresh on taking the focus.
    mach_set_setting(36, 17);
    dl_gtk.gtk_entry_set_text(day, "0");
    gui_send_focus(day, true);
    // -1 asks for the flag without changing it; 0 and 1 set it.
    EXPECT_EQ(gui_pause_flag(-1), 1);
    EXPECT_EQ(entry_text(day), "17");  // the clock's value on taking the focus
    gui_send_focus(day, false);
    EXPECT_EQ(gui_pause_flag(-1), 0);
    gui_send_focus(day, true);
    // No focus-out event is sent this time, so closing has to clear the flag by itself.
    gui_settings_hide();  // closing the dialog ends the pause
    EXPECT_EQ(gui_pause_flag(-1), 0);
}

// While paused the poll waits without spinning, and still answers a signal's
// quit and the window manager's close.
TEST_F(GuiNotebook, APausedPollEndsOnASignalOrTheWindowsClose) {
    struct sigaction sa{}, old{};
    // The default action of SIGTERM would end the test process. The application's own handler is
    // put in place first and the previous one kept for the end.
    sa.sa_handler = app_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, &old);
    // Fetched here so that the helper thread needs only the plain number and does not have to ask
    // a widget for it.
    unsigned long xid = gui_xid(gui_main_window());

    for (int how : {0, 1}) {
        SCOPED_TRACE(how ? "window close" : "SIGTERM");
        fw.mach_request = 0;
        fw.mach_quit_signal = 0;
        // Paused before the thread starts, so the poll below is certain to find the flag set.
        gui_pause_flag(1);
        // Acts after 0.4 s, when the main thread should be waiting in gui_poll. kill addresses the
        // process, so the signal may arrive on this helper thread; the poll cannot count on being
        // interrupted itself.
        std::thread poke([how, xid] {
            usleep(400000);
            if (how) gui_send_wm_delete(xid);
            else kill(getpid(), SIGTERM);
        });
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_seconds();
        uint32_t pad = 0;
        gui_poll(&pad);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = cpu_seconds() - c0;
        // Joined before anything is checked. No ASSERT may stand between the start and this line,
        // as destroying a thread that is still joinable ends the program.
        poke.join();
        EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
        // A little under the 0.4 s delay, because the clock starts after the thread does. A poll
        // that ignored the pause would return almost at once and fail here.
        EXPECT_GE(wall, 0.35);
        EXPECT_LT(wall, 3.0);
        // For a wait of 0.4 s this allows 0.12 s of processor time; a loop that never sleeps would
        // use nearly the full 0.4 s.
        EXPECT_LT(cpu, wall * 0.3) << "the paused poll spins";
        gui_pause_flag(0);
    }
    // TearDown resets mach_request but not this flag, so it is cleared here to keep the quit from
    // reaching later tests.
    fw.mach_quit_signal = 0;
    sigaction(SIGTERM, &old, nullptr);
}

}  // namespace
