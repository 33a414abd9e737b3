// Writing model data as the text of a version-2 model file.

#include "modeldata/model_data_writer.h"

#include "model/record_io.h"
#include "modeldata/model_data.h"
#include "modeldata/model_data_cache.h"
#include "modeldata/model_to_model_data.h"
#include "toolkit/app_dirs.h"
#include "toolkit/comp_stream.h"
#include "toolkit/data_file_header.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/tag_writer.h"

#include <cmath>
#include <filesystem>
#include <ostream>

namespace {

// Six significant digits in the general format, whatever the caller left
// set on the stream.
void writeFloat(std::ostream& out, float v)
{
    // No reader takes "inf" or "nan": the stream fails, and with it the
    // section being written.
    if (!std::isfinite(v)) {
        // Only the first bad value on a stream is reported: a point with three NaN components
        // pushes one error, because the failbit set for x makes this test false for y and z.
        if (out.good())
            KtPushError("The value %g cannot be written: it is not a finite number.", double(v));
        out.setstate(std::ios::failbit);
        return;
    }
    // Setting dec alone also drops fixed and scientific, so the precision counts significant
    // digits: 0.1234567 is written as 0.123457 and 1234567 as 1.23457e+06. The caller's flags and
    // precision are put back afterwards.
    std::ios_base::fmtflags flags = out.flags(std::ios_base::dec);
    std::streamsize precision = out.precision(6);
    out << v;
    out.precision(precision);
    out.flags(flags);
}

void writePoint(std::ostream& out, const KtPoint& p)
{
    writeFloat(out, p.x);
    out << ' ';
    writeFloat(out, p.y);
    out << ' ';
    writeFloat(out, p.z);
}

// A null name is written as nothing; line breaks and a final '\' so that
// the name reads back as itself.
void writeText(std::ostream& out, const KtStr& text)
{
    if (!text.isNull())
        KtWriteValueText(out, text.c_str());
}

// A path below the data directory as "$" and the variable's name.
void writeShortPath(std::ostream& out, const KtStr& path)
{
    KtStr shortened = path;
    if (!shortened.isNull())
        shortened.unexpandEnv(KtDataDirVarName());
    writeText(out, shortened);
}

// False, with the error pushed, when the stream has failed.
bool streamGood(std::ostream& out)
{
    if (out.good())
        return true;
    KtPushError("Unable to write file.");
    return false;
}

// One line per item at the indentation; false after a line the stream
// refused.
template <class Items, class WriteItem>
bool writeLines(std::ostream& out, const char* indent, const Items& items, WriteItem writeItem)
{
    // The stream is checked after each item, so a value that writeFloat refuses ends the section
    // at that line. The callers then return without writing the closing brace, and the pushed
    // error tells their own callers.
    for (const auto& item : items) {
        out << indent;
        writeItem(item);
        out << '\n';
        if (!streamGood(out))
            return false;
    }
    return true;
}

void writeColour(std::ostream& out, const char* label, const KtNullable<KtPoint>& colour)
{
    // An unset colour leaves no line at all, which keeps it distinct from black, written as 0 0 0.
    if (colour.isNull())
        return;
    out << "  " << label << ": ";
    writePoint(out, colour.value());
    out << '\n';
}

void writeFloatEntry(std::ostream& out, const char* label, const KtNullable<float>& value)
{
    if (value.isNull())
        return;
    out << "  " << label << ": ";
    writeFloat(out, value.value());
    out << '\n';
}

// One element per line, six blanks in; false after a failed line.
template <class List, class WriteItems>
bool writeElements(std::ostream& out, const char* label, const List& list, WriteItems writeItems)
{
    // An empty list leaves out the whole section, label and braces included, and counts as
    // success.
    if (list.elementCount() < 1)
        return true;
    out << "    " << label << " {\n";
    for (int k = 0; k < list.elementCount(); ++k) {
        unsigned long begin = list.offsets[k], end = list.offsets[k + 1];
        out << "      ";
        // An element that is empty or has offsets out of range still gets its line, left blank, so
        // the section has as many lines as the list has elements.
        if (begin < end && end <= (unsigned long)list.indices.count())
            writeItems(list.indices.items() + begin, int(end - begin), out);
        out << '\n';
        if (!streamGood(out))
            return false;
    }
    out << "    }\n";
    return true;
}

} // namespace

