// app/fio.cpp - the data layer. One file is open at a time: the image, a
// companion file (.sav, .tim), a state file, a capture or a recording.
// Files opened for writing go to a temporary file beside the target, which
// replaces the target (keeping its mode) only when every write and the sync
// succeeded, so a failed save never destroys the previous good file. A target that is a
// symbolic link is followed to its end: the link stays and what it points
// at gets the save. The one file may also be a buffer in memory
// (fio_open_memory).
#include "app/fio.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/audio.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/util.h"

namespace {

struct DataLayer {
    FILE* file = nullptr;      // fio_file: the one open file
    std::vector<uint8_t>* memory = nullptr;   // or this buffer
    uint32_t memory_pos = 0;   // read position in the buffer
    uint32_t image_pos = 0;    // fio_image_pos: read position in an in-memory image
    bool writing = false;
    bool write_error = false;  // a write to the open file failed
    char final_path[PATH_MAX] = {};     // the file a write replaces at close
    char temp_path[PATH_MAX + 24] = {};  // the file it is written to until then
    char lost[128] = {};       // why the last write failed, first reason only
    char lost_path[PATH_MAX + 24] = {};  // the file that reason concerns
    int open_error = FIO_OPENED;  // why the last open for reading failed
    int (*recording_end)() = nullptr;  // the recorder's finish, run before another file opens
};

DataLayer fio;

const MachineHost& host() { return fw.mach_host_active; }

bool host_in_memory() { return host().kind == HOST_MEMORY; }

// A write failed: the first reason, and the file it concerns (the one
// being saved unless told otherwise), are kept for the report.
void lose(const char* reason, const char* path = nullptr) {
    if (fio.lost[0]) return;
    std::snprintf(fio.lost, sizeof fio.lost, "%s", reason);
    std::snprintf(fio.lost_path, sizeof fio.lost_path, "%s", path ? path : fio.final_path);
}

// A file cannot be opened for writing: its name and why, for the report.
uint32_t refuse_write(const char* path, const char* reason) {
    std::snprintf(fio.final_path, sizeof fio.final_path, "%s", path);
    fio.lost[0] = 0;
    lose(reason, path);
    return 0;
}

void end_recording() {
    if (fw.mach_record_mode != 0 && fio.recording_end) fio.recording_end();
}

int memory_read(void* buf, uint32_t count) {
    const std::vector<uint8_t>& m = *fio.memory;
    if (fio.writing || uint64_t(fio.memory_pos) + count > m.size()) return -1;
    if (count) std::memcpy(buf, m.data() + fio.memory_pos, count);
    fio.memory_pos += count;
    return 0;
}

int memory_write(const void* buf, uint32_t count) {
    std::vector<uint8_t>& m = *fio.memory;
    if (!fio.writing) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    bool ok = uint64_t(m.size()) + count <= 0x7FFFFFFF;   // its size is a u32 result
    if (ok) {
        try {
            m.insert(m.end(), p, p + count);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) fio.write_error = true;
    return ok ? 0 : -1;
}

// The file that a save to `path` replaces: the path itself, or, when it is
// a symbolic link, the end of its chain of links (a relative link counts
// from its own folder), so that the links stay and their target gets the
// save; the target need not exist yet. Null, or why there is none: a loop,
// a name too long, or a target that is there but no regular file.
const char* save_target(const char* path, char* target, size_t room) {
    if (std::snprintf(target, room, "%s", path) >= int(room)) return std::strerror(ENAMETOOLONG);
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(target, &st) != 0) return errno == ENOENT ? nullptr : std::strerror(errno);
        if (S_ISREG(st.st_mode)) return nullptr;
        if (!S_ISLNK(st.st_mode)) return "not a regular file";
        if (hops == 40) return std::strerror(ELOOP);
        char link[PATH_MAX];
        const ssize_t n = readlink(target, link, sizeof link);
        if (n < 0) return std::strerror(errno);
        if (size_t(n) >= sizeof link) return std::strerror(ENAMETOOLONG);
        link[n] = 0;
        const char* slash = std::strrchr(target, '/');
        const int folder = link[0] == '/' || !slash ? 0 : int(slash - target + 1);
        char next[PATH_MAX];
        if (std::snprintf(next, sizeof next, "%.*s%s", folder, target, link) >= int(sizeof next))
            return std::strerror(ENAMETOOLONG);
        std::memcpy(target, next, sizeof next);
    }
}

