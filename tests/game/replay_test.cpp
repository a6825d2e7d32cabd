// tests/game/replay_test.cpp - the replay log as the game's state file.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_test_util.h"

namespace {

// A character's position here is its six-bit value: '0' is 0, 'a' is 10, 'A' is 36, '+' is 62 and
// '-' is 63. Reordering the string would change the files these tests build.
const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";

// A byte-by-byte copy, so a failed comparison prints readable text and zero bytes stay in the
// string.
std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A log of moves 1 to 3 for every frame from 1 to `last`.
std::vector<uint8_t> moves_log(int last) {
    // Entry 0 stays 0 because the loop starts at 1. Play frames count from 1.
    std::vector<uint8_t> log(kGameLogSize, 0);
    uint32_t seed = 12345;
    for (int i = 1; i <= last && i < kGameLogSize; i++) {
        // Unsigned arithmetic wraps, and the seed is fixed, so each run gets the same moves and a
        // shorter log is a prefix of a longer one. The remainder is 0 to 2, so adding 1 keeps a 0
        // from ending the log early.
        seed = seed * 1103515245u + 12345u;
        log[i] = uint8_t(1 + (seed >> 16) % 3);
    }
    return log;
}

// The state file of a log, written out from the format's description.
std::string state_text(const std::vector<uint8_t>& log, const char* line_end = "\r\n") {
    std::string s = kStateTag;
    for (int i = 0; i < kGameLogSize; i += 3) {
        // 225 entries make 75 characters, so a line end comes before the first character and after
        // each 75. A full body has 1200 / 75 = 16 of them.
        if (i % 225 == 0) s += line_end;
        // Three two-bit entries go into one character, the earliest in the lowest bits. Entries 0,
        // 3, 3 give 0 + 12 + 48 = 60, which is 'Y'.
        int v = log[i] + 4 * log[i + 1] + 16 * log[i + 2];
        s += kAlphabet[v];
        // The '0' is appended before the loop stops, so it closes the body. A log with a move in
        // its last three entries gets no closing '0'.
        if (v == 0) break;
    }
    return s;
}

// Takes a copy, so a log fetched before a load can still be compared after it.
std::vector<uint8_t> current_log() { return std::vector<uint8_t>(game_state.log, game_state.log + kGameLogSize); }

}  // namespace

TEST_F(GameTest, SavingBeforeAnyPlayWritesTheTagAndOneCharacter) {
    std::vector<uint8_t> bytes = save_state_bytes();
    // 34 bytes of tag, 2 of line end and the single '0' that closes an empty log.
    EXPECT_EQ(bytes.size(), 37u);
    EXPECT_EQ(as_text(bytes), std::string(kStateTag) + "\r\n0");
}

// Stay is 3. Entries 0 to 2 are 0, 3, 3 and give 'Y' (60); entries 3 to 8 give two full groups of
// 63, '-'; entries 9 to 11 are 3, 3, 0 and give 15, 'f'; the empty group after them gives '0'.
TEST_F(GameTest, TenStayingFramesSaveAsYDashDashF0) {
    for (int i = 1; i <= 10; i++) game_state.log[i] = GAME_LOG_STAY;
    EXPECT_EQ(as_text(save_state_bytes()), std::string(kStateTag) + "\r\nY--f0");

    ASSERT_EQ(load_state_text(std::string(kStateTag) + "\r\nY--f0"), 0);
    std::vector<uint8_t> want(kGameLogSize, 0);
    for (int i = 1; i <= 10; i++) want[i] = GAME_LOG_STAY;
    EXPECT_EQ(current_log(), want);
}

