// host/gui_settings.cpp - the GTK front end's "Detail" dialog: a notebook of
// seven pages whose widgets are bound to settings ids or to the shell's
// switches, refreshed by one function and written back by one handler per
// kind of widget. Texts follow the front end's language.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mach.h"
#include "app/settings.h"
#include "host/gui.h"

namespace {

constexpr unsigned kKeyEscape = 0xff1b;
constexpr int kTableFill = 1 | 4;  // GTK_EXPAND | GTK_FILL

// A label or frame whose text follows the language.
struct Bilingual {
    // Owned by its GTK parent. The raw pointer stays good because the dialog is hidden on closing
    // and not destroyed.
    DlGtkWidget* widget;
    // Both texts are kept as pointers, not copies, so they must outlive the dialog; string
    // literals do.
    const char* ja;
    const char* en;
    // Chooses the GTK call in relabel(): the frame's title when set, the label's text otherwise.
    bool frame;
};

// A check button tied to a settings id. Any non-zero setting shows as checked; a click writes 1 or
// 0.
struct ToggleSetting { DlGtkWidget* toggle; int id; };
// A check button tied directly to a variable, which must live as long as the dialog because both
// the refresh and the handler go through the pointer.
struct ToggleVar { DlGtkWidget* toggle; int32_t* var; };
// A number entry tied to a settings id. Both min and max are themselves accepted values.
struct EntrySetting { DlGtkWidget* entry; int id, min, max; };

// The dialog's whole state, filled once while the pages are built. The binding arrays fill from
// the front, and their counts say how far the refresh loops go. Nothing is ever removed, so an
// index handed to a signal handler keeps its meaning.
struct SettingsState {
    DlGtkWidget* dialog = nullptr;
    // Non-zero while gui_sync_settings runs. Widgets set there fire their handlers, and a handler
    // that leads back to gui_sync_settings then returns at once instead of recursing.
    int refresh_guard = 0;
    std::vector<Bilingual> texts;
    ToggleSetting toggle_settings[100];
    int toggle_setting_count = 0;
    ToggleVar toggle_vars[100];
    int toggle_var_count = 0;
    EntrySetting entries[20];
    int entry_count = 0;
    // Indexed by the slot number of gui_keys; null until the Input page has been built.
    DlGtkWidget* key_entries[GUI_KEY_SLOTS] = {};
    DlGtkWidget* size_radio[3] = {};    // 1x, 2x, 2x (Scanlines)
    DlGtkWidget* driver_radio[2] = {};  // OSS, SDL
    DlGtkWidget* freq_radio[4] = {};    // 44100, 33075, 22050, 11025
    DlGtkWidget* model_radio[3] = {};   // GAMEBOY, POCKET, COLOR
};

SettingsState st;

// In the same order as freq_radio and the labels in sound_page. The three are matched by index
// alone, so they must change together.
constexpr int kRates[4] = {44100, 33075, 22050, 11025};

// ---- bilingual widgets and bindings -----------------------------------

void relabel(const Bilingual& b) {
    // Any language other than GUI_JAPANESE gets the English text.
    const char* text = gui_language() == GUI_JAPANESE ? b.ja : b.en;
    if (b.frame) dl_gtk.gtk_frame_set_label(b.widget, text);
    else dl_gtk.gtk_label_set_text(b.widget, text);
}

// The label starts out blank and gets its text from the next gui_relabel_all. Whoever adds such
// labels after the dialog has been built must relabel again.
DlGtkWidget* gui_label_new(const char* ja, const char* en) {
    DlGtkWidget* w = dl_gtk.gtk_label_new("");
    st.texts.push_back({w, ja, en, false});
    return w;
}

DlGtkWidget* gui_frame_new(const char* ja, const char* en) {
    DlGtkWidget* w = dl_gtk.gtk_frame_new(nullptr);
    st.texts.push_back({w, ja, en, true});
    return w;
}

// The check button is made without a text of its own and given a registered label as its child, so
// that relabel() can change the wording. The alignment puts the text at the left, centred
// vertically.
DlGtkWidget* gui_check_new(const char* ja, const char* en) {
    DlGtkWidget* check = dl_gtk.gtk_check_button_new();
    DlGtkWidget* label = gui_label_new(ja, en);
    dl_gtk.gtk_misc_set_alignment(label, 0, 0.5f);
    dl_gtk.gtk_container_add(check, label);
    return check;
}

// The settings id travels inside the data pointer itself, so there is nothing to allocate or free.
void gui_on_toggle_setting(DlGtkWidget* toggle, void* id) {
    mach_set_setting(int(intptr_t(id)), dl_gtk.gtk_toggle_button_get_active(toggle) ? 1 : 0);
}

void gui_on_toggle_var(DlGtkWidget* toggle, void* var) {
    // Passing -1 only reads the guard. If it is up, this toggle was raised while another handler
    // was still at work, and nothing is written.
    if (gui_skip_guard(-1)) return;
    gui_skip_guard(1);
    *static_cast<int32_t*>(var) = dl_gtk.gtk_toggle_button_get_active(toggle) ? 1 : 0;
    // The variable is stored first so that the menus pick up the new value. The guard stays up
    // across the call, so a check button toggled by it does not come back through here.
    gui_sync_menus();
    gui_skip_guard(0);
}

// Decimal text with an overflow check: false for a number beyond int; text
// that is no number reads as 0.
bool parse_number(const char* text, int* value) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text ? text : "", &end, 10);
    // The INT_MAX and INT_MIN tests matter where long is wider than int: 3000000000 fits a 64-bit
    // long without ERANGE but not an int. Trailing characters are ignored, so "12abc" gives 12.
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
    *value = end == text ? 0 : int(v);
    return true;
}

void show_number(DlGtkWidget* entry, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%d", value);
    dl_gtk.gtk_entry_set_text(entry, text);
}

