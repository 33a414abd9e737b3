/*
 * Holds the description of one animation: its file references, units, audio, timecode streams and
 * free-form user tags, plus a tree of sub-animations that it owns and deletes. Translation,
 * rotation, scale, frame offset and name have no fields of their own but live as text in the user
 * tags, parsed on reading and formatted on writing. Most setters compare old and new state and
 * call setModified on a difference, which tells the clients when the overall state flips. Copying
 * clears the target first and then clones the tree, and the timecode list is rebuilt around a
 * master stream in its first place.
 */
#include "motion/anim_data.h"

#include "toolkit/app_dirs.h"
#include "toolkit/file_check.h"
#include "toolkit/message_list.h"
#include "toolkit/path.h"
#include "toolkit/string_utils.h"

#include <cstdarg>
#include <vector>

namespace {

// Also the yardstick of hasDefaultTimecodeStreams, so a change here changes which lists count as
// default.
KtTimecodeStream defaultMasterStream()
{
    KtTimecodeStream master;
    master.name = "master";
    master.framesPerSecond = 30.0f;
    master.dropFrame = 0;
    return master;
}

bool samePoint(const KtPoint& a, const KtPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The time is compared only on request, so two descriptions can match although their files were
// stamped at different moments.
bool sameFile(const KtWatchedFile& a, const KtWatchedFile& b, bool compareTimes)
{
    return a.path == b.path && (!compareTimes || a.time == b.time);
}

// Two unset values are equal, and a set one never equals an unset one; value() is read only when
// both are set.
template <class T> bool sameNullable(const KtNullable<T>& a, const KtNullable<T>& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.value() == b.value();
}

// The time goes with the path, since sameFile may compare both.
void forgetFile(KtWatchedFile& file)
{
    file.path.release();
    file.time = 0;
}

// The readable check of one file, also under its compressed variant.
bool checkReadable(const KtWatchedFile& file)
{
    // An unset path passes, so checkFiles can hand over optional files without testing them first.
    if (file.path.isNull())
        return true;
    return KtCheckFileReadable(KtResolveCompressedName(file.path.c_str()).c_str());
}

// Parses a placement vector; bad text or, for SCALE, a component of 0 or
// less pushes an error.
bool parseVectorTag(const char* tag, const KtStr& text, KtPoint& out)
{
    // Parsing eats into a copy, and whatever is left behind the vector must be blank, so trailing
    // text makes the value invalid.
    KtStr rest(text);
    KtPoint p;
    if (!rest.takeVector(p) || rest.trimLeft().length() != 0) {
        KtPushError(KtStr("Invalid value \"") + text + "\" for " + tag + ".");
        return false;
    }
    if (KtStr(tag) == "SCALE" && (p.x <= 0.0f || p.y <= 0.0f || p.z <= 0.0f)) {
        KtPushError("Animation SCALE components must be greater than zero.");
        return false;
    }
    // Written only on success; getVectorTag relies on this to keep its fallback when the text is
    // bad.
    out = p;
    return true;
}

// The live elements of a list, in order.
template <class T> std::vector<T*> itemsOf(const KtList<T>& list)
{
    // Gives access by position, which lets isEqual walk two lists in step. The pointers lead into
    // the list and hold only while its elements stay in place.
    std::vector<T*> items;
    for (T& item : KtListRange<T>(list))
        items.push_back(&item);
    return items;
}

// The placement that applies when a tag is absent. setVectorTag hands over an empty text for a
// value equal to its default instead of spelling it out.
const KtPoint kNoTranslation(0.0f, 0.0f, 0.0f);
const KtPoint kNoRotation(0.0f, 0.0f, 0.0f);
const KtPoint kUnitScale(1.0f, 1.0f, 1.0f);

} // namespace

KaAnimData::KaAnimData() { resetTimecodeStreams(); }

// The client list is not copied, so those watching the source are not told about changes to the
// copy.
KaAnimData::KaAnimData(const KaAnimData& other)
{
    modified = other.modified;
    copyFrom(other);
}

// Clients are called before clear, while the fields and sub-animations can still be read.
KaAnimData::~KaAnimData()
{
    for (Client* client : clients)
        client->animDataDestroyed(this);
    clear();
    validTag = 0;
}

// Makes a deep copy: each sub-animation is cloned by the copy constructor, which comes back here
// for the level below. The clones belong to this object.
void KaAnimData::copyFrom(const KaAnimData& other)
{
    if (&other == this)
        return;
    copyAttributes(other);
    for (KaAnimData* sub : KtListRange<KaAnimData*>(other.subAnimations))
        subAnimations.append(new KaAnimData(*sub));
}

void KaAnimData::copyAttributes(const KaAnimData& other)
{
    // Without this test clear would wipe the source before anything was read from it.
    if (&other == this)
        return;
    // This also deletes the sub-animations held so far, so other must not be one of them. After
    // copyAttributes alone the object has none.
    clear();
    path = other.path;
    parentBody = other.parentBody;
    type = other.type;
    wavefrontObjFile = other.wavefrontObjFile;
    modelFile = other.modelFile;
    mappingFile = other.mappingFile;
    motionFile = other.motionFile;
    scalingFile = other.scalingFile;
    frameRate = other.frameRate;
    emgMapFile = other.emgMapFile;
    emgDataFile = other.emgDataFile;
    asfFile = other.asfFile;
    amcFile = other.amcFile;
    skinUnits = other.skinUnits;
    htrFile = other.htrFile;
    bvhFile = other.bvhFile;
    skinFile = other.skinFile;
    replaceTransformsWithAmcValues = other.replaceTransformsWithAmcValues;
    replaceFrameOffsetWithAmcValue = other.replaceFrameOffsetWithAmcValue;
    additionalSkins = other.additionalSkins;
    enabledSkinsGiven = other.enabledSkinsGiven;
    enabledSkins = other.enabledSkins;
    linearUnits = other.linearUnits;
    notes = other.notes;
    audioFile = other.audioFile;
    audioOffset = other.audioOffset;
    audioEnabled = other.audioEnabled;
    audioTimecodeRate = other.audioTimecodeRate;
    audioModified = other.audioModified;
    timecodeStreams = other.timecodeStreams;
    userTags.tag = other.userTags.tag;
    userTags.value = other.userTags.value;
    // clear has emptied the child list, so appending leaves exactly the other's tags in their
    // order.
    for (const KtTagNode& child : KtListRange<KtTagNode>(other.userTags.children))
        userTags.children.append(child);
    // Comes after the assignments, so a client that is told of a change finds the copied fields in
    // place.
    setModified(other.modified);
}

// The list holds plain pointers, so each object is deleted by hand; its destructor does the same
// for its own sub-animations. Emptying the list afterwards leaves no dangling pointers.
void KaAnimData::deleteSubAnimations()
{
    for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations))
        delete sub;
    subAnimations.clear();
}

