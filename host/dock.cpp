// host/dock.cpp - the 64 by 64 WindowMaker dock tile (video driver 5): a
// thumbnail of the running machine under a title bar with two buttons, one
// back to the window driver, one to quit. With -D the tile lives for the
// whole run; while the display is in a window it shows the logo.
#include "host/dock.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/app.h"
#include "app/mach.h"
#include "host/dl.h"
#include "host/x11.h"

namespace {

// The frame picture: transparent outside (2, 6)-(61, 57); a black line at
// y 6; the title bar at y 7-9 with an emblem at the left, the back button at
// x 52-55 and the quit button at x 57-60 between black columns at x 51, 56
// and 61; black below, where the 60 by 48 thumbnail goes at (2, 10).
const char* const kFrameXpm[] = {
    "64 64 6 1",
    "  c None",
    ". c #000000",
    "g c #5A6E9C",
    "w c #F0F0F0",
    "b c #40B040",
    "r c #D83838",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "  ............................................................  ",
    "  gggwggggggggggggggggggggggggggggggggggggggggggggg.bbbb.rrrr.  ",
    "  ggwwwgggggggggggggggggggggggggggggggggggggggggggg.bbbb.rrrr.  ",
    "  gggwggggggggggggggggggggggggggggggggggggggggggggg.bbbb.rrrr.  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "  ............................................................  ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
    "                                                                ",
};

// The logo shown while the display is in a window: a shaded ball, 49
// colours, transparent around it.
const char* const kLogoXpm[] = {
    "64 64 49 1",
    "  c None",
    "a c #602808",
    "b c #662E0A",
    "c c #6D350C",
    "d c #743B0F",
    "e c #7B4211",
    "f c #824914",
    "g c #894F16",
    "h c #905619",
    "i c #975C1B",
    "j c #9E631D",
    "k c #A56A20",
    "l c #AC7022",
    "m c #B27725",
    "n c #B97D27",
    "o c #C0842A",
    "p c #C78B2C",
    "q c #CE912E",
    "r c #D59831",
    "s c #DC9E33",
    "t c #E3A536",
    "u c #EAAC38",
    "v c #F1B23B",
    "w c #F8B93D",
    "x c #FFC040",
    "y c #102060",
    "z c #142566",
    "A c #182B6D",
    "B c #1C3074",
    "C c #20367B",
    "D c #243B82",
    "E c #294189",
    "F c #2D4690",
    "G c #314C97",
    "H c #35529E",
    "I c #3957A5",
    "J c #3D5DAC",
    "K c #4262B2",
    "L c #4668B9",
    "M c #4A6DC0",
    "N c #4E73C7",
    "O c #5279CE",
    "P c #567ED5",
    "Q c #5B84DC",
    "R c #5F89E3",
    "S c #638FEA",
    "T c #6794F1",
    "U c #6B9AF8",
    "V c #70A0FF",
    "                                                                ",
    "                                                                ",
    "                           sssssrrqqp                           ",
    "                       tuuuuuttttssrrqppo                       ",
    "                    uuvvvvvvuuuuttsssrqqponm                    ",
    "                  uvvvwwwvvvvvuuuttsssrqqponml                  ",
    "                uvwwwwwwwwwvvvvuuuttssrrqqponmlk                ",
    "               vwwwwxxwwwwwwvvvvuuuttssrrqpponmlk               ",
    "             uvwwxxxxxxxwwwwwvvvuuuttssrrqqpoonmljh             ",
    "            uwwxxxxxxxxxxwwwwvvvvuuttsssrqqpponmlkjh            ",
    "           vwwxxxxxxxxxxxxwwwwvvvuutttssrrqpponnmlkih           ",
    "          vwwxxxxxxxxxxxxxwwwwvvvuutttssrrqpponnmlkjig          ",
    "         uwwxxxxxxxxxxxxxxwwwwvvvuutttssrrqppoonmlkjihf         ",
    "        uvwxxxxxxxxxxxxxxwwwUTTTSSSRtsssrrqppoonmllkjhge        ",
    "        vwwxxxxxxxxxxxxxxUUUUTTTSSSRRQQrrrqppoonmllkjihf        ",
    "       uwwxxxxxxxxxxxxxVVUUUUTTTSSSRRQQPPqqppoonmllkjihge       ",
    "      tvwwxxxxxxxxxxxVVVUUUUTTTSSSRRRQQPPOOpponnmllkjihgec      ",
    "      uvwwxxxxxxxxxxVVVUUUUTTTTSSSRRQQQPPOONponnmllkjihgfd      ",
    "     tvwwwxxxxxxxxxVVVUUUUUTTTSSSRRRQQPPOONNMonnmllkjihgfdb     ",
    "     uvwwwxxxxxxxxVVVUUUUUTTTTSSSRRQQQPPOONNMMnmmlkkjihgfec     ",
    "    tuvwwwxxxxxxxVVVUUUUUTTTTSSSRRRQQPPPOONNMLLmmlkjjihgfeca    ",
    "    tuvwwwwxxxxxVVUUUUUUTTTTSSSRRRQQQPPOONNMMLLKllkjjihgfeca    ",
    "    tuvvwwwwwwwwUUUUUUUTTTTSSSSRRQQQPPOOONNMMLKKllkjiihgfecb    ",
    "   suuvvwwwwwwwUUUUUUTTTTTSSSSRRRQQPPPOONNMMLLKKJkkjihggfecba   ",
    "   stuvvvwwwwwwUUUUUTTTTTSSSSRRRQQQPPOONNNMMLKKJJkjjihgfedcba   ",
    "   stuvvvvvwwwUUUTTTTTTSSSSSRRRQQQPPOOONNMMLLKKJIIjiihgfedcba   ",
    "   stuuvvvvvvvTTTTTTTTSSSSRRRRQQQPPPOONNMMLLKKJJIHjihhgfedcaa   ",
    "  qstuuuvvvvvvTTTTTTSSSSSRRRRQQQPPPOONNNMMLLKJJIIHiihgffedcaaa  ",
    "  qsttuuuuvvvTTTTSSSSSSRRRRRQQQPPPOONNNMMLLKKJJIHHGhhgfedcbaaa  ",
    "  qssttuuuuuuSSSSSSSSSRRRRQQQQPPPOONNNMMLLKKJJIIHGGhggfedcbaaa  ",
    "  qrstttuuuuuSSSSSSRRRRRRQQQPPPPOONNNMMLLKKJJIIHHGFhgfeedcbaaa  ",
    "  qrsstttttuuSSSRRRRRRRQQQQPPPOOONNNMMLLLKKJJIHHGGFggfedcbaaaa  ",
    "  prrssttttttRRRRRRRRQQQQPPPPOOONNNMMLLLKKJJIIHGGFFgfeedcbaaaa  ",
    "  pqrrsssttttRRRRRQQQQQQPPPPOOONNNMMLLLKKJJIIHHGFFEffedcbaaaaa  ",
    "  oqqrrssssssQQQQQQQQPPPPPOOOONNNMMLLLKKJJIIHHGGFEEfeedcbaaaaa  ",
    "  npqqrrrssssQQQQQPPPPPPOOOONNNMMMLLLKKJJIIHHGGFFEDfedcbaaaaaa  ",
    "  nopqqrrrrrrrPPPPPPPPOOOONNNNMMMLLLKKJJIIHHGGFFEDfeddcbaaaaaa  ",
    "   oppqqqrrrrrPPPPPOOOOONNNNMMMLLLKKKJJIIHHGGFFEEDeedcbaaaaaa   ",
    "   noppqqqqqqqOOOOOOOONNNNMMMMLLLKKKJJIIHHGGFFEEDCedccbaaaaaa   ",
    "   mnoppppqqqqqOOOONNNNNMMMMLLLKKKJJJIIHHGGFFEEDDedccbaaaaaaa   ",
    "   lnnoopppppppNNNNNNNMMMMLLLLKKKJJIIIHHiihhgEDDCddcbaaaaaaaa   ",
    "    mnnoooopppppNNMMMMMMLLLLKKKJJJIIIHHGihhggfDCddcbbaaaaaaa    ",
    "    lmmnnoooooooMMMMMLLLLLKKKJJJJIIHHHGGhhggffeBdcbbaaaaaaaa    ",
    "    jlmmnnnnnnnnnLLLLLLKKKKJJJJIIIHHGGGFhggffeddccbaaaaaaaaa    ",
    "     kllmmmnnnnnnnLKKKKKKJJJJIIIHHHGGFFFggffeddccbaaaaaaaaa     ",
    "     iklllmmmmmmmmmKKKJJJJJIIIHHHGGGFFEEDfeeddccbaaaaaaaaaa     ",
    "      jkklllllllllllJJJJIIIIHHHGGGFFFEEDDCeddcbbaaaaaaaaaa      ",
    "      hijkkkklllllllkIIIIHHHHGGGFFFEEDDDCCBdcbbaaaaaaaaaaa      ",
    "       hijjjkkkkkkkkkkjHHHHGGGFFFEEEDDCCBdccbbaaaaaaaaaaa       ",
    "        hiiijjjjjjjjjjjiiGGGFFFEEEDDDCCddccbbaaaaaaaaaaa        ",
    "        fghhiiiiiiiiiiiiihhhFEEEDDDCeddccbbaaaaaaaaaaaaa        ",
    "         egghhhhhihhhhhhhhggggfffeedddccbbaaaaaaaaaaaaa         ",
    "          efgggghhhhhggggggfffeeedddccbbaaaaaaaaaaaaaa          ",
    "           defffggggggfffffeeeedddccbbaaaaaaaaaaaaaaa           ",
    "            cdeeefffffeeeeeedddcccbbbaaaaaaaaaaaaaaa            ",
    "             bcdddeeeeedddddccccbbaaaaaaaaaaaaaaaaa             ",
    "               bccccccccccccbbbbaaaaaaaaaaaaaaaaa               ",
    "                aabbbbbbbbbbaaaaaaaaaaaaaaaaaaaa                ",
    "                  aaaaaaaaaaaaaaaaaaaaaaaaaaaa                  ",
    "                    aaaaaaaaaaaaaaaaaaaaaaaa                    ",
    "                       aaaaaaaaaaaaaaaaaa                       ",
    "                           aaaaaaaaaa                           ",
    "                                                                ",
    "                                                                ",
};

// The two sizes are tied by the step of 5 in dock_shrink: 300 / 5 = 60 and 240 / 5 = 48. Changing
// one pair means changing the other and that step.
constexpr int kFrameW = 300, kFrameH = 240;  // what the machine draws into
constexpr int kThumbW = 60, kThumbH = 48;    // every fifth pixel of it
// The thumbnail ends at x 2 + 60 - 1 = 61 and y 10 + 48 - 1 = 57, the last column and row inside
// the frame's shape.
constexpr int kThumbX = 2, kThumbY = 10;
// ShapeBounding and ShapeSet of the X Shape extension, written out because its header is not
// included here.
constexpr int kShapeBounding = 0, kShapeSet = 0;

// Everything the tile owns, on an X connection of its own. A null display means that the tile is
// not running, and the drawing, polling and mode functions test it first.
struct DockState {
    Display* display = nullptr;
    int screen = 0;
    // Nonzero when the server knows WindowMaker's atom. It decides the initial state in the hints
    // and whether the tile moves the keyboard focus itself.
    int windowmaker = 0;
    // Both windows carry the same shape and picture, because it depends on the window manager
    // which of them is seen: WindowMaker docks the icon window, others show the tile as a normal
    // window.
    Window tile = 0, icon = 0;
    GC gc = nullptr;
    Pixmap frame = 0, frame_mask = 0;
    Pixmap logo = 0, logo_mask = 0;
    // Row padding handed to XCreateImage and the basis for the size of the thumbnail's buffer. The
    // real pixel size is read back from the image.
    int bits = 32;
    // The full 300 by 240 picture in the thumbnail's pixel format. The machine draws here and
    // dock_shrink reads from it.
    uint8_t* frame_buffer = nullptr;
    XImage* thumb = nullptr;   // owns its buffer
    // Bits of the keys held down. They outlast a poll: a press sets them, the release clears them,
    // and dock_poll adds them to its caller's pad.
    uint32_t pad = 0;
    // 1 while the logo is shown. dock_idle_events reads the event queue in that mode alone.
    int icon_mode = 0;
};

DockState dock;


// Source and target use the same coordinates, so the pictures must be laid out exactly as the 64
// by 64 tile. The copy is merely queued; flushing is left to the caller.
void copy_to_both(Pixmap from, int x, int y, int w, int h) {
    for (Window win : {dock.tile, dock.icon}) XCopyArea(dock.display, from, win, dock.gc, x, y, unsigned(w), unsigned(h), x, y);
}

// Replaces the outline of both windows by the set bits of the mask; what lies behind shows through
// elsewhere.
void shape_both(Pixmap mask) {
    for (Window win : {dock.tile, dock.icon})
        dl_xext.XShapeCombineMask(dock.display, win, kShapeBounding, 0, 0, mask, kShapeSet);
}

// The shape changes before the picture is copied, so that the copy also reaches the parts the new
// outline uncovers. The flush sends it at once, without waiting for a later event read.
void show_whole(int icon_mode, Pixmap mask, Pixmap picture) {
    dock.icon_mode = icon_mode;
    shape_both(mask);
    copy_to_both(picture, 0, 0, 64, 64);
    XFlush(dock.display);
}

// Copies rows 6 to 9: the black line and the three rows of the bar. The thumbnail starts at row
// 10, so a repaint here leaves it alone.
void draw_title_bar() { copy_to_both(dock.frame, 2, 6, 60, 4); }

// Turns a built-in picture into a pixmap and a one-bit mask of its opaque pixels. dock.tile must
// exist already, since it is the drawable passed to libXpm. Returns 0, or -1 after printing the
// reason.
int make_pixmap(const char* const* xpm, Pixmap* pixmap, Pixmap* mask) {
    DlXpmAttributes attr{};
    attr.valuemask = DL_XPM_RETURN_PIXELS | DL_XPM_RETURN_EXTENSIONS;
    int rc = dl_xpm.XpmCreatePixmapFromData(dock.display, dock.tile, const_cast<char**>(xpm), pixmap, mask, &attr);
    // A positive status is a warning (colours approximated): the picture stands.
    if (rc < 0 || !*pixmap) {
        std::fprintf(stderr, "xpmerror: %s\n", dl_xpm.XpmGetErrorString(rc));
        return -1;
    }
    return 0;
}

// Xlib ignores the value an error handler returns; returning at all is what keeps the program
// running, as the default handler exits.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Gives the focus to the icon window, but only while it is on the screen:
// without a WindowMaker to show it, focusing it would be an X error that
// ends the program. The window can still vanish before the request is
// served, so an error of this one request is swallowed.
void focus_icon_window() {
    XWindowAttributes a;
    // IsViewable means that the window and all its ancestors are mapped, which is what
    // XSetInputFocus demands of its target.
    if (!XGetWindowAttributes(dock.display, dock.icon, &a) || a.map_state != IsViewable) return;
    // The error handler belongs to the whole process, not to this connection, so the former one is
    // kept and put back right after the request.
    int (*old)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_x_error);
    XSetInputFocus(dock.display, dock.icon, RevertToPointerRoot, CurrentTime);
    // X errors arrive asynchronously. Without this round trip the error could come in after the
    // old handler is back, and reach that one. False leaves the queued events in place for
    // dock_poll.
    XSync(dock.display, False);
    XSetErrorHandler(old);
}

}  // namespace

