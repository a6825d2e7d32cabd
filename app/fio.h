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
enum { FIO_OPENED = 0, FIO_MISSING = 1, FIO_EMPTY = 2, FIO_NOT_REGULAR = 3, FIO_UNREADABLE = 4 };
int fio_open_error();
const char* fio_open_error_text(int error);  // "cannot open", "not a regular file", "empty file"
void fio_discard();  // the file being written is dropped at close; the target stays as it was

// Battery and clock files (".sav", ".tim"): a machine's battery-backed
// memory as `count` blocks of `block_size` bytes, in block order, nothing
// else. Read at init: a file shorter than the blocks fills what it holds,
// and the rest is 0; a missing or empty file holds nothing, and all is 0.
// The result is 0 when the file is to be written at exit, -1 when it is
// there but cannot be taken whole (longer than the blocks, unreadable, no
// regular file): the blocks are then all 0 and the file must never be
// written over in this run; where the host allows companion files to be
// written, the line "FILE: REASON; left as it is, nothing is saved to it"
// on standard error says so.
int fio_read_battery(const char* suffix, uint8_t* const* blocks, uint32_t count, uint32_t block_size);
// Written at exit, whole, when the host allows companion files (else
// nothing happens and the result is 0): 0, or -1 when it could not be, and
// then the line "FILE: REASON" on standard error names the file that was to
// be written (or its temporary name, when the reason is that name's own)
// and why it was not (the file that was there stays as it was).
int fio_write_battery(const char* suffix, const uint8_t* const* blocks, uint32_t count, uint32_t block_size);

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
