/*
 * Reads, holds, merges and writes the scalings of bodies: a rotation, three factors along its
 * axes, a correction vector and related body ids. A set keeps them in an array indexed by body id,
 * with null where a body has none, and owns them and its include entries. readFile guards against
 * circular includes and calls read, which takes the header, the records and the include blocks in
 * that order; loadIncludes then merges the included files through combine. Methods such as read
 * and combine return nothing and push messages instead, so callers set a KaErrorMark before the
 * call and ask it afterwards.
 */
#include "motion/body_scaling.h"

#include "model/body_obj.h"
#include "model/record_io.h"
#include "modeldata/section_reader.h"
#include "motion/error_mark.h"
#include "motion/include_chain.h"
#include "motion/stream_scanner.h"
#include "toolkit/app_dirs.h"
#include "toolkit/data_file_header.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"
#include "toolkit/string_utils.h"
#include "toolkit/tagged_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

const char* const kKaScalingFileHeader = "Kor Graphic Scaling File";

namespace {

// Up to three integers from the front of a line; the number converted.
int scanInts(const std::string& line, long values[3])
{
    // Stops at the first thing that is not an int and ignores the rest of the line: "0 0 12" gives
    // 3 and "0 12" gives 2. readRecords tells its two sections apart by this count.
    const char* p = line.c_str();
    int n = 0;
    while (n < 3) {
        char* end;
        // strtol sets errno on overflow but does not reset it, hence the reset before the call.
        // The INT range test matters where long is wider than int.
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            break;
        values[n++] = v;
        p = end;
    }
    return n;
}

void skipLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

} // namespace

// The constructors here allocate childBodies, so the other methods use it without a null check.
KaBodyScaling::KaBodyScaling()
    : childBodies(new KtArray<int>)
{
}

KaBodyScaling::KaBodyScaling(const KaBodyScaling& other)
    : bodyId(other.bodyId)
    , weightedBodyId(other.weightedBodyId)
    , childBodies(new KtArray<int>(*other.childBodies))
    , rotation(other.rotation)
    , scale(other.scale)
    , originCorrection(other.originCorrection)
{
}

// Copies the ids into the array this object already owns; taking over the pointer would have two
// destructors delete it.
KaBodyScaling& KaBodyScaling::operator=(const KaBodyScaling& other)
{
    if (this != &other) {
        bodyId = other.bodyId;
        weightedBodyId = other.weightedBodyId;
        *childBodies = *other.childBodies;
        rotation = other.rotation;
        scale = other.scale;
        originCorrection = other.originCorrection;
    }
    return *this;
}

KaBodyScaling::~KaBodyScaling() { delete childBodies; }

// Turns into the scaling axes, scales there and turns back. With the identity as rotation the
// result is the plain diagonal of the factors; with a quarter turn about z and the factors 2, 1, 1
// the stretch lands on y, giving the diagonal 1, 2, 1. A rigid inverse is a true inverse only if
// the rotation is orthonormal.
void KaBodyScaling::getScalingMatrix(KtCoordSystem& out) const
{
    KtCoordSystem r;
    r.setRotation(rotation);
    KtCoordSystem rInv;
    rInv.setRigidInverse(r);
    KtCoordSystem s;
    s.m[0] = scale.x;
    s.m[5] = scale.y;
    s.m[10] = scale.z;
    KtMultiplyCoordSystems(out, rInv, s);
    KtMultiplyCoordSystems(out, out, r);
}

// An exact comparison without tolerance. The child ids must agree in order too, and a NaN in the
// rotation makes a scaling unequal even to itself.
bool KaBodyScaling::operator==(const KaBodyScaling& other) const
{
    if (bodyId != other.bodyId || weightedBodyId != other.weightedBodyId)
        return false;
    if (childBodies->count() != other.childBodies->count())
        return false;
    for (int i = 0; i < childBodies->count(); ++i)
        if ((*childBodies)[i] != (*other.childBodies)[i])
            return false;
    for (int i = 0; i < 9; ++i)
        if (!(rotation.m[i] == other.rotation.m[i]))
            return false;
    return scale == other.scale && originCorrection == other.originCorrection;
}

std::ostream& operator<<(std::ostream& out, const KaBodyScaling& s)
{
    out << ">--- body scaling for body id = " << s.bodyId << "\n";
    out << "  weighted body id = " << s.weightedBodyId << "\n";
    out << "  rotation matrix  = " << s.rotation << "\n";
    out << "  scaling vector   = " << s.scale << "\n";
    out << "  oto correction   = " << s.originCorrection << "\n";
    out << "  child bodies     = [  ";
    for (int id : *s.childBodies)
        out << id << "  ";
    out << "]\n";
    return out << "<---";
}

