// tests/game/rules_test.cpp - objects and rules of the built-in game.
#include <algorithm>
#include <vector>

#include "game/game_test_util.h"

namespace {

// The defaulted comparison lets whole fans be compared as vectors, in firing order.
struct Vel {
    int32_t x, y;
    bool operator==(const Vel&) const = default;
};

// Reads the velocities of objects `from` up to but not including `to`. Shots and bullets keep x
// speed in a and y speed in b; for enemies these fields mean something else.
std::vector<Vel> velocities(int k, int from, int to) {
    std::vector<Vel> v;
    for (int i = from; i < to; i++) v.push_back({game_objects.kind[k].a[i], game_objects.kind[k].b[i]});
    return v;
}

}  // namespace

TEST_F(GameTest, StartsAtTheTitleAndRunStartsAPlayWithShotsOnItsFourthFrame) {
    EXPECT_EQ(game_state.title, 1);
    run_frames(3);  // nothing happens on the title without RUN
    EXPECT_EQ(game_state.title, 1);

    run_frames(1, PAD_RUN);  // the pad reaches the game at the end of the frame
    EXPECT_EQ(game_state.title, 1);
    // The pad from the previous frame is seen now, so the play starts one frame after RUN is first
    // held. The frame counter is still 0 because no play frame has run.
    run_frames(1, PAD_RUN);
    ASSERT_EQ(game_state.title, 0);
    EXPECT_EQ(kind(GAME_PLAYER).count, 1);
    EXPECT_EQ(kind(GAME_ENEMY).count, 32);
    EXPECT_EQ(game_state.frame, 0);

    for (int f = 1; f <= 3; f++) {
        run_frames(1);
        EXPECT_EQ(kind(GAME_SHOT).count, 0) << "play frame " << f;
    }
    run_frames(1);
    ASSERT_EQ(kind(GAME_SHOT).count, 10);
    // Five directions up and the same five mirrored down. The speeds have nearly equal length: 22,
    // 60 and 41, 49 both come to about 64. The order is the spawn order.
    std::vector<Vel> fan = {{0, -64}, {22, -60}, {41, -49}, {-22, -60}, {-41, -49},
                            {0, 64},  {22, 60},  {41, 49},  {-22, 60},  {-41, 49}};
    EXPECT_EQ(velocities(GAME_SHOT, 0, 10), fan);
    // They have moved once from the ship.
    EXPECT_EQ(kind(GAME_SHOT).x[2], 5120 + 41);
    EXPECT_EQ(kind(GAME_SHOT).y[2], 5120 - 49);
}

TEST_F(GameTest, ResetReturnsToTheTitleAndDropsThePad) {
    run_frames(2, PAD_RUN);
    ASSERT_EQ(game_state.title, 0);
    game_reset();
    EXPECT_EQ(game_state.title, 1);
    // The ship's a field holds the pad state. Clearing it matters because a RUN left there would
    // start a new play on the next frame.
    EXPECT_EQ(kind(GAME_PLAYER).a[0], 0);
    run_frames(1);  // the held RUN was dropped: the title stays
    EXPECT_EQ(game_state.title, 1);
}

TEST_F(GameTest, FormationIsThirtyTwoEnemiesInFiveRows) {
    game_restart();
    const GameKind& e = kind(GAME_ENEMY);
    ASSERT_EQ(e.count, 32);
    // Index 0 stays unused, as types run from 1 to 4. The counts below add up to 16 + 8 + 6 + 2 =
    // 32.
    int per_type[5] = {};
    for (int i = 0; i < e.count; i++) per_type[e.a[i]]++;
    EXPECT_EQ(per_type[1], 16);
    EXPECT_EQ(per_type[2], 8);
    EXPECT_EQ(per_type[3], 6);
    EXPECT_EQ(per_type[4], 2);
    // Positions have 32 units to a pixel: 4096 / 32 = 128 and 512 / 32 = 16.
    EXPECT_EQ(e.x[0], 4096);  // type 4 at pixel (128, 16)
    EXPECT_EQ(e.y[0], 512);
    // 6656 units, or pixel 208; the y below is 2560 units, or pixel 80. The drift test relies on
    // this enemy being the rightmost.
    EXPECT_EQ(e.x[31], 416 * 16);
    EXPECT_EQ(e.y[31], 160 * 16);
}

