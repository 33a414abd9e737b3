/*
 * Exercises the in-memory streams, the number writers, the data file header functions and the
 * output file stream. Text goes through a stream, and the result is compared as a string together
 * with the messages collected on the way. The header functions share a format of an id line
 * followed by a version line, which the tests check from the writing and the reading side.
 */
#include "toolkit/string_stream.h"

#include "scratch_dir.h"
#include "toolkit/data_file_header.h"
#include "toolkit/file_stream.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

TEST(StringStreamTest, OutputDoublesWhenFullAndKeepsItsText)
{
    KtOSStream empty;
    EXPECT_STREQ(empty.str(), "");

    KtOSStream os;
    std::string full(1024, 'a');
    os << full;
    // The 1024 characters fill the buffer exactly. str() then needs one more place for the
    // terminator and doubles it, so the size has to be checked before and after that call.
    EXPECT_EQ(os.rdbuf()->size(), 1024u);
    EXPECT_EQ(std::string(os.str()), full);
    EXPECT_EQ(os.rdbuf()->size(), 2048u);
    os << 'x';
    EXPECT_EQ(std::string(os.str()), full + "x");

    KtOSStream long_;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>('a' + i % 26);
    for (char c : text)
        long_ << c;
    EXPECT_EQ(std::string(long_.str()), text);
    // 3000 characters outgrow 1024 and 2048, so two doublings lead to 4096.
    EXPECT_EQ(long_.rdbuf()->size(), 4096u);
    // Output after str() overwrites the terminator.
    long_ << 42;
    EXPECT_EQ(std::string(long_.str()), text + "42");
}

TEST(StringStreamTest, LongOutputIsCopiedABoundedNumberOfTimes)
{
    // Growing by 1024 bytes copied the whole text at every kilobyte.
    KtOSStream os;
    std::string piece(1000, 'p');
    int enlargements = 0;
    size_t size = os.rdbuf()->size();
    for (int i = 0; i < 4000; ++i) {
        os << piece;
        if (os.rdbuf()->size() != size)
            ++enlargements;
        size = os.rdbuf()->size();
    }
    // Twelve doublings take 1024 to 4194304, enough for 4000000 characters and the terminator. The
    // limit leaves room for one more change of size.
    EXPECT_LE(enlargements, 13);
    EXPECT_EQ(std::strlen(os.str()), 4000000u);
}

TEST(StringStreamTest, InputReadsTheCallersTextInPlace)
{
    KtISStream empty("");
    char c;
    EXPECT_FALSE(empty.get(c));
    EXPECT_TRUE(empty.eof());

    const char* text = "12 abc";
    KtISStream in(text);
    int n = 0;
    std::string word;
    in >> n >> word;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(word, "abc");
    EXPECT_FALSE(in >> word);

    KtOSStream out;
    // An output buffer offers nothing to read, so sgetc() has to report the end.
    EXPECT_FALSE(out.rdbuf()->sgetc() != std::char_traits<char>::eof());
}

TEST(StringStreamTest, WritingIntoAnInputStreamAborts)
{
    KtISStream in("text");
    // The statement runs in a child process, so the abort does not end the test program. The text
    // is matched against what the child prints to stderr.
    EXPECT_DEATH(in.rdbuf()->sputc('x'), "Unable to allocate stream buffer, aborting.");
}

TEST(StringStreamTest, MessagesToStrUsesThePrintout)
{
    KtMessageList list;
    KtPushError(list, "Error reading body id for muscle.");
    KtPushError(list, "Error reading muscle data.");
    KtStr text;
    KtMessagesToStr(text, *list.top());
    // The message pushed last is printed first, after the ERROR label, with the older one indented
    // below it.
    EXPECT_STREQ(text.c_str(), "\n\nERROR: Error reading muscle data.\n       Error reading body id for muscle.\n\n");
}