// Runs when the entry loses the focus, so a half-typed number is not applied. A value in range is
// stored; anything else is replaced by the current setting. With the CPU speed's range of 1790 to
// 21480, typing 1000 brings the old speed back, and so does text that is no number, since it reads
// as 0.
int gui_on_entry_setting(DlGtkWidget* entry, void*, void* index) {
    int i = int(intptr_t(index));
    if (i < 0 || i >= st.entry_count) return 0;
    const EntrySetting& e = st.entries[i];
    int value = 0;
    if (parse_number(dl_gtk.gtk_entry_get_text(entry), &value) && value >= e.min && value <= e.max)
        mach_set_setting(e.id, value);
    else
        show_number(entry, mach_get_setting(e.id));
    // Returning 0 lets the signal go on to the handlers connected after this one, which the
    // frame-skip and clock entries rely on, and to GTK's own.
    return 0;
}

// Leaving the frame-skip entry fixes the frame skip.
int gui_on_skip_entry_focus(DlGtkWidget*, void*, void*) {
    // Happens even if the number was not changed. The refresh below then clears the Auto check and
    // shows the stored frame skip.
    shell.app_auto_skip = 0;
    gui_sync_menus();
    gui_sync_settings();
    return 0;
}

void gui_on_frequency(DlGtkWidget* radio, void* rate) {
    // A change of radio fires "toggled" twice, for the button released and for the one pressed;
    // only the pressed one may act.
    if (dl_gtk.gtk_toggle_button_get_active(radio)) app_sound_control(1, int(intptr_t(rate)));
}

void gui_on_model_radio(DlGtkWidget* radio, void* model) {
    if (dl_gtk.gtk_toggle_button_get_active(radio)) mach_set_setting(SETTING_GB_MODEL, int(intptr_t(model)));
}

// The machine stands still while a clock entry has the focus.
int gui_on_clock_focus_in(DlGtkWidget*, void*, void*) {
    // Refreshes before pausing, so that editing starts from the clock's present values.
    gui_sync_settings();
    gui_pause_flag(1);
    return 0;
}

int gui_on_clock_focus_out(DlGtkWidget*, void*, void*) {
    gui_pause_flag(0);
    return 0;
}

// The data is the radio's index in size_radio. The radio being released also fires and is filtered
// out by the active test.
void gui_on_size_radio(DlGtkWidget* radio, void* which) {
    if (!dl_gtk.gtk_toggle_button_get_active(radio)) return;
    switch (intptr_t(which)) {
    case 0: gui_set_size(1, 0); break;
    case 1: gui_set_size(2, 0); break;
    default: gui_set_size(2, 1); break;
    }
}

// Handler for radios whose choice has no effect.
void gui_on_nothing(DlGtkWidget*, void*) {}

// Runs before GTK's own handler, so that the entry's editing keys (arrows,
// Home, End, BackSpace, Delete, Return) are bound like any other key.
int gui_key_entry_press(DlGtkWidget* entry, DlGdkEventKey* event, void* slot_data) {
    // Binds the pressed key to this entry's slot. The other slots are not looked at, so one key
    // can stand in several of them.
    int slot = int(intptr_t(slot_data));
    if (!event || slot < 0 || slot >= GUI_KEY_SLOTS) return 0;
    unsigned k = event->keyval;
    unsigned* keys = gui_keys.key[slot];
    if (k == kKeyEscape) {
        // Two zeros mean an unbound slot, which gui_key_name shows as "--".
        keys[0] = keys[1] = 0;
    } else if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z')) {
        // ASCII upper and lower case differ in bit 0x20 alone. Pressing 'a' (0x61) stores 0x41 and
        // 0x61, so the key matches with or without Shift or Caps Lock.
        keys[0] = k & ~0x20u;
        keys[1] = k | 0x20u;
    } else {
        keys[0] = k;
        keys[1] = 0;
    }
    // Shows the first keyval, the capital for a letter, just as gui_sync_settings does.
    dl_gtk.gtk_entry_set_text(entry, gui_key_name(keys[0]));

    // On to the next entry, so that successive keys fill successive slots.
    DlGtkWidget* container = dl_gtk.gtk_widget_get_parent(entry);
    // GTK returns a fresh list here. The head is kept in children for g_list_free while node walks
    // along it.
    DlGList* children = container ? dl_gtk.gtk_container_get_children(container) : nullptr;
    DlGList* node = children;
    while (node && node->data != entry) node = node->next;
    if (!node) {
        std::printf("oops\n");
    } else {
        // The order of the children is the order in which input_page put them. After the last slot
        // comes a label, which cannot take the focus, so the focus is dropped there and further
        // keys are not bound.
        DlGtkWidget* next = node->next ? static_cast<DlGtkWidget*>(node->next->data) : nullptr;
        if (next && dl_gtk.gtk_widget_get_can_focus(next)) dl_gtk.gtk_widget_grab_focus(next);
        else dl_gtk.gtk_container_set_focus_child(container, nullptr);
    }
    // Frees the list's nodes only; the widgets belong to the container.
    if (children) dl_glib.g_list_free(children);
    // Reports the key as handled, so neither the entry nor the window acts on it. This is what
    // lets Tab be bound instead of moving the focus.
    return 1;
}

// Sets up both directions: the table entry lets gui_sync_settings show the setting, and the signal
// writes a click back. When the table is full the widget stays on the page but is bound in neither
// direction.
void gui_bind_toggle_setting(DlGtkWidget* toggle, int id) {
    if (st.toggle_setting_count >= 100) {
        std::printf("oops\n");
        return;
    }
    st.toggle_settings[st.toggle_setting_count++] = {toggle, id};
    gui_connect(toggle, "toggled", DlGCallback(gui_on_toggle_setting), reinterpret_cast<void*>(intptr_t(id)));
}

// Like gui_bind_toggle_setting, but the handler receives the variable's address. The initial state
// is not set here; it comes with the next gui_sync_settings.
void gui_bind_toggle_var(DlGtkWidget* toggle, int32_t* var) {
    if (st.toggle_var_count >= 100) {
        std::printf("oops\n");
        return;
    }
    st.toggle_vars[st.toggle_var_count++] = {toggle, var};
    gui_connect(toggle, "toggled", DlGCallback(gui_on_toggle_var), var);
}

