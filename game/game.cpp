// game/game.cpp - the built-in shooting game "vorna": machine entry points,
// the object table and the rules of a play. One call of the step functions
// is one frame; nothing is random, so a play follows from its replay log.
#include "game/game.h"

#include <algorithm>
#include <cstdlib>

#include "app/fio.h"
#include "app/settings.h"
#include "app/util.h"
#include "game/game_local.h"

GameState game_state;
GameObjectTable game_objects;

namespace {

// Positions and velocities in 1/32 pixel.
constexpr int32_t kPlayerStartX = 5120;
constexpr int32_t kPlayerStartY = 5120;
constexpr int32_t kPlayerStep = 32;
constexpr int32_t kPlayerMinX = 512;
constexpr int32_t kPlayerMaxX = 9184;
constexpr int32_t kPlayerHitBox = 64;     // a bullet hits when both distances are below
constexpr int32_t kEnemyHitBox = 256;     // a shot hits when both distances are below
constexpr int32_t kPlayerDeathFrames = 16;
constexpr int32_t kEnemyDyingFrames = 80;

// Shot field: shots are removed on or beyond these bounds.
constexpr int32_t kShotLeft = 512, kShotRight = 9696, kShotTop = -960, kShotBottom = 7680;
// Bullet field: x velocity reversed at the sides, removed at the bottom.
constexpr int32_t kBulletLeft = 512, kBulletRight = 9696, kBulletBottom = 6112;
// Enemy field: an enemy on or beyond these bounds has escaped.
constexpr int32_t kEnemyLeft = 0, kEnemyRight = 10240, kEnemyTop = 0, kEnemyBottom = 6400;

// Formation turns when its leftmost or rightmost living enemy reaches these.
constexpr int32_t kTurnLeft = 2048, kTurnRight = 7680;
constexpr int32_t kStepDown = 256;
constexpr int32_t kFormationStepX = 16;

struct Velocity {
    int32_t x, y;
};

// Five upward shots; the five downward ones are the same with y negated.
constexpr Velocity kShotFan[5] = {{0, -64}, {22, -60}, {41, -49}, {-22, -60}, {-41, -49}};

// Bullet fans of dying enemies: type 3 fires all nine, types 2 and 4 from
// the third on, type 1 the last five.
constexpr Velocity kBulletFan[9] = {
    {31, 11}, {-31, 11}, {27, 16}, {-27, 16}, {0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24},
};
constexpr int kFanStart[5] = {0, 4, 2, 0, 2};     // by type 1-4
constexpr int32_t kHitsToDestroy[5] = {0, 4, 5, 6, 6};

// Formation: type and position in half pixels (x 16 gives 1/32 pixel).
struct FormationEntry {
    int32_t type, x, y;
};
constexpr FormationEntry kFormation[] = {
    {4, 256, 32}, {4, 352, 32},
    {3, 224, 64}, {3, 256, 64}, {3, 288, 64}, {3, 320, 64}, {3, 352, 64}, {3, 384, 64},
    {2, 192, 96}, {2, 224, 96}, {2, 256, 96}, {2, 288, 96},
    {2, 320, 96}, {2, 352, 96}, {2, 384, 96}, {2, 416, 96},
    {1, 192, 128}, {1, 224, 128}, {1, 256, 128}, {1, 288, 128},
    {1, 320, 128}, {1, 352, 128}, {1, 384, 128}, {1, 416, 128},
    {1, 192, 160}, {1, 224, 160}, {1, 256, 160}, {1, 288, 160},
    {1, 320, 160}, {1, 352, 160}, {1, 384, 160}, {1, 416, 160},
    {-1, 0, 0},
};

GameKind& kind_of(int kind) { return game_objects.kind[kind]; }

// Enemy types come only from the formation table; clamped so that a stray
// value can never index past the type tables.
int32_t enemy_type(int index) { return std::clamp(kind_of(GAME_ENEMY).a[index], 1, 4); }

}  // namespace

