/*
 * Manages a malloc'd byte block that a writer enlarges or a file's contents replace. Failures are
 * reported through KtPushError and leave the block as it was.
 */
#include "toolkit/mem_buffer.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "toolkit/file_check.h"
#include "toolkit/message_list.h"

KtMemBuffer::~KtMemBuffer() { std::free(begin); }

void KtMemBuffer::grow(char*& position, unsigned extra)
{
    // With position 10 bytes in and extra 5, the new block has 15 bytes; old bytes from position
    // on are dropped.
    size_t kept = begin ? size_t(position - begin) : 0;
    size_t size = kept + extra;
    // malloc(0) may return null, which would look like a failure.
    char* block = static_cast<char*>(std::malloc(size ? size : 1));
    if (!block) {
        KtPushError("Memory allocation error.");
        return;
    }
    if (kept)
        std::memcpy(block, begin, kept);
    std::free(begin);
    begin = block;
    end = block + size;
    position = block + kept;
}

void KtMemBuffer::readFile(const char* path)
{
    if (!KtCheckFileReadable(path, gMessageList)) {
        KtPushError("Unable to open file.");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::streamoff size = in ? std::streamoff(in.seekg(0, std::ios::end).tellg()) : -1;
    if (size < 0 || !in.seekg(0)) {
        KtPushError("Unable to open file.");
        return;
    }
    char* block = static_cast<char*>(std::malloc(size ? size_t(size) : 1));
    // Reading into a fresh block keeps the old contents intact if the read fails.
    if (!block || !in.read(block, size)) {
        std::free(block);
        KtPushError("Unable to read file.");
        return;
    }
    std::free(begin);
    begin = block;
    end = block + size;
}

void KtMemBuffer::writeFile(const char* path)
{
    if (!KtCheckFileWritable(path, gMessageList)) {
        KtPushError("Unable to create file.");
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        KtPushError("Unable to create file.");
        return;
    }
    if (begin)
        out.write(begin, end - begin);
    // Flushing here brings out errors on buffered bytes, which the stream's destructor would
    // swallow.
    if (!out.flush()) {
        KtPushError("Unable to write file.");
    }
}
