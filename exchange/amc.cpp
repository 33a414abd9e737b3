/*
 * Holds a motion recording in memory: a header, a table of node names, and samples whose groups
 * carry one node's values each. Names handed to KaAMC are copied into the samples' groups by
 * position; after that a group is found by its name without regard to case, either directly or
 * through an index built for many look-ups. The header owns its skeletons and derived units, so
 * its copy, reset and comparison are written out field by field. The skeletons a header refers to
 * are loaded by a separate call, once its version and file fields are filled.
 */
#include "exchange/amc.h"

#include "exchange/asf.h"
#include "exchange/message_scope.h"
#include "toolkit/message_list.h"
#include "toolkit/string_stream.h"

#include <cctype>

namespace {

// Makes the keys of KaAMCNameTable, both when names are stored and when they are looked up, so the
// two sides must keep using the same function. Null gives the empty key. The cast matters because
// toupper is undefined for the negative values a plain char can hold beyond ASCII.
std::string upper(const char* s)
{
    std::string u(s ? s : "");
    for (char& c : u)
        c = char(std::toupper((unsigned char)c));
    return u;
}

// A copied header gets a KaASF of its own, and null stays null.
std::unique_ptr<KaASF> copyOf(const std::unique_ptr<KaASF>& s)
{
    return s ? std::unique_ptr<KaASF>(new KaASF(*s)) : nullptr;
}

bool sameOrders(const std::vector<KaAMCRotateOffset>& a, const std::vector<KaAMCRotateOffset>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].axisOrder.count() != b[i].axisOrder.count())
            return false;
        for (int k = 0; k < a[i].axisOrder.count(); ++k)
            if (a[i].axisOrder[k] != b[i].axisOrder[k])
                return false;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------- tags

void KaAMCSetTag(std::vector<KaAMCTag>& tags, const KtStr& name, const KtStr& value)
{
    // Replacing in place keeps the tag's position, so KaAMCTagsToText writes tags in the order of
    // their first appearance.
    for (KaAMCTag& t : tags)
        if (t.name == name) {
            t.value = value;
            return;
        }
    tags.push_back({name, value});
}

KtStr KaAMCTagsToText(const std::vector<KaAMCTag>& tags)
{
    KtStr text("");
    // The separator goes before each pair but the first: the tags a=1 and b=2 give :a "1"  :b "2".
    for (size_t i = 0; i < tags.size(); ++i)
        text = text + (i ? "  :" : ":") + tags[i].name + " " + KaAMCQuote(tags[i].value);
    return text;
}

// Works on its own copy of the text and eats one pair per round. A pair is stored only when both
// its halves were read, so the pairs before a broken one are kept: ":a 1 :b" stores a=1 and stops
// at b, which has no value. A name given twice ends with its last value.
void KaAMCParseTags(KtStr text, std::vector<KaAMCTag>& tags, bool colonForm)
{
    // Receives what takeDoubleQuoted reports and is then discarded, which keeps a broken quote
    // quiet.
    KtMessageList dropped;
    const char* const delimiters = " \t\r\n";
    for (;;) {
        text.trimLeft();
        if (text.isNull() || text.length() == 0)
            return;
        if (colonForm) {
            if (text.c_str()[0] != ':')
                return;
            text.erase(0, 1);
        }
        KtStr name = text.takeToken(delimiters);
        // A quote where a name belongs means names and values are out of step, so reading ends
        // instead of storing a value as a name.
        if (name.isNull() || name.c_str()[0] == '"')
            return;
        text.trimLeft();
        // In colon form a ':' here already starts the next pair, so a value that begins with ':'
        // has to be quoted.
        if (text.isNull() || text.length() == 0 || (colonForm && text.c_str()[0] == ':'))
            return;
        KtStr value;
        if (text.c_str()[0] == '"') {
            if (!text.takeDoubleQuoted(value, dropped))
                return;
        } else {
            value = text.takeToken(delimiters);
        }
        KaAMCSetTag(tags, name, value);
    }
}

// ------------------------------------------------------------ simple parts

bool KaAMCChannelValue::operator==(const KaAMCChannelValue& o) const
{
    // Two NaNs count as equal, although == denies it; otherwise a value holding NaN would differ
    // from its own copy.
    return name == o.name && kind == o.kind && unknown == o.unknown && text == o.text
        && (value == o.value || (value != value && o.value != o.value));
}

