/*
 * Holds a timecode stream's state and works out its frame rate; a new stream has 0 frames per
 * second and drop frame -1, either of which makes frameRate() answer unsupported.
 */
#include "toolkit/timecode_stream.h"

KtTimecodeStream::KtTimecodeStream()
    : validTag(kValidTag)
    , unsavedValue(0)
    , unsavedFlag(false)
    , framesPerSecond(0)
    , dropFrame(-1)
    , hasSubFrames(false)
{
}

KtTimecodeStream::~KtTimecodeStream() { validTag = 0; }

bool KtTimecodeStream::operator==(const KtTimecodeStream& other) const
{
    // Bodies are compared position by position, so their order counts; validTag is left out.
    if (name != other.name || bodies.count() != other.bodies.count())
        return false;
    for (int i = 0; i < bodies.count(); ++i)
        if (bodies[i] != other.bodies[i])
            return false;
    return framesPerSecond == other.framesPerSecond && dropFrame == other.dropFrame
        && unsavedValue == other.unsavedValue && unsavedFlag == other.unsavedFlag && hasSubFrames == other.hasSubFrames;
}

KtFrameRate KtTimecodeStream::frameRate() const
{
    if (framesPerSecond == 0 || dropFrame == -1)
        return KtFrameRateUnsupported;
    return KtFindFrameRate(dropFrame == 1, true, framesPerSecond);
}
