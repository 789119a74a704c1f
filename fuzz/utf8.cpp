// Feeds arbitrary bytes to the UTF-8 and code-page converters, once as a
// counted buffer without a terminator and once as a C string, so the sanitizers
// see any read past the bytes or the NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "foundation/TextEncoding.h"
#include "foundation/WideString.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ExerciseCString(const char* text) {
  for (int32_t version : {5, 6}) {
    Check(TextCharLength(text, version, true) >= 0);
    const char* end = TextCharOffset(text, 1 << 30, version);
    Check(end == text + std::strlen(text));
    FreeMem(TextSubstring(text, 1, 3, version, true));
    (void)CompareText(text, "abc", version);
    FreeMem(ConvertTextEncoding(text, version, true));
    FreeMem(ConvertTextEncoding(text, version, false));
    FreeMem(ConvertMovieTextOut(text, version, 1));
  }
  char16_t* units = UTF8ToWide(text);
  if (units) {
    char* back = WideToUTF8(units, false);
    // Decoding what was encoded gives the same units.
    char16_t* again = back ? UTF8ToWide(back) : nullptr;
    if (again) Check(WideStrCompare(units, again) == 0);
    FreeMem(again);
    FreeMem(back);
    FreeMem(WideToUTF8(units, true));
    FreeMem(units);
  }
  WideString s;
  s.FromText(text, 5);
  FreeMem(s.ToText());
  s.FromText(text, 6);
  s.ToUpperCase();
  FreeMem(s.ToText());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Counted bytes in a block of exactly their size.
  std::vector<char> bytes(data, data + size);
  const char* p = bytes.data();
  size_t units = UTF8ToWideBuffer(p, size, nullptr, 0);
  std::vector<char16_t> wide(units + 1);
  Check(UTF8ToWideBuffer(p, size, wide.data(), wide.size()) == units);
  std::vector<char> utf8(WideToUTF8Buffer(wide.data(), units, nullptr, 0) + 1);
  (void)WideToUTF8Buffer(wide.data(), units, utf8.data(), utf8.size());
  (void)DetectTextEncoding(p, size);
  for (int32_t code = -1; code <= 7; ++code) {
    FreeMem(ConvertTextToUTF8(p, size, code));
    FreeMem(ConvertMovieTextIn(p, size, 6, code));
  }
  FreeMem(PackBytesToWide(p, 0, size));
  WideString packed;
  packed.FromBytes(p, size, 5);
  FreeMem(packed.ToText());
  WideString decoded;
  decoded.FromBytes(p, size, 6);
  FreeMem(decoded.ToText());

  // The same bytes as a C string.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  ExerciseCString(text.data());
  return 0;
}