KaBodyScalingSet::KaBodyScalingSet(const KaBodyScalingSet& other) { *this = other; }

// Null slots are kept so that a body id is still its index, and include entries are made anew
// because both sets delete their own. Self-assignment returns early, as clear() would destroy the
// source.
KaBodyScalingSet& KaBodyScalingSet::operator=(const KaBodyScalingSet& other)
{
    if (this == &other)
        return *this;
    clear();
    scalingCount = other.scalingCount;
    scalings.resize(other.scalings.count(), nullptr);
    for (int i = 0; i < other.scalings.count(); ++i)
        if (other.scalings[i])
            scalings[i] = new KaBodyScaling(*other.scalings[i]);
    for (KaBodyScalingInclude* inc : KtListRange<KaBodyScalingInclude*>(other.includes))
        addInclude(inc->fileName, inc->bodyIdOffset);
    return *this;
}

KaBodyScalingSet::~KaBodyScalingSet() { clear(); }

// Covers negative ids, ids beyond the array and empty slots, so code that asks here first may
// index the slot.
bool KaBodyScalingSet::has(int bodyId) const { return bodyId >= 0 && bodyId < scalings.count() && scalings[bodyId]; }

// Stores a copy, so the caller keeps its own object. scalingCount is left alone; combine sets it
// once at its end.
void KaBodyScalingSet::add(const KaBodyScaling& s)
{
    if (s.bodyId < 0 || s.bodyId > KaMaxBodyId) {
        KtPushError("Body id %d is out of range (0 to %d).", s.bodyId, KaMaxBodyId);
        return;
    }
    if (has(s.bodyId)) {
        KtPushError("There is already a body scaling for body %d.", s.bodyId);
        return;
    }
    // Grows just far enough for the id: body 12 in an array of 10 makes 13 slots, of which 10 and
    // 11 stay null.
    if (s.bodyId >= scalings.count())
        scalings.resize(s.bodyId + 1, nullptr);
    scalings[s.bodyId] = new KaBodyScaling(s);
}

void KaBodyScalingSet::addInclude(const KtStr& fileName, int bodyIdOffset)
{
    includes.append(new KaBodyScalingInclude {fileName, bodyIdOffset});
}

// The slot stays and becomes null, because closing the gap would shift the ids of the bodies
// behind it.
void KaBodyScalingSet::removeScaling(int bodyId)
{
    if (!has(bodyId))
        return;
    delete scalings[bodyId];
    scalings[bodyId] = nullptr;
}

// Returns without a message when the source is empty or the target is taken or out of range. The
// object itself moves, and its bodyId has to follow, since slot number and id must agree.
void KaBodyScalingSet::moveScaling(int from, int to)
{
    if (from == to || !has(from) || to < 0 || to > KaMaxBodyId || has(to))
        return;
    if (to >= scalings.count())
        scalings.resize(to + 1, nullptr);
    scalings[to] = scalings[from];
    scalings[from] = nullptr;
    scalings[to]->bodyId = to;
}

// Stops before slot 0, so 0 means that no body above 0 has a scaling. combine uses the result as
// the offset that puts the second set behind the first.
int KaBodyScalingSet::highestBodyId() const
{
    for (int i = scalings.count() - 1; i > 0; --i)
        if (scalings[i])
            return i;
    return 0;
}

// The list holds pointers, so the entries are deleted before the list drops them.
void KaBodyScalingSet::clearIncludes()
{
    for (KaBodyScalingInclude* inc : KtListRange<KaBodyScalingInclude*>(includes))
        delete inc;
    includes.clear();
}

void KaBodyScalingSet::clear()
{
    for (KaBodyScaling* s : scalings)
        delete s;
    scalings.clear();
    clearIncludes();
}

bool KaBodyScalingSet::operator==(const KaBodyScalingSet& other) const
{
    if (scalingCount != other.scalingCount || scalings.count() != other.scalings.count())
        return false;
    for (int i = 0; i < scalings.count(); ++i) {
        const KaBodyScaling* a = scalings[i];
        const KaBodyScaling* b = other.scalings[i];
        // True when just one of the two slots is empty; contents are compared when both are
        // filled.
        if (!a != !b || (a && !(*a == *b)))
            return false;
    }
    if (includes.count() != other.includes.count())
        return false;
    for (int i = 0; i < includes.count(); ++i) {
        // Indexing the list gives the address of the stored pointer, hence the extra dereference.
        const KaBodyScalingInclude* a = *static_cast<KaBodyScalingInclude**>(includes[i]);
        const KaBodyScalingInclude* b = *static_cast<KaBodyScalingInclude**>(other.includes[i]);
        if (a->fileName != b->fileName || a->bodyIdOffset != b->bodyIdOffset)
            return false;
    }
    return true;
}

