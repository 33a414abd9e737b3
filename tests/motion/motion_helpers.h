#pragma once

#include "motion/frame.h"

#include <vector>

// A frame of id 1 holding the values for system variables 1, 2, ...
KaFrame FrameOf(const std::vector<float>& values);
std::vector<float> ValuesOf(const KaFrame& frame);
