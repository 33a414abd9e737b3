/*
 * Exercises a growable byte buffer whose contents lie between begin and end, first in memory and
 * then through files. A caller writes through its own position pointer, which grow adjusts, and
 * failures are reported through the global gMessageList, so the tests inspect or clear that list
 * around file calls.
 */
#include "toolkit/mem_buffer.h"

#include "scratch_dir.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string contents(const KtMemBuffer& buffer) { return std::string(buffer.begin, size_t(buffer.end - buffer.begin)); }

TEST(MemBuffer, GrowKeepsWrittenBytesAndMovesThePosition)
{
    KtMemBuffer buffer;
    char* pos = buffer.begin;
    buffer.grow(pos, 3);
    std::memcpy(pos, "abc", 3);
    pos += 3;
    // Growing may move the block, so pos must come back at the same offset; end then covers 3
    // written plus 2 requested bytes, 5 in all.
    buffer.grow(pos, 2);
    EXPECT_EQ(buffer.end - buffer.begin, 5);
    EXPECT_EQ(pos, buffer.begin + 3);
    std::memcpy(pos, "de", 2);
    EXPECT_EQ(contents(buffer), "abcde");
}

TEST(MemBuffer, FileRoundTripOfEveryByteValue)
{
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    KtMemBuffer out;
    char* pos = out.begin;
    out.grow(pos, unsigned(bytes.size()));
    std::memcpy(pos, bytes.data(), bytes.size());
    out.writeFile(dir.file("data.bin").c_str());
    EXPECT_FALSE(gMessageList.hasMessages());

    KtMemBuffer in;
    in.readFile(dir.file("data.bin").c_str());
    EXPECT_FALSE(gMessageList.hasMessages());
    EXPECT_EQ(contents(in), bytes);

    // The buffer still holds 256 bytes, so reading an empty file has to drop them.
    std::ofstream(dir.file("empty")).close();
    in.readFile(dir.file("empty").c_str());
    EXPECT_EQ(in.end, in.begin);
}

TEST(MemBuffer, FailuresNameTheFileCheckThenTheBuffer)
{
    ScratchDir dir;
    KtMemBuffer buffer;
    gMessageList.clear();
    buffer.readFile(dir.file("missing").c_str());
    ASSERT_GE(gMessageList.count(), 2);
    EXPECT_EQ(gMessageList.top()->text(), "Unable to open file.");
    EXPECT_EQ(buffer.begin, nullptr);

    gMessageList.clear();
    // The parent folders do not exist, so creation itself fails.
    buffer.writeFile(dir.file("no/such/dir/file").c_str());
    ASSERT_GE(gMessageList.count(), 1);
    EXPECT_EQ(gMessageList.top()->text(), "Unable to create file.");
    gMessageList.clear();
}

} // namespace
