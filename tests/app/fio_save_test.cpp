// How a save replaces its file: the file keeps its mode, a temporary file
// that a crash left behind is taken over, nothing that is at the temporary
// name and no other writer is ever waited for, a file system without locks
// still takes saves, and the folder is synced after the rename.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "support/testutil.h"

namespace {

// Every fsync of the test program passes here: the folders synced while
// `watching` is set are counted by their inode.
std::atomic<bool> watching{false};
std::vector<ino_t> synced_folders;

// So do flock and ftruncate: while an error is set they fail with it, and
// `before_flock` runs once before the next flock. And lstat: `after_lstat`
// runs once after the next lstat of a name that ends in ".quox-tmp".
std::atomic<int> flock_error{0};
std::atomic<int> ftruncate_error{0};
std::function<void()> before_flock;
std::function<void(const char* path)> after_lstat;

}  // namespace

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    if (watching && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) synced_folders.push_back(st.st_ino);
    return real(fd);
}

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (before_flock) {
        const std::function<void()> hook = std::move(before_flock);
        before_flock = nullptr;
        hook();
    }
    if (const int error = flock_error) {
        errno = error;
        return -1;
    }
    return real(fd, operation);
}

extern "C" int lstat(const char* path, struct stat* st) {
    using Lstat = int (*)(const char*, struct stat*);
    static Lstat real = reinterpret_cast<Lstat>(dlsym(RTLD_NEXT, "lstat"));
    const int rc = real(path, st);
    const size_t n = std::strlen(path);
    if (after_lstat && n >= 9 && std::strcmp(path + n - 9, ".quox-tmp") == 0) {
        const std::function<void(const char*)> hook = std::move(after_lstat);
        after_lstat = nullptr;
        hook(path);
    }
    return rc;
}

extern "C" int ftruncate(int fd, off_t length) {
    using Ftruncate = int (*)(int, off_t);
    static Ftruncate real = reinterpret_cast<Ftruncate>(dlsym(RTLD_NEXT, "ftruncate"));
    if (const int error = ftruncate_error) {
        errno = error;
        return -1;
    }
    return real(fd, length);
}

