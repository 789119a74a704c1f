#include "foundation/FixedTrig.h"

#include "foundation/Geometry.h"

const uint32_t kSineTable[362] = {
    0x00000000, 0x008EFA17, 0x011DF37C, 0x01ACEB7C, 0x023BE165, 0x02CAD484, 0x0359C428, 0x03E8AF9D,
    0x04779632, 0x05067734, 0x059551F1, 0x062425B6, 0x06B2F1D2, 0x0741B592, 0x07D07044, 0x085F2136,
    0x08EDC7B6, 0x097C6312, 0x0A0AF299, 0x0A997597, 0x0B27EB5C, 0x0BB65335, 0x0C44AC72, 0x0CD2F660,
    0x0D61304D, 0x0DEF5989, 0x0E7D7162, 0x0F0B7727, 0x0F996A26, 0x102749AE, 0x10B5150F, 0x1142CB97,
    0x11D06C96, 0x125DF75B, 0x12EB6B35, 0x1378C774, 0x14060B67, 0x1493365F, 0x152047AA, 0x15AD3E9A,
    0x163A1A7E, 0x16C6DAA6, 0x17537E63, 0x17E00505, 0x186C6DDD, 0x18F8B83C, 0x1984E373, 0x1A10EED2,
    0x1A9CD9AC, 0x1B28A351, 0x1BB44B13, 0x1C3FD044, 0x1CCB3236, 0x1D56703B, 0x1DE189A5, 0x1E6C7DC7,
    0x1EF74BF2, 0x1F81F37B, 0x200C73B4, 0x2096CBF0, 0x2120FB83, 0x21AB01BF, 0x2234DDFA, 0x22BE8F87,
    0x234815BA, 0x23D16FE7, 0x245A9D64, 0x24E39D85, 0x256C6F9F, 0x25F51307, 0x267D8713, 0x2705CB19,
    0x278DDE6E, 0x2815C069, 0x289D7061, 0x2924EDAB, 0x29AC37A0, 0x2A334D95, 0x2ABA2EE3, 0x2B40DAE2,
    0x2BC750E9, 0x2C4D9050, 0x2CD39870, 0x2D5968A2, 0x2DDF003F, 0x2E645EA0, 0x2EE9831F, 0x2F6E6D15,
    0x2FF31BDD, 0x30778ED2, 0x30FBC54D, 0x317FBEAA, 0x32037A45, 0x3286F778, 0x330A35A1, 0x338D341A,
    0x340FF242, 0x34926F73, 0x3514AB0D, 0x3596A46C, 0x36185AEE, 0x3699CDF1, 0x371AFCD4, 0x379BE6F6,
    0x381C8BB5, 0x389CEA71, 0x391D028B, 0x399CD362, 0x3A1C5C56, 0x3A9B9CC9, 0x3B1A941C, 0x3B9941B0,
    0x3C17A4E8, 0x3C95BD25, 0x3D1389CB, 0x3D910A3C, 0x3E0E3DDB, 0x3E8B240E, 0x3F07BC37, 0x3F8405BB,
    0x40000000, 0x407BAA69, 0x40F7045F, 0x41720D45, 0x41ECC483, 0x42672980, 0x42E13BA3, 0x435AFA54,
    0x43D464FA, 0x444D7AFF, 0x44C63BCB, 0x453EA6C7, 0x45B6BB5D, 0x462E78F8, 0x46A5DF02, 0x471CECE6,
    0x4793A210, 0x4809FDEB, 0x487FFFE3, 0x48F5A767, 0x496AF3E1, 0x49DFE4C2, 0x4A547975, 0x4AC8B16B,
    0x4B3C8C11, 0x4BB008D8, 0x4C232730, 0x4C95E687, 0x4D084651, 0x4D7A45FD, 0x4DEBE4FE, 0x4E5D22C5,
    0x4ECDFEC6, 0x4F3E7874, 0x4FAE8F42, 0x501E42A5, 0x508D9211, 0x50FC7CFB, 0x516B02D8, 0x51D92320,
    0x5246DD48, 0x52B430C8, 0x53211D18, 0x538DA1AE, 0x53F9BE04, 0x54657194, 0x54D0BBD6, 0x553B9C45,
    0x55A6125B, 0x56101D94, 0x5679BD6B, 0x56E2F15D, 0x574BB8E6, 0x57B41383, 0x581C00B3, 0x58837FF3,
    0x58EA90C3, 0x595132A2, 0x59B7650F, 0x5A1D278C, 0x5A827999, 0x5AE75AB9, 0x5B4BCA6C, 0x5BAFC836,
    0x5C13539A, 0x5C766C1C, 0x5CD91140, 0x5D3B428B, 0x5D9CFF83, 0x5DFE47AD, 0x5E5F1A90, 0x5EBF77B4,
    0x5F1F5EA0, 0x5F7ECEDD, 0x5FDDC7F3, 0x603C496C, 0x609A52D2, 0x60F7E3B0, 0x6154FB90, 0x61B19A00,
    0x620DBE8B, 0x626968BE, 0x62C49827, 0x631F4C54, 0x637984D4, 0x63D34136, 0x642C810B, 0x648543E3,
    0x64DD894F, 0x653550E2, 0x658C9A2D, 0x65E364C4, 0x6639B03A, 0x668F7C24, 0x66E4C817, 0x673993A8,
    0x678DDE6E, 0x67E1A7FF, 0x6834EFF3, 0x6887B5E1, 0x68D9F964, 0x692BBA13, 0x697CF789, 0x69CDB161,
    0x6A1DE736, 0x6A6D98A4, 0x6ABCC547, 0x6B0B6CBC, 0x6B598EA2, 0x6BA72A97, 0x6BF4403A, 0x6C40CF2B,
    0x6C8CD70B, 0x6CD8577A, 0x6D23501A, 0x6D6DC08E, 0x6DB7A879, 0x6E01077F, 0x6E49DD44, 0x6E92296D,
    0x6ED9EBA1, 0x6F212385, 0x6F67D0C0, 0x6FADF2FC, 0x6FF389DF, 0x70389513, 0x707D1443, 0x70C10717,
    0x71046D3D, 0x71474660, 0x7189922B, 0x71CB504E, 0x720C8074, 0x724D224E, 0x728D358B, 0x72CCB9DA,
    0x730BAEED, 0x734A1474, 0x7387EA23, 0x73C52FAB, 0x7401E4C0, 0x743E0917, 0x74799C65, 0x74B49E5F,
    0x74EF0EBB, 0x7528ED32, 0x75623979, 0x759AF34B, 0x75D31A60, 0x760AAE72, 0x7641AF3C, 0x76781C79,
    0x76ADF5E6, 0x76E33B3E, 0x7717EC41, 0x774C08AB, 0x777F903B, 0x77B282B3, 0x77E4DFD1, 0x7816A758,
    0x7847D909, 0x787874A6, 0x78A879F4, 0x78D7E8B5, 0x7906C0AF, 0x793501A8, 0x7962AB66, 0x798FBDB0,
    0x79BC384D, 0x79E81B06, 0x7A1365A4, 0x7A3E17F2, 0x7A6831B9, 0x7A91B2C7, 0x7ABA9AE6, 0x7AE2E9E3,
    0x7B0A9F8D, 0x7B31BBB2, 0x7B583E20, 0x7B7E26A9, 0x7BA3751D, 0x7BC8294C, 0x7BEC430A, 0x7C0FC229,
    0x7C32A67D, 0x7C54EFDB, 0x7C769E17, 0x7C97B108, 0x7CB82885, 0x7CD80464, 0x7CF7447E, 0x7D15E8AD,
    0x7D33F0C9, 0x7D515CAE, 0x7D6E2C37, 0x7D8A5F3F, 0x7DA5F5A4, 0x7DC0EF44, 0x7DDB4BFB, 0x7DF50BAB,
    0x7E0E2E32, 0x7E26B371, 0x7E3E9B49, 0x7E55E59D, 0x7E6C9250, 0x7E82A146, 0x7E981262, 0x7EACE58A,
    0x7EC11AA4, 0x7ED4B197, 0x7EE7AA4B, 0x7EFA04A8, 0x7F0BC096, 0x7F1CDE00, 0x7F2D5CD1, 0x7F3D3CF3,
    0x7F4C7E53, 0x7F5B20DF, 0x7F692483, 0x7F76892E, 0x7F834ED0, 0x7F8F7558, 0x7F9AFCB8, 0x7FA5E4E1,
    0x7FB02DC5, 0x7FB9D758, 0x7FC2E18E, 0x7FCB4C5A, 0x7FD317B4, 0x7FDA4390, 0x7FE0CFE7, 0x7FE6BCAF,
    0x7FEC09E2, 0x7FF0B779, 0x7FF4C56E, 0x7FF833BD, 0x7FFB025F, 0x7FFD3153, 0x7FFEC096, 0x7FFFB025,
    0x80000000, 0x7FFFB025,
};

