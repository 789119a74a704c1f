/*
 * Digit, letter, comparison, parsing and copying helpers for NUL-terminated byte strings. The
 * case-insensitive functions all fold through the two ASCII converters, and equality is a prefix
 * match that must end at the NUL. The copying helpers that allocate measure first, then take one
 * block from AllocMem that the caller must free.
 */
#include "foundation/CString.h"

#include <cstring>

#include "foundation/ChunkAllocator.h"

char HexDigit(uint32_t n) {
  return "0123456789ABCDEF"[n & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsUpperAscii(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLowerAscii(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsAlphaAscii(char c) {
  return IsUpperAscii(c) || IsLowerAscii(c);
}
char ToUpperAscii(char c) {
  return IsLowerAscii(c) ? static_cast<char>(c - 32) : c;
}
char ToLowerAscii(char c) {
  return IsUpperAscii(c) ? static_cast<char>(c + 32) : c;
}

size_t StrLength(const char* s) {
  return s ? std::strlen(s) : 0;
}

void StrCopy(char* dst, const char* src) {
  if (!src) src = "";
  std::memcpy(dst, src, std::strlen(src) + 1);
}

const char* SkipPrefixNoCase(const char* s, const char* prefix) {
  if (!s || !prefix) return nullptr;
  for (; *prefix; ++s, ++prefix) {
    // When s is shorter than prefix, its NUL differs from the prefix letter, so the loop returns
    // before reading past the end of s.
    if (ToUpperAscii(*s) != ToUpperAscii(*prefix)) return nullptr;
  }
  return s;
}

bool StrEqualNoCase(const char* a, const char* b) {
  const char* rest = SkipPrefixNoCase(a, b);
  return rest && *rest == '\0';
}

int StrCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Folding to lower case decides the order against punctuation: '_' (95) sorts before 'A',
    // folded to 97, giving -2.
    const unsigned char ca = static_cast<unsigned char>(ToLowerAscii(*a));
    const unsigned char cb = static_cast<unsigned char>(ToLowerAscii(*b));
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (ca == 0) return 0;
  }
}

int StrNCompare(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Signed bytes put 128 and above before ASCII: 0x80 against 'a' gives -128 - 97 = -225.
    const signed char ca = static_cast<signed char>(a[i]);
    const signed char cb = static_cast<signed char>(b[i]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (ca == 0) return 0;
  }
  return 0;
}

int StrCompare(const char* a, const char* b) {
  return StrNCompare(a, b, SIZE_MAX);
}

const char* StrFindChar(const char* s, char c) {
  if (!s) return nullptr;
  for (; *s; ++s) {
    if (*s == c) return s;
  }
  return nullptr;
}

int32_t StrToInt(const char* s) {
  if (!s) return 0;
  bool negative = false;
  if (*s == '-') {
    negative = true;
    ++s;
  }
  // Unsigned so that the wrap on overflow is defined.
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<uint32_t>(*s - '0');
  // Negating while unsigned also covers the lowest value: "-2147483648" comes out exact.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

char* CreateStrN(const char* s, size_t n) {
  if (!s) return nullptr;
  size_t len = 0;
  while (len < n && s[len]) ++len;
  // The scan above stops at n, so s needs no NUL within its first n bytes.
  char* copy = static_cast<char*>(AllocMem(len + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

char* CreateStr(const char* s) {
  return s ? CreateStrN(s, std::strlen(s)) : nullptr;
}

char* ConcatStr(const char* a, const char* b) {
  if (!a || !b) return nullptr;
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  // Keeps la + lb + 1 from wrapping to a block too small for the copies.
  if (lb >= SIZE_MAX - la) return nullptr;
  char* joined = static_cast<char*>(AllocMem(la + lb + 1));
  if (!joined) return nullptr;
  std::memcpy(joined, a, la);
  std::memcpy(joined + la, b, lb + 1);
  return joined;
}

void StrCopyPadded(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Continues from where src ended, so src is not read past its NUL.
  for (; i < n; ++i) dst[i] = '\0';
}

void MemMove(void* dst, const void* src, size_t n) {
  // With n of 0 the pointers are not used, so they may be null.
  if (n) std::memmove(dst, src, n);
}