bool KaAMCChannelValue::isNonFinite() const
{
    // A Float is tested after narrowing, since a number may be finite as a double and still
    // overflow: 1e39 is infinite as a Float but passes as a Double. The subtraction catches
    // infinity, because infinity minus itself is NaN, which differs from 0.
    if (kind == Float) {
        float f = float(value);
        return f != f || f - f != 0.0f;
    }
    if (kind == Double)
        return value != value || value - value != 0.0;
    return false;
}

bool KaAMCTimecodeSpec::operator==(const KaAMCTimecodeSpec& o) const
{
    return stream == o.stream && rateUnknown == o.rateUnknown && baseRate == o.baseRate
        && dropFrameUnknown == o.dropFrameUnknown && dropFrame == o.dropFrame && bodies == o.bodies;
}

bool KaAMCTimecodeValue::operator==(const KaAMCTimecodeValue& o) const
{
    return unknown == o.unknown && timecode == o.timecode && subFrame == o.subFrame && dropFrame == o.dropFrame;
}

// Decided unit by unit: the header's entry wins when its code is non-zero, else the skeleton's is
// taken. A header that sets only the angle gives that angle with the skeleton's length and mass.
KaAMCUnits::KaAMCUnits(const KaASF& skeleton, const KaAMCHeader& header)
    : length(header.lengthUnit.code ? header.lengthUnit : skeleton.length)
    , angle(header.angleUnit.code ? header.angleUnit : skeleton.angle)
    , mass(header.massUnit.code ? header.massUnit : skeleton.mass)
{
}

// ----------------------------------------------------------------- header

KaAMCHeader::KaAMCHeader(const KaUnitSpec& mass, const KaUnitSpec& length, const KaUnitSpec& angle)
{
    // Has to come first, because reset also puts the three units back to their defaults and would
    // wipe the arguments.
    reset();
    massUnit = mass;
    lengthUnit = length;
    angleUnit = angle;
}

KaAMCHeader::KaAMCHeader(const KaAMCHeader& other) { *this = other; }

KaAMCHeader::~KaAMCHeader() = default;

// Written by hand because the unique_ptr members rule out a generated copy; the copy constructor
// goes through it too. A new field must be added here as well as in reset and compare, or copies
// silently lose it.
KaAMCHeader& KaAMCHeader::operator=(const KaAMCHeader& o)
{
    if (this == &o)
        return *this;
    comment = o.comment;
    version = o.version;
    name = o.name;
    documentation = o.documentation;
    asfFile = o.asfFile;
    asfReference = o.asfReference;
    samplesPerSecond = o.samplesPerSecond;
    sampleOffset = o.sampleOffset;
    startUnknown = o.startUnknown;
    startFrame = o.startFrame;
    endFrame = o.endFrame;
    endUnknown = o.endUnknown;
    fps = o.fps;
    massUnit = o.massUnit;
    lengthUnit = o.lengthUnit;
    angleUnit = o.angleUnit;
    units.reset(o.units ? new KaAMCUnits(*o.units) : nullptr);
    dataFormat = o.dataFormat;
    timecodeSpecs = o.timecodeSpecs;
    asfFileSkeleton = copyOf(o.asfFileSkeleton);
    referenceSkeleton = copyOf(o.referenceSkeleton);
    referenceDirectory = o.referenceDirectory;
    scales = o.scales;
    asfScales = o.asfScales;
    translateOffsets = o.translateOffsets;
    rotateOffsets = o.rotateOffsets;
    constants = o.constants;
    return *this;
}

void KaAMCHeader::reset()
{
    comment = KtStr();
    version = 1.1f;
    name = documentation = asfFile = asfReference = KtStr();
    samplesPerSecond = -1.0f;
    sampleOffset = 0;
    startUnknown = endUnknown = true;
    startFrame = endFrame = fps = 0.0f;
    massUnit = lengthUnit = angleUnit = KaUnitSpec {1.0f, true, 0};
    units.reset();
    dataFormat = 0;
    timecodeSpecs.clear();
    asfFileSkeleton.reset();
    referenceSkeleton.reset();
    referenceDirectory = KtStr();
    scales.clear();
    asfScales.clear();
    translateOffsets.clear();
    rotateOffsets.clear();
    constants.clear();
}

