/*
 * Collects errors and warnings in a chain with the newest on top, and prints and empties it on a
 * flush. The formatting entry points turn their arguments into text and all end in
 * KtMessageList::push(). Each message owns the older ones behind it, so code that takes one out
 * must detach it before deleting it. The global list exists once per thread, while the abort flag
 * and the cancel callback are shared by all threads.
 */
#include "toolkit/message_list.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

namespace {
alignas(KtMessageList) thread_local unsigned char tMessageListStorage[sizeof(KtMessageList)];
}
// Built by placement new in raw storage, so no destructor runs for it at thread exit.
thread_local KtMessageList& gMessageList = *new (tMessageListStorage) KtMessageList;
unsigned char gAbortOnError = 0;
bool (*gCancelFunc)(void* context) = nullptr;
void* gCancelContext = nullptr;

// ---------------------------------------------------------------- KtMessage

KtMessage::KtMessage(bool isWarning, const KtStr& text, KtMessage* next)
    : mIsWarning(isWarning ? 1 : 0)
    , mText(text)
    , mNext(next)
    , mLength(next ? next->mLength + 1 : 1)
{
}

KtMessage::KtMessage(const KtMessage& other)
    : mIsWarning(other.mIsWarning)
    , mText(other.mText)
    , mLength(other.mLength)
{
    // Chains can be long: copy them in a loop rather than by recursion.
    KtMessage** tail = &mNext;
    // Each copy is made with a null next and would count as length 1, so the source's length is
    // written over it: a chain of three keeps 3, 2, 1.
    for (const KtMessage* m = other.mNext; m; m = m->mNext) {
        *tail = new KtMessage(m->isWarning(), m->mText, nullptr);
        (*tail)->mLength = m->mLength;
        tail = &(*tail)->mNext;
    }
}

KtMessage& KtMessage::operator=(const KtMessage& other)
{
    if (this == &other)
        return *this;
    // Copy first: the source may be one of the messages deleted below.
    KtMessage copy(other);
    deleteChain();
    mIsWarning = copy.mIsWarning;
    mText = copy.mText;
    mNext = copy.mNext;
    mLength = copy.mLength;
    // The chain belongs to this message now; without this, the destructor of copy would delete it.
    copy.mNext = nullptr;
    return *this;
}

KtMessage::~KtMessage() { deleteChain(); }

void KtMessage::deleteChain()
{
    KtMessage* m = mNext;
    mNext = nullptr;
    mLength = 1;
    while (m) {
        KtMessage* older = m->mNext;
        // Detached first, so the destructor finds no chain of its own. Otherwise deletion would
        // recurse once per message.
        m->mNext = nullptr;
        delete m;
        m = older;
    }
}

// ------------------------------------------------------------ KtMessageList

KtMessageList::KtMessageList(const KtMessageList& other)
    : mTop(other.mTop ? new KtMessage(*other.mTop) : nullptr)
{
}

KtMessageList& KtMessageList::operator=(const KtMessageList& other)
{
    if (this != &other) {
        // Copied before clearing, so an allocation that throws leaves this list unchanged.
        KtMessage* copy = other.mTop ? new KtMessage(*other.mTop) : nullptr;
        clear();
        mTop = copy;
    }
    return *this;
}

KtMessageList::~KtMessageList() { clear(); }

void KtMessageList::clear()
{
    // Deleting the top message takes the whole chain with it.
    delete mTop;
    mTop = nullptr;
}

void KtMessageList::pop()
{
    if (!mTop)
        return;
    KtMessage* m = mTop;
    mTop = m->mNext;
    // Without this, deleting the top would delete all older messages as well.
    m->mNext = nullptr;
    delete m;
}

void KtMessageList::push(bool isWarning, const KtStr& text)
{
    mTop = new KtMessage(isWarning, text, mTop);
    // Errors end the process when the flag is set; warnings do not.
    if (!isWarning && gAbortOnError)
        std::abort();
}

void KtMessageList::pushError(const KtStr& text) { push(false, text); }

void KtMessageList::pushError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    pushErrorV(fmt, args);
    va_end(args);
}

void KtMessageList::pushErrorV(const char* fmt, va_list args)
{
    KtStr text;
    push(false, text.formatV(fmt, args));
}

void KtMessageList::pushWarning(const KtStr& text) { push(true, text); }

void KtMessageList::pushWarning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    pushWarningV(fmt, args);
    va_end(args);
}

void KtMessageList::pushWarningV(const char* fmt, va_list args)
{
    KtStr text;
    push(true, text.formatV(fmt, args));
}

void KtMessageList::appendToTop(const char* fmt, ...)
{
    // Extends the newest message instead of adding one, so the chain length stays the same. An
    // empty list ignores the call.
    if (!mTop)
        return;
    KtStr line;
    va_list args;
    va_start(args, fmt);
    line.formatV(fmt, args);
    va_end(args);
    mTop->mText = mTop->mText + "\n" + line;
}

void KtMessageList::prependToTop(const char* fmt, ...)
{
    if (!mTop)
        return;
    KtStr line;
    va_list args;
    va_start(args, fmt);
    line.formatV(fmt, args);
    va_end(args);
    mTop->mText = line + "\n" + mTop->mText;
}

