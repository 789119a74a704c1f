// Sine, cosine and arctangent in integer arithmetic, for rotation matrices,
// polar points, stroke joins and angle properties. Angles are degrees with
// fracIn fraction bits, results carry fracOut fraction bits; every caller uses
// 16 and 16. Sine comes from a quarter-degree table with linear
// interpolation, arctangent from a fitted polynomial accurate to about 0.001
// degrees. Fraction bits are meaningful in 0..20 and clamped into that range.
#pragma once
#include <cstdint>

// Entry i (0..359) is floor(sin(i/4 degrees) * 2^31); entry 360 is sin 90
// degrees = 0x80000000 and entry 361 repeats 359 so that interpolation at 90
// degrees stays inside the table.
extern const uint32_t kSineTable[362];

// sin(angle) for 0 <= angle <= 90 degrees; angles outside are clamped.
int32_t SineKernel(int32_t angle, int32_t fracIn, int32_t fracOut);
int32_t FixedSin(int32_t angle, int32_t fracIn, int32_t fracOut);
int32_t FixedCos(int32_t angle, int32_t fracIn, int32_t fracOut);
// FixedSin and FixedCos of one angle, reducing it once.
void FixedSinCos(int32_t angle, int32_t fracIn, int32_t fracOut, int32_t& sine, int32_t& cosine);
// atan(x) in degrees for 0 <= x <= 1 (x clamped into that range).
int32_t AtanKernel(int32_t x, int32_t fracIn, int32_t fracOut);
// atan(x) in degrees, -90..90.
int32_t FixedAtan(int32_t x, int32_t fracIn, int32_t fracOut);
// The angle of the vector (x, y) in degrees, (-180, 180]; (0, 0) gives +90.
int32_t FixedAtan2(int32_t y, int32_t x, int32_t fracIn, int32_t fracOut);
