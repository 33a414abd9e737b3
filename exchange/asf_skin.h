#pragma once

#include "exchange/unit_spec.h"
#include "toolkit/str.h"
#include "toolkit/watched_file.h"

// One skin of an ASF animation: the geometry file, the body it belongs to,
// its length unit and the body-name filter applied to its groups.
struct KaASFSkin {
    KaASFSkin() { units.code = 2; }

    KtStr name;
    KtStr link; // null when not given
    KaUnitSpec units; // a length unit; centimetres unless the file says
    KtStr prefixFrom; // name prefix and its replacement, null when not given
    KtStr prefixTo;
    KtStr suffixFrom; // name suffix and its replacement, null when not given
    KtStr suffixTo;
    KtPath path; // absolute path of the skin file
};
