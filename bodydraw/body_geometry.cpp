// Geometry from model data and body-model records, and the upkeep of the
// vertices afterwards.

#include "bodydraw/body_geometry.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/bone.h"
#include "model/polygon.h"
#include "model/tmesh.h"
#include "modeldata/model_data.h"
#include "toolkit/message_list.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {
// Room is added in blocks, so the array is not resized for each new vertex; addGeometry cuts off
// what is left over.
constexpr int kVertexGrowth = 100;

// Exact, like KagCompareVertexPositions: nearly equal points count as different.
bool samePosition(const KtPoint& a, const KtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Every vertex and texture-coordinate number of one material group lies
// within the record; the error names the first one that does not.
bool checkGroupNumbers(const KaMDMaterialGroup& g, int vertexCount, int texCoordCount)
{
    // Numbers in the record start at 1. With 8 vertices, 1 to 8 pass while 0 and 9 fail; the code
    // that uses them subtracts 1.
    auto vertexOk = [vertexCount](int n) { return n >= 1 && n <= vertexCount; };
    auto bad = [](const char* what, int n) {
        KtPushError("The geometry names %s %d, which does not exist.", what, n);
        return false;
    };
    for (const KaMDIndexList* l : {&g.polygons, &g.triangleStrips}) {
        for (int n : l->indices)
            if (!vertexOk(n))
                return bad("vertex", n);
        // An offset equal to the index count is allowed, because it marks the end of the last run.
        // Ascending order is not tested here; forEachRun passes over pairs that do not ascend.
        for (unsigned long o : l->offsets)
            if (o > (unsigned long)l->indices.count())
                return bad("element offset", int(std::min<unsigned long>(o, 0x7fffffff)));
    }
    for (const KaMDTIndexList* l : {&g.texturedPolygons, &g.texturedTriangleStrips}) {
        for (const KaMDTVertexIndex& p : l->indices) {
            if (!vertexOk(p.vertexIndex))
                return bad("vertex", p.vertexIndex);
            if (p.textureCoordinateIndex < 1 || p.textureCoordinateIndex > texCoordCount)
                return bad("texture coordinate", p.textureCoordinateIndex);
        }
        for (unsigned long o : l->offsets)
            if (o > (unsigned long)l->indices.count())
                return bad("element offset", int(std::min<unsigned long>(o, 0x7fffffff)));
    }
    return true;
}

// The runs between consecutive offsets.
template <class List, class F> void forEachRun(const List& l, F f)
{
    // A run goes from a up to, but not including, b. Offsets 0, 4, 4, 7 give the runs 0 to 4 and 4
    // to 7, and the empty one between them is skipped. Fewer than two offsets give no run.
    for (int k = 0; k + 1 < l.offsets.count(); ++k) {
        unsigned long a = l.offsets[k], b = l.offsets[k + 1];
        if (a < b)
            f(int(a), int(b));
    }
}
} // namespace

// The map has one entry per coordinate of the record, and -1 means no vertex has been made for it
// yet. The array and the counter are the caller's own, held by reference, so a later lookup goes
// on where an earlier one stopped.
KagVertexLookup::KagVertexLookup(KtDArray<KagVertex*>& vertices_, const KaMDVertices* record_, int& count_)
    : indexMap(record_ ? record_->coordinates.count() : 0, -1)
    , vertices(vertices_)
    , record(record_)
    , count(count_)
{
}

// i counts from 0 and must lie within the record, which checkGroupNumbers has made sure of for
// addGeometry. The first request for a coordinate makes its vertex and later ones return the same,
// so elements share it. With count at 10, requests for 5, 2 and 5 fill positions 10 and 11 and
// then return 10 again.
KagVertex* KagVertexLookup::vertex(int i)
{
    if (indexMap[i] != -1)
        return vertices[indexMap[i]];
    // The test is for equality, so count must never run ahead of the array's size. The fresh
    // entries are set to null because they stay in the array until they are used or cut off.
    if (count == vertices.count()) {
        int old = vertices.count();
        vertices.setSize(old + kVertexGrowth);
        for (int k = old; k < vertices.count(); ++k)
            vertices[k] = nullptr;
    }
    auto* v = new KagVertex;
    static_cast<KtPoint&>(*v) = record->coordinates[i];
    vertices[count] = v;
    indexMap[i] = count++;
    return v;
}