// Writes the indices as stored, with no shift and no line end; writeElements, which takes this
// function as its callback, adds the indentation and the line break.
void KaWriteIndices(const int* indices, int count, std::ostream& out)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out << ' ';
        out << indices[i];
    }
}

// Each corner becomes a pair such as 5/2, the vertex index before the texture coordinate index.
// The conversion from a model stores 0 as the second number for a corner without texture
// coordinates, which gives 5/0.
void KaWriteTexturedIndices(const KaMDTVertexIndex* items, int count, std::ostream& out)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out << ' ';
        out << items[i].vertexIndex << '/' << items[i].textureCoordinateIndex;
    }
}

void KaMDCoordinateSystem::write(std::ostream& out) const
{
    out << "  COORDINATE_SYSTEM {\n    TRANSLATION: ";
    writePoint(out, translation);
    out << "\n    ROTATION: ";
    writePoint(out, rotation);
    // Axis numbers 1 to 3 become letters on the same line as the angles: the order 3, 1, 2 is
    // written as " Z X Y". Other numbers are left out, which also keeps the subscript inside the
    // string.
    for (int axis : rotationOrder) {
        if (axis >= 1 && axis <= 3)
            out << ' ' << "XYZ"[axis - 1];
    }
    out << "\n  }\n";
    // There is no return value, so the pushed error is what lets KaMDBody::write notice the
    // failure through its mark.
    if (!out.good())
        KtPushError("Error writing file.");
}

void KaMDBody::write(std::ostream& out) const
{
    // The mark separates errors pushed from here on from those already pending, so an older error
    // does not cut this record short.
    KaMessageMark mark;
    out << "BODY {\n  NAME: ";
    writeText(out, name);
    out << '\n';
    if (!id.isNull())
        out << "  ID: " << id.value() << '\n';
    coordinateSystem.write(out);
    if (mark.errorPushed()) {
        KtPushError("Unable to write COORDINATE_SYSTEM section.");
        return;
    }
    out << "  PARENT_NAME: ";
    writeText(out, parentName);
    out << "\n}\n";
    // The result is not needed here: on failure the call pushes an error, and the callers judge
    // the record by the message list.
    streamGood(out);
}

void KaMDTexture::write(std::ostream& out) const
{
    out << "  TEXTURE {\n    NAME: ";
    writeShortPath(out, name);
    out << '\n';
    if (!alphaOverrideImage.isNull()) {
        out << "    ALPHA_OVERRIDE_IMAGE: ";
        writeShortPath(out, alphaOverrideImage);
        out << '\n';
    }
    // A unit of 0 or less gets no line. Textures converted from a model carry -1, so they are
    // written without UNIT.
    if (unit > 0)
        out << "    UNIT: " << unit << '\n';
    // Only types 1 and 2 have a keyword; for any other value the TYPE line is left out.
    if (type == 1)
        out << "    TYPE: 2D_ENV\n";
    else if (type == 2)
        out << "    TYPE: CUBE_ENV\n";
    out << "  }\n";
}

void KaMDMaterial::write(std::ostream& out) const
{
    out << "MATERIAL {\n  NAME: ";
    writeText(out, name);
    out << '\n';
    writeColour(out, "EMISSION", emission);
    writeColour(out, "AMBIENT", ambient);
    writeColour(out, "DIFFUSE", diffuse);
    writeColour(out, "SPECULAR", specular);
    writeFloatEntry(out, "SHININESS", shininess);
    writeFloatEntry(out, "ALPHA", alpha);
    // Textures do not check the stream themselves. A failure inside one stays set on the stream
    // and is reported by the check at the end of the material.
    for (const KaMDTexture& texture : textures)
        texture.write(out);
    out << "}\n";
    streamGood(out);
}

void KaWriteSliderGroup(const KaMDSliderGroup& group, std::ostream& out)
{
    out << "SLIDER_GROUP {\n";
    if (!group.name.isNull())
        out << "  NAME: " << group.name << '\n';
    out << "  SLIDERS {\n";
    for (const KtStr& slider : group.sliderNames) {
        out << "    ";
        writeText(out, slider);
        out << '\n';
    }
    out << "  }\n}\n";
}

