/*
 * Reads material records, writes them back, and checks names, attributes, textures and the exact
 * messages of failed reads. As with lights, an attribute has a kind, which opens its line in the
 * text, and an index, which addAttribute() goes by. A texture is kind 100 but is kept in its own
 * list, and its reading depends on the version set on the material before read().
 */
#include "model/material.h"

#include "record_helpers.h"

namespace {

class MaterialTest : public RecordTest { };

// Takes the text that follows the letter M. The default version lies above 1.10, where texture
// support begins; a lower one makes textures fail.
KaMaterial ReadMaterial(const std::string& afterLetter, float version = 1.3f)
{
    KaMaterial m;
    m.version = version;
    std::istringstream in(afterLetter);
    m.read(in);
    return m;
}

std::vector<int> Indices(const KaMaterial& m)
{
    std::vector<int> out;
    for (Ka_MatAttr*& a : KtListRange<Ka_MatAttr*>(m.attributes))
        out.push_back(a->index);
    return out;
}

TEST_F(MaterialTest, ReadsNameAndAttributes)
{
    // Blanks inside the name are dropped, so "my  mat" becomes mymat, and the attribute of kind 2
    // is held under index 1. A name of blanks alone, or none before the line end, gives
    // "material_" and the id.
    KaMaterial m = ReadMaterial(" 4 my  mat\n2 0.1 0.1 0.1\n0\n");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m.id, 4);
    EXPECT_STREQ(m.name.c_str(), "mymat");
    EXPECT_EQ(Indices(m), std::vector<int> {1});

    KaMaterial unnamed = ReadMaterial(" 4   \n0\n");
    EXPECT_STREQ(unnamed.name.c_str(), "material_4");
    KaMaterial bare = ReadMaterial(" 12\n0\n");
    EXPECT_STREQ(bare.name.c_str(), "material_12");
}

TEST_F(MaterialTest, FixtureWritesBackUnchanged)
{
    std::string text = Fixture("material.txt");
    RecordStream rs(text);
    KaMaterial m;
    m.version = 1.3f;
    m.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_STREQ(m.name.c_str(), "skin");
    EXPECT_TRUE(m.transparent);
    ASSERT_EQ(m.textures.count(), 1);
    EXPECT_STREQ(m.textures[0].fileName.c_str(), "skin.rgb");
    EXPECT_EQ(m.textures[0].unit, -1);
    EXPECT_EQ(WriteText(m), text);

    KaMaterial copy(m);
    EXPECT_EQ(WriteText(copy), text);
    EXPECT_TRUE(copy.hasEqualAttributes(m));
}