// The scores are 100, 200, 400 and 800 for types 1 to 4, times the multiplier. The listed
// multipliers fit 10 - time / 60 in whole numbers, with 1 as the floor: time 300 gives 5, time 599
// gives 1, and time 900 stays at 1.
TEST_F(GameTest, EnemyScoresByTypeAndTime) {
    struct Case { int type, time, hits, score, multiplier; };
    for (Case c : {Case{1, 0, 4, 1000, 10}, Case{2, 0, 5, 2000, 10}, Case{3, 0, 6, 4000, 10},
                   Case{4, 0, 6, 8000, 10}, Case{1, 300, 4, 500, 5}, Case{1, 599, 4, 100, 1},
                   Case{4, 900, 6, 800, 1}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " time " << c.time);
        empty_play();
        game_state.time = c.time;
        game_spawn(GAME_ENEMY, 5000, 2000, c.type, 0, 0);
        // Stops one hit short of the kill. Up to then the counter c stays 0 and no score is given.
        for (int h = 1; h < c.hits; h++) game_hit_enemy(0);
        EXPECT_EQ(kind(GAME_ENEMY).c[0], 0);
        EXPECT_EQ(game_state.score, 0);
        game_hit_enemy(0);
        EXPECT_EQ(kind(GAME_ENEMY).c[0], 1);
        // On the killing hit, b changes from a count of hits to the multiplier, which the screen
        // then shows beside the explosion.
        EXPECT_EQ(kind(GAME_ENEMY).b[0], c.multiplier);
        EXPECT_EQ(game_state.score, c.score);
        game_hit_enemy(0);  // a dying enemy takes no more hits
        EXPECT_EQ(game_state.score, c.score);
    }
}

// The expected bonuses fit 80000 - 100 * time, with 20000 as the floor: time 300 gives 50000, and
// time 900 would fall below the floor.
TEST_F(GameTest, ClearingTheFormationGivesTheBonusThenTheTitle) {
    struct Case { int time, bonus; };
    for (Case c : {Case{900, 20000}, Case{300, 50000}, Case{0, 80000}}) {
        SCOPED_TRACE(c.time);
        empty_play();
        // Earlier cases raise the high score, so it is cleared to make the checks below depend on
        // this case alone.
        game_state.high_score = 0;
        game_spawn_player();
        game_state.time = c.time;
        game_state.score = 1000;
        // With no enemies on the field, the first step grants the bonus. The high score is
        // compared with the score as it stood before the bonus.
        game_rules_step();
        EXPECT_EQ(game_state.clear_bonus, c.bonus);
        EXPECT_EQ(game_state.score, 1000 + c.bonus);
        EXPECT_EQ(game_state.high_score, 1000);  // the new high score shows a frame later
        // Steps 2 to 301 must not add the bonus again. The step after them, the 302nd, returns to
        // the title.
        for (int f = 2; f <= 301; f++) game_rules_step();
        EXPECT_EQ(game_state.score, 1000 + c.bonus);
        EXPECT_EQ(game_state.high_score, 1000 + c.bonus);
        EXPECT_EQ(game_state.title, 0);
        game_rules_step();
        EXPECT_EQ(game_state.title, 1);
        EXPECT_EQ(game_state.time, c.time);  // time stands without enemies
    }
}

TEST_F(GameTest, ReplayMakesNoHighScore) {
    empty_play();
    game_state.high_score = 10;
    game_state.replay = 1;
    game_state.score = 5000;
    game_rules_step();
    // The second step is needed: a high score can show a frame late, so one step alone would not
    // prove that it is withheld.
    game_rules_step();
    EXPECT_EQ(game_state.high_score, 10);
}

