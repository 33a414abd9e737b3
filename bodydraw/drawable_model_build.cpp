// Building a drawable model from model data or a body model, and the
// finishing steps both share with merging.

#include "bodydraw/drawable_model.h"

#include "bodydraw/body_draw.h"
#include "bodydraw/drawable_body.h"
#include "bodydraw/drawable_material.h"
#include "bodydraw/drawable_vertex.h"
#include "bodydraw/slider_group.h"
#include "model/body_obj.h"
#include "modeldata/model_data.h"
#include "modeldata/model_to_model_data.h"
#include "motion/error_mark.h"
#include "toolkit/matrix3.h"
#include "toolkit/message_list.h"
#include "toolkit/sorted_box_nearest_func.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {
// Spare slots added when a body id falls past the end of the table; build() cuts the surplus once
// the highest id is known.
constexpr int kBodySlotGrowth = 11;
// Measured between global rest positions, so it is in the model's own length unit.
constexpr float kNormalMergeDistance = 0.01f;

KtStr trimmed(const KtStr& s)
{
    KtStr t = s;
    if (!t.isNull())
        t.trimLeft().trimRight();
    return t;
}

// Two null names match, but a null name does not match a set one: a geometry without a vertices
// name takes the first unnamed set.
bool sameVerticesName(const KtStr& a, const KtStr& b) { return a.isNull() ? b.isNull() : !b.isNull() && a == b; }

// Every explicit and running id within 1..KaMaxBodyId and each used once,
// checked before any table is sized by them.
bool checkBodyIds(const KaModelData& data)
{
    std::set<long long> used;
    long long running = 1;
    for (const KaMDBody* r : data.bodies) {
        if (!r)
            continue;
        // An explicit id restarts the count: bodies with id 5, none and none get 5, 6 and 7, and a
        // later explicit 6 is then refused as a duplicate.
        if (!r->id.isNull())
            running = r->id.value();
        if (running < 1 || running > KaMaxBodyId) {
            KtPushError(
                "Body id %lld of body \"%s\" is out of range (1 to %d).", running, r->name.c_str(), KaMaxBodyId);
            return false;
        }
        if (!used.insert(running).second) {
            KtPushError("Multiple bodies have id %lld.", running);
            return false;
        }
        ++running;
    }
    return true;
}
} // namespace

bool KagModel::build(const KaModelData& data)
{
    // Tested before clear(), so that a refused skin file does not cost the caller the model
    // already loaded.
    if (data.bodiesExternal) {
        KtPushError("A skin file cannot be loaded as a model.");
        return false;
    }
    // From here on slot 0 must hold the root body: parents named GLOBAL resolve to bodies[0], and
    // the last step of the build calls through it without a null test.
    clear();
    reset();
    combineVertexNormals = data.combineVertexNormals;

    KaErrorMark mark;
    materials.setSize(data.materials.count());
    // A null entry makes no material but still uses up its index, so the ids of the materials
    // after it do not shift.
    for (int i = 0; i < materials.count(); ++i) {
        if (data.materials[i])
            materials[i] = new KagMaterial(*data.materials[i], i + 1);
        if (mark.errorSince()) {
            clear();
            return false;
        }
    }

    // Must pass before the table is sized by the highest id; the loop below then repeats the same
    // numbering without testing it again.
    if (!checkBodyIds(data)) {
        clear();
        return false;
    }
    bodies.setSize(data.highestBodyId() + 1);
    int running = 1;
    int maxId = 0;
    for (const KaMDBody* r : data.bodies) {
        if (!r)
            continue;
        if (!r->id.isNull())
            running = r->id.value();
        int parentId = -1;
        // GLOBAL in any case, as the reader takes it.
        if (!r->parentName.isNull() && r->parentName.compareNoCase("GLOBAL") == 0) {
            parentId = 0;
        } else {
            // Searches the bodies built so far, so a parent has to come before its children in the
            // data. The search runs by ascending id, and the lowest id wins if two bodies share a
            // name.
            for (const KagBody* b : bodies) {
                if (b && *b->name() == r->parentName) {
                    parentId = b->id();
                    break;
                }
            }
        }
        // A parent that is not built yet would leave the body out of the
        // tree, with -1 as an index later on.
        if (parentId == -1) {
            KtPushError(
                "Body \"" + r->name + "\" specifies a parent body, \"" + r->parentName + "\", that does not exist.");
            clear();
            return false;
        }
        auto* b = new KagBody;
        b->setId(running);
        b->setParentId(parentId);
        b->setName(trimmed(r->name));
        r->getTransform(b->localMatrix);
        // The body starts out drawn in its rest pose.
        b->drawMatrix = b->localMatrix;
        b->updateRestGlobalMatrices();
        if (running >= bodies.count())
            bodies.setSize(running + kBodySlotGrowth);
        maxId = std::max(maxId, running);
        bodies[running] = b;
        ++bodyCount;
        ++running;
    }
    bodies.setSize(maxId + 1);

    // Linking waits until the table is complete and goes by id, not by data order. With body 3
    // listed before its child 2, body 2 is linked under 3 before 3 itself hangs under its parent.
    for (int i = 1; i < bodies.count(); ++i) {
        KagBody* b = bodies[i];
        if (b)
            linkUnder(b, bodies[b->parentId()]);
    }

    sliderGroups.setSize(data.sliderGroups.count());
    for (int i = 0; i < sliderGroups.count(); ++i) {
        const KaMDSliderGroup* r = data.sliderGroups[i];
        // A null record becomes a nameless group without sliders, so the array has no null slots
        // and id i + 1 still stands at index i.
        sliderGroups[i] = r ? new KagSliderGroup(*r) : new KagSliderGroup(KtStr(), KtArray<KtStr>());
        sliderGroups[i]->id = i + 1;
    }

    for (const KaMDGeometry* g : data.geometries) {
        if (!g)
            continue;
        KagBody* body = findBody(g->bodyName.c_str());
        if (!body) {
            KtPushError("GEOMETRY names body \"" + g->bodyName + "\", which does not exist.");
            clear();
            return false;
        }
        // Stays null when no vertices carry the name; addGeometry() gets the null and its result
        // decides whether the build goes on.
        const KaMDVertices* set = nullptr;
        for (const KaMDVertices* v : data.vertices) {
            if (v && sameVerticesName(v->name, g->verticesName)) {
                set = v;
                break;
            }
        }
        if (!body->addGeometry(g->materialGroups, set, g->textureCoordinates, bodies, materials, sliderGroups)) {
            clear();
            return false;
        }
    }

    // Deferring spans finish(), the bounds and the root's transparency lists, and ends once all of
    // them have run with the same tracker.
    KagRebuildTracker tracker;
    tracker.setDeferring(true);
    finish(tracker);
    for (int i = 1; i < bodies.count(); ++i)
        if (bodies[i])
            bodies[i]->updateBoundsAndArrays(tracker);
    bodies[0]->updateTransparencyLists(tracker);
    tracker.setDeferring(false);
    empty = false;
    return true;
}

