// Faults that fuzzing found in the motion readers, each pinned by the input
// that showed it.
#include "motion/anim_file.h"
#include "motion/body_scaling.h"
#include "motion/mapping.h"
#include "motion/motion.h"

#include "tests/toolkit/scratch_dir.h"
#include "toolkit/string_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

const std::string kAnimHeader = "Kor Animation File\nv1.00\n";

// A trailing number in a user tag picks the n-th entry and creates the ones
// before it: "MODEL3333333333: a" used to create two billion nodes.
TEST(ReaderFaults, HugeIndexInAUserTagIsRefused)
{
    struct Case {
        std::string entry;
        const char* error; // null: read
    } cases[] = {
        {"MODEL3333333333333333333333: b.mdl\n", "Too large an index in the tag 'MODEL3333333333333333333333'."},
        {"A600.B600: x\n", "Too large an index in the tag 'A600.B600'."}, {"LIGHT1000.COLOR: 1 0 0\n", nullptr},
        {"X2000.DATA {\n  A: 1\n}\n", "Too large an index in the tag 'X2000.DATA'."},
        {"DATA2000 {\n  A: 1\n}\n", nullptr}, // a block's own tag is taken whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        gMessageList.clear();
        KaAnimData data;
        const std::string text = kAnimHeader + c.entry;
        KtISStream in(text.c_str());
        data.read(in);
        std::vector<std::string> texts = MessageTexts();
        gMessageList.clear();
        if (!c.error) {
            EXPECT_EQ(texts, std::vector<std::string>());
            continue;
        }
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Unable to read user defined data.");
        EXPECT_EQ(texts[1], c.error);
    }
    // The index picks the n-th entry and leaves the ones before it empty.
    KaAnimData data;
    const std::string text = kAnimHeader + "LIGHT3.COLOR: 1 0 0\n";
    KtISStream in(text.c_str());
    data.read(in);
    EXPECT_FALSE(gMessageList.hasMessages());
    ASSERT_NE(data.findUserTag("LIGHT3.COLOR"), nullptr);
    EXPECT_EQ(data.findUserTag("LIGHT3.COLOR")->value, "1 0 0");
    EXPECT_EQ(data.findUserTag("LIGHT2.COLOR"), nullptr);
}

// A first line that never ends, like /dev/zero; counts what was taken.
class EndlessLine : public std::streambuf {
public:
    long long taken() const { return mTaken; }

protected:
    int_type underflow() override
    {
        mChunk.assign(4096, 'x');
        mTaken += 4096;
        setg(&mChunk[0], &mChunk[0], &mChunk[0] + mChunk.size());
        return traits_type::to_int_type('x');
    }

private:
    std::string mChunk;
    long long mTaken = 0;
};

// The first line was read whole before its length was checked: a line that
// never ends exhausted memory.
TEST(ReaderFaults, EndlessFirstLineIsRefusedAfterItsLimit)
{
    struct Case {
        const char* name;
        std::function<void(std::istream&)> read;
        const char* message; // the oldest one
    } cases[] = {
        {"description", [](std::istream& in) { KaAnimData().read(in); }, "Unable to read from file."},
        {"mapping", [](std::istream& in) { KaMapping().read(in, false); }, "Error reading file."},
        {"scaling", [](std::istream& in) { KaBodyScalingSet().read(in, false); }, "Unable to read from file."},
        {"motion", [](std::istream& in) { KaMotion().read(in); }, "Error reading file."},
        {"prediction", [](std::istream& in) { KaMotion().readPrediction(in); }, "Error reading file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        EndlessLine endless;
        std::istream in(&endless);
        c.read(in);
        std::vector<std::string> texts = MessageTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), c.message);
        EXPECT_LE(endless.taken(), 4096) << "no more than the first chunk is read";
    }
    gMessageList.clear();
}

