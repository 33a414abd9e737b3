#pragma once

#include "toolkit/str.h"

// The supported timecode rates; names are compared case-sensitively.
enum KtFrameRate : int {
    KtFrameRate23_976 = 0,
    KtFrameRate24 = 1,
    KtFrameRate25 = 2,
    KtFrameRate29_97 = 3,
    KtFrameRate29_97DF = 4, // same value as 29.97, drop frame
    KtFrameRate30 = 5,
    KtFrameRate47_952 = 6,
    KtFrameRate48 = 7,
    KtFrameRate59_94 = 8,
    KtFrameRate60 = 9,
    KtFrameRateCount = 10, // asking for its value or name aborts
    KtFrameRateUnsupported = 11, // result of a failed look-up
};

float KtFrameRateValue(const KtFrameRate& rate);
KtStr KtFrameRateName(const KtFrameRate& rate);
KtFrameRate KtFrameRateFromName(const KtStr& name);
KtFrameRate KtFindFrameRate(bool dropFrame, bool exactOnly, float fps);
// Snaps fps to a supported rate; pushes no message.
float KtCheckTimecodeRate(bool dropFrame, float fps);

struct KtTimecodeFields {
    int hours;
    int minutes;
    int seconds;
    int frames;
    int rate; // frames per second, 0 for none
};

enum KtTimecodePart {
    KtTimecodeNoPart = 0,
    KtTimecodeHour = 1,
    KtTimecodeMinute = 2,
    KtTimecodeSecond = 3,
    KtTimecodeFrame = 4,
};

int KtTimecodePartIndex(KtTimecodePart part);
KtTimecodePart KtTimecodePartFromIndex(int index);
const char* KtTimecodePartName(KtTimecodePart part);
// Largest valid value of a part: frames up to rate - 1, or 156 without rate.
int KtTimecodePartMax(KtTimecodePart part, int rate);
bool KtTimecodePartValid(KtTimecodePart part, int value, int rate);

// Packed form: ((h * 565200 + m * 9420 + s * 157 + f) * 158) + rate.
int KtPackTimecode(const KtTimecodeFields& fields, int& packed);
int KtPackTimecodeParts(int hours, int minutes, int seconds, int frames, int rate);
void KtUnpackTimecode(const int& packed, KtTimecodeFields& fields);
int KtTimecodeRateOf(const int& packed);

bool KtTimecodeFieldsValid(const KtTimecodeFields& fields);
// Drop frame counts are those of SMPTE drop-frame timecode at rate 30.
int KtTimecodeFieldsToFrames(const KtTimecodeFields& fields, int rate, bool dropFrame);
// A rate of 0 or less gives 00:00:00:00 without rate.
void KtFramesToTimecodeFields(KtTimecodeFields& fields, int frames, int rate, bool dropFrame);
void KtSecondsToTimecodeFields(KtTimecodeFields& fields, int rate, double seconds);
// Frames count for nothing when the rate is 0.
double KtTimecodeFieldsToSeconds(const KtTimecodeFields& fields, int rate);
// A timecode without rate is returned unchanged.
int KtAddFramesToTimecode(const int& packed, unsigned frames);
void KtIncrementTimecodeFields(KtTimecodeFields& fields, int rate);
void KtDecrementTimecodeFields(KtTimecodeFields& fields, int rate);
void KtNormalizeTimecodeFields(KtTimecodeFields& fields, int rate);
// -1, 0 or 1 by hours, minutes, seconds and frames; the rate is ignored.
int KtCompareTimecodes(int a, int b);
// a - b in seconds, taken the short way round the 24-hour clock.
double KtTimecodeDifference(const int& a, const int& b);
double KtTimecodeDifference(const int& a, const int& b, int rate);
void KtLerpTimecode(
    int& out, float& outFraction, const int& a, const int& b, float fractionA, float fractionB, float t);

// Text form hh:mm:ss:ff, ';' before the frames for drop frame, then an
// optional ".ffff" fraction (none when fraction is -1) and "/rate".
KtStr KtFormatTimecodeFields(const KtTimecodeFields& fields, bool dropFrame, bool withRate, float fraction);
KtStr KtFormatTimecodeFields(const KtTimecodeFields& fields, bool withRate);
KtStr KtFormatTimecode(const int& packed, bool dropFrame, bool withRate, float fraction);
KtStr KtFormatTimecode(const int& packed, bool withRate);

// Messages go to gMessageList only when report is true.
bool KtParseTimecodeFields(const char* text, KtTimecodeFields& fields, float& fraction, bool& dropFrame, bool report);
bool KtParseTimecodeFields(const char* text, KtTimecodeFields& fields, bool report);
bool KtParseTimecode(const char* text, int& packed, float& fraction, bool& dropFrame, bool report);
bool KtParseTimecode(const char* text, int& packed, bool report);

// The timecode that `text` reaches after moving from one sample position
// to another at the given frame and sample rates.
int KtTimecodeAtSample(
    const char* text, bool dropFrame, int fromSample, int toSample, float* fraction, float frameRate, float sampleRate);
