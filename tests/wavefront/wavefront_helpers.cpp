/*
 * Compares two parsed OBJ models and describes the first difference found. SameObj goes from the
 * library and material names through the three vertex lists to the elements, and returns at the
 * first mismatch. Groups and indices are turned into plain vectors first, so records of separate
 * models are compared by content and not by pointer.
 */
#include "tests/wavefront/wavefront_helpers.h"

namespace {

template <class T> std::string Describe(const T& values)
{
    std::ostringstream s;
    for (const auto& v : values)
        s << v << ' ';
    return s.str();
}

::testing::AssertionResult SameVertices(
    const char* what, const KaWFRecords<KaWFVertex>& a, const KaWFRecords<KaWFVertex>& b)
{
    // Must come before the loop, which indexes both lists by the size of a.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << what << ": " << a.size() << " against " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const KaWFVertex &p = *a[i], &q = *b[i];
        // Coordinates have to be exactly equal, with no tolerance. A NaN is unequal even to
        // itself, so a model containing one differs from its own copy.
        if (p.x != q.x || p.y != q.y || p.z != q.z || GroupNames(p.groups) != GroupNames(q.groups))
            return ::testing::AssertionFailure()
                << what << " " << i << ": " << p.x << ' ' << p.y << ' ' << p.z << " [" << Describe(GroupNames(p.groups))
                << "] against " << q.x << ' ' << q.y << ' ' << q.z << " [" << Describe(GroupNames(q.groups)) << "]";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult SameObj(const KaWFModel& a, const KaWFModel& b)
{
    if (a.mtllibName != b.mtllibName)
        return ::testing::AssertionFailure() << "mtllib " << a.mtllibName << " against " << b.mtllibName;
    std::vector<std::string> na, nb;
    for (const KtStr& n : a.materialNames)
        na.push_back(n.c_str());
    for (const KtStr& n : b.materialNames)
        nb.push_back(n.c_str());
    // The order of the names counts, not just which ones occur.
    if (na != nb)
        return ::testing::AssertionFailure() << "materials " << Describe(na) << "against " << Describe(nb);
    // The braces run all three comparisons before the loop looks at any result; the loop then
    // returns the first failure in this order.
    for (auto check : {SameVertices("vertex", a.vertices, b.vertices),
             SameVertices("texture vertex", a.textureVertices, b.textureVertices),
             SameVertices("normal", a.normals, b.normals)})
        if (!check)
            return check;
    if (a.elements.size() != b.elements.size())
        return ::testing::AssertionFailure() << a.elements.size() << " elements against " << b.elements.size();
    for (size_t i = 0; i < a.elements.size(); ++i) {
        const KaWFElement &p = *a.elements[i], &q = *b.elements[i];
        // Group names are compared in order, so "g a b" and "g b a" count as different.
        if (p.kind != q.kind || p.material != q.material || p.count != q.count
            || Indices(p.vertexIndices) != Indices(q.vertexIndices)
            || Indices(p.textureIndices) != Indices(q.textureIndices)
            || Indices(p.normalIndices) != Indices(q.normalIndices) || GroupNames(p.groups) != GroupNames(q.groups))
            return ::testing::AssertionFailure()
                << "element " << i << ": " << p.kind << ' ' << Describe(Indices(p.vertexIndices)) << "/ "
                << Describe(Indices(p.textureIndices)) << "/ " << Describe(Indices(p.normalIndices)) << p.material
                << " [" << Describe(GroupNames(p.groups)) << "] against " << q.kind << ' '
                << Describe(Indices(q.vertexIndices)) << "/ " << Describe(Indices(q.textureIndices)) << "/ "
                << Describe(Indices(q.normalIndices)) << q.material << " [" << Describe(GroupNames(q.groups)) << "]";
    }
    return ::testing::AssertionSuccess();
}
