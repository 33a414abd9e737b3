#pragma once

#include "toolkit/array.h"

#include <vector>

class KaASF;
class KaASFBone;
class KaASFDofGroup;
class KaASFRoot;
class KaBody;
class KaMapping;
class KaModel;
class KtCoordSystem;
struct KtPoint;

// Skeletons from a model whose bodies carry bones: one skeleton per root
// body for version 1.10 (code 1), one with every root for 2.1 and 2.2.
// A child that does not start where its parent's bone ends is reached by
// a dummy bone without DOFs. rootIds, when given, receives the root body
// ids (not with a root name).
void KaBuildASFFromModel(const KaModel& model, const KaMapping& mapping, const char* name, const char* rootName,
    int version, std::vector<KaASF>& out, std::vector<int>* rootIds);
void KaASFFromModelRoots(KaASF& out, const char* name, const KaModel& model, const KaMapping& mapping,
    const std::vector<int>& rootIds, int version);
void KaASFFromModelRoot(
    KaASF& out, const char* name, const KaModel& model, const KaMapping& mapping, int rootId, int version);
void KaAddBodyChildBones(KaASF& skeleton, const KaModel& model, const KaMapping& mapping, const KaBody& body,
    const KtCoordSystem& global, const KtPoint& end, KaASFRoot* root, KaASFBone* parent);
// Driven translations in list order, driven rotations in reverse list
// order, then the scale channels; all unlimited.
void KaASFDofsFromBodyMap(KaASFDofGroup& out, const KaMapping& mapping, const KaBody& body);
KtPoint KaBodyOrigin(const KaBody& body);
