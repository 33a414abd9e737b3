/*
 * Reads tagged text one entry at a time: a "tag: value" line with its continuation lines, or a
 * "tag {" block. The body of a block is collected by readBody in a KtChunkBuffer and handed back
 * as text with its nested blocks unparsed, so the caller reads it again for the entries inside.
 * Syntax and size errors push a message and give false; the end of input gives true and leaves the
 * tag untouched. Two further checks tell whether a value holds something this reading would not
 * take as plain text on one line.
 */
#include "toolkit/tagged_text.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <istream>
#include <string>

#include "toolkit/message_list.h"

void KtChunkBuffer::init()
{
    // There is a chunk from the start, so size() and copyTo() need no case for an empty buffer.
    first_ = current_ = new Chunk;
    current_->next = nullptr;
    writePos_ = current_->text;
    chunkEnd_ = current_->text + kChunkSize;
}

// To be called only when the current chunk is full, because size() and copyTo() count kChunkSize
// characters for each chunk before the last.
void KtChunkBuffer::addChunk()
{
    Chunk* chunk = new Chunk;
    chunk->next = nullptr;
    current_->next = chunk;
    current_ = chunk;
    writePos_ = chunk->text;
    chunkEnd_ = chunk->text + kChunkSize;
}

size_t KtChunkBuffer::size() const
{
    size_t full = 0;
    for (const Chunk* c = first_; c != current_; c = c->next)
        full += kChunkSize;
    return full + static_cast<size_t>(writePos_ - current_->text);
}

// The destination needs room for size() characters; no terminator is added.
void KtChunkBuffer::copyTo(char* destination) const
{
    for (const Chunk* c = first_; c != current_; c = c->next) {
        std::memcpy(destination, c->text, kChunkSize);
        destination += kChunkSize;
    }
    std::memcpy(destination, current_->text, static_cast<size_t>(writePos_ - current_->text));
}

void KtChunkBuffer::free()
{
    while (first_) {
        Chunk* next = first_->next;
        delete first_;
        first_ = next;
    }
    // No chunk is left now, so init() has to run before the buffer is used again.
    current_ = nullptr;
    writePos_ = chunkEnd_ = nullptr;
}

