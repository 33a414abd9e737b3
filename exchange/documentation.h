#pragma once

#include "toolkit/str.h"

#include <iosfwd>

class KaASFScanner;

// Reads the lines of a :documentation section up to the next ':' line or
// the end of input, without comments and without their common indent. From
// version 2.1 each non-empty line must begin with white space.
void KaReadDocumentation(KaASFScanner& scanner, KtStr& text);
// Writes ":documentation" and the text's lines, indented by two blanks
// unless every non-empty line already begins with white space.
void KaWriteDocumentation(std::ostream& os, const KtStr& text);