// Returns the entry's index, or -1 when the table is full. The handler is given that index and
// looks up the id and the range itself. Handlers that must run after the value is stored have to
// be connected after this call.
int gui_bind_entry_setting(DlGtkWidget* entry, int id, int min, int max) {
    if (st.entry_count >= 20) {
        std::printf("oops\n");
        return -1;
    }
    int i = st.entry_count++;
    st.entries[i] = {entry, id, min, max};
    gui_connect(entry, "focus_out_event", DlGCallback(gui_on_entry_setting), reinterpret_cast<void*>(intptr_t(i)));
    return i;
}

// Stored by slot rather than appended, so binding a slot a second time replaces the widget that
// gets refreshed.
void gui_bind_key_entry(int slot, DlGtkWidget* entry) {
    if (slot < 0 || slot >= GUI_KEY_SLOTS) {
        std::printf("oops\n");
        return;
    }
    st.key_entries[slot] = entry;
    gui_connect(entry, "key_press_event", DlGCallback(gui_key_entry_press), reinterpret_cast<void*>(intptr_t(slot)));
}

// ---- building blocks --------------------------------------------------

void pack(DlGtkWidget* box, DlGtkWidget* child) { dl_gtk.gtk_box_pack_start(box, child, 0, 0, 0); }

// A GTK frame holds a single child, so a box goes in to carry several.
DlGtkWidget* vbox_in(DlGtkWidget* frame) {
    DlGtkWidget* box = dl_gtk.gtk_vbox_new(0, 0);
    dl_gtk.gtk_container_set_border_width(box, 3);
    dl_gtk.gtk_container_add(frame, box);
    return box;
}

// Without a Japanese text the button gets a fixed label that is left out of st.texts and reads the
// same in both languages.
DlGtkWidget* setting_check(DlGtkWidget* box, const char* ja, const char* en, int id) {
    DlGtkWidget* check = ja ? gui_check_new(ja, en) : dl_gtk.gtk_check_button_new_with_label(en);
    gui_bind_toggle_setting(check, id);
    pack(box, check);
    return check;
}

// Bilingual checks bound to settings, one under the other.
struct SettingCheck { const char* ja; const char* en; int id; };
void setting_checks(DlGtkWidget* box, std::initializer_list<SettingCheck> checks) {
    for (const SettingCheck& c : checks) setting_check(box, c.ja, c.en, c.id);
}

DlGtkWidget* var_check(DlGtkWidget* box, const char* ja, const char* en, int32_t* var) {
    DlGtkWidget* check = gui_check_new(ja, en);
    gui_bind_toggle_var(check, var);
    pack(box, check);
    return check;
}

// Radios of one group, packed into the box in order.
void radios(DlGtkWidget* box, const char* const* labels, int count, DlGtkWidget** out) {
    // A null group makes the first button start a new one. The group is fetched again after each
    // button because joining can change the head of GTK's list.
    DlGSList* group = nullptr;
    for (int i = 0; i < count; i++) {
        out[i] = dl_gtk.gtk_radio_button_new_with_label(group, labels[i]);
        group = dl_gtk.gtk_radio_button_get_group(out[i]);
        pack(box, out[i]);
    }
}

DlGtkWidget* number_entry(int width, const char* text) {
    DlGtkWidget* entry = dl_gtk.gtk_entry_new();
    dl_gtk.gtk_widget_set_usize(entry, width, -1);
    dl_gtk.gtk_entry_set_text(entry, text);
    return entry;
}

// The tab is a registered label, so it follows the language. The page has to be in the notebook
// before its tab can be set. A tab_width of 0 or less leaves the tab at its natural width.
void add_page(DlGtkWidget* notebook, DlGtkWidget* page, const char* ja, const char* en, int tab_width = -1) {
    DlGtkWidget* tab = gui_label_new(ja, en);
    if (tab_width > 0) dl_gtk.gtk_widget_set_usize(tab, tab_width, -1);
    dl_gtk.gtk_container_add(notebook, page);
    dl_gtk.gtk_notebook_set_tab_label(notebook, page, tab);
}

// ---- the pad picture of the Input page --------------------------------

// 450 by 200, 32 colours: ' ' transparent, '.' outline, 'A'-'P' the body's
// sixteen greys from top to bottom, 'a'-'d' the cross key, 'e'-'i' the red
// buttons, 'j'-'n' the blue ones (each from light to dark).
constexpr int kPadW = 450, kPadH = 200;
// A pixel's value is an index into this string: 0 transparent, 1 outline, 2-17 body, 18-21 cross
// key, 22-26 red, 27-31 blue. pad_colour uses the same numbering, so the two must be kept in step.
constexpr char kPadChars[] = " .ABCDEFGHIJKLMNOPabcdefghijklmn";

// The rows point into the strings of lines, so lines must not change once rows has been filled.
struct PadPicture {
    std::vector<std::string> lines;
    std::vector<char*> rows;
};

// Colour of a palette index as 0xRRGGBB. The body runs from 0xE8E8E8 at 2 to 0xA0A0A0 at 17, the
// cross key from 0x585858 to 0x282828, red from 0xF03838 to 0xA01818 and blue from 0x3850F0 to
// 0x1830A0. Index 0 has no colour and is handled by pad_xpm.
unsigned pad_colour(int i) {
    // The multiplication copies one byte into all three channels: 0xE8 becomes 0xE8E8E8.
    auto grey = [](int v) { return unsigned(v) * 0x010101u; };
    if (i == 1) return 0x202020;
    if (i <= 17) return grey(0xE8 - (i - 2) * 0x48 / 15);
    if (i <= 21) return grey(0x58 - (i - 18) * 0x10);
    if (i <= 26) {
        unsigned k = unsigned(i - 22);
        return (0xF0 - k * 0x14) << 16 | (0x38 - k * 8) << 8 | (0x38 - k * 8);
    }
    unsigned k = unsigned(i - 27);
    return (0x38 - k * 8) << 16 | (0x50 - k * 8) << 8 | (0xF0 - k * 0x14);
}

