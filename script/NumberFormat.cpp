/*
 * Converts between 8-bit text and numbers for the script engine. The readers skip blanks, take one
 * sign and then consume digits, differing in how they treat overflow and trailing text. Decimal
 * reading and writing both rest on ScaleByPowerOfTen, so a change to its order of operations
 * changes digits in both directions. The writer picks a decimal exponent, lays out fifteen digits,
 * rounds them in place as text and then trims.
 */
#include "script/NumberFormat.h"

#include <cmath>
#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/Numbers.h"
#include "foundation/StringBuffer.h"

namespace {

// Exponents beyond this saturate every result (to 0 or Infinity) anyway, so
// clamping keeps the integer arithmetic bounded for absurd inputs.
constexpr int64_t kExponentClamp = 100000;

int64_t ClampExponent(int64_t e) {
  if (e > kExponentClamp) return kExponentClamp;
  if (e < -kExponentClamp) return -kExponentClamp;
  return e;
}

}  // namespace

const char* SkipBlanks(const char* text) {
  while (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ') ++text;
  return text;
}

// Takes one sign at most: "--5" leaves "-5", in which the readers find no digit.
const char* ReadSign(const char* text, bool* negative) {
  *negative = false;
  if (*text == '+') return text + 1;
  if (*text == '-') {
    *negative = true;
    return text + 1;
  }
  return text;
}

// Knows nothing of the radix, so callers must also reject values at or above theirs, such as 'f'
// (15) in radix 10.
int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

bool ParseInteger(const char* text, int32_t* out, int32_t radix, bool strict) {
  if (!text || radix < 2 || radix > 36) return false;
  bool negative = false;
  const char* p = ReadSign(SkipBlanks(text), &negative);
  // Needed for strict mode, where an empty rest would skip the loop and succeed with 0.
  if (*p == 0) return false;
  // Unsigned so that the documented 32-bit wrap is well defined.
  uint32_t value = 0;
  bool anyDigit = false;
  for (; *p; ++p) {
    const int32_t d = DigitValue(*p);
    if (d < 0 || d >= radix) {
      // Lenient reading gives 12 for "12px" but fails on "px"; *out is untouched on failure.
      if (strict || !anyDigit) return false;
      break;
    }
    // Wraps on overflow: "4294967297" in radix 10 gives 1.
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
    anyDigit = true;
  }
  if (negative) value = 0u - value;
  *out = static_cast<int32_t>(value);
  return true;
}

double ParseRadixNumber(const char* text, int32_t radix) {
  if (!text || radix < 2 || radix > 36) return NaNValue();
  bool negative = false;
  const char* p = ReadSign(SkipBlanks(text), &negative);
  double value = 0.0;
  bool anyDigit = false;
  for (; *p; ++p) {
    const int32_t d = DigitValue(*p);
    if (d < 0 || d >= radix) break;
    // Summed as a double, so large inputs lose precision instead of wrapping as in ParseInteger.
    value = value * radix + d;
    anyDigit = true;
  }
  if (!anyDigit) return NaNValue();
  return negative ? -value : value;
}

bool StringToNumber(const char* text, double* out, bool strict) {
  if (!text) return false;
  bool negative = false;
  const char* p = ReadSign(SkipBlanks(text), &negative);
  const char* intStart = p;
  while (*p >= '0' && *p <= '9') ++p;
  const int64_t intDigits = p - intStart;
  const char* fracStart = nullptr;
  const char* fracEnd = nullptr;
  if (*p == '.') {
    fracStart = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    fracEnd = p;
  }
  const int64_t fracDigits = fracStart ? fracEnd - fracStart : 0;
  // ".5" and "5." both pass; a lone "." has no digit on either side and fails.
  if (intDigits == 0 && fracDigits == 0) return false;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    bool expNegative = false;
    p = ReadSign(p + 1, &expNegative);
    while (*p >= '0' && *p <= '9') {
      // Clamped at each digit, so the largest value formed is 100000 * 10 + 9, however long the
      // exponent text is.
      exponent = ClampExponent(exponent * 10 + (*p - '0'));
      ++p;
    }
    if (expNegative) exponent = -exponent;
  }
  if (strict && *p) return false;

  // Power of ten of the first digit. "12.5e1" has two integer digits and exponent 1, so it starts
  // at 2: 1 * 100 + 2 * 10 + 5 * 1 = 125.
  int64_t position = ClampExponent(intDigits - 1 + exponent);
  double value = 0.0;
  auto addDigit = [&](char c) {
    // A zero digit adds nothing; skipping it also keeps 0 * Infinity (a NaN)
    // out of the sum for huge exponents.
    if (c != '0') value += ScaleByPowerOfTen(static_cast<int32_t>(ClampExponent(position)), c - '0');
    // Falls for zeros too, so that the digits after them keep their place.
    --position;
  };
  for (const char* q = intStart; q < intStart + intDigits; ++q) addDigit(*q);
  for (const char* q = fracStart; q && q < fracEnd; ++q) addDigit(*q);
  *out = negative ? -value : value;
  return true;
}