namespace {

// Saves the text to the path through the data layer: the close's result.
int save(const std::string& path, const char* text) {
    if (fio_open(path.c_str(), 1) != 1) return -1;
    fio_write_tag(text);
    return fio_close();
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string listing(const TempDir& dir) {
    std::string out;
    run_command("ls -A " + dir.path, &out);
    return out;
}

struct FileHost {
    TempDir dir;
    FileHost() {
        reset_framework();
        activate_host(make_file_host(dir.file("x.gb").c_str(), dir.file("x").c_str(), nullptr));
    }
};

// Runs a save in a child process that an alarm ends after 10 s, so that a
// save that waits fails the test instead of hanging it: the save's result,
// or -2 when it did not end by itself.
int bounded(const std::function<int()>& run) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        _exit(run() == 0 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Another writer in the middle of its save of the same file: the temporary
// name holds "first" and is locked, by an open file of this process or by
// another process, until `release`.
struct Holder {
    int fd = -1;
    pid_t pid = -1;
    int hold = -1;   // the other process ends when this closes
    Holder(const std::string& temp, bool other_process) {
        int ready[2], wait[2];
        if (!other_process) {
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, "first", 5) != 5 || flock(fd, LOCK_EX) != 0) ADD_FAILURE() << "no lock";
            return;
        }
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(wait, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(wait[1]);
            const int f = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f < 0 || write(f, "first", 5) != 5 || flock(f, LOCK_EX) != 0) _exit(1);
            char c = 'x';
            if (write(ready[1], &c, 1) != 1 || read(wait[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        close(ready[1]);
        close(wait[0]);
        hold = wait[1];
        char c;
        if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the other process has no lock";
        close(ready[0]);
    }
    void release() {
        if (fd >= 0) close(fd);
        if (hold >= 0) close(hold);
        if (pid > 0) waitpid(pid, nullptr, 0);
        fd = hold = pid = -1;
    }
    ~Holder() { release(); }
};

}  // namespace

// A private file stays private, a shared one shared; a new file is 0644,
// whatever the umask; through a link the target's mode counts.
TEST(FioSave, TheFileKeepsItsMode) {
    FileHost h;
    const mode_t umask_was = umask(077);
    struct Case { const char* name; mode_t before; mode_t after; };
    for (auto c : {Case{"new.sav", 0, 0644}, Case{"private.sav", 0600, 0600}, Case{"group.sav", 0640, 0640},
                   Case{"open.sav", 0666, 0666}, Case{"odd.sav", 0604, 0604}}) {
        const std::string path = h.dir.file(c.name);
        if (c.before) {
            write_file(path, std::string("old"));
            chmod(path.c_str(), c.before);
        }
        EXPECT_EQ(save(path, "new"), 0) << c.name;
        EXPECT_EQ(text_of(path), "new") << c.name;
        EXPECT_EQ(mode_of(path), c.after) << c.name;
    }
    symlink("private.sav", h.dir.file("link.sav").c_str());
    EXPECT_EQ(save(h.dir.file("link.sav"), "linked"), 0);
    EXPECT_EQ(text_of(h.dir.file("private.sav")), "linked");
    EXPECT_EQ(mode_of(h.dir.file("private.sav")), 0600u);
    umask(umask_was);
}

// A crash in the middle of a save leaves game.sav.quox-tmp beside the file;
// the next save takes it over, whatever it holds, and nothing is left.
TEST(FioSave, ATemporaryFileThatACrashLeftIsTakenOver) {
    FileHost h;
    const std::string path = h.dir.file("game.sav");
    const std::string temp = path + ".quox-tmp";
    write_file(path, std::string("good"));
    write_file(temp, std::string("half of a save that was cut off by a crash, longer than the next"));
    chmod(temp.c_str(), 0666);
    EXPECT_EQ(save(path, "next"), 0);
    EXPECT_EQ(text_of(path), "next");
    EXPECT_EQ(mode_of(path), 0644u);
    EXPECT_EQ(listing(h.dir), "game.sav\n");
    // A failed save takes its temporary file away as well.
    ASSERT_EQ(fio_open(path.c_str(), 1), 1u);
    fio_write_tag("lost");
    fio_discard();
    EXPECT_EQ(fio_close(), -1);
    EXPECT_EQ(text_of(path), "next");
    EXPECT_EQ(listing(h.dir), "game.sav\n");
    // A leftover that cannot be cut to nothing is gone around: the save
    // lands through a name of its own and the leftover stays as it was.
    write_file(temp, std::string("leftover"));
    const std::string left = path_fingerprint(temp);
    ftruncate_error = EIO;
    EXPECT_EQ(save(path, "around"), 0);
    ftruncate_error = 0;
    EXPECT_EQ(text_of(path), "around");
    EXPECT_EQ(path_fingerprint(temp), left);
    EXPECT_EQ(listing(h.dir), "game.sav\ngame.sav.quox-tmp\n");
}

// Whatever is at the temporary name that is not a plain file of the save's
// own (one link, this user's) is never opened for writing, never waited
// for and never changed, nor what it leads to: the save lands through a
// name of its own, again and again, and leaves nothing else behind.
TEST(FioSave, WhatIsAtTheTemporaryNameIsLeftAlone) {
    struct Case { const char* what; std::function<bool(const std::string& temp, const std::string& other)> make; };
    const std::vector<Case> cases = {
        {"a FIFO", [](const std::string& t, const std::string&) { return mkfifo(t.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string& t, const std::string&) { return mkdir(t.c_str(), 0700) == 0; }},
        {"a link to a file", [](const std::string& t, const std::string& o) {
             return symlink(o.c_str(), t.c_str()) == 0;
         }},
        {"a link to nothing", [](const std::string& t, const std::string& o) {
             return symlink((o + ".new").c_str(), t.c_str()) == 0;
         }},
        {"a second name of a file", [](const std::string& t, const std::string& o) {
             return link(o.c_str(), t.c_str()) == 0;
         }},
        {"a socket", [](const std::string& t, const std::string&) {
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", t.c_str());
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool made = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             if (s >= 0) close(s);
             return made;
         }},
        // Only root can make these two.
        {"a device", [](const std::string& t, const std::string&) {
             return mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
        {"a file of another user", [](const std::string& t, const std::string&) {
             write_file(t, std::string("another user's save in the middle"));
             return chown(t.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileHost h;
        const std::string path = h.dir.file("game.sav"), temp = path + ".quox-tmp", other = h.dir.file("other");
        write_file(path, std::string("good"));
        write_file(other, std::string("another file's bytes"));
        if (!c.make(temp, other)) {
            std::printf("(%s: cannot be made here, not tried)\n", c.what);
            continue;
        }
        const std::string before = path_fingerprint(temp), other_before = path_fingerprint(other);
        for (const char* text : {"new", "newer"}) {
            EXPECT_EQ(bounded([&] { return save(path, text); }), 0) << text;
            EXPECT_EQ(text_of(path), text);
        }
        EXPECT_EQ(mode_of(path), 0644u);
        EXPECT_EQ(path_fingerprint(temp), before);
        EXPECT_EQ(path_fingerprint(other), other_before);
        EXPECT_EQ(listing(h.dir), "game.sav\ngame.sav.quox-tmp\nother\n");
    }
}

// A FIFO that comes in the place of a leftover between the look at the name
// and its open is not waited for, and one that a reader holds open is not
// written to: the save lands through a name of its own.
TEST(FioSave, AFifoSwappedInAtTheTemporaryNameIsLeftAlone) {
    for (bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "a FIFO with a reader" : "a FIFO");
        FileHost h;
        const std::string path = h.dir.file("game.sav"), temp = path + ".quox-tmp";
        write_file(path, std::string("good"));
        write_file(temp, std::string("leftover"));
        const int rc = bounded([&] {
            after_lstat = [&](const char* name) {
                unlink(name);
                mkfifo(name, 0600);
                if (reader) open(name, O_RDONLY | O_NONBLOCK);
            };
            return save(path, "new");
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(text_of(path), "new");
        struct stat st;
        EXPECT_TRUE(lstat(temp.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        EXPECT_EQ(listing(h.dir), "game.sav\ngame.sav.quox-tmp\n");
    }
}

// Another writer that holds the temporary name for the whole test (a
// recording does for its whole length) is not waited for: the save lands
// at once through a name of its own, keeps the file's mode and leaves the
// other writer's file alone, and the other's save lands after it.
TEST(FioSave, AWriterThatHoldsTheTemporaryNameIsNotWaitedFor) {
    for (bool other_process : {false, true}) {
        SCOPED_TRACE(other_process ? "another process" : "another open file of this process");
        FileHost h;
        const std::string path = h.dir.file("shared.sav"), temp = path + ".quox-tmp";
        write_file(path, std::string("old"));
        chmod(path.c_str(), 0640);
        Holder first(temp, other_process);
        const std::string held = path_fingerprint(temp);
        EXPECT_EQ(bounded([&] { return save(path, "second"); }), 0);
        EXPECT_EQ(text_of(path), "second");
        EXPECT_EQ(mode_of(path), 0640u);
        EXPECT_EQ(path_fingerprint(temp), held);
        EXPECT_EQ(listing(h.dir), "shared.sav\nshared.sav.quox-tmp\n");
        ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
        first.release();
        EXPECT_EQ(text_of(path), "first");
        EXPECT_EQ(listing(h.dir), "shared.sav\n");
    }
}

// A writer that ends its save just as this one locks the temporary name
// has renamed it onto the file: this save must not take over the file it
// locked, which is now the other's save, and lands under a fresh name.
TEST(FioSave, ATemporaryThatItsWriterRenamedIsNotTakenOver) {
    FileHost h;
    const std::string path = h.dir.file("shared.sav"), temp = path + ".quox-tmp";
    Holder first(temp, false);
    before_flock = [&] {
        rename(temp.c_str(), path.c_str());
        first.release();
    };
    EXPECT_EQ(save(path, "second"), 0);
    before_flock = nullptr;
    EXPECT_EQ(text_of(path), "second");
    EXPECT_EQ(listing(h.dir), "shared.sav\n");
}

// Where the file system has no locks (NFS without its lock daemon) a save
// goes through a name of its own and leaves nothing else behind; a leftover
// there cannot be told from another writer's save and is left alone, till
// a save with locks takes it over.
TEST(FioSave, WithoutLocksASaveStillLands) {
    for (int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        FileHost h;
        const std::string path = h.dir.file("game.sav"), temp = path + ".quox-tmp";
        write_file(path, std::string("old"));
        flock_error = error;
        EXPECT_EQ(save(path, "new"), 0);
        EXPECT_EQ(text_of(path), "new");
        EXPECT_EQ(listing(h.dir), "game.sav\n");
        write_file(temp, std::string("leftover"));
        const std::string left = path_fingerprint(temp);
        EXPECT_EQ(save(path, "newer"), 0);
        flock_error = 0;
        EXPECT_EQ(text_of(path), "newer");
        EXPECT_EQ(path_fingerprint(temp), left);
        EXPECT_EQ(save(path, "locked"), 0);
        EXPECT_EQ(text_of(path), "locked");
        EXPECT_EQ(listing(h.dir), "game.sav\n");
    }
}

// A battery file whose save fails leaves nothing behind (no temporary name,
// shared or its own), keeps the file that was there, and its line names the
// real reason and the file that it concerns.
TEST(FioSave, AFailedSaveLeavesNothingAndSaysWhy) {
    const std::string long_name(245, 'n');   // its .sav fits a name, not its temporary
    struct Case { const char* what; std::string save; bool full; bool held; int flock_error; std::string line; };
    const std::vector<Case> cases = {
        {"a full disk", "x", true, false, 0, "x.sav: File too large"},
        {"a full disk, the name held", "x", true, true, 0, "x.sav: File too large"},
        {"a full disk, no locks", "x", true, false, ENOLCK, "x.sav: File too large"},
        {"no folder, no locks", "gone/x", false, false, ENOLCK, "gone/x.sav: No such file or directory"},
        {"a name too long for the temporary", long_name, false, false, 0,
         long_name + ".sav.quox-tmp.XXXXXX: File name too long"},
    };
    const std::vector<uint8_t> ram(8192, 0x42);
    const uint8_t* blocks[] = {ram.data(), ram.data() + 4096};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        reset_framework();
        activate_host(make_file_host(dir.file("x.gb").c_str(), dir.file(c.save).c_str(), nullptr));
        const std::string path = dir.file(c.save) + ".sav";
        if (c.save != "gone/x") write_file(path, std::string("old"));
        std::unique_ptr<Holder> first(c.held ? new Holder(path + ".quox-tmp", false) : nullptr);
        const std::string before = listing(dir), file_before = path_fingerprint(path);
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        if (c.full) lim.rlim_cur = 4096;
        void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        flock_error = c.flock_error;
        testing::internal::CaptureStderr();
        const int rc = bounded([&] { return fio_write_battery(".sav", blocks, 2, 4096); });
        const std::string err = testing::internal::GetCapturedStderr();
        flock_error = 0;
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, was);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, dir.path + "/" + c.line + "\n");
        EXPECT_EQ(path_fingerprint(path), file_before);
        EXPECT_EQ(listing(dir), before);
    }
}

// The rename is made lasting: the folder of the file (of a link's target)
// is synced after it.
TEST(FioSave, TheFolderIsSyncedAfterTheRename) {
    FileHost h;
    mkdir(h.dir.file("a").c_str(), 0700);
    mkdir(h.dir.file("b").c_str(), 0700);
    symlink("../b/target.sav", h.dir.file("a/link.sav").c_str());
    struct stat a, b;
    ASSERT_EQ(stat(h.dir.file("a").c_str(), &a), 0);
    ASSERT_EQ(stat(h.dir.file("b").c_str(), &b), 0);
    synced_folders.clear();
    watching = true;
    EXPECT_EQ(save(h.dir.file("a/plain.sav"), "plain"), 0);
    const std::vector<ino_t> plain = synced_folders;
    synced_folders.clear();
    EXPECT_EQ(save(h.dir.file("a/link.sav"), "linked"), 0);
    watching = false;
    EXPECT_EQ(plain, std::vector<ino_t>{a.st_ino});
    EXPECT_EQ(synced_folders, std::vector<ino_t>{b.st_ino});
    EXPECT_EQ(text_of(h.dir.file("b/target.sav")), "linked");
}