bool in_round_rect(int x, int y, int x0, int y0, int x1, int y1, int r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Moves the point to the nearest one of the rectangle shrunk by r; the distance between the
    // two must not exceed r. With corner (24, 4) and r 16, the pixel (24, 4) is compared with (40,
    // 20): 256 + 256 is more than 256, so it is cut off. Along a straight side one difference is 0
    // and the pixel stays.
    int cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
    int cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Draws the pad into an array of palette indexes and turns that into XPM text: a header, 32 colour
// lines and 200 pixel rows, followed by a null. This is done once; later calls return the same
// pointers, which belong to the static picture and must not be freed.
char** pad_xpm() {
    static PadPicture pic;
    if (!pic.rows.empty()) return pic.rows.data();
    std::vector<uint8_t> px(size_t(kPadW) * kPadH, 0);
    auto at = [&](int x, int y) -> uint8_t& { return px[size_t(y) * kPadW + size_t(x)]; };
    // Spreads the sixteen greys over the height: row 0 gives index 2 and row 199 gives 2 + 15 =
    // 17.
    auto body = [](int y) { return uint8_t(2 + y * 16 / kPadH); };

    // The outline is the union of two upper shoulders and the large body. The shade depends on y
    // alone, so no seam shows where they overlap.
    for (int y = 0; y < kPadH; y++)
        for (int x = 0; x < kPadW; x++)
            if (in_round_rect(x, y, 24, 4, 150, 44, 16) || in_round_rect(x, y, 300, 4, 426, 44, 16) ||
                in_round_rect(x, y, 20, 24, 430, 192, 48))
                at(x, y) = body(y);

    // Cross key about (96, 104), its arms reaching the entries at its ends.
    for (int y = 24; y <= 184; y++)
        for (int x = 24; x <= 176; x++) {
            // Both bars are 37 pixels wide, 18 to either side of the centre.
            bool vertical = x >= 78 && x <= 114;
            bool horizontal = y >= 86 && y <= 122;
            if (!vertical && !horizontal) continue;
            int d = std::abs(x - 96) + std::abs(y - 104);
            // The shade darkens by one step every 30 pixels of summed horizontal and vertical
            // distance. A distance of 29 gives index 18, 30 gives 19, and from 90 on it stays at
            // 21, the last cross key colour.
            at(x, y) = uint8_t(18 + (d * 4 / 120 > 3 ? 3 : d * 4 / 120));
        }

    // Buttons under the key entries: (centre x, y, radius, first colour).
    struct Button { int x, y, r, colour; };
    // The centres follow from kKeyPos in input_page: an entry is 48 by 24 and the picture sits at
    // (16, 80). The entry at (416, 216) has its centre at (440, 228), which is (424, 148) in the
    // picture. Moving an entry means moving its button here as well.
    constexpr Button kButtons[] = {
        {424, 148, 20, 22}, {368, 164, 20, 22},                                         // I, II
        {312, 176, 15, 27}, {288, 76, 15, 27}, {344, 56, 15, 27}, {400, 40, 15, 27},  // extra buttons
        {192, 156, 12, 18}, {248, 156, 12, 18},                                         // select, run
    };
    for (const Button& b : kButtons)
        for (int y = b.y - b.r; y <= b.y + b.r; y++)
            for (int x = b.x - b.r; x <= b.x + b.r; x++) {
                // Keeps a button placed near the border from writing outside px.
                if (x < 0 || y < 0 || x >= kPadW || y >= kPadH) continue;
                int dx = x - b.x, dy = y - b.y;
                if (dx * dx + dy * dy > b.r * b.r) continue;
                // Light from the upper left.
                double lit = std::hypot(dx + b.r / 3.0, dy + b.r / 3.0) / (1.4 * b.r);
                // lit is 0 at a point r/3 up and left of the centre and slightly above 1 at the
                // far lower right edge. With r 20 the centre gives 9.4 / 28, so shade 1 of 5,
                // while the far edge gives 29.4 / 28, which comes to 5 and has to be cut to 4.
                // Without the cut the index would run into the next colour range.
                int shade = int(lit * (b.colour == 18 ? 4 : 5));
                int top = b.colour == 18 ? 3 : 4;
                at(x, y) = uint8_t(b.colour + (shade > top ? top : shade));
            }

    // Outline: every painted pixel beside a transparent one.
    std::vector<uint8_t> out = px;
    for (int y = 0; y < kPadH; y++)
        for (int x = 0; x < kPadW; x++) {
            if (!at(x, y)) continue;
            // The border tests come first, so that at() is not called with a coordinate outside
            // the picture. Parts drawn on top of the body have no transparent neighbour there and
            // get no outline.
            bool edge = x == 0 || y == 0 || x == kPadW - 1 || y == kPadH - 1 || !at(x - 1, y) || !at(x + 1, y) ||
                        !at(x, y - 1) || !at(x, y + 1);
            if (edge) out[size_t(y) * kPadW + size_t(x)] = 1;
        }

    char line[64];
    // The XPM header: width, height, number of colours, characters per pixel.
    std::snprintf(line, sizeof line, "%d %d 32 1", kPadW, kPadH);
    pic.lines.push_back(line);
    for (int i = 0; i < 32; i++) {
        // The first of the two blanks is the pixel character itself, the second the separator.
        if (i == 0) std::snprintf(line, sizeof line, "  c None");
        else std::snprintf(line, sizeof line, "%c c #%06X", kPadChars[i], pad_colour(i));
        pic.lines.push_back(line);
    }
    for (int y = 0; y < kPadH; y++) {
        std::string row(size_t(kPadW), ' ');
        for (int x = 0; x < kPadW; x++) row[size_t(x)] = kPadChars[out[size_t(y) * kPadW + size_t(x)]];
        pic.lines.push_back(row);
    }
    // Pointers are taken only after the last line has been added. A growing vector moves its
    // strings, and short ones keep their characters inside the object, so earlier pointers would
    // be left dangling.
    for (std::string& s : pic.lines) pic.rows.push_back(s.data());
    pic.rows.push_back(nullptr);
    return pic.rows.data();
}

// ---- the pages --------------------------------------------------------

DlGtkWidget* display_page() {
    DlGtkWidget* page = dl_gtk.gtk_hbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);
    DlGtkWidget* left = dl_gtk.gtk_vbox_new(0, 3);
    DlGtkWidget* right = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_box_pack_start(page, left, 1, 1, 0);
    dl_gtk.gtk_box_pack_start(page, right, 1, 1, 0);

    DlGtkWidget* size = gui_frame_new("表示サイズ", "Size");
    pack(left, size);
    static constexpr const char* kSizes[] = {"1x", "2x", "2x (Scanlines)"};
    // The handlers are connected after the group is complete, so building it does not switch the
    // size.
    radios(vbox_in(size), kSizes, 3, st.size_radio);
    for (int i = 0; i < 3; i++)
        gui_connect(st.size_radio[i], "clicked", DlGCallback(gui_on_size_radio), reinterpret_cast<void*>(intptr_t(i)));

    DlGtkWidget* skip = gui_frame_new("フレームスキップ", "Frame Skip");
    pack(right, skip);
    DlGtkWidget* box = vbox_in(skip);
    var_check(box, "自動", "Auto", &shell.app_auto_skip);
    DlGtkWidget* row = dl_gtk.gtk_hbox_new(0, 0);
    pack(box, row);
    DlGtkWidget* entry = number_entry(104, "0");
    pack(row, entry);
    pack(row, gui_label_new(" フレーム", " frame"));
    // Must come before the next connection. Handlers run in the order they were connected: the
    // typed number is stored first, and only then does gui_on_skip_entry_focus refresh the entry
    // from the setting. The other way round, the refresh would overwrite the number before it was
    // read.
    gui_bind_entry_setting(entry, SETTING_FRAME_SKIP, 0, 10000);
    gui_connect(entry, "focus_out_event", DlGCallback(gui_on_skip_entry_focus), nullptr);
    return page;
}