// dock_init needs both: the Shape call goes through dl_xext, the reading of the pictures through
// dl_xpm.
int dock_load_libraries() {
    if (dl_load_xext()) return 1;
    if (dl_load_xpm()) return 1;
    return 0;
}

// Builds the tile in a fixed order: libraries, connection, windows, hints, pictures, shape,
// mapping, image buffers, first picture. Returns 0 or -1; a failed title allocation or an early
// DestroyNotify ends the program instead. At every -1 after the connection is open both windows
// exist, so dock_fini can take down a half-built tile.
int dock_init() {
    if (dock_load_libraries()) return -1;
    dock.display = XOpenDisplay(nullptr);
    if (!dock.display) {
        std::fprintf(stderr, "cannot open display\n");
        return -1;   // the tile cannot start: the program ends with status 255
    }
    Display* d = dock.display;
    dock.screen = DefaultScreen(d);
    int depth = DefaultDepth(d, dock.screen);
    // Rounds the depth up to a whole pixel container: depth 15 gives 16, depth 24 gives 32. For
    // depth 24 the thumbnail's buffer is then 60 * 48 * 4 = 11520 bytes, which also suffices if
    // the server packs pixels into 3 bytes.
    dock.bits = depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
    // True asks for the atom without creating it, so None means that no client has made this name
    // on the server.
    dock.windowmaker = XInternAtom(d, "_WINDOWMAKER_WM_FUNCTION", True) != None;

    Window root = RootWindow(d, dock.screen);
    dock.tile = XCreateSimpleWindow(d, root, 64, 64, 64, 64, 1, 0, 0);
    // This window is not mapped here. It is handed to the window manager through the icon hint
    // below.
    dock.icon = XCreateSimpleWindow(d, root, 64, 64, 64, 64, 1, 0, 0);

    // A writable array, because the Xlib structures and the string list take plain char pointers.
    // It serves as both the title and the window class.
    char name[] = "quox";
    char* names[] = {name};
    XTextProperty title;
    if (!XStringListToTextProperty(names, 1, &title)) {
        std::fprintf(stderr, "cannot alloc window name\n");
        std::exit(1);
    }
    XSetWMName(d, dock.tile, &title);
    // Xlib allocated the property's text; XSetWMName has passed it on, so it can go.
    XFree(title.value);
    XClassHint cls;
    cls.res_name = name;
    cls.res_class = name;
    XSetClassHint(d, dock.tile, &cls);

    XWMHints hints = {};
    hints.flags = StateHint | IconWindowHint | WindowGroupHint;
    // WindowMaker takes a window that starts withdrawn and has an icon window for a dock
    // application, and shows that icon window. Elsewhere the tile must start as a normal window to
    // be seen.
    hints.initial_state = dock.windowmaker ? WithdrawnState : NormalState;
    hints.icon_window = dock.icon;
    hints.window_group = dock.tile;
    // The hints must be set before XMapWindow, since the window manager reads them when the window
    // is mapped.
    XSetWMHints(d, dock.tile, &hints);

    // Both windows ask for the same events, as either may be the visible one. Key releases are
    // needed to clear the pad, and StructureNotifyMask is what delivers DestroyNotify.
    long events = KeyPressMask | KeyReleaseMask | ButtonPressMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                  StructureNotifyMask;
    XSelectInput(d, dock.tile, events);
    XSelectInput(d, dock.icon, events);
    // One context serves both windows because they share screen and depth. It keeps the default
    // graphics exposures, so pixmap copies send back NoExpose events, which the event loops read
    // and drop.
    dock.gc = XCreateGC(d, dock.tile, 0, nullptr);

    if (make_pixmap(kFrameXpm, &dock.frame, &dock.frame_mask) || make_pixmap(kLogoXpm, &dock.logo, &dock.logo_mask))
        return -1;

    // Shaped before it is mapped, so that the window does not first appear as a full square.
    shape_both(dock.frame_mask);
    XMapWindow(d, dock.tile);

    // Drops what has come in so far. An Expose lost here does no harm, because the whole frame is
    // copied below. If the window is already destroyed, the program ends with status 0.
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == DestroyNotify) {
            XCloseDisplay(d);
            std::exit(0);
        }
    }

    Visual* visual = DefaultVisual(d, dock.screen);
    // This must come from the malloc family: once the image exists, XDestroyImage frees the buffer
    // along with it.
    auto* buffer = static_cast<char*>(std::calloc(size_t(kThumbW) * kThumbH, size_t(dock.bits / 8)));
    dock.thumb = buffer ? XCreateImage(d, visual, unsigned(depth), ZPixmap, 0, buffer, kThumbW, kThumbH, dock.bits, 0)
                        : nullptr;
    if (!dock.thumb) {
        // Without an image the buffer still belongs to this function; freeing null is harmless if
        // the allocation itself failed.
        std::free(buffer);
        return -1;
    }
    // The frame takes the image's own pixel size, which the server chooses.
    int bytes = dock.thumb->bits_per_pixel / 8;
    // At 32 bits per pixel this is 300 * 240 * 4 = 288000 bytes. The lower bound of 1 covers
    // formats under 8 bits, where the division gives 0.
    dock.frame_buffer = static_cast<uint8_t*>(std::calloc(size_t(kFrameW) * kFrameH, size_t(bytes > 0 ? bytes : 1)));
    if (!dock.frame_buffer) return -1;

    copy_to_both(dock.frame, 0, 0, 64, 64);
    XFlush(d);
    // The state is global, so keys or a mode left over from an earlier run of the tile are cleared
    // here.
    dock.pad = 0;
    dock.icon_mode = 0;
    return 0;
}

