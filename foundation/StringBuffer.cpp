/*
 * Keeps an owned byte block together with its length and capacity. Replacing the text goes through
 * SetN, which allocates an exact fit, while appending goes through AppendBytes, which writes in
 * place or hands over to Grow. Both routes copy the new bytes before they free the old block. The
 * number, URL and format members are built on those appends.
 */
#include "foundation/StringBuffer.h"

#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CodePageService.h"
#include "foundation/Numbers.h"

namespace {

// Length and capacity are stored as int32_t, so no block may be larger than this.
constexpr size_t kMaxCapacity = INT32_MAX;
constexpr size_t kMinGrowth = 256;

}  // namespace

StringBuffer::StringBuffer(const char* s) {
  Set(s);
}

StringBuffer::StringBuffer(const StringBuffer& other) {
  *this = other;
}

StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : text_(other.text_), length_(other.length_), capacity_(other.capacity_) {
  // The source must let go of the block, or both destructors would free it.
  other.text_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
  if (this == &other) return *this;
  // Set(nullptr) would produce "", which Equals tells apart from a buffer without text.
  if (!other.text_) {
    Clear();
    return *this;
  }
  return Set(other.text_);
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept {
  if (this == &other) return *this;
  FreeMem(text_);
  text_ = other.text_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.text_ = nullptr;
  other.length_ = other.capacity_ = 0;
  return *this;
}

StringBuffer::~StringBuffer() {
  FreeMem(text_);
}

void StringBuffer::Clear() {
  FreeMem(text_);
  text_ = nullptr;
  length_ = capacity_ = 0;
}

StringBuffer& StringBuffer::SetN(const char* s, size_t n) {
  if (!s) s = "";
  size_t len = 0;
  while (len < n && s[len]) ++len;
  // The copy is made before the old text goes, since s may lie inside it.
  char* copy = len < kMaxCapacity ? static_cast<char*>(AllocMem(len + 1)) : nullptr;
  // A text too long for capacity_ takes the same path as a failed allocation.
  if (copy) {
    StrCopyPadded(copy, s, len);
    copy[len] = '\0';
  }
  FreeMem(text_);
  text_ = copy;
  length_ = copy ? static_cast<int32_t>(len) : 0;
  capacity_ = copy ? static_cast<int32_t>(len + 1) : 0;
  return *this;
}

StringBuffer& StringBuffer::Set(const char* s) {
  return SetN(s, s ? std::strlen(s) : 0);
}

// Moves the text to a block of at least `needed` bytes, growing geometrically
// (at least 256 bytes, so a buffer that never held text starts with 256), and
// appends `extra` while the old block, where it may lie, is still alive.
bool StringBuffer::Grow(size_t needed, const char* extra, size_t extraLength) {
  const size_t cap = static_cast<size_t>(capacity_);
  // Capacity 0 grows to 256, 256 to 512, and 1024 to 1536.
  size_t newCap = cap + (cap / 2 > kMinGrowth ? cap / 2 : kMinGrowth);
  if (newCap > kMaxCapacity) newCap = kMaxCapacity;
  // AppendBytes has already kept needed within kMaxCapacity, so the cast to int32_t below holds.
  if (newCap < needed) newCap = needed;
  char* block = static_cast<char*>(AllocMem(newCap));
  if (!block) return false;
  if (text_) std::memcpy(block, text_, static_cast<size_t>(length_));
  std::memcpy(block + length_, extra, extraLength);
  block[static_cast<size_t>(length_) + extraLength] = '\0';
  FreeMem(text_);
  text_ = block;
  capacity_ = static_cast<int32_t>(newCap);
  length_ += static_cast<int32_t>(extraLength);
  return true;
}

bool StringBuffer::AppendBytes(const char* s, size_t n) {
  // Appending nothing to a buffer without text leaves it without text.
  if (n == 0) return true;
  const size_t length = static_cast<size_t>(length_);
  // Comparing against the room left avoids overflow in the sum and keeps a byte for the
  // terminator.
  if (n >= kMaxCapacity - length) return false;
  const size_t needed = length + n + 1;
  // A buffer without text has capacity 0, so its first append always lands in Grow and text_ is
  // not null below.
  if (needed > static_cast<size_t>(capacity_)) return Grow(needed, s, n);
  std::memmove(text_ + length, s, n);
  length_ += static_cast<int32_t>(n);
  text_[length_] = '\0';
  return true;
}

bool StringBuffer::AppendChar(char c) {
  return AppendBytes(&c, 1);
}

bool StringBuffer::Append(const char* s) {
  return s ? AppendBytes(s, std::strlen(s)) : true;
}

void StringBuffer::AppendInt(int32_t n, int32_t radix) {
  if (radix < 2 || radix > 36) return;
  // Radix 2 needs the most room: 32 digits and a sign.
  char digits[40];
  char* end = digits + sizeof(digits);
  char* p = end;
  // Unsigned magnitude, so that -2147483648 needs no negation.
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const uint32_t r = static_cast<uint32_t>(radix);
  // Digits come out lowest first, so they are written backwards from the end; -255 in radix 16
  // gives "-ff". The test at the bottom lets 0 produce one digit.
  do {
    const uint32_t digit = magnitude % r;
    *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= r;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  AppendBytes(p, static_cast<size_t>(end - p));
}

void StringBuffer::AppendTwoDigits(int32_t n) {
  if (n < 10) AppendChar('0');
  AppendInt(n, 10);
}

bool StringBuffer::Equals(const StringBuffer& other) const {
  if (this == &other) return true;
  if (!text_ || !other.text_) return !text_ && !other.text_;
  return std::strcmp(text_, other.text_) == 0;
}

void StringBuffer::ToUpper() {
  for (int32_t i = 0; i < length_; ++i) text_[i] = ToUpperAscii(text_[i]);
}

void StringBuffer::ToLower() {
  for (int32_t i = 0; i < length_; ++i) text_[i] = ToLowerAscii(text_[i]);
}

double StringBuffer::CharCodeAt(int32_t index) const {
  if (index < 0 || index >= length_) return NaNValue();
  // Where char is signed, byte 0xE9 would otherwise come out as -23 instead of 233.
  return static_cast<double>(static_cast<unsigned char>(text_[index]));
}

void StringBuffer::AppendUrlEncoded(const char* text, int32_t version, bool spaceAsPlus, bool useCodepage) {
  if (!text) return;
  char* converted = nullptr;
  if (version > 5 && useCodepage) {
    converted = GetCodePageService().Utf8ToAnsi(text, std::strlen(text));
    // When the conversion yields null or an empty string, the original text is encoded instead.
    if (converted && *converted) text = converted;
  }
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if ((c >= '0' && c <= '9') || IsAlphaAscii(c)) {
      AppendChar(c);
    } else if (c == ' ' && spaceAsPlus) {
      AppendChar('+');
    } else {
      // Unsigned, so that bytes from 0x80 up do not sign-extend into the shift. A blank without
      // spaceAsPlus also comes here and gives "%20".
      const uint32_t byte = static_cast<unsigned char>(c);
      const char escaped[3] = {'%', HexDigit(byte >> 4), HexDigit(byte)};
      AppendBytes(escaped, 3);
    }
  }
  // Freed only after the loop, since text may point into it.
  FreeMem(converted);
}

void StringBuffer::Format(const char* format, ...) {
  // Built aside, so arguments may point into this buffer's old text.
  StringBuffer result;
  va_list args;
  va_start(args, format);
  // A null format appends nothing, which leaves this buffer without text after the move.
  result.FormatV(format, args);
  va_end(args);
  *this = static_cast<StringBuffer&&>(result);
}

void StringBuffer::FormatV(const char* format, va_list args) {
  if (!format) return;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      AppendChar(*p);
      continue;
    }
    ++p;
    switch (*p) {
      // A lone '%' at the end must stop here, or the loop's increment would step past the
      // terminator.
      case '\0':
        return;
      case 'd':
        AppendInt(va_arg(args, int32_t), 10);
        break;
      case 's':
        Append(va_arg(args, const char*));
        break;
      case 'c':
        // Variadic arguments narrower than int arrive promoted, so the byte is read as int.
        AppendChar(static_cast<char>(va_arg(args, int)));
        break;
      case 'b':
        AppendChar(va_arg(args, int) != 0 ? 't' : 'f');
        break;
      // The digit is the whole conversion, not a width: "%2d" writes two digits and then a literal
      // 'd'.
      case '2':
        AppendTwoDigits(va_arg(args, int32_t));
        break;
      // Reads at most three bytes, so "January" gives "Jan" and a three-byte field needs no
      // terminator.
      case '3': {
        const char* s = va_arg(args, const char*);
        if (s) {
          size_t n = 0;
          while (n < 3 && s[n]) ++n;
          AppendBytes(s, n);
        }
        break;
      }
      default:
        break;
    }
  }
}
