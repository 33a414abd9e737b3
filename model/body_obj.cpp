/*
 * Implements the body node: its text record, its links to other nodes and the walks along parent
 * chains. read and write share one line order: name, id, parent's name, parent id, then four rows
 * of three numbers. read fills in ids only; the pointers are set separately by the code that
 * builds the tree. Chain walks stop at the body with id 0 and are bounded in steps, because links
 * may form a loop. A counter of renames lets name indexes notice that a name they hold may have
 * changed.
 */
#include "model/body_obj.h"

#include "model/record_io.h"
#include "toolkit/message_list.h"

#include <atomic>
#include <istream>
#include <ostream>
#include <string>

namespace {

// Shared by all models, so a rename in one also makes the indexes of the others look out of date,
// at the cost of a rebuild. Relaxed order is enough for the count itself, but it publishes no
// other data between threads.
std::atomic<uint64_t> gIndexedRenames {0};

} // namespace

KaGenericBody::~KaGenericBody() = default;

uint64_t KaBodyObj::indexedRenames() { return gIndexedRenames.load(std::memory_order_relaxed); }

// Bodies that no index holds are not counted, so naming new bodies does not put existing indexes
// out of date.
void KaBodyObj::renamed() const
{
    if (mNameIndexed)
        gIndexedRenames.fetch_add(1, std::memory_order_relaxed);
}

void KaBodyObj::setName(const KtStr& name)
{
    mName = name;
    renamed();
}

KaBodyObj::KaBodyObj() = default;

// The copy also starts without the index mark, so its renames are not counted until an index takes
// it in.
KaBodyObj::KaBodyObj(const KaBodyObj& other)
    : KaGenericBody()
    , mId(other.mId)
    , mParentId(other.mParentId)
    , mName(other.mName)
    , mTransform(other.mTransform)
    , mScale(other.mScale)
{
}

KaBodyObj::~KaBodyObj()
{
    reset();
    mChildren.clear();
    mName.release();
    mTag = 0;
}

// Leaves the name and the list of children as they are. The children are not told: their parent
// pointer and parent id stay unchanged.
void KaBodyObj::reset()
{
    mId = -1;
    mParentId = -1;
    mParent = nullptr;
    mTransform = KtCoordSystem();
    mScale = 1.0f;
}

// Each child stores its parent's id as a number beside the pointer, and the two would disagree if
// the new id were not passed on.
void KaBodyObj::setId(int id)
{
    mId = id;
    for (KaBodyObj* c : mChildren)
        c->setParentId(id);
}

void KaBodyObj::removeChild(KaBodyObj* child) { mChildren.remove(child); }

// Body 0 descends from nothing. For any other body, an other with id 0 is answered by that id
// alone, without a walk, so a body not yet linked gives true as well. Otherwise pointers are
// compared, so a copy of an ancestor does not count as one.
bool KaBodyObj::isDescendantOf(const KaGenericBody* other) const
{
    if (other == this || mId == 0)
        return false;
    if (other->id() == 0)
        return true;
    // Bounded, so that a parent loop cannot hold the walk.
    const KaGenericBody* b = this;
    for (int steps = 0; b && b->id() != 0 && steps <= KaMaxBodyId + 1; ++steps) {
        if (b == other)
            return true;
        b = b->parent();
    }
    return false;
}

void KaBodyObj::read(std::istream& in)
{
    // Counted before the line is read, because the name may change even if reading then fails.
    renamed();
    mName.readLine(in);
    if (in.fail()) {
        KtPushError("Unable to read name.");
        return;
    }
    mName.trimLeft();
    mName.trimRight();
    if (!(in >> mId)) {
        KtPushError("Unable to read id.");
        return;
    }
    // The rest of the id's line, then the parent's name, which the parent
    // id makes redundant.
    in.ignore(80, '\n');
    in.ignore(80, '\n');
    // The longest parent line that write makes, one space and 79 characters, uses up the 80
    // skipped above. Its line end is then still unread, and this extraction passes over it as
    // white space.
    if (!(in >> mParentId)) {
        KtPushError("Unable to read parent id.");
        return;
    }
    // The record has three numbers per row, so the fourth of each row keeps its value from a fresh
    // KtCoordSystem. The last row fills m[12] to m[14], the translation.
    mTransform = KtCoordSystem();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            if (!KaReadFloat(in, mTransform.m[4 * r + c]))
                break;
        if (in.fail()) {
            KtPushError("Unable to read matrix.");
            return;
        }
    }
}