// Doubles get up to 16 significant digits, so 0.1 stays short where 17 would print
// 0.10000000000000001. Floats get nine. 2.25 is an exact tie at one decimal and rounds to the even
// digit, 2.2.
TEST(StringStreamTest, NumberWritersRestoreTheStream)
{
    struct Case {
        void (*write)(std::ostream&);
        const char* expected;
    } cases[] = {
        {[](std::ostream& o) { KtWriteDouble(o, 2.0 / 3); }, "0.6666666666666666"},
        {[](std::ostream& o) { KtWriteDouble(o, 0.1); }, "0.1"},
        {[](std::ostream& o) { KtWriteFloat(o, 1.0f / 3); }, "0.333333343"},
        {[](std::ostream& o) { KtWriteFloat(o, 0.1f); }, "0.100000001"},
        {[](std::ostream& o) { KtWriteFixed(o, 3, 2.0); }, "2.000"},
        {[](std::ostream& o) { KtWriteFixed(o, 1, 2.25f); }, "2.2"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        c.write(os);
        EXPECT_EQ(os.str(), c.expected);
        // Six digits and these flags are the defaults of a fresh stream, so a setting left behind
        // by a writer would show.
        EXPECT_EQ(os.precision(), 6);
        EXPECT_EQ(os.flags(), std::ios::dec | std::ios::skipws);
    }
    std::ostringstream fixedAlready;
    fixedAlready.setf(std::ios::fixed);
    fixedAlready.precision(2);
    KtWriteDouble(fixedAlready, 0.5);
    // The 1.00 proves that fixed notation and two decimals are back after KtWriteDouble had set
    // them aside.
    fixedAlready << ' ' << 1.0;
    EXPECT_EQ(fixedAlready.str(), "0.5 1.00");
}

TEST(DataFileHeaderTest, WriterLines)
{
    std::ostringstream os;
    KtWriteDataFileHeader(os, "X", 2.0f);
    EXPECT_EQ(os.str(), "X\nv2.00\n");
    std::ostringstream one;
    KtWriteDataFileHeader(one, "Kor Animation File", 1.0f);
    EXPECT_EQ(one.str(), "Kor Animation File\nv1.00\n");
    std::ostringstream bad;
    // A null id puts the stream into the bad state.
    KtWriteDataFileHeader(bad, nullptr, 1.0f);
    EXPECT_TRUE(bad.bad());
}

// The whole part of the version must agree: 2.37 passes for 2.00, while 1.99 and 3.00 do not.
// Empty lines may precede the version but not the id, and words after the id are ignored.
TEST(DataFileHeaderTest, CheckTable)
{
    struct Case {
        const char* text;
        float version;
        Texts messages;
    } cases[] = {
        {"X\nv2.37\n", 2.0f, {}},
        {"X\nv2.00", 2.0f, {}},
        {"X\nv1.99\n", 2.0f, {"Unsupported datafile version 1.99. Application uses version 2.00."}},
        {"X\nv3.00\n", 2.0f, {"Unsupported datafile version 3.00. Application uses version 2.00."}},
        {"X\nx2.00\n", 2.0f, {}},
        {"X extra\n\n  v2.5\n", 2.0f, {}},
        {"Y\nv2.00\n", 2.0f, {"File is not a X", "Invalid datafile header id."}},
        {"", 2.0f, {"File is not a X", "Unable to read data file header."}},
        {"\nv2.00\n", 2.0f, {"File is not a X", "Unable to read data file header."}},
        {"X\n", 2.0f, {"Unable to read data file version."}},
        {"X\nvv\n", 2.0f, {"Unable to read data file version."}},
    };
    for (const Case& c : cases) {
        KtISStream in(c.text);
        KtMessageList list;
        KtReadDataFileHeader(in, "X", list, c.version);
        EXPECT_EQ(MessageTexts(list), c.messages) << c.text;
    }
}

TEST(DataFileHeaderTest, ReaderStopsAfterTheVersionLine)
{
    // A long id line is read 79 characters at a time and the rest skipped.
    std::string id = "Kor Graphic Model File";
    // The id line has 122 characters, so it takes more than one read, and its remainder must not
    // be mistaken for the version line.
    std::string text = id + std::string(100, ' ') + "\nv1.30 trailing words\nnext line\n";
    KtISStream in(text.c_str());
    KtMessageList list;
    KtReadDataFileHeader(in, id.c_str(), list, 1.0f);
    EXPECT_FALSE(list.hasMessages());
    std::string next;
    std::getline(in, next);
    EXPECT_EQ(next, "next line");
}

// Here the letter must be a v, whereas the header check above accepts "x2.00". On failure the
// number keeps its 0.0.
TEST(DataFileHeaderTest, VersionNumberAfterTheHeaderLine)
{
    struct Case {
        const char* text;
        double number;
        Texts messages;
    } cases[] = {
        {"v1.30\n", 1.30, {}},
        {"\n  v2 rest\n", 2.0, {}},
        {"", 0.0, {"Unable to read version identifier."}},
        {"x1.30\n", 0.0, {"Version identifier not found."}},
        {"v\n", 0.0, {"Unable to read datafile version number."}},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.text);
        double number = 0.0;
        EXPECT_EQ(KtReadVersionNumber(in, number), c.messages.empty()) << c.text;
        EXPECT_DOUBLE_EQ(number, c.number) << c.text;
        EXPECT_EQ(MessageTexts(), c.messages) << c.text;
    }
    gMessageList.clear();
}

TEST(FileStreamTest, OutputFileStreamWritesAndReportsFailure)
{
    ScratchDir dir;
    {
        // The inner scope destroys the stream, which flushes and closes the file before it is read
        // back.
        KtOFStream out(dir.file("o.txt").c_str());
        ASSERT_TRUE(out);
        out << "text\n";
    }
    EXPECT_EQ(ReadWholeFile(dir.file("o.txt")), "text\n");
    // Missing parent directories are not created, so opening fails.
    KtOFStream bad(dir.file("no/such/o.txt").c_str());
    EXPECT_TRUE(bad.fail());
}

} // namespace
