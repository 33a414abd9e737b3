/*
 * Gathers what the model tests share: message and fixture access, a stream set past the record
 * letter, and the cut texts for incomplete input.
 */
#include "record_helpers.h"

#include <cctype>
#include <fstream>

std::vector<std::string> Messages()
{
    std::vector<std::string> out;
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        out.push_back(std::string(m->isWarning() ? "W:" : "E:") + m->text().c_str());
    return out;
}

std::string Fixture(const std::string& name)
{
    // Binary mode keeps line ends as stored, so written text can be compared byte for byte.
    std::ifstream in(std::string(PIXREEL_TEST_DATA) + "/model/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RecordStream::RecordStream(const std::string& text)
    : in(text)
{
    in >> letter;
    if (letter == 'S') {
        smooth = true;
        in >> letter;
    }
}

std::vector<std::string> Truncations(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    size_t lastToken = end;
    while (lastToken > 0 && !std::isspace(static_cast<unsigned char>(text[lastToken - 1])))
        --lastToken;
    // The record letter comes first; the cuts start after it.
    size_t letterEnd = 0;
    while (letterEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[letterEnd])))
        ++letterEnd;
    std::vector<std::string> cuts;
    // For "F 1 23\n" letterEnd is 1 and lastToken is 4, which gives "F", "F " and "F 1". A cut
    // inside 23 would read as a valid 2.
    for (size_t n = letterEnd; n < lastToken; ++n)
        cuts.push_back(text.substr(0, n));
    return cuts;
}