// A save is written to FILE.quox-tmp beside FILE and renamed onto it while
// it is locked. The lock tells a live writer from a crash's leftover: a
// leftover that is a plain file of this user's own (one link, no other
// name) is taken over and cut to nothing. Nothing is ever waited for: when
// that name is held by another writer, is something else (a FIFO, a
// device, a folder, a link, a file of another user or with more names),
// or the file system has no locks, the save goes through a name of its
// own, FILE.quox-tmp.XXXXXX, and leaves what is there alone.
constexpr char kTempSuffix[] = ".quox-tmp";
constexpr char kOwnSuffix[] = ".XXXXXX";

bool save_own(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid(); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the name only while it still leads to the open file.
void remove_own(const char* path, int fd) {
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path, &named) == 0 && same_file(held, named)) unlink(path);
}

// The shared temporary name, locked and empty, or -1 when the save must go
// through a name of its own. The open never waits (O_NONBLOCK: a FIFO or a
// device swapped in after the lstat fails or shows in the fstat), and a
// name that no longer leads to the file locked (its writer renamed it onto
// the target meanwhile) is looked at again.
int open_shared(const char* path) {
    for (int tries = 0; tries < 4; tries++) {
        struct stat named, held;
        bool created = false;
        int fd;
        if (lstat(path, &named) != 0) {
            if (errno != ENOENT) return -1;
            fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            created = true;
        } else {
            if (!save_own(named)) return -1;
            fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;
        }
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Held: another writer's now, even one just made here. No locks
            // on this file system: one made here is nobody else's.
            if (created && errno != EWOULDBLOCK && errno != EINTR) remove_own(path, fd);
            close(fd);
            return -1;
        }
        if (fstat(fd, &held) != 0 || !save_own(held)) {
            close(fd);
            return -1;
        }
        if (lstat(path, &named) != 0 || !same_file(held, named)) {
            close(fd);
            continue;
        }
        if (held.st_size != 0 && ftruncate(fd, 0) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

// The rename is made lasting by syncing the folder that holds the file; a
// file system that cannot sync a folder has nothing to make lasting.
int sync_folder(const char* path) {
    const char* slash = std::strrchr(path, '/');
    char folder[PATH_MAX];
    if (!slash) std::snprintf(folder, sizeof folder, ".");
    else if (slash == path) std::snprintf(folder, sizeof folder, "/");
    else std::snprintf(folder, sizeof folder, "%.*s", int(slash - path), path);
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int rc = fsync(fd);
    if (rc != 0 && (errno == EINVAL || errno == EROFS)) rc = 0;
    const int error = errno;
    close(fd);
    errno = error;
    return rc;
}

}  // namespace

int fio_close() {
    AudioLock lock;
    if (fio.memory) {
        const int rc = fio.write_error ? -1 : 0;
        fio.memory = nullptr;
        fio.memory_pos = 0;
        fio.writing = false;
        fio.write_error = false;
        return rc;
    }
    if (!fio.file) return 0;
    int rc = 0;
    if (fio.writing) {
        if (std::fflush(fio.file) != 0 || std::ferror(fio.file)) {
            lose(std::strerror(errno));
            fio.write_error = true;
        }
        if (!fio.write_error && fsync(fileno(fio.file)) != 0) {
            lose(std::strerror(errno));
            fio.write_error = true;
        }
        // Renamed while the temporary file is still locked, so that no other
        // writer takes it over in between.
        bool renamed = false;
        if (!fio.write_error) {
            if (std::rename(fio.temp_path, fio.final_path) != 0) {
                lose(std::strerror(errno));
                fio.write_error = true;
            } else {
                renamed = true;
                if (sync_folder(fio.final_path) != 0) {
                    lose(std::strerror(errno));
                    fio.write_error = true;
                }
            }
        }
        if (!renamed) remove_own(fio.temp_path, fileno(fio.file));
        if (std::fclose(fio.file) != 0 && !renamed) {
            lose(std::strerror(errno));
            fio.write_error = true;
        }
        if (fio.write_error) rc = -1;
    } else {
        std::fclose(fio.file);
    }
    fio.file = nullptr;
    fio.writing = false;
    fio.write_error = false;
    return rc;
}

uint32_t fio_open(const char* path, int write) {
    end_recording();
    fio_close();
    AudioLock lock;
    if (!write) fio.open_error = FIO_MISSING;
    if (!path || !*path) return write ? refuse_write("", std::strerror(ENOENT)) : 0;
    if (write) {
        // Only a regular file is ever replaced: a FIFO, a device or a
        // directory under the name stays as it is. The temporary file lies
        // beside the file it replaces, so the rename stays in one folder.
        fio.lost[0] = 0;
        if (const char* why = save_target(path, fio.final_path, sizeof fio.final_path))
            return refuse_write(path, why);
        struct stat old;
        const mode_t mode = stat(fio.final_path, &old) == 0 ? old.st_mode & 07777 : 0644;
        // The final path is shorter than PATH_MAX, so both names fit.
        std::snprintf(fio.temp_path, sizeof fio.temp_path, "%s%s", fio.final_path, kTempSuffix);
        int fd = open_shared(fio.temp_path);
        if (fd < 0) {
            std::snprintf(fio.temp_path, sizeof fio.temp_path, "%s%s%s", fio.final_path, kTempSuffix, kOwnSuffix);
            fd = mkostemp(fio.temp_path, O_CLOEXEC);
        }
        if (fd < 0) {
            // A name too long is the temporary's own fault; the rest (no
            // folder, no room, no right to write there) concerns the file.
            const int error = errno;
            std::snprintf(fio.temp_path, sizeof fio.temp_path, "%s%s%s", fio.final_path, kTempSuffix, kOwnSuffix);
            lose(std::strerror(error), error == ENAMETOOLONG ? fio.temp_path : nullptr);
            return 0;
        }
        fchmod(fd, mode);
        fio.file = fdopen(fd, "wb");
        if (!fio.file) {
            lose(std::strerror(errno));
            remove_own(fio.temp_path, fd);
            close(fd);
            return 0;
        }
        fio.writing = true;
        fio.write_error = false;
        return 1;
    }
    // Non-blocking, so that a FIFO does not wait for a writer; directories,
    // FIFOs, devices and empty files all open as 0, each with its reason.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fio.open_error = errno == ENOENT ? FIO_MISSING : FIO_UNREADABLE;
        return 0;
    }
    struct stat st;
    fio.open_error = fstat(fd, &st) != 0         ? FIO_UNREADABLE
                     : !S_ISREG(st.st_mode)      ? FIO_NOT_REGULAR
                     : st.st_size <= 0           ? FIO_EMPTY
                     : st.st_size > 0x7FFFFFFF   ? FIO_UNREADABLE
                                                 : FIO_OPENED;
    if (fio.open_error != FIO_OPENED) {
        ::close(fd);
        return 0;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        fio.open_error = FIO_UNREADABLE;
        return 0;
    }
    fio.file = f;
    fio.writing = false;
    return uint32_t(st.st_size);
}

