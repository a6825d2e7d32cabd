// game/game_local.h - state and steps shared by the game's modules (rules,
// screen, replay log). Not for the framework: it uses game/game.h.
#pragma once

#include <cstdint>

// Object kinds.
enum { GAME_SHOT = 0, GAME_BULLET = 1, GAME_ENEMY = 2, GAME_PLAYER = 3, GAME_KINDS = 4 };

constexpr int kGameSlots = 400;        // array size of every kind
constexpr int kGameMaxObjects = 398;   // adding fails once a kind holds this many
constexpr int kGameScreenSize = 400;   // the screen is 400 x 400 bytes, pitch 400
constexpr int kGameViewLeft = 32;      // the view's top-left corner in the screen
constexpr int kGameViewTop = 32;
constexpr int kGameLogSize = 3600;     // replay log: one entry per frame
constexpr int kGameLastEntry = 3597;   // frames from here on all use this entry

// Replay log entries.
enum { GAME_LOG_NONE = 0, GAME_LOG_LEFT = 1, GAME_LOG_RIGHT = 2, GAME_LOG_STAY = 3 };

// One object kind: parallel arrays, positions and velocities in 1/32 pixel.
//   shots, bullets: a, b = x, y velocity
//   enemies:        a = type 1-4, b = hits taken (the score multiplier once
//                   dying), c = dying counter (0 alive)
//   player:         a = pad latch (slots 0-3 hold the four pad words),
//                   b = shot timer 0-3, c = death counter (0 alive)
struct GameKind {
    int32_t count;
    int32_t x[kGameSlots];
    int32_t y[kGameSlots];
    int32_t a[kGameSlots];
    int32_t b[kGameSlots];
    int32_t c[kGameSlots];
    int32_t sprite[kGameSlots];  // sprite table index, 0 draws nothing
    int32_t dead[kGameSlots];    // marked for removal at the next compaction
};

struct GameObjectTable {
    GameKind kind[GAME_KINDS];
};

struct GameState {
    uint8_t* screen = nullptr;  // 400 x 400 palette indices
    uint8_t* log = nullptr;     // replay log, kGameLogSize entries
    int32_t view_w = 320;
    int32_t view_h = 240;
    int32_t view_x = 0;         // view offset inside the screen's view area
    int32_t view_y = 0;
    int32_t high_score = 0;
    int32_t score = 0;
    int32_t frame = 0;          // frame counter of the play (log index)
    int32_t time = 0;           // frames with enemies on screen
    int32_t clear_bonus = 0;
    int32_t clear_count = 0;    // frames since the formation was cleared
    int32_t replay = 0;         // the play came from a state file
    int32_t title = 1;          // the title screen is up
    uint32_t skip_count = 0;    // frames left out since the last drawn one
    int32_t step_x = 16;        // formation movement this frame
    int32_t step_y = 0;
    int32_t scroll = 0;         // star scroll counter, moved on drawn frames
};

extern GameState game_state;
extern GameObjectTable game_objects;

// Objects and rules (game/game.cpp).
int game_spawn(int kind, int32_t x, int32_t y, int32_t a, int32_t b, int32_t c);
void game_kill(int kind, int index);
void game_compact();
void game_spawn_player();
void game_spawn_formation();
void game_restart();
void game_title_step();
void game_rules_step();
void game_move_player();
void game_move_shots();
void game_move_enemies();
void game_move_bullets();
void game_collide_player();
void game_collide_enemies();
void game_hit_player(int index);
void game_hit_enemy(int index);
void game_remove_shot(int index);
void game_remove_bullet(int index);

// Screen (game/screen.cpp).
void game_draw_screen();
