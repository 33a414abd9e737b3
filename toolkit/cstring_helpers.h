#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Bounded formatting: at most size - 1 characters and a zero byte; returns
// what vsnprintf returns.
int KtVsnprintf(char* buffer, std::size_t size, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));
int KtSnprintf(char* buffer, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Copy and append within a destination of size bytes: the result is cut to
// size - 1 characters and always terminated (nothing is written for size 0).
char* KtStrCopy(char* destination, std::size_t size, const char* source);
char* KtStrCat(char* destination, std::size_t size, const char* source);
// strncpy of n characters, at most size of them: zero-filled after a shorter
// source, no zero byte added after n characters.
char* KtStrNCopy(char* destination, std::size_t size, const char* source, std::size_t n);

// Reallocates a malloc'd text to hold the addition too; returns the text,
// which may have moved. Running out of memory ends the process.
char* KtStrAppendAlloc(char* text, const char* addition);
// A malloc'd copy; null for a null text.
char* KtStrDup(const char* text);

// Case-insensitive comparison whose sign is the reverse of strcmp's: at the
// first difference, b's character minus a's.
int KtStrCaseCompare(const char* a, const char* b);
// The last occurrence of c, null when absent (the zero byte is never found).
const char* KtStrFindLast(const char* text, char c);

bool KtFileExists(const char* path);
bool KtIsReadable(const char* path);
bool KtIsWritable(const char* path);
bool KtIsExecutable(const char* path);
std::FILE* KtFileOpen(const char* path, const char* mode);
// Sets the modification time to now and keeps the access time; 0 on
// success, -1 on failure (also when the file's status cannot be read).
int KtTouchFile(const char* path);
