// Readers and writers of the exchange and Wavefront formats, the imports
// into models, mappings and motions, and the model and mapping operations
// they repeat, which must grow with their input, not with its square: each
// case runs at two sizes ten times apart and prints the ratio of the times
// (near 10 for linear work). An argument runs only the cases whose name
// holds it.

#include "bench/scaling_report.h"
#include "exchange/amc.h"
#include "exchange/asf.h"
#include "exchange/bvh.h"
#include "exchange/convert/amc_import.h"
#include "exchange/convert/bvh_convert.h"
#include "exchange/convert/htr_convert.h"
#include "exchange/htr.h"
#include "model/model.h"
#include "motion/body_map.h"
#include "motion/mapping.h"
#include "motion/motion.h"
#include "toolkit/message_list.h"
#include "wavefront/obj_model.h"
#include "wavefront/skin_import.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times the reading alone: the text of each size is made once.
std::function<void(int)> Reading(std::string (*make)(int), void (*read)(std::istream&))
{
    auto texts = std::make_shared<std::map<int, std::string>>();
    return [=](int n) {
        std::string& text = (*texts)[n];
        if (text.empty())
            text = make(n);
        std::istringstream in(text);
        read(in);
        if (KtFlushMessages())
            std::exit(1);
    };
}

void ReadBVH(std::istream& in)
{
    KaBVH bvh;
    bvh.read(in);
}

std::string BVHFrames(int n)
{
    std::string text = "HIERARCHY\nROOT A\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\nMOTION\nFrames: "
        + std::to_string(n) + "\nFrame Time: 0.01\n";
    for (int i = 0; i < n; ++i)
        text += "1.5\n";
    return text;
}

std::string BVHRoots(int n)
{
    std::string text = "HIERARCHY\n";
    for (int i = 0; i < n; ++i)
        text += "ROOT R" + std::to_string(i)
            + "\n{\nOFFSET 0 1 0\nCHANNELS 1 Zrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\n";
    text += "MOTION\nFrames: 1\nFrame Time: 0.01\n";
    for (int i = 0; i < n; ++i)
        text += "0 ";
    return text + "\n";
}

void ReadHTR(std::istream& in)
{
    KaHTR htr;
    htr.read(in, 0);
}

// A chain of segments, each with its base position and a motion of one
// frame.
std::string HTRSegments(int n)
{
    std::string text = "[Header]\nNumSegments " + std::to_string(n)
        + "\nNumFrames 1\nCalibrationUnits mm\nRotationUnits Degrees\nEulerRotationOrder ZYX\n"
          "[SegmentNames&Hierarchy]\nS0\tGLOBAL\n";
    for (int i = 1; i < n; ++i)
        text += "S" + std::to_string(i) + "\tS" + std::to_string(i - 1) + "\n";
    text += "[BasePosition]\n";
    for (int i = 0; i < n; ++i)
        text += "S" + std::to_string(i) + "\t0\t10\t0\t0\t0\t0\t10\n";
    for (int i = 0; i < n; ++i)
        text += "[S" + std::to_string(i) + "]\n1\t0\t0\t0\t5\t0\t0\t1\n";
    return text;
}

void ReadObj(std::istream& in)
{
    KaWFModel model;
    model.readStream(in, false);
}

std::string ObjDistinctGroups(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "g group" + std::to_string(i) + "\nv 0 0 0\n";
    return text;
}

// One group line naming every group, then vertices that all belong to them.
std::string ObjGroupNamesThenVertices(int n)
{
    std::string text = "g";
    for (int i = 0; i < n; ++i)
        text += " group" + std::to_string(i);
    text += "\n";
    for (int i = 0; i < n; ++i)
        text += "v 0 0 0\n";
    return text;
}

// A version 2.1 skeleton of n bones, each below the one before it (a chain)
// or all below the root (flat).
std::string ASFText(int n, bool chain)
{
    std::string text = ":version 2.1\n:units\n  mass kg\n  length in\n  angle deg\n:root\n  axis xyz\n"
                       "  order tx ty tz rx ry rz\n  position 0 0 0\n  orientation 0 0 0\n:bonedata\n";
    for (int i = 0; i < n; ++i)
        text += "  begin\n    name b" + std::to_string(i)
            + "\n    direction 0 1 0\n    length 1\n    axis 0 0 20 xyz\n    dof rx ry rz\n"
              "    limits (-160 20) (-inf inf) (-45 45)\n  end\n";
    text += ":hierarchy\n  begin\n    root b0";
    for (int i = 1; i < n; ++i)
        text += (chain ? "\n    b" + std::to_string(i - 1) + " b" : " b") + std::to_string(i);
    return text + "\n  end\n";
}

std::string ASFChain(int n) { return ASFText(n, true); }
std::string ASFFlat(int n) { return ASFText(n, false); }

void ReadASF(std::istream& in)
{
    KaASF asf;
    asf.read(in, KtStr("/"));
}