// Neither the modified state nor the clients are touched, so a caller that wants the change
// announced calls setModified itself, as copyAttributes does. The timecode list does not end up
// empty but with its default master stream.
void KaAnimData::clear()
{
    path.release();
    parentBody.release();
    for (KtWatchedFile* file : {&wavefrontObjFile, &modelFile, &mappingFile, &motionFile, &scalingFile, &emgMapFile,
             &emgDataFile, &asfFile, &amcFile, &htrFile, &bvhFile, &skinFile, &audioFile})
        forgetFile(*file);
    frameRate.setNull();
    skinUnits.setNull();
    audioOffset.setNull();
    linearUnits = kInches;
    notes.release();
    resetTimecodeStreams();
    userTags.tag.release();
    userTags.value.release();
    userTags.children.clear();
    deleteSubAnimations();
}

// The new object stays owned by this one; the caller may fill it but must not delete it.
KaAnimData* KaAnimData::newSubAnimation()
{
    KaAnimData* sub = new KaAnimData;
    subAnimations.append(sub);
    return sub;
}

// Counts this animation and everything below it: with two sub-animations, one of which has one of
// its own, the result is 4.
int KaAnimData::countAnimations() const
{
    int n = 1;
    for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations))
        n += sub->countAnimations();
    return n;
}