namespace {

// The arctangent polynomial in 7.25 fixed point: a start value and, per step,
// a node and a coefficient (Newton form, nodes 0.9 .. 0).
constexpr int32_t kAtanStart = static_cast<int32_t>(0xFE34E3A5u);
struct AtanStep {
  int32_t node;
  int32_t coefficient;
  // The coefficient in 7.25 fixed point and half a unit for the rounding, so
  // that a step is one multiply, add and shift.
  constexpr int64_t Bias() const { return (int64_t{coefficient} << 25) + (int64_t{1} << 24); }
};
constexpr AtanStep kAtanSteps[10] = {
    {0x01CCCCCC, static_cast<int32_t>(0xFCEB901Au)},
    {0x01666666, 0x0A44F19D},
    {0x01000000, static_cast<int32_t>(0xF59CAB63u)},
    {0x00999999, static_cast<int32_t>(0xF9C12219u)},
    {0x00333333, 0x16BC31BB},
    {0x00051EB8, 0x00440D74},
    {0x00008312, static_cast<int32_t>(0xD9CD8811u)},
    {0x00004189, static_cast<int32_t>(0xFFFA2214u)},
    {0x00000D1B, 0x72977063},
    {0x00000000, 0x00000000},
};

int32_t ClampFrac(int32_t frac) {
  return frac < 0 ? 0 : (frac > 20 ? 20 : frac);
}

// Degree constants with `frac` fraction bits, from their 20-bit forms.
int32_t Degrees(uint32_t value20, int32_t frac) {
  return static_cast<int32_t>(value20 >> (20 - frac));
}
constexpr uint32_t k90 = 0x05A00000;
constexpr uint32_t k180 = 0x0B400000;
constexpr uint32_t k270 = 0x10E00000;
constexpr uint32_t k360 = 0x16800000;

// 90 or 180 degrees as a result with fracOut bits, rounded.
int32_t DegreesOut(uint32_t value20, int32_t fracOut) {
  if (fracOut >= 20) return static_cast<int32_t>(value20 << (fracOut - 20));
  return static_cast<int32_t>((value20 + (1u << (19 - fracOut))) >> (20 - fracOut));
}

// p / 2^n rounded half up: the shifted product plus the last bit shifted out,
// which is the same as adding half before shifting (every product here is far
// below 2^62, so the sum cannot overflow).
int64_t RoundShift(int64_t p, int32_t n) {
  if (n <= 0) return p;
  return (p + (int64_t{1} << (n - 1))) >> n;
}

int32_t Negate(int32_t v) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// Reduces into one turn. A negative angle gets whole turns added until it is
// positive, so a negative multiple of a turn lands on a full turn rather than
// on 0; both callers treat the two alike. 64-bit so INT32_MIN is fine.
int32_t ReduceAngle(int32_t angle, int32_t turn) {
  int64_t a = angle;
  if (a >= turn) a %= turn;
  if (a < 0) a += (-a / turn + 1) * turn;
  return static_cast<int32_t>(a);
}

}  // namespace