// ------------------------------------------------------------ free functions

void KtPushError(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    gMessageList.pushErrorV(fmt, args);
    va_end(args);
}

void KtPushError(const KtStr& text) { gMessageList.pushError(text); }

void KtPushError(KtMessageList& list, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    list.pushErrorV(fmt, args);
    va_end(args);
}

void KtPushError(KtMessageList& list, const KtStr& text) { list.pushError(text); }

void KtPushWarning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    gMessageList.pushWarningV(fmt, args);
    va_end(args);
}

void KtPushWarning(const KtStr& text) { gMessageList.pushWarning(text); }

void KtPushWarning(KtMessageList& list, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    list.pushWarningV(fmt, args);
    va_end(args);
}

void KtPushWarning(KtMessageList& list, const KtStr& text) { list.pushWarning(text); }

bool KtErrorPending() { return gMessageList.errorPending(); }

// ------------------------------------------------------------------ printout

void KtWriteWrappedMessage(std::ostream& os, bool topIsWarning, const KtStr& text)
{
    KtStr wrapped = KtWrapText(text, 70, 8);
    // The indents equal the widths of "WARNING: " (9) and "ERROR: " (7), so continuation lines
    // start under the text. With 70 columns of text, a wrapped line reaches column 79 at most
    // unless a single word is longer.
    wrapped.replaceAll("\n", topIsWarning ? "\n         " : "\n       ");
    os << wrapped;
}

void KtWriteMessageChain(std::ostream& os, const KtMessage* top, const char* label)
{
    os << std::endl << std::endl << label;
    KtWriteWrappedMessage(os, top->isWarning(), top->text());
    os << std::endl;
    KtStr indent;
    indent.padRight(int(std::strlen(label)), ' ');
    for (const KtMessage* m = top->next(); m; m = m->next()) {
        os << indent;
        // The kind of the top message sets the indent for the whole chain, as its label is the one
        // printed. An older warning below an error therefore carries no mark of its own.
        KtWriteWrappedMessage(os, top->isWarning(), m->text());
        os << std::endl;
    }
    os << std::endl;
    os.flush();
}

std::ostream& operator<<(std::ostream& os, const KtMessage& message)
{
    KtWriteMessageChain(os, &message, message.isWarning() ? "WARNING: " : "ERROR: ");
    return os;
}

bool KtFlushMessages(KtMessageList& list, std::ostream& os)
{
    if (!list.hasMessages())
        return false;
    // Must be asked before clear() empties the list.
    bool error = list.errorPending();
    os << *list.top();
    list.clear();
    return error;
}

bool KtFlushMessages(KtMessageList& list) { return KtFlushMessages(list, std::cerr); }

bool KtFlushMessages() { return KtFlushMessages(gMessageList); }

bool KtFlushMessagesWithSummary(const char* fmt, ...)
{
    if (gMessageList.errorPending()) {
        va_list args;
        va_start(args, fmt);
        // Pushed last, so the summary is printed first with the details below it. With warnings
        // alone it is left out.
        gMessageList.pushErrorV(fmt, args);
        va_end(args);
    }
    return KtFlushMessages();
}

bool KtCheckCancel()
{
    // Without a callback nothing is ever canceled. Each call that finds a cancellation pushes
    // another message.
    if (gCancelFunc && gCancelFunc(gCancelContext)) {
        KtPushError(KtStr("Canceled."));
        return true;
    }
    return false;
}

// ----------------------------------------------------------------- word wrap

KtStr KtWrapText(const KtStr& text, int width, int tabWidth)
{
    KtStr result("");
    const char* t = text.c_str();
    int len = text.length();
    // Zero would divide by zero in the column computation.
    if (tabWidth <= 0)
        tabWidth = 1;
    int i = 0;
    while (i < len) {
        int j = i;
        int column = 0;
        // brk is the last whitespace seen on this line; brk == i means there is no usable break
        // yet.
        int brk = i;
        for (; j < len; ++j) {
            char c = t[j];
            if (c == ' ' || c == '\t' || c == '\n')
                brk = j;
            // A tab moves to the next multiple of tabWidth: with 8, column 3 goes to 8 and column
            // 8 to 16.
            column = c == '\t' ? (column / tabWidth + 1) * tabWidth : column + 1;
            // Stops at a newline or past the width, but not before a break is found, so an
            // overlong word runs on whole. This also makes brk greater than i on leaving, so each
            // pass advances. At width 5, "aaa bbb" stops at the second b in column 6 and breaks at
            // the space, giving "aaa" and "bbb".
            if (!((c != '\n' && column <= width) || brk == i))
                break;
        }
        if (j >= len) {
            result.insert(result.length(), t + i, len - i);
            break;
        }
        result.insert(result.length(), t + i, brk - i);
        result.append("\n");
        int k = brk;
        // Blanks at the break are dropped, along with one newline after them, since a newline was
        // just written. A second newline is kept, so "a\n\nb" comes out unchanged.
        while (k < len && (t[k] == ' ' || t[k] == '\t'))
            ++k;
        if (k < len && t[k] == '\n')
            ++k;
        i = k;
    }
    return result;
}