// Works on one element's corner list only. A vertex dropped from it is not deleted and stays in
// the body's array, where other elements may use it. Returns whether a corner was dropped.
bool KagRemoveCoincidentVertices(KtDArray<KagVertex*>& v, KtArray<KaTextureCoords>* t)
{
    bool removed = false;
    // t, when given, runs parallel to v, so both lists close the gap together and each remaining
    // corner keeps its coordinate.
    auto removeAt = [&](int i) {
        for (int k = i; k + 1 < v.count(); ++k) {
            v[k] = v[k + 1];
            if (t)
                (*t)[k] = (*t)[k + 1];
        }
        v.setSize(v.count() - 1);
        if (t)
            t->setSize(t->count() - 1);
        removed = true;
    };
    for (int i = 1; i < v.count(); ++i)
        if (samePosition(*v[i], *v[i - 1]))
            removeAt(i);
    if (v.count() > 1 && samePosition(*v[0], *v[v.count() - 1]))
        removeAt(v.count() - 1);
    return removed;
}

bool KagBody::addGeometry(const KtList<KaMDMaterialGroup*>& groups, const KaMDVertices* vertexRecord,
    const KtArray<KaTextureCoords>& texCoords, const KtDArray<KagBody*>& bodies, const KtArray<KagMaterial*>& materials,
    const KtArray<KagSliderGroup*>& sliderGroups)
{
    int vertexCount = vertexRecord ? vertexRecord->coordinates.count() : 0;
    // All groups are checked before the first one is built, so a wrong number in the last group
    // still leaves the body unchanged. Without a vertex record the count is 0 and every vertex
    // number fails.
    for (KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(groups)) {
        if (!checkGroupNumbers(*g, vertexCount, texCoords.count())) {
            KtPushError("Unable to build the geometry of body '%s'.", mName.isNull() ? "" : mName.c_str());
            return false;
        }
    }

    int count = vertices.count();
    for (KaMDMaterialGroup* g : KtListRange<KaMDMaterialGroup*>(groups)) {
        // Each group gets a fresh lookup, so a coordinate used by two groups becomes two vertices,
        // while count runs on through all the groups.
        KagVertexLookup lookup(vertices, vertexRecord, count);
        KagMaterial* material = nullptr;
        // The first material with the group's name is taken. If there is none the pointer stays
        // null, which stands for an element without a material.
        for (KagMaterial* m : materials) {
            if (m && m->name == g->materialName) {
                material = m;
                break;
            }
        }
        addBones(*g, material);

        auto plain = [&](const KaMDIndexList& l, bool strip) {
            forEachRun(l, [&](int a, int b) {
                KtDArray<KagVertex*> v(b - a, nullptr);
                for (int k = a; k < b; ++k)
                    v[k - a] = lookup.vertex(l.indices[k] - 1);
                KagRemoveCoincidentVertices(v, nullptr);
                // Fewer than three corners span no face, so no element is made. The vertices
                // created for it remain in the body's array until something like
                // removeUnusedVertices deletes them.
                if (v.count() <= 2)
                    return;
                Kag_BodyElement* e;
                if (strip) {
                    auto* s = new KagTMesh;
                    // The flags are all zero, so the strip alternates plainly and hasSwaps stays
                    // 0, which KagTMesh needs to draw it.
                    s->setVertices(v, KtArray<int>(v.count(), 0));
                    e = s;
                } else {
                    auto* p = new KagPolygon;
                    p->setVertices(v);
                    e = p;
                }
                e->material = material;
                addElement(e);
            });
        };
        auto textured = [&](const KaMDTIndexList& l, bool strip) {
            forEachRun(l, [&](int a, int b) {
                KtDArray<KagVertex*> v(b - a, nullptr);
                KtArray<KaTextureCoords> tc(b - a);
                for (int k = a; k < b; ++k) {
                    v[k - a] = lookup.vertex(l.indices[k].vertexIndex - 1);
                    // Each corner names its vertex and its coordinate separately, so one shared
                    // vertex can have different coordinates in different elements.
                    tc[k - a] = texCoords[l.indices[k].textureCoordinateIndex - 1];
                }
                KagRemoveCoincidentVertices(v, &tc);
                if (v.count() <= 2)
                    return;
                Kag_BodyElement* e;
                if (strip) {
                    auto* s = new KagTexturedTMesh;
                    s->setVertices(v, KtArray<int>(v.count(), 0));
                    // Must follow setVertices, since the coordinate list takes its length from the
                    // element's count.
                    s->setTexCoords(tc);
                    e = s;
                } else {
                    auto* p = new KagTexturedPolygon;
                    p->setVertices(v);
                    p->setTexCoords(tc);
                    e = p;
                }
                e->material = material;
                addElement(e);
            });
        };
        plain(g->polygons, false);
        textured(g->texturedPolygons, false);
        plain(g->triangleStrips, true);
        textured(g->texturedTriangleStrips, true);
        // Cuts off the null entries the lookup added in advance, so loops over the vertices meet
        // only real ones. The next group's lookup then starts with a full array and grows it on
        // its first vertex.
        vertices.setSize(count);

        if (vertexRecord) {
            // Effects have to wait until the four lists are built, because only then does the
            // index map show which coordinates became vertices of this group; the others are still
            // -1.
            for (KaMDVEffects* fx : KtListRange<KaMDVEffects*>(vertexRecord->effects)) {
                addFlexEffects(fx->flexEffects, bodies, lookup.indexMap);
                addBlendEffects(fx->blendEffects, lookup.indexMap, sliderGroups);
            }
        }
    }
    return true;
}

