#pragma once

#include "toolkit/array.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"

#include <iosfwd>
#include <vector>

// One joint of a BVH skeleton, with its subtree held by value. Lengths and
// angles are the file's own.
class KaBVHJoint {
public:
    enum Channel : int { Xposition = 0, Yposition = 1, Zposition = 2, Xrotation = 3, Yrotation = 4, Zrotation = 5 };

    int countChannels() const;
    bool hasChannel(Channel channel) const;

    KtStr name;
    KtPoint offset;
    KtDArray<Channel> channels;
    KtNullable<KtPoint> endSite;
    // A vector: the toolkit's arrays need a complete element type.
    std::vector<KaBVHJoint> children;
};

// One row of the MOTION section: a value per channel of the whole skeleton,
// joints in depth-first pre-order, each joint's channels in file order.
struct KaBVHFrame {
    KtDArray<float> values;
};

// The contents of a BVH file: the hierarchy and the motion.
class KaBVH {
public:
    // Both succeed when no error is pending afterwards; a failed read leaves
    // the object as it was.
    void readFile(const char* path);
    void read(std::istream& in);
    void writeFile(const char* path) const;
    void write(std::ostream& out) const;

    int countChannels() const;

    KtDArray<KaBVHJoint> roots;
    float frameTime = 0.0f;
    KtDArray<KaBVHFrame> frames;
};

// Joints nested deeper than this are refused, so that no file can exhaust
// the stack of the recursive reader, writer and converters.
constexpr int KaBVHMaxDepth = 1000;

// Whether the file's first word is "HIERARCHY".
bool KaIsBVHFile(const char* path);

// The keyword of a channel ("Xposition" ... "Zrotation").
const char* KaBVHChannelName(KaBVHJoint::Channel channel);
