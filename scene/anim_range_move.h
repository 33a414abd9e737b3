#pragma once

// Questions and moves over whole animation subtrees built on the node's
// motion-root moves (scene/anim.h).

#include "scene/anim_motion_edit.h"
#include "toolkit/str.h"

#include <set>

class KaMotionGroup;

bool KagHasFreeRoot(KagAnim& a);
bool KagTreeHasTranslatingRoot(KagAnim& a);
bool KagTreeHasFreeRoot(KagAnim& a);
void KagFirstDrivenBody(KagAnim& a, KagBody*& out);
// Depth first, the first node with a model and a driven body.
void KagFindDrivenBodyInTree(KagAnim& a, KagAnim*& outAnim, KagBody*& outBody);
int KagCountDrivenBodies(KagAnim& a);
int KagCountTreeDrivenBodies(KagAnim& a);
// The current centre of the subtree's driven bodies, bodies named in the set
// left out, in the ancestor's root space.
bool KagDrivenBodiesCentre(
    KagAnim& ancestor, KtPoint& out, KagAnim& subtree, bool skipHidden, const std::set<KtStr>* excludedNames);
void KagTreeOriginsCentreAt(KagAnim& a, KtPoint& out, int frame, bool& ok);
// Splices within the tree after shifting the frames from `end` on so that
// the position at `end` meets the one at `start`; the tree keeps its
// motions and `result` holds the spliced ones.
bool KagSpliceWithinMatched(KagAnim& a, KaMotionGroup& result, int start, int length, int end, const bool* mask,
    KagMotionEditCallback callback, void* data, const KtInterpCurve* curve, KagAnim* other, KagBody* body,
    KtList<KagSpliceRecord>* records);