DlGtkWidget* sound_page() {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);

    DlGtkWidget* driver = gui_frame_new("再生方法", "Driver");
    pack(page, driver);
    static constexpr const char* kDrivers[] = {"OSS", "SDL"};
    radios(vbox_in(driver), kDrivers, 2, st.driver_radio);
    for (DlGtkWidget* r : st.driver_radio) {
        // The radios only display the driver; gui_sync_settings picks the one that matches
        // shell.app_sound_driver.
        dl_gtk.gtk_widget_set_sensitive(r, 0);
        gui_connect(r, "toggled", DlGCallback(gui_on_nothing), nullptr);
    }
    dl_gtk.gtk_widget_set_sensitive(driver, 0);

    DlGtkWidget* on = var_check(page, "サウンド ON", "SOUND ON", &shell.app_sound_on);
    dl_gtk.gtk_toggle_button_set_active(on, 1);

    DlGtkWidget* freq = gui_frame_new("再生周波数", "Frequency");
    pack(page, freq);
    static constexpr const char* kFreqs[] = {"44100Hz", "33075Hz", "22050Hz", "11025Hz"};
    radios(vbox_in(freq), kFreqs, 4, st.freq_radio);
    // Set before the handlers are connected, so this default does not change the rate. The refresh
    // that precedes showing the dialog selects the rate in use.
    dl_gtk.gtk_toggle_button_set_active(st.freq_radio[2], 1);
    for (int i = 0; i < 4; i++)
        gui_connect(st.freq_radio[i], "toggled", DlGCallback(gui_on_frequency), reinterpret_cast<void*>(intptr_t(kRates[i])));

    DlGtkWidget* bits = gui_frame_new("ビット数", "Bits");
    pack(page, bits);
    static constexpr const char* kBits[] = {"16 Bits", "8 Bits"};
    // Kept local because nothing refreshes these radios. Their frame is made insensitive below,
    // and GTK passes that on to what is inside it.
    DlGtkWidget* bit_radio[2];
    radios(vbox_in(bits), kBits, 2, bit_radio);
    for (DlGtkWidget* r : bit_radio) gui_connect(r, "toggled", DlGCallback(gui_on_nothing), nullptr);
    dl_gtk.gtk_widget_set_sensitive(bits, 0);

    DlGtkWidget* stereo = var_check(page, "ステレオ", "Stereo", &shell.app_stereo);
    // Cannot be clicked, but it is still bound, so the refresh shows the present value of
    // shell.app_stereo.
    dl_gtk.gtk_widget_set_sensitive(stereo, 0);

    DlGtkWidget* buffer = gui_frame_new("サウンドバッファサイズ", "Sound Buffer Size");
    pack(page, buffer);
    DlGtkWidget* row = dl_gtk.gtk_hbox_new(0, 0);
    dl_gtk.gtk_container_set_border_width(row, 3);
    dl_gtk.gtk_container_add(buffer, row);
    // This entry is bound to nothing, and its frame is insensitive, so it keeps showing 1.
    pack(row, number_entry(64, "1"));
    pack(row, gui_label_new("フレーム分", "Frames"));
    dl_gtk.gtk_widget_set_sensitive(buffer, 0);

    var_check(page, "線型補間を行う", "Linear Interpolation", &shell.app_linear_interp);
    return page;
}

