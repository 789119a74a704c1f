/*
 * Keeps a script string as one owned block of 16-bit units, a kind flag and a cached unit count.
 * Movie bytes enter through FromBytes, which decodes UTF-8 or packs code-page bytes by version,
 * and ToText takes the matching way back. A new block is put in place through SetText, so text and
 * count change together, while Clear frees the old one. Joining and cutting fill the new block
 * before freeing the old, so a string may be its own source.
 */
#include "foundation/WideString.h"

#include <cstring>
#include <limits>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "foundation/TextEncoding.h"

namespace {

// Only the unit at count is set; the caller must fill those before it. The test keeps (count + 1)
// * sizeof(char16_t) from wrapping.
char16_t* AllocUnits(size_t count) {
  if (count >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  auto* units = static_cast<char16_t*>(AllocMem((count + 1) * sizeof(char16_t)));
  if (units) units[count] = 0;
  return units;
}

char16_t* CopyUnits(const char16_t* src, size_t count) {
  char16_t* units = AllocUnits(count);
  if (units) WideStrCopyN(units, src, count);
  return units;
}

int32_t ClampedLength(size_t n) {
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

WideString::WideString(const StringBuffer& buffer, int32_t version) {
  FromBytes(buffer.Text(), static_cast<size_t>(buffer.Length()), version);
}

WideString::WideString(const char16_t* units, int32_t version) : fromOldVersion(version < 6 ? 1 : 0) {
  AssignWide(units);
}

// Text and kind are copied, but refCount starts at 0 and ownBlock_ stays false, so the copy takes
// over none of the other's references or block ownership.
WideString::WideString(const WideString& other) {
  Assign(other);
}

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) Assign(other);
  return *this;
}

WideString::~WideString() {
  FreeMem(text);
}

size_t WideString::UnitCount() const {
  if (!text) return 0;
  // Measured on first need, even in a const method, then kept. The null test above must come first
  // because a failed copy can leave a nonzero count beside a null text.
  if (length_ == kLengthUnknown) length_ = WideStrLen(text);
  return length_;
}

WideString* WideString::Create() {
  void* block = AllocMem(sizeof(WideString));
  if (!block) return nullptr;
  // refCount starts at 0, so the first holder must call AddRef; a Release at 0 would take it to -1
  // and free nothing.
  auto* s = new (block) WideString();
  s->ownBlock_ = true;
  return s;
}

bool WideString::FromText(const char* bytes, int32_t version) {
  return FromBytes(bytes, bytes ? std::strlen(bytes) : 0, version);
}

bool WideString::FromBytes(const char* bytes, size_t n, int32_t version) {
  Clear();
  if (version >= 6) {
    fromOldVersion = 0;
    return n == 0 || AssignUTF8Buffer(bytes, n);
  }
  fromOldVersion = 1;
  if (n == 0 || !bytes) return true;
  char16_t* packed = PackBytesToWide(bytes, 0, n);
  if (!packed) return false;
  // The first unit is 0 when the bytes begin with a NUL or with a lead byte that has no trail.
  if (packed[0] == 0)
    FreeMem(packed);  // keep an empty result as a null text
  else
    SetText(packed, kLengthUnknown);
  return true;
}

bool WideString::Assign(const WideString& other) {
  // Without this test Clear would free the very text to be copied.
  if (this == &other) return true;
  Clear();
  fromOldVersion = other.fromOldVersion;
  if (other.IsEmpty()) return true;
  const size_t count = other.UnitCount();
  SetText(CopyUnits(other.text, count), count);
  return text != nullptr;
}

bool WideString::AssignUTF8(const char* utf8) {
  Clear();
  if (!utf8 || !utf8[0]) return true;
  SetText(UTF8ToWide(utf8), kLengthUnknown);
  return text != nullptr;
}

bool WideString::AssignUTF8Buffer(const char* bytes, size_t length) {
  Clear();
  if (!bytes || length == 0) return true;
  // ASCII decodes byte for byte: one pass instead of counting then decoding.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t any = 0;
  bool nul = false;
  for (size_t i = 0; i < length; ++i) {
    any |= p[i];
    nul |= p[i] == 0;
  }
  // any is the OR of all bytes, so a single byte of 80 or more leaves this path. If a NUL was seen
  // the text is shorter than length, and counting is left to UnitCount.
  if (any < 0x80) {
    char16_t* units = AllocUnits(length);
    if (!units) return false;
    for (size_t i = 0; i < length; ++i) units[i] = p[i];
    SetText(units, nul ? kLengthUnknown : length);
    return true;
  }
  size_t count = UTF8ToWideBuffer(bytes, length, nullptr, 0);
  char16_t* units = AllocUnits(count);
  if (!units) return false;
  // The size includes the NUL, hence count + 1; with count alone the last unit would be lost.
  UTF8ToWideBuffer(bytes, length, units, count + 1);
  SetText(units, kLengthUnknown);  // the bytes may hold a NUL that ends the text early
  return true;
}

bool WideString::AssignUTF8Buffer(const StringBuffer& buffer) {
  return AssignUTF8Buffer(buffer.Text(), static_cast<size_t>(buffer.Length()));
}

bool WideString::AssignWide(const char16_t* units) {
  // The own text is freed before units is read, so units must not point into it.
  Clear();
  if (!units || !units[0]) return true;
  const size_t count = WideStrLen(units);
  SetText(CopyUnits(units, count), count);
  return text != nullptr;
}

bool WideString::Append(const WideString& other) {
  if (other.IsEmpty()) return true;
  // The kinds must match even when this string is empty, whereas an empty other has already
  // passed, whatever its kind.
  if (other.fromOldVersion != fromOldVersion) return false;
  size_t own = IsEmpty() ? 0 : UnitCount();
  size_t add = other.UnitCount();
  if (add > SIZE_MAX / sizeof(char16_t) - 1 - own) return false;
  char16_t* joined = AllocUnits(own + add);
  if (!joined) return false;
  WideStrCopyN(joined, text, own);
  WideStrCopyN(joined + own, other.text, add);  // other may be this string: copied before the free
  FreeMem(text);
  SetText(joined, own + add);
  return true;
}

// If s holds "x" and first holds "ab" of either kind, s.AssignJoined(first, s) gives "abab", not
// "abx", because the first step counts as having replaced s.
bool WideString::AssignJoined(const WideString& first, const WideString& in) {
  // After Assign(first) this string holds first's text, so appending this
  // string appends first.
  const WideString& second = &in == this ? first : in;
  // What Assign(first) leaves: first's kind, and first's text or none.
  const int32_t kind = first.fromOldVersion;
  const size_t own = first.IsEmpty() ? 0 : first.UnitCount();
  const bool appends = !second.IsEmpty() && second.fromOldVersion == kind;
  const bool appended = appends || second.IsEmpty();
  const size_t add = appends ? second.UnitCount() : 0;
  if (add > SIZE_MAX / sizeof(char16_t) - 1 - own) {
    // Append would refuse: the result is first alone.
    Assign(first);
    return false;
  }
  // Nothing to store, so no block is allocated and text stays null; the kind still comes from
  // first.
  if (own + add == 0) {
    Clear();
    fromOldVersion = kind;
    return appended;
  }
  char16_t* joined = AllocUnits(own + add);
  if (!joined) {
    // Left empty, as a failed Assign leaves it.
    Clear();
    fromOldVersion = kind;
    return false;
  }
  // Either may be this string: copy before the free.
  WideStrCopyN(joined, first.text, own);
  WideStrCopyN(joined + own, second.text, add);
  Clear();
  fromOldVersion = kind;
  SetText(joined, own + add);
  return appended;
}

int32_t WideString::Length() const {
  return IsEmpty() ? 0 : ClampedLength(UnitCount());
}

int32_t WideString::Compare(const WideString& other) const {
  if (this == &other) return 0;
  if (IsEmpty()) return other.IsEmpty() ? 0 : 1;
  if (other.IsEmpty()) return -1;
  // Units below 128 mean the same character in both kinds. A packed byte E9 and U+00E9 hold the
  // same unit, yet give 1, because the packed one depends on the code page.
  if (fromOldVersion == other.fromOldVersion || (IsAsciiWide(text, -1) && IsAsciiWide(other.text, -1)))
    return WideStrCompare(text, other.text);
  // Non-ASCII code-page characters are never equal to UTF-16 ones.
  return 1;
}

int32_t WideString::ReleaseLast() {
  // The count is kept in a local because the object itself may be gone by the return. A string
  // from Create is destroyed in place, which frees its text, before its own block is freed; one
  // held elsewhere is just emptied.
  int32_t count = --refCount;
  if (count == 0) {
    if (ownBlock_) {
      this->~WideString();
      FreeMem(this);
    } else {
      Clear();
    }
  }
  return count;
}

void WideString::Clear() {
  FreeMem(text);
  SetText(nullptr, 0);
}

void WideString::ToUpperCase() {
  if (IsEmpty()) return;
  if (IsAsciiWide(text, -1)) {
    // ASCII text changes in place; no conversion to 8-bit text is needed.
    for (char16_t* p = text; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char16_t>(*p - 32);
    return;
  }
  WideStrToUpper(text);
  // The table mapping bypasses SetText, so the cached count is dropped and measured again when
  // next needed. The ASCII path swaps letters for letters and keeps it.
  length_ = kLengthUnknown;
}

void WideString::ToLowerCase() {
  if (IsEmpty()) return;
  if (IsAsciiWide(text, -1)) {
    for (char16_t* p = text; *p; ++p)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char16_t>(*p + 32);
    return;
  }
  WideStrToLower(text);
  length_ = kLengthUnknown;
}

bool WideString::Substring(WideString& out, int32_t start, int32_t end) const {
  int32_t length = Length();
  // With length 5, start -2 and end 9 become 0 and 5. A negative end other than -1 does not mean
  // the length and gives an empty string.
  if (end == -1 || end > length) end = length;
  if (start < 0) start = 0;
  if (start >= end) {
    out.Clear();
    // An empty result is of kind 0 even when cut from an old-version string.
    out.fromOldVersion = 0;
    return true;
  }
  char16_t* copied = CopyUnits(text + start, static_cast<size_t>(end - start));
  int32_t flag = fromOldVersion;
  out.Clear();  // out may be this string: the units are already copied
  out.fromOldVersion = copied ? flag : 0;
  out.SetText(copied, copied ? static_cast<size_t>(end - start) : 0);
  return copied != nullptr;
}

double WideString::CharCodeAt(int32_t index) const {
  int32_t length = Length();
  if (index >= 0 && index < length) return text[index];
  // For an old-version string of three units, index 3 gives 0 and index -1 gives NaN.
  if (fromOldVersion && index >= length) return 0;
  return std::numeric_limits<double>::quiet_NaN();
}

char* WideString::ToText() const {
  if (IsEmpty()) return nullptr;
  if (!fromOldVersion) {
    // ASCII encodes unit for unit.
    const size_t count = UnitCount();
    // The OR of all units is below 0x80 only if each one is, and then count + 1 bytes are exactly
    // enough.
    char16_t any = 0;
    for (size_t i = 0; i < count; ++i) any |= text[i];
    if (any >= 0x80) return WideToUTF8(text, false);
    char* out = static_cast<char*>(AllocMem(count + 1));
    if (!out) return nullptr;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(text[i]);
    out[count] = 0;
    return out;
  }
  return UnpackWideToBytes(text, 0, UnitCount());
}

bool IsAsciiWide(const char16_t* units, int32_t n) {
  if (!units) return true;
  for (int32_t i = 0; units[i] && (n < 0 || i < n); ++i)
    if (units[i] >= 128) return false;
  return true;
}

char16_t* PackBytesToWide(const char* bytes, size_t start, size_t n) {
  const auto* p = bytes ? reinterpret_cast<const uint8_t*>(bytes) + start : nullptr;
  if (!p) n = 0;
  // Two passes over the same bytes: count, then fill.
  size_t count = 0;
  // With 82 a lead byte, the bytes 82 A0 41 count as two units, 0x82A0 and 0x0041.
  for (size_t i = 0; i < n && p[i];) {
    if (IsLeadByte(p[i])) {
      if (i + 1 >= n || p[i + 1] == 0) break;  // a lead byte without its trail is dropped
      ++count;
      i += 2;
    } else {
      ++count;
      ++i;
    }
  }
  char16_t* units = AllocUnits(count);
  if (!units) return nullptr;
  size_t u = 0;
  // IsLeadByte asks for the current page at each byte, so a page that changed between the passes
  // could split the bytes into more units. Testing u < count keeps the writes inside the block,
  // and the NUL goes after the last unit written.
  for (size_t i = 0; u < count && i < n && p[i];) {
    if (IsLeadByte(p[i])) {
      if (i + 1 >= n || p[i + 1] == 0) break;
      units[u++] = static_cast<char16_t>((p[i] << 8) | p[i + 1]);
      i += 2;
    } else {
      units[u++] = p[i++];
    }
  }
  units[u] = 0;
  return units;
}

char* UnpackWideToBytes(const char16_t* units, size_t start, size_t count) {
  const char16_t* p = units ? units + start : nullptr;
  if (!p) count = 0;
  size_t n = 0;
  while (n < count && p[n]) ++n;
  // Keeps the worst case, two bytes for each unit plus the NUL, within size_t.
  if (n > (SIZE_MAX - 1) / 2) return nullptr;
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) bytes += p[i] < 256 ? 1 : 2;
  char* out = static_cast<char*>(AllocMem(bytes + 1));
  if (!out) return nullptr;
  size_t b = 0;
  for (size_t i = 0; i < n; ++i) {
    // The reverse of PackBytesToWide: 0x82A0 goes out as 82 A0 and 0x0041 as 41.
    if (p[i] < 256) {
      out[b++] = static_cast<char>(p[i]);
    } else {
      out[b++] = static_cast<char>(p[i] >> 8);
      out[b++] = static_cast<char>(p[i] & 0xFF);
    }
  }
  out[b] = 0;
  return out;
}
