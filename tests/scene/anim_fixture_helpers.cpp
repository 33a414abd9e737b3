/*
 * Loads the scene test models and prints the global message list as text. The constructors check
 * with EXPECT because gtest's ASSERT macros cannot be used in a constructor, so a test runs on
 * after a failed read.
 */
#include "anim_fixture_helpers.h"

#include "modeldata/model_file_v2.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string dataPath(const char* name) { return std::string(PIXREEL_TEST_DATA) + "/scene/" + name; }

} // namespace

ArmFixture::ArmFixture()
{
    KaInstallModelDataFormat();
    EXPECT_TRUE(model.readFile(dataPath("arm.mdl").c_str()));
    EXPECT_TRUE(mapping.readFile(KtStr(dataPath("arm.map").c_str()), true));
    motion.readFile(dataPath("arm.mot").c_str());
    // This and the frame count check the motion read above.
    EXPECT_FALSE(gMessageList.errorPending());
    EXPECT_EQ(motion.frameCount(), 3);
}

PropFixture::PropFixture()
{
    KaInstallModelDataFormat();
    EXPECT_TRUE(model.readFile(dataPath("prop.mdl").c_str()));
}

std::string messages()
{
    std::string all;
    for (KtMessage* m = gMessageList.top(); m; m = m->next())
        all += std::string(m->isWarning() ? "W: " : "E: ") + m->text().c_str() + "\n";
    return all;
}
