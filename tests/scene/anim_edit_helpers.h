#pragma once

// The chain model with a free base: body 1 moves along and turns about all
// three axes (variables 1-3 translate, 4-6 rotate), the arm turns about z
// (variable 7). Motions are built by the tests.

#include "bodydraw/drawable_model.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "scene/anim.h"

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

// A node of the free chain showing its own copy of a motion.
struct FreeArmNode {
    explicit FreeArmNode(const KaMotion& m);
    FreeArmFixture arm;
    KaMotion motion;
    KagAnim anim;
};

// A root and one child, both of the free chain, the child at an offset.
struct FreeArmTree {
    FreeArmTree(const KaMotion& rootMotion, const KaMotion& childMotion, int offset);
    ~FreeArmTree();
    FreeArmFixture arm;
    KaMotion rootMotion;
    KaMotion childMotion;
    KagAnim child;
    KagAnim root;
};
