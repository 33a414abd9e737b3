// Free-form blocks of OBJ files: B-spline surfaces and Bezier curves.
#include "wavefront/obj_freeform.h"

#include "toolkit/message_list.h"
#include "wavefront/obj_reader.h"

#include <cmath>
#include <new>
#include <type_traits>

namespace {

// The values have to equal the numbers KaWFKeywordIndex returns, because the readers below compare
// its result with them directly.
enum Keyword {
    G = 4,
    UseMtl = 8,
    Deg = 12,
    Surf = 13,
    Parm = 14,
    End = 15,
    Stech = 16,
    Ctech = 17,
    Curv = 18,
    Curv2 = 19,
    Sp = 20,
    Trim = 21
};

// Consumes the line end as well, so the next keyword is looked for on a fresh line. The test for
// the end of input stops the loop on a last line that has no line end.
void skipRestOfLine(KaWFInput& in)
{
    for (int c = in.get(); c != '\n' && c != KaWFInput::End; c = in.get()) {
    }
}

// The next keyword of a block; false at the end of input or on a control
// character (then with an error).
bool nextKeyword(KaWFInput& in, char (&keyword)[7], bool& refused)
{
    // Cleared on each call, so that after a false return the caller can tell a refused character
    // (true) from a plain end of input (false).
    refused = false;
    if (!in.readKeyword(keyword))
        return false;
    refused = KaWFRefuseControl(in);
    return !refused;
}

bool readInt(KaWFInput& in, int& value)
{
    in.skipWhite();
    return in.readInt(value);
}

bool readFloat(KaWFInput& in, float& value)
{
    in.skipWhite();
    return in.readFloat(value);
}

// The values of a "parm" or "sp" line up to its line end; a '\' before the
// line end continues it on the next line.
template <class T> bool readList(KaWFInput& in, std::vector<T>& values)
{
    // Each pass peeks at one character and decides from it. A line without values is accepted and
    // leaves the list as it was passed in.
    for (;;) {
        int c = in.peek();
        // The end of input closes the list just as a line end does, so a last line without a line
        // end still counts.
        if (c == '\n' || c == KaWFInput::End) {
            in.skip();
            return true;
        }
        // The character is only peeked at here, so the sign, point or first digit is still there
        // for the number reader. A leading '+' is not among them and ends in the illegal character
        // error below.
        if (c == '-' || c == '.' || KaWFIsDigit(c)) {
            T value;
            bool ok;
            if constexpr (std::is_same<T, int>::value)
                ok = in.readInt(value);
            else
                ok = in.readFloat(value);
            if (!ok) {
                KtPushError("Unable to read value.");
                return false;
            }
            values.push_back(value);
            continue;
        }
        in.skip();
        if (c == '\\') {
            // Lets a continuation work with both kinds of line end: an optional '\r' is dropped
            // before the '\n' is required. A '\' followed by anything else is an error.
            if (in.peek() == '\r')
                in.skip();
            if (in.peek() == '\n') {
                in.skip();
                continue;
            }
            KtPushError("Illegal character '\\' encountered.");
            return false;
        }
        if (!KaWFIsSpace(c)) {
            KtPushError("Illegal character %s encountered.", KaWFCharText(c).c_str());
            return false;
        }
    }
}

// Replaces the whole content of the array, resizing it to the number of values before they are
// written by index.
template <class T> void assign(KtArray<T>& array, const std::vector<T>& values)
{
    array.reallocate((long long)values.size());
    for (size_t i = 0; i < values.size(); ++i)
        array[int(i)] = values[i];
}

// Control points of "surf", "curv" and "curv2", which must name records
// that were read before.
bool readControlPoints(KaWFInput& in, KaWFElement& points, int vertexCount, int textureCount, int normalCount)
{
    // Taken before the points are read, so that the error names the line they begin on even if
    // reading moves the input further.
    const int line = in.line();
    if (!points.read(in, vertexCount, textureCount, normalCount))
        return false;
    // Reading alone does not prove that the indices exist; this compares them with the counts of
    // records read so far.
    if (!KaWFCheckIndices(points, vertexCount, textureCount, normalCount)) {
        KtPushError("The control points on line %d name a vertex that was not read before them.", line);
        return false;
    }
    return true;
}

bool readRange(KaWFInput& in, float& start, float& end, const char* startMessage, const char* endMessage)
{
    if (!readFloat(in, start)) {
        KtPushError("%s", startMessage);
        return false;
    }
    if (!readFloat(in, end)) {
        KtPushError("%s", endMessage);
        return false;
    }
    // Equal bounds pass: 0 to 0 is accepted, 1 to 0 is refused. The negated form also refuses a
    // NaN bound, for which every ordered comparison is false.
    if (!(start <= end)) {
        KtPushError("The parameter range %g to %g on line %d is reversed.", double(start), double(end), in.line());
        return false;
    }
    return true;
}

// Control points of a surface, at least as many as its knots and degrees
// ask for; the degree is bounded so that sampling stays cheap.
constexpr int gMaxDegree = 32;

// Runs once both the degrees and the surface are known, since they may come in either order. With
// degree 3 and 8 knots in both directions, each direction needs 8 - 4 = 4 points, so the surface
// needs 4 * 4 = 16.
bool checkSurface(const KaWFBSplineSurface& s, int line)
{
    const struct {
        char direction;
        int degree;
        int knots;
    } dirs[] = {{'u', s.degreeU, s.uKnots.count()}, {'v', s.degreeV, s.vKnots.count()}};
    // The product of two int-sized counts can exceed an int, so it is kept in 64 bits.
    long long needed = 1;
    for (const auto& d : dirs) {
        // Comes first so that degree + 1, the order used in the following steps, is at least 1 and
        // cannot overflow.
        if (d.degree < 0 || d.degree > gMaxDegree) {
            KtPushError("The degree %d in %c of the surface ending on line %d is not between 0 and %d.", d.degree,
                d.direction, line, gMaxDegree);
            return false;
        }
        // Knots minus order is the number of control points in this direction. Refusing zero and
        // less keeps the product meaningful: two negative counts would multiply to a positive one.
        if (d.knots - (d.degree + 1) <= 0) {
            KtPushError("The surface ending on line %d has %d %c knots for the order %d; it needs more knots than "
                        "its order.",
                line, d.knots, d.direction, d.degree + 1);
            return false;
        }
        needed *= d.knots - (d.degree + 1);
        const char* fault = KaWFKnotFault(d.direction == 'u' ? s.uKnots : s.vKnots, d.degree + 1);
        if (fault) {
            KtPushError("The %c knots of the surface ending on line %d %s.", d.direction, line, fault);
            return false;
        }
    }
    // Only too few points are refused; a surface with more than it needs passes.
    if (s.surface.count < needed) {
        KtPushError(
            "The surface ending on line %d needs %lld control points and has %d.", line, needed, s.surface.count);
        return false;
    }
    return true;
}

} // namespace

