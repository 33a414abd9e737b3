#pragma once

class KaMapping;
class KaUnlockedBodyMap;

// The body maps of the camera bodies 1 to 5; null when the mapping's body
// map table is too short or the body has none.
KaUnlockedBodyMap* KaCameraPoseMap(const KaMapping& mapping);
KaUnlockedBodyMap* KaCameraFilmBackMap(const KaMapping& mapping);
KaUnlockedBodyMap* KaCameraFocalLengthMap(const KaMapping& mapping);
KaUnlockedBodyMap* KaCameraImageOffsetMap(const KaMapping& mapping);
KaUnlockedBodyMap* KaCameraImageScaleMap(const KaMapping& mapping);

// Whether the camera rig is available: always.
bool KaAlwaysTrue();
bool KaAlwaysTrue2();
