/* tests/host/standin/aa.c - a stand-in aalib 1.4: a context whose image size
 * and keyboard driver name the test chooses, scripted key events, counts of
 * renders and flushes, and, when asked, a keyboard start that leaves a
 * terminal raw and standard input non-blocking, as aalib's own does.
 * Built with STANDIN_NULL_SLOTS the functions that the driver can do
 * without resolve to a null address. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>

#include "standin.h"

/* Exports aalib's function names over one static context and one control block, which the test
   reaches through standin_aa. A reset sets the default sizes, aa_autoinit copies them into the
   context, and aa_autoinitkbd then sets its keyboard driver. Rendering draws nothing: the calls
   are only counted, and aa_getevent plays back the test's list. */
struct HardwareParams {
    const void* font;
    int supported;
    int minwidth, minheight, maxwidth, maxheight, recwidth, recheight, mmwidth, mmheight;
    int width, height;
    double dimmul, boldmul;
};

struct Context {
    const void* driver;
    const void* kbddriver;
    const void* mousedriver;
    struct HardwareParams params;
    struct HardwareParams driverparams;
    int mulx, muly;
    int imgwidth, imgheight;
    unsigned char* imagebuffer;
    unsigned char* textbuffer;
};

struct KbdDriver {
    const char* shortname;
    const char* name;
};

static struct StandinAa st;
static struct Context context;
/* Points into the control block, so a name the test writes later shows here without another
   assignment. */
static struct KbdDriver kbd = {st.kbd_name, "Stand-in keyboard driver"};

struct HardwareParams aa_defparams;

struct StandinAa* standin_aa(void) { return &st; }

void standin_aa_reset(void) {
    free(st.image);
    memset(&st, 0, sizeof st);
    st.imgwidth = 160;
    st.imgheight = 50;
    st.scrwidth = 80;
    st.scrheight = 25;
}

int aa_parseoptions(void* p, void* r, int* argc, char** argv) {
    (void)p; (void)r; (void)argc; (void)argv;
    return st.fail_parse ? 0 : 1;
}

struct Context* aa_autoinit(const struct HardwareParams* p) {
    /* The address is compared, not the contents: a copy of aa_defparams is refused. */
    if (st.fail_init || p != &aa_defparams) return NULL;
    memset(&context, 0, sizeof context);
    context.params.width = st.scrwidth;
    context.params.height = st.scrheight;
    /* Two image pixels per character each way match the reset sizes, 80x25 characters and 160x50
       pixels; the image size is not computed from them. */
    context.mulx = 2;
    context.muly = 2;
    context.imgwidth = st.imgwidth;
    context.imgheight = st.imgheight;
    free(st.image);
    st.image = calloc((size_t)st.imgwidth * (size_t)st.imgheight, 1);
    context.imagebuffer = st.image;
    return &context;
}

int aa_autoinitkbd(struct Context* c, int mode) {
    st.kbd_mode = mode;
    /* This runs before the fail_kbd check, so a start that fails can still leave the terminal raw. */
    if (st.make_raw) {
        struct termios t;
        if (st.raw_fd >= 0 && tcgetattr(st.raw_fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(st.raw_fd, TCSANOW, &t);
        }
        int fl = fcntl(0, F_GETFL);
        if (fl >= 0) fcntl(0, F_SETFL, fl | O_NONBLOCK);
    }
    if (st.fail_kbd) return 0;
    /* With an empty name the start succeeds but the context has no driver. */
    c->kbddriver = st.kbd_name[0] ? &kbd : NULL;
    return 1;
}

#ifndef STANDIN_NULL_SLOTS

void* aa_getrenderparams(void) { return calloc(1, 64); }

void aa_render(struct Context* c, const void* p, int x1, int y1, int x2, int y2) {
    (void)c; (void)p; (void)x1; (void)y1;
    st.render_calls++;
    st.render_x2 = x2;
    st.render_y2 = y2;
}
void aa_flush(struct Context* c) { (void)c; st.flush_calls++; }
int aa_resize(struct Context* c) { (void)c; st.resize_calls++; return 1; }

int aa_getevent(struct Context* c, int wait) {
    (void)c; (void)wait;
    /* An exhausted list gives 0 whatever wait says, so this does not block. */
    if (st.event_next >= st.event_count) return 0;
    return st.events[st.event_next++];
}

void aa_close(struct Context* c) { (void)c; st.close_calls++; }

#else

typedef void (*NullFn)(void);
/* The resolver's result becomes the symbol's address, so a lookup finds the name but yields null. */
static NullFn null_resolver(void) { return NULL; }
#define NULL_SLOT(name) void name(void) __attribute__((ifunc("null_resolver")));
NULL_SLOT(aa_getrenderparams)
NULL_SLOT(aa_render)
NULL_SLOT(aa_flush)
NULL_SLOT(aa_resize)
NULL_SLOT(aa_getevent)
NULL_SLOT(aa_close)

#endif