// Clients see modified and audioModified as one state and are called only when that state flips.
// If audioModified is already set, setModified(true) sets the flag without a call, while
// setModified(false) clears both flags and calls animDataUnmodified once.
void KaAnimData::setModified(bool value)
{
    bool was = modified || audioModified;
    modified = value;
    if (!value)
        audioModified = false;
    bool now = modified || audioModified;
    if (now == was)
        return;
    for (Client* client : clients) {
        if (now)
            client->animDataModified(this);
        else
            client->animDataUnmodified(this);
    }
}

void KaAnimData::addClient(Client* client) { clients.append(client); }

void KaAnimData::removeClient(Client* client) { clients.remove(client); }

// addClient does not look for duplicates itself; a caller that might add twice can ask here first.
bool KaAnimData::hasClient(Client* client) const
{
    for (Client* c : clients)
        if (c == client)
            return true;
    return false;
}

bool KaAnimData::hasVantoElements() const
{
    return !modelFile.path.isNull() || !mappingFile.path.isNull() || !motionFile.path.isNull()
        || !scalingFile.path.isNull() || !emgMapFile.path.isNull() || !emgDataFile.path.isNull();
}

bool KaAnimData::hasAsfElements() const { return !asfFile.path.isNull() || !amcFile.path.isNull(); }

// The skin file counts for HTR and for BVH alike, so with only a skin file set both this and
// hasBvhElements are true.
bool KaAnimData::hasHtrElements() const { return !htrFile.path.isNull() || !skinFile.path.isNull(); }

bool KaAnimData::hasBvhElements() const { return !bvhFile.path.isNull() || !skinFile.path.isNull(); }

// True means refused, with the error already pushed. An ASF entry is refused once the type or any
// file is Vanto, and a Vanto entry once the type or any file is ASF; HTR and BVH entries are
// always let through.
bool KaAnimData::checkElementMixing(int entryType) const
{
    bool refused;
    if (entryType == kAsfType)
        refused = type == kVantoType || hasVantoElements();
    else if (entryType == kHtrType || entryType == kBvhType)
        refused = false;
    else
        refused = type == kAsfType || hasAsfElements();
    if (refused)
        KtPushError("Invalid mixing of ASF, Vanto, HTR, or BVH elements.");
    return refused;
}

// Any type not listed falls to the HTR file. setMotionFile makes the same choice, and the two
// switches must stay in step, or a path set would not be the path read.
KtStr KaAnimData::getMotionFile() const
{
    switch (type) {
    case kVantoType: return motionFile.path;
    case kAsfType: return amcFile.path;
    case kBvhType: return bvhFile.path;
    default: return htrFile.path;
    }
}

void KaAnimData::setMotionFile(const KtStr& newPath)
{
    KtWatchedFile* file;
    switch (type) {
    case kVantoType: file = &motionFile; break;
    case kAsfType: file = &amcFile; break;
    case kBvhType: file = &bvhFile; break;
    default: file = &htrFile; break;
    }
    // Only a different path counts as a modification, yet setPath runs in either case.
    if (file->path != newPath)
        setModified(true);
    file->setPath(newPath);
}

// Model and motion files count only when they belong to the current type, so an ASF path in a
// Vanto animation does not make it non-empty. Frame rate, EMG files, audio and user tags count for
// every type. Sub-animations and notes are not looked at.
bool KaAnimData::isEmpty() const
{
    if (type == kVantoType
        && (!modelFile.path.isNull() || !mappingFile.path.isNull() || !motionFile.path.isNull()
            || !scalingFile.path.isNull()))
        return false;
    if (!frameRate.isNull() || !emgDataFile.path.isNull() || !emgMapFile.path.isNull())
        return false;
    if (type == kAsfType && hasAsfElements())
        return false;
    if (type == kHtrType && hasHtrElements())
        return false;
    if (type == kBvhType && hasBvhElements())
        return false;
    if (!audioFile.path.isNull() || !audioOffset.isNull())
        return false;
    return userTags.children.count() == 0;
}

