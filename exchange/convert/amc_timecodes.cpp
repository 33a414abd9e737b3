/*
 * Carries timecode information between AMC headers and samples on one side and stream descriptions
 * and motion frames on the other. Building streams serves the import; updating the header's specs
 * and then filling each sample from its frame serves the opposite direction. The specs must be
 * settled before samples are filled, since a sample's timecodes are matched to them by index.
 */
#include "exchange/convert/amc_timecodes.h"

#include "exchange/amc.h"
#include "motion/frame.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"
#include "toolkit/timecode.h"
#include "toolkit/timecode_stream.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

void KaBuildTimecodeStreams(const KaAMC& amc, KtArray<KtTimecodeStream>& out)
{
    // Streams already in the output belong to the caller; the sub-frame marking below starts here
    // so that it skips them.
    const int first = out.count();
    for (const KaAMCTimecodeSpec& spec : amc.header.timecodeSpecs) {
        KtTimecodeStream s;
        s.name = spec.stream;
        for (const KtStr& b : spec.bodies)
            s.bodies.append(b);
        if (spec.rateUnknown) {
            // A rate of 0 and a drop-frame value of -1 both mean unknown; KaSetTimecodeSpecs reads
            // them back the same way.
            s.framesPerSecond = 0.0f;
            s.dropFrame = -1;
        } else {
            const float rate = KtCheckTimecodeRate(spec.dropFrame, spec.baseRate);
            // The tolerance keeps mere rounding differences from causing a warning.
            if (std::fabs(rate - spec.baseRate) > 1e-4f) {
                const char* suffix = spec.dropFrame ? "df" : "";
                KtPushWarning("An unsupported timecode rate of %.3f%s was specified for \"%s\", using a timecode "
                              "rate of %.3f%s instead.",
                    double(spec.baseRate), suffix, spec.stream.c_str(), double(rate), suffix);
            }
            s.framesPerSecond = rate;
            s.dropFrame = spec.dropFrameUnknown ? -1 : spec.dropFrame ? 1 : 0;
        }
        out.append(s);
    }
    std::vector<KtStr> withSubFrames;
    amc.subFrameStreams(withSubFrames);
    for (const KtStr& name : withSubFrames)
        for (int i = first; i < out.count(); ++i)
            if (out[i].name == name) {
                out[i].hasSubFrames = true;
                break;
            }
}

void KaSetTimecodeSpecs(KaAMCHeader& header, const KtArray<KtTimecodeStream>& streams, const KaMotion& motion)
{
    std::set<KtStr> present;
    motion.collectTimecodeStreams(present);
    std::vector<const KtTimecodeStream*> kept;
    for (int i = 0; i < streams.count(); ++i) {
        const KtTimecodeStream& s = streams[i];
        if (!present.count(s.name) || (s.name == "master" && !motion.hasTimecodeStream(s.name)))
            continue;
        kept.push_back(&s);
    }
    // An existing spec is updated in place, so it keeps its position and whatever the stream does
    // not know, such as the old rate when the new one is 0.
    for (const KtTimecodeStream* s : kept) {
        KaAMCTimecodeSpec* spec = header.findTimecodeSpec(s->name);
        if (!spec) {
            header.timecodeSpecs.emplace_back();
            spec = &header.timecodeSpecs.back();
            spec->stream = s->name;
        }
        spec->bodies.clear();
        for (int b = 0; b < s->bodies.count(); ++b)
            spec->bodies.push_back(s->bodies[b]);
        spec->rateUnknown = s->framesPerSecond == 0.0f;
        if (!spec->rateUnknown)
            spec->baseRate = s->framesPerSecond;
        spec->dropFrameUnknown = s->dropFrame == -1;
        if (!spec->dropFrameUnknown)
            spec->dropFrame = s->dropFrame == 1;
    }
    // Names are collected first because removing specs while looping over them would disturb the
    // iteration.
    std::vector<KtStr> drop;
    for (const KaAMCTimecodeSpec& spec : header.timecodeSpecs)
        if (std::none_of(kept.begin(), kept.end(), [&](const KtTimecodeStream* s) { return s->name == spec.stream; }))
            drop.push_back(spec.stream);
    for (const KtStr& name : drop)
        header.removeTimecodeSpec(name);
}

void KaSetSampleTimecodesFromFrame(
    KaAMCSample& sample, const std::vector<KaAMCTimecodeSpec>& specs, const KaFrame& frame)
{
    for (const KaAMCTimecodeSpec& spec : specs) {
        KaAMCTimecodeValue v;
        // Stays unknown unless the frame supplies a timecode. One value is appended per spec even
        // then, which keeps the indices aligned.
        v.unknown = true;
        const bool known = !spec.rateUnknown && !spec.dropFrameUnknown;
        if (known)
            v.dropFrame = spec.dropFrame;
        if (spec.stream == "master") {
            if (frame.hasTimecode(spec.stream)) {
                v.unknown = false;
                v.timecode = frame.masterTimecode.value();
                // Only a fraction strictly between 0 and 1 is taken over as a sub-frame.
                if (frame.subFrame > 0.0f && frame.subFrame < 1.0f)
                    v.subFrame = frame.subFrame;
            }
        } else {
            const KtStr text = frame.tags.get(KtStr("$$tc_") + spec.stream);
            if (!text.isNull()) {
                const KtMessage* top = gMessageList.top();
                std::istringstream in(text.c_str());
                bool adjusted = false;
                KaAMCTimecodeValue read;
                read.read(in, spec, adjusted);
                // Text that cannot be read makes the value unknown again, but the error stays
                // pending for the caller.
                if (gMessageList.top() != top && gMessageList.errorPending()) {
                    v.unknown = true;
                    v.timecode = 0;
                } else {
                    v = read;
                    v.unknown = false;
                    // The header's drop-frame setting overrides the one read from the text.
                    if (known)
                        v.dropFrame = spec.dropFrame;
                }
            }
        }
        sample.timecodes.push_back(v);
    }
}
