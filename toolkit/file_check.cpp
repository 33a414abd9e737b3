/*
 * Decides whether a path can be read or written and pushes the reasons for a refusal. The read
 * check tries a real open first and looks for the cause only after that failed. The write check
 * asks about the existing file, or, when there is none, about the folder that would receive it.
 * Overloads without a message list report to gMessageList.
 */
#include "toolkit/file_check.h"

#include "toolkit/cstring_helpers.h"
#include "toolkit/file_system.h"
#include "toolkit/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

bool KtCheckFileReadable(const char* path, KtMessageList& messages)
{
    if (FILE* f = std::fopen(path, "r")) {
        struct stat st;
        // On Linux, fopen with "r" also succeeds on a directory, so the type has to be asked
        // separately. Asking the open descriptor tests the very file that was opened.
        bool isDir = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
        std::fclose(f);
        if (isDir) {
            KtPushError(messages, "%s is a directory.", path);
            return false;
        }
        return true;
    }
    if (!KtFileExists(path)) {
        KtPushError(messages, "File does not exist.");
        KtPushError(messages, "Unable to open \"%s\".", path);
        return false;
    }
    if (!KtIsReadable(path))
        KtPushError(messages, "Insufficient access to read file.  Check permissions.");
    else if (KtIsDirectory(path))
        KtPushError(messages, "File is a directory.");
    else
        return true;
    KtPushError(messages, "Unable to read \"%s\".", path);
    return false;
}

bool KtCheckFileReadable(const char* path) { return KtCheckFileReadable(path, gMessageList); }

bool KtCheckFileWritable(const char* path, KtMessageList& messages)
{
    // Where access is refused for another reason than permissions (a
    // read-only file system), the system's reason is named.
    if (KtFileExists(path)) {
        // The errno tests further down read what KtIsWritable left behind, so no other call may
        // come between that check and them.
        if (KtIsDirectory(path)) {
            KtPushError(messages, "File is a directory.");
        } else if (KtIsWritable(path)) {
            return true;
        } else if (errno == EACCES || errno == EPERM) {
            KtPushError(messages, "Insufficient access to write to existing file.  Check permissions.");
        } else {
            KtPushError(messages, "Unable to write to existing file: %s.", std::strerror(errno));
        }
        KtPushError(messages, "File \"%s\" is unwritable.", path);
        return false;
    }
    // A link to nothing makes the file it points at, in that one's folder.
    const std::string made = KtFollowLinks(path);
    KtStr parent;
    // A name without a slash lies in the current directory: "out.txt" with /home/work as the
    // current directory is checked against /home/work.
    if (made.find('/') != std::string::npos) {
        parent = KtPathDirName(made.c_str());
    } else {
        char cwd[4096];
        // Without a known current directory, "." is asked directly.
        parent
            = getcwd(cwd, sizeof cwd) ? KtPathDirName(KtJoinPath(KtStr(cwd), KtStr(made.c_str())).c_str()) : KtStr(".");
    }
    // A null directory name is taken to mean the root.
    if (parent.isNull())
        parent = "/";
    if (KtFileExists(parent.c_str())) {
        if (KtIsWritable(parent.c_str()))
            return true;
        // errno still comes from the failed KtIsWritable above and picks between the permission
        // text and the system's own reason.
        if (errno == EACCES || errno == EPERM)
            KtPushError(messages, "Insufficient access to create file in \"%s\".  Check permissions.", parent.c_str());
        else
            KtPushError(messages, "Unable to create file in \"%s\": %s.", parent.c_str(), std::strerror(errno));
    } else {
        KtPushError(messages, "Parent directory \"%s\" does not exist.", parent.c_str());
    }
    KtPushError(messages, "File \"%s\" is unwritable.", path);
    return false;
}

bool KtCheckFileWritable(const char* path) { return KtCheckFileWritable(path, gMessageList); }

bool KtCheckCompressedFileReadable(const char* path)
{
    // The name is resolved before the check, so the messages show the resolved name and not the
    // one passed in.
    return KtCheckFileReadable(KtResolveCompressedName(path).c_str(), gMessageList);
}