bool KaAnimData::checkFiles(bool motionMayBeMissing) const
{
    auto motionCheck = [&](const KtWatchedFile& file) {
        if (checkReadable(file))
            return true;
        if (!motionMayBeMissing)
            return false;
        // Turns the error that the failed check has just pushed into a warning, so no other
        // message may be pushed between the check and this line.
        gMessageList.top()->setWarning();
        return true;
    };
    // For HTR and BVH the motion sits in the one file that is checked, so motionMayBeMissing does
    // not excuse it.
    switch (type) {
    case kVantoType:
        if (!checkReadable(modelFile) || !checkReadable(mappingFile) || !motionCheck(motionFile)
            || !checkReadable(scalingFile))
            return false;
        break;
    case kAsfType:
        if (!checkReadable(asfFile) || !motionCheck(amcFile))
            return false;
        break;
    case kHtrType:
        if (!checkReadable(htrFile))
            return false;
        break;
    case kBvhType:
        if (!checkReadable(bvhFile))
            return false;
        break;
    default: break;
    }
    for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations)) {
        // A sub-animation without a path has no file of its own, so only the files it refers to
        // are checked. One with a path must be readable itself too, and a failure adds a message
        // naming that path on top of the detailed one.
        if (sub->path.isNull()) {
            if (!sub->checkFiles(motionMayBeMissing))
                return false;
            continue;
        }
        if (!KtCheckFileReadable(sub->path.c_str()) || !sub->checkFiles(motionMayBeMissing)) {
            KtPushError(KtStr("Unable to read \"") + sub->path + "\".");
            return false;
        }
    }
    return true;
}

// The two lists differ in the flag given to updateTime, so a new file member has to go into the
// list with the right flag. Unset paths are skipped, and the audio file's time is not refreshed
// here.
void KaAnimData::updateFileTimes()
{
    for (KtWatchedFile* file : {&modelFile, &motionFile, &amcFile, &htrFile, &bvhFile, &skinFile})
        if (!file->path.isNull())
            file->updateTime(true);
    for (KtWatchedFile* file : {&wavefrontObjFile, &mappingFile, &scalingFile, &emgMapFile, &emgDataFile, &asfFile})
        if (!file->path.isNull())
            file->updateTime(false);
}

// Multiplying a length by the result gives inches. A skeleton scale of 0.5 makes one skeleton unit
// 2 inches, and 10 centimeters become about 3.937. The scale must not be 0 for skeleton units; for
// the others it is ignored. Codes other than these two count as inches.
float KaGetInchesPerUnit(int unitCode, float skeletonScale)
{
    if (unitCode == KaAnimData::kSkeletonUnits)
        return 1.0f / skeletonScale;
    if (unitCode == KaAnimData::kCentimeters)
        return 0.39370078f;
    return 1.0f;
}

// A unit that was given decides. Without one, an ASF skin is taken to be in skeleton units, so a
// scale of 0.5 yields 2.
float KaAnimData::getSkinToInchesFactor(float skeletonScale) const
{
    // An unset unit of an HTR or BVH skin is taken as inches.
    if (skinUnits.isNull())
        return type == kAsfType ? 1.0f / skeletonScale : 1.0f;
    return KaGetInchesPerUnit(skinUnits.value(), skeletonScale);
}

// An unknown code yields a null string rather than a default unit.
KtStr KaAnimUnitName(int code)
{
    switch (code) {
    case KaAnimData::kSkeletonUnits: return "SkeletonUnits";
    case KaAnimData::kCentimeters: return "Centimeters";
    case KaAnimData::kInches: return "Inches";
    default: return KtStr();
    }
}

