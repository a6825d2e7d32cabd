// The data layer on file and in-memory hosts: typed reads and writes, tags,
// companion files and saves that never destroy the previous file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "app/util.h"
#include "support/testutil.h"

TEST(Fio, FileRoundTripOfFieldsAndTags) {
    reset_framework();
    TempDir dir;
    std::string path = dir.file("state.sta");
    activate_host(make_file_host(dir.file("img.pce").c_str(), dir.file("img").c_str(), nullptr));
    ASSERT_EQ(fio_open(path.c_str(), 1), 1u);
    EXPECT_EQ(fio_write_tag("QUOX Test"), 0);
    EXPECT_EQ(fio_write_u8(0x1AB), 0);
    EXPECT_EQ(fio_write_u16(0xBEEF), 0);
    EXPECT_EQ(fio_write_u32(0xDEADBEEF), 0);
    EXPECT_EQ(fio_close_host(), 0);
    auto bytes = read_file(path);
    std::vector<uint8_t> expect = {'Q', 'U', 'O', 'X', ' ', 'T', 'e', 's', 't', 0xAB, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE};
    EXPECT_EQ(bytes, expect);

    ASSERT_EQ(fio_open(path.c_str(), 0), 16u);
    EXPECT_EQ(fio_expect_tag("QUOX Test"), 0);
    EXPECT_EQ(fio_read_u8(), 0xABu);
    EXPECT_EQ(fio_read_u16(), 0xBEEFu);
    EXPECT_EQ(fio_read_u32(), 0xDEADBEEFu);
    EXPECT_EQ(fio_read_u8(), 0u);  // past the end
    fio_close_host();

    ASSERT_EQ(fio_open(path.c_str(), 0), 16u);
    EXPECT_EQ(fio_expect_tag("QUOX Tesx"), -1);
    fio_close_host();
    ASSERT_EQ(fio_open(path.c_str(), 0), 16u);
    EXPECT_EQ(fio_expect_tag("QUOX Test with a longer tag than the file"), -1);
    fio_close_host();
}

TEST(Fio, MissingEmptyAndNonRegularFilesOpenAsZero) {
    reset_framework();
    TempDir dir;
    write_file(dir.file("empty"), std::string());
    mkfifo(dir.file("fifo").c_str(), 0600);
    for (auto name : {"missing", "empty", "fifo", ""}) EXPECT_EQ(fio_open(dir.file(name).c_str(), 0), 0u) << name;
    EXPECT_EQ(fio_open(dir.path.c_str(), 0), 0u);
    EXPECT_FALSE(fio_is_open());
}

// A battery file may be created only where nothing is: the layer tells a
// missing file from one that is there but cannot be read.
TEST(Fio, AFailedOpenTellsWhy) {
    reset_framework();
    TempDir dir;
    write_file(dir.file("empty"), std::string());
    write_file(dir.file("good"), std::string("data"));
    mkfifo(dir.file("fifo").c_str(), 0600);
    mkdir(dir.file("dir").c_str(), 0700);
    symlink(dir.file("loop").c_str(), dir.file("loop").c_str());
    struct Case { const char* name; uint32_t size; int error; const char* text; };
    for (auto c : {Case{"missing", 0, FIO_MISSING, "cannot open"}, Case{"no/such/dir", 0, FIO_MISSING, "cannot open"},
                   Case{"empty", 0, FIO_EMPTY, "empty file"}, Case{"fifo", 0, FIO_NOT_REGULAR, "not a regular file"},
                   Case{"dir", 0, FIO_NOT_REGULAR, "not a regular file"}, Case{"loop", 0, FIO_UNREADABLE, "cannot open"},
                   Case{"good", 4, FIO_OPENED, "opened"}}) {
        EXPECT_EQ(fio_open(dir.file(c.name).c_str(), 0), c.size) << c.name;
        EXPECT_EQ(fio_open_error(), c.error) << c.name;
        EXPECT_STREQ(fio_open_error_text(fio_open_error()), c.text) << c.name;
    }
    fio_close();
    // A companion file of an image in memory is simply not there.
    std::vector<uint8_t> img = {1};
    activate_host(make_memory_host(img, nullptr));
    EXPECT_EQ(fio_open_host(".sav", 0), 0u);
    EXPECT_EQ(fio_open_error(), FIO_MISSING);
    fio_close_host();
}

