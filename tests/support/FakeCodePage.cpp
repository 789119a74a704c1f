/*
 * Converts text between UTF-8 and a pretend code page, using small tables in place of the system.
 * MultiByteToUtf8 picks a page from its kind argument, decodes one character at a time to a UTF-16
 * unit and writes that as UTF-8; Utf8ToAnsi goes the other way through Encode, using the current
 * page. Both stop at the first zero byte or at len, and return a terminated block from AllocMem.
 * ScopedFakeCodePage makes such a service the current one for a scope.
 */
#include "FakeCodePage.h"

#include "foundation/ChunkAllocator.h"
#include "foundation/TextEncoding.h"

namespace {

// 0x80-0x9F of code page 1252 (undefined bytes map to the C1 control).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The lead byte sits in the high half of code, so 0x82A0 stands for the bytes 82 A0.
struct DbcsEntry {
  uint16_t code;
  char16_t unit;
};

// A few characters of the standard 932 mapping.
constexpr DbcsEntry k932Table[] = {
    {0x8140, 0x3000},  // ideographic space
    {0x8141, 0x3001},  // ideographic comma
    {0x8142, 0x3002},  // ideographic full stop
    {0x8145, 0x30FB},  // katakana middle dot
    {0x824F, 0xFF10},  // fullwidth digit zero
    {0x8260, 0xFF21},  // fullwidth latin capital A
    {0x82A0, 0x3042},  // hiragana a
    {0x82A2, 0x3044},  // hiragana i
    {0x8341, 0x30A2},  // katakana a
    {0x93FA, 0x65E5},  // CJK "sun, day"
    {0x967B, 0x672C},  // CJK "root, book"
};

constexpr char16_t k932Default = 0x30FB;

bool Is932(uint32_t page) {
  return page == 932;
}

// Outside 80-9F the byte value is already the unit: E9 gives U+00E9, while 80 goes through the
// table to U+20AC.
char16_t Cp1252ToUnit(uint8_t b) {
  return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

// Decodes one character of 932 text from avail bytes; returns the bytes used.
size_t Decode932(const uint8_t* p, size_t avail, char16_t* out) {
  // The first byte is read unchecked, so avail must be at least 1.
  uint8_t b = p[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  // The range maps in one run: B1 is 16 above A1 and gives U+FF71.
  if (b >= 0xA1 && b <= 0xDF) {
    *out = static_cast<char16_t>(0xFF61 + (b - 0xA1));
    return 1;
  }
  if (!FakeCodePage::Is932LeadByte(b)) {
    *out = k932Default;
    return 1;
  }
  // Only the lead byte is consumed, so a zero after it still ends the caller's loop.
  if (avail < 2 || p[1] == 0) {
    *out = k932Default;
    return 1;
  }
  uint16_t code = static_cast<uint16_t>((b << 8) | p[1]);
  *out = k932Default;
  for (const DbcsEntry& e : k932Table)
    if (e.code == code) *out = e.unit;
  // An unlisted pair also uses both bytes, so its trail is not decoded again as a character of its
  // own.
  return 2;
}

// Appends the page's bytes for one unit; returns how many (1 or 2).
size_t Encode(uint32_t page, char16_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (Is932(page)) {
    if (u >= 0xFF61 && u <= 0xFF9F) {
      out[0] = static_cast<char>(0xA1 + (u - 0xFF61));
      return 1;
    }
    // The default character U+30FB is in the table itself, so it encodes as 81 45 and not as '?'.
    for (const DbcsEntry& e : k932Table) {
      if (e.unit == u) {
        out[0] = static_cast<char>(e.code >> 8);
        out[1] = static_cast<char>(e.code & 0xFF);
        return 2;
      }
    }
  } else {
    if (u >= 0xA0 && u <= 0xFF) {
      out[0] = static_cast<char>(u);
      return 1;
    }
    for (int i = 0; i < 32; ++i) {
      if (kCp1252High[i] == u) {
        out[0] = static_cast<char>(0x80 + i);
        return 1;
      }
    }
  }
  out[0] = '?';
  return 1;
}

// Returns an allocated block, not a literal, so callers can treat it like every other result; null
// if the allocation fails.
char* EmptyText() {
  char* out = static_cast<char*>(AllocMem(1));
  if (out) out[0] = 0;
  return out;
}

}  // namespace

uint32_t FakeCodePage::MaxCharSize(uint32_t codePage) {
  return codePage == 932 ? 2 : codePage == 1252 ? 1 : 0;
}

// Depends on the current page: under 1252 no byte is a lead byte.
bool FakeCodePage::IsDBCSLeadByte(uint8_t byte) {
  return Is932(acp_) && Is932LeadByte(byte);
}

char* FakeCodePage::MultiByteToUtf8(const char* text, size_t len, int kind) {
  uint32_t page;
  if (kind == 3)
    page = 1252;
  else if (kind == 4)
    page = 932;
  else if (kind == 5 || kind == 6)
    page = acp_;
  else
    return EmptyText();
  if (!text) return EmptyText();
  // Keeps len * 3 + 1 from wrapping round. Three bytes per input byte are enough, since each input
  // byte yields at most one unit and a unit needs at most three bytes in UTF-8.
  if (len > (SIZE_MAX - 1) / 3) return nullptr;
  char* out = static_cast<char*>(AllocMem(len * 3 + 1));
  if (!out) return nullptr;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  char* pos = out;
  for (size_t i = 0; i < len && p[i];) {
    char16_t unit;
    if (Is932(page)) {
      i += Decode932(p + i, len - i, &unit);
    } else {
      unit = Cp1252ToUnit(p[i]);
      ++i;
    }
    // The limit passed stops one byte short of the block's end, which keeps room for the
    // terminator.
    pos += UTF8EncodeChar(unit, pos, out + len * 3);
  }
  *pos = 0;
  return out;
}

char* FakeCodePage::Utf8ToAnsi(const char* text, size_t len) {
  if (!text) return EmptyText();
  if (len > (SIZE_MAX - 1) / 2) return nullptr;
  // Encode writes at most two bytes per character, so this fits as long as each decode consumes at
  // least one byte; the loop relies on that to end, too.
  char* out = static_cast<char*>(AllocMem(len * 2 + 1));
  if (!out) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < len && text[i];) {
    char16_t unit;
    i += UTF8DecodeChar(text + i, len - i, &unit);
    n += Encode(acp_, unit, out + n);
  }
  out[n] = 0;
  return out;
}

// The previous service is saved by the initializer, before the body replaces it.
ScopedFakeCodePage::ScopedFakeCodePage(uint32_t acp) : fake_(acp), previous_(&GetCodePageService()) {
  SetCodePageService(&fake_);
}

// Runs before fake_ is destroyed, so the service in use is never a dead one. Nested scopes must
// end in reverse order.
ScopedFakeCodePage::~ScopedFakeCodePage() {
  SetCodePageService(previous_);
}
