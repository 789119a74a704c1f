// The script engine's string: NUL-terminated 16-bit units that remember
// whether they were made for a movie older than version 6.
//
// For version 6 and later the units are UTF-16 decoded from the movie's UTF-8.
// Older movies' text is not decoded at all: the code-page bytes are packed one
// character per unit (a double-byte character as lead * 256 + trail) and go
// back to the very same bytes. The two kinds stay apart: they compare equal
// only when both are pure ASCII, and one is never appended to the other.
//
// Threading: strings are made, shared and released on the thread that runs
// scripts only. The reference count is a plain integer on purpose; never hand
// a WideString to another thread.
#pragma once
#include <cstddef>
#include <cstdint>

class StringBuffer;

class WideString {
 public:
  char16_t* text = nullptr;    // NUL-terminated, from AllocMem; null (or a first unit NUL) when empty
  int32_t refCount = 0;        // references held by script values
  int32_t fromOldVersion = 0;  // 1: packed code-page bytes (version 5 or lower); 0: UTF-16

  WideString() = default;
  // A buffer's text for a movie of the given version (see FromBytes).
  WideString(const StringBuffer& buffer, int32_t version);
  // Copy of the units, for a movie of the given version.
  WideString(const char16_t* units, int32_t version);
  // Copy of the other's text and kind; empty when memory runs out.
  WideString(const WideString& other);
  WideString& operator=(const WideString& other);
  ~WideString();

  // A string to be shared by script values: an AllocMem block that its last
  // Release frees. Null when memory runs out.
  static WideString* Create();

  // Makes the string from a C string for a movie of the given version: below
  // version 6 its bytes are packed, otherwise it is decoded from UTF-8. False
  // when memory ran out (the string is then empty).
  bool FromText(const char* text, int32_t version);
  // The same from n bytes (as a StringBuffer holds them); a UTF-8 sequence
  // cut by the end of the bytes ends the text.
  bool FromBytes(const char* bytes, size_t n, int32_t version);

  // Each Assign frees the own text first; when memory runs out the string is
  // left empty and the result is false.
  // Copies the other's text and takes its kind.
  bool Assign(const WideString& other);
  // Decodes UTF-8; the kind is unchanged.
  bool AssignUTF8(const char* text);
  // Decodes length bytes of UTF-8 (a StringBuffer's text); the kind is unchanged.
  bool AssignUTF8Buffer(const char* bytes, size_t length);
  bool AssignUTF8Buffer(const StringBuffer& buffer);
  // Copies units; the kind is unchanged.
  bool AssignWide(const char16_t* units);

  // Appends the other's text when both are of the same kind. False, with the
  // string unchanged, when the kinds differ (the text is dropped on purpose)
  // or memory runs out.
  bool Append(const WideString& other);
  // Assign(first) then Append(second) with one allocation: the same text,
  // kind and result (either may be this string).
  bool AssignJoined(const WideString& first, const WideString& second);

  bool IsEmpty() const { return !text || text[0] == 0; }
  int32_t Length() const;

  // 0 when equal. An empty string sorts after every other one, and a
  // non-ASCII pair of different kinds gives 1 in both directions: this is not
  // a strict weak ordering, so never use it as a std::sort comparator.
  int32_t Compare(const WideString& other) const;
  bool Equals(const WideString& other) const { return Compare(other) == 0; }

  int32_t AddRef() { return ++refCount; }
  // Drops a reference; the last one frees the text and, for a string from
  // Create, the string itself. Returns the new count.
  int32_t Release() { return refCount > 1 ? --refCount : ReleaseLast(); }
  void Clear();

  // Case change in place: ASCII-only text by the ASCII rule, anything else unit
  // by unit through the Unicode case tables, whatever the kind.
  void ToUpperCase();
  void ToLowerCase();

  // out = units [start, end); end -1 means the length. start below 0 counts
  // as 0 and end beyond the length as the length; start >= end gives an empty
  // string. out may be this string. False when memory ran out (out empty).
  bool Substring(WideString& out, int32_t start, int32_t end) const;
  // The unit at index; out of range 0 for an old-version string when index is
  // at or past the end, NaN otherwise.
  double CharCodeAt(int32_t index) const;
  // New 8-bit text (FreeMem it): UTF-8, or the unpacked code-page bytes of an
  // old-version string. Null for an empty string or when memory runs out.
  char* ToText() const;

 private:
  int32_t ReleaseLast();
  // Units before the first NUL, counted once and kept until the text changes.
  size_t UnitCount() const;
  void SetText(char16_t* units, size_t count) {
    text = units;
    length_ = count;
  }
  static constexpr size_t kLengthUnknown = ~static_cast<size_t>(0);

  bool ownBlock_ = false;  // made by Create: the last Release frees the string too
  mutable size_t length_ = 0;  // of text, or kLengthUnknown (text is only changed here)
};

// True for null; else whether every unit before the NUL (and before n, unless
// n is negative) is below 128.
bool IsAsciiWide(const char16_t* units, int32_t n);
// New units from n bytes beginning at start (ending early at a NUL byte): a
// lead byte of the code page with a trail byte within the n becomes one unit
// lead * 256 + trail, a lead byte that is last is dropped, every other byte
// becomes its own unit. Null when memory runs out.
char16_t* PackBytesToWide(const char* bytes, size_t start, size_t n);
// New 8-bit text from count units beginning at start (ending early at a NUL
// unit): a unit below 256 gives one byte, any other its high then its low
// byte. Null when memory runs out.
char* UnpackWideToBytes(const char16_t* units, size_t start, size_t count);
