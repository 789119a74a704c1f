// The built-in code-page service: code page 1252, which is single-byte and
// Latin-1 except for 0x80-0x9F. It serves until the host installs the
// system's service, so the core works the same on every platform in tests.
#include "foundation/CodePageService.h"

#include <atomic>
#include <cstring>

#include "foundation/ChunkAllocator.h"
#include "foundation/TextEncoding.h"

namespace {

// 0x80-0x9F of code page 1252. The five bytes the page leaves undefined map to
// the C1 control of the same value, as the system's converter does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t Cp1252ToUnit(uint8_t b) {
  return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

// The byte for a unit, or '?' (the page's default character) when it has none.
char UnitToCp1252(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

char* EmptyText() {
  char* out = static_cast<char*>(AllocMem(1));
  if (out) out[0] = 0;
  return out;
}

class BuiltInCodePage final : public CodePageService {
 public:
  uint32_t GetACP() override { return 1252; }
  uint32_t MaxCharSize(uint32_t codePage) override { return codePage == 1252 ? 1 : 0; }
  bool IsDBCSLeadByte(uint8_t) override { return false; }

  char* MultiByteToUtf8(const char* text, size_t len, int kind) override {
    // The current page is 1252, so kinds 5 and 6 are kind 3; 932 is not known.
    if (!text || (kind != 3 && kind != 5 && kind != 6)) return EmptyText();
    if (len > (SIZE_MAX - 1) / 3) return nullptr;
    char* out = static_cast<char*>(AllocMem(len * 3 + 1));
    if (!out) return nullptr;
    char* pos = out;
    for (size_t i = 0; i < len && text[i]; ++i)
      pos += UTF8EncodeChar(Cp1252ToUnit(static_cast<uint8_t>(text[i])), pos, out + len * 3);
    *pos = 0;
    return out;
  }

  char* Utf8ToAnsi(const char* text, size_t len) override {
    if (!text) return EmptyText();
    if (len == SIZE_MAX) return nullptr;
    char* out = static_cast<char*>(AllocMem(len + 1));
    if (!out) return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len && text[i];) {
      char16_t unit;
      i += UTF8DecodeChar(text + i, len - i, &unit);
      out[n++] = UnitToCp1252(unit);
    }
    out[n] = 0;
    return out;
  }
};

constinit BuiltInCodePage gBuiltIn;  // usable from any static initialiser
std::atomic<CodePageService*> gService{nullptr};

}  // namespace

CodePageService& GetCodePageService() {
  CodePageService* service = gService.load(std::memory_order_acquire);
  return service ? *service : gBuiltIn;
}

void SetCodePageService(CodePageService* service) {
  gService.store(service, std::memory_order_release);
}
