/*
 * Reads and writes the small pieces that model records are built from, and tells whether a step
 * reported an error. The readers return false on failure, but not each failure pushes a message or
 * fails the stream, so callers must test the result. KaMessageMark works by comparing the current
 * length of the message list with the one it stored.
 */
#include "model/record_io.h"

#include "toolkit/message_list.h"
#include "toolkit/point.h"

#include <cfloat>
#include <cmath>
#include <istream>
#include <ostream>

bool KaReadFloat(std::istream& in, float& value)
{
    double d = 0.0;
    if (!(in >> d))
        return false;
    // It would become infinity, which no writer writes back.
    if (std::fabs(d) > double(FLT_MAX)) {
        KtPushError("The number %g is beyond the range of a float.", d);
        // The extraction itself succeeded, so the failure is set by hand for callers that test
        // just the stream.
        in.setstate(std::ios::failbit);
        return false;
    }
    value = static_cast<float>(d);
    return true;
}

KaFiniteNumber::KaFiniteNumber(double value)
    : value(value)
{
}

std::ostream& operator<<(std::ostream& out, const KaFiniteNumber& number)
{
    if (std::isfinite(number.value))
        return out << number.value;
    KtPushError("Unable to write the number %g, which is not finite.", number.value);
    out.setstate(std::ios::failbit);
    return out;
}

bool KaReadPoint(std::istream& in, KtPoint& point)
{
    return KaReadFloat(in, point.x) && KaReadFloat(in, point.y) && KaReadFloat(in, point.z);
}

// Another number, such as 2, gives false without a message, leaving the stream good and the flag
// unchanged.
bool KaReadOnFlag(std::istream& in, bool& on)
{
    int value = 0;
    if (!(in >> value) || (value != 0 && value != 1))
        return false;
    on = value == 1;
    return true;
}

bool KaReadFloats(std::istream& in, float* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!KaReadFloat(in, values[i]))
            return false;
    return true;
}

bool KaReadElementIds(std::istream& in, int& bodyId, int& materialId)
{
    if (!(in >> bodyId)) {
        KtPushError("Unable to read body id.");
        return false;
    }
    if (!(in >> materialId)) {
        KtPushError("Unable to read material id.");
        return false;
    }
    return true;
}

bool KaReadVertexCount(std::istream& in, int& count, const char* failure)
{
    if (!(in >> count)) {
        KtPushError("%s", failure);
        return false;
    }
    // The stream stays good here; the result and the message tell the caller.
    if (count < 0) {
        KtPushError("Invalid number of vertices (%d).", count);
        return false;
    }
    return true;
}

KaMessageMark::KaMessageMark()
    : mCount(gMessageList.count())
{
}

void KaMessageMark::warnPushed() const
{
    int pushed = gMessageList.count() - mCount;
    for (KtMessage* m = gMessageList.top(); m && pushed > 0; m = m->next(), --pushed)
        m->setWarning();
}

bool KaMessageMark::errorPushed() const
{
    // Any error the step pushed counts, even under later warnings.
    int pushed = gMessageList.count() - mCount;
    // The newest message comes first: with 3 at the mark and 5 now, the top two are looked at.
    for (const KtMessage* m = gMessageList.top(); m && pushed > 0; m = m->next(), --pushed)
        if (m->isError())
            return true;
    return false;
}