// Does nothing when the tile is not running, so a second call is harmless. The pixmaps, masks and
// graphics context are not freed one by one: the server releases them when the connection closes,
// which must therefore come last.
void dock_fini() {
    if (!dock.display) return;
    std::free(dock.frame_buffer);
    dock.frame_buffer = nullptr;
    // Frees the pixel buffer as well as the image structure.
    if (dock.thumb) XDestroyImage(dock.thumb);
    dock.thumb = nullptr;
    XDestroyWindow(dock.display, dock.tile);
    XDestroyWindow(dock.display, dock.icon);
    XFlush(dock.display);
    XCloseDisplay(dock.display);
    dock.display = nullptr;
}

// Picks the top left pixel of each 5 by 5 block, without averaging. With 4 bytes per pixel,
// thumbnail pixel column 3, row 2 comes from column 15, row 10: source offset 10 * 1200 + 15 * 4 =
// 12060. The last one reads column 295, row 235, still inside the frame.
void dock_shrink(int bytes) {
    const int pitch = kFrameW * bytes;
    for (int r = 0; r < kThumbH; r++) {
        const uint8_t* src = dock.frame_buffer + size_t(5 * r) * size_t(pitch);
        // The target uses the image's own row length, which may include padding, while the source
        // rows are packed.
        auto* dst = reinterpret_cast<uint8_t*>(dock.thumb->data) + size_t(r) * size_t(dock.thumb->bytes_per_line);
        // Copying byte by byte works for any whole pixel size and needs no alignment.
        for (int c = 0; c < kThumbW; c++) std::memcpy(dst + c * bytes, src + 5 * c * bytes, size_t(bytes));
    }
}

