/*
 * Hands the harnesses their input as a stream or a file, and checks that written text reads back
 * and is written again unchanged. The steps share the global message list, cleared at the start of
 * a run and again before the read-back, so an error on it belongs to the current step. The
 * temporary directory is made for the first file and then kept for the whole process.
 */
#include "fuzz/fuzz_input.h"

#include "toolkit/message_list.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

void FuzzStartRun() { gMessageList.clear(); }

std::istringstream FuzzStartStream(const uint8_t* data, size_t size)
{
    FuzzStartRun();
    return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

namespace {

std::string gDirectory;

void removeDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
}

} // namespace

const char* FuzzWriteFile(const uint8_t* data, size_t size, const char* name)
{
    // The returned pointer is into this one string and the next call overwrites it, so a caller
    // with several files copies each path.
    static std::string path;
    if (gDirectory.empty()) {
        // Under $TMPDIR, where scripts/fuzz finds the last input of a run
        // that died without libFuzzer's report.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pixreel-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            abort();
        gDirectory = pattern;
        // Runs on a normal exit only: abort calls no atexit handlers, so the files of an aborted
        // run stay.
        atexit(removeDirectory);
    }
    path = gDirectory + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
    return path.c_str();
}

bool FuzzErrorPending()
{
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        if (m->isError())
            return true;
    return false;
}

void FuzzCheckRoundTrip(const char* format, const std::string& first,
    const std::function<bool(const std::string& text, std::string& written)>& readAndWrite)
{
    gMessageList.clear();
    std::string second;
    // The second test also catches an error pushed while writing, after readAndWrite's own check.
    bool read = readAndWrite(first, second) && !FuzzErrorPending();
    if (read && second == first)
        return;
    std::cerr << "The " << format << " writer wrote:\n" << first << "\n";
    if (read)
        std::cerr << "which read back and was written as:\n" << second << "\n";
    else if (gMessageList.top())
        std::cerr << "which does not read back:\n" << *gMessageList.top();
    abort();
}

void FuzzRoundTripText(const char* format, const uint8_t* data, size_t size,
    const std::function<bool(const std::string& text, std::string& written)>& readAndWrite)
{
    FuzzStartRun();
    std::string first;
    if (!readAndWrite(std::string(reinterpret_cast<const char*>(data), size), first) || FuzzErrorPending())
        return;
    FuzzCheckRoundTrip(format, first, readAndWrite);
}