// The lengths sit on the format's edges. 3599 fills the last group and 3597 puts one move in it;
// 224 ends exactly on the first line, so the closing '0' stands alone on a second one; 1 is the
// shortest log with a move.
TEST_F(GameTest, StateFilesRoundTripByteForByte) {
    // A full log (1200 characters in 16 lines) and one that ends early.
    for (int last : {3599, 3597, 301, 224, 1}) {
        SCOPED_TRACE(last);
        std::vector<uint8_t> log = moves_log(last);
        std::string text = state_text(log);
        // Both long logs have a move in the last group, so neither has a closing '0': 34 for the
        // tag, 1200 characters and 16 two-byte line ends.
        if (last >= 3597) {
            EXPECT_EQ(text.size(), 34u + 1200u + 32u);
        }
        ASSERT_EQ(load_state_text(text), 0);
        EXPECT_EQ(current_log(), log);
        EXPECT_EQ(game_state.replay, 1);
        EXPECT_EQ(game_state.title, 0);
        // No frame is run between load and save, since a frame could record a new entry in the
        // log.
        EXPECT_EQ(as_text(save_state_bytes()), text);
    }
}

TEST_F(GameTest, LineEndsAndSpacesInTheBodyAreSkipped) {
    std::vector<uint8_t> log = moves_log(1000);
    std::string lf = state_text(log, "\n");
    std::string spaced = state_text(log, " \r\n  ");
    std::string tabs = kStateTag;
    // Starts behind the 34 characters of the tag, which has to stay exact for the file to be
    // recognised.
    for (char ch : state_text(log).substr(34)) {
        tabs += ch;
        if (ch == 'a') tabs += "\t~!";  // anything outside the alphabet
    }
    for (const std::string& text : {lf, spaced, tabs}) {
        ASSERT_EQ(load_state_text(text), 0);
        EXPECT_EQ(current_log(), log);
    }
}

TEST_F(GameTest, BodyEndsAtAByteZeroOrAtTheEndOfTheFile) {
    std::vector<uint8_t> log = moves_log(600);
    std::string text = state_text(log);
    std::string cut = text.substr(0, 34 + 2 + 20);  // 20 characters: 60 entries
    ASSERT_EQ(load_state_text(cut), 0);
    // Twenty characters hold entries 0 to 59; the rest of the log has to be cleared, not left over
    // from an earlier load.
    std::vector<uint8_t> want(log.begin(), log.begin() + 60);
    want.resize(kGameLogSize, 0);
    EXPECT_EQ(current_log(), want);

    // The rest of the real body follows the zero byte. If loading went on past it, entries from 60
    // on would be filled and the comparison would fail.
    std::string zero = cut + std::string(1, '\0') + text.substr(cut.size());
    ASSERT_EQ(load_state_text(zero), 0);
    EXPECT_EQ(current_log(), want);
}

// An empty log is still a valid replay: the title is left and the replay flag is set, but with
// entries of 0 the pad steers and its moves are recorded.
TEST_F(GameTest, TagWithoutBodyStartsAReplayPlayedByThePad) {
    ASSERT_EQ(load_state_text(kStateTag), 0);
    EXPECT_EQ(current_log(), std::vector<uint8_t>(kGameLogSize, 0));
    EXPECT_EQ(game_state.replay, 1);
    EXPECT_EQ(game_state.title, 0);
    run_frames(3, PAD_LEFT);
    EXPECT_EQ(game_state.log[1], GAME_LOG_STAY);  // the pad reaches the game after frame 1
    EXPECT_EQ(game_state.log[2], GAME_LOG_LEFT);
    EXPECT_EQ(game_state.log[3], GAME_LOG_LEFT);
}

