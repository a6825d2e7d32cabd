// app/present.h - frame presentation for every machine: the frame-skip step,
// the depth check, a colour table in the surface's format kept until that
// format changes, the centring and cropping of the picture, and the row loop
// that converts source pixels through the table straight into the surface.
//
//     if (present_skip(&video.skip_counter, fw.mach_frame_skip)) return -1;
//     if (!present_depth_ok(target)) return 0;
//     if (present_format_changed(&video.format, target)) rebuild video.lut;
//     PresentArea a = present_place(target, 256, 224);
//     PresentSource s{...first shown pixel..., ...};
//     present_rows(target, &a, &s);
//
// A caller that draws for another (the Super Game Boy border through the
// Super Famicom video) passes its own skip, -1 to draw every call, instead of
// changing fw.mach_frame_skip. A picture of pairs of half-pixels (512-wide
// frames) is u16 elements with step 2: one pixel per pair at normal size,
// every half-pixel with `hires` at double size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/mach.h"

// Frame skip: counter + 1; while it is not above `skip` the frame is left out
// (-1, nothing drawn); otherwise the counter starts over and the result is 0.
// So with skip N one frame in N + 1 is drawn; a skip of -1 draws every call.
int present_skip(uint32_t* counter, int32_t skip);
// Whether the frame the counter now stands for is drawn, as present_skip will
// find at its end: renderers draw nothing on a frame that is left out.
inline bool present_will_draw(uint32_t counter, int32_t skip) { return int64_t(counter) >= int64_t(skip); }

// The depths machines draw: 8, 16, 24 and 32 bits per pixel.
bool present_depth_ok(const FrameTarget* t);

// The surface format a colour table was built for.
struct PresentFormat {
    int32_t bpp = 0;           // 0: nothing built yet
    int32_t palette_base = 0;
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// True (and the record updated) when `t` differs from the recorded format, so
// the caller rebuilds its table; clear the record to force a rebuild.
bool present_format_changed(PresentFormat* cache, const FrameTarget* t);

// Where a picture of pic_w x pic_h goes in the target's room (the surface,
// halved under FT_DOUBLE): each direction by itself, centred when the room is
// as large as the picture, else the picture's middle cropped to the room. All
// values in picture pixels (room pixels under FT_DOUBLE).
struct PresentArea {
    int32_t src_x = 0, src_y = 0;   // picture pixels skipped at the left and top
    int32_t dst_x = 0, dst_y = 0;   // room position of the first shown pixel
    int32_t w = 0, h = 0;           // shown columns and rows (0 when nothing fits)
};
PresentArea present_place(const FrameTarget* t, int32_t pic_w, int32_t pic_h);

// The shown part of a source picture: `pixels` points at its first shown
// element (the area's src_x/src_y already applied by the caller). A table
// entry is the surface pixel itself: its low byte at 8 bits, its low 16 bits
// at 16, its low three bytes (low byte first) at 24, all of it at 32. The
// table never depends on the target's flags, so a format record decides alone
// when it is rebuilt.
struct PresentSource {
    const void* pixels = nullptr;
    int32_t bytes = 1;          // bytes per element: 1 (u8) or 2 (u16)
    ptrdiff_t pitch = 0;        // elements from one source row to the next
    int32_t step = 1;           // elements per picture pixel (2: pairs of half-pixels)
    uint32_t mask = 0xFFFF;     // applied to an element before it indexes the table
    const uint32_t* lut = nullptr;   // element -> surface pixel
    bool hires = false;         // under FT_DOUBLE each element is one surface column
    // Optional, for u16 elements with mask 0x1FF: three tables of eight
    // entries, the table entry of an element being the OR of fields[bits
    // 0-2], fields[8 + bits 3-5] and fields[16 + bits 6-8] (the caller makes
    // sure it is). Rows into a 32-bit surface at normal size then take eight
    // elements at a time by vector permutes where the processor has them.
    // So do u8 elements with mask 0x0F, 0x3F or 0xFF (tables of 16, 64 or
    // 256 entries; a small mask is worth choosing when the elements allow).
    const uint32_t* fields = nullptr;
};

// Converts the area's rows into the target, one pass per row straight into
// the surface: doubled under FT_DOUBLE (the lower row of a pair left as it was
// under FT_SCANLINES); under FT_BOTTOM_UP the first source row lands on the
// area's last row and the rows go upward, the two rows of a pair keeping their
// order. An area that does not fit the target draws nothing.
void present_rows(FrameTarget* t, const PresentArea* a, const PresentSource* s);

// The same, except that the room rectangle of `hole` (its dst_x, dst_y, w
// and h) is left as it is: for a picture that another is drawn over next.
void present_rows_around(FrameTarget* t, const PresentArea* a, const PresentSource* s, const PresentArea* hole);

// A picture kept converted, for one that is shown again unchanged: the
// pixels present_rows wrote for it into a surface of its own with the
// target's format, size and flags, and what they were drawn for. Its owner
// clears `valid` whenever the picture changes; present_kept_free frees it.
struct PresentKept {
    uint8_t* pixels = nullptr;
    size_t size = 0;            // bytes at pixels
    FrameTarget surface;        // format, size and flags of the drawing (pixels unused)
    PresentArea area;           // the area it was drawn in
    bool valid = false;
};

// The same as present_rows_around (or present_rows without a hole), except
// that the pixels come from `kept`: converted into it first when it is not
// valid for this target and area, then copied into the target.
void present_rows_kept(FrameTarget* t, const PresentArea* a, const PresentSource* s, const PresentArea* hole,
                       PresentKept* kept);
void present_kept_free(PresentKept* kept);

// For the tests: the plain row loops in place of the vector permutes, which
// write the same pixels. Machines that prepare their pictures for the kit
// by vectors follow the same choice.
void present_allow_vectors(bool allow);
bool present_vectors_allowed();
