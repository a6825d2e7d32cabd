// app/fio.h - the data layer: one open file at a time, little-endian fields, tags.
#pragma once

#include <cstdint>
#include <vector>

uint32_t fio_open_host(const char* suffix, int write);  // size, 1 for writing, 0 failure
int fio_close_host();                                     // 0, -1 when a pending write failed
uint32_t fio_open(const char* path, int write);
int fio_close();                                          // 0, -1 when a write was lost
uint32_t fio_tell_host();
int fio_is_open();
// Why the last open for reading gave 0; FIO_OPENED after one that worked.
// Only a missing file is free to be created: a battery file that is there
// but could not be read whole is never written over.
enum { FIO_OPENED = 0, FIO_MISSING = 1, FIO_EMPTY = 2, FIO_NOT_REGULAR = 3, FIO_UNREADABLE = 4 };
int fio_open_error();
const char* fio_open_error_text(int error);  // "cannot open", "not a regular file", "empty file"
void fio_discard();  // the file being written is dropped at close; the target stays as it was

// A buffer in memory as the one open file, whatever the host: reads and
// writes go to it even for an image in memory, whose own writes are dropped.
// The framework keeps the running machine's state there while it loads a
// state file. Writing empties the buffer and appends to it (result 1);
// reading starts at its first byte (result its size, 0 for an empty buffer).
// fio_close ends it; the caller owns the buffer and keeps it alive till then.
uint32_t fio_open_memory(std::vector<uint8_t>* buffer, int write);

int fio_read(void* buf, uint32_t count);
uint32_t fio_read_u8();
uint32_t fio_read_u16();
uint32_t fio_read_u32();
int fio_expect_tag(const char* tag);

int fio_write(const void* buf, uint32_t count);
int fio_write_u8(uint32_t value);
int fio_write_u16(uint32_t value);
int fio_write_u32(uint32_t value);
int fio_write_tag(const char* text);

int fio_read_raw(void* buf, uint32_t count);
int fio_write_raw(const void* buf, uint32_t count);
int fio_seek(long offset, int whence);
long fio_tell();

int fio_log_sound_reg(uint32_t address, uint32_t value);  // register-record hook; writes nothing

// A recording keeps the one open file; opening or closing another first runs
// the recorder's `end` (which finishes the file: a WAV file gets its sizes)
// while fw.mach_record_mode is nonzero. The recorder sets it when it starts.
void fio_set_recording_end(int (*end)());
