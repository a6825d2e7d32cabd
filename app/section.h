// app/section.h - state-file sections for every machine: a text tag, then
// little-endian fields, through the data layer's one open file.
//
// Loading reads every field into a copy of the unit's state; a field that
// cannot be read marks the reader failed (and loads as 0), and section_end
// reports it, so the unit commits only a whole, checked section:
//
//     SectionReader r;
//     if (section_begin(&r, "FAMICOM Pad")) return -1;   // wrong tag: nothing read
//     FcPads s = pads;
//     section_u8(&r, &s.pad[0]);
//     section_u32(&r, &s.index[0]);
//     ...
//     if (section_end(&r)) return -1;                    // short: nothing changes
//     s.index[0] &= 7;                                   // checked before it is an index
//     pads = s;
//
// Saving is the same walk with values; section_end reports any failed write:
//
//     SectionWriter w;
//     section_begin(&w, "FAMICOM Pad");
//     section_u8(&w, pads.pad[0]);
//     ...
//     return section_end(&w);
#pragma once

#include <cstdint>
#include <type_traits>

struct SectionReader {
    bool failed = false;   // a tag or field could not be read
};

struct SectionWriter {
    bool failed = false;   // a tag or field could not be written
};

// Reading. section_begin reads and compares the tag: 0, or -1 on a mismatch
// or a short file. Field readers store the value, converted to the field's
// type, or 0 once the reader has failed.
int section_begin(SectionReader* r, const char* tag);
int section_end(const SectionReader* r);   // 0 when every read succeeded, else -1
uint32_t section_read_u8(SectionReader* r);
uint32_t section_read_u16(SectionReader* r);
uint32_t section_read_u32(SectionReader* r);
void section_bytes(SectionReader* r, void* dst, uint32_t count);       // zero-filled on failure
void section_u16s(SectionReader* r, uint16_t* dst, uint32_t count);    // count little-endian words
void section_u32s(SectionReader* r, uint32_t* dst, uint32_t count);    // count little-endian u32 values
void section_skip(SectionReader* r, uint32_t count);                   // bytes read and dropped

template <typename T> inline void section_u8(SectionReader* r, T* field) {
    static_assert(std::is_integral_v<T>);
    *field = T(section_read_u8(r));
}
template <typename T> inline void section_u16(SectionReader* r, T* field) {
    static_assert(std::is_integral_v<T>);
    *field = T(section_read_u16(r));
}
template <typename T> inline void section_u32(SectionReader* r, T* field) {
    static_assert(std::is_integral_v<T>);
    *field = T(section_read_u32(r));
}

// Writing. Every call goes on after a failure, which section_end reports.
int section_begin(SectionWriter* w, const char* tag);   // 0, or -1 when the tag cannot be written
int section_end(const SectionWriter* w);                // 0 when every write succeeded, else -1
void section_u8(SectionWriter* w, uint32_t value);
void section_u16(SectionWriter* w, uint32_t value);
void section_u32(SectionWriter* w, uint32_t value);
void section_bytes(SectionWriter* w, const void* src, uint32_t count);
void section_u16s(SectionWriter* w, const uint16_t* src, uint32_t count);
void section_u32s(SectionWriter* w, const uint32_t* src, uint32_t count);

// Little-endian values inside a byte block (images, headers, packets).
inline uint32_t le_u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void le_put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void le_put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