TEST_F(MaterialTest, EveryAttributeRoundTrips)
{
    std::string text = "M   7  all\n"
                       "1   0.100000   0.200000   0.300000\n"
                       "2   0.400000   0.500000   0.600000\n"
                       "3   0.700000   0.800000   0.900000\n"
                       "4   1.000000   0.000000   0.500000\n"
                       "5   32.000000\n"
                       "7   0.250000\n"
                       "0\n";
    RecordStream rs(text);
    KaMaterial m;
    m.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    // Kinds 1 to 5 have the indices 0 to 4, but there is no kind 6 and kind 7 has index 5, so an
    // index is not simply the kind less one.
    EXPECT_EQ(Indices(m), (std::vector<int> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(WriteText(m), text);
}

struct FailCase {
    const char* text;
    float version;
    std::vector<std::string> messages;
};

TEST_F(MaterialTest, ReadFailures)
{
    // Messages run from the general failure down to its cause. Kind 101 takes no value, so the x
    // after it fails as the next attribute type. The id in " 1" is followed by the end of the text
    // and fails for lack of a name, whereas a line end there would give a default name.
    const FailCase cases[] = {
        {" 1 m\n100 1 \"a.rgb\" -1 0\n", 1.0f,
            {"E:The data file version (1.00) does not support textures. Support for textures began with version "
             "1.10."}},
        {" 1 m\n100 1 \"a.r\ngb\" -1 0\n", 1.3f,
            {"E:Unable to read texture data.", "E:Unterminated texture file name."}},
        {" 1 m\n100 1 \"a.rgb", 1.3f,
            {"E:Unable to read texture data.", "E:Unable to read texture file name.", "E:Unable to read character."}},
        {" 1 m\n100 1 \"a.rgb\" 3 4", 1.3f,
            {"E:Unable to read texture data.", "E:Unable to read texture parameter type."}},
        {" 1 m\n100 2\n", 1.3f, {"E:Unable to read texture data.", "E:Explicit texture images not implemented."}},
        {" 1 m\n100 5\n", 1.3f, {"E:Unable to read texture data.", "E:Unknown texture image specification."}},
        {" 1 m\n6 1\n", 1.3f, {"E:Unknown material attribute 6."}},
        {" 1 m\n3 0.1 0.2\n", 1.3f, {"E:Unable to read material diffuse attribute."}},
        {" 1 m\n5\n", 1.3f, {"E:Unable to read material shininess attribute."}},
        {" 1 m\n101 x\n", 1.3f, {"E:Unable to read material attribute type."}},
        {" x", 1.3f, {"E:Unable to read id."}},
        {" 1", 1.3f, {"E:Unable to read material name."}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        KaMaterial m = ReadMaterial(c.text, c.version);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(MaterialTest, TextureNameEscapesReadBack)
{
    KaMaterial m = ReadMaterial(" 1 m\n100 1 'q\\'t \\\\x.rgb' -1\n0\n");
    ASSERT_TRUE(Messages().empty());
    ASSERT_EQ(m.textures.count(), 1);
    EXPECT_STREQ(m.textures[0].fileName.c_str(), "q't \\x.rgb");

    m.textures[0].fileName = "say \"hi\"\\.rgb";
    std::string written = WriteText(m);
    RecordStream rs(written);
    KaMaterial back;
    back.version = 1.3f;
    back.read(rs.in);
    ASSERT_TRUE(Messages().empty());
    ASSERT_EQ(back.textures.count(), 1);
    EXPECT_STREQ(back.textures[0].fileName.c_str(), "say \"hi\"\\.rgb");
}

TEST_F(MaterialTest, FindEqualMaterial)
{
    KaMaterial a = ReadMaterial(" 1 a\n3 0.5 0.5 0.5 5 10 0\n");
    KaMaterial b = ReadMaterial(" 2 b\n3 0.5 0.5 0.5 5 10 0\n");
    KaMaterial c = ReadMaterial(" 3 c\n3 0.5 0.5 0.5 5 11 0\n");
    KaMaterial textured = ReadMaterial(" 4 t\n3 0.5 0.5 0.5 5 10 100 1 \"x\" -1 0\n");
    ASSERT_TRUE(Messages().empty());
    KtList<KaMaterial*> list;
    list.append(&c);
    list.append(&b);
    // Ids and names do not count: a and b differ in both. The first entry, c, is passed over
    // because its shininess is 11 and not 10. Textures count only when the last argument is true,
    // but transparent counts even when it is false.
    EXPECT_EQ(KaFindEqualMaterial(list, a, false), &b);
    EXPECT_EQ(KaFindEqualMaterial(list, textured, false), &b);
    EXPECT_EQ(KaFindEqualMaterial(list, textured, true), nullptr);
    a.transparent = true;
    EXPECT_EQ(KaFindEqualMaterial(list, a, false), nullptr);
}

TEST_F(MaterialTest, AttributesByIndex)
{
    KaMaterial m;
    KaMatAlphaAttr odd(0.5f);
    odd.index = 7;
    EXPECT_EQ(m.addAttribute(odd), nullptr);
    EXPECT_EQ(m.attributes.count(), 0);

    KaMatDiffuseAttr diffuse(0.5f, 0.25f, 1.0f);
    Ka_MatAttr* added = m.addAttribute(diffuse);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->kind(), 3);
    // On an empty material the unknown index 7 gave null. Here it gives the attribute already held
    // and adds nothing, so a result other than null does not prove that something was added.
    EXPECT_EQ(m.addAttribute(odd), added);

    float packed[4];
    // pack() writes the kind, then the values, and returns the address behind them, so the buffer
    // needs four floats for a colour and two for shininess.
    EXPECT_EQ(diffuse.pack(packed), packed + 4);
    EXPECT_EQ(std::vector<float>(packed, packed + 4), (std::vector<float> {3.0f, 0.5f, 0.25f, 1.0f}));
    KaMatShininessAttr shine(8.0f);
    EXPECT_EQ(shine.pack(packed), packed + 2);
    EXPECT_EQ(packed[0], 5.0f);

    EXPECT_EQ(m.addShininess()->index, 4);
    EXPECT_EQ(m.addEmission()->kind(), 1);
    EXPECT_EQ(Indices(m), (std::vector<int> {2, 4, 0}));
    m.clear();
    EXPECT_EQ(m.attributes.count(), 0);
    EXPECT_TRUE(m.name.isNull());
}

} // namespace
