// Exact reduction of a double angle by multiples of pi/2, for the sine,
// cosine and tangent of large arguments. Runtimes that hand the argument to
// the processor's sine instruction reduce with a 66-bit pi and lose every bit
// of the result beyond about 2^63; this reduction multiplies by the bits of
// 2/pi instead, so every finite double is reduced correctly.
#pragma once
#include <cstdint>

// The first 1280 fraction bits of 2/pi, most significant first, in 40 words.
// Computed once from Machin's formula.
const uint32_t* TwoOverPiBits();
constexpr int kTwoOverPiWords = 40;

// For finite x, returns q and sets r with x = q * pi/2 + r, |r| <= pi/4
// (q modulo 4 is exact; r carries about 64 significant bits).
int32_t ReduceHalfPi(double x, long double* r);