bool IsHexPrefix(const char* text) {
  if (!text) return false;
  if (*text == '+' || *text == '-') ++text;
  // The second character is read only when the first is '0', so the test never passes the NUL.
  return text[0] == '0' && text[1] == 'x';
}

bool IsOctalText(const char* text) {
  if (!text) return false;
  if (*text == '+' || *text == '-') ++text;
  if (*text != '0') return false;
  // A lone "0" counts as octal because the loop never runs; "017" passes and "08" does not.
  for (++text; *text; ++text) {
    if (*text < '0' || *text > '7') return false;
  }
  return true;
}

double ScaleByPowerOfTen(int32_t n, double x) {
  if (n == 0) return x;
  const bool divide = n < 0;
  // Negated as unsigned, since the magnitude of the smallest int32_t does not fit in an int32_t.
  uint32_t bits = divide ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double factor = 10.0;
  while (bits) {
    // For n = 5 (binary 101) x is multiplied by 10 and then by 10^4. Negative n divides by these
    // factors because 0.1 and its powers are not exact in a double.
    if (bits & 1) x = divide ? x / factor : x * factor;
    bits >>= 1;
    if (bits) factor *= factor;
  }
  return x;
}

uint32_t DoubleToUint32(double v) {
  // Most values are already in range: the cast truncates as trunc would.
  if (v >= 0.0 && v < 4294967296.0) return static_cast<uint32_t>(v);
  // NaN fails both range comparisons above and ends here, along with the infinities.
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  // fmod keeps the sign, so negatives still need the shift below: -4294967301 becomes -5 and then
  // 4294967291.
  if (t > 4294967295.0 || t < -4294967295.0) t = std::fmod(t, 4294967296.0);
  if (t < 0) t += 4294967296.0;
  // t is now in [0, 2^32]; 2^32 itself can only come from -0 rounding, so guard it.
  if (t >= 4294967296.0) return 0;
  return static_cast<uint32_t>(t);
}

