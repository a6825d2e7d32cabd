// fc/state.h - section fields taken from, or laid out into, a byte block, so
// that a section is read whole (a short file is found before anything is
// committed) and written with one call.
#pragma once

#include <cstdint>
#include <cstring>

#include "app/fio.h"

struct FcFieldReader {
    const uint8_t* p;
    uint32_t u8() { return *p++; }
    uint32_t u16() {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    void bytes(void* dst, uint32_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
};

struct FcFieldWriter {
    uint8_t* p;
    void u8(uint32_t v) { *p++ = uint8_t(v); }
    void u16(uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p += 2;
    }
    void u32(uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
        p += 4;
    }
    void bytes(const void* src, uint32_t n) {
        std::memcpy(p, src, n);
        p += n;
    }
};

// Reads a section's tag and then exactly `size` bytes into `block`: 0, or -1
// on a wrong tag or a short file.
inline int fc_read_section(const char* tag, uint8_t* block, uint32_t size) {
    if (fio_expect_tag(tag)) return -1;
    return fio_read(block, size);
}

// Writes a section's tag and its `size` bytes: 0 or -1.
inline int fc_write_section(const char* tag, const uint8_t* block, uint32_t size) {
    if (fio_write_tag(tag)) return -1;
    return fio_write(block, size);
}