// Only a regular file is ever replaced by a save, also at the end of a link.
TEST(Fio, ASaveNeverReplacesWhatIsNoRegularFile) {
    reset_framework();
    TempDir dir;
    activate_host(make_file_host(dir.file("x.pce").c_str(), dir.file("x").c_str(), nullptr));
    mkfifo(dir.file("fifo").c_str(), 0600);
    mkdir(dir.file("dir").c_str(), 0700);
    symlink("fifo", dir.file("link").c_str());
    for (const char* name : {"fifo", "dir", "link"}) {
        const std::string before = path_fingerprint(dir.file(name));
        EXPECT_EQ(fio_open(dir.file(name).c_str(), 1), 0u) << name;
        EXPECT_EQ(path_fingerprint(dir.file(name)), before) << name;
    }
    std::string out;
    run_command("ls " + dir.path, &out);
    EXPECT_EQ(out, "dir\nfifo\nlink\n");   // no temporary file left beside them
}

// A save to a symbolic link goes to the end of its chain of links, each
// relative one counted from its own folder; the links stay as they are.
TEST(Fio, ASaveThroughALinkGoesToItsTarget) {
    reset_framework();
    TempDir dir;
    activate_host(make_file_host(dir.file("x.pce").c_str(), dir.file("x").c_str(), nullptr));
    mkdir(dir.file("a").c_str(), 0700);
    mkdir(dir.file("b").c_str(), 0700);
    write_file(dir.file("b/old.sta"), std::string("old"));
    symlink(dir.file("b/old.sta").c_str(), dir.file("absolute.sta").c_str());
    symlink("../b/old.sta", dir.file("a/hop").c_str());
    symlink("a/hop", dir.file("relative.sta").c_str());
    symlink("b/new.sta", dir.file("dangling.sta").c_str());
    struct Case { const char* link; const char* target; };
    for (auto c : {Case{"absolute.sta", "b/old.sta"}, Case{"relative.sta", "b/old.sta"},
                   Case{"dangling.sta", "b/new.sta"}}) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(fio_open(dir.file(c.link).c_str(), 1), 1u);
        fio_write_tag(c.link);
        EXPECT_EQ(fio_close(), 0);
        EXPECT_EQ(read_file(dir.file(c.target)), std::vector<uint8_t>(c.link, c.link + std::strlen(c.link)));
        struct stat st;
        EXPECT_TRUE(lstat(dir.file(c.link).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    }
    std::string out;
    run_command("cd " + dir.path + " && ls a b", &out);
    EXPECT_EQ(out, "a:\nhop\n\nb:\nnew.sta\nold.sta\n");   // no temporary file left
}

// A battery or clock file that cannot be written at exit is lost: one line
// on standard error names it and says why; the file that was there stays.
TEST(Fio, ABatteryFileThatCannotBeWrittenIsReported) {
    TempDir dir;
    mkdir(dir.file("dir.sav").c_str(), 0700);
    symlink(dir.file("loop.sav").c_str(), dir.file("loop.sav").c_str());
    write_file(dir.file("big.sav"), std::string("old"));
    const std::vector<uint8_t> ram(8192, 0x42);
    const uint8_t* blocks[] = {ram.data(), ram.data() + 4096};
    struct Case { const char* save; const char* line; rlim_t limit; };
    for (auto c : {Case{"gone/x", "gone/x.sav: No such file or directory", RLIM_INFINITY},
                   Case{"dir", "dir.sav: not a regular file", RLIM_INFINITY},
                   Case{"loop", "loop.sav: Too many levels of symbolic links", RLIM_INFINITY},
                   Case{"big", "big.sav: File too large", 4096},   // as when the disk is full
                   Case{"good", "", RLIM_INFINITY}}) {
        SCOPED_TRACE(c.save);
        reset_framework();
        activate_host(make_file_host(dir.file("x.gb").c_str(), dir.file(c.save).c_str(), nullptr));
        const std::string before = path_fingerprint(dir.file(c.save) + ".sav");
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        lim.rlim_cur = c.limit;
        void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        testing::internal::CaptureStderr();
        const int rc = fio_write_battery(".sav", blocks, 2, 4096);
        const std::string err = testing::internal::GetCapturedStderr();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, was);
        if (!*c.line) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(read_file(dir.file("good.sav")), ram);
            continue;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, dir.path + "/" + c.line + "\n");
        EXPECT_EQ(path_fingerprint(dir.file(c.save) + ".sav"), before);
    }
    // Where companion files are not written (the headless mode) nothing is
    // lost and nothing is said.
    reset_framework();
    activate_host(make_file_host(dir.file("x.gb").c_str(), dir.file("gone/x").c_str(), nullptr, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fio_write_battery(".sav", blocks, 2, 4096), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string out;
    run_command("ls " + dir.path, &out);
    EXPECT_EQ(out, "big.sav\ndir.sav\ngood.sav\nloop.sav\n");   // no temporary file left
}

// Battery memory in blocks: a shorter file fills them in order, a missing
// or empty one leaves them 0 and may be written. One that cannot be taken
// leaves them 0 and is kept, and where this run would save, a line says so.
TEST(Fio, ABatteryFileFillsItsBlocksInOrder) {
    TempDir dir;
    const std::string sav = dir.file("x.sav");
    const std::vector<uint8_t> p = file_pattern(9), zero(8, 0);
    struct Case { const char* what; std::function<void()> make; int rc; std::vector<uint8_t> blocks; const char* line; };
    const std::vector<Case> cases = {
        {"missing", [] {}, 0, zero, ""},
        {"empty", [&] { write_file(sav, std::string()); }, 0, zero, ""},
        {"into the second block", [&] { write_file(sav, file_pattern(6)); }, 0, {p[0], p[1], p[2], p[3], p[4], p[5], 0, 0}, ""},
        {"whole", [&] { write_file(sav, file_pattern(8)); }, 0, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}, ""},
        {"longer", [&] { write_file(sav, file_pattern(9)); }, -1, zero, "longer than 8 bytes"},
        {"directory", [&] { mkdir(sav.c_str(), 0700); }, -1, zero, "not a regular file"},
        {"looping link", [&] { symlink(sav.c_str(), sav.c_str()); }, -1, zero, "cannot open"},
    };
    for (uint32_t flags : {uint32_t(HOST_COMPANION_WRITE), uint32_t(0)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (flags ? "" : ", headless"));
            reset_framework();
            activate_host(make_file_host(dir.file("x.gb").c_str(), dir.file("x").c_str(), nullptr, flags));
            remove_path(sav);
            c.make();
            uint8_t mem[8];
            std::memset(mem, 0xEE, sizeof mem);
            uint8_t* blocks[] = {mem + 4, mem};   // the second block lies first in memory
            testing::internal::CaptureStderr();
            EXPECT_EQ(fio_read_battery(".sav", blocks, 2, 4), c.rc);
            const std::string err = testing::internal::GetCapturedStderr();
            std::vector<uint8_t> got;
            for (int i = 0; i < 8; i++) got.push_back(blocks[i / 4][i % 4]);
            EXPECT_EQ(got, c.blocks);
            EXPECT_FALSE(fio_is_open());
            if (*c.line && flags) EXPECT_EQ(err, sav + ": " + c.line + "; left as it is, nothing is saved to it\n");
            else EXPECT_EQ(err, "");
        }
    }
}

