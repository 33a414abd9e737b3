#pragma once

#include "toolkit/str.h"

#include <cstdint>

// Whether a signal could be sent to the process; false for ids below 1,
// which name process groups rather than a process.
bool KtProcessExists(int pid);
int KtCpuCount();
// Elapsed real time in clock ticks from an arbitrary origin; only
// differences mean something.
int64_t KtElapsedTicks();
// At most 79 characters; "" when it cannot be read.
KtStr KtHostName();
// The effective user's login and full name; false when there is no entry.
bool KtUserName(KtStr* login, KtStr* fullName);