// Searches through KaAnimUnitName, so each spelling exists in one place only. The bound covers
// codes 0 to 2 and has to grow with any code added; an unknown word gives -1.
int KaAnimUnitFromName(const KtStr& word)
{
    for (int code = 0; code <= 2; ++code)
        if (word == KaAnimUnitName(code))
            return code;
    return -1;
}

// A node with neither a value nor children is reported as absent, so callers need not tell an
// empty node from a missing one.
const KtTagNode* KaAnimData::findUserTag(const KtStr& tagPath) const
{
    const KtTagNode* node = userTags.findAt(tagPath);
    if (!node || (node->value.isNull() && node->children.count() == 0))
        return nullptr;
    return node;
}

// Shares the const lookup; casting the const away is allowed because this object itself is not
// const here.
KtTagNode* KaAnimData::findUserTag(const KtStr& tagPath)
{
    return const_cast<KtTagNode*>(static_cast<const KaAnimData*>(this)->findUserTag(tagPath));
}

void KaAnimData::setUserTag(const KtStr& tag, const KtStr& value)
{
    // Placement texts are checked before anything is stored, so a bad one leaves the tags as they
    // were and only pushes an error. An empty text skips the check, which is how a placement is
    // reset.
    if (value.length() > 0) {
        for (const char* vectorTag : {"TRANSLATION", "ROTATION", "SCALE"}) {
            KtPoint unused;
            if (tag == vectorTag && !parseVectorTag(vectorTag, value, unused))
                return;
        }
    }
    // This tag is mirrored in wavefrontObjFile: the file gets the path with environment variables
    // expanded, while the tag keeps the text as given. An empty value forgets the file.
    if (tag == "WAVEFRONT_OBJ") {
        if (value.length() > 0) {
            KtStr expanded = KtExpandEnv(value);
            if (wavefrontObjFile.path != expanded) {
                wavefrontObjFile.setPath(expanded);
                setModified(true);
            }
        } else if (!wavefrontObjFile.path.isNull()) {
            forgetFile(wavefrontObjFile);
            setModified(true);
        }
    }
    // The whole tag tree is copied and compared, so storing a value that is already there does not
    // mark the animation as modified.
    KtTagNode before(userTags);
    userTags.setValueAt(tag, value.isNull() ? KtStr("") : value);
    if (!(before == userTags))
        setModified(true);
}

// Takes printf-style arguments; the finished text goes through setUserTag and so meets the same
// checks.
void KaAnimData::setUserTagf(const KtStr& tag, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KtStr value;
    value.formatV(fmt, args);
    va_end(args);
    setUserTag(tag, value);
}

void KaAnimData::removeUserTag(const KtStr& tag) { userTags.setValueAt(tag, KtStr("")); }

// The fallback is stored first, so out is usable whatever happens. A missing tag is a success with
// the fallback; false means that the tag holds bad text and an error was pushed.
bool KaAnimData::getVectorTag(const char* tag, const KtPoint& fallback, KtPoint& out) const
{
    out = fallback;
    const KtTagNode* node = userTags.findAt(tag);
    if (!node || node->value.isNull())
        return true;
    return parseVectorTag(tag, node->value, out);
}

// get must be the getter of the same tag, as it supplies the old value that v is compared with.
void KaAnimData::setVectorTag(
    const char* tag, const KtPoint& fallback, const KtPoint& v, bool (KaAnimData::*get)(KtPoint&) const)
{
    KtPoint before;
    (this->*get)(before);
    KtStr text("");
    // Nine significant digits bring any float back unchanged: 0.1f is written as 0.100000001 and
    // reads as the same float.
    if (!samePoint(v, fallback))
        text.format("%.9g %.9g %.9g", double(v.x), double(v.y), double(v.z));
    setUserTag(tag, text);
    if (!samePoint(before, v))
        setModified(true);
}

bool KaAnimData::getTranslation(KtPoint& out) const { return getVectorTag("TRANSLATION", kNoTranslation, out); }