uint32_t fio_open_memory(std::vector<uint8_t>* buffer, int write) {
    end_recording();
    fio_close();
    AudioLock lock;
    if (!buffer) return 0;
    if (write) buffer->clear();
    else if (buffer->empty() || buffer->size() > 0x7FFFFFFF) return 0;
    fio.memory = buffer;
    fio.memory_pos = 0;
    fio.writing = write != 0;
    fio.write_error = false;
    return write ? 1 : uint32_t(buffer->size());
}
void fio_set_recording_end(int (*end)()) { fio.recording_end = end; }

int fio_close_host() {
    end_recording();
    fio.image_pos = 0;
    return fio_close();
}

uint32_t fio_open_host(const char* suffix, int write) {
    fio_close_host();
    if (write && !(host().flags & HOST_COMPANION_WRITE)) return 0;
    if (!write) fio.open_error = FIO_MISSING;
    if (host_in_memory()) {
        if (suffix) return 0;  // an image in memory has no companion files
        fio.image_pos = 0;
        const uint32_t size = host().data ? host().size : 0;
        if (!write) fio.open_error = size ? FIO_OPENED : FIO_EMPTY;
        return size;
    }
    if (host().kind != HOST_FILE) return 0;
    if (!suffix) return fio_open(host().name, write);
    char path[1100];
    const char* base = host().save_path ? host().save_path : "";
    if (std::snprintf(path, sizeof path, "%s%s", base, suffix) >= int(sizeof path)) {
        if (write) return refuse_write(path, std::strerror(ENAMETOOLONG));
        fio.open_error = FIO_UNREADABLE;
        return 0;
    }
    return fio_open(path, write);
}