// Faults the round-trip harnesses found: what a writer wrote did not read
// back as it was. Each input is now refused on reading or on writing, or
// written so that it reads back.
TEST(ReaderFaults, DescriptionsRoundTripOrAreRefused)
{
    struct Case {
        const char* name;
        std::string entries;
        const char* refusedOnRead; // the newest message, or null
        const char* written = nullptr; // otherwise a piece of what is written
    } cases[] = {
        {"NUL byte in a path", std::string("ASF:\0a.asf\n", 12), "The entry 'ASF' holds a NUL byte."},
        {"indexed tag named after a keyword", "FRAME_RATE1: at24\n",
            "The tag 'FRAME_RATE1' would be written as a keyword of the description."},
        {"tag path ending in '.'", "MOTION.: Y\n",
            "The tag 'MOTION.' would be written as a keyword of the description."},
        {"blank before an index", "SKIN_LIST 2: x\n",
            "A part of the tag 'SKIN_LIST 2' cannot be written as a tag of its own."},
        {"brace in a tag", "LIGH{O.N: Y\n", "A part of the tag 'LIGH{O.N' cannot be written as a tag of its own."},
        {"empty first part", ".MOTION: walk.mot\n",
            "A part of the tag '.MOTION' cannot be written as a tag of its own."},
        {"value ending in a brace", "AUDIO :{\n", "The value of the entry 'AUDIO' ends in '{'."},
        {"brace before a comment", "AU12.TFSET: {#  x NAME_FILTER {# RE\n",
            "The value of the entry 'AU12.TFSET' ends in '{'."},
        {"brace as a body name", "TIMECODE_STREAM {\n NAME: film\n BODIES {\n a }\n }\n}\n",
            "Invalid body name \"}\" in BODIES."},
        {"indexed vector tag", "ROTATION615 :9 y\n",
            "The tag 'ROTATION615' would be written as a keyword of the description."},
        // Nothing was left once ".gz" was taken off, and "MOTION: " reads as no motion.
        {"compression suffix alone", "MOTION: .gz\nMODEL: a.mdl\n", nullptr, "\nMODEL: a.mdl\n"},
        {"frame rate beyond the float range", "FRAME_RATE: 1e39\n", "Invalid value \"1e39\" for FRAME_RATE."},
        {"skipped entries", "FACTO3: x\nFACTO5: y\n", nullptr, "FACTO: x\nFACTO2: y\n"},
        {"notes with a lone CR before a closing brace", "NOTES {\nAUDIO {\nX: 1\r}\n}\n", nullptr,
            "NOTES {\nAUDIO {\nX: 1\n}\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        KaAnimData data;
        const std::string text = kAnimHeader + c.entries;
        std::istringstream in(text);
        data.read(in);
        std::vector<std::string> texts = MessageTexts();
        if (c.refusedOnRead) {
            ASSERT_FALSE(texts.empty());
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.refusedOnRead), texts.end())
                << testing::PrintToString(texts);
            continue;
        }
        ASSERT_TRUE(texts.empty()) << testing::PrintToString(texts);
        std::ostringstream first;
        data.write(first);
        KaAnimData back;
        std::istringstream again(first.str());
        back.read(again);
        EXPECT_FALSE(gMessageList.hasMessages()) << first.str();
        std::ostringstream second;
        back.write(second);
        EXPECT_EQ(second.str(), first.str());
        EXPECT_NE(first.str().find(c.written), std::string::npos) << first.str();
    }
    // Values that read but that their line cannot hold are refused when
    // written.
    const char* const kUnheld = "The animation holds a value with a line break, a final backslash, a final '{' or "
                                "white space at either end, which its line cannot hold.";
    const struct {
        const char* name;
        const char* entries;
        const char* refused;
    } unwritable[] = {
        {"line break from a continued line", "NOTE: one\\\ntwo\n", kUnheld},
        // Once ".Z" is taken off, the backslash joined the next line to it.
        {"final backslash", "MODEL:dl\\.Z\n", kUnheld},
        // Once ".gz" is taken off, the blank was trimmed on reading back.
        {"final blank", "MODEL: a .gz\n", kUnheld},
        {"final form feed", "MODEL: a\f.gz\n", kUnheld},
        {"final brace", "MODEL: a{.gz\n", kUnheld},
        {"skin name with a line break",
            "ASF: a.asf\nADDITIONAL_SKINS {\n SKIN {\n  PATH: a.obj\n  NAME: a\\\nMOTION: b\n  LINK: l\n }\n}\n",
            kUnheld},
        {"skin name filter with a line break",
            "ASF: a.asf\nADDITIONAL_SKINS {\n SKIN {\n  PATH: a.obj\n  NAME: a\n  LINK: l\n  NAME_FILTER {\n"
            "   REPLACE_PREFIX: \"a\\\n\"\n   WITH_PREFIX: \"\"\n  }\n }\n}\n",
            kUnheld},
        // Notes read from a line, written as a block.
        {"notes with a CR", "NOTES: a\rb\n", "The animation holds notes that would read back as other notes."},
        {"notes that are a comment", "NOTES: # x\n", "The animation holds notes that would read back as other notes."},
        {"notes that close a block", "NOTES: }\n", "The animation holds notes that would read back as other notes."},
        // "$D$D" looks up "D$D", then "D": the "$D" left would be expanded
        // on reading back.
        {"path that expands again", "MOTION: $PIXREEL_FAULT_DIR$PIXREEL_FAULT_DIR/walk.mot\n",
            "The animation holds a path that would name another file when read back."},
    };
    setenv("PIXREEL_FAULT_DIR", "/u", 1);
    for (const auto& c : unwritable) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        KaAnimData data;
        std::istringstream in(kAnimHeader + c.entries);
        data.read(in);
        ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
        std::ostringstream out;
        data.write(out);
        ASSERT_FALSE(MessageTexts().empty());
        EXPECT_EQ(MessageTexts().back(), c.refused);
    }
    unsetenv("PIXREEL_FAULT_DIR");
    gMessageList.clear();
}

