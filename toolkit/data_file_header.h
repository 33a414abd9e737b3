#pragma once

#include "toolkit/message_list.h"
#include "toolkit/str.h"

#include <istream>
#include <ostream>

// Number output that leaves the stream's precision and flags as they were.
// General notation with 16 (double) or 9 (float) significant digits:
void KtWriteDouble(std::ostream& out, double value);
void KtWriteFloat(std::ostream& out, float value);
// Fixed notation with the given number of decimals:
void KtWriteFixed(std::ostream& out, int decimals, double value);
void KtWriteFixed(std::ostream& out, int decimals, float value);

// The two header lines of a data file: the id, then "v" and the version with
// two decimals. A null id sets the stream's bad state.
void KtWriteDataFileHeader(std::ostream& out, const char* id, float version);

// Reads and checks the header; every problem is an error on messages. A
// file is accepted when its version has the same integer part.
void KtReadDataFileHeader(std::istream& in, const KtStr& id, KtMessageList& messages, float version);

// Reads "v" and the version number that follow a header line; every
// problem is an error on gMessageList.
bool KtReadVersionNumber(std::istream& in, double& number);