TEST(Fio, MemoryImageReadsNeverPassTheEnd) {
    reset_framework();
    std::vector<uint8_t> img = {1, 2, 3};
    activate_host(make_memory_host(img, nullptr));
    EXPECT_EQ(fio_open_host(nullptr, 0), 3u);
    EXPECT_EQ(fio_read_u16(), 0x0201u);
    EXPECT_EQ(fio_read_u16(), 0u);  // one byte left: fails, position stays
    EXPECT_EQ(fio_tell_host(), 2u);
    EXPECT_EQ(fio_read_u8(), 3u);
    uint8_t b[4];
    EXPECT_EQ(fio_read(b, 1), -1);
    // No companion files for an image in memory; writes are dropped as success.
    EXPECT_EQ(fio_open_host(".sav", 0), 0u);
    EXPECT_EQ(fio_open_host(".sav", 1), 0u);
    EXPECT_EQ(fio_write_u32(5), 0);
    fio_open_host(nullptr, 0);
    EXPECT_EQ(fio_tell_host(), 0u);
}

TEST(Fio, AMemoryBufferIsTheOneFileForEveryHost) {
    TempDir dir;
    const std::vector<uint8_t> img = {9, 8, 7};
    for (bool memory_host : {true, false}) {
        SCOPED_TRACE(memory_host ? "image in memory" : "image file");
        reset_framework();
        activate_host(memory_host ? make_memory_host(img, nullptr)
                                  : make_file_host(dir.file("img.pce").c_str(), nullptr, nullptr));
        std::vector<uint8_t> buf = {1, 2, 3};   // emptied by the open
        ASSERT_EQ(fio_open_memory(&buf, 1), 1u);
        EXPECT_TRUE(fio_is_open());
        EXPECT_EQ(fio_write_tag("MEM"), 0);
        EXPECT_EQ(fio_write_u16(0xBEEF), 0);
        EXPECT_EQ(fio_write_u32(0xDEADBEEF), 0);
        EXPECT_EQ(fio_tell(), 9);
        uint8_t b[2];
        EXPECT_EQ(fio_read(b, 1), -1) << "a buffer being written is not read";
        EXPECT_EQ(fio_close(), 0);
        EXPECT_FALSE(fio_is_open());
        EXPECT_EQ(buf, (std::vector<uint8_t>{'M', 'E', 'M', 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE}));

        ASSERT_EQ(fio_open_memory(&buf, 0), 9u);
        EXPECT_EQ(fio_expect_tag("MEM"), 0);
        EXPECT_EQ(fio_read_u16(), 0xBEEFu);
        EXPECT_EQ(fio_read_u8(), 0xEFu);
        EXPECT_EQ(fio_read(b, 4), -1) << "three bytes left: fails, position stays";
        EXPECT_EQ(fio_read(b, 2), 0);
        EXPECT_EQ(fio_read_u8(), 0xDEu);
        EXPECT_EQ(fio_read_u8(), 0u);
        EXPECT_EQ(fio_write_u8(1), -1) << "a buffer being read takes no writes";
        // A buffer being read seeks within its bytes (a state loader looks
        // ahead for its sections), never past either end.
        EXPECT_EQ(fio_seek(10, SEEK_SET), -1);
        EXPECT_EQ(fio_seek(-1, SEEK_SET), -1);
        EXPECT_EQ(fio_tell(), 9);
        EXPECT_EQ(fio_seek(-6, SEEK_END), 0);
        EXPECT_EQ(fio_read_u16(), 0xBEEFu);
        EXPECT_EQ(fio_seek(-5, SEEK_CUR), 0);
        EXPECT_EQ(fio_expect_tag("MEM"), 0);
        fio_close_host();
        EXPECT_EQ(buf.size(), 9u);

        std::vector<uint8_t> empty;
        EXPECT_EQ(fio_open_memory(&empty, 0), 0u);
        EXPECT_FALSE(fio_is_open());
        EXPECT_EQ(fio_open_memory(nullptr, 1), 0u);
        // The host's own reads and writes are back: an image in memory is
        // read from its bytes again and still drops writes as success.
        if (memory_host) {
            EXPECT_EQ(fio_open_host(nullptr, 0), 3u);
            EXPECT_EQ(fio_read_u8(), 9u);
            EXPECT_EQ(fio_write_u32(5), 0);
            fio_close_host();
        }
    }
}

