// tests/support/testutil.cpp - fixtures shared by the test programs.
#include "support/testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/fio.h"
#include "host/link.h"

// Gives tests private places to work in, byte patterns to save and ways to compare what came back.
// Folders and HOME are swapped in by objects whose destructors undo it, so scope order decides
// what a test sees. The battery helpers build a table of file states, run a caller's load-and-save
// over each and compare the disk before and after through fingerprints. Pictures pass through an
// external convert program between PNG and raw RGB, and linked tests fork a second process whose
// log comes back over a pipe. The last helpers work on the global fw.
TempDir::TempDir() {
    char tmpl[] = "/tmp/quox-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    // When mkdtemp failed, path is the shared /tmp itself, which must not be deleted.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

namespace {

// Every test program runs with a home of its own, so that nothing a test
// saves (a built-in game that takes over makes ~/.quox) reaches the real
// one, and two runs of the tests at once never meet. A child process (a
// death test run anew) keeps its parent's; only the process that made the
// folder removes it.
struct PrivateHome {
    pid_t owner = 0;
    std::string path;
    PrivateHome() {
        const char* home = std::getenv("HOME");
        const char* mine = std::getenv("QUOX_TEST_HOME");
        // HOME equal to the marker means a parent process set both, so owner stays 0 and the
        // destructor leaves the folder alone.
        if (home && mine && !std::strcmp(home, mine)) return;
        char tmpl[] = "/tmp/quox-home-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        path = tmpl;
        owner = getpid();
        setenv("HOME", tmpl, 1);
        setenv("QUOX_TEST_HOME", tmpl, 1);
    }
    ~PrivateHome() {
        std::error_code ec;
        // A forked child carries a copy of owner, so the pid is compared again here.
        if (owner && owner == getpid()) std::filesystem::remove_all(path, ec);
    }
};

// Being a static object, it is built before main runs and destroyed at normal exit, so HOME is
// already changed when the first test starts.
PrivateHome private_home;

}  // namespace

ScopedHome::ScopedHome(const std::string& dir) {
    const char* h = std::getenv("HOME");
    // An unset HOME is kept apart from an empty one, so that the destructor can unset it again.
    had = h != nullptr;
    if (h) old = h;
    setenv("HOME", dir.c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (had) setenv("HOME", old.c_str(), 1);
    else unsetenv("HOME");
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<uint8_t> file_pattern(size_t size) {
    std::vector<uint8_t> b(size);
    // The i >> 8 term keeps blocks of 256 bytes from repeating: byte 0 is 0x33 and byte 256 is
    // 0x34. A byte depends on its index alone, so a shorter pattern is a prefix of a longer one.
    for (size_t i = 0; i < size; i++) b[i] = uint8_t(0x33 + i * 7 + (i >> 8));
    return b;
}

std::vector<BatteryFile> battery_files(size_t size) {
    const std::vector<uint8_t> zero(size, 0), whole = file_pattern(size);
    std::vector<uint8_t> part = zero;
    // One byte past the middle: size 8192 gives 4097. The size must be at least 1 for the copy
    // below to stay in range, and at least 3 for this to be shorter than the whole.
    const size_t half = size / 2 + 1;
    std::copy(whole.begin(), whole.begin() + long(half), part.begin());
    auto name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    // A row holds its name, the step that makes the file, the bytes a run must start with, and
    // whether the path must come through the run untouched. Lambdas that need the local vectors or
    // sizes capture them by value, because the rows outlive this function.
    std::vector<BatteryFile> out = {
        {"missing", [](const std::string&) {}, zero, false},
        {"empty", [](const std::string& p) { write_file(p, std::string()); }, zero, false},
        {"shorter", [=](const std::string& p) { write_file(p, file_pattern(half)); }, part, false},
        {"whole", [=](const std::string& p) { write_file(p, whole); }, whole, false},
        {"longer", [=](const std::string& p) { write_file(p, file_pattern(size + 1)); }, zero, true},
        {"directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }, zero, true},
        {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, zero, true},
        {"looping link", [](const std::string& p) { symlink(p.c_str(), p.c_str()); }, zero, true},
        // Links relative to their own folder, whatever the current one is.
        {"link", [=](const std::string& p) {
             mkdir((p + ".d").c_str(), 0700);
             write_file(p + ".d/real", whole);
             symlink((name(p) + ".d/real").c_str(), p.c_str());
         }, whole, false},
        {"chain of links", [=](const std::string& p) {
             // The path leads to .d/hop, which leads on to .e/real through a relative target, so a
             // follower has to resolve that target from the folder of hop and not from that of the
             // path. The first link stores p as given, so p should be absolute.
             mkdir((p + ".d").c_str(), 0700);
             mkdir((p + ".e").c_str(), 0700);
             write_file(p + ".e/real", part);
             symlink(("../" + name(p) + ".e/real").c_str(), (p + ".d/hop").c_str());
             symlink((p + ".d/hop").c_str(), p.c_str());
         }, part, false},
        {"link to no file yet", [=](const std::string& p) {
             mkdir((p + ".d").c_str(), 0700);
             symlink((name(p) + ".d/new").c_str(), p.c_str());
         }, zero, false},
        {"link to a longer file", [=](const std::string& p) {
             mkdir((p + ".d").c_str(), 0700);
             write_file(p + ".d/real", file_pattern(size + 1));
             symlink((name(p) + ".d/real").c_str(), p.c_str());
         }, zero, true},
        {"link to a directory", [=](const std::string& p) {
             mkdir((p + ".d").c_str(), 0700);
             symlink((name(p) + ".d").c_str(), p.c_str());
         }, zero, true},
    };
    // Root can read a file of mode 0, so this case would not fail to open for it.
    if (geteuid() != 0)
        out.push_back({"unreadable", [=](const std::string& p) {
                           write_file(p, whole);
                           chmod(p.c_str(), 0);
                       }, zero, true});
    return out;
}

namespace {

// Everything under the folder of `path` whose name starts with the path's
// own name (the file, its temporary files, its .d and .e folders): one
// name a line, with what lstat shows and the bytes of a regular file when
// `whole` is set.
std::set<std::string> battery_listing(const std::string& path, bool whole) {
    const std::string dir = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
    std::set<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = it->path().string().substr(dir.size() + 1);
        // This is a prefix test, so a sibling whose name merely begins the same way is listed too.
        // Entries inside the .d and .e folders pass because rel still begins with the name; other
        // folders are not entered.
        if (rel.compare(0, name.size(), name) != 0) {
            it.disable_recursion_pending();
            continue;
        }
        lines.insert(whole ? rel + " " + path_fingerprint(it->path().string()) : rel);
    }
    return lines;
}

// The file a path leads to through its links: the path itself when it is none.
std::string link_end(const std::string& path) {
    std::string p = path;
    // The limit ends the walk for a link that points to itself.
    for (int hops = 0; hops < 40; hops++) {
        char buf[4096];
        const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        // A failed readlink means p is no link or does not exist, and either way the chain ends
        // here. Normalising turns /t/s.d/../s.e/real into /t/s.e/real, so that it can be compared
        // with listed names.
        if (n < 0) return std::filesystem::path(p).lexically_normal().string();
        // The terminator is added here because readlink writes none; the read above leaves room
        // for it.
        buf[n] = 0;
        // A relative target replaces the part after the last slash: /t/s with target s.d/real
        // becomes /t/s.d/real.
        p = buf[0] == '/' ? std::string(buf) : p.substr(0, p.rfind('/') + 1) + buf;
    }
    return std::filesystem::path(p).lexically_normal().string();
}

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Runs the caller's load-and-save once for each row of battery_files. The callback gets the image
// to leave behind and returns the one it found at the start. The path needs a folder part and
// should be in normal form, since names are cut from it by length.
void check_battery_files(const std::string& path, size_t size,
                         const std::function<std::vector<uint8_t>(const std::vector<uint8_t>& end)>& run) {
    std::vector<uint8_t> end(size);
    // Starts 0xA5, 0xA6, 0xA3, unlike file_pattern, so an image left over from the start does not
    // pass for a saved one.
    for (size_t i = 0; i < size; i++) end[i] = uint8_t(0xA5 ^ (i * 3));
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    for (const BatteryFile& c : battery_files(size)) {
        SCOPED_TRACE(c.what);
        for (const char* s : {"", ".d", ".e"}) remove_path(path + s);
        c.make(path);
        // Both listings must be taken before the run. The full one serves the kept rows; the names
        // alone serve the others, where contents and inodes may change.
        const std::set<std::string> before = battery_listing(path, true), names = battery_listing(path, false);
        const bool link = is_link(path);
        const std::string target = link_end(path);
        EXPECT_EQ(run(end), c.start);
        if (c.kept) {
            // The fingerprints include the inode, so replacing the file with an identical copy
            // fails as well.
            EXPECT_EQ(battery_listing(path, true), before);
            continue;
        }
        EXPECT_EQ(read_file(target), end);
        EXPECT_EQ(is_link(path), link) << "a link stays a link";
        EXPECT_EQ(link_end(path), target);
        // Nothing else is left beside the file or its target.
        std::set<std::string> expect = names;
        // Adds the file that the run creates where none was, as for a missing file or a link to no
        // file yet; for a target that already existed the set stays the same.
        expect.insert(target.substr(dir.size()));
        EXPECT_EQ(battery_listing(path, false), expect);
    }
    for (const char* s : {"", ".d", ".e"}) remove_path(path + s);
}

// Uses lstat, so a link is described itself and not its target. Only regular files are opened:
// reading a fifo here would wait for a writer.
std::string path_fingerprint(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    std::string f = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode)) {
        // A file of mode 0 has to be opened up before its bytes can be read. The text above
        // already holds the old mode, which is put back afterwards without the file type bits.
        chmod(path.c_str(), 0600);
        const std::vector<uint8_t> bytes = read_file(path);
        chmod(path.c_str(), st.st_mode & 07777);
        f += " " + std::string(bytes.begin(), bytes.end());
    }
    return f;
}

void remove_path(const std::string& path) {
    std::error_code ec;
    // A link is removed without touching its target, and a path that does not exist is no error.
    std::filesystem::remove_all(path, ec);
}

std::vector<uint8_t> data_fixture(const char* name, const std::vector<uint8_t>& built) {
    const std::string path = std::string(QUOX_TEST_DATA) + "/" + name;
    // With the variable set, the fixture is rewritten first and then read back, so the caller gets
    // the file's bytes either way; an absent file gives an empty vector.
    if (std::getenv("QUOX_WRITE_FIXTURES")) write_file(path, built);
    return read_file(path);
}

int run_command(const std::string& cmd, std::string* out) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    int st = pclose(p);
    if (out) *out = s;
    // A command ended by a signal gives -1, the same as one that could not be started. Its output
    // is read to the end even when out is null, so it cannot stall on a full pipe.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Binding to port 0 lets the kernel choose. The socket is closed before the return, so the number
// is not reserved and another process may take it first.
uint16_t free_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int start_link_side(int side, uint16_t port) {
    if (side == 1) return link_server_start(port);
    // The server side may not be listening yet, so the client tries up to 200 times with 20 ms
    // between tries, about 4 seconds of waiting plus the attempts themselves.
    for (int tries = 0; tries < 200; tries++) {
        if (link_client_start("127.0.0.1", port) == 0) return 0;
        usleep(20000);
    }
    return -1;
}

// The child sends its log as a u32 length (host order) and the bytes.
LinkedRun run_linked_copies(std::vector<uint8_t> (*copy)(int side, uint16_t port)) {
    LinkedRun run;
    const uint16_t port = free_tcp_port();
    int pipefd[2];
    if (pipe(pipefd)) return run;
    // Forking before either side starts gives each its own copy of the global link state.
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        close(pipefd[0]);
        const std::vector<uint8_t> log = copy(2, port);
        const uint32_t n = uint32_t(log.size());
        const bool sent = write(pipefd[1], &n, sizeof n) == ssize_t(sizeof n) &&
                          write(pipefd[1], log.data(), log.size()) == ssize_t(log.size());
        // _exit keeps the child from running the parent's exit handlers and static destructors. An
        // empty log counts as a failure.
        _exit(sent && !log.empty() ? 0 : 1);
    }
    // While the parent held this end open, its read loop would never see the end of the pipe.
    close(pipefd[1]);
    // If the server side hangs, SIGALRM ends the whole test program after 60 seconds, unless a
    // handler is installed.
    alarm(60);
    run.server = copy(1, port);
    alarm(0);
    std::vector<uint8_t> got;
    uint8_t buf[4096];
    // The pipe is emptied before waitpid, since a child with a log larger than the pipe's buffer
    // cannot exit until someone reads it.
    for (;;) {
        const ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    uint32_t length = 0;
    if (got.size() >= sizeof length) std::memcpy(&length, got.data(), sizeof length);
    // The length has to match exactly: a log of 100 bytes must arrive as 104.
    run.client_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got.size() == sizeof length + length;
    if (run.client_ok) run.client.assign(got.begin() + sizeof length, got.end());
    return run;
}

std::vector<uint8_t> save_state_file(const TempDir& dir, int (*saver)()) {
    const std::string path = dir.file("s.sta");
    if (fio_open(path.c_str(), 1) != 1u) return {};
    const int rc = saver();
    // The close comes first in the test, so the file is closed even when the saver failed.
    if (fio_close() != 0 || rc != 0) return {};
    return read_file(path);
}

int load_state_file(const TempDir& dir, const std::vector<uint8_t>& bytes, int (*loader)()) {
    const std::string path = dir.file("l.sta");
    write_file(path, bytes);
    // -2 stands for a file that did not open; otherwise the loader's own result is returned.
    if (fio_open(path.c_str(), 0) == 0) return -2;
    const int rc = loader();
    fio_close();
    return rc;
}

uint32_t scripted_pad(int frame) {
    static constexpr uint32_t kPads[] = {0, 0x10, 0x90, 0x80, 0x01, 0x21, 0x20, 0x08, 0x42, 0x40, 0x02, 0};
    // Each of the 12 entries is held for 3 frames, so the script repeats every 36: frame 7 gives
    // entry 2, 0x90.
    return kPads[(frame / 3) % (sizeof kPads / sizeof kPads[0])];
}

std::string bytes_digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    // This is 64-bit FNV-1a, which xors before it multiplies. With the size in front, no bytes at
    // all give 0:cbf29ce484222325.
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    char text[48];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
    return text;
}

Ppm run_headless(const char* type, const std::string& image, bool stdin_image, int* status) {
    std::string out;
    std::string cmd = std::string(QUOX_BINARY) + " -p " + type + " " + (stdin_image ? "< " : "") + "'" + image + "'";
    int st = run_command(cmd, &out);
    if (status) *status = st;
    return ppm_parse(out);
}

Ppm ppm_parse(const std::string& out) {
    Ppm p;
    size_t nl = 0;
    // The header is taken to be two lines, as in "P6 256 224", "255", which makes 15 bytes. When a
    // newline is missing, npos + 1 wraps to 0 and the whole output lands in rgb under an empty
    // header.
    for (int lines = 0; lines < 2 && nl < out.size(); lines++) nl = out.find('\n', nl) + 1;
    p.header = out.substr(0, nl);
    p.rgb.assign(out.begin() + long(nl), out.end());
    std::sscanf(p.header.c_str(), "P6 %d %d", &p.width, &p.height);
    return p;
}

bool png_write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
    TempDir tmp;
    const std::string ppm = tmp.file("p.ppm");
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    write_file(ppm, bytes);
    // PNG24 asks for plain RGB whatever colours the picture has, and -strip drops metadata. The
    // temporary folder lives until this call has returned.
    return run_command("convert '" + ppm + "' -strip 'PNG24:" + path + "'") == 0;
}