const char* KaWFKnotFault(const KtArray<float>& knots, int order)
{
    // Equal neighbours are allowed, since repeated knots are normal in a B-spline. With fewer than
    // two knots there is nothing to compare.
    for (int i = 1; i < knots.count(); ++i)
        if (knots[i] < knots[i - 1])
            return "decrease";
    // The sampled range runs from knot order - 1 to knot (number of control
    // points); the sampler divides by zero on an empty one.
    const int points = knots.count() - order;
    // The first two tests guard the array accesses in the third: order - 1 is not negative, and
    // with at least one point both indices stay below the knot count. The negated comparison also
    // catches a NaN at either end of the range.
    if (order < 1 || points < 1 || !(knots[order - 1] < knots[points]))
        return "give an empty parameter range";
    return nullptr;
}

bool KaWFReadGroupLine(KaWFReadState& state)
{
    std::vector<KtStr> names;
    state.readGroupNames(names);
    // The names of the line replace the current groups instead of adding to them.
    state.current.clear();
    for (const KtStr& name : names) {
        KaWFGroup* g = state.group(name);
        if (!g)
            return false;
        state.current.push_back(g);
    }
    return true;
}

// The first character after the blanks is handed back as the direction without a check; the
// callers decide which letters they take. The values are replaced only when the whole line could
// be read.
bool KaWFReadParmLine(KaWFInput& in, char& direction, KtArray<float>& values)
{
    in.skipWhite();
    int c = in.get();
    if (c == KaWFInput::End) {
        KtPushError("Unable to read parm type.");
        return false;
    }
    direction = char(c);
    std::vector<float> read;
    read.reserve(50);
    if (!readList(in, read))
        return false;
    assign(values, read);
    return true;
}