// Replaces the contents of out with the differing parts, in the order of the enum. operator==
// rests on this list, so a field not tested here does not count for equality either.
void KaAMCHeader::compare(const KaAMCHeader& o, std::vector<Difference>& out) const
{
    out.clear();
    if (this == &o)
        return;
    auto test = [&](bool differs, Difference d) {
        if (differs)
            out.push_back(d);
    };
    test(comment != o.comment, Comment);
    test(version != o.version, Version);
    test(name != o.name, Name);
    test(documentation != o.documentation, Documentation);
    test(asfFile != o.asfFile, AsfFile);
    test(asfReference != o.asfReference, AsfReference);
    test(samplesPerSecond != o.samplesPerSecond, SamplesPerSecond);
    test(sampleOffset != o.sampleOffset, SampleOffset);
    // Five fields share one entry, so a change of both fps and start frame is reported once.
    test(fps != o.fps || startUnknown != o.startUnknown || endUnknown != o.endUnknown || startFrame != o.startFrame
            || endFrame != o.endFrame,
        FrameRange);
    test(!(massUnit == o.massUnit) || !(lengthUnit == o.lengthUnit) || !(angleUnit == o.angleUnit), Units);
    test(dataFormat != o.dataFormat, DataFormat);
    test(!(timecodeSpecs == o.timecodeSpecs), TimecodeSpecs);
    // The negations reduce each pointer to loaded or not loaded; the contents of two loaded
    // skeletons are not compared.
    test(!asfFileSkeleton != !o.asfFileSkeleton, AsfFileSkeleton);
    test(!referenceSkeleton != !o.referenceSkeleton, AsfReferenceSkeleton);
    test(referenceDirectory != o.referenceDirectory, ReferenceDirectory);
    test(!(asfScales == o.asfScales), AsfScales);
    test(!(translateOffsets == o.translateOffsets), TranslateOffsets);
    test(!sameOrders(rotateOffsets, o.rotateOffsets), RotateOffsets);
    test(!(scales == o.scales), Scales);
    test(!(constants == o.constants), Constants);
}

bool KaAMCHeader::operator==(const KaAMCHeader& other) const
{
    std::vector<Difference> d;
    compare(other, d);
    return d.empty();
}

// Counts from Comment to Constants, so these must stay the first and last enumerators, with no
// gaps in between. Unlike compare, it appends to out without clearing it.
void KaAMCHeader::allDifferences(std::vector<Difference>& out)
{
    for (int d = Comment; d <= Constants; ++d)
        out.push_back(Difference(d));
}

void KaAMCHeader::setDocumentationAndFrameRange(const KaAMCInfo& info)
{
    documentation = info.documentation;
    // With both ends unknown there is no range, so the rate is dropped too, even if info carries
    // one. With one end known, the other keeps its old number behind its unknown flag, and
    // getDocumentationAndFrameRange gives 0 for it.
    if (info.startUnknown && info.endUnknown) {
        startUnknown = endUnknown = true;
        startFrame = endFrame = fps = 0.0f;
        return;
    }
    startUnknown = info.startUnknown;
    if (!startUnknown)
        startFrame = info.start;
    endUnknown = info.endUnknown;
    if (!endUnknown)
        endFrame = info.end;
    fps = info.fps;
}

void KaAMCHeader::getDocumentationAndFrameRange(KaAMCInfo& info) const
{
    info.documentation = documentation;
    info.startUnknown = startUnknown;
    info.start = startUnknown ? 0.0f : startFrame;
    info.endUnknown = endUnknown;
    info.end = endUnknown ? 0.0f : endFrame;
    info.fps = fps > 0.0f ? fps : 0.0f;
}

void KaAMCHeader::setAsfFileSkeleton(const KaASF& skeleton) { asfFileSkeleton.reset(new KaASF(skeleton)); }

void KaAMCHeader::setReferenceSkeleton(const KaASF& skeleton) { referenceSkeleton.reset(new KaASF(skeleton)); }

void KaAMCHeader::deleteAsfFileSkeleton() { asfFileSkeleton.reset(); }

void KaAMCHeader::deleteReferenceSkeleton() { referenceSkeleton.reset(); }

// Both old skeletons go first, so none from an earlier read survives a failure or a version below
// 2.1. Each new one is read into a local object and moved into the header only when no error is
// pending. A failing file ends the call before the embedded reference is tried, while a failing
// reference leaves the file's skeleton in place.
void KaAMCHeader::readReferenceSkeletons()
{
    KaMessageScope scope;
    asfFileSkeleton.reset();
    referenceSkeleton.reset();
    if (version < 2.1f)
        return;
    if (!asfFile.isNull()) {
        std::unique_ptr<KaASF> s(new KaASF);
        s->readFile(asfFile.c_str());
        if (KtErrorPending()) {
            KtPushError("Unable to read the ASF file specified in the AMC.");
            return;
        }
        asfFileSkeleton = std::move(s);
    }
    if (!asfReference.isNull()) {
        std::unique_ptr<KaASF> s(new KaASF);
        // asfReference holds the skeleton's text itself, not a path, hence the string stream.
        KtISStream in(asfReference.c_str());
        s->read(in, referenceDirectory);
        if (KtErrorPending()) {
            KtPushError("Unable to read ASF reference specified in the AMC.");
            return;
        }
        referenceSkeleton = std::move(s);
    }
}

