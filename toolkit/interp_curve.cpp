/*
 * Evaluates a curve by linear interpolation between evenly spaced table entries, then takes the
 * result from 1. A NaN t fails the test t > 0 and is read as 0.
 */
#include "toolkit/interp_curve.h"

KtInterpCurve::~KtInterpCurve() = default;

KtInterpFloatArrayCurve::~KtInterpFloatArrayCurve() = default;

float KtInterpFloatArrayCurve::value(float t) const { return KtLookupFloatTable(table, t); }

KtInterpFloatArrayCurve* KtInterpFloatArrayCurve::clone() const { return new KtInterpFloatArrayCurve(*this); }

float KtLookupFloatTable(const KtArray<float>& table, float t)
{
    const int n = table.count();
    if (n == 0)
        return 0.0f;
    // Clamped so that no t can index outside the table.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // n entries span n - 1 intervals. For the table {1, 0.5, 0} and t = 0.75, x is 1.5, i is 1 and
    // f is 0.5; the blend is 0.25 and the result 0.75.
    const float x = float(n - 1) * t;
    int i = int(x);
    if (i > n - 1)
        i = n - 1;
    const float f = x - float(i);
    const float a = table[i];
    const float b = i + 1 < n ? table[i + 1] : a;
    return 1.0f - ((1.0f - f) * a + f * b);
}
