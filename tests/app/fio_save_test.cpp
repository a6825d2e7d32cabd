// How a save replaces its file: the file keeps its mode, a temporary file
// that a crash left behind is taken over, a second writer of the same file
// waits for the first, and the folder is synced after the rename.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "support/testutil.h"

namespace {

// Every fsync of the test program passes here: the folders synced while
// `watching` is set are counted by their inode.
std::atomic<bool> watching{false};
std::vector<ino_t> synced_folders;

}  // namespace

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    if (watching && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) synced_folders.push_back(st.st_ino);
    return real(fd);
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
    write_file(path, std::string("good"));
    write_file(path + ".quox-tmp", std::string("half of a save that was cut off by a crash, longer than the next"));
    chmod((path + ".quox-tmp").c_str(), 0666);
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
    // A temporary name that is a link is never followed.
    symlink("elsewhere", (path + ".quox-tmp").c_str());
    EXPECT_EQ(fio_open(path.c_str(), 1), 0u);
    EXPECT_EQ(text_of(path), "next");
    EXPECT_FALSE(access(h.dir.file("elsewhere").c_str(), F_OK) == 0);
}

namespace {

// The kernel's table of locks shows a writer that waits for one: a line
// "N: -> FLOCK ..." naming the file's inode.
bool someone_waits_for(ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string line;
    char tail[32];
    std::snprintf(tail, sizeof tail, ":%llu ", static_cast<unsigned long long>(inode));
    while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

}  // namespace

// Two writers of one file: the second waits while the first holds the
// temporary file, and never writes into the file that the first renamed.
TEST(FioSave, ASecondWriterWaitsForTheFirst) {
    FileHost h;
    const std::string path = h.dir.file("shared.sav");
    const std::string temp = path + ".quox-tmp";
    const int first = open(temp.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(first, 0);
    ASSERT_EQ(flock(first, LOCK_EX), 0);
    ASSERT_EQ(write(first, "first", 5), 5);
    struct stat st;
    ASSERT_EQ(fstat(first, &st), 0);
    std::thread other([&] {
        // The first writer ends its save once the second one waits for it.
        for (int i = 0; i < 100000 && !someone_waits_for(st.st_ino); i++) usleep(100);
        rename(temp.c_str(), path.c_str());
        close(first);
    });
    EXPECT_EQ(save(path, "second"), 0);
    other.join();
    EXPECT_EQ(text_of(path), "second");
    EXPECT_EQ(listing(h.dir), "shared.sav\n");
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
