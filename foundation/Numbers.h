// Script numbers are IEEE doubles. The special values and tests the script
// engine needs, its division and modulo rules, and the math library used by
// Math, Date, number formatting and the codecs. Intermediate results are kept
// in long double where the extended precision of the results matters.
#pragma once
#include <cstdint>

// The quiet NaN with bits 0x7FF8000000000000.
double NaNValue();
double InfinityValue();
// 1 for +Infinity, -1 for -Infinity, else 0.
int InfinitySign(double x);
bool IsNaN(double x);
// False when either is NaN or the infinity signs differ; else a == b
// (+0 equals -0).
bool NumbersEqual(double a, double b);
// a / b, except that a zero or NaN divisor gives NaN for a dividend of 0 or
// NaN and otherwise Infinity with the sign of a, whatever the divisor's sign.
// So 1 / NaN and 1 / -0 are both +Infinity, as scripts expect.
double NumberDivide(double a, double b);
// NaN when b is 0 or NaN; else MathFmod(a, b).
double NumberModulo(double a, double b);
// Towards zero.
double TruncateNumber(double x);
// floor(x + 0.5), computed exactly.
double RoundNumber(double x);

// Sine, cosine and tangent with exact reduction of large arguments.
double MathSin(double x);
double MathCos(double x);
double MathTan(double x);
double MathAtan(double x);
// The angle of the vector (x, y).
double MathAtan2(double y, double x);
double MathAsin(double x);
double MathAcos(double x);
double MathSqrt(double x);
double MathAbs(double x);
double MathFloor(double x);
double MathCeil(double x);
double MathLog(double x);
// Remainder of a by b with the sign of a.
double MathFmod(double a, double b);
double MathExp(double x);
// 2^(x log2 e) by the split of MathPowCore.
double MathExpCore(double x);
double MathPow(double x, double y);
// 2^(y log2 x): n = the exponent rounded to nearest (ties to even), 2^f for
// the rest f rounded to double, then scaled by 2^n. For x = 0, subnormal x and
// infinite exponents the results are those of IEEE pow.
double MathPowCore(double x, double y);
// Binary exponentiation; a negative n divides by the powers instead.
double MathIntPow(double x, int32_t n);
// Mantissa in [0.5, 1) with the sign of x and exponent with x = m * 2^e;
// 0, infinities and NaN come back unchanged with exponent 0.
double MathFrexp(double x, int32_t* exponent);