DlGtkWidget* input_page(DlGtkWidget* owner) {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);
    DlGtkWidget* fixed = dl_gtk.gtk_fixed_new();
    dl_gtk.gtk_widget_set_usize(fixed, 475, 291);
    pack(page, fixed);

    // The picture is optional: if no pixmap comes back, the entries are still placed. Its offset
    // (16, 80) is part of the button positions in pad_xpm.
    if (DlGtkWidget* pad = gui_pixmap_from_xpm(owner, pad_xpm())) dl_gtk.gtk_fixed_put(fixed, pad, 16, 80);

    struct Pos { int x, y; };
    // Indexed by key slot, so the order must stay that of gui_keys.
    static constexpr Pos kKeyPos[GUI_KEY_SLOTS] = {
        {80, 80}, {88, 264}, {0, 176}, {176, 144}, {240, 224}, {184, 224},   // up down left right start select
        {416, 216}, {360, 232}, {304, 248}, {280, 144}, {336, 120}, {392, 96},  // buttons 0x01 0x02 0x100-0x800
        {16, 64}, {408, 64}, {288, 8}, {288, 32}, {424, 8}, {424, 32},        // 0x1000 0x2000 reset ff save load
    };
    // The entries go in by ascending slot with nothing between them, because gui_key_entry_press
    // moves on to the container's next child.
    for (int slot = 0; slot < GUI_KEY_SLOTS; slot++) {
        DlGtkWidget* entry = dl_gtk.gtk_entry_new();
        dl_gtk.gtk_widget_set_usize(entry, 48, 24);
        // Typing must not change the text; it is written by the key handler and the refresh.
        dl_gtk.gtk_entry_set_editable(entry, 0);
        dl_gtk.gtk_fixed_put(fixed, entry, kKeyPos[slot].x, kKeyPos[slot].y);
        gui_bind_key_entry(slot, entry);
    }

    struct Text { const char* ja; const char* en; int x, y; };
    static constexpr Text kTexts[] = {
        {"リセット", "Reset", 200, 8}, {"倍速モード", "High Speed", 200, 32},
        {"セーブ", "Save State", 336, 8}, {"リロード", "Load State", 336, 32},
    };
    for (const Text& t : kTexts) {
        DlGtkWidget* label = gui_label_new(t.ja, t.en);
        dl_gtk.gtk_widget_set_usize(label, 88, 24);
        dl_gtk.gtk_fixed_put(fixed, label, t.x, t.y);
    }

    DlGtkWidget* combo = dl_gtk.gtk_combo_new();
    DlGList* players = nullptr;
    static char kPlayers[4][24] = {"Player 1", "Player 2", "Player 1 (Auto Fire)", "Player 2 (Auto Fire)"};
    // g_list_append returns the head of the list, which is new after the first call, so the result
    // has to be kept.
    for (char* p : kPlayers) players = dl_glib.g_list_append(players, p);
    dl_gtk.gtk_combo_set_popdown_strings(combo, players);
    dl_glib.g_list_free(players);
    // The value must be one from the list, and a blank one is not accepted either.
    dl_gtk.gtk_combo_set_value_in_list(combo, 1, 0);
    // The combo's first child is its entry.
    if (DlGList* parts = dl_gtk.gtk_container_get_children(combo)) {
        DlGtkWidget* entry = static_cast<DlGtkWidget*>(parts->data);
        dl_gtk.gtk_entry_set_text(entry, "Player 1");
        dl_gtk.gtk_entry_set_editable(entry, 0);
        dl_glib.g_list_free(parts);
    }
    dl_gtk.gtk_widget_set_usize(combo, 189, 21);
    dl_gtk.gtk_widget_set_sensitive(combo, 0);
    dl_gtk.gtk_fixed_put(fixed, combo, 3, 3);

    pack(page, gui_label_new("ESC キーで割り当てを解除します", "Push ESC key to free."));
    return page;
}

DlGtkWidget* pce_page() {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);

    DlGtkWidget* speed = gui_frame_new("CPU 速度", "Machine Speed");
    pack(page, speed);
    DlGtkWidget* box = vbox_in(speed);
    DlGtkWidget* row = dl_gtk.gtk_hbox_new(0, 0);
    pack(box, row);
    DlGtkWidget* entry = number_entry(96, "0");
    pack(row, entry);
    pack(row, dl_gtk.gtk_label_new("kHz"));
    pack(box, dl_gtk.gtk_label_new("(1790 KHz - 21480 KHz)"));
    // The limits repeat those in the label above; change both together.
    gui_bind_entry_setting(entry, SETTING_PCE_CPU_KHZ, 1790, 21480);

    DlGtkWidget* pad = gui_frame_new("パッド", "Pad");
    pack(page, pad);
    box = vbox_in(pad);
    setting_checks(box, {{"6ボタンを有効にする", "6 Button Pad", SETTING_PCE_SIX_BUTTON},
                         {"マルチタップ", "Multi Tap", SETTING_PCE_MULTITAP}});

    DlGtkWidget* sound = gui_frame_new("サウンド", "Sound");
    pack(page, sound);
    box = vbox_in(sound);
    // Channels 0-3 play waves and samples; 4 and 5 noise as well.
    for (int id = SETTING_PCE_PSG_FIRST; id <= SETTING_PCE_PSG_FIRST + 3; id++)
        setting_check(box, nullptr, "Wave, D/A", id);
    for (int id = SETTING_PCE_PSG_FIRST + 4; id <= SETTING_PCE_PSG_LAST; id++)
        setting_check(box, "Wave, ノイズ, D/A", "Wave, Noise, D/A", id);
    return page;
}

DlGtkWidget* nes_page() {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);

    DlGtkWidget* irq = gui_frame_new("動作設定", "IRQ in VBlank");
    pack(page, irq);
    DlGtkWidget* box = vbox_in(irq);
    setting_check(box, "VBlank時にIRQを発生", "Make IRQ in VBlank", SETTING_FC_IRQ_VBLANK);
    DlGtkWidget* note = gui_label_new("この設定は読み込み時にクリアされます",
                                      "This check button is cleared when a cartridge is loaded.");
    // Lets the long sentence break over several lines instead of widening the whole dialog.
    dl_gtk.gtk_label_set_line_wrap(note, 1);
    pack(box, note);

    DlGtkWidget* sound = gui_frame_new("サウンド", "Sound");
    pack(page, sound);
    box = vbox_in(sound);
    setting_checks(box, {{"矩形波", "Rectangle", SETTING_FC_SQUARE1}, {"矩形波", "Rectangle", SETTING_FC_SQUARE2},
                         {"三角波", "Triangle", SETTING_FC_TRIANGLE}, {"ノイズ", "Noise", SETTING_FC_NOISE},
                         {"擬似PCM", "PCM", SETTING_FC_DMC}});
    return page;
}