// ------------------------------------------------------------- name table

int KaAMCNameTable::find(const char* n) const
{
    auto it = index.find(upper(n));
    return it == index.end() ? -1 : it->second;
}

void KaAMCSample::bindNames(const KaAMCNameTable& table)
{
    // Stops at the shorter list: with 3 names and 5 groups, the last 2 groups keep the names they
    // had.
    for (size_t i = 0; i < table.names.size() && i < dofGroups.size(); ++i)
        dofGroups[i].name = table.names[i];
}

const KaAMCDOFGroup* KaAMCSample::dofGroup(const char* n) const
{
    if (!n)
        return nullptr;
    // A group without a name cannot be found. The pointer returned goes stale when dofGroups is
    // resized.
    for (const KaAMCDOFGroup& g : dofGroups)
        if (!g.name.isNull() && g.name.compareNoCase(n) == 0)
            return &g;
    return nullptr;
}

KaAMCDOFGroup* KaAMCSample::dofGroup(const char* n)
{
    return const_cast<KaAMCDOFGroup*>(static_cast<const KaAMCSample*>(this)->dofGroup(n));
}

namespace {

// Names that compare equal without regard to case have the same key.
std::string caseBlindKey(const char* n)
{
    // n must not be null, as std::string cannot be built from it; the constructor skips null names
    // and find returns early.
    std::string key(n);
    for (char& c : key)
        if (std::islower(static_cast<unsigned char>(c)))
            c = char(c - 32);
    return key;
}

} // namespace

// emplace leaves an existing key alone, so of "Hips" and "HIPS" the first position is kept, as in
// dofGroup. Only the sample's address is stored, for fits: the sample must outlive the index, and
// its vector must not grow meanwhile.
KaAMCGroupIndex::KaAMCGroupIndex(const KaAMCSample& sample)
    : mSample(&sample)
{
    for (size_t i = 0; i < sample.dofGroups.size(); ++i)
        if (!sample.dofGroups[i].name.isNull())
            mFirst.emplace(caseBlindKey(sample.dofGroups[i].name.c_str()), int(i));
}

bool KaAMCGroupIndex::fits(const KaAMCSample& sample) const
{
    // The indexed sample fits by address alone, with no look at whether its names have changed
    // since.
    if (&sample == mSample)
        return true;
    if (sample.dofGroups.size() != mSample->dofGroups.size())
        return false;
    for (size_t i = 0; i < sample.dofGroups.size(); ++i)
        if (sample.dofGroups[i].name != mSample->dofGroups[i].name)
            return false;
    return true;
}

int KaAMCGroupIndex::find(const char* n) const
{
    if (!n)
        return -1;
    auto it = mFirst.find(caseBlindKey(n));
    return it == mFirst.end() ? -1 : it->second;
}

void KaAMCSample::setDOFGroups(const std::vector<KaAMCDOFGroup>& groups) { dofGroups = groups; }

// -------------------------------------------------------------------- AMC

KaAMC::KaAMC()
    : header({1.0f, true, 0}, {1.0f, true, 0}, {1.0f, true, 0})
{
}

void KaAMC::reset()
{
    header.reset();
    nameTable = KaAMCNameTable();
    samples.clear();
}

// Rebuilds the table and renames the groups of the samples already present. The names {"root",
// "Hips", "HIPS"} keep three positions, but the index maps HIPS to 1, since emplace ignores the
// repeat. An empty list clears the table and leaves the group names as they are.
void KaAMC::setNames(const std::vector<KtStr>& names)
{
    nameTable = KaAMCNameTable();
    for (const KtStr& n : names) {
        nameTable.index.emplace(upper(n.c_str()), int(nameTable.names.size()));
        nameTable.names.push_back(n);
    }
    if (!nameTable.names.empty())
        for (KaAMCSample& s : samples)
            s.bindNames(nameTable);
}

void KaAMC::setSamples(const std::vector<KaAMCSample>& list)
{
    // Names in the table overwrite those in the list by position, so setNames and setSamples may
    // come in either order. With an empty table the groups keep the names they came with.
    samples = list;
    if (!nameTable.names.empty())
        for (KaAMCSample& s : samples)
            s.bindNames(nameTable);
}