namespace {
// An element of the record's class over vertices shared through the set.
template <class Element, class Record>
Kag_BodyElement* addFromRecord(KagBody& body, const Record& r, KagMaterial* m, const KtArray<KagSliderGroup*>& groups,
    void (Element::*set)(const Record&, KtTreeSet&, const KtArray<KagSliderGroup*>&))
{
    // The vertices go into the body's vertex set, not into its array; collectVertices moves a
    // set's content there. The element is filled and given its material before the body receives
    // it.
    auto* e = new Element;
    (e->*set)(r, body.vertexSet, groups);
    e->material = m;
    body.addElement(e);
    return e;
}
} // namespace

Kag_BodyElement* KagBody::addPolygon(const KaPolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups)
{
    return addFromRecord(*this, p, m, groups, &KagPolygon::setFromKaPolygon);
}

Kag_BodyElement* KagBody::addFlexiblePolygon(
    const KaFlexiblePolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups)
{
    // The result is an ordinary KagPolygon of type POLYGON; what makes it flexible lies in the
    // effects of its vertices.
    return addFromRecord(*this, p, m, groups, &KagPolygon::setFromKaFlexiblePolygon);
}

Kag_BodyElement* KagBody::addTexturedPolygon(
    const KaTexturedPolygon& p, KagMaterial* m, const KtArray<KagSliderGroup*>& groups)
{
    return addFromRecord(*this, p, m, groups, &KagTexturedPolygon::setFromKaTexturedPolygon);
}

Kag_BodyElement* KagBody::addStrip(const KaTMesh& s, KagMaterial* m, const KtArray<KagSliderGroup*>& groups)
{
    return addFromRecord(*this, s, m, groups, &KagTMesh::setFromKaTMesh);
}

