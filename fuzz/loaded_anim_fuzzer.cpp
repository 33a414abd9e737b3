// An animation's own files loaded together as the renderer loads them: the
// input holds a model, a mapping, a motion and a scaling file, in this
// order, apart by lines "%%" (an empty or missing part is not named). The
// description also names the fixed sub-animation sub.anim, which hangs on
// the body "hand". Bodies are then posed at every frame, scalings applied.
#include "fuzz/fuzz_input.h"
#include "model/model.h"
#include "modeldata/model_file_v2.h"
#include "motion/anim_loader.h"
#include "motion/loaded_anim.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/coord_system.h"
#include "toolkit/linked_list.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool installed = (KaInstallModelDataFormat(), true);
    (void)installed;
    FuzzStartRun();
    // A line "%%" at the very start counts too.
    const std::string text = "\n" + std::string(reinterpret_cast<const char*>(data), size);
    const char* const tags[] = {"MODEL", "MAPPING", "MOTION", "SCALING"};
    const char* const names[] = {"part.mdl", "part.map", "part.mot", "part.scl"};
    std::string description = "Kor Animation File\nv1.00\n";
    size_t start = 1;
    for (int part = 0; part < 4 && start <= text.size(); ++part) {
        size_t end = text.find("\n%%\n", start - 1);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            const std::string file
                = FuzzWriteFile(reinterpret_cast<const uint8_t*>(text.data()) + start, end - start, names[part]);
            description += std::string(tags[part]) + ": " + file + "\n";
        }
        start = end + 4;
    }
    description += "ANIMATION: sub.anim\n";
    const std::string path
        = FuzzWriteFile(reinterpret_cast<const uint8_t*>(description.data()), description.size(), "input.anim");
    KaLoadedAnim record;
    if (KaLoadAnimFromFile(record, KtStr(path.c_str()), true, nullptr, nullptr) && record.mapping && record.motion) {
        KtCoordSystem pose;
        for (int i = 0; i < record.motion->frameCount(); ++i)
            for (const KaUnlockedBodyMap* map : KtListRange<KaUnlockedBodyMap*>(record.mapping->bodyMaps))
                record.bodyGlobalCoordSystem(pose, map->bodyId, record.motion->frame(i)->id);
    }
    record.releaseAll();
    return 0;
}
