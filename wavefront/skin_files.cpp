// A skin's Wavefront files: the OBJ file and the material library it names.
#include "wavefront/obj_model.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

bool KaReadWavefrontFiles(KaWFModel& model, const char* path, bool ignoreNormals)
{
    const int before = gMessageList.count();
    model.readFile(path, ignoreNormals);
    if (gMessageList.count() > before && gMessageList.errorPending())
        return true;
    model.readMaterialLibrary(path, gMessageList);
    return gMessageList.count() > before && gMessageList.errorPending();
}

void KaWFModel::readMaterialLibrary(const char* objPath, KtMessageList& messages)
{
    KtStr directory = KtPathDirName(objPath);
    readMaterialLibraryIn(directory.isNull() ? KtStr(".") : directory, messages);
}

void KaWFModel::readMaterialLibraryIn(const KtStr& directory, KtMessageList& messages)
{
    const KtStr absolute = KtMakeAbsolutePath(directory.c_str(), nullptr);
    KtStr chosen;
    if (mtllibName.isNull()) {
        chosen = KaDefaultMaterialLibraryPath();
        if (!KtFileExists(chosen.c_str()))
            return;
    } else {
        const KtStr beside = KtMakeAbsolutePath(mtllibName.c_str(), absolute.c_str());
        if (!beside.isNull() && KtFileExists(beside.c_str()))
            chosen = beside;
        else if (KtFileExists(mtllibName.c_str()))
            chosen = mtllibName;
        else
            chosen = beside.isNull() ? mtllibName : beside;
    }
    const int before = gMessageList.count();
    materialLibrary.readFile(chosen.c_str());
    if (gMessageList.count() > before && gMessageList.errorPending()) {
        messages.pushError("Unable to read material library '%s'.", chosen.c_str());
        messages.top()->setWarning();
        materialLibrary.clear();
        return;
    }
    materialLibrary.directory = absolute;
}