Kag_BodyElement* KagBody::addTexturedStrip(
    const KaTexturedTMesh& s, KagMaterial* m, const KtArray<KagSliderGroup*>& groups)
{
    return addFromRecord(*this, s, m, groups, &KagTexturedTMesh::setFromKaTexturedTMesh);
}

// Copies by way of a model record: the vertices are exported and then added like those of any
// other record. The copy therefore points at vertices of this body's set and at none of the
// source's. The material is not duplicated, both elements point at the same one.
Kag_BodyElement* KagBody::addElementCopy(const Kag_BodyElement& e, int bodyId, int parentId)
{
    KtArray<KagSliderGroup*> groups;
    int materialId = e.material ? e.material->id() : 0;
    auto exportVertices = [&](KtDArray<KaVertex>& out, const std::vector<KagVertex*>& in) {
        out.resize(int(in.size()));
        for (size_t i = 0; i < in.size(); ++i)
            // The body's own share stays implied, as in the original.
            in[i]->toKaVertex(out[int(i)], bodyId, bodyId, parentId, parentId, nullptr, groups);
    };
    auto coords = [](const std::vector<KaTextureCoords>& tc) {
        KtArray<KaTextureCoords> out(int(tc.size()));
        for (size_t i = 0; i < tc.size(); ++i)
            out[int(i)] = tc[i];
        return out;
    };
    switch (e.type) {
    case Kag_BodyElement::POLYGON: {
        KaPolygon p;
        p.bodyId = mId;
        p.materialId = materialId;
        exportVertices(p.vertices, static_cast<const KagPolygon&>(e).vertices);
        addPolygon(p, e.material, groups);
        break;
    }
    case Kag_BodyElement::TEXTURED_POLYGON: {
        const auto& src = static_cast<const KagTexturedPolygon&>(e);
        KaTexturedPolygon p;
        p.bodyId = mId;
        p.materialId = materialId;
        p.smooth = src.facesViewer;
        exportVertices(p.vertices, src.vertices);
        p.setTextureCoords(coords(src.texCoords));
        // setFromKaTexturedPolygon does not touch hasTransparency, so it is carried over by hand.
        // The cast holds because addTexturedPolygon makes a KagTexturedPolygon and returns it.
        static_cast<KagTexturedPolygon*>(addTexturedPolygon(p, e.material, groups))->hasTransparency
            = src.hasTransparency;
        break;
    }
    case Kag_BodyElement::TMESH:
    case Kag_BodyElement::TEXTURED_TMESH: {
        const auto& src = static_cast<const KagTMesh&>(e);
        // The textured record serves both kinds of strip. For a plain one, addStrip reads it as a
        // KaTMesh and the coordinates are left out.
        KaTexturedTMesh s;
        s.bodyId = mId;
        s.materialId = materialId;
        exportVertices(s.vertices, src.vertices);
        // Without the flags the copy would join the same vertices into different triangles.
        s.swapFlags.resize(int(src.swapFlags.size()));
        for (size_t i = 0; i < src.swapFlags.size(); ++i)
            s.swapFlags[int(i)] = src.swapFlags[i];
        if (e.type == Kag_BodyElement::TMESH) {
            addStrip(s, e.material, groups);
        } else {
            const auto& t = static_cast<const KagTexturedTMesh&>(e);
            s.setTextureCoords(coords(t.texCoords));
            static_cast<KagTexturedTMesh*>(addTexturedStrip(s, e.material, groups))->hasTransparency
                = t.hasTransparency;
        }
        break;
    }
    default: break;
    }
    return elementCount > 0 ? elements[elementCount - 1] : nullptr;
}