bool KaWFReadIndexList(KaWFInput& in, int base, KtArray<int>& values)
{
    std::vector<int> read;
    // Emptied before reading, so a failed read leaves no values of an earlier list.
    values.clear();
    if (!readList(in, read))
        return false;
    // With a base of 10, -1 becomes 10, the last record read, and -10 becomes 1, the first. Zero
    // and positive values stay as written.
    for (int& v : read)
        if (v < 0)
            v = int((long long)base + v + 1);
    assign(values, read);
    return true;
}

// Expects the input just after "surf": the u range, the v range and the control points, then
// further statements up to "end". The degrees are not known here, so knots and points are only
// checked against them by the block reader.
bool KaWFReadSurface(KaWFBSplineSurface& s, KaWFReadState& state)
{
    KaWFInput& in = state.in;
    if (!readRange(in, s.uStart, s.uEnd, "Unable to read start u direction.", "Unable to read end u direction.")
        || !readRange(in, s.vStart, s.vEnd, "Unable to read start v direction.", "Unable to read end v direction."))
        return false;
    // The counts are those at this moment, so relative indices count back from the records read
    // before the surface.
    if (!readControlPoints(in, s.surface, state.vertexCount(), state.textureCount(), state.normalCount()))
        return false;
    char keyword[7];
    bool refused;
    while (nextKeyword(in, keyword, refused)) {
        switch (KaWFKeywordIndex(keyword)) {
        // One line carries the knots of one direction, so a surface needs a line for u and one for
        // v. Any other letter is read and ignored here, unlike in a curve.
        case Parm: {
            char direction = 0;
            KtDArray<float> values;
            if (!KaWFReadParmLine(in, direction, values)) {
                KtPushError("Unable to read parm type.");
                return false;
            }
            if (direction == 'u')
                s.uKnots = values;
            else if (direction == 'v')
                s.vKnots = values;
            break;
        }
        case Sp:
            if (!KaWFReadIndexList(in, state.paramCount(), s.specialPoints)) {
                KtPushError("Unable to read special geometric points.");
                return false;
            }
            break;
        // Accepted so that trimmed surfaces can be read, but the trimming itself is not stored.
        case Trim: skipRestOfLine(in); break;
        case End: skipRestOfLine(in); return true;
        default: KtPushError("Unexpected keyword \"%s\".", keyword); return false;
        }
    }
    // The end of input closes the body like "end" does; only a refused character makes the result
    // false.
    return !refused;
}

bool KaWFReadCurve(KaWFBezierCurve& c, KaWFReadState& state)
{
    KaWFInput& in = state.in;
    // A "curv2" line has no parameter range, so a 2D curve goes straight to its control points and
    // keeps its range of 0 to 0.
    if (!c.is2D
        && !readRange(in, c.uStart, c.uEnd, "Unable to read start u direction.", "Unable to read end u direction."))
        return false;
    // The control points of a 2D curve index the parameter vertices, those of a 3D curve the
    // geometric ones. Texture and normal counts are passed as 0, since neither belongs to a curve.
    const int base = c.is2D ? state.paramCount() : state.vertexCount();
    if (!readControlPoints(in, c.curve, base, 0, 0))
        return false;
    char keyword[7];
    bool refused;
    while (nextKeyword(in, keyword, refused)) {
        switch (KaWFKeywordIndex(keyword)) {
        case End: skipRestOfLine(in); return true;
        // The list is parsed to get past the line and to report a bad value, then thrown away: a
        // curve record has no place for special points.
        case Sp: {
            KtDArray<int> dropped;
            if (!KaWFReadIndexList(in, base, dropped)) {
                KtPushError("Unable to read special geometric points.");
                return false;
            }
            break;
        }
        case Parm: {
            char direction = 0;
            if (!KaWFReadParmLine(in, direction, c.parameters)) {
                KtPushError("Unable to read parm type.");
                return false;
            }
            // A curve has a single parameter, so any direction but u is an error.
            if (direction != 'u') {
                KtPushError("Invalid parm type.");
                return false;
            }
            break;
        }
        default: KtPushError("Unexpected keyword \"%s\".", keyword); return false;
        }
    }
    return !refused;
}

