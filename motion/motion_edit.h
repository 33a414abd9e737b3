#pragma once

#include "motion/motion.h"
#include "toolkit/array.h"

// The frame an analysis hands back: an id and one value per system
// variable, in variable order.
struct KaAnalyzedFrame {
    int id = 0;
    KtDArray<float> values;
};

// Bytes a motion of that shape takes: 4 x frames x (variables + 7), held to
// the int range.
int KaMotionMemorySize(int sysVarCount, int frameCount);
