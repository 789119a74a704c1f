/*
 * Walks, cuts, compares and converts movie text, choosing UTF-8 or code-page rules by the movie's
 * version. Reading UTF-8 rests on one decoding step shared by counting, offsets, comparison and
 * widening, so they agree on where a character ends. Where a new string is encoded or decoded
 * here, one pass measures and a second fills a block that the caller then owns. Double-byte
 * walking relies on a code-page test whose last answer is the one piece of state kept here.
 */
#include "foundation/TextEncoding.h"

#include <atomic>
#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CodePageService.h"

namespace {

constexpr size_t kNoLimit = SIZE_MAX;

// Bytes 80 to BF get length 1, so a walk that lands on a stray continuation byte still moves on.
// Leads from F0 up get 4 to 6, so a sequence that will not fit one unit is still skipped as a
// single character.
struct SequenceLengthTable {
  uint8_t length[256];
  constexpr SequenceLengthTable() : length() {
    for (int b = 0; b < 256; ++b)
      length[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
  }
};
constexpr SequenceLengthTable kSequenceLength;

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// One decoding step. The sequence takes the length its lead announces but
// stops early at a NUL byte or at avail; cutByEnd tells the caller that avail,
// not a NUL, cut it.
size_t DecodeStep(const char* bytes, size_t avail, char16_t* out, bool* cutByEnd) {
  *cutByEnd = false;
  if (avail == 0) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t lead = p[0];
  size_t want = kSequenceLength.length[lead];
  // Covers ASCII, the NUL and the bytes 80 to BF, each giving the unit of its own value. A NUL is
  // thus consumed like a character, so callers walking a C string test for it first.
  if (want == 1) {
    *out = lead;
    return 1;
  }
  // E2 82 with avail 2 stops at take 2 and sets cutByEnd; E2 82 00 with avail 3 also takes 2 but
  // leaves it false, and the NUL remains for the next step. Continuation bits are not checked
  // here, so E2 41 42 is consumed as one character.
  size_t take = 1;
  while (take < want && take < avail && p[take] != 0) ++take;
  if (take < want) {
    *cutByEnd = take == avail;
    *out = kReplacementChar;
    return take;
  }
  char16_t unit = kReplacementChar;
  if (want == 2) {
    if (IsContinuation(p[1])) {
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9. C0 80 would give 0 but becomes U+FFFD, so no nonzero
      // byte decodes to unit 0 and a zero unit can mark the end of a text.
      uint32_t v = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      if (v >= 0x80) unit = static_cast<char16_t>(v);  // C0 and C1 leads are overlong
    }
  } else if (want == 3) {
    if (IsContinuation(p[1]) && IsContinuation(p[2])) {
      uint32_t v = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (v >= 0x800) unit = static_cast<char16_t>(v);  // E0 with 80-9F is overlong
    }
  }
  // Four-byte sequences lie outside the BMP; five and six bytes were never
  // valid: both stay U+FFFD.
  *out = unit;
  return want;
}

size_t BoundedLength(const char* text, size_t len) {
  const void* nul = std::memchr(text, 0, len);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : len;
}

// Inner NULs are copied too. The test of n allows null bytes for the empty text.
char* NewText(const char* bytes, size_t n) {
  char* out = static_cast<char*>(AllocMem(n + 1));
  if (!out) return nullptr;
  if (n) std::memcpy(out, bytes, n);
  out[n] = 0;
  return out;
}

char* NewEmptyText() {
  return NewText(nullptr, 0);
}

// Copy of at most len bytes, ending at a NUL.
char* CopyBounded(const char* text, size_t len) {
  return NewText(text, BoundedLength(text, len));
}

// Steps over one character of code-page text; a lead byte whose trail is the
// NUL stands alone.
const char* NextDbcsChar(const char* p) {
  if (IsLeadByte(static_cast<uint8_t>(p[0])) && p[1] != 0) return p + 2;
  return p + 1;
}

const char* NextUtf8Char(const char* p) {
  char16_t unit;
  bool cut;
  return p + DecodeStep(p, kNoLimit, &unit, &cut);
}

// A character of double-byte text as a signed 16-bit value; advances p.
int32_t DbcsCharValue(const char*& p) {
  // Bytes 82 A0, with 82 a lead byte, give 0x82A0, which is -32096 as a signed value; a single B1
  // gives -79. Such characters therefore sort before ASCII.
  auto first = static_cast<uint8_t>(p[0]);
  if (IsLeadByte(first) && p[1] != 0) {
    auto v = static_cast<uint16_t>((first << 8) | static_cast<uint8_t>(p[1]));
    p += 2;
    return static_cast<int16_t>(v);
  }
  ++p;
  return static_cast<int8_t>(first);
}

char16_t UnitFromBytes(const uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
}

char16_t SwapUnit(char16_t u) {
  return static_cast<char16_t>((u >> 8) | (u << 8));
}

size_t EncodedLength(char16_t u) {
  return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// New UTF-8 text from the units unitAt(i) for i < n, stopping at a NUL unit.
template <typename UnitAt>
char* EncodeUnits(size_t n, UnitAt unitAt) {
  // unitAt is called twice for each unit and must answer the same both times, since the first pass
  // sizes the block that the second fills.
  size_t bytes = 0;
  size_t count = 0;
  for (; count < n; ++count) {
    char16_t u = unitAt(count);
    if (u == 0) break;
    // Leaves room for a unit of 3 bytes and the NUL, so neither the sum nor bytes + 1 can wrap.
    if (bytes > SIZE_MAX - 8) return nullptr;
    bytes += EncodedLength(u);
  }
  char* out = static_cast<char*>(AllocMem(bytes + 1));
  if (!out) return nullptr;
  char* pos = out;
  for (size_t i = 0; i < count; ++i) pos += UTF8EncodeChar(unitAt(i), pos, out + bytes);
  *pos = 0;
  return out;
}

// Binary search, so the table must be sorted by from. The bounds are signed because high reaches
// -1 when unit lies below the first key.
char16_t MapCase(const CasePair* table, size_t count, char16_t unit) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(count) - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    char16_t key = table[mid].from;
    if (key == unit) return table[mid].to;
    if (key < unit)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return unit;
}

// Last code page asked about and its answer, packed into one word so that a
// reader never pairs one page with another page's answer.
std::atomic<uint64_t> gMultibyteCache{0};
// Bit 0 holds the answer, bits 1 to 32 the page, and this bit marks a stored entry, so the initial
// 0 is not taken for an answer about page 0. Page 932 found multibyte is stored as 1865 plus this
// bit.
constexpr uint64_t kCacheValid = uint64_t{1} << 40;

}  // namespace

// ---- Code page tests ----

bool IsMultibyteCodePage() {
  CodePageService& service = GetCodePageService();
  // The page is asked for on every call, so a changed page misses the cache. Relaxed order is
  // enough because the single word carries both page and answer.
  uint32_t codePage = service.GetACP();
  uint64_t cached = gMultibyteCache.load(std::memory_order_relaxed);
  if ((cached & kCacheValid) && static_cast<uint32_t>(cached >> 1) == codePage) return (cached & 1) != 0;
  bool multibyte = service.MaxCharSize(codePage) > 1;
  gMultibyteCache.store(kCacheValid | (uint64_t{codePage} << 1) | (multibyte ? 1 : 0),
                        std::memory_order_relaxed);
  return multibyte;
}

bool IsLeadByte(uint8_t byte) {
  return IsMultibyteCodePage() && GetCodePageService().IsDBCSLeadByte(byte);
}

// ---- Movie text ----

int32_t UTF8SequenceLength(uint8_t lead) {
  return kSequenceLength.length[lead];
}

int32_t TextCharLength(const char* text, int32_t version, bool useDbcs) {
  if (!text) return 0;
  int32_t count = 0;
  if (version >= 6) {
    for (const char* p = text; *p; p = NextUtf8Char(p)) ++count;
    return count;
  }
  if (!useDbcs || !IsMultibyteCodePage()) return static_cast<int32_t>(std::strlen(text));
  for (const char* p = text; *p; p = NextDbcsChar(p)) ++count;
  return count;
}

// There is no useDbcs here, so under a multibyte page the positions below version 6 match
// TextCharLength only when that counted with useDbcs set. A count of zero or less returns text
// itself.
const char* TextCharOffset(const char* text, int32_t count, int32_t version) {
  if (!text) return nullptr;
  const char* p = text;
  if (version >= 6) {
    for (; count > 0 && *p; --count) p = NextUtf8Char(p);
  } else if (IsMultibyteCodePage()) {
    for (; count > 0 && *p; --count) p = NextDbcsChar(p);
  } else {
    for (; count > 0 && *p; --count) ++p;
  }
  return p;
}

char* TextSubstring(const char* text, int32_t start, int32_t count, int32_t version, bool useDbcs) {
  if (!text) return NewEmptyText();
  int32_t n = TextCharLength(text, version, version <= 5 ? useDbcs : false);
  if (start < 0) start = 0;
  if (start > n) start = n;
  // Compared by subtraction because start + count could overflow. With n 5 and start 3, a count of
  // 2147483647 or of -1 becomes 2.
  if (count < 0 || count > n - start) count = n - start;
  // Characters are bytes in this case. TextCharOffset would step by double-byte characters under a
  // multibyte page even without useDbcs, so it must not be used here.
  if (version <= 5 && (!useDbcs || !IsMultibyteCodePage()))
    return NewText(text + start, static_cast<size_t>(count));
  const char* from = TextCharOffset(text, start, version);
  const char* to = TextCharOffset(from, count, version);
  return NewText(from, static_cast<size_t>(to - from));
}

int32_t CompareText(const char* a, const char* b, int32_t version) {
  if (!a) a = "";
  if (!b) b = "";
  if (version >= 6) {
    // Decoding both as we go gives the unit comparison without allocating.
    for (;;) {
      // A finished side stays at its NUL and keeps giving 0, so the shorter text sorts first: "ab"
      // against "abc" ends with 0 - 99 = -99.
      char16_t ua = 0;
      char16_t ub = 0;
      if (*a) a += UTF8DecodeChar(a, &ua);
      if (*b) b += UTF8DecodeChar(b, &ub);
      if (ua != ub || ua == 0) return static_cast<int32_t>(ua) - static_cast<int32_t>(ub);
    }
  }
  if (!IsMultibyteCodePage()) return StrCompare(a, b);
  while (*a) {
    int32_t va = DbcsCharValue(a);
    int32_t vb = *b ? DbcsCharValue(b) : 0;
    if (va != vb) return va - vb;
  }
  // With a at its end, the result is b's next byte negated: 0 when b has ended too, -99 for 'c',
  // but 79 for a byte B1, which counts as negative and puts b first.
  return -static_cast<int32_t>(static_cast<int8_t>(*b));
}

// ---- UTF-8 and UTF-16 ----

size_t UTF8DecodeChar(const char* bytes, size_t avail, char16_t* out) {
  bool cut;
  return DecodeStep(bytes, avail, out, &cut);
}

size_t UTF8DecodeChar(const char* bytes, char16_t* out) {
  return UTF8DecodeChar(bytes, kNoLimit, out);
}

size_t UTF8EncodeChar(char16_t unit, char* out, const char* limit) {
  size_t need = EncodedLength(unit);
  // The pointers are compared before the subtraction, which would turn a limit below out into a
  // huge size.
  if (!out || limit < out || static_cast<size_t>(limit - out) < need) return 0;
  auto* p = reinterpret_cast<uint8_t*>(out);
  if (need == 1) {
    p[0] = static_cast<uint8_t>(unit);
  } else if (need == 2) {
    p[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
    p[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  } else {
    p[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
    p[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    p[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  }
  return need;
}

size_t WideToUTF8Buffer(const char16_t* units, size_t n, char* out, size_t size) {
  if (!units) n = 0;
  if (!out) {
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += EncodedLength(units[i]);
    return bytes;
  }
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t wrote = UTF8EncodeChar(units[i], out + pos, out + size);
    // A unit needs at least one byte, so 0 can only mean lack of room. The NUL at the front keeps
    // the part already written from passing for the whole text.
    if (wrote == 0) {
      if (size > 0) out[0] = 0;
      return 0;
    }
    pos += wrote;
  }
  // Text that fills the buffer exactly gets no NUL: three ASCII units in size 3 return 3. For a C
  // string, pass at least one byte more than the measured length.
  if (pos < size) out[pos] = 0;
  return pos;
}

size_t UTF8ToWideBuffer(const char* bytes, size_t n, char16_t* out, size_t size) {
  if (!bytes) n = 0;
  if (out && size == 0) return 0;
  size_t i = 0;
  size_t units = 0;
  while (i < n) {
    if (out && units + 1 >= size) break;  // keep room for the NUL
    char16_t unit;
    bool cutByEnd;
    size_t used = DecodeStep(bytes + i, n - i, &unit, &cutByEnd);
    // The unfinished sequence is neither stored nor counted: 41 C3 yields one unit. Measuring
    // stops at the same place, so the measured count plus one is the size to fill with. A NUL
    // inside the n bytes does not stop the loop; it becomes a unit 0.
    if (cutByEnd) break;
    if (out) out[units] = unit;
    ++units;
    i += used;
  }
  if (out) out[units] = 0;
  return units;
}

char16_t* UTF8ToWide(const char* text) {
  size_t count = 0;
  if (text) {
    for (const char* p = text; *p; p = NextUtf8Char(p)) ++count;
  }
  if (count >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  auto* out = static_cast<char16_t*>(AllocMem((count + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  const char* p = text;
  // Counting and filling use the same decoding step, so the fill ends exactly at the NUL. For a
  // null text count is 0 and p is not read.
  for (size_t i = 0; i < count; ++i) p += UTF8DecodeChar(p, &out[i]);
  out[count] = 0;
  return out;
}

char* WideToUTF8(const char16_t* units, bool swapBytes) {
  if (!units) return NewEmptyText();
  // Unit 0 stays 0 with its bytes swapped, so the terminator is found either way.
  return EncodeUnits(kNoLimit, [&](size_t i) { return swapBytes ? SwapUnit(units[i]) : units[i]; });
}

int32_t DetectTextEncoding(const char* text, size_t len) {
  if (!text || len < 2) return kEncodingAnsiDefault;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  if (p[0] == 0xFE && p[1] == 0xFF) return kEncodingUtf16BE;
  if (p[0] == 0xFF && p[1] == 0xFE) return kEncodingUtf16LE;
  if (len >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return kEncodingUtf8;
  return kEncodingAnsiDefault;
}

char* ConvertTextToUTF8(const char* text, size_t len, int32_t code) {
  if (!text || len == 0) return NewEmptyText();
  char* result = nullptr;
  switch (code) {
    case kEncodingUtf8:
      result = CopyBounded(text, len);
      break;
    case kEncodingUtf16BE:
    case kEncodingUtf16LE: {
      const auto* p = reinterpret_cast<const uint8_t*>(text);
      bool bigEndian = code == kEncodingUtf16BE;
      // With len 5, two units are read. They are built from single bytes, so text needs no 16-bit
      // alignment.
      result = EncodeUnits(len / 2, [&](size_t i) { return UnitFromBytes(p + 2 * i, bigEndian); });
      break;
    }
    case kEncodingCp1252:
    case kEncodingCp932:
    case kEncodingAnsi:
    case kEncodingAnsiDefault:
      result = GetCodePageService().MultiByteToUtf8(text, BoundedLength(text, len), code);
      break;
    default:
      break;
  }
  // An unknown code and a failed conversion both arrive here as null. The caller gets null only
  // when the empty text cannot be allocated either.
  return result ? result : NewEmptyText();
}

char* ConvertMovieTextIn(const char* text, size_t len, int32_t version, int32_t code) {
  if (!text) return nullptr;
  if (version < 6) return CopyBounded(text, len);
  return ConvertTextToUTF8(text, len, code);
}

char* ConvertMovieTextOut(const char* text, int32_t version, int32_t codePageFlag) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (version > 5) return NewText(text, len);
  return GetCodePageService().Utf8ToAnsi(text, len);
}

char* ConvertTextEncoding(const char* text, int32_t version, bool takeAsUtf8) {
  if (!text) return NewEmptyText();
  size_t len = std::strlen(text);
  if (IsAsciiText(text)) return NewText(text, len);
  // Two pairings can change the bytes: UTF-8 text for version 5 or lower goes to the code page,
  // and code-page text for version 6 or higher becomes UTF-8. The other two come back as copies.
  char* result = takeAsUtf8 ? ConvertMovieTextOut(text, version, 1)
                            : ConvertMovieTextIn(text, len, version, kEncodingAnsiDefault);
  return result ? result : NewEmptyText();
}

bool IsAsciiText(const char* text) {
  if (!text) return true;
  for (const char* p = text; *p; ++p)
    if (static_cast<uint8_t>(*p) & 0x80) return false;
  return true;
}

// ---- 16-bit unit strings ----

size_t WideStrLen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t* WideStrCopy(char16_t* dst, const char16_t* src) {
  size_t i = 0;
  // Units are copied upward, so dst must not start inside src past its first unit: the copy would
  // overwrite units, the NUL among them, before reading them.
  do {
    dst[i] = src[i];
  } while (src[i++]);
  return dst;
}

char16_t* WideStrCat(char16_t* dst, const char16_t* src) {
  WideStrCopy(dst + WideStrLen(dst), src);
  return dst;
}

void WideStrCopyN(char16_t* dst, const char16_t* src, size_t n) {
  // memmove lets the ranges overlap, and the test of n lets a null src pass when there is nothing
  // to copy, as when WideString joins onto an empty text.
  if (n) std::memmove(dst, src, n * sizeof(char16_t));
}

int32_t WideStrCompare(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
}

// ---- Case mapping ----

char16_t UnicodeToUpper(char16_t unit) {
  return MapCase(kUpperCaseTable, kUpperCaseCount, unit);
}
char16_t UnicodeToLower(char16_t unit) {
  return MapCase(kLowerCaseTable, kLowerCaseCount, unit);
}

// One unit maps to one unit, so the string needs no more room.
void WideStrToUpper(char16_t* s) {
  for (; *s; ++s) *s = UnicodeToUpper(*s);
}

void WideStrToLower(char16_t* s) {
  for (; *s; ++s) *s = UnicodeToLower(*s);
}
