// tests/support/testutil.cpp - fixtures shared by the test programs.
#include "support/testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/fio.h"

TempDir::TempDir() {
    char tmpl[] = "/tmp/quox-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

ScopedHome::ScopedHome(const std::string& dir) {
    const char* h = std::getenv("HOME");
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

std::vector<uint8_t> data_fixture(const char* name, const std::vector<uint8_t>& built) {
    const std::string path = std::string(QUOX_TEST_DATA) + "/" + name;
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
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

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

std::vector<uint8_t> save_state_file(const TempDir& dir, int (*saver)()) {
    const std::string path = dir.file("s.sta");
    if (fio_open(path.c_str(), 1) != 1u) return {};
    const int rc = saver();
    if (fio_close() != 0 || rc != 0) return {};
    return read_file(path);
}

int load_state_file(const TempDir& dir, const std::vector<uint8_t>& bytes, int (*loader)()) {
    const std::string path = dir.file("l.sta");
    write_file(path, bytes);
    if (fio_open(path.c_str(), 0) == 0) return -2;
    const int rc = loader();
    fio_close();
    return rc;
}

Ppm run_headless(const char* type, const std::string& image, bool stdin_image, int* status) {
    std::string out;
    std::string cmd = std::string(QUOX_BINARY) + " -p " + type + " " + (stdin_image ? "< " : "") + "'" + image + "'";
    int st = run_command(cmd, &out);
    if (status) *status = st;
    Ppm p;
    size_t nl = 0;
    for (int lines = 0; lines < 2 && nl < out.size(); lines++) nl = out.find('\n', nl) + 1;
    p.header = out.substr(0, nl);
    p.rgb.assign(out.begin() + long(nl), out.end());
    std::sscanf(p.header.c_str(), "P6 %d %d", &p.width, &p.height);
    return p;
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
    h.data = bytes.data();
    h.size = uint32_t(bytes.size());
    h.flags = flags;
    h.frame_callback = cb;
    return h;
}

void activate_host(const MachineHost& host) {
    fio_close_host();
    mach_copy_host(&fw.mach_host_active, fw.active_name, fw.active_save, &host);
}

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
