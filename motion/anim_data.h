#pragma once

#include "exchange/asf_skin.h"
#include "toolkit/array.h"
#include "toolkit/linked_list.h"
#include "toolkit/point.h"
#include "toolkit/small_values.h"
#include "toolkit/str.h"
#include "toolkit/tag_node.h"
#include "toolkit/timecode.h"
#include "toolkit/timecode_stream.h"
#include "toolkit/watched_file.h"

#include <cstdint>
#include <iosfwd>

// One animation description: the files that make up an animation, the body
// of the parent animation it hangs on, user tags (placement, lights and the
// like), audio and timecode settings, and nested sub-animations. Tracks
// whether it changed since it was read or saved and tells its clients.
class KaAnimData {
public:
    // Observer of the modification state; not owned by the description.
    class Client {
    public:
        virtual ~Client() = default;
        virtual void animDataDestroyed(KaAnimData* data) = 0;
        virtual void animDataModified(KaAnimData* data) = 0;
        virtual void animDataUnmodified(KaAnimData* data) = 0;
    };

    enum Type : int { kUndecided = -1, kVantoType = 0, kAsfType = 1, kHtrType = 2, kBvhType = 3 };
    // Skin and linear unit codes.
    enum Units : int { kSkeletonUnits = 0, kCentimeters = 1, kInches = 2 };
    static constexpr uint64_t kValidTag = 0xff11aacc;
    // Inlined sub-animations nested deeper are refused.
    static constexpr int kMaxInlineDepth = 64;

    KaAnimData();
    KaAnimData(const KaAnimData& other);
    KaAnimData& operator=(const KaAnimData&) = delete;
    virtual ~KaAnimData();

    void copyFrom(const KaAnimData& other);
    // Every member but the sub-animations and the clients.
    void copyAttributes(const KaAnimData& other);
    // Forgets paths, files, user tags and sub-animations; the type, the
    // modification flags, the skins and the clients stay. Notifies nobody.
    void clear();
    KaAnimData* newSubAnimation();
    int countAnimations() const;

    // Modification state.
    bool isModified() const { return modified || audioModified; }
    void setModified(bool value);
    void addClient(Client* client);
    void removeClient(Client* client);
    bool hasClient(Client* client) const;

    // Types and files.
    bool hasVantoElements() const;
    bool hasAsfElements() const;
    bool hasHtrElements() const;
    bool hasBvhElements() const;
    // True (with an error pushed) when an entry of that type may not join
    // the entries read so far.
    bool checkElementMixing(int entryType) const;
    KtStr getMotionFile() const;
    void setMotionFile(const KtStr& path);
    bool isEmpty() const;
    bool checkFiles(bool motionMayBeMissing) const;
    void updateFileTimes();
    float getSkinToInchesFactor(float skeletonScale) const;

    // User tags.
    KtTagNode* findUserTag(const KtStr& path);
    const KtTagNode* findUserTag(const KtStr& path) const;
    void setUserTag(const KtStr& tag, const KtStr& value);
    void setUserTagf(const KtStr& tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void removeUserTag(const KtStr& tag);

    // Typed user tags. The vector getters give the default for a missing
    // tag and false (with an error pushed) for a bad one.
    bool getTranslation(KtPoint& out) const;
    void setTranslation(const KtPoint& v);
    bool getRotation(KtPoint& out) const; // degrees
    void setRotation(const KtPoint& v);
    bool getScale(KtPoint& out) const;
    void setScale(const KtPoint& v);
    int getFrameOffset() const;
    void setFrameOffset(int offset);
    KtStr getName() const;
    void setName(const KtStr& name);
    KtStr getWavefrontObjUnits() const;
    void setWavefrontObjUnits(const KtStr& units);
    void setWavefrontObj(const KtStr& path);

    // Timecode streams; the master stream always comes first.
    void resetTimecodeStreams();
    bool hasDefaultTimecodeStreams() const;
    KtTimecodeStream* findTimecodeStream(const KtStr& name);
    void setTimecodeStreams(const KtArray<KtTimecodeStream>& streams);
    bool setMasterStreamValue(bool flag, float value);

    bool isEqual(const KaAnimData& other, bool compareSubAnimations, bool comparePath, bool compareUserTags,
        bool compareFileTimes, bool compareModified) const;

    // The "Kor Animation File" (anim_file.cpp).
    void load(const KtStr& path);
    void read(std::istream& in);
    // False when an entry failed (its error pending).
    bool readEntries(std::istream& in);
    void loadSubAnimations();
    void write(std::ostream& out) const;
    void writeEntries(std::ostream& out, int level) const;
    void saveAs(const KtStr& path);
    void save();

    uint64_t validTag = kValidTag;
    KtStr path; // set for a sub-animation named by an ANIMATION path
    KtStr parentBody;
    int type = kVantoType;
    bool modified = false;
    KtList<KaAnimData*> subAnimations; // owned
    KtWatchedFile wavefrontObjFile;
    KtWatchedFile modelFile;
    KtWatchedFile mappingFile;
    KtWatchedFile motionFile;
    KtWatchedFile scalingFile;
    KtNullable<float> frameRate;
    KtWatchedFile emgMapFile;
    KtWatchedFile emgDataFile;
    KtWatchedFile asfFile;
    KtWatchedFile amcFile;
    KtNullable<int> skinUnits;
    KtWatchedFile htrFile;
    KtWatchedFile bvhFile;
    KtWatchedFile skinFile;
    bool replaceTransformsWithAmcValues = false;
    bool replaceFrameOffsetWithAmcValue = false;
    KtDArray<KaASFSkin> additionalSkins;
    bool enabledSkinsGiven = false;
    KtDArray<int> enabledSkins;
    int linearUnits = kInches;
    KtStr notes;
    KtWatchedFile audioFile;
    KtNullable<int> audioOffset;
    bool audioEnabled = true;
    KtFrameRate audioTimecodeRate = KtFrameRate29_97;
    bool audioModified = false;
    KtDArray<KtTimecodeStream> timecodeStreams;
    KtTagNode userTags;
    KtDArray<Client*> clients;

private:
    bool readEntry(const KtStr& tag, const KtStr& value, bool isLine);
    bool readFileEntry(const KtStr& tag, const KtStr& value);
    bool readAudioBlock(const KtStr& text);
    bool readTimecodeStreamBlock(const KtStr& text);
    bool readAdditionalSkins(const KtStr& text);
    bool readUserTag(const KtStr& tag, const KtStr& value, bool isLine);
    bool loadSubAnimations(KtDArray<KtStr> inUse);
    bool writeFileLine(
        std::ostream& out, const KtStr& indent, const char* key, const KtWatchedFile& file, const char* failure) const;
    void writeSkin(std::ostream& out, int level, const KaASFSkin& skin) const;
    bool getVectorTag(const char* tag, const KtPoint& fallback, KtPoint& out) const;
    void setVectorTag(
        const char* tag, const KtPoint& fallback, const KtPoint& v, bool (KaAnimData::*get)(KtPoint&) const);
    void deleteSubAnimations();

    // How deep this description sits in inlined sub-animations while read.
    int mInlineDepth = 0;
};

// Inches per skin unit: SkeletonUnits 1 / skeletonScale, Centimeters
// 0.39370078, anything else 1.
float KaGetInchesPerUnit(int unitCode, float skeletonScale);
// "SkeletonUnits", "Centimeters", "Inches"; null for another code.
KtStr KaAnimUnitName(int code);
// The code of one of those words, -1 for any other text.
int KaAnimUnitFromName(const KtStr& word);
