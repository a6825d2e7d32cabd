// game/replay.cpp - the game's state file: the replay log of a play as text.
#include <array>

#include "app/fio.h"
#include "game/game.h"
#include "game/game_local.h"

namespace {

constexpr char kStateTag[] = "QUOX vorna State File Version 0.28";

// Each character holds three log entries: e0 + 4 e1 + 16 e2.
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";
constexpr int kEntriesPerLine = 225;  // 75 characters, each line opened by CR LF

// Character -> number 0-63, or -1 for a byte outside the alphabet.
constexpr std::array<int8_t, 256> kAlphabetIndex = [] {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; i++) t[uint8_t(kAlphabet[i])] = int8_t(i);
    return t;
}();

// Longest body: 1200 characters in 16 lines.
constexpr int kMaxBody = kGameLogSize / 3 + 2 * (kGameLogSize / kEntriesPerLine);

}  // namespace

// State file of the built-in game (no length, no checksum):
//   tag   "QUOX vorna State File Version 0.28" (34 bytes, no terminator)
//   body  for i = 0, 3, 6, ...: CR LF when i is a multiple of 225, then the
//         character kAlphabet[log[i] + 4 log[i+1] + 16 log[i+2]]; it ends
//         after the first '0' (three unrecorded frames) or after i = 3597.
// A failed write of the tag or of the body is a failed save.
int game_save_state() {
    const uint8_t* log = game_state.log;
    if (!log) return -1;
    if (fio_write_tag(kStateTag)) return -1;

    std::array<uint8_t, kMaxBody> body;
    uint32_t n = 0;
    for (int i = 0; i < kGameLogSize; i += 3) {
        if (i % kEntriesPerLine == 0) {
            body[n++] = 13;
            body[n++] = 10;
        }
        int v = (log[i] & 3) + 4 * (log[i + 1] & 3) + 16 * (log[i + 2] & 3);
        body[n++] = uint8_t(kAlphabet[v]);
        if (v == 0) break;
    }
    return fio_write(body.data(), n) ? -1 : 0;
}

// Bytes outside the alphabet (line ends, spaces, ...) are skipped; a byte 0
// or the end of the file ends the body. The play restarts and replays the log.
int game_load_state() {
    uint8_t* log = game_state.log;
    if (!log) return -1;
    if (fio_expect_tag(kStateTag)) return -1;

    game_restart();
    int i = 0;
    while (i < kGameLogSize) {
        uint32_t byte = fio_read_u8();
        if (byte == 0) break;
        int v = kAlphabetIndex[byte & 0xFF];
        if (v < 0) continue;
        log[i] = uint8_t(v & 3);
        log[i + 1] = uint8_t((v >> 2) & 3);
        log[i + 2] = uint8_t((v >> 4) & 3);
        if (v == 0) break;
        i += 3;
    }
    game_state.replay = 1;
    return 0;
}

int game_is_replay() { return game_state.replay; }
