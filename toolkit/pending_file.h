#pragma once

#include <string>

// A file written under a temporary name in the folder of its final name and
// renamed into place only once it is complete, so that the final name never
// holds a half-written file. A final name that is a link, also one to
// nothing yet, stands for the file it points at, which is replaced in its
// own folder. A final name that exists and is no regular file (a device such
// as /dev/null, a FIFO) is written directly. Only the temporary files, and
// only while they are regular files, are ever renamed or removed.
class KtPendingFile {
public:
    KtPendingFile() = default;
    // Removes the temporary file unless it was committed.
    ~KtPendingFile();
    KtPendingFile(const KtPendingFile&) = delete;
    KtPendingFile& operator=(const KtPendingFile&) = delete;

    // Makes an empty temporary file beside `finalPath` (with the mode a new
    // file gets); false, with errno set, when the folder does not take it.
    bool create(const std::string& finalPath);
    // The name to write to: the temporary one, or the final one.
    const std::string& writePath() const { return mWritePath; }
    const std::string& finalPath() const { return mFinalPath; }
    // Moves the written file to its final name; false, with errno set, when
    // the rename fails or the final name has become something else than a
    // file, such as a device (EEXIST); the temporary file is then removed.
    bool commit();
    // Removes what was written under the temporary name.
    void discard();
    // True while a temporary file waits to be committed.
    bool isPending() const { return mPending; }
    // Lets the temporary file go without removing it, so that another
    // process can commit it; its name.
    std::string release();
    // Takes over the temporary file `writePath` that another process made
    // for `finalPath` (with create and release), to commit or discard it;
    // any other name (a device written directly) is left alone.
    void adopt(const std::string& finalPath, const std::string& writePath);
    // Removes the temporary files that the process `pid` made for
    // `finalPath` and left when it ended before it could remove them.
    static void removeLeftBy(const std::string& finalPath, long pid);

private:
    std::string mFinalPath;
    std::string mWritePath;
    std::string mTarget; // the final name with a link resolved
    bool mPending = false;
};