// A pad move is 32 units, one pixel. Left and right together cancel out and are recorded as a
// stay, as are buttons that do not move the ship.
TEST_F(GameTest, ShipMovesFromTheLogAndRecordsThePad) {
    struct Case { uint32_t pad; int entry, dx; };
    for (Case c : {Case{0, 3, 0}, Case{PAD_LEFT, 1, -32}, Case{PAD_RIGHT, 2, 32},
                   Case{PAD_LEFT | PAD_RIGHT, 3, 0}, Case{PAD_UP | PAD_I, 3, 0}}) {
        SCOPED_TRACE(c.pad);
        // The previous case has recorded entry 5, and a recorded entry beats the pad, so the
        // restart has to leave an empty log.
        game_restart();
        game_state.frame = 5;
        kind(GAME_PLAYER).a[0] = int32_t(c.pad);
        game_move_player();
        EXPECT_EQ(game_state.log[5], c.entry);
        EXPECT_EQ(kind(GAME_PLAYER).x[0], 5120 + c.dx);
        EXPECT_EQ(kind(GAME_PLAYER).y[0], 5120);
    }

    // A recorded entry wins over the pad.
    game_restart();
    game_state.frame = 6;
    game_state.log[6] = GAME_LOG_LEFT;
    kind(GAME_PLAYER).a[0] = PAD_RIGHT;
    game_move_player();
    EXPECT_EQ(kind(GAME_PLAYER).x[0], 5120 - 32);
    EXPECT_EQ(game_state.log[6], GAME_LOG_LEFT);

    // From frame 3597 on every frame uses entry 3597.
    game_state.frame = 5000;
    game_state.log[3597] = GAME_LOG_RIGHT;
    kind(GAME_PLAYER).a[0] = PAD_LEFT;
    game_move_player();
    EXPECT_EQ(kind(GAME_PLAYER).x[0], 5120);

    // The ship stays inside its range.
    kind(GAME_PLAYER).x[0] = 520;
    game_state.frame = 7;
    kind(GAME_PLAYER).a[0] = PAD_LEFT;
    game_move_player();
    EXPECT_EQ(kind(GAME_PLAYER).x[0], 512);
    kind(GAME_PLAYER).x[0] = 9180;
    game_state.frame = 8;
    kind(GAME_PLAYER).a[0] = PAD_RIGHT;
    game_move_player();
    EXPECT_EQ(kind(GAME_PLAYER).x[0], 9184);
}

// The cases straddle the edges. A shot moving from 544 to 503 is removed, while a bullet moving
// from 520 to 500 turns around. Shots may also travel further down than bullets: a bullet at 6132
// is gone, one at 6030 remains.
TEST_F(GameTest, ShotsLeaveTheFieldAndBulletsBounceAtTheSides) {
    struct Case { int kind; int32_t x, y, vx, vy; bool removed; int32_t vx_after; };
    for (Case c : {Case{GAME_SHOT, 544, 3000, -41, -49, true, -41},
                   Case{GAME_SHOT, 9680, 3000, 22, 60, true, 22},
                   Case{GAME_SHOT, 5000, -940, 22, -60, true, 22},
                   Case{GAME_SHOT, 5000, 7650, 0, 64, true, 0},
                   Case{GAME_SHOT, 5000, 3000, 41, 49, false, 41},
                   Case{GAME_BULLET, 520, 3000, -20, 24, false, 20},
                   Case{GAME_BULLET, 9690, 3000, 27, 16, false, -27},
                   Case{GAME_BULLET, 5000, 6100, 0, 32, true, 0},
                   Case{GAME_BULLET, 5000, 6000, 11, 30, false, 11}}) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.x << "," << c.y);
        empty_play();
        game_spawn(c.kind, c.x, c.y, c.vx, c.vy, 0);
        if (c.kind == GAME_SHOT) game_move_shots();
        else game_move_bullets();
        // A bouncing bullet is outside its side limit for this frame; the reversed x speed brings
        // it back on later moves.
        EXPECT_EQ(kind(c.kind).x[0], c.x + c.vx);  // moved, not put back
        EXPECT_EQ(kind(c.kind).a[0], c.vx_after);
        // The move marks an object as dead; compaction is what takes it off the list.
        game_compact();
        EXPECT_EQ(kind(c.kind).count, c.removed ? 0 : 1);
    }
}

