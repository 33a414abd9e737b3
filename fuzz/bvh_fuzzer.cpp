// BVH files: read, and what reads is written, read back, imported into a
// model, mapping and motion, and exported again.
#include "exchange/bvh.h"
#include "exchange/convert/bvh_convert.h"
#include "fuzz/fuzz_input.h"
#include "model/model.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaBVH bvh;
    bvh.read(in);
    if (gMessageList.errorPending())
        return 0;
    std::ostringstream out;
    bvh.write(out);
    std::istringstream again(out.str());
    KaBVH back;
    back.read(again);
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportBVH(model, mapping, motion, bvh, true, 1.0f);
    if (gMessageList.errorPending())
        return 0;
    KaBVH exported;
    KaExportBVH(exported, model, mapping, motion, true, false, bvh.frameTime, 1.0f, true);
    return 0;
}