// Starts from a copy of the first set, its include entries too, and adds the scalings of the
// second under shifted ids; the second's include entries are not taken. A negative offset means
// behind the first: if that ends at body 10, bodies 1 and 2 become 11 and 12. After an error the
// set holds what was merged so far, so callers check before using it.
void KaBodyScalingSet::combine(const KaBodyScalingSet& first, const KaBodyScalingSet& second, int offset)
{
    // A result that is also an input would change while it is still being read, so it is built in
    // a temporary.
    if (this == &first || this == &second) {
        KaBodyScalingSet result;
        result.combine(first, second, offset);
        *this = result;
        return;
    }
    *this = first;
    if (offset < 0)
        offset = first.highestBodyId();
    int added = 0;
    for (const KaBodyScaling* s : second.scalings) {
        if (!s)
            continue;
        // Added as long long, so a large offset fails the range test instead of overflowing int.
        long long id = (long long)s->bodyId + offset;
        if (id < 1 || id > KaMaxBodyId) {
            KtPushError("Combining would result in the invalid body id %lld.", id);
            return;
        }
        if (has(int(id))) {
            KtPushError("Combining would result in two scalings for body %d", int(id));
            return;
        }
        KaBodyScaling copy(*s);
        copy.bodyId = int(id);
        add(copy);
        ++added;
    }
    scalingCount = first.scalingCount + added;
}

// Replaces the include entries by the scalings they stand for. The files are read first and then
// merged into an accumulator, so an error leaves this set with its own scalings and its include
// list.
void KaBodyScalingSet::loadIncludes()
{
    if (includes.count() == 0)
        return;
    struct Loaded {
        KaBodyScalingSet set;
        int offset;
    };
    std::vector<Loaded> loaded;
    // Room for the entries up front, so that adding one does not relocate the sets read before it.
    loaded.reserve(size_t(includes.count()));
    for (KaBodyScalingInclude* inc : KtListRange<KaBodyScalingInclude*>(includes)) {
        KaErrorMark mark;
        loaded.push_back(Loaded {KaBodyScalingSet(), inc->bodyIdOffset});
        // Reading with includes resolves nested files as well, so a set arrives here already
        // merged.
        loaded.back().set.readFile(inc->fileName.c_str(), true);
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-scaling.");
            return;
        }
    }
    KaBodyScalingSet accumulator(*this);
    accumulator.clearIncludes();
    for (Loaded& l : loaded) {
        KaErrorMark mark;
        l.set.loadIncludes();
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-scaling.");
            return;
        }
        KaBodyScalingSet next;
        // List order matters for negative offsets, which count from the highest id so far: with
        // own bodies 1 to 5, an include of bodies 1 to 3 takes 6 to 8, and the next one starts at
        // 9.
        next.combine(accumulator, l.set, l.offset);
        if (mark.errorSince()) {
            KtPushError("Unable to include sub-limits.");
            return;
        }
        accumulator = next;
    }
    *this = accumulator;
}

