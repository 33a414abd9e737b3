// OBJ files read and distributed as a skin over a small model: faces and
// B-spline surfaces become polygons of model data, then a body model.
#include "fuzz/fuzz_input.h"
#include "model/model.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"
#include "wavefront/obj_model.h"
#include "wavefront/skin_geometry.h"
#include "wavefront/skin_materials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in = FuzzStartStream(data, size);
    gMissingMaterialNames.clear();
    KaWFModel obj;
    obj.readStream(in, false);
    if (gMessageList.errorPending())
        return 0;
    std::istringstream mtl("newmtl a\nKd 1 0 0\nnewmtl b\nmap_Kd b.png\n");
    obj.materialLibrary.readStream(mtl);
    KaModel model;
    model.addReferenceBody();
    KtCoordSystem t;
    t.setTranslation(KtPoint(0, 1, 0));
    model.addBody(1, 0, "a", t);
    model.addBody(2, 1, "b", t);
    KaAddWavefrontSkin(model, obj, KtStr(), "", "", 2.0f, "", "", size % 2 == 1, true, true, size % 3 == 0);
    return 0;
}