TEST(Fio, AFailedWriteToTheBufferFailsItsClose) {
    reset_framework();
    std::vector<uint8_t> buf;
    ASSERT_EQ(fio_open_memory(&buf, 1), 1u);
    EXPECT_EQ(fio_write_u8(1), 0);
    fio_discard();
    EXPECT_EQ(fio_close(), -1);
    ASSERT_EQ(fio_open_memory(&buf, 1), 1u);
    EXPECT_EQ(fio_close(), 0) << "the next open starts clean";
}

TEST(Fio, CompanionFilesFollowTheSavePathAndTheWriteFlag) {
    reset_framework();
    TempDir dir;
    std::string save = dir.file("game");
    activate_host(make_file_host(dir.file("game.nes").c_str(), save.c_str(), nullptr, 0));
    EXPECT_EQ(fio_open_host(".sav", 1), 0u);  // companion writes not allowed
    activate_host(make_file_host(dir.file("game.nes").c_str(), save.c_str(), nullptr));
    ASSERT_EQ(fio_open_host(".sav", 1), 1u);
    fio_write_u32(0x11223344);
    EXPECT_EQ(fio_close_host(), 0);
    EXPECT_EQ(fio_open_host(".sav", 0), 4u);
    EXPECT_EQ(fio_read_u32(), 0x11223344u);
    fio_close_host();
}

