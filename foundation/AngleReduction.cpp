#include "foundation/AngleReduction.h"

#include <bit>
#include <cmath>

namespace {

// Fixed-point numbers of kWords 32-bit words, word 0 the integer part.
constexpr int kWords = 50;
using Fixed = uint32_t[kWords];

void DivSmall(Fixed a, uint32_t d) {
  uint64_t rem = 0;
  for (int i = 0; i < kWords; ++i) {
    const uint64_t cur = (rem << 32) | a[i];
    a[i] = static_cast<uint32_t>(cur / d);
    rem = cur % d;
  }
}

void AddTo(Fixed a, const Fixed b) {
  uint64_t carry = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    const uint64_t sum = uint64_t{a[i]} + b[i] + carry;
    a[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
}

void SubFrom(Fixed a, const Fixed b) {
  uint64_t borrow = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    const uint64_t diff = uint64_t{a[i]} - b[i] - borrow;
    a[i] = static_cast<uint32_t>(diff);
    borrow = (diff >> 63) & 1u;
  }
}

bool IsZero(const Fixed a) {
  for (int i = 0; i < kWords; ++i)
    if (a[i]) return false;
  return true;
}

bool Less(const Fixed a, const Fixed b) {
  for (int i = 0; i < kWords; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// sum = scale * atan(1/n) by its series.
void ScaledArctanInverse(Fixed sum, uint32_t scale, uint32_t n) {
  Fixed power = {};
  Fixed term;
  power[0] = scale;
  DivSmall(power, n);
  for (int i = 0; i < kWords; ++i) sum[i] = 0;
  for (uint32_t k = 0; !IsZero(power); ++k) {
    for (int i = 0; i < kWords; ++i) term[i] = power[i];
    DivSmall(term, 2 * k + 1);
    if (k & 1) {
      SubFrom(sum, term);
    } else {
      AddTo(sum, term);
    }
    DivSmall(power, n);
    DivSmall(power, n);
  }
}

struct TwoOverPiTable {
  uint32_t words[kTwoOverPiWords] = {};
  TwoOverPiTable() {
    // pi = 16 atan(1/5) - 4 atan(1/239), with about 1500 good bits.
    Fixed pi, b;
    ScaledArctanInverse(pi, 16, 5);
    ScaledArctanInverse(b, 4, 239);
    SubFrom(pi, b);
    // 2/pi by long division, one bit at a time.
    Fixed rem = {};
    rem[0] = 2;
    for (int j = 0; j < kTwoOverPiWords * 32; ++j) {
      Fixed twice;
      for (int i = 0; i < kWords; ++i) twice[i] = rem[i];
      AddTo(rem, twice);
      if (!Less(rem, pi)) {
        SubFrom(rem, pi);
        words[j / 32] |= 0x80000000u >> (j % 32);
      }
    }
  }
};

// Fraction bits start .. start + 191 of 2/pi (bit 1 weighs 1/2) as six words,
// least significant first.
void Window(int start, uint32_t out[6]) {
  const uint32_t* bits = TwoOverPiBits();
  for (int w = 0; w < 6; ++w) {
    uint32_t v = 0;
    for (int k = 0; k < 32; ++k) {
      const int j = start + (5 - w) * 32 + (31 - k) - 1;  // 0-based bit index
      if (j >= 0 && j < kTwoOverPiWords * 32 && (bits[j / 32] & (0x80000000u >> (j % 32)))) v |= 1u << k;
    }
    out[w] = v;
  }
}

// Bit i of a little-endian multi-word number (0 outside).
uint32_t BitAt(const uint32_t* p, int words, int i) {
  if (i < 0 || i >= words * 32) return 0;
  return (p[i / 32] >> (i % 32)) & 1u;
}

}  // namespace

const uint32_t* TwoOverPiBits() {
  static const TwoOverPiTable table;
  return table.words;
}

int32_t ReduceHalfPi(double x, long double* r) {
  constexpr long double kHalfPi = 1.57079632679489661923132169163975144L;
  const double ax = std::fabs(x);
  if (ax <= 0.785398163397448309615660845819875721) {
    *r = x;
    return 0;
  }
  // |x| = m * 2^e with m a 53-bit integer.
  const uint64_t bits = std::bit_cast<uint64_t>(ax);
  const int biased = static_cast<int>(bits >> 52);
  const uint64_t m = (bits & 0x000FFFFFFFFFFFFFull) | (uint64_t{1} << 52);
  const int e = biased - 1075;
  // Bits of 2/pi before start - 1 only add multiples of 4 to x * 2/pi.
  const int start = e - 1 > 1 ? e - 1 : 1;
  const int s = start + 191 - e;  // fraction bits of the product below
  uint32_t win[6];
  Window(start, win);
  uint32_t p[8] = {};
  const uint32_t mw[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};
  for (int i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 6; ++j) {
      const uint64_t cur = uint64_t{mw[i]} * win[j] + p[i + j] + carry;
      p[i + j] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    for (int k = i + 6; carry && k < 8; ++k) {
      const uint64_t cur = uint64_t{p[k]} + carry;
      p[k] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
  }
  int32_t q = static_cast<int32_t>(BitAt(p, 8, s) | (BitAt(p, 8, s + 1) << 1));
  // The top 128 fraction bits.
  uint64_t hi = 0, lo = 0;
  for (int k = 1; k <= 64; ++k) hi = (hi << 1) | BitAt(p, 8, s - k);
  for (int k = 65; k <= 128; ++k) lo = (lo << 1) | BitAt(p, 8, s - k);
  bool negative = false;
  if (hi >> 63) {  // fraction >= 1/2: take it as fraction - 1
    negative = true;
    q += 1;
    lo = 0 - lo;
    hi = ~hi + (lo == 0 ? 1 : 0);
  }
  int shift = 0;
  while (shift < 128 && !(hi >> 63)) {
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    ++shift;
  }
  long double f = std::ldexp(static_cast<long double>(hi), -64 - shift);
  if (negative) f = -f;
  long double reduced = f * kHalfPi;
  if (x < 0) {
    reduced = -reduced;
    q = -q;
  }
  *r = reduced;
  return q & 3;
}