// ---------------------------------------------------------------------------
// Object table

int game_spawn(int kind, int32_t x, int32_t y, int32_t a, int32_t b, int32_t c) {
    GameKind& k = kind_of(kind);
    if (k.count >= kGameMaxObjects) return -1;
    int i = k.count++;
    k.x[i] = x;
    k.y[i] = y;
    k.a[i] = a;
    k.b[i] = b;
    k.c[i] = c;
    k.sprite[i] = 0;
    k.dead[i] = 0;
    return 0;
}

void game_kill(int kind, int index) { kind_of(kind).dead[index] = 1; }

// Each marked slot receives the kind's last object and is examined again.
void game_compact() {
    for (GameKind& k : game_objects.kind) {
        int i = 0;
        while (i < k.count) {
            if (!k.dead[i]) {
                i++;
                continue;
            }
            int last = --k.count;
            k.x[i] = k.x[last];
            k.y[i] = k.y[last];
            k.a[i] = k.a[last];
            k.b[i] = k.b[last];
            k.c[i] = k.c[last];
            k.sprite[i] = k.sprite[last];
            k.dead[i] = k.dead[last];
        }
    }
}

void game_spawn_player() { game_spawn(GAME_PLAYER, kPlayerStartX, kPlayerStartY, 0, 0, 0); }

void game_spawn_formation() {
    for (const FormationEntry* f = kFormation; f->type != -1; f++)
        game_spawn(GAME_ENEMY, f->x * 16, f->y * 16, f->type, 0, 0);
}

void game_restart() {
    util_memset(game_state.log, 0, kGameLogSize);
    for (GameKind& k : game_objects.kind) k.count = 0;
    game_state.score = 0;
    game_state.frame = 0;
    game_state.time = 0;
    game_state.clear_bonus = 0;
    game_state.clear_count = 0;
    game_state.replay = 0;
    game_state.title = 0;
    game_spawn_player();
    game_spawn_formation();
    game_state.step_x = kFormationStepX;
    game_state.step_y = 0;
}

// ---------------------------------------------------------------------------
// Steps of one frame

void game_title_step() {
    if (kind_of(GAME_PLAYER).a[0] & PAD_RUN) game_restart();
}

void game_rules_step() {
    GameState& g = game_state;
    if (!g.replay && g.score > g.high_score) g.high_score = g.score;
    if (kind_of(GAME_ENEMY).count > 0) g.time++;
    g.frame++;

    const GameKind& p = kind_of(GAME_PLAYER);
    bool no_bullets = kind_of(GAME_BULLET).count == 0;
    if (p.count == 0) {
        if (no_bullets) g.title = 1;
        return;
    }
    if (p.c[0] == 0 && kind_of(GAME_ENEMY).count == 0 && no_bullets) {
        if (g.clear_count == 0) {
            g.clear_bonus = std::max((800 - g.time) * 100, 20000);
            g.score += g.clear_bonus;
        }
        if (g.clear_count > 300) g.title = 1;
        g.clear_count++;
    }
}