// One frame: the machine draws into the large buffer, dock_shrink reduces it, and both windows get
// the result. Returns -1 when the tile is not running or the machine cannot draw; the windows then
// keep their last thumbnail.
int dock_draw() {
    if (!dock.display || !dock.thumb) return -1;
    int bpp = dock.thumb->bits_per_pixel;
    FrameTarget t;
    t.pixels = dock.frame_buffer;
    t.width = kFrameW;
    t.height = kFrameH;
    // Must match the row length dock_shrink works out and the size allocated in dock_init: 1200
    // bytes at 32 bits per pixel, 600 at 16.
    t.pitch = bpp / 8 * kFrameW;
    t.bpp = bpp;
    t.palette_base = 10;
    t.red_mask = uint32_t(dock.thumb->red_mask);
    t.green_mask = uint32_t(dock.thumb->green_mask);
    t.blue_mask = uint32_t(dock.thumb->blue_mask);
    t.flags = 0;
    if (mach_present(&t) != 0) return -1;
    dock_shrink(bpp / 8);
    for (Window win : {dock.tile, dock.icon})
        XPutImage(dock.display, win, dock.gc, dock.thumb, 0, 0, kThumbX, kThumbY, kThumbW, kThumbH);
    XFlush(dock.display);
    return 0;
}