TEST_F(GameTest, RejectedStateFilesChangeNothing) {
    // A distinctive state: on the title after a play with a recorded log.
    run_frames(2, PAD_RUN);
    run_frames(50, PAD_RIGHT);
    game_reset();
    game_state.score = 4321;
    game_set_option(4, 98765);
    const std::vector<uint8_t> log = current_log();
    // Copies the plain state for comparison. The object lists are not part of it, so the shot
    // count and the ship's position are saved separately.
    const GameState before = game_state;
    const int shots = kind(GAME_SHOT).count;
    const int32_t ship_x = kind(GAME_PLAYER).x[0];

    std::string other_machine = "QUOX FAMICOM State File Version 0.27";
    other_machine += std::string(200, '\x01');
    std::string one_off = kStateTag;
    // Index 33 is the tag's last character, so this text differs from a valid file in one byte.
    one_off[33] = '9';
    // Covers an empty file, a short text, a similar header with data behind it, a wrong last
    // character, binary bytes and a tag that is one character short. The "\x7f" literal is split
    // because the E of ELF would otherwise be read as part of the hex escape.
    for (const std::string& text :
         {std::string(), std::string("QUOX vorna State"), other_machine, one_off + "\r\n0",
          std::string("\x7f" "ELF garbage \xff\xfe"), std::string(kStateTag).substr(0, 33)}) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(load_state_text(text), -1);
        EXPECT_EQ(current_log(), log);
        EXPECT_EQ(game_state.title, 1);
        EXPECT_EQ(game_state.replay, before.replay);
        EXPECT_EQ(game_state.score, 4321);
        EXPECT_EQ(game_state.frame, before.frame);
        EXPECT_EQ(game_state.high_score, 98765);
        EXPECT_EQ(kind(GAME_SHOT).count, shots);
        EXPECT_EQ(kind(GAME_PLAYER).x[0], ship_x);
    }
}

TEST_F(GameTest, AStateFileGivenAsTheImageIsPlayedBack) {
    std::vector<uint8_t> log = moves_log(500);
    std::string image = dir.file("replay.sta");
    write_file(image, state_text(log));
    start_game(image);
    EXPECT_EQ(game_state.title, 0);
    EXPECT_EQ(game_state.replay, 1);
    EXPECT_EQ(current_log(), log);
    // The image file has to be closed again once its log has been taken.
    EXPECT_FALSE(fio_is_open());

    // The same bytes in memory, as the headless mode reads them from standard input.
    std::string text = state_text(log);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The running game is shut down before the host is replaced; game_init then reads its image
    // through the new memory host.
    game_fini();
    activate_host(make_memory_host(bytes, game_test_frame));
    ASSERT_EQ(game_init(), 0);
    EXPECT_EQ(game_state.replay, 1);
    EXPECT_EQ(current_log(), log);

    // Any other image is ignored: the title.
    std::string rom = dir.file("game.bin");
    // The explicit length 4 keeps just the four header bytes; the body is 40000 zero bytes.
    // Without the tag at its start the image leaves the replay flag at 0.
    write_file(rom, std::string("NES\x1a", 4) + std::string(40000, '\0'));
    start_game(rom);
    EXPECT_EQ(game_state.title, 1);
    EXPECT_EQ(game_state.replay, 0);
    EXPECT_FALSE(fio_is_open());
}

TEST_F(GameTest, AStateSaveThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    std::string path = dir.file("vorna.sta");
    write_file(path, std::string(kStateTag) + "\r\nY--f0");
    // mach_save_state takes its target from this name, so the save goes to the file prepared
    // above.
    snprintf(fw.state_name, sizeof fw.state_name, "%s", path.c_str());
    std::vector<uint8_t> log = moves_log(3599);
    std::memcpy(game_state.log, log.data(), log.size());

    // Files may grow to 40 bytes only: the tag is written, the body is not.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers just the soft limit, so the old value can be put back without privileges. Tag and
    // line end take 36 bytes, so the limit falls inside the 1200 characters of the body.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = mach_save_state();
    // Limit and handler are process-wide, so both are restored before the checks; later file
    // output would otherwise hit the 40-byte limit too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(rc, -1);
    // The earlier short state is still whole, so a failed save must not leave a truncated file
    // under the name.
    EXPECT_EQ(as_text(read_file(path)), std::string(kStateTag) + "\r\nY--f0");

    // Without an open file the tag itself fails.
    EXPECT_EQ(game_save_state(), -1);
}
