#pragma once

#include <istream>

// Skips a UTF-8 byte-order mark at the current position of the stream, as
// editors on some systems put at the start of text files; true when one was
// there. Other input is left unread.
bool KtSkipByteOrderMark(std::istream& in);