uint32_t fio_tell_host() {
    if (host_in_memory()) return fio.image_pos;
    if (!fio.file) return 0;
    long p = std::ftell(fio.file);
    return p < 0 ? 0 : uint32_t(p);
}

int fio_is_open() { return fio.file != nullptr || fio.memory != nullptr; }

int fio_open_error() { return fio.open_error; }

const char* fio_open_error_text(int error) {
    switch (error) {
    case FIO_OPENED: return "opened";
    case FIO_EMPTY: return "empty file";
    case FIO_NOT_REGULAR: return "not a regular file";
    default: return "cannot open";
    }
}

void fio_discard() {
    if (fio.writing) fio.write_error = true;
}

// A battery file that is not taken is not saved to either: where this run
// would have saved it, one line on standard error says so and why.
int fio_read_battery(const char* suffix, uint8_t* const* blocks, uint32_t count, uint32_t block_size) {
    for (uint32_t k = 0; k < count; k++) util_memset(blocks[k], 0, block_size);
    uint32_t left = fio_open_host(suffix, 0);
    char why[64] = "";
    if (left == 0) {
        const int error = fio_open_error();
        if (error != FIO_MISSING && error != FIO_EMPTY)   // an empty file holds nothing to lose
            std::snprintf(why, sizeof why, "%s", fio_open_error_text(error));
    } else if (uint64_t(left) > uint64_t(count) * block_size) {
        std::snprintf(why, sizeof why, "longer than %llu bytes", static_cast<unsigned long long>(count) * block_size);
    } else {
        for (uint32_t k = 0; k < count && left && !why[0]; k++) {
            const uint32_t n = left < block_size ? left : block_size;
            if (fio_read(blocks[k], n)) std::snprintf(why, sizeof why, "cannot be read");
            left -= n;
        }
    }
    fio_close_host();
    if (!why[0]) return 0;
    for (uint32_t k = 0; k < count; k++) util_memset(blocks[k], 0, block_size);
    if (host().kind == HOST_FILE && (host().flags & HOST_COMPANION_WRITE))
        std::fprintf(stderr, "%s%s: %s; left as it is, nothing is saved to it\n",
                     host().save_path ? host().save_path : "", suffix, why);
    return -1;
}

