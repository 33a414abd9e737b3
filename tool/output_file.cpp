/*
 * Renames a finished output file into place and, on failure, pushes the caller's reason with the
 * final path beneath it.
 */
#include "tool/output_file.h"

#include "toolkit/message_list.h"
#include "toolkit/pending_file.h"

void NameFileInMessage(const std::string& path)
{
    if (gMessageList.hasMessages())
        gMessageList.appendToTop("%s", path.c_str());
}

bool CommitOutput(KtPendingFile& file, const char* failure)
{
    if (file.commit())
        return true;
    KtPushError(KtStr(failure));
    NameFileInMessage(file.finalPath());
    return false;
}
