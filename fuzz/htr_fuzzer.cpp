// HTR files: read, and what reads is written, read back, imported into a
// model, mapping and motion, and exported again.
#include "exchange/convert/htr_convert.h"
#include "exchange/htr.h"
#include "fuzz/fuzz_input.h"
#include "model/model.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    KaHTR htr;
    htr.read(in, 0);
    if (gMessageList.errorPending())
        return 0;
    std::ostringstream out;
    htr.write(out);
    std::istringstream again(out.str());
    KaHTR back;
    back.read(again, 0);
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
    if (gMessageList.errorPending())
        return 0;
    KaHTR exported;
    KaExportHTR(exported, htr, htr.hierarchy, model, mapping, motion);
    return 0;
}
