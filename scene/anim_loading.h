#pragma once

// Building drawable animation trees from animation descriptions: the
// loader reads model, mapping, motion and scalings into loaded-animation
// records, and each record becomes a node whose children hang on its root
// or on one of its bodies.

#include "toolkit/array.h"

class KaAnimData;
class KaBodyScalingSet;
class KaLoadedAnim;
class KagAnim;

// On an empty node. False when the description left an error pending or
// its own files could not be read; sub-animations that fail only warn.
bool KagLoadAnimFile(KagAnim& anim, const char* path, bool loadChildren);
bool KagBuildFromAnimData(KagAnim& anim, const KaAnimData& data, bool loadChildren);
// The node takes over what the record holds, the record's pointers are
// cleared, its body model is freed once it became the drawable model, and
// each child record becomes a child node. An error of a drawable model
// build stays pending and leaves that node without a model.
void KagBuildFromLoadedAnim(KagAnim& anim, KaLoadedAnim& record);
// New nodes, or null on failure.
KagAnim* KagCreateAnim(const KaAnimData& data, bool loadChildren);
KagAnim* KagLoadAnim(const char* path, bool loadChildren);
// Frees what the loader gave the node and its subtree, children first: the
// child nodes, scalings, motion, mapping and model.
void KagReleaseLoadedData(KagAnim& anim);

// The node's scalings are the array of this set, which KagReleaseLoadedData
// frees with the node's other loaded data.
void KagAdoptScalingSet(KagAnim& anim, KaBodyScalingSet* set);

// The variables, ascending, that drive only sliders which neither a blend
// effect of the model nor a body map uses.
void KagUnusedSliderSysVars(KtArray<int>& out, KagAnim& anim);