void ReadAndWriteASF(std::istream& in)
{
    KaASF asf;
    asf.read(in, KtStr("/"));
    std::ostringstream out;
    asf.write(out);
}

// One sample of a version 2.1 motion whose one node line holds n channel
// pairs.
std::string AMCChannelPairs(int n)
{
    std::string text = ":version 2.1\n:fully-specified-by-channel\n:samples\n1\nroot";
    for (int i = 0; i < n; ++i)
        text += " c" + std::to_string(i) + "=" + std::to_string(i % 360) + ".25";
    return text + "\n";
}

void ReadAMC(std::istream& in)
{
    KaAMC amc;
    amc.read(in, KtStr("/"));
}

// Times the import alone: the input of each size is read once.
template <class Input> std::function<void(int)> Importing(void (*make)(Input&, int), void (*import)(Input&))
{
    auto inputs = std::make_shared<std::map<int, std::unique_ptr<Input>>>();
    return [=](int n) {
        std::unique_ptr<Input>& input = (*inputs)[n];
        if (!input) {
            input.reset(new Input);
            make(*input, n);
        }
        import(*input);
        if (KtFlushMessages())
            std::exit(1);
    };
}

void MakeHTR(KaHTR& htr, int n)
{
    std::istringstream in(HTRSegments(n));
    htr.read(in, 0);
}

void ImportHTR(KaHTR& htr)
{
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportHTR(model, mapping, motion, htr);
}

// Joints in a tree of three children each, three rotations and an end site
// per leaf, two frames.
void MakeBVH(KaBVH& bvh, int n)
{
    std::string text = "HIERARCHY\n";
    std::function<void(int)> joint = [&](int i) {
        text += std::string(i == 0 ? "ROOT" : "JOINT") + " J" + std::to_string(i)
            + "\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
        for (int c = 3 * i + 1; c <= 3 * i + 3 && c < n; ++c)
            joint(c);
        if (3 * i + 1 >= n)
            text += "End Site\n{\nOFFSET 0 1 0\n}\n";
        text += "}\n";
    };
    joint(0);
    text += "MOTION\nFrames: 2\nFrame Time: 0.01\n";
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3 * n; ++c)
            text += "1.5 ";
        text += "\n";
    }
    std::istringstream in(text);
    bvh.read(in);
}

void ImportBVH(KaBVH& bvh)
{
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaImportBVH(model, mapping, motion, bvh, true, 1.0f);
}

struct ASFAndAMC {
    KaASF asf;
    KaAMC amc;
};

// Bones in a tree of four children each under the root, and two samples
// of them all.
void MakeASFAndAMC(ASFAndAMC& data, int n)
{
    std::string text = ":version 2.1\n:units\n  mass kg\n  length in\n  angle deg\n:root\n  axis xyz\n"
                       "  order tx ty tz rx ry rz\n  position 0 0 0\n  orientation 0 0 0\n:bonedata\n";
    for (int i = 0; i < n; ++i)
        text += "  begin\n    name b" + std::to_string(i)
            + "\n    direction 0 1 0\n    length 1\n    axis 0 0 20 xyz\n    dof rx ry rz\n  end\n";
    text += ":hierarchy\n  begin\n";
    for (int i = 0; i < n; ++i)
        text += (i < 4 ? "    root" : "    b" + std::to_string((i - 4) / 4)) + " b" + std::to_string(i) + "\n";
    std::istringstream skeleton(text + "  end\n");
    data.asf.read(skeleton, KtStr("/"));
    std::string motion = ":version 2.1\n:units\n  length in\n  angle deg\n:samples\n";
    for (int s = 1; s <= 2; ++s) {
        motion += std::to_string(s) + "\nroot 0 0 0 0 0 0\n";
        for (int i = 0; i < n; ++i)
            motion += "b" + std::to_string(i) + " 1 2 3\n";
    }
    std::istringstream in(motion);
    data.amc.read(in, KtStr("/"));
}

void ImportASFAndAMC(ASFAndAMC& data)
{
    KaModel model;
    KaMapping mapping;
    KaMotion motion;
    KaAMC amc = data.amc;
    KaImportASFAndAMC(model, mapping, motion, data.asf, amc);
}

// Body maps of six variables each for bodies 1 to n.
struct BodyMaps {
    std::vector<KaExtBodyMap> maps;
};

void MakeBodyMaps(BodyMaps& data, int n)
{
    data.maps.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        data.maps[size_t(i)].bodyId = i + 1;
        for (int dof = 1; dof <= 6; ++dof)
            data.maps[size_t(i)].appendSimple(dof, 6 * i + dof);
    }
}

void AddBodyMaps(BodyMaps& data)
{
    KaMapping mapping;
    for (const KaExtBodyMap& map : data.maps)
        mapping.addBodyMap(map);
}

// A model of n bodies, each found by its name once.
struct NamedBodies {
    KaModel model;
    std::vector<std::string> names;
};

