// app/util.h - small services every machine uses.
#pragma once

#include <cstddef>
#include <cstdint>

void* util_calloc(size_t size);      // zero-filled block, or nullptr
template <typename T>
inline T* util_calloc_as(size_t size) { return static_cast<T*>(util_calloc(size)); }
void util_free_block(void** place);  // frees *place if set, then clears it
template <typename T>
inline void util_free(T** place) {
    void* p = *place;
    util_free_block(&p);
    *place = nullptr;
}
void* util_memset(void* dst, int value, size_t count);
void* util_memcpy(void* dst, const void* src, size_t count);
char* util_strcpy(char* dst, const char* src);
char* util_strcat(char* dst, const char* src);
int util_strcmp(const char* a, const char* b);
size_t util_strlen(const char* s);
char* util_itoa(int32_t value, char* buf, int radix);
uint32_t util_rand(uint32_t n);     // 0..n from the never-seeded standard generator
void util_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