// Puts a textured element with default coordinates in the place of a plain one, at the same index.
// The vertices live on, since elements do not own them, but pointers to the old element are
// invalid afterwards. An element of another type, one already textured included, is returned as it
// is.
Kag_BodyElement* KagBody::makeElementTextured(int index)
{
    Kag_BodyElement* e = elements[index];
    Kag_BodyElement* made = nullptr;
    if (e->type == Kag_BodyElement::POLYGON) {
        auto* t = new KagTexturedPolygon(static_cast<const KagPolygon&>(*e));
        // One entry per vertex, because a shorter list would be ignored when drawing.
        t->setTexCoords(KtArray<KaTextureCoords>(t->count));
        made = t;
    } else if (e->type == Kag_BodyElement::TMESH) {
        auto* t = new KagTexturedTMesh(static_cast<const KagTMesh&>(*e));
        t->setTexCoords(KtArray<KaTextureCoords>(t->count));
        made = t;
    } else {
        return e;
    }
    delete e;
    elements[index] = made;
    return made;
}

// Appends in element order, and within an element in vertex order, so a vertex used by two
// textured elements adds a coordinate for each. Plain elements and bones add nothing, which
// matters when positions in the list are counted.
void KagBody::appendTextureCoordinates(KtDArray<KaTextureCoords>& list) const
{
    for (int i = 0; i < elementCount; ++i) {
        const Kag_BodyElement* e = elements[i];
        const std::vector<KaTextureCoords>* tc = nullptr;
        if (e->type == Kag_BodyElement::TEXTURED_POLYGON)
            tc = &static_cast<const KagTexturedPolygon*>(e)->texCoords;
        else if (e->type == Kag_BodyElement::TEXTURED_TMESH)
            tc = &static_cast<const KagTexturedTMesh*>(e)->texCoords;
        if (tc)
            for (const KaTextureCoords& c : *tc)
                list.append(c);
    }
}

// Moves the vertices of the set to the end of the body's array, in the set's order of z, y, x. The
// set is empty afterwards, so a vertex added later at the same position will not find the earlier
// one.
void KagBody::collectVertices(KtTreeSet& set)
{
    int old = vertices.count();
    vertices.setSize(old + set.count());
    KtTreeSetIter it;
    int k = old;
    for (it.begin(set); it.active();)
        vertices[k++] = static_cast<KagVertex*>(it.next());
    // Emptied without handing the vertices to the set's item callback:
    // they belong to the array now.
    KtTreeSet::freeNodes(const_cast<KtTreeSetNode*>(set.root()), nullptr, nullptr);
    // The nodes are freed but the set object would still refer to them. Constructing it anew in
    // place, without running its destructor, makes it an empty set that can be used again.
    new (&set) KtTreeSet;
    elements.setSize(elementCount);
    rebuildEffectVertices();
}

void KagBody::transformVertexSet(const KtCoordSystem& m)
{
    KtTreeSetIter it;
    for (it.begin(vertexSet); it.active();) {
        auto* v = static_cast<KagVertex*>(it.next());
        m.transformPoint(*v, *v);
    }
}

// The set keeps its nodes, unlike in collectVertices, so afterwards both hold the same pointers
// and only one of them may delete the vertices.
void KagBody::vertexSetToArray(KtDArray<KagVertex*>& out)
{
    KtTreeSetIter it;
    for (it.begin(vertexSet); it.active();)
        out.append(static_cast<KagVertex*>(it.next()));
}