bool png_read(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
    std::string out;
    if (!file_exists(path) || run_command("convert '" + path + "' -depth 8 ppm:- 2>/dev/null", &out) != 0) return false;
    int w = 0, h = 0, max = 0, used = 0;
    // %n is not counted in the result, hence 3. It stops right after the 255, and one whitespace
    // byte follows before the pixels: with used at 14 they start at 15.
    if (std::sscanf(out.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255 || w <= 0 || h <= 0)
        return false;
    const size_t bytes = size_t(w) * size_t(h) * 3;
    if (out.size() < size_t(used) + 1 + bytes) return false;
    *width = w;
    *height = h;
    rgb->assign(out.begin() + long(used) + 1, out.begin() + long(size_t(used) + 1 + bytes));
    return true;
}

std::string golden_compare(const std::string& path, const std::string& actual, int width, int height,
                           const std::vector<uint8_t>& rgb) {
    const char* update = std::getenv("QUOX_UPDATE_GOLDEN");
    // Only the value 1 switches to writing the golden picture; nothing is compared then.
    if (update && std::string(update) == "1") return png_write(path, width, height, rgb) ? "" : "cannot write " + path;
    int w = 0, h = 0;
    std::vector<uint8_t> want;
    std::string why;
    if (!png_read(path, &w, &h, &want)) {
        why = "cannot read " + path;
    } else if (w != width || h != height) {
        why = path + " is " + std::to_string(w) + "x" + std::to_string(h) + ", the picture " +
              std::to_string(width) + "x" + std::to_string(height);
    } else {
        size_t differing = 0;
        std::string first;
        // want holds width x height x 3 bytes at this point, so rgb must not be longer than that.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            if (rgb[i] == want[i] && rgb[i + 1] == want[i + 1] && rgb[i + 2] == want[i + 2]) continue;
            // All differing pixels are counted, but only the first four are spelled out. At width
            // 256, pixel 600 is reported as (88,2).
            if (differing++ < 4) {
                const size_t p = i / 3;
                char text[96];
                std::snprintf(text, sizeof text, " (%zu,%zu) is %02x%02x%02x not %02x%02x%02x;", p % size_t(width),
                              p / size_t(width), rgb[i], rgb[i + 1], rgb[i + 2], want[i], want[i + 1], want[i + 2]);
                first += text;
            }
        }
        if (!differing) return "";
        why = path + ": " + std::to_string(differing) + " pixels differ," + first;
    }
    // The picture is kept for a look after the run, in a folder of this
    // process's own made for it.
    static std::string kept;
    if (kept.empty()) {
        char tmpl[] = "/tmp/quox-actual-XXXXXX";
        if (!mkdtemp(tmpl)) return why;
        kept = tmpl;
    }
    const std::string file = kept + "/" + actual;
    return why + (png_write(file, width, height, rgb) ? " (the picture is in " + file + ")" : "");
}