void MakeNamedBodies(NamedBodies& data, int n)
{
    data.model.addReferenceBody();
    for (int i = 1; i <= n; ++i)
        data.model.addBody(i, (i - 1) / 2, ("body" + std::to_string(i)).c_str(), KtCoordSystem());
    for (int i = 0; i < n; ++i)
        data.names.push_back("body" + std::to_string(i + 1));
}

void FindBodies(NamedBodies& data)
{
    // A rename, so that every run makes the name index anew, as the first
    // look-up in a new model does.
    KaBody* first = data.model.body(1);
    first->setName(*first->name());
    for (const std::string& name : data.names)
        if (!data.model.findBody(name.c_str()))
            std::exit(1);
}

// An OBJ skin of n groups over a model of n bodies (body i below body i / 2),
// each group one face of its own vertices in one of two materials, and one
// group that names no body. The files and models are made once per size and
// the files removed at the end.
struct SkinCase {
    std::string dir;
    std::map<int, KaModel> models;

    ~SkinCase()
    {
        for (const auto& m : models)
            unlink(obj(m.first).c_str());
        unlink((dir + "/skin.mtl").c_str());
        rmdir(dir.c_str());
    }
    std::string obj(int n) const { return dir + "/skin" + std::to_string(n) + ".obj"; }
    const KaModel& model(int n)
    {
        if (dir.empty()) {
            char name[] = "/tmp/pixreel-bench-XXXXXX";
            if (!mkdtemp(name))
                std::exit(1);
            dir = name;
            std::ofstream(dir + "/skin.mtl") << "newmtl m0\nKd 1 0 0\nnewmtl m1\nKd 0 1 0\n";
        }
        if (models.count(n))
            return models[n];
        KaModel& model = models[n];
        std::ofstream out(obj(n));
        out << "mtllib skin.mtl\n";
        model.addReferenceBody();
        KtCoordSystem t;
        t.setDiagonal(1.0f);
        t.setTranslation(KtPoint(0, 1, 0));
        for (int i = 1; i <= n; ++i) {
            const std::string body = "b" + std::to_string(i);
            model.addBody(i, i / 2, body.c_str(), t);
            out << "g " << body << "\nusemtl m" << i % 2 << "\nv " << i << " 0 0\nv " << i << " 1 0\nv " << i
                << " 0 1\nf -3 -2 -1\n";
        }
        out << "g loose\nf 1 2 3\n";
        return model;
    }
};

std::function<void(int)> SkinImport()
{
    auto files = std::make_shared<SkinCase>();
    return [=](int n) {
        KaModel model(files->model(n));
        KaImportSkinFile(model, files->obj(n).c_str(), KtStr(), "", "", "", 1.0f, "", nullptr, true, true);
        const bool failed = gMessageList.errorPending();
        if (failed)
            KtFlushMessages();
        gMessageList.clear();
        if (failed)
            std::exit(1);
    };
}
} // namespace

int main(int argc, char** argv)
{
    const char* only = argc == 2 ? argv[1] : nullptr;
    ReportScaling(only, "BVH frames of one channel", 100000, Reading(BVHFrames, ReadBVH));
    ReportScaling(only, "BVH roots", 10000, Reading(BVHRoots, ReadBVH));
    ReportScaling(only, "HTR segments", 10000, Reading(HTRSegments, ReadHTR));
    ReportScaling(only, "OBJ distinct groups", 10000, Reading(ObjDistinctGroups, ReadObj));
    ReportScaling(only, "OBJ group names, then vertices", 2500, Reading(ObjGroupNamesThenVertices, ReadObj));
    ReportScaling(only, "ASF read, bones in a chain", 1000, Reading(ASFChain, ReadASF));
    ReportScaling(only, "ASF read, flat bones", 1000, Reading(ASFFlat, ReadASF));
    ReportScaling(only, "ASF write, bones in a chain", 1000, Reading(ASFChain, ReadAndWriteASF));
    // The smaller size already outgrows the caches, so that the ratio shows
    // the growth of the work rather than the step from cache to memory.
    ReportScaling(only, "AMC channel pairs on one line", 30000, Reading(AMCChannelPairs, ReadAMC));
    // The imports hold a few kilobytes of model, mapping and motion per body:
    // below some thousands of bodies the smaller size still fits the caches.
    ReportScaling(only, "HTR import, segments", 8000, Importing(MakeHTR, ImportHTR));
    ReportScaling(only, "BVH import, joints", 8000, Importing(MakeBVH, ImportBVH));
    ReportScaling(only, "ASF and AMC import, bones", 8000, Importing(MakeASFAndAMC, ImportASFAndAMC));
    ReportScaling(only, "KaMapping::addBodyMap, N times", 5000, Importing(MakeBodyMaps, AddBodyMaps));
    ReportScaling(only, "KaModel::findBody, N times", 1000, Importing(MakeNamedBodies, FindBodies));
    ReportScaling(only, "OBJ skin import, groups", 8000, SkinImport());
    return 0;
}