void KaAnimData::setTranslation(const KtPoint& v)
{
    setVectorTag("TRANSLATION", kNoTranslation, v, &KaAnimData::getTranslation);
}

bool KaAnimData::getRotation(KtPoint& out) const { return getVectorTag("ROTATION", kNoRotation, out); }

void KaAnimData::setRotation(const KtPoint& v) { setVectorTag("ROTATION", kNoRotation, v, &KaAnimData::getRotation); }

bool KaAnimData::getScale(KtPoint& out) const { return getVectorTag("SCALE", kUnitScale, out); }

void KaAnimData::setScale(const KtPoint& v) { setVectorTag("SCALE", kUnitScale, v, &KaAnimData::getScale); }

// A missing tag and a text that is no integer both read as 0, so neither can be told from a real
// offset of 0.
int KaAnimData::getFrameOffset() const
{
    const KtTagNode* node = userTags.findAt("FRAME_OFFSET");
    int offset = 0;
    if (!node || !node->value.toInt(offset))
        return 0;
    return offset;
}

void KaAnimData::setFrameOffset(int offset)
{
    if (offset == getFrameOffset())
        return;
    // An offset of 0 is passed as empty text, since reading yields 0 without a tag anyway. This
    // writes to the tree directly instead of through setUserTag, hence the setModified call below.
    if (offset == 0)
        userTags.setValueAt("FRAME_OFFSET", KtStr(""));
    else
        userTags.setValueAt("FRAME_OFFSET", "%d", offset);
    setModified(true);
}

// A null string means that there is no such tag.
KtStr KaAnimData::getName() const
{
    const KtTagNode* node = userTags.findAt("NAME");
    return node ? node->value : KtStr();
}

void KaAnimData::setName(const KtStr& name) { setUserTag("NAME", name); }

KtStr KaAnimData::getWavefrontObjUnits() const
{
    const KtTagNode* node = userTags.findAt("WAVEFRONT_OBJ_UNITS");
    return node ? node->value : KtStr();
}

void KaAnimData::setWavefrontObjUnits(const KtStr& units)
{
    setUserTag("WAVEFRONT_OBJ_UNITS", units.isNull() ? KtStr("") : units);
}

// The tag receives the path with the data directory written as its variable, and setUserTag
// expands it again for wavefrontObjFile. The stored text thus does not depend on where the data
// directory lies.
void KaAnimData::setWavefrontObj(const KtStr& objPath)
{
    KtStr text = objPath.isNull() ? KtStr("") : objPath;
    text.unexpandEnv(KtDataDirVarName());
    setUserTag("WAVEFRONT_OBJ", text);
}

// Leaves the master stream at index 0, the place where setTimecodeStreams overwrites it.
void KaAnimData::resetTimecodeStreams()
{
    timecodeStreams.clear();
    timecodeStreams.append(defaultMasterStream());
}

bool KaAnimData::hasDefaultTimecodeStreams() const
{
    return timecodeStreams.count() == 1 && timecodeStreams[0] == defaultMasterStream();
}

// The result points into timecodeStreams, so it must not be kept across a call that resets or
// extends the list.
KtTimecodeStream* KaAnimData::findTimecodeStream(const KtStr& name)
{
    for (KtTimecodeStream& stream : timecodeStreams)
        if (stream.name == name)
            return &stream;
    return nullptr;
}

void KaAnimData::setTimecodeStreams(const KtArray<KtTimecodeStream>& streams)
{
    if (streams.count() == timecodeStreams.count()) {
        bool same = true;
        for (int i = 0; i < streams.count() && same; ++i)
            same = streams[i] == timecodeStreams[i];
        if (same)
            return;
    }
    // An empty list stands for the default. The comparison above misses this case, because the
    // default list has a count of 1.
    if (streams.count() == 0 && hasDefaultTimecodeStreams())
        return;
    setModified(true);
    // A given master replaces the default at index 0 and the others follow in their order, so "a",
    // "master" is stored as "master", "a". Without a master the default one stays; of several, the
    // last wins.
    resetTimecodeStreams();
    for (const KtTimecodeStream& stream : streams) {
        if (stream.name == "master")
            timecodeStreams[0] = stream;
        else
            timecodeStreams.append(stream);
    }
}

