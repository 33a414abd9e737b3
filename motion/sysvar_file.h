#pragma once

#include "motion/motion.h"
#include "toolkit/array.h"

#include <iosfwd>
#include <string>

// System-variable files: "Kor System Variable File" (text, format 1),
// "Kor System Variable File Binary" (format 2, big-endian) and the one-frame
// "Kor System Variable Prediction File". Failures are errors on gMessageList.

extern const char* const kKaSysVarFileId;
extern const char* const kKaSysVarBinaryFileId;
extern const char* const kKaSysVarPredictionFileId;

bool KaReadSysVarFileHeader(std::istream& in, float* version, int* format);
void KaWriteSysVarFileHeader(std::ostream& out, int format);
bool KaReadSysVarPredictionHeader(std::istream& in, float* version);

// The frame and system-variable counts of the text or binary form.
void KaReadSysVarCounts(std::istream& in, int& frameCount, int& sysVarCount, int format);
// The binary info block; the properties change only when the block holds
// a terminated property text.
void KaReadSysVarInfoBlock(std::istream& in, bool& hasTimecodes, int& recordSize, KaPropertyMap& properties);

// Tagged entries up to the end of the stream; a refused line gives an empty
// map.
KaPropertyMap KaReadProperties(std::istream& in);
void KaWriteProperties(std::ostream& out, const KaPropertyMap& properties);
// Appends key ':' value '\n' for each entry and a NUL byte.
void KaWritePropertyBlock(std::string& buffer, const KaPropertyMap& properties);

// The size every binary record of the motion gets.
int KaBinaryRecordSize(const KaMotion& motion);

// A listing of every frame, each followed by an empty line.
void KaWriteFrames(std::ostream& out, const KaMotion& motion);

// Inspection by path, without building a motion.
void KaReadSysVarFileCounts(const char* path, int& frameCount, int& sysVarCount);
bool KaReadSysVarFileVersion(const char* path, float& version, int& format);
void KaReadSysVarFileFrameIds(const char* path, KtArray<int>& ids);
bool KaSysVarFileHasFrame(const char* path, int id);
bool KaIsSysVarPredictionFile(const char* path);
// Skip one record, returning its id (0 after an error).
int KaSkipTextFrame(std::istream& in, int sysVarCount);
int KaReadBinaryFrameId(std::istream& in, int recordSize);
