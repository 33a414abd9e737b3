#pragma once

#include "wavefront/obj_read_state.h"

// The block after a "cstype" statement. Each reader pushes its errors and
// returns false; a record that could not be sampled safely (control points
// that do not exist, too few knots or control points for its degrees, a
// reversed parameter range, knots that decrease or leave no range, a block
// cut short) is refused with the line.
bool KaWFReadCstype(KaWFReadState& state);
bool KaWFReadBSplineBlock(KaWFBSplineSurface& record, KaWFReadState& state);
bool KaWFReadBezierBlock(KaWFBezierCurve& record, KaWFReadState& state);
// The body after "surf" and after "curv" or "curv2" (is2D set beforehand).
bool KaWFReadSurface(KaWFBSplineSurface& surface, KaWFReadState& state);
bool KaWFReadCurve(KaWFBezierCurve& curve, KaWFReadState& state);
// "g" inside a block: a line without names leaves no current group.
bool KaWFReadGroupLine(KaWFReadState& state);
// The values after "parm" and after "sp" (negative ones count back from
// base).
bool KaWFReadParmLine(KaWFInput& in, char& direction, KtArray<float>& values);
bool KaWFReadIndexList(KaWFInput& in, int base, KtArray<int>& values);