DlGtkWidget* gameboy_page() {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);

    DlGtkWidget* machine = gui_frame_new("動作設定", "Machine");
    pack(page, machine);
    DlGtkWidget* box = vbox_in(machine);
    // The index of a model here is the value gui_on_model_radio stores in the setting.
    static constexpr const char* kModels[] = {"GAMEBOY", "GAMEBOY POCKET", "GAMEBOY COLOR"};
    radios(box, kModels, 3, st.model_radio);
    for (int i = 0; i < 3; i++)
        gui_connect(st.model_radio[i], "toggled", DlGCallback(gui_on_model_radio), reinterpret_cast<void*>(intptr_t(i)));
    setting_check(box, "スーパーゲームボーイ", "SGB Border", SETTING_GB_SGB_BORDER);

    DlGtkWidget* time = gui_frame_new("カートリッジ内蔵時計", "Time");
    pack(page, time);
    DlGtkWidget* table = dl_gtk.gtk_table_new(4, 2, 0);
    dl_gtk.gtk_container_set_border_width(table, 3);
    dl_gtk.gtk_table_set_col_spacings(table, 3);
    dl_gtk.gtk_container_add(time, table);
    struct Clock { const char* ja; const char* en; int id, max; };
    // The max is enforced by the entry's binding and the label merely states it, so the two have
    // to agree.
    static constexpr Clock kClock[] = {
        {"日 ( 0 - 1023 )", "Day ( 0 - 1023 )", SETTING_GB_CLOCK_DAYS, 1023},
        {"時 ( 0 - 23 )", "Hour ( 0 - 23 )", SETTING_GB_CLOCK_HOURS, 23},
        {"分 ( 0 - 59 )", "Min. ( 0 - 59 )", SETTING_GB_CLOCK_MINUTES, 59},
        {"秒 ( 0 - 59 )", "Sec. ( 0 - 59 )", SETTING_GB_CLOCK_SECONDS, 59},
    };
    for (unsigned row = 0; row < 4; row++) {
        const Clock& c = kClock[row];
        DlGtkWidget* label = gui_label_new(c.ja, c.en);
        dl_gtk.gtk_misc_set_alignment(label, 0, 0.5f);
        dl_gtk.gtk_table_attach(table, label, 0, 1, row, row + 1, kTableFill, kTableFill, 0, 0);
        DlGtkWidget* entry = number_entry(64, "0");
        dl_gtk.gtk_table_attach(table, entry, 1, 2, row, row + 1, kTableFill, kTableFill, 0, 0);
        // Bound before the focus handlers below, so on leaving the entry the new time is stored
        // while the machine still stands still, and the pause ends after that.
        gui_bind_entry_setting(entry, c.id, 0, c.max);
        gui_connect(entry, "focus_in_event", DlGCallback(gui_on_clock_focus_in), nullptr);
        gui_connect(entry, "focus_out_event", DlGCallback(gui_on_clock_focus_out), nullptr);
    }

    DlGtkWidget* sound = gui_frame_new("サウンド", "Sound");
    pack(page, sound);
    box = vbox_in(sound);
    // The five voices in the order of their switches.
    const int v = SETTING_GB_VOICE_FIRST;
    setting_checks(box, {{"矩形波", "Rectangle", v}, {"矩形波", "Rectangle", v + 1}, {"いろいろ", "Programable", v + 2},
                         {"ノイズ", "Noise", v + 3}, {"擬似PCM", "PCM", v + 4}});
    return page;
}

DlGtkWidget* snes_page() {
    DlGtkWidget* page = dl_gtk.gtk_vbox_new(0, 3);
    dl_gtk.gtk_container_set_border_width(page, 3);

    DlGtkWidget* ppu = dl_gtk.gtk_frame_new("PPU");
    pack(page, ppu);
    DlGtkWidget* box = vbox_in(ppu);
    setting_checks(box, {{"テスト用", "Test", SETTING_SFC_MOSAIC},
                         {"現在の画面モードを表示", "Display Current PPU Mode", SETTING_SFC_SHOW_MODE}});
    // Left and right column alternate: i = 5, "BG3", goes to column 1, row 2. The position in
    // kLayers is also the offset from SETTING_SFC_LAYER_FIRST.
    DlGtkWidget* table = dl_gtk.gtk_table_new(6, 2, 0);
    pack(box, table);
    static constexpr const char* kLayers[12] = {"BG1/P", "BG1", "BG2/P", "BG2", "BG3/P", "BG3",
                                                "BG4/P", "BG4", "SP/1",  "SP/2", "SP/3",  "SP/4"};
    for (unsigned i = 0; i < 12; i++) {
        DlGtkWidget* check = dl_gtk.gtk_check_button_new_with_label(kLayers[i]);
        gui_bind_toggle_setting(check, SETTING_SFC_LAYER_FIRST + int(i));
        unsigned col = i % 2, row = i / 2;
        dl_gtk.gtk_table_attach(table, check, col, col + 1, row, row + 1, kTableFill, kTableFill, 0, 0);
    }

    DlGtkWidget* sound = gui_frame_new("サウンド", "Sound");
    pack(page, sound);
    box = vbox_in(sound);
    DlGtkWidget* row = dl_gtk.gtk_hbox_new(0, 0);
    pack(box, row);
    setting_checks(row, {{"メイン", "Main", SETTING_SFC_SOUND_MAIN}, {"エコー", "Echo", SETTING_SFC_SOUND_ECHO}});
    for (int id = SETTING_SFC_VOICE_FIRST; id <= SETTING_SFC_VOICE_LAST; id++) setting_check(box, nullptr, "PCM, Noise", id);
    setting_check(box, "2倍速時も曲は等速", "Hoge", SETTING_SFC_KEEP_TEMPO);
    return page;
}

// Passes on the 1 from gui_settings_hide, which keeps GTK from destroying the dialog. The widget
// pointers in st depend on that.
int gui_on_settings_delete(DlGtkWidget*, void*, void*) { return gui_settings_hide(); }
void gui_on_settings_close(DlGtkWidget*, void*) { gui_settings_hide(); }