void KaMDBlendVEffects::write(std::ostream& out) const
{
    out << "    BLEND {\n      SLIDER_GROUP: ";
    writeText(out, sliderGroupName);
    out << "\n      SLIDER_NAME: ";
    writeText(out, sliderName);
    out << "\n      VECTORS {\n";
    // Each line holds the three components and then the vertex index, as in "0 0.5 0 12". After a
    // refused line the error is already pushed, so the method just returns.
    if (!writeLines(out, "        ", vectors, [&out](const Vector& v) {
            writePoint(out, KtPoint(v.x, v.y, v.z));
            out << ' ' << v.vertexIndex;
        }))
        return;
    out << "      }\n    }\n";
    streamGood(out);
}

void KaMDFlexVEffects::write(std::ostream& out) const
{
    out << "    FLEX {\n      BODY: ";
    writeText(out, bodyName);
    out << "\n      WEIGHTS {\n";
    // The weight comes before the vertex index, as in "0.25 12" for vertex 12.
    if (!writeLines(out, "        ", weights, [&out](const Weight& w) {
            writeFloat(out, w.weight);
            out << ' ' << w.vertexIndex;
        }))
        return;
    out << "      }\n    }\n";
    streamGood(out);
}

// Each level adds its own message to the one below. A weight that is not finite gives the message
// about the value, then those for the file, the FLEX effect, the EFFECTS section and the VERTICES
// section, from the innermost outwards.
void KaMDVEffects::write(std::ostream& out) const
{
    for (const KaMDBlendVEffects* e : KtListRange<KaMDBlendVEffects*>(blendEffects)) {
        KaMessageMark mark;
        e->write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write BLEND effect.");
            return;
        }
    }
    for (const KaMDFlexVEffects* e : KtListRange<KaMDFlexVEffects*>(flexEffects)) {
        KaMessageMark mark;
        e->write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write FLEX effect.");
            return;
        }
    }
}

void KaMDVertices::write(std::ostream& out) const
{
    out << "VERTICES {\n";
    if (!name.isNull())
        out << "  NAME: " << name << '\n';
    if (coordinates.count() > 0) {
        out << "  COORDINATES {\n";
        if (!writeLines(out, "    ", coordinates, [&out](const KtPoint& p) { writePoint(out, p); }))
            return;
        out << "  }\n";
    }
    // All effect records of the set share one EFFECTS section, so its braces are written here and
    // not by the records.
    if (effects.count() > 0) {
        out << "  EFFECTS {\n";
        for (const KaMDVEffects* block : KtListRange<KaMDVEffects*>(effects)) {
            KaMessageMark mark;
            block->write(out);
            if (mark.errorPushed()) {
                KtPushError("Unable to write EFFECTS section.");
                return;
            }
        }
        out << "  }\n";
    }
    out << "}\n";
    streamGood(out);
}

void KaMDMaterialGroup::write(std::ostream& out, bool withBones) const
{
    out << "  MATERIAL_GROUP {\n";
    // A group read without MATERIAL stays without it: an empty name would
    // name no material.
    if (!materialName.isNull())
        out << "    MATERIAL: " << materialName << '\n';
    // Bones belong to the body description, so writeGeometry turns them off when the bodies are
    // external.
    if (withBones && bones.count() > 0) {
        out << "    BONES {\n";
        if (!writeLines(out, "      ", bones, [&out](const KaMDBone& bone) {
                writePoint(out, bone.start);
                out << ' ';
                writePoint(out, bone.end);
            }))
            return;
        out << "    }\n";
    }
    // The sections are written in this order, and the || stops at the first that fails, so nothing
    // more is written to a stream that has already refused a line.
    if (!writeElements(out, "POLYGONS", polygons, KaWriteIndices)
        || !writeElements(out, "TEXTURED_POLYGONS", texturedPolygons, KaWriteTexturedIndices)
        || !writeElements(out, "TRIANGLE_STRIPS", triangleStrips, KaWriteIndices)
        || !writeElements(out, "TEXTURED_TRIANGLE_STRIPS", texturedTriangleStrips, KaWriteTexturedIndices))
        return;
    out << "  }\n";
    streamGood(out);
}

