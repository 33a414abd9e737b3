// Every fixture cut after each of its lines, and inside the last, reads
// without a crash or a hang: completely, or with an error on top.
#include "tests/wavefront/wavefront_helpers.h"

namespace {

class TruncatedWavefront : public WavefrontTest { };

// Gives two prefixes of the text for each newline: one ending right after it and one reaching
// halfway into what follows. For "ab\ncdef\n" the first newline gives "ab\n" and, with 3 + 5 / 2 =
// 5 characters, "ab\ncd". The final newline gives the whole text twice, and a text without
// newlines gives no cuts.
std::vector<std::string> Cuts(const std::string& text)
{
    std::vector<std::string> cuts;
    for (size_t pos = 0; pos < text.size(); ++pos)
        if (text[pos] == '\n') {
            cuts.push_back(text.substr(0, pos + 1));
            cuts.push_back(text.substr(0, pos + 1 + (text.size() - pos - 1) / 2));
        }
    return cuts;
}

TEST_F(TruncatedWavefront, ObjFixtures)
{
    for (const char* name : {"features.obj", "freeform.obj", "blender_scene.obj"}) {
        const std::string text = ReadWholeFile(WavefrontFixture(name));
        KaWFModel whole;
        ASSERT_TRUE(ReadObjText(whole, text));
        for (const std::string& cut : Cuts(text)) {
            gMessageList.clear();
            KaWFModel model;
            // The result is ignored because a cut may fail to read; what matters is that it
            // returns.
            ReadObjText(model, cut);
            // A prefix can never hold more records than the whole text.
            EXPECT_LE(model.elements.size(), whole.elements.size()) << name << " cut at " << cut.size();
            EXPECT_LE(model.vertices.size(), whole.vertices.size());
            // After a message the model may be incomplete, so the indices are checked only for
            // cuts that read silently.
            if (gMessageList.hasMessages())
                continue;
            for (const KaWFElement* e : model.elements)
                for (int i : e->vertexIndices)
                    EXPECT_LE(i, int(model.vertices.size()));
        }
    }
}

TEST_F(TruncatedWavefront, MtlFixtures)
{
    for (const char* name : {"features.mtl", "blender_scene.mtl"}) {
        const std::string text = ReadWholeFile(WavefrontFixture(name));
        KaWFMaterialLibrary whole;
        ASSERT_TRUE(ReadMtlText(whole, text));
        for (const std::string& cut : Cuts(text)) {
            gMessageList.clear();
            KaWFMaterialLibrary library;
            ReadMtlText(library, cut);
            // Holds for failed reads too, so unlike the OBJ test nothing is skipped here.
            EXPECT_LE(library.materials.count(), whole.materials.count()) << name << " cut at " << cut.size();
        }
    }
}

} // namespace
