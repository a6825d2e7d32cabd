// app/util.cpp - allocator, string helpers, integer text, random numbers, trace.
#include "app/util.h"

#include <cstdlib>
#include <cstring>

void* util_calloc(size_t size) { return std::calloc(1, size ? size : 1); }

void util_free_block(void** place) {
    if (*place) std::free(*place);
    *place = nullptr;
}

void* util_memset(void* dst, int value, size_t count) { return std::memset(dst, value, count); }
void* util_memcpy(void* dst, const void* src, size_t count) { return std::memcpy(dst, src, count); }
char* util_strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* util_strcat(char* dst, const char* src) { return std::strcat(dst, src); }
int util_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
size_t util_strlen(const char* s) { return std::strlen(s); }

// Digits are built from the least significant one, each put in front of the
// others; a negative value gets its sign last.
char* util_itoa(int32_t value, char* buf, int radix) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char tmp[40];
    int n = 0;
    bool neg = value < 0;
    uint32_t v = neg ? 0u - uint32_t(value) : uint32_t(value);
    do {
        tmp[n++] = kDigits[v % uint32_t(radix)];
        v /= uint32_t(radix);
    } while (v);
    int o = 0;
    if (neg) buf[o++] = '-';
    while (n) buf[o++] = tmp[--n];
    buf[o] = 0;
    return buf;
}

// The generator is never seeded: every run draws the same noise tables.
uint32_t util_rand(uint32_t n) {
    uint32_t r = uint32_t(std::rand());
    return r / (2147483647u / n);
}

void util_trace(const char*, ...) {}
