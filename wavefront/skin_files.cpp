// A skin's Wavefront files: the OBJ file and the material library it names.
#include "wavefront/obj_model.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"

#include <sstream>
#include <string>
#include <vector>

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

namespace {

// A library name beside the OBJ file, else as written when a file is there,
// else beside the OBJ file; null beside when the name is not there at all.
KtStr resolveLibrary(const KtStr& name, const KtStr& directory, bool& exists)
{
    const KtStr beside = KtMakeAbsolutePath(name.c_str(), directory.c_str());
    exists = true;
    if (!beside.isNull() && KtFileExists(beside.c_str()))
        return beside;
    if (KtFileExists(name.c_str()))
        return name;
    exists = false;
    return beside.isNull() ? name : beside;
}

} // namespace

void KaWFModel::readMaterialLibraryIn(const KtStr& directory, KtMessageList& messages)
{
    const KtStr absolute = KtMakeAbsolutePath(directory.c_str(), nullptr);
    std::vector<KtStr> chosen;
    if (mtllibName.isNull()) {
        chosen.push_back(KaDefaultMaterialLibraryPath());
        if (!KtFileExists(chosen[0].c_str()))
            return;
    } else {
        // One "mtllib" may name several libraries; a name with blanks is
        // still one library where a file of the whole text exists.
        bool exists;
        chosen.push_back(resolveLibrary(mtllibName, absolute, exists));
        if (!exists) {
            std::vector<KtStr> words;
            std::istringstream text(mtllibName.c_str());
            for (std::string word; text >> word;)
                words.push_back(resolveLibrary(KtStr(word.c_str()), absolute, exists));
            if (words.size() > 1)
                chosen = words;
        }
    }
    materialLibrary.clear();
    bool read = false;
    for (const KtStr& path : chosen) {
        const int before = gMessageList.count();
        KaWFMaterialLibrary library;
        library.readFile(path.c_str());
        if (gMessageList.count() > before && gMessageList.errorPending()) {
            messages.pushError("Unable to read material library '%s'.", path.c_str());
            messages.top()->setWarning();
            continue;
        }
        for (const KaWFMaterial* m : library.materials)
            materialLibrary.addMaterial(*m);
        if (!read)
            materialLibrary.file = library.file;
        read = true;
    }
    if (read)
        materialLibrary.directory = absolute;
}
