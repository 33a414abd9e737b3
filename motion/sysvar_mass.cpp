/*
 * Estimates how much mass each system variable moves, using bounding-box volume as the mass of a
 * body. A model's bodies first get their own masses, then a walk from the root turns each entry
 * into the total for its subtree, and finally the mapping's transforms spread those totals over
 * the variables. The order matters: the last step reads the totals, and a second walk over the
 * same entries would count descendants again.
 */
#include "motion/sysvar_mass.h"

#include "model/body.h"
#include "model/bone.h"
#include "model/model.h"
#include "model/vertex_visitor.h"
#include "motion/mapping.h"
#include "motion/vertex_traversal.h"

#include <cfloat>
#include <cmath>

namespace {

KaBodyMass* findMass(KtArray<KaBodyMass>& masses, int id)
{
    for (KaBodyMass& m : masses)
        if (m.bodyId == id)
            return &m;
    return nullptr;
}

} // namespace

// Children are summed before the entry is changed, so a body of mass 1 with leaves of 2 and 3 ends
// at 6 and returns 6. A body with id 0 or without an entry passes on just its children's sum.
float KaAccumulateSubtreeMasses(KtDArray<KaBodyMass>& masses, const KaBody& body)
{
    float sum = 0.0f;
    for (int i = 0; i < body.numChildren(); ++i)
        sum += KaAccumulateSubtreeMasses(masses, *body.child(i));
    if (body.id() != 0)
        if (KaBodyMass* entry = findMass(masses, body.id())) {
            entry->mass += sum;
            return entry->mass;
        }
    return sum;
}

void KaComputeSysVarMasses(KtArray<float>& out, const KtArray<KaBodyMass>& masses, const KaMapping& mapping)
{
    int n = mapping.numSysVars;
    if (out.count() != n) {
        if (n <= 0)
            out.clear();
        else
            out.resize(n, 0.0f);
    }
    // Ids are 1-based, so id 1 lands in out[0]; ids outside the array are ignored.
    auto add = [&out](int id, float mass) {
        if (id >= 1 && id <= out.count())
            out[id - 1] += mass;
    };
    for (const KtDLListNode* node = mapping.bodyMaps.head(); node; node = node->next) {
        if (node->deleted)
            continue;
        const KaUnlockedBodyMap& map = **static_cast<KaUnlockedBodyMap**>(node->data);
        // The cast serves findMass's non-const parameter; the entry is only read here.
        KaBodyMass* entry = findMass(const_cast<KtArray<KaBodyMass>&>(masses), map.bodyId);
        float mass = entry ? entry->mass : 0.0f;
        for (const KaUnlockedTransform* t : map) {
            if (t->isSimple()) {
                if (t->sysVar() != 0)
                    add(t->sysVar(), mass);
            } else if (const KaSysVarComb* c = t->getSysVarComb()) {
                // The magnitude counts, not the sign: a coefficient of -0.5 on a mass of 8 adds 4.
                for (int i = 0; i < c->termCount(); ++i)
                    add(c->ids[i], float(std::fabs(double(c->coefficients[i])) * double(mass)));
            }
        }
    }
}

void KaComputeModelSysVarMasses(KtArray<float>& out, KaModel& model, const KaMapping& mapping)
{
    KtDArray<KaBodyMass> masses;
    for (int i = 1; i < model.bodies.count(); ++i) {
        KaBody* body = model.bodies[i];
        if (!body)
            continue;
        float mass = 1.0f;
        bool geometry = body->hasGeometry();
        if (geometry || body->bones().count() > 0) {
            // The box starts inverted so that the first point or bone replaces both limits.
            float b[6] = {FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX};
            if (geometry) {
                BoundingBoxVisitor visitor(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
                KaVisitBodyVertices(model, *body, visitor);
            } else {
                for (const KaBone* bone : body->bones()) {
                    float o[6];
                    KaBoneBounds(*bone, o[0], o[1], o[2], o[3], o[4], o[5], 0.15f, 4);
                    for (int k = 0; k < 6; k += 2) {
                        b[k] = std::fmin(b[k], o[k]);
                        b[k + 1] = std::fmax(b[k + 1], o[k + 1]);
                    }
                }
            }
            // Only flexible polygons leave the box empty: counted as a body
            // without geometry.
            if (b[0] <= b[1])
                mass = (b[1] - b[0]) * (b[3] - b[2]) * (b[5] - b[4]);
        }
        masses.append(KaBodyMass {body->id(), mass});
    }
    // Needs the finished list, since the walk updates entries but adds none.
    if (KaBody* root = model.body(0))
        KaAccumulateSubtreeMasses(masses, *root);
    KaComputeSysVarMasses(out, masses, mapping);
}
