/*
 * Reads light and lighting model records from text, writes them back, and compares the attributes,
 * the text and the messages with exact expectations. An attribute is known by two numbers: its
 * index, which adding goes by, and its kind, which opens its line in a record, so a diffuse colour
 * is kind 101. Errors and warnings gather in the global gMessageList, which Messages() gives
 * newest first with "E:" or "W:" in front. Loops over cases therefore clear that list before each
 * case.
 */
#include "model/light.h"
#include "model/lighting_model.h"

#include "record_helpers.h"

#include <limits>
#include <memory>

namespace {

class LightTest : public RecordTest { };

std::vector<int> Indices(const std::vector<std::unique_ptr<Ka_LightAttr>>& attrs)
{
    std::vector<int> out;
    for (const auto& a : attrs)
        out.push_back(a->index);
    return out;
}

// Each text read into a fresh record leaves only its message.
template <class Record> void ExpectReadMessages(const std::vector<std::pair<const char*, const char*>>& cases)
{
    for (const auto& c : cases) {
        gMessageList.clear();
        std::istringstream in(c.first);
        Record record;
        record.read(in);
        EXPECT_EQ(Messages(), std::vector<std::string> {c.second}) << c.first;
    }
}

TEST_F(LightTest, FixturesWriteBackUnchanged)
{
    std::string lightText = Fixture("light.txt");
    // RecordStream takes the record letter off the front, because read() expects the text after
    // it. WriteText() puts the letter back.
    RecordStream rs(lightText);
    KaLight light;
    light.read(rs.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(light.id, 3);
    EXPECT_TRUE(light.on);
    EXPECT_EQ(Indices(light.attributes), (std::vector<int> {0, 1, 3, 6, 7}));
    auto* diffuse = static_cast<const Ka_LightRGBAttr*>(light.findDiffuseAttr());
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->r, 0.1f);
    EXPECT_EQ(diffuse->g, 0.2f);
    EXPECT_EQ(diffuse->b, 0.3f);
    EXPECT_EQ(WriteText(light), lightText);

    std::string modelText = Fixture("lighting_model.txt");
    RecordStream ms(modelText);
    KaLightingModel model;
    model.read(ms.in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Indices(model.attributes), (std::vector<int> {1, 4, 5}));
    EXPECT_EQ(WriteText(model), modelText);
}

TEST_F(LightTest, LightWithoutAttributes)
{
    // The smallest complete record: id 3, on flag 1, and the 0 that ends the attribute list.
    // Without that 0 the read fails, as "3 1" does in ReadFailures.
    std::istringstream in("3 1 0");
    KaLight light;
    light.read(in);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(light.id, 3);
    EXPECT_TRUE(light.on);
    EXPECT_TRUE(light.attributes.empty());
}

TEST_F(LightTest, SpotExponentIsClipped)
{
    // Each text is id 4, on flag 1, a kind 104 attribute with exponent and cutoff, and the closing
    // 0. An exponent of -5 becomes 0 and 200 becomes 128, each with a warning, and the record
    // still reads to its end. The bounds 0 and 128 themselves pass without a message, so the range
    // is inclusive.
    struct Case {
        const char* text;
        float exponent;
        std::vector<std::string> messages;
    } cases[] = {
        {"4 1 104 -5 30 0", 0.0f,
            {"W:Warning while reading light id 4.\nSpot light exponent (-5.000000) should be between 0.0 and "
             "128.0.  Value clipped to 0.000000."}},
        {"4 1 104 200 30 0", 128.0f,
            {"W:Warning while reading light id 4.\nSpot light exponent (200.000000) should be between 0.0 and "
             "128.0.  Value clipped to 128.000000."}},
        {"4 1 104 0 30 0", 0.0f, {}},
        {"4 1 104 128 30 0", 128.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gMessageList.clear();
        std::istringstream in(c.text);
        KaLight light;
        light.read(in);
        auto* spot = static_cast<const KaLightSpotLightAttr*>(light.findSpotLightAttr());
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->exponent, c.exponent);
        EXPECT_EQ(spot->cutoff, 30.0f);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(LightTest, ReadFailures)
{
    // The on flag is 0 or 1, so both 2 and true fail. Kind 201 belongs to a lighting model and is
    // refused here, just as the lighting model below refuses a light's 101.
    ExpectReadMessages<KaLight>({
        {"3 1 201 1 0", "E:Invalid light attribute."},
        {"3 2 0", "E:Unable to read light on/off status."},
        {"3 true 0", "E:Unable to read light on/off status."},
        {"x", "E:Unable to read light id."},
        {"3 1 101 1 2", "E:Unable to read light color attribute."},
        {"3 1 102 1 2 3", "E:Unable to read light position attribute."},
        {"3 1 103 1", "E:Unable to read light spot direction attribute."},
        {"3 1 104 1", "E:Unable to read light spot light attribute."},
        {"3 1 2 1 1", "E:Unable to read light ambient attribute."},
        {"3 1", "E:Unable to read light attribute status."},
    });
    ExpectReadMessages<KaLightingModel>({
        {"1 1 101 1 1 1 0", "E:Unknown lighting model attribute type 101."},
        {"1 2 0", "E:Unable to read lighting model on/off status."},
        {"x", "E:Unable to read lighting model id."},
        {"1 0 2 1", "E:Unable to read lighting model ambient attribute."},
        {"1 0 201", "E:Unable to read lighting model local viewer attribute."},
        {"1 0 202 1", "E:Unable to read lighting model attenuation attribute."},
        {"1 0", "E:Unable to read lighting model attribute type."},
    });
}

TEST_F(LightTest, WritersSkipWhatRecordsCannotHold)
{
    KaLight light;
    light.id = 1;
    light.setToPointLight();
    // Five attributes are held but three are written: the ones with index 2 and 5 get no line in a
    // light record. Lines follow the order held, so indices 3, 1, 0 come out as kinds 102, 2, 101.
    EXPECT_EQ(Indices(light.attributes), (std::vector<int> {3, 1, 0, 2, 5}));
    EXPECT_EQ(WriteText(light),
        "I   1   0\n"
        "102   0.000000   0.000000   1.000000   1.000000\n"
        "2   0.000000   0.000000   0.000000\n"
        "101   1.000000   1.000000   1.000000\n"
        "0\n");
    KaLightingModel model;
    // A record has room for two of the three factors, so 0.25 does not appear in the text.
    model.addAttribute(KaLightAttenuationAttr(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(WriteText(model), "G   0   0\n202   1.000000   0.500000\n0\n");
}

// A value no reader reads back fails its record, with the record's own
// message, and nothing after it is written.
TEST_F(LightTest, WritersNameTheRecordThatFailed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::unique_ptr<Ka_LightAttr> attr;
        bool light;
        const char* message;
    };
    // Each nan sits in a value that gets written. For attenuation that is the second factor, since
    // a nan in the third would not reach the text.
    Case cases[] = {
        {std::make_unique<KaLightDiffuseAttr>(nan, 0, 0), true, "Unable to write color attribute data."},
        {std::make_unique<KaLightAmbientAttr>(0, nan, 0), true, "Unable to write ambient attribute data."},
        {std::make_unique<KaLightPosAttr>(0, 0, 0, nan), true, "Unable to write position attribute data."},
        {std::make_unique<KaLightSpotDirectionAttr>(0, 0, nan), true, "Unable to write spot direction attribute data."},
        {std::make_unique<KaLightSpotLightAttr>(0, nan), true, "Unable to write spot light attribute data."},
        {std::make_unique<KaLightAmbientAttr>(nan, 0, 0), false, "Unable to write ambient attribute data."},
        {std::make_unique<KaLightLocalViewerAttr>(nan), false, "Unable to write local viewer attribute data."},
        {std::make_unique<KaLightAttenuationAttr>(1, nan, 0), false, "Unable to write attenuation attribute data."},
    };
    for (const Case& c : cases) {
        gMessageList.clear();
        std::string text;
        if (c.light) {
            KaLight light;
            light.addAttribute(*c.attr);
            text = WriteText(light);
        } else {
            KaLightingModel model;
            model.addAttribute(*c.attr);
            text = WriteText(model);
        }
        // The header line also ends in 0, but behind spaces, so this pattern matches only a 0
        // alone on its line, the end of the attribute list. Its absence shows that writing stopped
        // at the failed attribute.
        EXPECT_EQ(text.find("\n0\n"), std::string::npos) << c.message;
        // The error about the number is raised first, so the one naming the attribute lies on top
        // of it.
        EXPECT_EQ(Messages(),
            (std::vector<std::string> {
                std::string("E:") + c.message, "E:Unable to write the number nan, which is not finite."}));
    }
}

TEST_F(LightTest, CopiesKeepTheirOwnKinds)
{
    KaLight light;
    light.id = 2;
    light.on = true;
    light.castsShadows = true;
    light.fixedToCamera = true;
    light.setToSpotLight();
    KaLight copy(light);
    EXPECT_EQ(copy.id, 2);
    EXPECT_TRUE(copy.on);
    EXPECT_TRUE(copy.fixedToCamera);
    EXPECT_FALSE(copy.castsShadows);
    EXPECT_EQ(Indices(copy.attributes), (std::vector<int> {3, 6, 7, 1, 0, 2}));
    EXPECT_EQ(copy.findAttenuationAttr(), nullptr);

    KaLightingModel model;
    model.addAttribute(KaLightAmbientAttr(0.1f, 0.2f, 0.3f));
    model.addAttribute(KaLightDiffuseAttr(1, 1, 1));
    model.addAttribute(KaLightAttenuationAttr(1.0f, 0.5f, 0.25f));
    KaLightingModel modelCopy(model);
    EXPECT_EQ(Indices(modelCopy.attributes), (std::vector<int> {1, 5}));
    auto* att = static_cast<const KaLightAttenuationAttr*>(modelCopy.attributes[1].get());
    EXPECT_EQ(att->quadratic, 0.25f);
    // The 9 marks the slot behind the packed data. pack() writes the kind and two factors, 202, 1
    // and 0.5, and returns the address after them. It must leave the 9 alone, although the copy
    // does hold the third factor.
    float packed[4] = {0, 0, 0, 9};
    EXPECT_EQ(att->pack(packed), packed + 3);
    EXPECT_EQ(std::vector<float>(packed, packed + 4), (std::vector<float> {202, 1.0f, 0.5f, 9}));
}

TEST_F(LightTest, AddAttributeByIndex)
{
    KaLight light;
    // A light has no place for a local viewer attribute, so this add leaves the list empty.
    light.addAttribute(KaLightLocalViewerAttr(1.0f));
    EXPECT_TRUE(light.attributes.empty());
    light.addAttribute(KaLightPosAttr(1, 0, 0, 1));
    light.addAttribute(KaLightPosAttr(2, 0, 0, 1));
    auto* first = static_cast<const KaLightPosAttr*>(light.findPositionAttr());
    EXPECT_EQ(first->x, 1.0f);

    KaLightingModel model;
    KaLightAmbientAttr odd(0.5f, 0.5f, 0.5f);
    // No attribute has index 9. The lighting model stores the colour as a diffuse attribute
    // instead: index and kind are those of diffuse, and the 0.5 values come from the argument.
    odd.index = 9;
    model.addAttribute(odd);
    ASSERT_EQ(model.attributes.size(), 1u);
    EXPECT_EQ(model.attributes[0]->index, Ka_LightAttr::DIFFUSE);
    EXPECT_EQ(model.attributes[0]->kind(), 101);
    EXPECT_EQ(static_cast<const Ka_LightRGBAttr*>(model.attributes[0].get())->r, 0.5f);
    EXPECT_EQ(model.findAttribute(), nullptr);
}

} // namespace