// Types 2 and 3 each put one more sideways pair in front of the smaller fan, for 5, 7 and 9
// bullets. Type 4 fires the fan of type 2 in five pairs of bursts, 16 counter values apart.
TEST_F(GameTest, DyingEnemiesFireTheirFans) {
    const std::vector<Vel> type1 = {{0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}};
    std::vector<Vel> type2 = {{27, 16}, {-27, 16}};
    type2.insert(type2.end(), type1.begin(), type1.end());
    std::vector<Vel> type3 = {{31, 11}, {-31, 11}};
    type3.insert(type3.end(), type2.begin(), type2.end());

    struct Case { int type; std::vector<int> fire_at; std::vector<Vel> fan; };
    for (const Case& c : {Case{1, {2, 3}, type1}, Case{2, {2, 3}, type2}, Case{3, {2, 3}, type3},
                          Case{4, {2, 3, 18, 19, 34, 35, 50, 51, 66, 67}, type2}}) {
        SCOPED_TRACE(c.type);
        empty_play();
        game_spawn(GAME_ENEMY, 5000, 2000, c.type, 0, 0);
        game_hit_enemy(0);
        // With the hit above this makes seven, more than the six that the toughest types need. The
        // surplus must leave the counter at 1.
        for (int h = 0; h < 6; h++) game_hit_enemy(0);
        ASSERT_EQ(kind(GAME_ENEMY).c[0], 1);

        std::vector<int> fired;
        int steps = 0;
        // The limit of 200 keeps an enemy that fails to disappear from hanging the test. The
        // counter goes from 1 to 81, so 80 moves are expected.
        while (kind(GAME_ENEMY).count == 1 && steps++ < 200) {
            // The counter is read before the move that advances it, so the values in fire_at are
            // those an enemy enters the move with.
            int c_before = kind(GAME_ENEMY).c[0];
            int before = kind(GAME_BULLET).count;
            game_move_enemies();
            int added = kind(GAME_BULLET).count - before;
            if (added) {
                fired.push_back(c_before);
                EXPECT_EQ(velocities(GAME_BULLET, before, before + added), c.fan);
                EXPECT_EQ(kind(GAME_BULLET).x[before], 5000);
                EXPECT_EQ(kind(GAME_BULLET).y[before], 2000);
            }
            // This check has to come before the compaction, which takes the dead enemy off the
            // list.
            if (kind(GAME_ENEMY).dead[0]) {
                EXPECT_EQ(kind(GAME_ENEMY).c[0], 81);
            }
            game_compact();
        }
        EXPECT_EQ(fired, c.fire_at);
        EXPECT_EQ(steps, 80);
        EXPECT_EQ(kind(GAME_ENEMY).x[0], 5000);  // a dying enemy does not move
    }
}

// With the counter starting at 1 and advanced before drawing, the pictures fit 19 + counter / 2:
// counters 2 and 3 show 20, counters 16 and 17 show 27. From 18 on the sprite is 0.
TEST_F(GameTest, ExplosionShowsEachPictureForTwoFrames) {
    empty_play();
    game_spawn(GAME_ENEMY, 5000, 2000, 1, 0, 1);
    std::vector<int> seen;
    for (int f = 0; f < 20; f++) {
        game_move_enemies();
        seen.push_back(kind(GAME_ENEMY).sprite[0]);
    }
    std::vector<int> want = {20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 0, 0, 0, 0};
    EXPECT_EQ(seen, want);

    // Type 4 keeps cycling through 19 to 26.
    empty_play();
    game_spawn(GAME_ENEMY, 5000, 2000, 4, 0, 1);
    seen.clear();
    for (int f = 0; f < 18; f++) {
        game_move_enemies();
        seen.push_back(kind(GAME_ENEMY).sprite[0]);
    }
    want = {20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 19, 19, 20, 20};
    EXPECT_EQ(seen, want);
}

