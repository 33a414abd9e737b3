#pragma once

#include "toolkit/array.h"
#include "toolkit/str.h"

// Quicksorts strings[first..last] (inclusive) and makes the same exchanges in
// the parallel permutation, so that a permutation holding 0, 1, 2, ... ends
// as the one applied. Order 0 sorts ascending by <, order 1 descending by >;
// any other order moves nothing. Indexes beyond either array are left out.
void KtQuickSortStrings(KtArray<KtStr>& strings, KtArray<int>& permutation, int order, int first, int last);
