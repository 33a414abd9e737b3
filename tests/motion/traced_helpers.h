#pragma once

// Motions whose frames carry their original id as their single value, so
// that edits that move and renumber frames can be traced.

#include "motion/motion.h"

#include <initializer_list>
#include <vector>

KaMotion Traced(std::initializer_list<int> ids);
// Frames first..last.
KaMotion Span(int first, int last);
std::vector<int> Ids(const KaMotion& motion);
// The original ids, in table order.
std::vector<int> Origins(const KaMotion& motion);