TEST_F(GameTest, FormationDriftsTurnsAtTheEdgeAndStepsDown) {
    game_restart();
    GameKind& e = kind(GAME_ENEMY);
    int32_t x0 = e.x[31], y0 = e.y[31];  // rightmost, starts at 6656
    // 64 moves of 16 units bring the rightmost enemy from 6656 to exactly 7680. It is still on its
    // old row, since the turn comes with the following move.
    for (int f = 1; f <= 64; f++) game_move_enemies();
    EXPECT_EQ(e.x[31], x0 + 64 * 16);
    EXPECT_EQ(e.y[31], y0);
    game_move_enemies();  // the rightmost reached 7680: turn and step down
    EXPECT_EQ(e.x[31], x0 + 63 * 16);
    EXPECT_EQ(e.y[31], y0 + 256);
    // The step down of 256 units, 8 pixels, happens once per turn; the next move goes sideways
    // only.
    game_move_enemies();
    EXPECT_EQ(e.x[31], x0 + 62 * 16);
    EXPECT_EQ(e.y[31], y0 + 256);

    // Sprites run through the three pictures of each type.
    std::vector<int> seen;
    for (int f = 0; f < 3; f++) {
        game_move_enemies();
        seen.push_back(e.sprite[0]);  // type 4
        seen.push_back(e.sprite[31]);  // type 1
    }
    // Sorting drops the phase of the animation: three frames in a row must show each picture once,
    // whichever comes first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 7, 14, 15, 16}));
}

TEST_F(GameTest, EnemiesLeavingTheFieldEscapeWithoutScore) {
    empty_play();
    // At 6390 the first enemy is still in the field; the step down of 256 takes it to 6646, past
    // the bottom. The second sits on the turning edge at 7680 and sets this off.
    game_spawn(GAME_ENEMY, 5000, 6390, 1, 0, 0);
    game_spawn(GAME_ENEMY, 7680, 3000, 1, 0, 0);
    // The second one makes the formation turn and step down: the first one
    // reaches the bottom of the field.
    game_move_enemies();
    game_compact();
    EXPECT_EQ(kind(GAME_ENEMY).count, 1);
    EXPECT_EQ(game_state.score, 0);
}

