/*
 * Runs outside tools, moves raw bytes to and from disk and drains the toolkit's message list, so
 * that the image tests can compare files and reported errors by value.
 */
#include "tests/graphics/image_helpers.h"

#include <fstream>
#include <iterator>

#include "toolkit/message_list.h"

std::string RunProgram(const std::vector<std::string>& argv, int* status)
{
    std::string out;
    int result = RunTool(argv, &out);
    if (status)
        *status = result;
    return out;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> TakeMessages()
{
    std::vector<std::string> texts;
    // Each text goes in at the front, because the walk from top() meets the newest message first;
    // a null text becomes an empty string.
    for (KtMessage* m = gMessageList.top(); m; m = m->next())
        texts.insert(texts.begin(), m->text().isNull() ? std::string() : m->text().c_str());
    gMessageList.clear();
    return texts;
}

std::string WriteNetpbm(const ScratchDir& dir, const std::string& name, const std::string& header,
    const std::vector<uint16_t>& samples, bool wide)
{
    std::vector<unsigned char> bytes(header.begin(), header.end());
    for (uint16_t s : samples) {
        // The high byte goes first, so 0x1234 becomes 12 34; without `wide` only the low byte is
        // kept.
        if (wide)
            bytes.push_back(uint8_t(s >> 8));
        bytes.push_back(uint8_t(s));
    }
    std::string path = dir.file(name);
    WriteBytes(path, bytes);
    return path;
}
