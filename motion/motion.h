#pragma once

#include "motion/frame.h"
#include "toolkit/array.h"
#include "toolkit/str.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <utility>

class KtTreeSet;
struct KaAnalyzedFrame;

typedef std::map<KtStr, KtStr> KaPropertyMap;

// The frames of a motion, sorted by ascending id (several may share one),
// and its text properties. The motion owns its frames.
class KaMotion {
public:
    enum Format { TextFormat = 1, BinaryFormat = 2 };

    KaMotion();
    // frameCount frames with ids 1, 2, ..., each of sysVarCount zeros.
    KaMotion(int sysVarCount, int frameCount);
    KaMotion(const KaMotion& other);
    KaMotion& operator=(const KaMotion& other);
    ~KaMotion();

    // Deletes the frames; format and properties stay.
    void clear();
    bool isEmpty() const { return mFrames.count() == 0; }
    bool isValid() const { return true; }
    // Frames and counts; format and properties are not compared.
    bool operator==(const KaMotion& other) const;

    int format() const { return mFormat; }
    void setFormat(int format) { mFormat = format; }
    int frameCount() const { return mFrames.count(); }
    KaFrame* frame(int index) const { return mFrames[index]; }
    int sysVarCount() const { return mSysVarCount; }
    void setSysVarCount(int n);

    // Searches over the sorted ids.
    KaFrame* searchFrame(int id, int& index) const;
    KaFrame* findFrame(int id) const;
    int nextFrameId(int id, int steps) const;
    int previousFrameId(int id, int steps) const;
    // On a tie direction 0 takes the greater id, 1 the smaller.
    int nearestFrameId(int id, int direction) const;
    int countFrames(int firstId, int lastId) const;
    int frameIndex(int id) const;
    int lastIdOfRun(int id) const;
    int nextFreeId(int id) const;

    // Each stores a copy and returns it.
    KaFrame* appendFrame(const KaFrame& frame);
    KaFrame* insertFrame(const KaFrame& frame);
    KaFrame* replaceFrame(const KaFrame& frame);
    void shiftFrameIds(int firstId, int lastId, int offset);

    void collectTimecodeStreams(std::set<KtStr>& streams) const;
    bool hasTimecodeStream(const KtStr& stream) const;
    // Spreads the frames that share one timecode of the stream over that
    // timecode's frame.
    void assignSubFrames(const KtStr& stream);
    void assignAllSubFrames();

    // "" for a missing key.
    KtStr getProperty(const KtStr& key) const;
    void setProperty(const KtStr& key, const KtStr& value) { mProperties[key] = value; }
    void setProperties(const KaPropertyMap& map) { mProperties = map; }
    const KaPropertyMap& properties() const { return mProperties; }
    bool getFrameRate(float& rate) const;
    bool getTimecodeRate(float& rate) const;
    void setFrameRate(float rate);
    void setTimecodeRate(float rate);
    void removeFrameRate() { mProperties.erase(KtStr("FRAME_RATE")); }
    void removeTimecodeRate() { mProperties.erase(KtStr("TIMECODE_RATE")); }

    // System-variable files; failures are errors on gMessageList.
    void readFile(const char* path);
    void read(std::istream& in);
    void readText(std::istream& in);
    void readBinary(std::istream& in);
    void readPredictionFile(const char* path);
    void readPrediction(std::istream& in);
    void write(std::ostream& out) const;
    void writeText(std::ostream& out) const;
    void writeBinary(std::ostream& out) const;
    void writeFile(const char* path) const;

    // ---- Editing (motion_edit.cpp) ----
    // Deletions take sorted id lists; with renumber every listed id, present
    // or not, leaves the numbering. Each returns how many listed ids the walk
    // reached.
    int deleteFrames(const KtArray<int>& sortedIds, bool renumber);
    int deleteFrame(int id, bool renumber);
    int deleteOddFrames(int first, int last, bool renumber);
    int deleteEvenFrames(int first, int last, bool renumber);
    int deleteEveryNthFrame(int a, int b, int step, bool renumber);
    // Keeps the ids between the bounds.
    int cropFrames(int a, int b, bool renumber);

    void changeFrameId(int id, int newId);
    // The frames keep their table places: new ids must keep the order.
    void renumberFrames(int first, int last, const KtArray<int>& newIds, bool byPosition);
    // Id becomes first + last - id inside the range, the order reversed.
    void reverseFrames(int first, int last);

    // The destination's frames become copies of those from first to last.
    void copyFrames(KaMotion& destination, int first, int last) const;
    // Assigns or inserts copies of the frames from first to last.
    void copyFramesInto(KaMotion& destination, int first, int last) const;
    // Copies of the other's frames after the last frame, the other's first
    // landing on firstNewId.
    void appendMotion(const KaMotion& other, int firstNewId);
    // Returns the first new id: the last id + 1, 1 for an empty motion.
    int appendMotion(const KaMotion& other);
    // Moves the other's frames in by id, the other's first on equal ids.
    void mergeMotion(KaMotion& other);

    explicit KaMotion(const KaAnalyzedFrame& frame);
    // Pushes an error, changing nothing, when the value counts differ.
    void putAnalyzedFrame(const KaAnalyzedFrame& frame);

    // The ids strictly between two present ids that no frame carries.
    void collectMissingIds(KtArray<int>& ids, int first, int last) const;
    // The ids of the first frame not earlier than start and the last one
    // not later than end, over frames with a master timecode.
    std::optional<std::pair<int, int>> findTimecodeRange(int startTimecode, int endTimecode) const;
    void removeTag(const KtStr& name);
    // Value k of every frame becomes the old value of variable ids[k].
    void remapSysVars(const KtArray<int>& ids);
    int frameMemorySize() const;
    int memorySize() const;

    // ---- In-betweening (frame_blend.cpp) ----
    // Copies of the source frames from first on while their ids stay at most
    // last; returns the id it stopped at (-1 past the end).
    int appendFrameRange(const KaMotion& source, int first, int last);
    // ---- End of editing ----

private:
    template <class IdSequence> int deleteListed(const IdSequence& ids, bool renumber);
    int lowerBound(int id) const;
    void insertAt(int index, KaFrame* frame);
    // Reads the records into the table; false after an error or a cancel,
    // which leave the motion cleared.
    bool readFrames(std::istream& in, int frameCount, bool hasTimecodes, int recordSize);

    int64_t mMarker;
    int mFormat = TextFormat;
    KtDArray<KaFrame*> mFrames;
    int mSysVarCount = 0;
    KtTreeSet* mReadIds = nullptr;
    KaPropertyMap mProperties;
};