// Leaves one vertex per position, in three steps. The elements are first pointed at the vertex the
// set holds for each position, then that vertex takes over the effects of its duplicates, and last
// the vertices outside the set are deleted. The order matters: the duplicates are still read in
// the second step, and no element may point at them in the third.
void KagBody::mergeCoincidentVertices()
{
    // Treats the same points as equal as the set's own comparison does. That x leads here and z
    // there makes no difference, since the map is only searched by position.
    auto byPosition
        = [](const KtPoint& a, const KtPoint& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); };
    std::map<KtPoint, std::set<KagVertex*>, decltype(byPosition)> duplicates(byPosition);
    for (int i = 0; i < elementCount; ++i) {
        Kag_BodyElement* e = elements[i];
        std::vector<KagVertex*>* slots = nullptr;
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON)
            slots = &static_cast<KagPolygon*>(e)->vertices;
        else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH)
            slots = &static_cast<KagTMesh*>(e)->vertices;
        if (!slots)
            continue;
        for (KagVertex*& slot : *slots) {
            auto* held = static_cast<KagVertex*>(vertexSet.findOrInsert(slot, KagCompareVertexPositions));
            if (held != slot) {
                // A set, because several elements may use the same duplicate and it must count
                // only once in the average below.
                duplicates[*held].insert(slot);
                slot = held;
            }
        }
    }

    int p = parentId();
    KtTreeSetIter it;
    for (it.begin(vertexSet); it.active();) {
        auto* v = static_cast<KagVertex*>(it.next());
        auto found = duplicates.find(*v);
        if (found == duplicates.end())
            continue;
        std::set<KagVertex*>& dups = found->second;
        dups.erase(v);
        // Sums the flex weights by body over the held vertex and its duplicates. The map is
        // sorted, so the new effects are added in ascending order of body id.
        std::map<int, float> weights;
        auto collect = [&](const KagVertex* x) {
            for (const Kag_VertexEffect* e : x->effects) {
                int b;
                float w;
                if (KagFlexPull(*e, p, b, w) && b >= 1)
                    weights[b] += w;
            }
        };
        collect(v);
        for (const KagVertex* d : dups)
            collect(d);
        // Runs backwards, since removing an effect shifts those behind it. The old weights are
        // already in the sums, so leaving them would count them twice.
        for (int k = v->effects.count() - 1; k >= 0; --k) {
            int kind = v->effects[k]->kind();
            if (kind == Ka_VertexEffect::FLEX || kind == Ka_VertexEffect::FLEX2)
                v->removeEffect(v->effects[k]);
        }
        // The average is taken over all vertices at the position, including those without a pull
        // on that body. If one vertex pulls towards body 3 with 1.0 and its single duplicate does
        // not, the sum 1.0 divided by 2 gives 0.5.
        float share = float(dups.size() + 1);
        for (const auto& [b, s] : weights) {
            // A pull towards the parent becomes a plain flex effect, which carries no id; a pull
            // towards another body must name it.
            if (b == p)
                v->addEffect(new KagVertexFlexEffect(s / share));
            else
                v->addEffect(new KagVertexFlex2Effect(s / share, b));
        }
        for (KagVertex* d : dups) {
            // The remaining effects are duplicated, not moved, because each duplicate vertex is
            // deleted further down while its effects are still its own.
            for (const Kag_VertexEffect* e : d->effects) {
                int kind = e->kind();
                if (kind != Ka_VertexEffect::FLEX && kind != Ka_VertexEffect::FLEX2)
                    v->addEffect(e->duplicate());
            }
        }
    }
    // Duplicates and vertices no element uses leave the body here.
    std::set<KagVertex*> kept;
    for (it.begin(vertexSet); it.active();)
        kept.insert(static_cast<KagVertex*>(it.next()));
    for (KagVertex* v : vertices)
        if (!kept.count(v))
            delete v;
    // Emptied without deleting: the survivors are all in the set, and collectVertices brings them
    // back and rebuilds the list of vertices with effects.
    vertices.clear();
    collectVertices();
}