// Must run only once, since a second run would add every binding and text again. The bilingual
// texts are still blank and the entries show placeholders afterwards; gui_settings_show relabels
// and refreshes before the dialog appears.
void gui_create_settings() {
    st.dialog = dl_gtk.gtk_dialog_new();
    dl_gtk.gtk_window_set_title(st.dialog, "Detail");
    dl_gtk.gtk_window_set_policy(st.dialog, 1, 1, 0);
    DlGtkWidget* notebook = dl_gtk.gtk_notebook_new();
    dl_gtk.gtk_box_pack_start(dl_gtk.gtk_dialog_get_content_area(st.dialog), notebook, 1, 1, 0);
    DlGtkWidget* actions = dl_gtk.gtk_dialog_get_action_area(st.dialog);
    dl_gtk.gtk_container_set_border_width(actions, 10);
    DlGtkWidget* close = dl_gtk.gtk_button_new_with_label("Close");
    dl_gtk.gtk_widget_set_usize(close, 96, -1);
    dl_gtk.gtk_box_pack_start(actions, close, 0, 0, 0);

    add_page(notebook, display_page(), "画面", "Display", 48);
    add_page(notebook, sound_page(), "サウンド", "Sound");
    add_page(notebook, input_page(gui_main_window()), "入力", "Input");
    add_page(notebook, pce_page(), "PCエンジン", "TG-16");
    add_page(notebook, nes_page(), "ファミコン", "NES");
    add_page(notebook, gameboy_page(), "ゲームボーイ", "Gameboy");
    add_page(notebook, snes_page(), "スーファミ", "SNES");

    gui_connect(st.dialog, "delete_event", DlGCallback(gui_on_settings_delete), nullptr);
    gui_connect(close, "clicked", DlGCallback(gui_on_settings_close), nullptr);
}

// Turning one radio on releases the others of its group, so they need no call of their own. A
// radio that is already on fires no "toggled".
void set_radio(DlGtkWidget* radio) {
    if (radio) dl_gtk.gtk_toggle_button_set_active(radio, 1);
}

}  // namespace

const char* gui_key_name(unsigned keyval) {
    if (keyval == 0) return "--";
    // GDK returns null for a keyval it has no name for; that shows as "--" too, like an unbound
    // slot.
    const char* name = dl_gdk.gdk_keyval_name(keyval);
    return name ? name : "--";
}

// Does nothing before the dialog has been built, since st.texts is still empty then.
void gui_relabel_all() {
    for (const Bilingual& b : st.texts) relabel(b);
}

void gui_settings_show() {
    if (!st.dialog) {
        gui_create_settings();
        gui_relabel_all();
    }
    // Also done when the dialog already exists, because settings may have changed while it was
    // hidden.
    gui_sync_settings();
    dl_gtk.gtk_widget_show_all(st.dialog);
    // Comes after show_all, since a widget has no GDK window until it is realized. Raising brings
    // a dialog that was already open, but covered, to the front.
    if (DlGdkWindow* w = dl_gtk.gtk_widget_get_window(st.dialog)) dl_gdk.gdk_window_raise(w);
}

// Hidden, never destroyed. A clock entry's pause ends with the dialog.
int gui_settings_hide() {
    if (st.dialog) dl_gtk.gtk_widget_hide(st.dialog);
    // Ends the pause here without waiting for a clock entry to report the loss of its focus.
    gui_pause_flag(0);
    return 1;
}

// Null until gui_settings_show has run for the first time.
DlGtkWidget* gui_settings_dialog() { return st.dialog; }
// Null for a slot out of range as well as before the Input page exists.
DlGtkWidget* gui_key_entry(int slot) { return slot >= 0 && slot < GUI_KEY_SLOTS ? st.key_entries[slot] : nullptr; }

// Brings every bound widget up to the configuration. A widget set here runs
// its handler, which writes back the value it now shows.
void gui_sync_settings() {
    // Callers need not check whether the dialog exists; before it is first shown there is nothing
    // to refresh.
    if (!st.dialog || st.refresh_guard) return;
    // From here to the end there must be no early return: a guard left up would block every later
    // refresh.
    st.refresh_guard = 1;
    for (int i = 0; i < st.toggle_setting_count; i++)
        dl_gtk.gtk_toggle_button_set_active(st.toggle_settings[i].toggle, mach_get_setting(st.toggle_settings[i].id) != 0);
    for (int i = 0; i < st.toggle_var_count; i++)
        dl_gtk.gtk_toggle_button_set_active(st.toggle_vars[i].toggle, *st.toggle_vars[i].var != 0);
    // Replaces whatever an entry holds, including a number typed but not yet stored.
    for (int i = 0; i < st.entry_count; i++) show_number(st.entries[i].entry, mach_get_setting(st.entries[i].id));
    for (int slot = 0; slot < GUI_KEY_SLOTS; slot++)
        if (st.key_entries[slot]) dl_gtk.gtk_entry_set_text(st.key_entries[slot], gui_key_name(gui_keys.key[slot][0]));

    // At size 1x the scanline switch is ignored; it only decides between the two 2x radios.
    if (shell.app_size_factor == 1) set_radio(st.size_radio[0]);
    else if (shell.app_scanlines == 1) set_radio(st.size_radio[2]);
    else set_radio(st.size_radio[1]);

    // Any other driver leaves both radios as they were.
    if (shell.app_sound_driver == SND_OSS) set_radio(st.driver_radio[0]);
    else if (shell.app_sound_driver == SND_SDL) set_radio(st.driver_radio[1]);

    // Called with -1 for both arguments to ask for the current rate. A rate outside kRates matches
    // no radio, and the selection stays as it was.
    int rate = app_sound_control(-1, -1);
    for (int i = 0; i < 4; i++)
        if (rate == kRates[i]) set_radio(st.freq_radio[i]);

    // Settings 2 and 3 share the COLOR radio; other values leave the selection alone.
    switch (mach_get_setting(SETTING_GB_MODEL)) {
    case 0: set_radio(st.model_radio[0]); break;
    case 1: set_radio(st.model_radio[1]); break;
    case 2:
    case 3: set_radio(st.model_radio[2]); break;
    default: break;
    }
    st.refresh_guard = 0;
}
