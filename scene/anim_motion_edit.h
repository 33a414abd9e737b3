#pragma once

// Motion edits driven through an animation node's mapping; the node's
// members are in scene/anim.h, these are what they hand back and the edits
// that belong to one body of a mapping.

#include "scene/anim.h"

class KaLockableMapping;
class KaMotion;
class KagBody;
class KtInterpCurve;

// One node spliced: the span a..aLast of A's motion met by B's from bFirst.
struct KagSpliceRecord {
    KagAnim* a = nullptr;
    int aFirst = 0;
    int aLast = 0;
    bool aMaster = false; // A's motion has master timecodes
    KagAnim* b = nullptr;
    int bFirst = 0;
    int bLast = 0;
    bool bMaster = false;
    KagAnim* target = nullptr;
};

// The body's part of the frames strictly between a and b blended from the
// frames a and b; with recursive, the same for each child body.
void KagBlendBodySpan(KagBody& body, KaMotion& motion, KaLockableMapping& mapping, int a, int b, bool recursive,
    const KtInterpCurve* curve);
void KagFillKeyFramesCatmullRom(
    KagBody& body, KaMotion& motion, KaLockableMapping& mapping, const KtArray<int>& keys, bool recursive);
