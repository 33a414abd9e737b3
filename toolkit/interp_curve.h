#pragma once

#include "toolkit/array.h"

// A curve y(t) on 0..1, handed to the in-between frame utilities as an
// ease curve.
class KtInterpCurve {
public:
    virtual ~KtInterpCurve();
    virtual bool isEmpty() const = 0;
    virtual float value(float t) const = 0;
    // A new copy owned by the caller.
    virtual KtInterpCurve* clone() const = 0;
};

// A curve given by a table that holds one minus the curve, so a table
// falling from 1 to 0 gives a curve rising from 0 to 1.
class KtInterpFloatArrayCurve : public KtInterpCurve {
public:
    KtDArray<float> table;

    ~KtInterpFloatArrayCurve() override;
    bool isEmpty() const override { return table.count() == 0; }
    float value(float t) const override;
    KtInterpFloatArrayCurve* clone() const override;
};

// 1 - the table interpolated linearly at t in 0..1 (the last entry stands
// in for the one after it). t outside 0..1 reads the nearest end, and an
// empty table gives 0.
float KtLookupFloatTable(const KtArray<float>& table, float t);