TEST(Fio, AFailedSaveKeepsThePreviousFile) {
    reset_framework();
    TempDir dir;
    std::string path = dir.file("keep.sta");
    write_file(path, std::string("previous good state"));
    activate_host(make_file_host(dir.file("x.pce").c_str(), dir.file("x").c_str(), nullptr));
    ASSERT_EQ(fio_open(path.c_str(), 1), 1u);
    fio_write_tag("half a state");
    fio_discard();
    EXPECT_EQ(fio_close_host(), -1);
    std::string after(reinterpret_cast<const char*>(read_file(path).data()), read_file(path).size());
    EXPECT_EQ(after, "previous good state");
    // Nothing is left beside it.
    std::string out;
    run_command("ls " + dir.path, &out);
    EXPECT_EQ(out, "keep.sta\n");
    // A target in a missing directory cannot be created at all.
    EXPECT_EQ(fio_open(dir.file("no/such.sta").c_str(), 1), 0u);
}

TEST(Util, ItoaAndRand) {
    char buf[40];
    struct Case { int32_t v; int radix; const char* text; };
    for (auto c : {Case{-305, 10, "-305"}, Case{255, 16, "FF"}, Case{0, 10, "0"}, Case{35, 36, "Z"},
                   Case{5, 2, "101"}, Case{2147483647, 10, "2147483647"}})
        EXPECT_STREQ(util_itoa(c.v, buf, c.radix), c.text);
    int counts[4] = {};
    for (int i = 0; i < 30000; i++) {
        uint32_t r = util_rand(3);
        ASSERT_LE(r, 3u);
        counts[r]++;
    }
    for (int i = 0; i < 3; i++) EXPECT_GT(counts[i], 9000);
    EXPECT_LT(counts[3], 10);
    int* p = util_calloc_as<int>(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 0);
    util_free(&p);
    EXPECT_EQ(p, nullptr);
    util_free(&p);  // a second release does nothing
}