// The ship's moves come from the log; an unrecorded frame is recorded from
// player 1's pad. Every fourth frame it fires five shots up and five down.
void game_move_player() {
    GameKind& p = kind_of(GAME_PLAYER);
    for (int i = 0; i < p.count; i++) {
        if (p.c[i] != 0) {
            p.sprite[i] = p.c[i] / 2 + 19;
            if (++p.c[i] > kPlayerDeathFrames) game_kill(GAME_PLAYER, i);
            continue;
        }
        uint8_t& entry = game_state.log[std::clamp(game_state.frame, 0, kGameLastEntry)];
        if (entry == GAME_LOG_NONE) {
            uint32_t pad = uint32_t(p.a[0]);
            if (pad & PAD_LEFT) entry = GAME_LOG_LEFT;
            if (pad & PAD_RIGHT) entry |= GAME_LOG_RIGHT;
            if (entry == GAME_LOG_NONE) entry = GAME_LOG_STAY;
        }
        if (entry == GAME_LOG_LEFT) p.x[i] -= kPlayerStep;
        if (entry == GAME_LOG_RIGHT) p.x[i] += kPlayerStep;
        p.x[i] = std::clamp(p.x[i], kPlayerMinX, kPlayerMaxX);
        p.y[i] = kPlayerStartY;
        p.sprite[i] = 1;

        p.b[i] = (p.b[i] + 1) & 3;
        if (p.b[i] != 0) continue;
        for (const Velocity& v : kShotFan) game_spawn(GAME_SHOT, p.x[i], p.y[i], v.x, v.y, 0);
        for (const Velocity& v : kShotFan) game_spawn(GAME_SHOT, p.x[i], p.y[i], v.x, -v.y, 0);
    }
}

void game_move_shots() {
    GameKind& s = kind_of(GAME_SHOT);
    int32_t picture = 2 + game_state.frame % 3;
    for (int i = 0; i < s.count; i++) {
        s.x[i] += s.a[i];
        s.y[i] += s.b[i];
        s.sprite[i] = picture;
        if (s.x[i] <= kShotLeft || s.x[i] >= kShotRight || s.y[i] <= kShotTop ||
            s.y[i] >= kShotBottom)
            game_remove_shot(i);
    }
}

void game_move_enemies() {
    GameKind& e = kind_of(GAME_ENEMY);
    int32_t left = kEnemyRight, right = 0;
    for (int i = 0; i < e.count; i++) {
        if (e.c[i] != 0) continue;
        left = std::min(left, e.x[i]);
        right = std::max(right, e.x[i]);
    }
    game_state.step_y = 0;
    if (left <= kTurnLeft || right >= kTurnRight) {
        game_state.step_x = -game_state.step_x;
        game_state.step_y = kStepDown;
    }

    for (int i = 0; i < e.count; i++) {
        int32_t type = enemy_type(i);
        if (e.c[i] == 0) {
            // Three pictures per type, one after the other frame by frame.
            e.x[i] += game_state.step_x;
            e.y[i] += game_state.step_y;
            e.sprite[i] = (type - 1) * 3 + (e.sprite[i] - 4) % 3 + 5;
        } else {
            // Dying: type 4 fires every 16 frames, the others on two frames only.
            int32_t h = e.c[i] / 2;
            if ((type == 4 ? h % 8 : h % 40) == 1) {
                for (int f = kFanStart[type]; f < 9; f++)
                    game_spawn(GAME_BULLET, e.x[i], e.y[i], kBulletFan[f].x, kBulletFan[f].y, 0);
            }
            if (++e.c[i] > kEnemyDyingFrames) game_kill(GAME_ENEMY, i);
            h = e.c[i] / 2;
            int32_t sprite = (type == 4 ? h % 8 : h % 100) + 19;
            e.sprite[i] = sprite > 27 ? 0 : sprite;
        }
        if (e.x[i] <= kEnemyLeft || e.x[i] >= kEnemyRight || e.y[i] <= kEnemyTop ||
            e.y[i] >= kEnemyBottom)
            game_kill(GAME_ENEMY, i);
    }
}

void game_move_bullets() {
    GameKind& b = kind_of(GAME_BULLET);
    int32_t picture = 17 + game_state.frame % 3;
    for (int i = 0; i < b.count; i++) {
        b.x[i] += b.a[i];
        b.y[i] += b.b[i];
        if (b.x[i] <= kBulletLeft || b.x[i] >= kBulletRight) b.a[i] = -b.a[i];
        if (b.y[i] >= kBulletBottom) game_remove_bullet(i);
        b.sprite[i] = picture;
    }
}

