// The OBJ writer: vertices with the group lines they need, then the
// elements with their "usemtl" and group lines.
#include "wavefront/obj_model.h"

#include "toolkit/comp_stream.h"
#include "toolkit/message_list.h"

#include <cmath>
#include <ostream>
#include <utility>

void KaWFWriteGroupLine(std::ostream& os, const KaWFGroupList& groups)
{
    os << 'g';
    for (const KaWFGroup* g : groups)
        os << ' ' << g->name;
    os << '\n';
}

namespace {

void writeCoords(std::ostream& os, const char* keyword, const KaWFVertex& v)
{
    os << keyword;
    os.setf(std::ios::fixed, std::ios::floatfield);
    for (float value : {v.x, v.y, v.z}) {
        os.precision(6);
        os << ' ' << value;
    }
    os << '\n';
}

// Writes a group line when the list differs from the one written last.
void writeGroupsWhenChanged(std::ostream& os, const KaWFGroupList& groups, KaWFGroupList& last)
{
    if (!KaWFSameGroups(groups, last)) {
        last = groups;
        KaWFWriteGroupLine(os, groups);
    }
}

void writeElement(std::ostream& os, const KaWFElement& e)
{
    os << (e.kind.isNull() ? "f" : e.kind.c_str());
    const bool textures = e.textureIndices.count() == e.count;
    const bool normals = e.normalIndices.count() == e.count;
    for (int i = 0; i < e.count; ++i) {
        os << ' ' << e.vertexIndices[i];
        // A vertex that gave no texture or normal index (0) writes none.
        const int t = textures ? e.textureIndices[i] : 0;
        const int n = normals ? e.normalIndices[i] : 0;
        if (t > 0)
            os << '/' << t;
        if (n > 0)
            os << (t > 0 ? "/" : "//") << n;
    }
    os << '\n';
}

// OBJ has no way to write a number that is not finite; such a record is
// refused before anything is written. True when every coordinate is finite.
bool finiteCoordinates(const KaWFModel& model)
{
    const std::pair<const char*, const KaWFRecords<KaWFVertex>*> lists[]
        = {{"vertex", &model.vertices}, {"texture vertex", &model.textureVertices}, {"normal", &model.normals}};
    for (const auto& list : lists)
        for (size_t i = 0; i < list.second->size(); ++i) {
            const KaWFVertex& v = *(*list.second)[i];
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                KtPushError("The %s %zu has a coordinate that is not a finite number; the model cannot be written.",
                    list.first, i + 1);
                return false;
            }
        }
    return true;
}

} // namespace

void KaWFWriteVertex(std::ostream& os, const KaWFVertex& vertex)
{
    KaWFWriteGroupLine(os, vertex.groups);
    writeCoords(os, "v", vertex);
}

void KaWFModel::writeStream(std::ostream& os) const
{
    if (!finiteCoordinates(*this)) {
        os.setstate(std::ios::failbit);
        return;
    }
    os << "# Wavefront object file\n#\n#\n\n";
    if (!mtllibName.isNull())
        os << "\nmtllib " << mtllibName << '\n';
    KaWFGroupList last;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const KaWFVertex& v = *vertices[i];
        if (i == 0 && v.groups.empty())
            KaWFWriteGroupLine(os, v.groups);
        else
            writeGroupsWhenChanged(os, v.groups, last);
        writeCoords(os, "v", v);
    }
    for (const KaWFVertex* t : textureVertices)
        writeCoords(os, "vt", *t);
    for (const KaWFVertex* n : normals)
        writeCoords(os, "vn", *n);
    os << "# " << vertices.size() << " vertices\n";
    os << "\n# 0 vertex parms\n";
    os << "\n# " << textureVertices.size() << " texture vertices\n";
    os << "\n# " << normals.size() << " normals\n\n";
    os << "# default smoothing group\ns 1\n\n";
    KtStr material;
    for (const KaWFElement* e : elements) {
        // OBJ has no statement that returns to no material, so an element
        // without one keeps the material written before it.
        if (!e->material.isNull() && e->material != material) {
            material = e->material;
            os << "usemtl " << material << '\n';
        }
        writeGroupsWhenChanged(os, e->groups, last);
        writeElement(os, *e);
    }
    os << "# " << elements.size() << " elements\n";
}

void KaWFModel::writeFile(const KtStr& path) const
{
    if (!finiteCoordinates(*this)) {
        KtPushError("Unable to write '%s'.", path.c_str());
        return;
    }
    const int before = gMessageList.count();
    KtCompOFStream os(path.c_str());
    if (os.fail() || gMessageList.count() != before) {
        KtPushError("Unable to open '%s'.", path.c_str());
        return;
    }
    writeStream(os);
    os.close();
    // A full disk or a compressor that failed leaves a file that is not
    // the model.
    if (os.fail())
        KtPushError("Unable to write '%s'.", path.c_str());
}
