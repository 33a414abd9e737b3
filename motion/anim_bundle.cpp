#include "motion/anim_bundle.h"

#include "modeldata/model_data.h"
#include "motion/body_scaling.h"
#include "motion/error_mark.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/file_check.h"
#include "toolkit/file_stream.h"
#include "toolkit/message_list.h"

namespace {

// Writes one section after its separator; false, with the section's
// message on top of the writer's, when the writer reported an error.
template <class Section>
bool writeSection(std::ostream& out, const Section& section, bool separator, const char* failure)
{
    KaErrorMark mark;
    if (separator)
        out << "END:\n";
    section.write(out);
    if (!mark.errorSince())
        return true;
    KtPushError("%s", failure);
    return false;
}

} // namespace

void KaWriteAnimationBundle(const KtStr& path, const KaModelData& modelData, const KaMapping& mapping,
    const KaMotion& motion, const KaBodyScalingSet& scalings)
{
    if (!KtCheckFileWritable(path.c_str()))
        return;
    KtOFStream out(path.c_str(), std::ios::out | std::ios::trunc);
    if (out.fail() || out.bad()) {
        KtPushError("Unable to create \"%s\".", path.c_str());
        return;
    }
    KaErrorMark mark;
    const bool hasScalings = scalings.scalings.count() > 0 || scalings.includes.count() > 0;
    if (writeSection(out, modelData, false, "Unable to write model.")
        && writeSection(out, mapping, true, "Unable to write mapping.")
        && writeSection(out, motion, true, "Unable to write motion.") && hasScalings)
        writeSection(out, scalings, true, "Unable to write scaling.");
    out.close();
    // A stream that failed on its own (a full disk) must not pass as written.
    if (out.fail() && !mark.errorSince())
        KtPushError("Unable to write \"%s\".", path.c_str());
}
