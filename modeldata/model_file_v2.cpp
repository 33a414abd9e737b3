#include "modeldata/model_file_v2.h"

#include "model/model.h"
#include "model/model_file_v1.h"
#include "model/record_io.h"
#include "modeldata/model_data.h"
#include "modeldata/model_data_writer.h"

void KaReadModelV2(KaModel& model, std::istream& in, const KtStr& directory, const KtStr& path)
{
    KaMessageMark mark;
    KaModelData data;
    data.readCached(in, directory, true, path);
    if (mark.errorPushed()) {
        model.clear();
        return;
    }
    // A conversion that failed goes on and may push warnings after its error.
    data.toModel(model);
    if (mark.errorPushed())
        model.clear();
}

void KaInstallModelDataFormat() { KaInstallModelV2Format(KaReadModelV2, KaWriteModelV2); }