// A scaling value that fills its 15-character field ran into the one
// before it: "0.0000001111111168.000000" read back as other numbers.
TEST(ReaderFaults, WideScalingValuesKeepTheirBlank)
{
    gMessageList.clear();
    std::istringstream in("Kor Graphic Scaling File\nv1.00\n0 0 3\n7\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n0\n0 3\n"
                          "1111111168 -1111111106560 0\n");
    KaBodyScalingSet set;
    set.read(in, false);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    std::ostringstream out;
    set.write(out);
    std::istringstream back(out.str());
    KaBodyScalingSet again;
    again.read(back, false);
    ASSERT_FALSE(gMessageList.hasMessages()) << out.str();
    EXPECT_EQ(again.get(3)->originCorrection, set.get(3)->originCorrection) << out.str();
    set.clear();
    again.clear();
}

// An INCLUDE file name that its line cannot hold was written as it was and
// read back as another name, or as a block: a name cut at a NUL byte just
// after '{', a name continued onto the next line by a trailing backslash.
TEST(ReaderFaults, IncludeFileNamesThatCannotBeWrittenBackAreRefused)
{
    const std::string mapping = "Kor Graphic Mapping File\nv1.0\n1\n1\n1\n1 2 3 6 5 4\n1\n0\n0\n0\n0\n0\n";
    const std::string scaling = "Kor Graphic Scaling File\nv1.00\n0 0 \n";
    const std::string nul("part{{\0{x\n", 10);
    // Expansion stops after 64 substitutions, so that the 65th reference
    // was expanded only when the written name was read again.
    ScopedEnv part("PIXREEL_TEST_PART", "p");
    std::string many;
    for (int i = 0; i < 65; ++i)
        many += "$PIXREEL_TEST_PART/";
    struct Case {
        const char* name;
        std::string text;
        bool isMapping;
        bool refused; // or reads and round-trips
    } cases[] = {
        {"mapping, NUL after a brace", mapping + "INCLUDE {\n  FILE_NAME: " + nul + "}\nEND:\n", true, true},
        {"mapping, continued line", mapping + "INCLUDE {\n  FILE_NAME: E\\\\\\\\\\\\\\\\\n SET: 18\n}\nEND:\n", true,
            true},
        {"mapping, plain name", mapping + "INCLUDE {\n  FILE_NAME: part.map\n}\nEND:\n", true, false},
        {"scaling, continued line", scaling + "INCLUDE {\n  FILE_NAME: E\\\\\\\\\\\\\\\\\n SET: 18\n}\n", false, true},
        {"scaling, NUL after a brace", scaling + "INCLUDE {\n  FILE_NAME: " + nul + "}\n", false, true},
        {"scaling, references left unexpanded", scaling + "INCLUDE {\n  FILE_NAME: " + many + "\n}\n", false, true},
        {"mapping, references left unexpanded", mapping + "INCLUDE {\n  FILE_NAME: " + many + "\n}\nEND:\n", true,
            true},
        {"scaling, plain name", scaling + "INCLUDE {\n  FILE_NAME: part.scl\n}\n", false, false},
        // The NUL cut the name after a brace and a comment, which open a
        // block when the name is written on its line.
        {"scaling, brace before a comment",
            scaling + "INCLUDE {\n  FILE_NAME: part {  #c|" + std::string(1, '\0') + "x LUDE {\n 20\n}\n}\n", false,
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gMessageList.clear();
        // Reads the text without resolving includes and writes what it read.
        auto readAndWrite = [&](const std::string& text) {
            std::istringstream in(text);
            std::ostringstream out;
            if (c.isMapping) {
                KaMapping m;
                m.read(in, false);
                m.write(out);
            } else {
                KaBodyScalingSet set;
                set.read(in, false);
                set.write(out);
                set.clear();
            }
            return out.str();
        };
        const std::string first = readAndWrite(c.text);
        std::vector<std::string> texts = MessageTexts();
        if (c.refused) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "Invalid value for FILE_NAME.") << testing::PrintToString(texts);
            continue;
        }
        ASSERT_TRUE(texts.empty()) << testing::PrintToString(texts);
        EXPECT_EQ(readAndWrite(first), first);
        EXPECT_FALSE(gMessageList.hasMessages()) << first;
    }
    gMessageList.clear();
}