void KaBodyObj::write(std::ostream& out) const
{
    out << "   X\n " << mName << "\n " << mId << "\n";
    if (out.fail()) {
        KtPushError("Unable to write name and id.");
        return;
    }
    if (mParent) {
        // The reader skips at most 80 characters of this line and ignores
        // them: more would be read as the parent id.
        out << " " << std::string(mParent->name()->c_str()).substr(0, 79) << "\n";
        if (out.fail()) {
            KtPushError("Unable to write parent name.");
            return;
        }
        out << " " << mParent->id() << "\n";
        if (out.fail()) {
            KtPushError("Unable to write parent id.");
            return;
        }
    } else {
        // Without a link the stored parent id is written. The placeholder keeps the line of the
        // parent's name occupied, so that read finds the id where it expects it.
        out << " <NOT_YET_ASSIGNED>\n " << mParentId << "\n";
    }
    std::streamsize precision = out.precision(6);
    out.setf(std::ios::fixed, std::ios::floatfield);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            out << "  " << KaFiniteNumber(mTransform.m[4 * r + c]);
        out << "\n";
        if (out.fail()) {
            KtPushError("Unable to write transformation row %d.", r + 1);
            break;
        }
    }
    out.precision(precision);
}

void KaBodyObj::print(std::ostream& out) const
{
    out << "---\nName:\t" << (mName.isNull() ? "NULL" : mName.c_str()) << "\n";
    out << "Id:\t" << mId << "\n";
    out << "Parent Id:\t" << mParentId << "\n";
    out << "Parent Name:\t";
    if (!mParent)
        out << "[parent unassigned]\n";
    else
        out << (mParent->name()->isNull() ? "NULL" : mParent->name()->c_str()) << "\n";
    out << "Num Children:\t" << mChildren.count() << "\n";
    for (int i = 0; i < mChildren.count(); ++i) {
        const KtStr* n = mChildren[i]->name();
        out << (i ? "," : "") << (n->isNull() ? "NULL" : n->c_str());
    }
    out << "\n";
    mTransform.print(out);
    out << "\n";
}

void KaAccumulateBodyTransform(KtCoordSystem& transform, const KaGenericBody* body)
{
    KtCoordSystem t;
    // The id is tested before the transform is applied, so body 0 never enters the product; for
    // body 0 or null, transform stays as it was.
    for (int steps = 0; body && body->id() != 0 && steps <= KaMaxBodyId + 1; ++steps) {
        body->getTransform(t);
        transform.multiply(t);
        body = body->parent();
    }
}

bool KaCheckParentChain(const KaGenericBody* body, int maxSteps)
{
    // Compared by id before the walk, since linkParents sets no parent for such a body and the
    // walk would report a missing parent instead.
    if (body->parentId() == body->id()) {
        KtPushError("Body %d is its own parent.", body->id());
        return false;
    }
    const KaGenericBody* b = body;
    // Looks at up to maxSteps + 1 bodies: for 2 below 1 below 0, maxSteps 2 is just enough, as the
    // third look finds id 0.
    for (int steps = 0; steps <= maxSteps; ++steps) {
        if (b->id() == 0)
            return true;
        if (!b->parent()) {
            KtPushError("Could not find parent body %d for child body %d.", b->parentId(), b->id());
            return false;
        }
        b = b->parent();
    }
    KtPushError("The parents of body %d form a loop.", body->id());
    return false;
}

bool KaCheckBodiesReachRoot(const std::vector<const KaGenericBody*>& bodies)
{
    const int n = int(bodies.size());
    // ON_PATH marks the bodies of the current walk, so meeting one again proves a loop. They turn
    // into REACHES_ROOT only when the walk ends well; a failed walk returns at once, so its marks
    // are never seen by a later one.
    enum : char { UNKNOWN, REACHES_ROOT, ON_PATH };
    std::vector<char> state(bodies.size(), UNKNOWN);
    // A body belongs to the table only if the slot of its id holds that very body. Others give -1
    // and are walked without being marked.
    auto indexOf = [&](const KaGenericBody* b) {
        int id = b->id();
        return id >= 0 && id < n && bodies[id] == b ? id : -1;
    };
    std::vector<int> path;
    // With 3 below 2 below 1 below 0, slot 1 walks to the root, slot 2 stops at body 1 and slot 3
    // stops at body 2.
    for (int i = 1; i < n; ++i) {
        const KaGenericBody* body = bodies[i];
        if (!body || state[i] == REACHES_ROOT)
            continue;
        if (body->parentId() == body->id()) {
            KtPushError("Body %d is its own parent.", body->id());
            return false;
        }
        path.clear();
        const KaGenericBody* b = body;
        // The step bound catches loops through bodies outside the table.
        for (int steps = 0;; ++steps) {
            if (b->id() == 0)
                break;
            if (!b->parent()) {
                KtPushError("Could not find parent body %d for child body %d.", b->parentId(), b->id());
                return false;
            }
            int k = indexOf(b);
            if (k >= 0) {
                state[k] = ON_PATH;
                path.push_back(k);
            }
            b = b->parent();
            int j = indexOf(b);
            if (j >= 0 && state[j] == REACHES_ROOT)
                break;
            if ((j >= 0 && state[j] == ON_PATH) || steps > n) {
                KtPushError("The parents of body %d form a loop.", body->id());
                return false;
            }
        }
        for (int k : path)
            state[k] = REACHES_ROOT;
    }
    return true;
}
