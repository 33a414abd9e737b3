// The LIGHT tags of animation descriptions, as the renderer reads them for
// each animation of the tree.
#include "fuzz/fuzz_input.h"
#include "motion/anim_data.h"
#include "tool/light_tags.h"
#include "toolkit/linked_list.h"

namespace {

void readLights(const KaAnimData& description)
{
    ReadLightTags(description);
    for (const KaAnimData* sub : KtListRange<KaAnimData*>(description.subAnimations))
        readLights(*sub);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaAnimData description;
    description.read(in);
    readLights(description);
    return 0;
}