namespace {

// The statements that both kinds of block share; false for any other
// keyword (then with no message).
bool commonStatement(KaWFReadState& state, int keyword, KtStr& material, bool& failed)
{
    // The return value tells whether the keyword was handled here, failed whether handling it went
    // wrong. Callers look at failed only after a true return.
    failed = false;
    switch (keyword) {
    case G: failed = !KaWFReadGroupLine(state); return true;
    case UseMtl:
        // The name goes into a string of the block and ends with it, whereas a "g" line changes
        // state.current, which outlasts the block.
        if (!KaWFReadName(state.in, material)) {
            KtPushError("Unable to read material name.");
            failed = true;
        }
        return true;
    // Accepted and skipped: the records keep no approximation technique.
    case Stech:
    case Ctech: skipRestOfLine(state.in); return true;
    default: return false;
    }
}

// The part of a free-form record that the block's groups and material go
// into.
void takeGroupsAndMaterial(KaWFElement& part, const KaWFReadState& state, const KtStr& material)
{
    // Without current groups or a material name, the part keeps its own empty values.
    if (!state.current.empty())
        part.groups = state.current;
    if (!material.isNull())
        part.material = material;
}

} // namespace

// Stops as soon as both "deg" and "surf" have been read, in either order, and leaves what follows
// to the caller. "g" and "usemtl" lines reach the surface only when they come before "surf",
// because they are taken over right after its body.
bool KaWFReadBSplineBlock(KaWFBSplineSurface& record, KaWFReadState& state)
{
    KaWFInput& in = state.in;
    KtStr material;
    bool haveDegree = false, haveSurface = false;
    char keyword[7];
    bool refused;
    while (!(haveDegree && haveSurface) && nextKeyword(in, keyword, refused)) {
        const int index = KaWFKeywordIndex(keyword);
        bool failed;
        if (commonStatement(state, index, material, failed)) {
            if (failed)
                return false;
        } else if (index == Deg) {
            if (!readInt(in, record.degreeU)) {
                KtPushError("Unable to read polynomial degree (u) for curve.");
                return false;
            }
            if (!readInt(in, record.degreeV)) {
                KtPushError("Unable to read polynomial degree (v) for curve.");
                return false;
            }
            skipRestOfLine(in);
            haveDegree = true;
        } else if (index == Surf) {
            // Read into a separate record and copied member by member. Assigning the whole record
            // would reset the degrees to 0 when "deg" came first.
            KaWFBSplineSurface read;
            if (!KaWFReadSurface(read, state)) {
                KtPushError("Unable to read surface.");
                return false;
            }
            takeGroupsAndMaterial(read.surface, state, material);
            record.surface = read.surface;
            record.uStart = read.uStart, record.uEnd = read.uEnd;
            record.vStart = read.vStart, record.vEnd = read.vEnd;
            record.uKnots = read.uKnots;
            record.vKnots = read.vKnots;
            record.specialPoints = read.specialPoints;
            haveSurface = true;
        } else {
            KtPushError("Unexpected keyword \"%s\" encountered.", keyword);
            return false;
        }
    }
    // The loop runs at least once, so refused has been set; it is true only when the last keyword
    // was stopped by a control character, which has already been reported.
    if (refused)
        return false;
    // A block that the end of input cut short cannot be sampled.
    if (!haveDegree || !haveSurface) {
        // When both are missing, the degree is the one named.
        KtPushError("The B-spline block ending on line %d has no %s.", in.line(), haveDegree ? "surface" : "degree");
        return false;
    }
    // The last statement's line end has been consumed, so the input already stands on the next
    // line.
    return checkSurface(record, in.line() - 1);
}

