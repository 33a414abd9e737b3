/*
 * Builds the free-base arm and the motions that the motion edit tests run on. The fixture reads
 * model and mapping; the node and tree structs hold it ahead of their KagAnim members, which are
 * constructed with its addresses.
 */
#include "anim_edit_helpers.h"

#include "modeldata/model_file_v2.h"
#include "toolkit/message_list.h"

#include <gtest/gtest.h>

#include <string>

FreeArmFixture::FreeArmFixture()
{
    KaInstallModelDataFormat();
    std::string dir = std::string(PIXREEL_TEST_DATA) + "/scene/";
    EXPECT_TRUE(model.readFile((dir + "arm.mdl").c_str()));
    EXPECT_TRUE(mapping.readFile(KtStr((dir + "free_arm.map").c_str()), true));
    EXPECT_FALSE(gMessageList.errorPending());
}

KaMotion MakeBaseMotion(const std::vector<BaseKey>& keys)
{
    KaMotion m;
    m.setSysVarCount(7);
    for (const BaseKey& k : keys) {
        KaFrame f(k.id, 7);
        // The array counts from 0, so values[0] is variable 1.
        f.values[0].value = k.x;
        f.values[1].value = k.y;
        f.values[2].value = k.z;
        m.appendFrame(f);
    }
    return m;
}

FreeArmNode::FreeArmNode(const KaMotion& m)
    : motion(m)
    , anim(&arm.model, &arm.mapping, nullptr, nullptr)
{
    anim.setMotion(&motion);
}

FreeArmTree::FreeArmTree(const KaMotion& r, const KaMotion& c, int offset)
    : rootMotion(r)
    , childMotion(c)
    , child(&arm.model, &arm.mapping, nullptr, nullptr)
    , root(&arm.model, &arm.mapping, nullptr, nullptr)
{
    child.setMotion(&childMotion);
    root.setMotion(&rootMotion);
    root.addChild(&child);
    child.setFrameOffset(offset);
}

// Cuts the link while both nodes still exist; members die afterwards, root before child.
FreeArmTree::~FreeArmTree() { root.removeChild(&child); }