MachineHost make_file_host(const char* name, const char* save_path, int (*cb)(int, int), uint32_t flags) {
    MachineHost h;
    h.kind = HOST_FILE;
    h.name = name;
    h.save_path = save_path;
    h.flags = flags;
    h.frame_callback = cb;
    return h;
}

MachineHost make_memory_host(const std::vector<uint8_t>& bytes, int (*cb)(int, int), uint32_t flags) {
    MachineHost h;
    h.kind = HOST_MEMORY;
    h.name = "temp";
    // The host points into the caller's vector, which must stay alive and unresized while the
    // host's data is in use.
    h.data = bytes.data();
    h.size = uint32_t(bytes.size());
    h.flags = flags;
    h.frame_callback = cb;
    return h;
}

void activate_host(const MachineHost& host) {
    // Closes the host file before the active host record is overwritten.
    fio_close_host();
    mach_copy_host(&fw.mach_host_active, fw.active_name, fw.active_save, &host);
}

// Clears the run state kept in fw, which would otherwise carry over from one test to the next. It
// does not assign the active host record; activate_host does that.
void reset_framework() {
    fio_close_host();
    fw.mach_kind = 0;
    fw.mach_running = 0;
    fw.mach_request = 0;
    fw.mach_quit_signal = 0;
    fw.mach_record_mode = 0;
    fw.mach_frame_skip = 0;
    fw.mach_short_chunk = 0;
    fw.mach_capture_pending = 0;
    fw.mach_message_frames = 0;
    fw.mach_message_shown = 0;
    fw.mach_rec_shown = 0;
    fw.mach_message_text = nullptr;
    fw.link_notice_held = 0;
    fw.machine_up = 0;
}