void KaMDGeometry::write(std::ostream& out, bool withBones) const
{
    out << "GEOMETRY {\n  BODY: ";
    writeText(out, bodyName);
    out << '\n';
    if (!verticesName.isNull())
        out << "  VERTICES: " << verticesName << '\n';
    if (textureCoordinates.count() > 0) {
        out << "  TEXTURE_COORDINATES {\n";
        if (!writeLines(out, "    ", textureCoordinates, [&out](const KaTextureCoords& st) {
                writeFloat(out, st.s);
                out << ' ';
                writeFloat(out, st.t);
            }))
            return;
        out << "  }\n";
    }
    for (const KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(materialGroups)) {
        // Without bones, a group that has no faces would come out as an empty block, so it is left
        // out.
        if (!withBones && !group->hasFaces())
            continue;
        KaMessageMark mark;
        group->write(out, withBones);
        if (mark.errorPushed()) {
            KtPushError("Unable to write MATERIAL_GROUP section.");
            return;
        }
    }
    out << "}\n";
    streamGood(out);
}

namespace {

// The indentation is a parameter because the block is written both at the top level, with none,
// and by KaMDInclude::write, two blanks in.
void writeInclude(std::ostream& out, const KaMDInclude& include, const char* indent)
{
    out << indent << "INCLUDE {\n" << indent << "  FILE_NAME: ";
    writeShortPath(out, include.fileName);
    out << '\n' << indent << "  BODY_ID_OFFSET: " << include.bodyIdOffset << '\n' << indent << "  BODY_NAME_SUFFIX: ";
    writeText(out, include.bodyNameSuffix);
    out << '\n' << indent << "}\n";
}

} // namespace

void KaMDInclude::write(std::ostream& out) const { writeInclude(out, *this, "  "); }

// The scale stands before the unit name on each line. The stream is not checked here;
// KaModelData::write does that right after the call.
void KaModelData::writeUnits(std::ostream& out) const
{
    out << "UNITS {\n  LENGTH: ";
    writeFloat(out, lengthScale);
    out << ' ';
    writeText(out, lengthUnits);
    out << "\n  ANGLE: ";
    writeFloat(out, angleScale);
    out << ' ';
    writeText(out, angleUnits);
    out << "\n}\n";
}

void KaModelData::writeGeometry(std::ostream& out) const
{
    for (const KaMDVertices* set : vertices) {
        if (!set)
            continue;
        KaMessageMark mark;
        set->write(out);
        if (mark.errorPushed()) {
            KtPushError("Unable to write VERTICES section.");
            return;
        }
    }
    for (const KaMDGeometry* geometry : geometries) {
        // With external bodies the bones are not written, so a geometry without faces would have
        // nothing to say and is skipped. Otherwise it is kept, since it can still carry bones.
        if (!geometry || (bodiesExternal && !geometry->hasFaces()))
            continue;
        KaMessageMark mark;
        geometry->write(out, !bodiesExternal);
        if (mark.errorPushed()) {
            KtPushError("Unable to write GEOMETRY section.");
            return;
        }
    }
}