bool KagModel::build(const KaModel& model)
{
    KaModelData data;
    KaErrorMark mark;
    KaModelToModelData(data, model, 1);
    if (mark.errorSince())
        return false;
    return build(data);
}

void KagModel::finish(KagRebuildTracker& tracker)
{
    dropTrailingNullBodies();
    // Cuts null slots at the end of the table only. A null between two materials has to stay,
    // because a material's id is its index plus one.
    int n = materials.count();
    while (n > 0 && !materials[n - 1])
        --n;
    materials.setSize(n);

    for (KagBody* b : bodies)
        if (b)
            b->trimElementArray();
    // The normals stay unnormalized sums until the merge below is done. Normalizing here would
    // give a body's sum the same weight at a seam whatever its length.
    for (int i = 1; i < bodies.count(); ++i) {
        if (KagBody* b = bodies[i]) {
            b->collectVertices();
            b->accumulateVertexNormals();
            b->groupElementsByMaterial(tracker);
        }
    }
    if (combineVertexNormals)
        mergeNormalsAcrossBodies();
    for (int i = 1; i < bodies.count(); ++i) {
        if (KagBody* b = bodies[i]) {
            // The capture comes last, so that it sees vertices whose normals are already merged
            // and of unit length.
            b->normalizeVertexNormals();
            b->captureRestVertices();
        }
    }
    for (KagBody* b : bodies) {
        if (b) {
            b->axisMaterials = &axisMaterials;
            b->pickMostUsedMaterial();
        }
    }
    for (KagBody* b : bodies)
        if (b)
            b->separateTransparentTextures();
}

// Smooths the shading across seams between bodies. Normals are turned into global space, vertices
// of different bodies closer than the merge distance add each other's normal, and the sums are
// turned back. Global normals (0, 0, 2) and (0, 2, 0) at one seam point both become (0, 2, 2),
// which finish() then normalizes.
void KagModel::mergeNormalsAcrossBodies()
{
    KtArray<KtCoordSystem> global;
    KagGlobalRestMatrices(*this, global);

    struct Entry {
        KagVertex* vertex;
        int body;
        // Kept apart from the sum so that pairs add unmerged normals. Where vertices of three
        // bodies meet, each ends up with the plain sum of the three, whatever order the pairs come
        // in.
        KtPoint normal;
        KtPoint sum;
    };
    int total = 0;
    for (int i = 1; i < bodies.count(); ++i)
        total += bodies[i] ? bodies[i]->vertices.count() : 0;
    KtDArray<KtPoint> positions;
    positions.setSize(total);
    std::vector<Entry> entries;
    entries.reserve(size_t(total));
    for (int i = 1; i < bodies.count(); ++i) {
        KagBody* b = bodies[i];
        if (!b)
            continue;
        for (KagVertex* v : b->vertices) {
            // The entry count is read before the push below, so positions[k] and entries[k]
            // describe the same vertex; the pair search hands back these indices.
            global[i].transformPoint(positions[int(entries.size())], *v);
            KtPoint n = global[i].rotateVector(v->normal);
            entries.push_back(Entry {v, i, n, n});
        }
    }
    KtSortedBoxNearestFunc<KtDArray<KtPoint>> pairs(positions);
    pairs(
        [&entries](int a, int b) {
            Entry& ea = entries[size_t(a)];
            Entry& eb = entries[size_t(b)];
            // Vertices of one body that lie close together keep separate normals, which preserves
            // an edge between them.
            if (ea.body == eb.body)
                return;
            ea.sum += eb.normal;
            eb.sum += ea.normal;
        },
        kNormalMergeDistance);
    // The transposed rotation serves as the inverse of the one used above, taking the sum back
    // into the body's own space.
    for (const Entry& e : entries)
        e.vertex->normal = global[e.body].rotateVectorTransposed(e.sum);
}
