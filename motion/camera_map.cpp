/*
 * Looks up the body maps of a camera mapping by fixed body id, from 1 for the pose to 5 for the
 * image scale, and returns the mapping's own pointer unchanged.
 */
#include "motion/camera_map.h"

#include "motion/mapping.h"

KaUnlockedBodyMap* KaCameraPoseMap(const KaMapping& mapping) { return mapping.bodyMap(1); }

KaUnlockedBodyMap* KaCameraFilmBackMap(const KaMapping& mapping) { return mapping.bodyMap(2); }

KaUnlockedBodyMap* KaCameraFocalLengthMap(const KaMapping& mapping) { return mapping.bodyMap(3); }

KaUnlockedBodyMap* KaCameraImageOffsetMap(const KaMapping& mapping) { return mapping.bodyMap(4); }

KaUnlockedBodyMap* KaCameraImageScaleMap(const KaMapping& mapping) { return mapping.bodyMap(5); }

bool KaAlwaysTrue() { return true; }

bool KaAlwaysTrue2() { return true; }
