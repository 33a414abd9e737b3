#pragma once

#include "toolkit/str.h"

class KaAnimData;
class KaLoadedAnim;

// Called once per record after the record and its children are complete,
// children first. A child's record is a temporary that is copied into its
// parent afterwards: do not keep the pointer.
typedef void (*KaLoadedAnimCallback)(KaLoadedAnim* record, const KaAnimData* description, void* data);

// Fills a fresh record with the model, mapping, motion and scalings the
// description names ("[camera]" as model or mapping is the built-in
// camera), its placement and, when recursive, the records of its
// sub-animations. False, with the error pending and nothing kept, when one
// of the description's own files fails; a failing sub-animation becomes a
// warning and is left out. ASF, HTR and BVH descriptions are reported as
// errors and load nothing, yet count as success.
bool KaLoadAnimFromAnimData(
    KaLoadedAnim& record, const KaAnimData& description, bool recursive, KaLoadedAnimCallback callback, void* data);
// A new record, or null when loading failed.
KaLoadedAnim* KaCreateLoadedAnim(
    const KaAnimData& description, bool recursive, KaLoadedAnimCallback callback, void* data);
// The same from a description file, its sub-animation files read too when
// recursive.
bool KaLoadAnimFromFile(
    KaLoadedAnim& record, const KtStr& path, bool recursive, KaLoadedAnimCallback callback, void* data);
KaLoadedAnim* KaCreateLoadedAnimFromFile(const KtStr& path, bool recursive, KaLoadedAnimCallback callback, void* data);

// The id of the first or last frame of the record's motion; -1 without
// motion or frames.
int KaLoadedAnimFirstFrameId(const KaLoadedAnim& anim);
int KaLoadedAnimLastFrameId(const KaLoadedAnim& anim);