// The battery RAM that cannot be written is lost when the machine ends:
// one line on standard error says which file and why.
int fio_write_battery(const char* suffix, const uint8_t* const* blocks, uint32_t count, uint32_t block_size) {
    if (host().kind != HOST_FILE || !(host().flags & HOST_COMPANION_WRITE)) return 0;
    int rc = fio_open_host(suffix, 1) ? 0 : -1;
    for (uint32_t k = 0; k < count && rc == 0; k++) rc = fio_write(blocks[k], block_size);
    if (fio_close_host()) rc = -1;
    if (rc) std::fprintf(stderr, "%s: %s\n", fio.lost[0] ? fio.lost_path : fio.final_path,
                         fio.lost[0] ? fio.lost : "write error");
    return rc;
}

int fio_read(void* buf, uint32_t count) {
    if (fio.memory) return memory_read(buf, count);
    if (host_in_memory()) {
        if (!host().data || uint64_t(fio.image_pos) + count > host().size) return -1;
        std::memcpy(buf, host().data + fio.image_pos, count);
        fio.image_pos += count;
        return 0;
    }
    return fio_read_raw(buf, count);
}

uint32_t fio_read_u8() {
    uint8_t b[1];
    return fio_read(b, 1) ? 0 : b[0];
}

uint32_t fio_read_u16() {
    uint8_t b[2];
    return fio_read(b, 2) ? 0 : le_u16(b);
}

uint32_t fio_read_u32() {
    uint8_t b[4];
    return fio_read(b, 4) ? 0 : le_u32(b);
}

int fio_expect_tag(const char* tag) {
    char buf[100];
    size_t n = std::strlen(tag);
    if (n > sizeof buf) return -1;
    if (fio_read(buf, uint32_t(n))) {
        util_trace("  Error in %s", tag);
        return -1;
    }
    if (std::memcmp(buf, tag, n) != 0) {
        util_trace("  Tag Error %s", tag);
        return -1;
    }
    return 0;
}

int fio_write(const void* buf, uint32_t count) {
    if (fio.memory) return memory_write(buf, count);
    if (host().kind != HOST_FILE) return 0;  // dropped for an in-memory image
    return fio_write_raw(buf, count);
}

int fio_write_u8(uint32_t value) {
    uint8_t b[1] = {uint8_t(value)};
    return fio_write(b, 1);
}

int fio_write_u16(uint32_t value) {
    uint8_t b[2];
    le_put_u16(b, value);
    return fio_write(b, 2);
}

int fio_write_u32(uint32_t value) {
    uint8_t b[4];
    le_put_u32(b, value);
    return fio_write(b, 4);
}

int fio_write_tag(const char* text) { return fio_write(text, uint32_t(std::strlen(text))); }

int fio_read_raw(void* buf, uint32_t count) {
    if (fio.memory) return memory_read(buf, count);
    if (!fio.file) return -1;
    if (count == 0) return 0;
    return std::fread(buf, 1, count, fio.file) == count ? 0 : -1;
}

int fio_write_raw(const void* buf, uint32_t count) {
    AudioLock lock;
    if (fio.memory) return memory_write(buf, count);
    if (!fio.file || !fio.writing) return -1;
    if (count == 0) return 0;
    if (std::fwrite(buf, 1, count, fio.file) != count) {
        lose(std::strerror(errno));
        fio.write_error = true;
        return -1;
    }
    return 0;
}

// A buffer in memory is written in order only; while it is read, the read
// position moves anywhere from its start to its end.
int fio_seek(long offset, int whence) {
    if (fio.file) return std::fseek(fio.file, offset, whence);
    if (!fio.memory || fio.writing) return -1;
    const long size = long(fio.memory->size());
    long base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = long(fio.memory_pos); break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    if (offset < -base || offset > size - base) return -1;
    fio.memory_pos = uint32_t(base + offset);
    return 0;
}

long fio_tell() {
    if (fio.memory) return fio.writing ? long(fio.memory->size()) : long(fio.memory_pos);
    return fio.file ? std::ftell(fio.file) : -1;
}

int fio_log_sound_reg(uint32_t, uint32_t) { return 0; }