namespace {

// The kernels' bodies take fractions already clamped. They are forced inline
// so the public entry points can instantiate them with the 16/16 every caller
// uses, where the shifts and degree constants fold away; the arithmetic is
// the same code either way.
[[gnu::always_inline]] inline int32_t SineBody(int32_t angle, int32_t fracIn, int32_t fracOut) {
  // The table covers 0..90 degrees only.
  const int32_t right = Degrees(k90, fracIn);
  if (angle < 0) angle = 0;
  if (angle > right) angle = right;
  const int32_t d = fracIn - 2;
  uint32_t index;
  int64_t frac;
  if (d >= 0) {
    index = (static_cast<uint32_t>(angle) >> d) & 0x1FF;
    frac = angle - static_cast<int64_t>(index << d);
  } else {
    index = (static_cast<uint32_t>(angle) << -d) & 0x1FF;
    frac = 0;
  }
  const uint32_t lo = kSineTable[index];
  const uint32_t hi = kSineTable[index + 1];
  uint32_t v;
  if (hi >= lo) {
    v = lo + static_cast<uint32_t>(RoundShift(static_cast<int64_t>(hi - lo) * frac, d));
  } else {
    v = lo - static_cast<uint32_t>(RoundShift(static_cast<int64_t>(lo - hi) * frac, d));
  }
  return static_cast<int32_t>((static_cast<uint64_t>(v) + (1u << (30 - fracOut))) >> (31 - fracOut));
}

[[gnu::always_inline]] inline int32_t SinBody(int32_t reduced, int32_t fracIn, int32_t fracOut) {
  const int32_t d180 = Degrees(k180, fracIn);
  const int32_t d90 = Degrees(k90, fracIn);
  int32_t f = reduced % d180;
  if (f > d90) f = d180 - f;
  const int32_t s = SineBody(f, fracIn, fracOut);
  return reduced >= d180 ? Negate(s) : s;
}

[[gnu::always_inline]] inline int32_t CosBody(int32_t reduced, int32_t fracIn, int32_t fracOut) {
  const int32_t d90 = Degrees(k90, fracIn);
  const int32_t d180 = Degrees(k180, fracIn);
  const int32_t d270 = Degrees(k270, fracIn);
  if (reduced < d90) return SineBody(d90 - reduced, fracIn, fracOut);
  if (reduced < d270) {
    int32_t g = reduced - d90;
    if (g > d90) g = d180 - g;
    return Negate(SineBody(g, fracIn, fracOut));
  }
  return SineBody(reduced - d270, fracIn, fracOut);
}

[[gnu::always_inline]] inline int32_t AtanBody(int32_t x, int32_t fracIn, int32_t fracOut) {
  const int32_t one = 1 << fracIn;
  if (x < 0) x = 0;
  if (x > one) x = one;
  const int32_t x25 = x << (25 - fracIn);
  // Each step is d * (x - node) rounded back to 7.25, plus the coefficient,
  // wrapped to 32 bits. For every x25 reachable here (multiples of 32 in
  // 0..2^25) no partial result leaves the 32-bit range, so the wrap never
  // acts and d can stay in 64 bits with the coefficient added before the
  // shift: a shorter chain, the same bits.
  int64_t d = kAtanStart;
#pragma GCC unroll 10
  for (const AtanStep& step : kAtanSteps) {
    d = (d * (x25 - step.node) + step.Bias()) >> 25;
  }
  // fracOut <= 20 < 25: round to the requested bits.
  return static_cast<int32_t>((d + (1 << (24 - fracOut))) >> (25 - fracOut));
}

bool Common(int32_t fracIn, int32_t fracOut) {
  return fracIn == 16 && fracOut == 16;
}

}  // namespace

