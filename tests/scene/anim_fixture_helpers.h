#pragma once

// The chain model of tests/data/scene with its mapping and motion: bodies
// base (1), arm (2) and tip (3), each a unit square of its own colour.

#include "bodydraw/drawable_model.h"
#include "motion/mapping.h"
#include "motion/motion.h"

#include <string>

struct ArmFixture {
    // Reads the files; a failed read fails the current test.
    ArmFixture();
    KagModel model;
    KaLockableMapping mapping;
    KaMotion motion;
};

// One blue unit square, body 1.
struct PropFixture {
    PropFixture();
    KagModel model;
};

// The messages of gMessageList, newest first, one a line with "E: " or
// "W: " before it.
std::string messages();
