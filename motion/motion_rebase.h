#pragma once

class KaMapping;
class KaModel;
class KaMotion;
class KaUnlockedTransform;
class KaUnlockedTransformList;

// out[k]: the list's transform for DOF code k + 1 when it is free (a
// combination, or a simple transform with a variable); else null. All six
// are null for a null list.
void KaGetUnlockedDofs(const KaUnlockedTransform* out[6], const KaUnlockedTransformList* list);

// A mapping and a motion for the new model that pose each of its bodies as
// the old mapping and the input motion pose the old model's body of the same
// id: one body map per moved body with tx, ty, tz (bound only where the old
// body map had a free translation) and rz, ry, rx, on new variables from 1.
// The body maps are added to what the out mapping holds. A body of the new
// model that the old one lacks is an error, and the rebase stops there.
void KaRebaseMotion(KaMapping& outMapping, KaMotion& outMotion, const KaModel& newModel, const KaModel& oldModel,
    const KaMapping& oldMapping, const KaMotion& input);
