// tests/sfc/scenes.h - the scenes of the golden pictures in tests/data/sfc/,
// each a Picture program (tests/sfc/picture.h) by the name of its PNG, with a
// few pixels worked out by hand.
#pragma once

#include <string>
#include <vector>

#include "sfc/picture.h"

// A pixel of a scene worked out by hand: image column and row (the row
// shows composed line row + 1) and the five-bit components.
struct Probe {
    int32_t x, y;
    uint32_t r, g, b;
};

struct Scene {
    const char* name;
    Picture (*build)();
    std::vector<Probe> probes;
};

const std::vector<Scene>& picture_scenes();
// The scene of that name, null when there is none.
const Scene* picture_scene(const std::string& name);