void dock_sync() {
    if (dock.display) XSync(dock.display, False);
}

// The tile has a fixed size, so a new picture size changes nothing but prompts a repaint of the
// title bar. The copy goes out with the next flush.
void dock_resize() {
    if (dock.display) draw_title_bar();
}

// Command keys act on the press and set no pad bit; all others go through x11_key_bit. Left Shift
// toggles fast-forward at each press, so it need not be held.
void dock_key_press(KeySym k) {
    switch (k) {
    case XK_s: mach_request_save_state(nullptr); break;
    case XK_l: mach_request_load_state(nullptr); break;
    case XK_r: mach_request_reset(); break;
    case XK_q: mach_request_quit(); break;
    case XK_Shift_L: shell.app_fast_forward = shell.app_fast_forward ? 0 : 1; break;
    default: dock.pad |= x11_key_bit(k); break;
    }
}

void dock_key_release(KeySym k) { dock.pad &= ~x11_key_bit(k); }

// Coordinates are those of whichever window was hit; both have the same layout, so the window is
// not checked, nor is the mouse button. The black columns count as part of the buttons: (58, 8)
// quits, (53, 8) goes back to the window driver, and (20, 8) or (58, 30) does nothing.
void dock_button_press(int x, int y) {
    if (y < 6 || y > 10) return;
    if (x >= 56 && x <= 61) mach_request_quit();
    else if (x >= 51 && x <= 55) app_switch_dock(0);
}

