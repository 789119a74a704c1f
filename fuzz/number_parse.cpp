// Feeds arbitrary text to the script engine's number readers and writes
// every number read back out, so the sanitizers see any read past the NUL,
// any undefined integer arithmetic, and any overrun of the formatting buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "script/NumberFormat.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Format(double v) {
  char* text = NumberToString(v);
  Check(text != nullptr);
  Check(std::strlen(text) < 32);
  FreeMem(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* s = text.data();

  for (bool strict : {false, true}) {
    double d = 0;
    if (StringToNumber(s, &d, strict)) Format(d);
    for (int32_t radix : {2, 8, 10, 16, 36}) {
      int32_t n = 0;
      if (ParseInteger(s, &n, radix, strict)) FreeMem(IntToString(n, radix));
    }
  }
  Format(ParseRadixNumber(s, 16));
  (void)IsHexPrefix(s);
  (void)IsOctalText(s);

  // The raw bytes as a double too: every bit pattern must format.
  if (size >= 8) {
    double raw;
    std::memcpy(&raw, data, 8);
    Format(raw);
    (void)DoubleToUint32(raw);
  }
  return 0;
}
