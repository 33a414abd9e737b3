/*
 * Builds a tree of body nodes from copies and drops the whole tree when a link fails, so that
 * after assign a caller finds either a complete tree or an empty one. A load reads a temporary
 * KaModel, whose getHierarchy makes one node per body and hands them to assign; assign copies them
 * again, counts them and links them by slot. Errors travel through the message list, not through
 * return values.
 */
#include "model/body_hierarchy.h"

#include "model/model.h"
#include "model/record_io.h"
#include "toolkit/app_dirs.h"
#include "toolkit/message_list.h"

#include <new>

KaBodyHierarchy::KaBodyHierarchy(const KtArray<KaBodyObj*>& bodies) { assign(bodies); }

KaBodyHierarchy::~KaBodyHierarchy() { clear(); }

void KaBodyHierarchy::clear()
{
    for (KaBodyObj* b : mBodies)
        delete b;
    mBodies.clear();
    mPresent = 0;
}

// The old nodes are deleted before the copying starts, so source must not be this hierarchy's own
// array or hold its nodes.
void KaBodyHierarchy::assign(const KtArray<KaBodyObj*>& source)
{
    clear();
    mBodies.setSize(source.count());
    for (int i = 0; i < source.count(); ++i)
        mBodies[i] = source[i] ? new KaBodyObj(*source[i]) : nullptr;
    countPresent();
    linkParents();
}

// Expects nodes without children, as the copy constructor makes them, since links are added here
// and none are removed. Parent ids serve as slots: parent id 2 means mBodies[2]. Slot 0 is the
// root and gets no parent.
void KaBodyHierarchy::linkParents()
{
    for (int i = 1; i < mBodies.count(); ++i) {
        KaBodyObj* b = mBodies[i];
        if (!b)
            continue;
        int p = b->parentId();
        if (p < 0) {
            KtPushError("Body %d has an invalid parent id.", b->id());
            clear();
            return;
        }
        if (p < mBodies.count() && mBodies[p] && p != i) {
            b->setParent(mBodies[p]);
            mBodies[p]->addChild(b);
        } else if (p != i) {
            KtPushError("Could not find parent body %d for child body %d.", p, b->id());
            clear();
            return;
        }
    }
    // A body naming itself, or a loop of parents, never reaches the root.
    if (!KaCheckBodiesReachRoot(mBodies))
        clear();
}

int KaBodyHierarchy::countPresent()
{
    mPresent = 0;
    for (const KaBodyObj* b : mBodies)
        mPresent += b != nullptr;
    return mPresent;
}

void KaBodyHierarchy::print(std::ostream& out) const
{
    for (const KaBodyObj* b : mBodies)
        if (b)
            b->print(out);
}

void KaBodyHierarchy::load(const char* path)
{
    KaModel model;
    KaMessageMark mark;
    model.readFile(path);
    if (!mark.errorPushed())
        model.getHierarchy(*this);
}

void KaBodyHierarchy::load(std::istream& in)
{
    KaModel model;
    KaMessageMark mark;
    model.read(in, KtModelDir());
    if (!mark.errorPushed())
        model.getHierarchy(*this);
}

void KaModel::getHierarchy(KaBodyHierarchy& hierarchy) const
{
    KtArray<KaBodyObj*> nodes(bodies.count(), nullptr);
    bool ok = true;
    for (int i = 0; i < bodies.count() && ok; ++i) {
        // A missing body leaves its slot null, so that the other nodes keep the slots that parent
        // ids refer to.
        if (!bodies[i])
            continue;
        // With nothrow a failed allocation gives null instead of an exception, so the loop ends
        // through ok and the nodes made so far still reach the clean-up below.
        nodes[i] = new (std::nothrow) KaBodyObj;
        ok = KaCheckAllocation(nodes[i]);
        if (ok)
            bodies[i]->getBodyObj(*nodes[i]);
    }
    if (ok)
        hierarchy.assign(nodes);
    // assign made its own copies, so these nodes go in either case; slots without a node hold
    // null, which delete accepts.
    for (KaBodyObj* n : nodes)
        delete n;
}
