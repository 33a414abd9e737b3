#pragma once

#include "toolkit/str.h"

#include <cstdarg>
#include <iosfwd>

// One error or warning; owns the chain of older messages behind it.
class KtMessage {
public:
    KtMessage() = default;
    KtMessage(bool isWarning, const KtStr& text, KtMessage* next);
    KtMessage(const KtMessage& other);
    KtMessage& operator=(const KtMessage& other);
    ~KtMessage();

    KtStr text() const { return mText; }
    bool isWarning() const { return mIsWarning != 0; }
    bool isError() const { return mIsWarning == 0; }
    void setWarning() { mIsWarning = 1; }
    void setError() { mIsWarning = 0; }
    KtMessage* next() const { return mNext; }
    bool hasNext() const { return mNext != nullptr; }

private:
    friend class KtMessageList;
    void deleteChain();

    unsigned char mIsWarning = 0;
    KtStr mText;
    KtMessage* mNext = nullptr;
    // This message and the older ones behind it.
    int mLength = 1;
};

// The stack of pending errors and warnings, newest on top.
class KtMessageList {
public:
    KtMessageList() = default;
    KtMessageList(const KtMessageList& other);
    KtMessageList& operator=(const KtMessageList& other);
    ~KtMessageList();

    void clear();
    KtMessage* top() const { return mTop; }
    bool hasMessages() const { return mTop != nullptr; }
    bool errorPending() const { return mTop && mTop->isError(); }
    bool warningPending() const { return mTop && mTop->isWarning(); }
    // Number of messages, and removal of the newest one, so that a caller
    // can take back exactly what one step pushed. The count costs nothing:
    // readers take a mark for every record.
    int count() const { return mTop ? mTop->mLength : 0; }
    void pop();

    void pushError(const KtStr& text);
    void pushError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void pushErrorV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void pushWarning(const KtStr& text);
    void pushWarning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void pushWarningV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

    // Both need a message on the list.
    void appendToTop(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void prependToTop(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    void push(bool isWarning, const KtStr& text);

    KtMessage* mTop = nullptr;
};

// Each thread has its own list, so that work handed to other threads reports
// its failures apart from the main thread's. The list is never destroyed: a
// thread-local object with a destructor makes the C library record it at the
// thread's first message, and without memory for the record the C library
// aborts the process. A thread empties its list before it ends.
extern thread_local KtMessageList& gMessageList;
// While set, every pushed error aborts the process (for debugging).
extern unsigned char gAbortOnError;
// The cancel hook polled by KtCheckCancel; none is installed by default.
extern bool (*gCancelFunc)(void* context);
extern void* gCancelContext;

void KtPushError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void KtPushError(const KtStr& text);
void KtPushError(KtMessageList& list, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void KtPushError(KtMessageList& list, const KtStr& text);
void KtPushWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void KtPushWarning(const KtStr& text);
void KtPushWarning(KtMessageList& list, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void KtPushWarning(KtMessageList& list, const KtStr& text);
bool KtErrorPending();

// The message and every older one, framed by empty lines, labelled by the
// newest: "ERROR: " or "WARNING: ".
std::ostream& operator<<(std::ostream& os, const KtMessage& message);
void KtWriteMessageChain(std::ostream& os, const KtMessage* top, const char* label);
void KtWriteWrappedMessage(std::ostream& os, bool topIsWarning, const KtStr& text);

// Write and empty the list; true when the newest message was an error.
bool KtFlushMessages(KtMessageList& list, std::ostream& os);
bool KtFlushMessages(KtMessageList& list);
bool KtFlushMessages();
bool KtFlushMessagesWithSummary(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Polls the cancel hook; a cancel pushes "Canceled." and returns true.
bool KtCheckCancel();

// Word wrap at width columns with tab stops every tabWidth columns; a word
// longer than a line stays whole, a line feed always ends a line.
KtStr KtWrapText(const KtStr& text, int width, int tabWidth);
