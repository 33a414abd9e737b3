#pragma once

#include "model/record_io.h"
#include "toolkit/str.h"
#include "toolkit/string_stream.h"
#include "toolkit/tagged_text.h"

#include <iosfwd>

// Helpers shared by the section readers of the version-2 model file.

// Runs visit(tag, value, isLine) for each tagged entry of the stream until
// its end. False when the tagged reader failed (it pushed the error) or when
// visit returned false.
template <class Visit> bool KaForEachEntry(std::istream& in, Visit visit);

// Tags are compared without regard to case.
bool KaIsTag(const KtStr& tag, const char* word);
// Whether an INCLUDE block's FILE_NAME, as read and as expanded, can be
// written back on its line and read again as itself: no NUL byte, no line
// break, no '{' that would open a block, no backslash (that would join the
// next line) at its end, and nothing left that expands again.
bool KaIncludeFileNameFits(const KtStr& value, const KtStr& expanded);
// A blank or a tab inside the text.
bool KaHasBlank(const KtStr& text);
// Reads a name entry that must be a line without blank or tab: on failure
// pushes blankMessage (when the value has a blank) and then invalidMessage.
bool KaTakeName(KtStr& out, const KtStr& value, bool isLine, const char* blankMessage, const char* invalidMessage);
// "Unrecognized key word \"" + tag + closing, as an error.
void KaPushUnrecognized(const KtStr& tag, const char* closing);

// Runs a section reader over the text of an entry's value; true when it
// pushed no error.
template <class Read> bool KaReadValue(const KtStr& value, Read read)
{
    KaMessageMark mark;
    KtISStream in(value.c_str());
    read(in);
    return !mark.errorPushed();
}

template <class Visit> bool KaForEachEntry(std::istream& in, Visit visit)
{
    for (;;) {
        KtStr tag, value;
        bool isLine = false;
        if (!KtReadTaggedEntry(in, tag, value, &isLine))
            return false;
        if (tag.isNull())
            return true;
        if (!visit(tag, value, isLine))
            return false;
    }
}