// Uses the normals as marks: all are set to zero, then each vertex an element names gets (1, 0,
// 0), and a zero x afterwards means unused. This saves a separate table but destroys the normals.
void KagBody::removeUnusedVertices()
{
    if (elements.count() > elementCount)
        elements.setSize(elementCount);
    for (KagVertex* v : vertices)
        v->normal = KtPoint();
    for (int i = 0; i < elementCount; ++i) {
        int n = 0;
        if (KagVertex* const* vs = KagElementVertices(*elements[i], n))
            for (int k = 0; k < n; ++k)
                vs[k]->normal = KtPoint(1, 0, 0);
    }
    // The effect list is thinned first, because its entries point at vertices and reading their
    // marks would fail once those are deleted. Kept entries move forward in their old order, here
    // and in the vertex array below.
    int kept = 0;
    for (int i = 0; i < effectVertices.count(); ++i)
        if (effectVertices[i].vertex->normal.x != 0.0f)
            effectVertices[kept++] = effectVertices[i];
    effectVertices.setSize(kept);
    kept = 0;
    for (int i = 0; i < vertices.count(); ++i) {
        if (vertices[i]->normal.x != 0.0f)
            vertices[kept++] = vertices[i];
        else
            delete vertices[i];
    }
    vertices.setSize(kept);
    // The marks have overwritten the normals, so those computed earlier are built again from the
    // faces.
    if (normalsComputed)
        computeVertexNormals();
}

// Adds each face normal, as stored, to every corner of that face. The element normals must be up
// to date, since they are only read here.
void KagBody::accumulateVertexNormals()
{
    if (normalsComputed)
        for (KagVertex* v : vertices)
            v->normal = KtPoint();
    for (int i = 0; i < elementCount; ++i) {
        Kag_BodyElement* e = elements[i];
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON) {
            auto* p = static_cast<KagPolygon*>(e);
            for (KagVertex* v : p->vertices)
                v->normal += p->normal;
        } else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH) {
            auto* s = static_cast<KagTMesh*>(e);
            // triangles() starts with the triangle that vertex 2 completes, and flatNormals is
            // numbered the same way. In a plain strip of four vertices, entry 2 goes to vertices
            // 0, 1, 2 and entry 3 to 2, 1, 3, so vertices 1 and 2 collect both.
            int i = 2;
            for (const auto& tri : s->triangles()) {
                for (int c : tri)
                    s->vertices[size_t(c)]->normal += s->flatNormals[size_t(i)];
                ++i;
            }
        }
    }
}

void KagBody::normalizeVertexNormals()
{
    for (KagVertex* v : vertices) {
        float len = v->normal.length();
        // A vertex without faces, or whose face normals cancel out, keeps a zero normal instead of
        // being divided by zero.
        v->normal = len > 0.0f ? v->normal * (1.0f / len) : KtPoint();
    }
}

// Works from the element normals as they stand. After vertices have moved, recomputeNormals is the
// call to use, as it refreshes those first.
void KagBody::computeVertexNormals()
{
    accumulateVertexNormals();
    normalizeVertexNormals();
    normalsComputed = true;
}

void KagBody::computeElementNormals()
{
    for (int i = 0; i < elementCount; ++i) {
        Kag_BodyElement* e = elements[i];
        if (e->type == Kag_BodyElement::POLYGON || e->type == Kag_BodyElement::TEXTURED_POLYGON)
            static_cast<KagPolygon*>(e)->updateNormal();
        else if (e->type == Kag_BodyElement::TMESH || e->type == Kag_BodyElement::TEXTURED_TMESH)
            static_cast<KagTMesh*>(e)->computeFlatNormals();
    }
}

void KagBody::recomputeNormals()
{
    if (vertices.count() == 0)
        return;
    computeElementNormals();
    computeVertexNormals();
}

void KagBody::clearElements()
{
    deleteElementsAndVertices();
    rebuildEffectVertices();
    refreshElementLists();
    updateBoundsAndArrays();
}

// All vertices go, so only elements that name none can stay; KagElementVertices gives none for the
// BONE type. The array of KagBone objects is not touched.
void KagBody::clearElementsButBones()
{
    KtDArray<Kag_BodyElement*> kept;
    for (int i = 0; i < elementCount; ++i) {
        if (elements[i]->type == Kag_BodyElement::BONE)
            kept.append(elements[i]);
        else
            delete elements[i];
    }
    elements = kept;
    elementCount = kept.count();
    for (KagVertex* v : vertices)
        delete v;
    vertices.clear();
    rebuildEffectVertices();
    updateBoundsAndArrays();
}