// Changes the stream in place without touching the modified state; false means that no stream is
// called "master".
bool KaAnimData::setMasterStreamValue(bool flag, float value)
{
    KtTimecodeStream* master = findTimecodeStream("master");
    if (!master)
        return false;
    master->unsavedValue = value;
    master->unsavedFlag = flag;
    return true;
}

// The flags apply to this level only: sub-animations are always compared in full, with paths,
// tags, file times and modified flags. Lists must agree in order as well as content.
bool KaAnimData::isEqual(const KaAnimData& other, bool compareSubAnimations, bool comparePath, bool compareUserTags,
    bool compareFileTimes, bool compareModified) const
{
    if (&other == this)
        return true;
    if (comparePath && path != other.path)
        return false;
    if (parentBody != other.parentBody || type != other.type)
        return false;
    if (compareModified && modified != other.modified)
        return false;
    if (compareSubAnimations) {
        if (subAnimations.count() != other.subAnimations.count())
            return false;
        // The counts are known to be equal here, so the running index stays within the other list.
        std::vector<KaAnimData**> theirs = itemsOf(other.subAnimations);
        int i = 0;
        for (KaAnimData* sub : KtListRange<KaAnimData*>(subAnimations))
            if (!sub->isEqual(**theirs[i++], true, true, true, true, true))
                return false;
    }
    bool t = compareFileTimes;
    if (!sameFile(wavefrontObjFile, other.wavefrontObjFile, t) || !sameFile(modelFile, other.modelFile, t)
        || !sameFile(mappingFile, other.mappingFile, t) || !sameFile(motionFile, other.motionFile, t)
        || !sameFile(scalingFile, other.scalingFile, t))
        return false;
    if (!sameNullable(frameRate, other.frameRate))
        return false;
    if (!sameFile(emgMapFile, other.emgMapFile, t) || !sameFile(emgDataFile, other.emgDataFile, t)
        || !sameFile(asfFile, other.asfFile, t) || !sameFile(amcFile, other.amcFile, t))
        return false;
    if (!sameNullable(skinUnits, other.skinUnits))
        return false;
    if (!sameFile(htrFile, other.htrFile, t) || !sameFile(bvhFile, other.bvhFile, t)
        || !sameFile(skinFile, other.skinFile, t))
        return false;
    if (linearUnits != other.linearUnits || notes != other.notes)
        return false;
    // The audio file's time is compared even when compareFileTimes is false.
    if (!sameFile(audioFile, other.audioFile, true) || !sameNullable(audioOffset, other.audioOffset)
        || audioEnabled != other.audioEnabled || audioTimecodeRate != other.audioTimecodeRate)
        return false;
    if (timecodeStreams.count() != other.timecodeStreams.count())
        return false;
    for (int i = 0; i < timecodeStreams.count(); ++i)
        if (!(timecodeStreams[i] == other.timecodeStreams[i]))
            return false;
    if (enabledSkinsGiven != other.enabledSkinsGiven || enabledSkins.count() != other.enabledSkins.count())
        return false;
    for (int i = 0; i < enabledSkins.count(); ++i)
        if (enabledSkins[i] != other.enabledSkins[i])
            return false;
    // Only the children are compared; the root node's own tag and value do not take part.
    if (compareUserTags) {
        if (userTags.children.count() != other.userTags.children.count())
            return false;
        std::vector<KtTagNode*> theirs = itemsOf(other.userTags.children);
        int i = 0;
        for (const KtTagNode& tag : KtListRange<KtTagNode>(userTags.children))
            if (!(tag == *theirs[i++]))
                return false;
    }
    return true;
}