void KaModelData::write(std::ostream& out) const
{
    KtWriteDataFileHeader(out, KaModelDataHeader, 2.0f);
    if (!streamGood(out))
        return;
    // The three settings are written only when they differ from the plain case: internal bodies,
    // internal materials and combined normals leave no line.
    if (bodiesExternal)
        out << "BODIES: EXTERNAL\n";
    if (materialsExternal)
        out << "MATERIALS: EXTERNAL\n";
    if (!combineVertexNormals)
        out << "COMBINE_VERTEX_NORMALS: false\n";
    writeUnits(out);
    if (!streamGood(out))
        return;

    // Each block is judged by what it pushed itself.
    auto writeBlocks = [](const auto& records, const char* failure, auto writeOne) {
        // Null records are skipped. The first failing record ends the loop, and the false result
        // makes the caller leave out everything that follows.
        for (const auto* record : records) {
            if (!record)
                continue;
            KaMessageMark mark;
            writeOne(*record);
            if (mark.errorPushed()) {
                KtPushError(KtStr(failure));
                return false;
            }
        }
        return true;
    };
    // The && skips the whole block when the bodies are external, so the method goes on; it returns
    // only when a body was tried and failed.
    if (!bodiesExternal
        && !writeBlocks(bodies, "Unable to write BODY section.", [&out](const KaMDBody& b) { b.write(out); }))
        return;
    if (!materialsExternal
        && !writeBlocks(
            materials, "Unable to write MATERIAL section.", [&out](const KaMDMaterial& m) { m.write(out); }))
        return;
    if (!writeBlocks(sliderGroups, "Unable to write SLIDER_GROUP section.",
            [&out](const KaMDSliderGroup& g) { KaWriteSliderGroup(g, out); }))
        return;
    writeGeometry(out);
    // INCLUDE blocks follow even a failed geometry; the error stays pending.
    for (const KaMDInclude* include : includes) {
        if (include)
            writeInclude(out, *include, "");
    }
}

namespace {

// The reader joins a relative texture name to the model file's directory;
// it is written back as the file had it, relative to the directory of the
// file written.
KtStr relativeTo(const KtStr& name, const KtStr& directory)
{
    if (name.isNull() || name.length() == 0)
        return name;
    // The trailing slash keeps a sibling from matching: with the directory models/a, the name
    // models/a/tex/x.png becomes tex/x.png, while models/ab/x.png is not cut.
    const KtStr prefix = KtEnsureTrailingSlash(directory);
    if (name.comparePrefix(prefix.c_str()) == 0)
        return KtStr(name.c_str() + prefix.length());
    // An absolute name outside the directory stays absolute, so it does not depend on where the
    // model file lies.
    if (KtIsAbsolutePath(name))
        return name;
    // This works on the text of the paths without looking at the disk: models/b/x.png seen from
    // models/a becomes ../b/x.png. The result is empty when no relative form exists, as between a
    // relative name and an absolute directory, and then the name is kept.
    std::filesystem::path relative = std::filesystem::path(name.c_str()).lexically_relative(directory.c_str());
    return relative.empty() ? name : KtStr(relative.generic_string().c_str());
}

} // namespace

void KaModelData::writeFile(const char* path) const
{
    // The mark is set before the stream is opened, so that errors pushed while opening count as
    // well.
    KaMessageMark mark;
    KtCompOFStream out(path);
    if (!out.good() || mark.errorPushed()) {
        KtPushError("Unable to open '%s'.", path);
        out.close();
        return;
    }
    KtStr directory = KtPathDirName(path);
    if (directory.isNull())
        directory = ".";
    // The texture names are rewritten in a copy, because this object must keep its own names: it
    // is what goes into the cache at the end. That needs the copy to have material records of its
    // own, not shared ones.
    KaModelData written(*this);
    for (KaMDMaterial* m : written.materials) {
        if (!m)
            continue;
        for (KaMDTexture& t : m->textures) {
            t.name = relativeTo(t.name, directory);
            t.alphaOverrideImage = relativeTo(t.alphaOverrideImage, directory);
        }
    }
    written.write(out);
    if (mark.errorPushed()) {
        KtPushError("Unable to write '%s'.", path);
        out.close();
        return;
    }
    // Closing comes before the last check because buffered output and the end of compression can
    // fail only at this point.
    out.close();
    // A compressor that failed, or a write that failed on closing, leaves no
    // cached copy of a file that is not there.
    if (mark.errorPushed() || out.fail()) {
        KtPushError("Unable to write '%s'.", path);
        return;
    }
    // The cache receives this object and not the rewritten copy, so its texture names stay as they
    // are in memory. It is reached only after the file was written and closed without an error.
    KaStoreInModelDataCache(KtStr(path), *this);
}

void KaWriteModelV2(const KaModel& model, const char* path)
{
    KaMessageMark mark;
    KaModelData data;
    // The conversion ends before the file is opened, so a failed one leaves a file already at the
    // path as it was.
    KaModelToModelData(data, model, 1);
    if (mark.errorPushed()) {
        KtPushError("Unable to convert to kor format v2.0.");
        return;
    }
    data.writeFile(path);
}