// Works like KaWFReadBSplineBlock, but with one degree and with either "curv" or "curv2" as the
// body.
bool KaWFReadBezierBlock(KaWFBezierCurve& record, KaWFReadState& state)
{
    KaWFInput& in = state.in;
    KtStr material;
    bool haveDegree = false, haveCurve = false;
    char keyword[7];
    bool refused;
    while (!(haveDegree && haveCurve) && nextKeyword(in, keyword, refused)) {
        const int index = KaWFKeywordIndex(keyword);
        bool failed;
        if (commonStatement(state, index, material, failed)) {
            if (failed)
                return false;
        } else if (index == Deg) {
            if (!readInt(in, record.degree)) {
                KtPushError("Unable to read polynomial degree (u) for curve.");
                return false;
            }
            skipRestOfLine(in);
            haveDegree = true;
        } else if (index == Curv || index == Curv2) {
            KaWFBezierCurve read;
            // Must be set before KaWFReadCurve, which uses it to decide whether a range is read
            // and which vertices the points index.
            read.is2D = index == Curv2;
            if (!KaWFReadCurve(read, state)) {
                KtPushError("Unable to read curve.");
                return false;
            }
            takeGroupsAndMaterial(read.curve, state, material);
            record.curve = read.curve;
            record.uStart = read.uStart, record.uEnd = read.uEnd;
            record.is2D = read.is2D;
            record.parameters = read.parameters;
            haveCurve = true;
        } else {
            KtPushError("Unexpected keyword \"%s\" encountered.", keyword);
            return false;
        }
    }
    if (refused)
        return false;
    if (!haveDegree || !haveCurve) {
        KtPushError("The Bezier block ending on line %d has no %s.", in.line(), haveDegree ? "curve" : "degree");
        return false;
    }
    return true;
}

namespace {

// A free-form block read into a new record at the end of the model's list.
template <class R>
bool readBlockInto(
    KaWFRecords<R>& list, KaWFReadState& state, bool (*read)(R&, KaWFReadState&), int rational, const char* failure)
{
    // The record is filled in its place at the end of the list. The block readers add nothing to
    // this list, so on failure pop_back removes exactly this record and no half-read one stays in
    // the model.
    R* r = list.add();
    if (!KaWFCheckAlloc(r))
        return false;
    if (!read(*r, state)) {
        list.pop_back();
        // Pushed after the more specific errors of the reader, to add which kind of block failed.
        KtPushError("%s", failure);
        return false;
    }
    r->rational = rational;
    return true;
}

} // namespace

// "rat" is an optional first word: "rat bspline" gives rational 1 and type "bspline", "bspline"
// alone gives rational 0.
bool KaWFReadCstype(KaWFReadState& state)
{
    std::string line;
    if (!state.in.readLine(line)) {
        KtPushError("Unable to read cstype params.");
        return false;
    }
    KtStr params(line.c_str());
    // '\r' is among the delimiters so that a line ending in "\r\n" still yields a type that
    // compares equal.
    const char* delimiters = " \t\r\n";
    KtStr type = params.takeToken(delimiters);
    int rational = 0;
    if (type == "rat") {
        rational = 1;
        type = params.takeToken(delimiters);
    }
    if (type == "bspline")
        return readBlockInto(
            state.model.bsplineSurfaces, state, KaWFReadBSplineBlock, rational, "Unable to read bspline.");
    if (type == "bezier")
        return readBlockInto(
            state.model.bezierCurves, state, KaWFReadBezierBlock, rational, "Unable to read bezier curve.");
    // Any other type is no error: no record is made, and the statements after it are left to the
    // caller.
    return true;
}
