// A skin of several hundred groups over a model of as many bodies, compared
// with the model that the import built before it was made to grow with its
// input: the same bodies, ids, materials, polygons, vertices and messages.

#include "wavefront/skin_import.h"

#include "model/body.h"
#include "model/material.h"
#include "model/model.h"
#include "model/polygon.h"
#include "tests/wavefront/skin_helpers.h"
#include "tests/wavefront/wavefront_helpers.h"
#include "wavefront/skin_materials.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

const int kBodies = 300;

// Body i below body i / 3, moved and, every seventh, turned a quarter about
// z, so that going into body coordinates takes the whole chain of parents.
void AddBodies(KaModel& model)
{
    model.addReferenceBody();
    for (int i = 1; i <= kBodies; ++i) {
        KtCoordSystem t = Translation(float(i % 7), 1, -float(i % 5));
        if (i % 7 == 0) {
            t(0, 0) = 0;
            t(0, 1) = 1;
            t(1, 0) = -1;
            t(1, 1) = 0;
        }
        model.addBody(i, i / 3, ("b" + std::to_string(i)).c_str(), t);
    }
}

// Groups named as the bodies, some with the prefix L_ that the import
// removes, some twice, some in pairs or repeated on one line, 30 that name
// no body; faces that share vertices, carry texture coordinates, repeat a
// position, name a material the library lacks; lines, and, when asked, a
// B-spline surface in a group of a body.
std::string SkinText(bool surface)
{
    std::ostringstream out;
    out << "mtllib skin.mtl\n";
    out << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n";
    out << "f 1 2 3\nf 1/1 2/2 3/3\n";
    const char* materials[] = {"red", "green", "tex", "nowhere"};
    for (int i = 1; i <= kBodies + 30; ++i) {
        const std::string body = "b" + std::to_string(i);
        if (i > kBodies)
            out << "g extra" << i << "\n";
        else if (i % 10 == 1)
            out << "g L_" << body << "\n";
        else if (i % 10 == 2)
            out << "g " << body << " b" << i / 2 << "\n";
        else if (i % 10 == 3)
            out << "g " << body << " " << body << "\n";
        else
            out << "g " << body << "\n";
        out << "usemtl " << materials[i % 4] << "\n";
        const float x = float(i) * 0.25f;
        out << "v " << x << " 0 1\nv " << x << " 1 1\nv " << x << " 1 2\nv " << x << " 0 2\n";
        out << "f -4 -3 -2 -1\n";
        if (i % 3 == 0)
            out << "f -4/1 -3/2 -2/3\n";
        if (i % 10 == 4)
            out << "f -4 -3 -3 -2\n";
        if (i % 4 == 0)
            out << "f -1 1 2\n";
        if (i % 5 == 0)
            out << "l -4 -3\n";
        if (i % 50 == 0)
            out << "g b" << i / 5 << "\n"
                << "f -2 -1 3\n";
    }
    if (surface)
        out << "g b40\ncstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 4 5\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n";
    out << "g\nf 4 5 6\n";
    return out.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Enough digits to tell every float apart.
std::string Num(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

void DumpVertex(std::ostream& out, const KaVertex& v) { out << " " << Num(v.x) << "," << Num(v.y) << "," << Num(v.z); }

// Everything of the model that the import sets, and the messages.
std::string Dump(const KaModel& model)
{
    std::ostringstream out;
    for (const KaBody* b : model.bodies)
        if (b) {
            KtCoordSystem t;
            b->getTransform(t);
            out << "body " << b->id() << " " << b->parentId() << " " << b->name()->c_str() << " "
                << b->polygons().count() << " " << b->texturedPolygons().count() << " " << b->tmeshes().count() << " "
                << b->texturedTMeshes().count() << " T";
            for (int k = 0; k < 16; ++k)
                out << " " << Num(t.m[k]);
            out << "\n";
        }
    for (const KaMaterial* m : KtListRange<KaMaterial*>(model.materials)) {
        // The material's own record, whose stream it leaves in fixed notation.
        std::ostringstream record;
        m->write(record);
        out << "material " << m->id << " " << record.str();
        for (const KaTexture& t : m->textures)
            out << "texture " << t.type << " " << t.fileName.c_str() << "\n";
    }
    for (const KaPolygon* p : model.polygons) {
        out << "polygon " << p->bodyId << " " << p->materialId << ":";
        for (const KaVertex& v : p->vertices)
            DumpVertex(out, v);
        out << "\n";
    }
    for (const KaTexturedPolygon* p : model.texturedPolygons) {
        out << "textured " << p->bodyId << " " << p->materialId << ":";
        for (const KaVertex& v : p->vertices)
            DumpVertex(out, v);
        for (const KaTextureCoords& c : p->textureCoords)
            out << " " << Num(c.s) << "," << Num(c.t);
        out << "\n";
    }
    out << "elements " << model.polygons.size() << " " << model.texturedPolygons.size() << " " << model.tmeshes.size()
        << " " << model.texturedTMeshes.size() << "\n";
    for (const KtMessage* m = gMessageList.top(); m; m = m->next())
        out << (m->isWarning() ? "warning " : "error ") << m->text().c_str() << "\n";
    return out.str();
}

class SkinDistributionTest : public WavefrontTest {
protected:
    void SetUp() override
    {
        WavefrontTest::SetUp();
        gMissingMaterialNames.clear();
    }
};

TEST_F(SkinDistributionTest, ManyGroupsGiveTheModelOfBefore)
{
    ScratchDir dir;
    dir.write("skin.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\nNs 10\nnewmtl tex\nmap_Kd skin.png\n");
    std::string dump;
    // The whole model, and the subtree of one body.
    for (const char* link : {static_cast<const char*>(nullptr), "b2"}) {
        const std::string obj = dir.write("skin.obj", SkinText(!link));
        KaModel model;
        AddBodies(model);
        KtPath library;
        KaImportSkinFile(model, obj.c_str(), KtStr(link), "L_", "", "", 2.0f, "", &library, true, true);
        dump += std::string("import ") + (link ? link : "all") + " " + library.path.c_str() + "\n" + Dump(model);
        gMessageList.clear();
    }
    dump = Replaced(dump, dir.path(), "<dir>");
    std::ifstream golden(WavefrontFixture("skin_distribution/model.txt"));
    ASSERT_TRUE(golden);
    std::ostringstream expected;
    expected << golden.rdbuf();
    const std::vector<std::string> want = Lines(expected.str()), got = Lines(dump);
    for (size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
}

} // namespace