namespace {

// The cast is needed because isspace is undefined for negative values other than EOF, and a plain
// char may be negative.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& s)
{
    size_t begin = 0, end = s.size();
    while (begin < end && isSpace(s[begin]))
        ++begin;
    while (end > begin && isSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

KtStr toKtStr(const std::string& s) { return KtStr(s.c_str(), KtStr::lengthFor(s.size())); }

// Hands out a block body character by character. The stream is read in
// pieces of at most one line, so nothing past the closing line's line end
// is ever consumed.
class BodySource {
public:
    explicit BodySource(std::istream& is)
        : is_(is)
    {
    }

    // The next character, or EOF at the end of the input.
    int next()
    {
        if (pos_ == len_ && !refill())
            return EOF;
        // As an unsigned char, a byte of 0xFF comes out as 255 and is not mistaken for EOF.
        return static_cast<unsigned char>(piece_[pos_++]);
    }

private:
    bool refill()
    {
        if (is_.eof())
            return false;
        is_.getline(piece_.data(), static_cast<std::streamsize>(piece_.size()));
        size_t got = static_cast<size_t>(is_.gcount());
        pos_ = 0;
        // Tested before fail(), because a getline that finds nothing at the end sets both states.
        if (is_.eof()) {
            len_ = got; // last line, no line end
        } else if (is_.fail()) {
            is_.clear(); // the piece filled up: the line goes on
            len_ = got;
        } else {
            // gcount() includes the line end: "ab" and its line end give 3, and piece_[2], where
            // getline put the terminator, becomes '\n' again.
            piece_[got - 1] = '\n'; // getline took the line end: put it back
            len_ = got;
        }
        return len_ > 0;
    }

    std::istream& is_;
    std::array<char, 80> piece_ {};
    size_t pos_ = 0;
    size_t len_ = 0;
};

bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }

// Collects the body of the block `tag` up to its closing line.
bool readBody(std::istream& is, const KtStr& tag, KtChunkBuffer& text)
{
    BodySource source(is);
    // Counts the open blocks, with the one being read as the first.
    int depth = 1;
    int c = source.next();
    for (;;) {
        // At the start of a body line.
        while (isBlank(c))
            c = source.next();
        // The comment is skipped but its line end is still stored below, so it leaves an empty
        // line in the body.
        if (c == '#') {
            while (c != EOF && !isLineEnd(c))
                c = source.next();
        } else if (c == '}') {
            c = source.next();
            // Blanks and a comment may follow a closing brace, nothing else.
            while (isBlank(c))
                c = source.next();
            if (c == '#')
                while (c != EOF && !isLineEnd(c))
                    c = source.next();
            if (c != EOF && !isLineEnd(c)) {
                KtPushError("Invalid character ('%c') trailing '%c' for '%s'.", c, '}', tag.c_str());
                return false;
            }
            // The brace that closes the block itself is not stored, only those of nested blocks.
            // The end of input directly after it is accepted.
            if (--depth == 0)
                return true;
            text.put('}');
        }
        // Within a line, up to the character that starts the next one.
        for (;;) {
            if (c == EOF) {
                KtPushError("Hit end of file without reading '}' for tag " + tag);
                return false;
            }
            if (c == '\n') {
                text.put('\n');
                c = source.next();
                break;
            }
            if (c == '\r') {
                // A lone CR ends its line as well: dropped, it would join
                // a closing brace to the line before.
                c = source.next();
                // For CR LF the '\n' stays in c and is stored in the next round, so the pair gives
                // one line end.
                if (c != '\n')
                    text.put('\n');
                break;
            }
            // A brace opens a nested block only when blanks or a comment are all that follows it
            // on the line: "a { # b" raises the depth, "a {b}" does not. The comment is kept here,
            // as part of the text.
            if (c == '{') {
                text.put('{');
                c = source.next();
                while (isBlank(c)) {
                    text.put(static_cast<char>(c));
                    c = source.next();
                }
                if (c == '#') {
                    while (c != EOF && !isLineEnd(c)) {
                        text.put(static_cast<char>(c));
                        c = source.next();
                    }
                }
                if (isLineEnd(c))
                    ++depth;
                // c already holds a character not yet handled, which may be another '{', so none
                // is read here.
                continue;
            }
            if (c == '\\') {
                text.put('\\');
                c = source.next();
                // A line end after '\' takes the next line in verbatim, and so on
                // while that line ends in '\' as well.
                while (isLineEnd(c)) {
                    text.put(static_cast<char>(c));
                    c = source.next();
                    bool continued = false;
                    while (c != EOF && !isLineEnd(c)) {
                        text.put(static_cast<char>(c));
                        // Set anew for each character, so at the line end it tells whether the
                        // last one was '\'. A '}' or '#' that starts such a joined line is plain
                        // text and cannot close the block.
                        continued = c == '\\';
                        c = source.next();
                    }
                    if (!continued)
                        break;
                }
                continue;
            }
            text.put(static_cast<char>(c));
            c = source.next();
        }
    }
}

} // namespace

bool KtValueOpensBlock(const KtStr& value)
{
    const std::string text(value.isNull() ? "" : value.c_str());
    // Follows the rule by which readBody goes one level deeper, with the end of the text taken as
    // the line end. Each brace is tried: in "{a} {" the first does not match, the second does.
    for (size_t brace = text.find('{'); brace != std::string::npos; brace = text.find('{', brace + 1)) {
        const size_t next = text.find_first_not_of(" \t", brace + 1);
        if (next == std::string::npos || text[next] == '#')
            return true;
    }
    return false;
}

bool KtValueBreaksItsLine(const KtStr& value)
{
    if (value.isNull() || value.length() == 0)
        return false;
    // A '\' at the end counts too, since it would make the reader join the next line to the value.
    return std::strpbrk(value.c_str(), "\n\r") != nullptr || value.c_str()[value.length() - 1] == '\\'
        || KtValueOpensBlock(value);
}

bool KtReadTaggedEntry(std::istream& is, KtStr& tag, KtStr& value, bool* leaf)
{
    std::string line;
    for (;;) {
        KtStr read;
        read.readLine(is);
        if (read.isNull())
            return true;
        line.assign(read.c_str(), static_cast<size_t>(read.length()));
        size_t first = 0;
        while (first < line.size() && isSpace(line[first]))
            ++first;
        line.erase(0, first);
        if (leaf)
            *leaf = false;
        if (!line.empty() && line[0] != '#')
            break;
    }

    // The colon is looked for before the brace, so "a: {b}" is a leaf with the value "{b}".
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string text = line.substr(colon + 1);
        while (!text.empty() && text.back() == '\\') {
            // The '\' turns into the line break itself: "a: x\" followed by "y" gives the two
            // lines "x" and "y" as one value. The loop goes on while the joined line ends in '\'
            // too.
            text.back() = '\n';
            KtStr more;
            more.readLine(is);
            if (more.isNull()) {
                // A '\' on the last line continues into nothing; the stream is
                // left as after any other last line.
                is.clear();
                break;
            }
            text.append(more.c_str(), static_cast<size_t>(more.length()));
            // Tested after each joined line, so the text can pass the limit by one line at most
            // before reading stops.
            if (text.size() > size_t(KtStr::kMaxLength)) {
                KtPushError("The value of '%s' is too large.", trimmed(line.substr(0, colon)).c_str());
                return false;
            }
        }
        tag = toKtStr(trimmed(line.substr(0, colon)));
        value = toKtStr(trimmed(text));
        if (leaf)
            *leaf = true;
        return true;
    }

    size_t brace = line.find('{');
    if (brace == std::string::npos) {
        KtPushError(KtStr("No ':' or '{' following tag '") + toKtStr(line) + "'.");
        return false;
    }
    tag = toKtStr(trimmed(line.substr(0, brace)));
    std::string rest = trimmed(line.substr(brace + 1));
    if (!rest.empty() && rest[0] != '#') {
        KtPushError("Invalid characters trailing '{' for '%s'.", tag.c_str());
        return false;
    }
    KtChunkBuffer text;
    // The tag is already set when the body fails, so a caller has to go by the result and not by
    // the tag.
    if (!readBody(is, tag, text))
        return false;
    // KtStr gives its length as an int, so a larger body is refused before it is copied.
    if (text.size() >= size_t(INT_MAX)) {
        KtPushError("The block '%s' is too large.", tag.c_str());
        return false;
    }
    KtStr body("");
    body.insert(0, text);
    value = body;
    return true;
}
