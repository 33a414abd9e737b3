// Walks over the bodies of model data with their geometry, over the faces
// of a geometry, and the removal of texturing from faces.

#include "modeldata/model_data.h"

namespace {

// Every geometry of every BODY record, in record and array order.
template <class Visit> int forEachBodyGeometry(KaModelData& data, Visit visit)
{
    int records = 0;
    for (KaMDBody* body : data.bodies) {
        if (!body)
            continue;
        // The count takes in bodies that have no geometry, so the result is the number of non-null
        // body records, not of visits: three records, one of them null, give 2.
        ++records;
        KtList<KaMDGeometry*> found;
        data.findGeometries(found, body->name);
        for (KaMDGeometry* geometry : KtListRange<KaMDGeometry*>(found))
            if (geometry)
                visit(body, geometry);
    }
    return records;
}

// Element k covers the indices from offsets[k] up to but not including offsets[k + 1]: offsets 0,
// 3, 7 give elements of 3 and 4 indices. An element whose offsets run backwards or past the index
// array is skipped without an error.
template <class List, class Visit> void forEachElement(const List& list, Visit visit)
{
    for (int k = 0; k < list.elementCount(); ++k) {
        unsigned long begin = list.offsets[k], end = list.offsets[k + 1];
        if (begin <= end && end <= (unsigned long)list.indices.count())
            visit(list.indices.items() + begin, int(end - begin));
    }
}

// Appends the vertex indices of every textured element as an untextured
// element, then empties the textured list.
void moveUntextured(KaMDTIndexList& from, KaMDIndexList& to)
{
    forEachElement(from, [&to](const KaMDTVertexIndex* items, int count) {
        for (int i = 0; i < count; ++i)
            to.indices.append(items[i].vertexIndex);
        // Closes the element: 4 indices appended to a list that ended at 6 give the offset 10.
        // This needs the last offset of the target to equal its index count beforehand.
        to.offsets.append((unsigned long)to.indices.count());
    });
    from.clear();
}

} // namespace

void KaModelData::visitBodyVertices(KaMDBodyVerticesVisitor& visitor)
{
    forEachBodyGeometry(*this, [this, &visitor](KaMDBody* body, KaMDGeometry* geometry) {
        // A geometry without a vertices name, or with one that has no set, is passed over. A set
        // shared by two geometries is visited once for each.
        if (geometry->verticesName.isNull())
            return;
        if (KaMDVertices* set = findVertices(geometry->verticesName))
            visitor.visit(body, set);
    });
}

void KaModelData::visitBodyGeometries(KaMDBodyGeometryVisitor& visitor)
{
    forEachBodyGeometry(*this, [&visitor](KaMDBody* body, KaMDGeometry* geometry) { visitor.visit(body, geometry); });
}

int KaModelData::visitBodyMaterialGroups(KaMDBodyMaterialGroupVisitor& visitor)
{
    return forEachBodyGeometry(*this, [&visitor](KaMDBody* body, KaMDGeometry* geometry) {
        for (KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(geometry->materialGroups))
            visitor.visit(body, group);
    });
}

// The pointers handed to the visitor point into the group's own index arrays, so they hold only
// until those arrays change.
void KaMDGeometry::visitElements(KaMDElementVisitor& visitor) const
{
    for (const KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(materialGroups)) {
        forEachElement(group->polygons, [&visitor](const int* p, int n) { visitor.polygon(p, n); });
        forEachElement(
            group->texturedPolygons, [&visitor](const KaMDTVertexIndex* p, int n) { visitor.texturedPolygon(p, n); });
        forEachElement(group->triangleStrips, [&visitor](const int* p, int n) { visitor.triangleStrip(p, n); });
        forEachElement(group->texturedTriangleStrips,
            [&visitor](const KaMDTVertexIndex* p, int n) { visitor.texturedTriangleStrip(p, n); });
    }
}

void KaMDMaterialGroup::removeTexturing()
{
    moveUntextured(texturedPolygons, polygons);
    moveUntextured(texturedTriangleStrips, triangleStrips);
}

void KaMDGeometry::removeTexturing()
{
    for (KaMDMaterialGroup* group : KtListRange<KaMDMaterialGroup*>(materialGroups))
        group->removeTexturing();
    // The coordinates go last, once no element of the groups refers to them by index.
    textureCoordinates.clear();
}
