// The growable 8-bit string: URLs, query strings, file names, HTML text,
// formatted dates and log texts are built in it. The text is NUL-terminated,
// owned and from AllocMem; it is null for a buffer that never held text.
//
// Out of memory never corrupts the buffer: a failed append leaves it as it
// was, so texts built from several appends can come out shorter.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class ScriptObject;
class ScriptPlayer;

class StringBuffer {
 public:
  StringBuffer() = default;
  explicit StringBuffer(const char* s);
  StringBuffer(const StringBuffer& other);
  StringBuffer(StringBuffer&& other) noexcept;
  StringBuffer& operator=(const StringBuffer& other);
  StringBuffer& operator=(StringBuffer&& other) noexcept;
  ~StringBuffer();

  const char* Text() const { return text_; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }

  // Replaces the text with a copy of s (null gives ""); capacity is exactly
  // length + 1. When the copy cannot be allocated the buffer ends up without
  // text. s may point into this buffer.
  StringBuffer& Set(const char* s);
  StringBuffer& Assign(const char* s) { return Set(s); }
  // As Set, with at most n bytes of s.
  StringBuffer& SetN(const char* s, size_t n);

  // Each returns false when memory ran out; the buffer is then unchanged.
  bool AppendChar(char c);
  // Null appends nothing. s may point into this buffer.
  bool Append(const char* s);
  bool AppendBytes(const char* s, size_t n);
  bool AppendBuffer(const StringBuffer& other) { return Append(other.text_); }
  StringBuffer& operator+=(const StringBuffer& other) {
    AppendBuffer(other);
    return *this;
  }

  // n in the radix (2 to 36, digits above 9 as 'a'-'z'); other radixes
  // append nothing.
  void AppendInt(int32_t n, int32_t radix);
  // "0" first when n < 10, then n in decimal.
  void AppendTwoDigits(int32_t n);

  // The same buffer, both without text, or the same bytes.
  bool Equals(const StringBuffer& other) const;
  void ToUpper();
  void ToLower();
  // The byte at index as 0 to 255; NaN outside the text.
  double CharCodeAt(int32_t index) const;

  // Letters and digits as they are, a blank as '+' when spaceAsPlus is set,
  // every other byte as "%XX". From version 6 with useCodepage set the UTF-8
  // text is first converted to the system's ANSI code page.
  void AppendUrlEncoded(const char* text, int32_t version, bool spaceAsPlus, bool useCodepage);
  // Appends "name=value" pairs of the object's enumerable members (names
  // beginning with '$' skipped), URL-encoded, for a GET query or POST body.
  // The first pair gets '?' (or nothing with noQuestionMark) unless the text
  // already holds '&', '=' or '?'. Defined by the script engine.
  void AppendVariablesAsQuery(ScriptPlayer* player, ScriptObject* members, int32_t version,
                              bool noQuestionMark);

  // Empties the buffer (text freed), then FormatV. Arguments may point into
  // the old text.
  void Format(const char* format, ...);
  // Appends: %d int, %s C string, %c byte, %b 't'/'f', %2 two digits, %3 the
  // first three bytes of a C string. '%' followed by any other byte drops both
  // bytes (so "%%" gives nothing) and takes no argument.
  void FormatV(const char* format, va_list args);

 private:
  void Clear();
  bool Grow(size_t needed, const char* extra, size_t extraLength);

  char* text_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};
