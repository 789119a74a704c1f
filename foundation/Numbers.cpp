#include "foundation/Numbers.h"

#include <bit>
#include <cmath>

#include "foundation/AngleReduction.h"

namespace {

constexpr uint64_t kExponentMask = 0x7FF0000000000000ull;
constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFull;

uint64_t Bits(double x) {
  return std::bit_cast<uint64_t>(x);
}

// 2^v as the split rule has it: the integer part n rounded to nearest (ties to
// even), 2^f of the rest rounded to double, then scaled by 2^n.
double Exp2Split(long double v) {
  if (std::isnan(v)) return NaNValue();
  // Far beyond the double range either way; also keeps n in int range.
  if (v > 4096.0L) return InfinityValue();
  if (v < -4096.0L) return 0.0;
  const long double n = std::nearbyint(v);
  const long double f = v - n;
  const double m = static_cast<double>(std::exp2(f));
  return std::ldexp(m, static_cast<int>(n));
}

}  // namespace

double NaNValue() {
  return std::bit_cast<double>(0x7FF8000000000000ull);
}
double InfinityValue() {
  return std::bit_cast<double>(0x7FF0000000000000ull);
}

int InfinitySign(double x) {
  const uint64_t bits = Bits(x);
  if ((bits << 1) != 0xFFE0000000000000ull) return 0;
  return (bits >> 63) ? -1 : 1;
}

bool IsNaN(double x) {
  const uint64_t bits = Bits(x);
  return (bits & kExponentMask) == kExponentMask && (bits & kFractionMask) != 0;
}

bool NumbersEqual(double a, double b) {
  if (InfinitySign(a) != InfinitySign(b) || IsNaN(a) || IsNaN(b)) return false;
  return a == b;
}

double NumberDivide(double a, double b) {
  if (b != 0.0 && !IsNaN(b)) return a / b;
  if (a == 0.0 || IsNaN(a)) return NaNValue();
  return a > 0.0 ? InfinityValue() : -InfinityValue();
}

double NumberModulo(double a, double b) {
  if (b == 0.0 || IsNaN(b)) return NaNValue();
  return MathFmod(a, b);
}

double TruncateNumber(double x) {
  return x >= 0.0 ? std::floor(x) : -std::floor(-x);
}

double RoundNumber(double x) {
  // In long double x + 0.5 is exact for every double that is not already an
  // integer, so 0.49999999999999994 gives 0 and 2^52 + 1 stays itself.
  return static_cast<double>(std::floor(static_cast<long double>(x) + 0.5L));
}

// The runtime's own functions are not trusted with large arguments (some reduce
// them with a 66-bit pi); the reduction is exact and the rest is small.
double MathSin(double x) {
  if (!std::isfinite(x)) return NaNValue();
  long double r;
  switch (ReduceHalfPi(x, &r)) {
    case 0:
      return static_cast<double>(std::sin(r));
    case 1:
      return static_cast<double>(std::cos(r));
    case 2:
      return static_cast<double>(-std::sin(r));
    default:
      return static_cast<double>(-std::cos(r));
  }
}

double MathCos(double x) {
  if (!std::isfinite(x)) return NaNValue();
  long double r;
  switch (ReduceHalfPi(x, &r)) {
    case 0:
      return static_cast<double>(std::cos(r));
    case 1:
      return static_cast<double>(-std::sin(r));
    case 2:
      return static_cast<double>(-std::cos(r));
    default:
      return static_cast<double>(std::sin(r));
  }
}

double MathTan(double x) {
  if (!std::isfinite(x)) return NaNValue();
  long double r;
  const int32_t q = ReduceHalfPi(x, &r);
  if (q & 1) return static_cast<double>(-std::cos(r) / std::sin(r));
  return static_cast<double>(std::tan(r));
}

double MathAtan(double x) {
  return std::atan2(x, 1.0);
}
double MathAtan2(double y, double x) {
  return std::atan2(y, x);
}

double MathAsin(double x) {
  const long double xl = x;
  return static_cast<double>(std::atan2(xl, std::sqrt(1.0L - xl * xl)));
}

double MathAcos(double x) {
  const long double xl = x;
  return static_cast<double>(std::atan2(std::sqrt(1.0L - xl * xl), xl));
}

double MathSqrt(double x) {
  return std::sqrt(x);
}
double MathAbs(double x) {
  return std::fabs(x);
}
double MathFloor(double x) {
  return std::floor(x);
}
double MathCeil(double x) {
  return std::ceil(x);
}
double MathLog(double x) {
  return static_cast<double>(std::log(static_cast<long double>(x)));
}
double MathFmod(double a, double b) {
  return std::fmod(a, b);
}

double MathExp(double x) {
  const int inf = InfinitySign(x);
  if (inf < 0) return 0.0;
  if (inf > 0) return InfinityValue();
  return MathExpCore(x);
}

double MathExpCore(double x) {
  constexpr long double kLog2E = 1.442695040888963407359924681001892137L;
  return Exp2Split(static_cast<long double>(x) * kLog2E);
}

double MathPowCore(double x, double y) {
  if (IsNaN(x) || IsNaN(y)) return NaNValue();
  if (x == 0.0) return y > 0.0 ? 0.0 : InfinityValue();
  // log2 in long double is exact enough for subnormal x as well.
  const long double v = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
  if (std::isnan(v)) return x == 1.0 ? 1.0 : NaNValue();
  return Exp2Split(v);
}

double MathIntPow(double x, int32_t n) {
  // Magnitude in unsigned so that -2147483648 needs no negation.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  long double result = 1.0L;
  long double base = x;
  while (m != 0) {
    if (m & 1u) {
      if (n >= 0) {
        result *= base;
      } else {
        result /= base;
      }
    }
    m >>= 1;
    if (m != 0) base *= base;
  }
  return static_cast<double>(result);
}

double MathPow(double x, double y) {
  if (IsNaN(y)) return NaNValue();
  if (y == 0.0) return 1.0;
  const bool finite = std::isfinite(y);
  const bool fitsInt32 = finite && y >= -2147483648.0 && y <= 2147483647.0 && std::trunc(y) == y;
  if (fitsInt32) return MathIntPow(x, static_cast<int32_t>(y));

  const double ax = std::fabs(x);
  int s = InfinitySign(y);
  if (ax < 1.0 || IsNaN(x)) s = -s;
  if (ax == 1.0 && !finite) return NaNValue();
  if (s == 1) return InfinityValue();
  if (s == -1) return 0.0;

  const bool integer = std::trunc(y) == y;
  if (IsNaN(x)) return NaNValue();  // Also for integer y beyond 32 bits.
  if (x < 0.0) {
    if (!integer) return NaNValue();
    const double r = MathPowCore(-x, y);
    return NumberModulo(y, 2.0) != 0.0 ? -r : r;
  }
  return MathPowCore(x, y);
}

double MathFrexp(double x, int32_t* exponent) {
  *exponent = 0;
  if (x == 0.0 || !std::isfinite(x)) return x;
  int32_t adjust = 0;
  uint64_t bits = Bits(x);
  if ((bits & kExponentMask) == 0) {
    x *= 18014398509481984.0;  // 2^54
    adjust = -54;
    bits = Bits(x);
  }
  const int32_t biased = static_cast<int32_t>((bits & kExponentMask) >> 52);
  *exponent = biased - 1022 + adjust;
  bits = (bits & ~kExponentMask) | (uint64_t{1022} << 52);
  return std::bit_cast<double>(bits);
}
