#pragma once

#include <cstddef>
#include <iosfwd>

#include "toolkit/str.h"

// Growing store of a block's text: characters never move while it grows,
// and the text is copied once at the end.
class KtChunkBuffer {
public:
    enum { kChunkSize = 1024 };

    KtChunkBuffer() { init(); }
    ~KtChunkBuffer() { free(); }
    KtChunkBuffer(const KtChunkBuffer&) = delete;
    KtChunkBuffer& operator=(const KtChunkBuffer&) = delete;

    void init();
    void addChunk();
    void put(char c)
    {
        if (writePos_ == chunkEnd_)
            addChunk();
        *writePos_++ = c;
    }
    size_t size() const;
    void copyTo(char* destination) const;
    void free();

private:
    struct Chunk {
        char text[kChunkSize];
        Chunk* next;
    };

    char* writePos_;
    char* chunkEnd_;
    Chunk* first_;
    Chunk* current_;
};

// Reads the next entry of tagged text: a leaf line "TAG: value" (a value
// ending in '\' continues on the next line) or a block "TAG {" with nested
// text up to the matching '}' line. Returns true with tag and value set, or
// true with both untouched when the input holds no further entry (the
// stream is then at its end); false after pushing a syntax error onto
// gMessageList. The stream is left at the start of the line after the
// entry. *leaf, when given, tells leaves from blocks.
bool KtReadTaggedEntry(std::istream& is, KtStr& tag, KtStr& value, bool* leaf);

// Whether a value, written on its line inside a block, would open a block
// there: a '{' followed by nothing but blanks, or by blanks and a comment.
bool KtValueOpensBlock(const KtStr& value);

// Whether a value written on its line would not read back as itself there:
// it holds a line break, ends in '\' (which joins the next line) or opens
// a block.
bool KtValueBreaksItsLine(const KtStr& value);
