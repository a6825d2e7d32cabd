// app/section.cpp - tagged little-endian sections over the data layer.
#include "app/section.h"

#include <cstring>

#include "app/fio.h"

namespace {

// Reads and writes a section as a tag followed by fields, all at the current position of the data
// layer's open file. Everything funnels through read_into or write_from, which record trouble in
// the failed flag of the caller's reader or writer. section_begin sets that flag afresh, so it
// must come before any field, and section_end only reports it. Fields carry no names or lengths,
// so loading must follow the exact order and widths used in saving.
constexpr uint32_t kChunk = 4096;   // bytes converted per pass of a word array

// After the first failure fio_read is no longer called, so later fields cannot pick up bytes from
// the wrong position. dst is filled in either case, with data or zeros.
bool read_into(SectionReader* r, void* dst, uint32_t count) {
    if (!r->failed && fio_read(dst, count) == 0) return true;
    r->failed = true;
    std::memset(dst, 0, count);
    return false;
}

// Unlike reading, a failed flag does not stop later writes; it is only ever set here, so a later
// success cannot hide an earlier error.
void write_from(SectionWriter* w, const void* src, uint32_t count) {
    if (fio_write(src, count)) w->failed = true;
}

// Arrays of little-endian values, converted a chunk at a time.
template <typename T, uint32_t (*get)(const uint8_t*)>
void read_array(SectionReader* r, T* dst, uint32_t count) {
    // 2048 values for uint16_t, 1024 for uint32_t: 5000 u16 values go in passes of 2048, 2048 and
    // 904.
    constexpr uint32_t kPerChunk = kChunk / sizeof(T);
    uint8_t buf[kChunk];
    while (count && !r->failed) {
        const uint32_t n = count < kPerChunk ? count : kPerChunk;
        read_into(r, buf, n * uint32_t(sizeof(T)));
        // Runs even when the read failed: buf is then all zeros, so this chunk loads as 0.
        for (uint32_t i = 0; i < n; i++) dst[i] = T(get(buf + sizeof(T) * i));
        dst += n;
        count -= n;
    }
    if (count) std::memset(dst, 0, size_t(count) * sizeof(T));   // what a failure left unread
}

template <typename T, void (*put)(uint8_t*, uint32_t)>
void write_array(SectionWriter* w, const T* src, uint32_t count) {
    constexpr uint32_t kPerChunk = kChunk / sizeof(T);
    uint8_t buf[kChunk];
    while (count) {
        const uint32_t n = count < kPerChunk ? count : kPerChunk;
        for (uint32_t i = 0; i < n; i++) put(buf + sizeof(T) * i, src[i]);
        write_from(w, buf, n * uint32_t(sizeof(T)));
        src += n;
        count -= n;
    }
}

}  // namespace

int section_begin(SectionReader* r, const char* tag) {
    r->failed = fio_expect_tag(tag) != 0;
    return r->failed ? -1 : 0;
}

int section_end(const SectionReader* r) { return r->failed ? -1 : 0; }

uint32_t section_read_u8(SectionReader* r) {
    uint8_t b[1];
    return read_into(r, b, 1) ? b[0] : 0;
}

uint32_t section_read_u16(SectionReader* r) {
    uint8_t b[2];
    return read_into(r, b, 2) ? le_u16(b) : 0;
}

uint32_t section_read_u32(SectionReader* r) {
    uint8_t b[4];
    return read_into(r, b, 4) ? le_u32(b) : 0;
}

void section_bytes(SectionReader* r, void* dst, uint32_t count) {
    if (count) read_into(r, dst, count);
}

void section_u16s(SectionReader* r, uint16_t* dst, uint32_t count) { read_array<uint16_t, le_u16>(r, dst, count); }

void section_u32s(SectionReader* r, uint32_t* dst, uint32_t count) { read_array<uint32_t, le_u32>(r, dst, count); }

void section_skip(SectionReader* r, uint32_t count) {
    uint8_t buf[kChunk];
    // Stops at the first failure, however large count is.
    while (count && !r->failed) {
        const uint32_t n = count < kChunk ? count : kChunk;
        read_into(r, buf, n);
        count -= n;
    }
}

int section_begin(SectionWriter* w, const char* tag) {
    w->failed = fio_write_tag(tag) != 0;
    return w->failed ? -1 : 0;
}

int section_end(const SectionWriter* w) { return w->failed ? -1 : 0; }

void section_u8(SectionWriter* w, uint32_t value) {
    // Keeps the low 8 bits: 0x1FF is written as 0xFF.
    const uint8_t b[1] = {uint8_t(value)};
    write_from(w, b, 1);
}

void section_u16(SectionWriter* w, uint32_t value) {
    uint8_t b[2];
    le_put_u16(b, value);
    write_from(w, b, 2);
}

void section_u32(SectionWriter* w, uint32_t value) {
    uint8_t b[4];
    le_put_u32(b, value);
    write_from(w, b, 4);
}

void section_bytes(SectionWriter* w, const void* src, uint32_t count) {
    if (count) write_from(w, src, count);
}

void section_u16s(SectionWriter* w, const uint16_t* src, uint32_t count) {
    write_array<uint16_t, le_put_u16>(w, src, count);
}

void section_u32s(SectionWriter* w, const uint32_t* src, uint32_t count) {
    write_array<uint32_t, le_put_u32>(w, src, count);
}