// A slider name read from the middle of a line, "#64", was written at the
// start of its own line, where it reads back as a comment.
TEST(ReaderFaults, SliderNamesThatWouldNotReadBackAreRefused)
{
    for (const char* name : {"#64", "a{", "}"}) {
        SCOPED_TRACE(name);
        gMessageList.clear();
        const std::string text = std::string("Kor Graphic Mapping File\nv1.0\n5\n0\nBLEND_EFFECT_MAP {\n"
                                             "  SLIDER_GROUP: face\n  SLIDERS {\n    smile 4 ")
            + name + " 5\n  }\n}\nEND:\n";
        std::istringstream in(text);
        KaMapping mapping;
        mapping.read(in, false);
        std::vector<std::string> texts = MessageTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                      std::string("Invalid slider name \"") + name + "\" in SLIDERS section."),
            texts.end())
            << testing::PrintToString(texts);
    }
    gMessageList.clear();
}

// "MODEL: walk.m.Z.gz" lost ".gz" on reading and was written as
// "walk.m.Z", which lost ".Z" on the next reading.
TEST(ReaderFaults, CompressionSuffixesAreStrippedAllAtOnce)
{
    gMessageList.clear();
    KaAnimData data;
    std::istringstream in(kAnimHeader + "MODEL: walk.m.Z.gz\nMOTION: walk.mot.gz.gz\n");
    data.read(in);
    ASSERT_FALSE(gMessageList.hasMessages()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(std::string(data.modelFile.path.c_str()), "walk.m");
    EXPECT_EQ(std::string(data.motionFile.path.c_str()), "walk.mot");
    std::ostringstream first;
    data.write(first);
    KaAnimData back;
    std::istringstream again(first.str());
    back.read(again);
    std::ostringstream second;
    back.write(second);
    EXPECT_EQ(second.str(), first.str());
    gMessageList.clear();
}

} // namespace