void game_collide_player() {
    GameKind& p = kind_of(GAME_PLAYER);
    GameKind& b = kind_of(GAME_BULLET);
    for (int i = 0; i < p.count; i++) {
        for (int j = 0; j < b.count; j++) {
            if (std::abs(p.x[i] - b.x[j]) < kPlayerHitBox &&
                std::abs(p.y[i] - b.y[j]) < kPlayerHitBox) {
                game_hit_player(i);
                game_remove_bullet(j);
            }
        }
    }
}

// A marked shot stays until the next compaction and may hit further enemies.
void game_collide_enemies() {
    GameKind& e = kind_of(GAME_ENEMY);
    GameKind& s = kind_of(GAME_SHOT);
    for (int i = 0; i < e.count; i++) {
        for (int j = 0; j < s.count; j++) {
            if (e.c[i] == 0 && std::abs(e.x[i] - s.x[j]) < kEnemyHitBox &&
                std::abs(e.y[i] - s.y[j]) < kEnemyHitBox) {
                game_hit_enemy(i);
                game_remove_shot(j);
            }
        }
    }
}

void game_hit_player(int index) {
    GameKind& p = kind_of(GAME_PLAYER);
    if (p.c[index] == 0) p.c[index] = 1;
}

// The multiplier falls from 10 to 1 over the first 600 frames of a play.
void game_hit_enemy(int index) {
    GameKind& e = kind_of(GAME_ENEMY);
    if (e.c[index] != 0) return;
    int32_t type = enemy_type(index);
    if (++e.b[index] < kHitsToDestroy[type]) return;
    int32_t multiplier = std::max((600 - game_state.time) / 60, 1);
    e.c[index] = 1;
    e.b[index] = multiplier;
    game_state.score += (multiplier << type) * 50;
}

void game_remove_shot(int index) { game_kill(GAME_SHOT, index); }
void game_remove_bullet(int index) { game_kill(GAME_BULLET, index); }

// ---------------------------------------------------------------------------
// Machine entry points

int game_init() {
    game_fini();
    game_state.screen = util_calloc_as<uint8_t>(kGameScreenSize * kGameScreenSize);
    game_state.log = util_calloc_as<uint8_t>(kGameLogSize);
    if (!game_state.screen || !game_state.log) {
        game_fini();
        return -1;
    }
    // A new machine starts at the title; the high score (setting 4) is kept.
    GameState fresh;
    fresh.screen = game_state.screen;
    fresh.log = game_state.log;
    fresh.high_score = game_state.high_score;
    game_state = fresh;
    util_memset(&game_objects, 0, sizeof game_objects);
    game_reset();

    // An image that is one of the game's state files is played back.
    if (fio_open_host(nullptr, 0)) {
        game_load_state();
        fio_close_host();
    }
    return 0;
}

void game_reset() {
    kind_of(GAME_PLAYER).a[0] = 0;
    game_state.title = 1;
}

void game_run() {
    if (!game_state.screen || !game_state.log) return;
    while (fw.mach_running) {
        if (game_state.title) {
            game_title_step();
        } else {
            game_rules_step();
            game_move_player();
            game_move_shots();
            game_move_enemies();
            game_move_bullets();
            game_compact();
            game_collide_player();
            game_collide_enemies();
            game_compact();
        }
        mach_end_frame(game_state.view_w, game_state.view_h);
    }
}

void game_fini() {
    util_free(&game_state.screen);
    util_free(&game_state.log);
}

void game_set_input(const PadBlock* pads) {
    if (!pads) return;
    GameKind& p = kind_of(GAME_PLAYER);
    for (int s = 0; s < 4; s++) p.a[s] = int32_t(pads->pad[s]);
}

int game_get_option(int id) { return id == SETTING_GAME_HIGH_SCORE ? game_state.high_score : 0; }

void game_set_option(int id, int value) {
    if (id == SETTING_GAME_HIGH_SCORE) game_state.high_score = value;
}