namespace {

// Numbers beyond the float range are refused, not kept as infinity.
bool readFinitePoint(std::istream& in, KtPoint& p)
{
    return KaReadPoint(in, p) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

bool KaReadScalingFileHeader(std::istream& in, float* version)
{
    std::string line;
    if (!KaReadBoundedLine(in, line, 79)) {
        KtPushError("Unable to read from file.");
        return false;
    }
    // Just the front of the line has to match, so trailing text such as a carriage return is
    // accepted.
    if (line.compare(0, strlen(kKaScalingFileHeader), kKaScalingFileHeader) != 0) {
        KtPushError("Invalid datafile header id.");
        return false;
    }
    double number;
    if (!KtReadVersionNumber(in, number))
        return false;
    // Together the two tests leave exactly 1.0: 1.5 is above it, and the floor of 0.9 is 0.
    if (number > 1.0 || std::floor(number) != 1.0) {
        KtPushError("Unsupported datafile version %.2f. Application uses version %.2f.", number, 1.0);
        return false;
    }
    skipLine(in);
    if (version)
        *version = float(number);
    return true;
}

bool KaCheckScalingFileHeader(const char* path, float* version)
{
    std::ifstream in(path);
    if (!in) {
        KtPushError("Unable to open file \"%s\".", path);
        return false;
    }
    return KaReadScalingFileHeader(in, version);
}

// A later record for a body replaces the earlier one. The slot array grows
// by 50 slots, or to the id + 50 for an id far beyond it.
void KaBodyScalingSet::storeScaling(KaBodyScaling* s)
{
    int id = s->bodyId;
    int count = scalings.count();
    // With 50 slots, id 60 grows the array to 100, while id 120 lies past that step and grows it
    // to 170.
    if (id >= count)
        scalings.resize(id >= count + 50 ? id + 50 : count + 50, nullptr);
    // For a free slot this deletes null, which does nothing. From here on the set owns the new
    // object.
    delete scalings[id];
    scalings[id] = s;
}

// The records and the correction vectors; false after an error.
bool KaBodyScalingSet::readRecords(std::istream& in)
{
    in >> std::ws;
    int c = in.peek();
    // Without a digit here there are no records, as in a file that holds just include blocks. That
    // is an empty set and not an error.
    if (c == EOF || !std::isdigit(c)) {
        scalings.clear();
        scalingCount = 0;
        return true;
    }
    int recordsRead = 0;
    int highestId = 0;
    // Declared outside the loop because the line that ends the records already holds, in ids[1],
    // the body id of the first correction vector.
    long ids[3] = {0, 0, 0};
    for (;;) {
        std::string line;
        in >> std::ws;
        if (!std::getline(in, line)) {
            if (recordsRead == 0) {
                scalings.clear();
                scalingCount = 0;
                return true;
            }
            clear();
            KtPushError("Unexpected end of file.");
            return false;
        }
        int n = scanInts(line, ids);
        // Three integers open a record and two open the correction section: "0 0 12" starts the
        // scaling of body 12, "0 12" its correction.
        if (n == 2)
            break;
        if (n < 3) {
            clear();
            KtPushError("Unable to read the body ids of a body scaling.");
            return false;
        }
        int bodyId = int(ids[2]);
        // The id indexes the slot array: refused before it grows.
        if (bodyId < 1 || bodyId > KaMaxBodyId) {
            clear();
            KtPushError("Invalid body id %d or number of bodies does not match number in mapping.", bodyId);
            return false;
        }
        KaBodyScaling* s = new KaBodyScaling;
        s->bodyId = bodyId;
        // Stored before it is filled, so the set owns it and the error returns below leak nothing.
        storeScaling(s);
        if (!(in >> s->weightedBodyId)) {
            KtPushError("Error reading file.");
            KtPushError("Could not read other body id.");
            return false;
        }
        static const char* const rowNames[3] = {"first", "second", "third"};
        for (int row = 0; row < 3; ++row) {
            KtPoint r;
            if (!readFinitePoint(in, r)) {
                KtPushError("Unable to read the %s row of the rotation matrix for body %d", rowNames[row], bodyId);
                return false;
            }
            float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
            // A row without direction cannot be normalized: every point of
            // the body would become NaN.
            if (!std::isnormal(length)) {
                KtPushError("The %s row of the rotation matrix for body %d has no length.", rowNames[row], bodyId);
                return false;
            }
            // write puts out six decimals, so rounding moves the length of a unit row by about
            // 1e-6 and stays within the tolerance. A row 2, 0, 0 brings the warning and becomes 1,
            // 0, 0.
            if (std::fabs(length - 1.0f) >= 1e-4f) {
                KtPushWarning(
                    "The scaling rotation matrix for body %d was not normalized in the scaling file.", bodyId);
                r *= 1.0f / length;
            }
            // Rows lie one after the other: the second fills elements 3 to 5.
            s->rotation.m[3 * row] = r.x;
            s->rotation.m[3 * row + 1] = r.y;
            s->rotation.m[3 * row + 2] = r.z;
        }
        if (!readFinitePoint(in, s->scale)) {
            KtPushError("Unable to read scaling vector for body %d.", bodyId);
            return false;
        }
        // A factor of zero would flatten the body and make the scaling matrix singular. The sign
        // of a tiny factor is not kept: -0.0005 becomes 0.001, while -2 stays.
        for (float* f : {&s->scale.x, &s->scale.y, &s->scale.z})
            if (std::fabs(*f) < 0.001f)
                *f = 0.001f;
        int childCount;
        if (!(in >> childCount) || childCount < 0) {
            KtPushError("Unable to read number of child bodies for body %d.", bodyId);
            return false;
        }
        // Grown as the ids come, so a huge count cannot allocate ahead.
        std::vector<int> children;
        for (int i = 0; i < childCount; ++i) {
            int child;
            if (!(in >> child)) {
                KtPushError("Unable to read child body id for scaling of body %d.", bodyId);
                return false;
            }
            children.push_back(child);
        }
        s->childBodies->setSize(int(children.size()));
        for (size_t i = 0; i < children.size(); ++i)
            (*s->childBodies)[int(i)] = children[i];
        // The >> reads stop right behind the last number; the rest of that line must go, because
        // the next record starts with a read by line.
        skipLine(in);
        ++recordsRead;
        if (bodyId > highestId)
            highestId = bodyId;
    }
    // Cuts the spare slots that storeScaling added: with 12 as the highest id, 13 remain.
    // operator== compares slot counts, so leftovers would make equal sets differ.
    scalings.setSize(highestId + 1);
    scalingCount = recordsRead;

    int bodyId = int(ids[1]);
    // Expects one vector per record read. The body id is known before its vector is read: the
    // record loop supplies the first, the bottom of this loop the later ones.
    for (int entry = 0; entry < scalingCount; ++entry) {
        if (bodyId <= 0 || !has(bodyId)) {
            clear();
            KtPushError("Unable to locate body id %d for origin to origin correction vector.", bodyId);
            return false;
        }
        if (!readFinitePoint(in, scalings[bodyId]->originCorrection)) {
            KtPushError("Unable to read origin to origin correction vector.");
            return false;
        }
        // The last entry must not look for another pair of ids, since include blocks or the end of
        // the file follow.
        if (entry + 1 == scalingCount) {
            skipLine(in);
            break;
        }
        int ignored;
        if (!(in >> ignored >> bodyId)) {
            KtPushError(
                "Expected %d origin to origin correction vectors but there are only %d.", scalingCount, entry + 1);
            KtPushError("Unexpected end of file.");
            return false;
        }
    }
    return true;
}

// Reads blocks until the tag comes back null. The text of a block is parsed as a stream of its
// own. FILE_NAME is required, and BODY_ID_OFFSET defaults to 0, which leaves the included ids as
// they are.
bool KaBodyScalingSet::readIncludeBlocks(std::istream& in)
{
    for (;;) {
        KtStr tag, value;
        bool leaf = false;
        if (!KtReadTaggedEntry(in, tag, value, &leaf))
            return false;
        if (tag.isNull())
            return true;
        if (leaf || tag.compareNoCase("INCLUDE") != 0) {
            KtPushError(KtStr("Unexpected key word ") + tag + ".");
            return false;
        }
        KtStr fileName;
        int offset = 0;
        bool failed = false;
        KtISStream block(value.c_str());
        for (;;) {
            KtStr key, text;
            if (!KtReadTaggedEntry(block, key, text, nullptr)) {
                failed = true;
                break;
            }
            if (key.isNull())
                break;
            if (key.compareNoCase("FILE_NAME") == 0) {
                fileName = KtExpandEnv(text);
                if (!KaIncludeFileNameFits(text, fileName)) {
                    KtPushError("Invalid value for FILE_NAME.");
                    failed = true;
                    break;
                }
            } else if (key.compareNoCase("BODY_ID_OFFSET") == 0) {
                // Negative values pass; combine takes them to mean behind the highest id.
                if (!text.toInt(offset)) {
                    KtPushError(KtStr("Invalid value for ") + key + ".");
                    failed = true;
                    break;
                }
            } else {
                KtPushError(KtStr("Unexpected key word \"") + key + "\".");
                failed = true;
                break;
            }
        }
        if (!failed && fileName.isNull()) {
            KtPushError("No FILE_NAME specified.");
            failed = true;
        }
        if (failed) {
            KtPushError(KtStr("Unable to read ") + tag + " section.");
            return false;
        }
        addInclude(fileName, offset);
    }
}

void KaBodyScalingSet::read(std::istream& in, bool withIncludes)
{
    // Checked before clear(), so a stream with a wrong header leaves the set as it was.
    if (!KaReadScalingFileHeader(in, nullptr)) {
        KtPushError("Unable to validate datafile header.");
        KtPushError("Invalid datafile.");
        return;
    }
    clear();
    scalings.resize(50, nullptr);
    if (!readRecords(in))
        return;
    if (!readIncludeBlocks(in))
        return;
    // Unloaded entries stay in the list, and write puts them out again as include blocks. After a
    // successful load they are gone and the merged scalings are written instead.
    if (withIncludes)
        loadIncludes();
}

void KaBodyScalingSet::readFile(const char* path, bool withIncludes)
{
    if (!KtCheckFileReadable(path))
        return;
    // Lives until the method returns, and loadIncludes reads the nested files within that time, so
    // a file reached again through its own includes is refused instead of recursing without end.
    KaIncludeChain chain(path);
    if (!chain.entered()) {
        KtPushError("The scaling file \"%s\" includes itself.", path);
        return;
    }
    std::ifstream in(path);
    if (!in) {
        KtPushError("Unable to open \"%s\".", path);
        return;
    }
    // Set after the checks on opening, so the message below adds the path to errors from read.
    KaErrorMark mark;
    read(in, withIncludes);
    if (mark.errorSince())
        KtPushError("Unable to read \"%s\".", path);
}

void KaBodyScalingSet::write(std::ostream& out) const
{
    // Refused before anything is written: no reader takes a value that is
    // not a finite number.
    for (const KaBodyScaling* s : scalings) {
        if (!s)
            continue;
        bool finite = std::isfinite(s->scale.x) && std::isfinite(s->scale.y) && std::isfinite(s->scale.z)
            && std::isfinite(s->originCorrection.x) && std::isfinite(s->originCorrection.y)
            && std::isfinite(s->originCorrection.z);
        for (float v : s->rotation.m)
            finite = finite && std::isfinite(v);
        if (!finite) {
            KtPushError("The scaling of body %d holds a value that is not a finite number.", s->bodyId);
            return;
        }
    }
    KtWriteDataFileHeader(out, kKaScalingFileHeader, 1.0f);
    // The number format of the caller's stream is changed below and put back after the last
    // vector.
    std::ios::fmtflags flags = out.flags();
    std::streamsize precision = out.precision();
    out << std::fixed << std::setprecision(6) << std::right;
    // Fields of 15 characters; a number that fills its field gets a blank
    // before it, so that it never runs into the one before.
    auto w = [&out](auto value) -> std::ostream& {
        // Formatted apart first to learn the length, since setw pads but does not cut. 1.5 becomes
        // 1.500000 and is padded from 8 to 15 characters; -1000000.5 takes 15 by itself and gets
        // the blank, 16 in total.
        std::ostringstream field;
        field << std::fixed << std::setprecision(6) << value;
        const std::string text = field.str();
        if (text.size() >= 15)
            out << ' ';
        return out << std::setw(15) << text;
    };
    for (const KaBodyScaling* s : scalings) {
        if (!s)
            continue;
        // The reader uses just the third integer of this line but needs three to recognize a
        // record.
        w(0);
        w(0);
        w(s->bodyId) << "\n";
        w(s->weightedBodyId) << "\n";
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                w(s->rotation.m[3 * row + col]);
            out << "\n";
        }
        w(s->scale.x);
        w(s->scale.y);
        w(s->scale.z) << "\n";
        w(0) << "\n";
    }
    // One vector for each record above, as the reader expects. The first of these lines with two
    // integers also marks the end of the records.
    for (const KaBodyScaling* s : scalings) {
        if (!s)
            continue;
        w(0);
        w(s->bodyId) << "\n";
        w(s->originCorrection.x);
        w(s->originCorrection.y);
        w(s->originCorrection.z) << "\n";
    }
    out.flags(flags);
    out.precision(precision);
    for (const KaBodyScalingInclude* inc : KtListRange<KaBodyScalingInclude*>(includes)) {
        // The copy is changed and the set keeps its own path; readIncludeBlocks expands variables
        // in the name again.
        KtStr name = inc->fileName;
        name.unexpandEnv(KtDataDirVarName());
        out << "INCLUDE {\n";
        out << "  FILE_NAME: " << name << "\n";
        out << "  BODY_ID_OFFSET: " << inc->bodyIdOffset << "\n";
        out << "}\n";
    }
}

void KaBodyScalingSet::writeFile(const char* path) const
{
    if (!KtCheckFileWritable(path))
        return;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        KtPushError("Unable to open \"%s\".", path);
        return;
    }
    KaErrorMark mark;
    write(out);
    // Closed before the test, because buffered output may fail only when it is flushed, for
    // example on a full disk.
    out.close();
    if (!out)
        KtPushError("Unable to write \"%s\".", path);
    if (mark.errorSince())
        KtPushError("Unable to save \"%s\".", path);
}
