#pragma once

#include "exchange/htr.h"
#include "toolkit/array.h"

class KaMapping;
class KaModel;
class KaMotion;

// Conversion between HTR data and the body model, mapping and motion: one
// body per hierarchy pair (ids from 1 in order), the base positions as rest
// transforms, the segment motions as variables on top of them. Lengths go
// through CalibrationUnits to inches, angles through RotationUnits to
// radians. Each succeeds when no error is pending afterwards.

// Frames of the motion are the frame slots that some segment filled: a
// motion section shorter than NumFrames leaves no frames of id 0 behind.
void KaImportHTR(KaModel& model, KaMapping& mapping, KaMotion& motion, const KaHTR& htr);
void KaExportHTR(KaHTR& out, const KaHTRHeader& header, const KtList<KtStrPair>& hierarchy, const KaModel& model,
    const KaMapping& mapping, const KaMotion& motion);

void KaBuildMappingFromHTR(KaMapping& mapping, const KaHTR& htr);
// Body 0 and one body per hierarchy pair.
void KaBuildModelFromHTRHierarchy(KaModel& model, const KaHTR& htr);
// Translations (locked unless a translation column varies), then rotations
// of the varying columns in the axis sequence (1 x, 2 y, 3 z), then locked
// rotations for the other axes; nothing when no column varies.
void KaAddHTRSegmentBodyMap(
    KaMapping& mapping, int& nextSysVar, int bodyId, const KtArray<int>& axes, const KaHTRSegMotion& segment);
