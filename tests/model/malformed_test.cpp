/*
 * Feeds broken and cut-off record text to the element readers, and streams that run full to the
 * writers, and checks that a failure ends in an error message. ReadRecord() is the common path: it
 * picks the element class by the record letter, reads the text into a fresh element and hands that
 * to a visitor, which counts vertices or writes the element out. The outcome is judged by the
 * global gMessageList, so the tests clear it before a read or write they check.
 */
#include "model/bone.h"
#include "model/flexible_polygon.h"
#include "model/light.h"
#include "model/lighting_model.h"
#include "model/material.h"
#include "model/muscle.h"
#include "model/polygon.h"
#include "model/tmesh.h"

#include "record_helpers.h"

namespace {

class MalformedTest : public RecordTest { };

// Counts the vertices an element still holds after a failed read, which shows whether it believed
// the count in the text.
int Kept(const KaPolygon& p) { return p.vertexCount(); }
int Kept(const KaFlexiblePolygon& p) { return p.vertices.count(); }
int Kept(const KaTMesh& m) { return m.vertices.count(); }
template <class Element> int Kept(const Element&) { return 0; }

// Reads one record of any kind into a fresh element and hands it to visit.
template <class Visit> void ReadRecord(const std::string& text, Visit visit)
{
    RecordStream rs(text);
    // Handles the elements that need nothing set before read(). Polygons first take their smooth
    // flag from the prefix on the letter, and a material needs its version, because below 1.10 it
    // refuses textures. The element dies on return, so a visitor must finish with it inside the
    // call.
    auto read = [&](auto element) {
        element.read(rs.in);
        visit(element);
    };
    switch (rs.letter) {
    case 'F': {
        KaPolygon p;
        p.smooth = rs.smooth;
        p.read(rs.in);
        visit(p);
        break;
    }
    case 'P': {
        KaTexturedPolygon p;
        p.smooth = rs.smooth;
        p.read(rs.in);
        visit(p);
        break;
    }
    case 'M': {
        KaMaterial m;
        m.version = 1.3f;
        m.read(rs.in);
        visit(m);
        break;
    }
    case 'f': read(KaFlexiblePolygon()); break;
    case 'T': read(KaTMesh()); break;
    case 't': read(KaTexturedTMesh()); break;
    case 'B': read(KaBone()); break;
    case 'I': read(KaLight()); break;
    case 'G': read(KaLightingModel()); break;
    case 'm': read(KaMuscle()); break;
    default: ADD_FAILURE() << "no record letter in: " << text;
    }
}

int ReadRecord(const std::string& text)
{
    int kept = 0;
    ReadRecord(text, [&](const auto& e) { kept = Kept(e); });
    return kept;
}

const char* const kFixtures[] = {"polygon.txt", "smooth_textured_polygon.txt", "flexible_polygon.txt", "tmesh.txt",
    "textured_tmesh.txt", "bone.txt", "material.txt", "light.txt", "lighting_model.txt", "muscle.txt"};

struct HostileCase {
    const char* text;
    std::vector<std::string> newest; // the newest messages, newest first
};

TEST_F(MalformedTest, HostileRecordsGiveErrors)
{
    const char* const vertexFailed = "E:Unable to read vertex.";
    const char* const endOfData = "E:Unable to read x,y and z.";
    // 2147483647 is the largest 32-bit int and parses, so the reader has to fail at the missing
    // data and not trust the count, while 99999999999 does not fit and fails as a count. In the
    // first case the count is 3, the first vertex is 0 0 0 and 9 is no effect code, so reading
    // stops there with two vertices still in the text.
    const HostileCase cases[] = {
        // An unknown effect code ends the record at its vertex; the duplicate
        // vertices after it must not bury the error under warnings.
        {"F 1 1 3 0 0 0 9 -1 0 0 0 -1 0 0 0 -1", {vertexFailed, "E:Unknown vertex effect type - 9."}},
        {"F 1 1 2 0 0 0 9 0 0 0 -1", {vertexFailed, "E:Unknown vertex effect type - 9."}},
        {"SP 1 1 3 0 0 0 0 0 7 -1 0 0 0 0 0 -1 0 0 0 0 0 -1", {vertexFailed, "E:Unknown vertex effect type - 7."}},
        {"f 1 1 1 2 0 0 0 0 8 -1", {"E:Unable to read flexible vertex.", "E:Unknown vertex effect type - 8."}},
        {"T 1 1 2 0 0 0 0 5 -1 0 0 0 0 -1", {vertexFailed, "E:Unknown vertex effect type - 5."}},
        {"t 1 1 1 0 0 0 0 0 0 -2 -1", {vertexFailed, "E:Unknown vertex effect type - -2."}},
        {"F 1 1 -1 0 0 0 -1", {"E:Invalid number of vertices (-1)."}},
        {"P 1 1 -1", {"E:Invalid number of vertices (-1)."}},
        {"f 1 1 -1 0", {"E:Invalid number of vertices (-1)."}},
        {"T 1 1 -1", {"E:Invalid number of vertices (-1)."}},
        {"t 1 1 -1", {"E:Invalid number of vertices (-1)."}},
        {"F 1 1 2147483647 0 0 0 -1", {vertexFailed, endOfData}},
        {"P 1 1 2147483647 0 0 0 0 0 -1", {vertexFailed, endOfData}},
        {"f 1 1 2147483647 0 0 0 0 0 -1", {"E:Unable to read flexible vertex.", "E:Unable to read mode."}},
        {"T 1 1 2147483647 0 0 0 0 -1", {"E:Unable to read swap flag."}},
        {"t 1 1 2147483647 0 0 0 0 0 0 -1", {"E:Unable to read texture coordinates."}},
        {"F 1 1 99999999999", {"E:Unable to read the number of vertices."}},
        {"F 1 1 3 0 0 0 2", {vertexFailed, "E:Unable to read flex effect."}},
        {"M 1 m\n100 1 \"open", {"E:Unable to read texture data.", "E:Unable to read texture file name."}},
        {"m 1 m\n 1 2", {"E:Error reading muscle data."}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        int kept = ReadRecord(c.text);
        EXPECT_LE(kept, 2);
        std::vector<std::string> got = Messages();
        ASSERT_GE(got.size(), c.newest.size());
        // Older messages may lie below the listed ones, so only the head of the list is compared.
        // The size check before this keeps resize() from padding with empty strings.
        got.resize(c.newest.size());
        EXPECT_EQ(got, c.newest);
    }
}

// Every fixture cut anywhere before its last token fails with an error on
// top, never a crash or a shorter record read as good.
TEST_F(MalformedTest, TruncatedFixturesFail)
{
    for (const char* name : kFixtures) {
        std::string text = Fixture(name);
        gMessageList.clear();
        ReadRecord(text);
        // The whole text must read without a message first, or the errors below could not be put
        // down to the cut.
        EXPECT_FALSE(gMessageList.hasMessages()) << name;
        for (const std::string& cut : Truncations(text)) {
            gMessageList.clear();
            ReadRecord(cut);
            EXPECT_TRUE(gMessageList.errorPending()) << name << " cut to:\n" << cut;
        }
    }
}

// Takes n characters, then fails like a full disk.
class LimitedBuf : public std::streambuf {
public:
    explicit LimitedBuf(size_t n)
        : mLeft(n)
    {
    }

protected:
    // The buffer sets no put area, so each character arrives here and the limit is exact.
    // Returning eof makes the stream record a failure. A call with eof carries no character and
    // uses up nothing.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (mLeft == 0)
            return traits_type::eof();
        --mLeft;
        return c;
    }

private:
    size_t mLeft;
};

// A stream that fails anywhere inside a record is reported, never taken for
// a good write.
TEST_F(MalformedTest, WritersReportFailedStreams)
{
    for (const char* name : kFixtures) {
        std::string text = Fixture(name);
        ReadRecord(text, [&](const auto& element) {
            // A limit of the full size must succeed and each smaller one must fail. This relies on
            // a fixture being written back at exactly its own length, which needs the fixed
            // notation set below.
            for (size_t n = 0; n <= text.size(); ++n) {
                gMessageList.clear();
                LimitedBuf buf(n);
                std::ostream out(&buf);
                out << std::fixed;
                element.write(out);
                EXPECT_EQ(gMessageList.errorPending(), n < text.size()) << name << " failing after " << n;
            }
        });
    }
}

} // namespace
