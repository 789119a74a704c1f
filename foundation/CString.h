// Plain C-string helpers used everywhere instead of the C run-time library.
// Case folding is ASCII only: bytes of 128 and above are never letters.
// Strings returned by the Create/Concat helpers come from AllocMem; the caller
// frees them with FreeMem. They are null when memory runs out.
#pragma once
#include <cstddef>
#include <cstdint>

// The low 4 bits of n as '0'-'9' or 'A'-'F'.
char HexDigit(uint32_t n);
// 0-15 for a hexadecimal digit of either case, -1 otherwise.
int HexValue(char c);

bool IsAlphaAscii(char c);
bool IsUpperAscii(char c);
bool IsLowerAscii(char c);
char ToUpperAscii(char c);
char ToLowerAscii(char c);

// Bytes before the NUL; 0 for null.
size_t StrLength(const char* s);
// Copies src and its NUL to dst (null src writes an empty string).
void StrCopy(char* dst, const char* src);

// When s begins with prefix (letters compared case-insensitively), the rest of
// s after it; otherwise null. Null when either argument is null.
const char* SkipPrefixNoCase(const char* s, const char* prefix);
// Case-insensitive equality; false when either is null.
bool StrEqualNoCase(const char* a, const char* b);
// Both folded to lower case; the difference of the first differing folded
// bytes as unsigned values, 0 when equal.
int StrCompareNoCase(const char* a, const char* b);
// The difference of the first differing bytes taken as signed 8-bit values.
int StrCompare(const char* a, const char* b);
// StrCompare over at most n bytes; 0 when n is 0.
int StrNCompare(const char* a, const char* b, size_t n);
// First occurrence of c in s, or null (the terminating NUL is never found;
// null s finds nothing).
const char* StrFindChar(const char* s, char c);
inline char* StrFindChar(char* s, char c) {
  return const_cast<char*>(StrFindChar(static_cast<const char*>(s), c));
}
// An optional '-', then decimal digits up to the first non-digit. No blanks,
// no '+'; overflow wraps modulo 2^32. Null gives 0.
int32_t StrToInt(const char* s);

// New copy of s; null for null.
char* CreateStr(const char* s);
// New copy of at most n bytes of s (stopping at its NUL) and a NUL; null for null.
char* CreateStrN(const char* s, size_t n);
// New a followed by b; null when either is null.
char* ConcatStr(const char* a, const char* b);
// Writes exactly n bytes to dst: the bytes of src, then NULs once its NUL is
// reached. Adds no terminator beyond n.
void StrCopyPadded(char* dst, const char* src, size_t n);
// Copies n bytes; overlapping ranges are handled.
void MemMove(void* dst, const void* src, size_t n);
