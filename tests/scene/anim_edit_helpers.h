#pragma once

// The chain model with a free base: body 1 moves along and turns about all
// three axes (variables 1-3 translate, 4-6 rotate), the arm turns about z
// (variable 7). Motions are built by the tests.

#include "bodydraw/drawable_model.h"
#include "motion/mapping.h"
#include "motion/motion.h"

#include <vector>

struct FreeArmFixture {
    FreeArmFixture();
    KagModel model;
    KaLockableMapping mapping;
};

// One frame per entry: {id, tx, ty, tz} of the base, the other variables 0.
struct BaseKey {
    int id;
    float x, y, z;
};
KaMotion MakeBaseMotion(const std::vector<BaseKey>& keys);