int32_t SineKernel(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return SineBody(angle, 16, 16);
  return SineBody(angle, fracIn, fracOut);
}

int32_t FixedSin(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return SinBody(ReduceAngle(angle, Degrees(k360, 16)), 16, 16);
  return SinBody(ReduceAngle(angle, Degrees(k360, fracIn)), fracIn, fracOut);
}

int32_t FixedCos(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return CosBody(ReduceAngle(angle, Degrees(k360, 16)), 16, 16);
  return CosBody(ReduceAngle(angle, Degrees(k360, fracIn)), fracIn, fracOut);
}

void FixedSinCos(int32_t angle, int32_t fracIn, int32_t fracOut, int32_t& sine, int32_t& cosine) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) {
    const int32_t reduced = ReduceAngle(angle, Degrees(k360, 16));
    sine = SinBody(reduced, 16, 16);
    cosine = CosBody(reduced, 16, 16);
    return;
  }
  const int32_t reduced = ReduceAngle(angle, Degrees(k360, fracIn));
  sine = SinBody(reduced, fracIn, fracOut);
  cosine = CosBody(reduced, fracIn, fracOut);
}

int32_t AtanKernel(int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return AtanBody(x, 16, 16);
  return AtanBody(x, fracIn, fracOut);
}

namespace {

// FixedDivShift(1 << 16, m, 16), 2^32 / m rounded half up, for 2^16 < m <=
// INT32_MAX: the quotient is below 2^16, so a 32-bit division of 2^32 - 1
// does, leaving r one short of the true remainder. r == m (m divides 2^32)
// rounds up to the right quotient, and no m in range gives a half.
inline int32_t Reciprocal16(uint32_t m) {
  const uint32_t q = 0xFFFFFFFFu / m;
  const uint32_t r = 0xFFFFFFFFu - q * m + 1;  // 1..m
  return static_cast<int32_t>(r >= m - r ? q + 1 : q);
}

[[gnu::always_inline]] inline int32_t AtanFull(int32_t x, int32_t fracIn, int32_t fracOut) {
  const int32_t one = 1 << fracIn;
  const int32_t m = x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x);
  int32_t result;
  if (m > one) {
    // atan(m) = 90 - atan(1/m) keeps the polynomial inside 0..1.
    const int32_t inverse =
        fracIn == 16 ? Reciprocal16(static_cast<uint32_t>(m)) : FixedDivShift(one, m, fracIn);
    result = DegreesOut(k90, fracOut) - AtanBody(inverse, fracIn, fracOut);
  } else {
    result = AtanBody(m, fracIn, fracOut);
  }
  return x < 0 ? -result : result;
}

[[gnu::always_inline]] inline int32_t Atan2Body(int32_t y, int32_t x, int32_t fracIn, int32_t fracOut) {
  if (x == 0) return y >= 0 ? DegreesOut(k90, fracOut) : -DegreesOut(k90, fracOut);
  const int32_t t = AtanFull(FixedDivShift(y, x, fracIn), fracIn, fracOut);
  if (x > 0) return t;
  return y < 0 ? t - DegreesOut(k180, fracOut) : t + DegreesOut(k180, fracOut);
}

}  // namespace

int32_t FixedAtan(int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return AtanFull(x, 16, 16);
  return AtanFull(x, fracIn, fracOut);
}

int32_t FixedAtan2(int32_t y, int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = ClampFrac(fracIn);
  fracOut = ClampFrac(fracOut);
  if (Common(fracIn, fracOut)) return Atan2Body(y, x, 16, 16);
  return Atan2Body(y, x, fracIn, fracOut);
}
