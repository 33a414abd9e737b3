#include "tool/output_file.h"

#include "graphics/image.h"
#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

void NameFileInMessage(const std::string& path)
{
    if (gMessageList.hasMessages())
        gMessageList.appendToTop("%s", path.c_str());
}

bool WritePendingOutput(KtPendingFile& file, const std::string& path, const char* failure,
    const std::function<void(const char* writePath)>& write)
{
    int before = gMessageList.count();
    bool ok = file.create(path);
    if (ok) {
        write(file.writePath().c_str());
        ok = !(gMessageList.count() > before && gMessageList.errorPending());
    } else {
        KtPushError(KtStr(failure));
    }
    if (!ok) {
        file.discard();
        NameFileInMessage(path);
    }
    return ok;
}

bool WriteEncodedOutput(KtPendingFile& file, const std::string& path, const char* failure,
    const std::function<bool(std::vector<unsigned char>& bytes)>& encode)
{
    return WritePendingOutput(file, path, failure, [&](const char* writePath) {
        std::vector<unsigned char> bytes;
        if (encode(bytes) && !KgWriteFileBytes(writePath, bytes.data(), bytes.size()))
            KtPushError(KtStr(failure));
    });
}

bool CommitOutput(KtPendingFile& file, const char* failure)
{
    if (file.commit())
        return true;
    KtPushError(KtStr(failure));
    NameFileInMessage(file.finalPath());
    return false;
}

bool WriteOutputFile(
    const std::string& path, const char* failure, const std::function<void(const char* writePath)>& write)
{
    KtPendingFile file;
    return WritePendingOutput(file, path, failure, write) && CommitOutput(file, failure);
}
