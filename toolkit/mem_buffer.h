#pragma once

// A block of bytes that a writer fills in memory, read from or written to a
// whole file. The block holds exactly the bytes written into it.
class KtMemBuffer {
public:
    KtMemBuffer() = default;
    KtMemBuffer(const KtMemBuffer&) = delete;
    KtMemBuffer& operator=(const KtMemBuffer&) = delete;
    ~KtMemBuffer();

    // Resizes the block to the bytes before `position` plus `extra`, keeping
    // those bytes; `position` moves with them into the new block.
    void grow(char*& position, unsigned extra);
    // Failures are pushed onto gMessageList after the file checks' reasons.
    void readFile(const char* path);
    void writeFile(const char* path);

    char* begin = nullptr;
    char* end = nullptr;
};