char* NumberToString(double v) {
  if (IsNaN(v)) return CreateStr("NaN");
  if (InfinitySign(v) > 0) return CreateStr("Infinity");
  if (InfinitySign(v) < 0) return CreateStr("-Infinity");

  // Sign, up to 24 layout characters ("0." + 4 zeros + 15 digits, or a carry
  // digit), exponent; 48 bytes is ample.
  char buf[48];
  int len = 0;
  // Negative zero is not below 0, so it gets no sign.
  if (v < 0) {
    buf[len++] = '-';
    v = -v;
  }

  int32_t binaryExponent = 0;
  MathFrexp(v, &binaryExponent);
  // Estimates log10(v) from the binary exponent, and the checks below correct it. For v = 5 the
  // binary exponent is 3, giving 0.602, which rounds to e = 1; s is then 0.5, so e drops to 0 and
  // s becomes 5.
  const double estimate = (binaryExponent - 1) * 0.301029995663981;
  int32_t e = static_cast<int32_t>(estimate < 0 ? -std::floor(-estimate + 0.5) : std::floor(estimate + 0.5));
  double s = ScaleByPowerOfTen(-e, v);
  if (std::floor(s) == 0) {
    // Scaled again from v, not from s, so the rounding of the first attempt is not carried along.
    s = ScaleByPowerOfTen(1 - e, v);
    e -= 1;
  } else if (std::floor(s) > 9) {
    s = ScaleByPowerOfTen(-e - 1, v);
    e += 1;
  }

  // Each call consumes a digit of s, so the calls must run in output order. The limits keep the
  // result a digit even if rounding pushes s slightly out of range.
  auto nextDigit = [&]() {
    double d = std::floor(s);
    if (d < 0) d = 0;
    if (d > 9) d = 9;
    s = (s - d) * 10.0;
    return static_cast<char>('0' + static_cast<int>(d));
  };

  const int digitsStart = len;
  int layout;  // 0: 0.000ddd, 1: ddd.ddd, 2: d.ddde+x
  if (e >= -5 && e <= -1) {
    layout = 0;
    buf[len++] = '0';
    buf[len++] = '.';
    for (int i = 0; i < -e - 1; ++i) buf[len++] = '0';
    for (int i = 0; i < 15; ++i) buf[len++] = nextDigit();
  } else if (e >= 0 && e <= 14) {
    layout = 1;
    for (int i = 0; i < 15; ++i) {
      if (i == e + 1) buf[len++] = '.';
      buf[len++] = nextDigit();
    }
    // All fifteen digits stand before the point here. The point stops the trimming of zeros below,
    // which would otherwise shorten 100000000000000 to 1; it is dropped afterwards.
    if (e == 14) buf[len++] = '.';
  } else {
    layout = 2;
    for (int i = 0; i < 15; ++i) {
      if (i == 1) buf[len++] = '.';
      buf[len++] = nextDigit();
    }
  }

  // This sixteenth digit rounds the text half up, carrying leftwards through nines and over the
  // point. In layout 0 the carry can end in the leading '0', turning 0.999... into 1, so only
  // layouts 1 and 2 can run out of digits.
  if (nextDigit() > '4') {
    int i = len - 1;
    for (; i >= digitsStart; --i) {
      if (buf[i] == '.') continue;
      if (buf[i] == '9') {
        buf[i] = '0';
        continue;
      }
      ++buf[i];
      break;
    }
    if (i < digitsStart) {
      if (layout == 2) {
        // 9.99..9 rounds up to 1.00..0 of the next power.
        buf[digitsStart] = '1';
        e += 1;
      } else {
        // Layout 1 needs one more integer digit: 99.99... has become 00.00... and now turns into
        // 100.00..., trimmed to "100".
        std::memmove(buf + digitsStart + 1, buf + digitsStart, static_cast<size_t>(len - digitsStart));
        buf[digitsStart] = '1';
        ++len;
      }
    }
  }

  while (len > digitsStart && buf[len - 1] == '0') --len;
  if (len > digitsStart && buf[len - 1] == '.') --len;

  if (layout == 2) {
    buf[len++] = 'e';
    if (e > 0) buf[len++] = '+';
    if (e < 0) buf[len++] = '-';
    // |e| is at most 324.
    const int32_t magnitude = e < 0 ? -e : e;
    if (magnitude >= 100) buf[len++] = static_cast<char>('0' + magnitude / 100);
    if (magnitude >= 10) buf[len++] = static_cast<char>('0' + magnitude / 10 % 10);
    buf[len++] = static_cast<char>('0' + magnitude % 10);
  }
  buf[len] = 0;
  return CreateStrN(buf, static_cast<size_t>(len));
}

char* IntToString(int32_t n, int32_t radix) {
  StringBuffer out;
  out.AppendInt(n, radix);
  // A buffer without text still yields an allocated "", so the caller can free the result the same
  // way.
  return CreateStr(out.Text() ? out.Text() : "");
}