// Under WindowMaker the tile takes the keyboard focus when the pointer comes in, so that its keys
// work while the pointer is over it.
void dock_on_enter() {
    XFlush(dock.display);
    if (dock.windowmaker) focus_icon_window();
}

void dock_on_leave() {
    // PointerRoot is not a window that could vanish, so this request needs no guard like the one
    // in focus_icon_window.
    if (dock.windowmaker) XSetInputFocus(dock.display, PointerRoot, RevertToPointerRoot, CurrentTime);
}

// Handles all waiting events, then adds the held keys to the caller's pad without clearing bits
// already there. If the tile is not running, or a click or DestroyNotify cuts the loop short, the
// pad is left as it was.
void dock_poll(uint32_t* pad) {
    if (!dock.display) return;
    while (XPending(dock.display)) {
        XEvent ev;
        XNextEvent(dock.display, &ev);
        switch (ev.type) {
        // Index 0 is the key's unshifted symbol, so XK_s matches with Shift or Caps Lock on, and
        // press and release give the same symbol.
        case KeyPress: dock_key_press(XLookupKeysym(&ev.xkey, 0)); break;
        case KeyRelease: dock_key_release(XLookupKeysym(&ev.xkey, 0)); break;
        case ButtonPress:
            // The other events wait for the next poll; no keys in this frame.
            dock_button_press(ev.xbutton.x, ev.xbutton.y);
            // Returning here also means that the connection is not read again after the click has
            // been acted on.
            return;
        case EnterNotify: dock_on_enter(); break;
        case LeaveNotify: dock_on_leave(); break;
        // The title bar is enough: the thumbnail below it is repainted by the next dock_draw.
        case Expose: draw_title_bar(); break;
        case DestroyNotify: mach_request_quit(); return;
        default: break;
        }
    }
    *pad |= dock.pad;
}

// Logo (icon mode) or frame, whole, with its shape. The frame comes back
// with its title bar and a black area that the next drawn frame fills.
void dock_enter_icon_mode() {
    if (dock.display) show_whole(1, dock.logo_mask, dock.logo);
}

void dock_leave_icon_mode() {
    if (dock.display) show_whole(0, dock.frame_mask, dock.frame);
}

// In icon mode the tile only shows the logo and drops everything else.
void dock_idle_events() {
    // Outside icon mode the events are left in the queue, because dock_poll reads from the same
    // one.
    if (!dock.display || !dock.icon_mode) return;
    while (XPending(dock.display)) {
        XEvent ev;
        XNextEvent(dock.display, &ev);
        // No explicit flush is needed: the XPending that finds the queue empty and ends the loop
        // sends the copies first.
        if (ev.type == Expose) copy_to_both(dock.logo, 0, 0, 64, 64);
    }
}
