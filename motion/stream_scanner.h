#pragma once

#include <istream>
#include <string>

// Reads numbers and lines straight from a stream's buffer, as the formatted
// extractors would, without their sentries and locale: the motion files
// hold millions of numbers. Only what a call takes leaves the stream.
class KaStreamScanner {
public:
    explicit KaStreamScanner(std::istream& in);
    // The end of input met becomes the stream's end-of-file state.
    ~KaStreamScanner();

    enum Number { kNumber, kNoNumber, kOutOfRange };
    // White space, then a decimal number; a value beyond the double range
    // (or, for floats, the float range) is kOutOfRange, with its text.
    Number readDouble(double& value);
    Number readFloat(float& value);
    bool readInt(int& value);
    // The text of the number last refused as out of range.
    const std::string& token() const { return mToken; }

    // Skips up to n characters.
    void ignore(int n);
    // Skips up to limit characters, stopping after a line end; false when
    // the input had already ended.
    bool skipLine(int limit);
    // The rest of the line without its end; false when the input had
    // already ended.
    bool getLine(std::string& line);

private:
    int peek();
    int get();
    void skipSpace();
    // Takes the longest prefix of a decimal number into mToken.
    void takeNumber(bool fractional);

    std::istream& mIn;
    std::streambuf* mBuf;
    bool mEnded = false;
    std::string mToken;
};

// A first line of at most limit characters, reading no more than limit + 1
// of it, so that a line that never ends costs nothing; false for a longer
// line and for an input that has ended.
bool KaReadBoundedLine(std::istream& in, std::string& line, int limit);