// The reference leads into the array, so it holds only until the next bone is added. Each call
// builds the shapes of all bones again, not just that of the new one.
KagBone& KagBody::appendBone(const KagBone& b)
{
    // The array moves its bones by copying, and a bone's copy keeps only
    // points, sides, palette and bounds: what the bones had is put back.
    struct Kept {
        KagMaterial* material;
        KagMaterial* overrideMaterial;
        KtNullable<int> colour;
    };
    std::vector<Kept> kept;
    for (const KagBone& x : bones)
        kept.push_back({x.material, x.overrideMaterial, x.colour});
    // The new bone brings its material only; it starts without an override material and without a
    // colour, whatever b had.
    kept.push_back({b.material, nullptr, KtNullable<int>()});
    bones.append(b);
    for (int i = 0; i < bones.count(); ++i) {
        KagBone& x = bones[i];
        x.material = kept[size_t(i)].material;
        x.buildShape();
        x.overrideMaterial = kept[size_t(i)].overrideMaterial;
        x.colour = kept[size_t(i)].colour;
    }
    return bones[bones.count() - 1];
}

// Leaves the bounds alone, unlike addBone, which computes them after each bone.
void KagBody::addBones(const KaMDMaterialGroup& group, KagMaterial* m)
{
    for (const KaMDBone& rec : group.bones) {
        KagBone b(rec.start, rec.end);
        b.material = m;
        appendBone(b);
    }
}

void KagBody::addBone(const KagBone& b)
{
    appendBone(b);
    computeBounds();
}

void KagBody::addBone(const KaBone& record, KagMaterial* m)
{
    KagBone b;
    b.material = m;
    b.setPoints(record);
    addBone(b);
}

void KagBody::removeBones()
{
    bones.clear();
    computeBounds();
}

// Only stores the number. buildShape is not called here; updateBones does that.
void KagBody::setBoneSides(int n)
{
    for (KagBone& b : bones)
        b.sides = n;
}

void KagBody::updateBones()
{
    for (KagBone& b : bones)
        b.buildShape();
    // The box is refreshed only when there are no elements, in line with boundsWithBones, which
    // does not look at the bones once there are some.
    if (elementCount == 0)
        computeBounds();
}

// With elements present the body's stored box is returned as it is, and ratio and sides have no
// effect. Otherwise the box is gathered from the bones. A body with neither returns FLT_MAX as
// minimum and -FLT_MAX as maximum, so callers must be ready for an inverted box.
void KagBody::boundsWithBones(float ratio, int sides, float& x0, float& x1, float& y0, float& y1, float& z0, float& z1)
{
    if (!boundsValid)
        computeBounds();
    x0 = y0 = z0 = FLT_MAX;
    x1 = y1 = z1 = -FLT_MAX;
    if (elementCount > 0) {
        x0 = minX, x1 = maxX, y0 = minY, y1 = maxY, z0 = minZ, z1 = maxZ;
        return;
    }
    if (bones.count() == 0)
        return;
    for (const KagBone& b : bones) {
        float a0, a1, b0, b1, c0, c1;
        // Fewer than three sides cannot form a cross-section, so such a value, 0 for example,
        // selects each bone's own number.
        b.shapeBounds(a0, a1, b0, b1, c0, c1, ratio, sides < 3 ? b.sides : sides);
        x0 = std::min(x0, a0), x1 = std::max(x1, a1);
        y0 = std::min(y0, b0), y1 = std::max(y1, b1);
        z0 = std::min(z0, c0), z1 = std::max(z1, c1);
    }
    // The margin goes on each side of a box made from bones: an extent of 0 to 1 becomes -0.06 to
    // 1.06, and a flat one still gets some depth.
    const float m = 0.06f;
    x0 -= m, y0 -= m, z0 -= m, x1 += m, y1 += m, z1 += m;
}
