// The script engine's text <-> number readers and its number writer.
//
// NumberToString always writes 15 significant digits, rounded once from a
// 16th digit, and switches to exponent form outside 1e-5 .. 1e15. The readers
// sum digit by digit with powers of ten built by repeated squaring; they are
// not correctly rounded, but give the same digits in every build because the
// arithmetic is plain double without contraction.
//
// All texts are 8-bit and NUL-terminated; results that are texts come from
// AllocMem and are freed with FreeMem.
#pragma once
#include <cstdint>

// Position after any tab, line feed, carriage return and space.
const char* SkipBlanks(const char* text);
// Position after one '+' or '-'; *negative tells a '-'.
const char* ReadSign(const char* text, bool* negative);
// '0'-'9' 0-9, letters 10-35 in either case, anything else -1.
int32_t DigitValue(char c);

// A 32-bit integer in the radix (2..36) after blanks and a sign, wrapping
// modulo 2^32. Strict: every character up to the NUL must be a digit.
// Lenient: stops at the first non-digit and succeeds when a digit was read.
bool ParseInteger(const char* text, int32_t* out, int32_t radix, bool strict);
// A double in the radix after blanks and a sign; trailing text is ignored.
// NaN when no digit was read or the radix is outside 2..36.
double ParseRadixNumber(const char* text, int32_t radix);
// Decimal number with optional fraction and exponent after blanks and a sign.
// Fails without a digit, or in strict mode with characters left over.
bool StringToNumber(const char* text, double* out, bool strict);

// After an optional sign the text starts with "0x" (lower-case x).
bool IsHexPrefix(const char* text);
// After an optional sign the text is "0" followed only by octal digits.
bool IsOctalText(const char* text);

// New text: "NaN", "Infinity", "-Infinity" or 15 significant digits with
// trailing zeros dropped. Null when memory runs out.
char* NumberToString(double v);
// New text of n in the radix (2..36, lower-case digits); "" for any other
// radix. Null when memory runs out.
char* IntToString(int32_t n, int32_t radix);

// x * 10^n by repeated squaring of the factor, low bits of n first; negative
// n divides.
double ScaleByPowerOfTen(int32_t n, double x);

// Checked conversions of doubles to integers (never undefined behaviour):
// NaN and infinities give 0; otherwise truncation toward zero and reduction
// modulo 2^32.
uint32_t DoubleToUint32(double v);
inline int32_t DoubleToInt32(double v) {
  return static_cast<int32_t>(DoubleToUint32(v));
}