// A hit needs both distances to be below 64 units, two pixels. 63 and -63 hit, while exactly 64 in
// one direction misses.
TEST_F(GameTest, BulletsHitTheShipInsideItsHitBox) {
    struct Case { int32_t dx, dy; bool hit; };
    for (Case c : {Case{0, 0, true}, Case{63, -63, true}, Case{64, 0, false}, Case{0, -64, false}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        empty_play();
        game_spawn_player();
        game_spawn(GAME_BULLET, 5120 + c.dx, 5120 + c.dy, 0, 32, 0);
        game_collide_player();
        EXPECT_EQ(kind(GAME_PLAYER).c[0], c.hit ? 1 : 0);
        EXPECT_EQ(kind(GAME_BULLET).dead[0], c.hit ? 1 : 0);
    }
    // A dying ship still absorbs bullets and keeps its counter.
    empty_play();
    // The last argument is the dying counter. At 7 the ship is already exploding, and another hit
    // must not restart it.
    game_spawn(GAME_PLAYER, 5120, 5120, 0, 0, 7);
    game_spawn(GAME_BULLET, 5120, 5120, 0, 32, 0);
    game_collide_player();
    EXPECT_EQ(kind(GAME_PLAYER).c[0], 7);
    EXPECT_EQ(kind(GAME_BULLET).dead[0], 1);
}

// The first shot is level with two live enemies, 0 and 200 units away in x, and both take a hit.
// At 256 units the fourth is out of reach. The shot is marked dead but still counts for the rest
// of the pass.
TEST_F(GameTest, OneShotCanHitTwoEnemiesInAFrame) {
    empty_play();
    game_spawn(GAME_ENEMY, 5000, 2000, 1, 0, 0);
    game_spawn(GAME_ENEMY, 5200, 2000, 1, 0, 0);
    game_spawn(GAME_ENEMY, 5000, 2300, 1, 0, 5);   // dying: not hit
    game_spawn(GAME_ENEMY, 5256, 2000, 1, 0, 0);   // just outside
    game_spawn(GAME_SHOT, 5000, 2100, 0, -64, 0);
    game_spawn(GAME_SHOT, 5000, 2400, 0, -64, 0);  // over the dying one only
    game_collide_enemies();
    // For a live enemy b counts the hits taken, so 1 means exactly one hit.
    EXPECT_EQ(kind(GAME_ENEMY).b[0], 1);
    EXPECT_EQ(kind(GAME_ENEMY).b[1], 1);
    EXPECT_EQ(kind(GAME_ENEMY).b[2], 0);
    EXPECT_EQ(kind(GAME_ENEMY).b[3], 0);
    EXPECT_EQ(kind(GAME_SHOT).dead[0], 1);
    EXPECT_EQ(kind(GAME_SHOT).dead[1], 0);  // passes through the explosion
}

// Marking 0 and 2 moves object 4 into place 0 and object 3 into place 2, which leaves 4, 1, 3.
// Marking 0 and 4 shows that a dead last object is dropped, not moved: 3 fills place 0. Indices
// are therefore not stable across a compaction.
TEST_F(GameTest, CompactionMovesTheLastObjectIntoEachHole) {
    struct Case { std::vector<int> marked; std::vector<int> left; };
    for (const Case& c : {Case{{0, 2}, {4, 1, 3}}, Case{{0, 4}, {3, 1, 2}},
                          Case{{0, 1, 2, 3, 4}, {}}, Case{{}, {0, 1, 2, 3, 4}}}) {
        empty_play();
        // The x position serves as the object's identity, so the order after compaction can be
        // read back.
        for (int i = 0; i < 5; i++) game_spawn(GAME_BULLET, i, 100, 0, 0, 0);
        for (int i : c.marked) game_kill(GAME_BULLET, i);
        game_compact();
        std::vector<int> left;
        for (int i = 0; i < kind(GAME_BULLET).count; i++) left.push_back(kind(GAME_BULLET).x[i]);
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(GameTest, AKindHoldsAtMost398Objects) {
    empty_play();
    for (int i = 0; i < 398; i++) ASSERT_EQ(game_spawn(GAME_BULLET, i, 0, 0, 0, 0), 0);
    EXPECT_EQ(game_spawn(GAME_BULLET, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(kind(GAME_BULLET).count, 398);
    // A fan into a full kind is simply not fired.
    game_spawn(GAME_ENEMY, 5000, 2000, 1, 0, 3);
    game_move_enemies();
    EXPECT_EQ(kind(GAME_BULLET).count, 398);
}

TEST_F(GameTest, PlayEndsWhenTheShipHasDiedAndNoBulletIsLeft) {
    run_frames(2, PAD_RUN);
    ASSERT_EQ(game_state.title, 0);
    kind(GAME_ENEMY).count = 0;  // no enemy can add bullets
    // 32 units above the ship is within the hit box, so the ship is hit in the first frame.
    game_spawn(GAME_BULLET, 5120, 5120 - 32, 0, 32, 0);
    // At 32 units a frame this bullet needs more than 180 frames to leave the field. The ship is
    // gone after 17, so the bullet alone keeps the play going.
    game_spawn(GAME_BULLET, 5120, 100, 0, 32, 0);  // still falling when the ship is gone
    std::vector<int> sprites;
    for (int f = 0; f < 17 && kind(GAME_PLAYER).count; f++) {
        run_frames(1);
        if (kind(GAME_PLAYER).count) sprites.push_back(kind(GAME_PLAYER).sprite[0]);
    }
    EXPECT_EQ(kind(GAME_PLAYER).count, 0);
    // The ship shows its normal picture in the frame of the hit. The explosion then fits 19 +
    // counter / 2 for counters 1 to 15, and the ship is removed on the 17th frame.
    std::vector<int> want = {1, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26};
    EXPECT_EQ(sprites, want);
    EXPECT_EQ(game_state.title, 0);  // a bullet is still on its way down
    // The cap of 400 frames makes a play that fails to end show up as a failed check and not as an
    // endless loop.
    int frames = 0;
    while (game_state.title == 0 && frames++ < 400) run_frames(1);
    EXPECT_EQ(kind(GAME_BULLET).count, 0);
    EXPECT_EQ(game_state.title, 1);
}

// Setting 4 is the high score; setting 1 reads as 0, and writing setting 5 must not touch it. As
// the high score outlives a new start, a test that depends on its value has to set it first.
TEST_F(GameTest, HighScoreIsSettingFourAndSurvivesAnInit) {
    game_set_option(4, 123456);
    EXPECT_EQ(game_get_option(4), 123456);
    EXPECT_EQ(game_get_option(1), 0);
    game_set_option(5, 9);
    EXPECT_EQ(game_get_option(4), 123456);
    start_game(dir.file("no-image"));
    EXPECT_EQ(game_get_option(4), 123456);
    EXPECT_EQ(game_state.title, 1);
}
