// Fast paths of the fills against their plain references on seeded random
// inputs: smoothed runs whose 3-bit fractions are 0 at every pixel (copied
// without weighing), at and just past the limit where the weighing starts
// again, also through whole fills, clipped and repeated; clipped unsmoothed
// fills whose inside goes straight to the direct copier; and the run blend
// of one colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/FillRecord.h"
#include "graphics/raster/PixelTestTarget.h"
#include "graphics/raster/RandomBitmap.h"

namespace {

// A run of n pixels inside the bitmap on an unchanging row: whole-pixel
// steps q (mirrored too) plus a small remainder, a start whose fraction
// keeps every pixel below 1/8 (or, for `past`, one unit beyond it at the
// last pixel), and a row fraction of 0 (or 1/8 for `past`).
bool MakeRun(std::mt19937& rng, SamplerBlock& s, int32_t n, bool past, int32_t* bx, int32_t* by) {
  static constexpr int32_t kWhole[] = {1, 1, 1, 0, -1, 2, 3};
  const int32_t q = kWhole[rng() % 7];
  const int32_t r = rng() % 3 == 0 ? 0 : static_cast<int32_t>(rng() % (0x2000 / n + 1));
  s.stepX = q * 0x10000 + r;
  s.stepY = 0;
  const int64_t spread = int64_t{r} * (n - 1);
  if (spread >= 0x2000) return false;
  int32_t frac = static_cast<int32_t>(rng() % static_cast<uint32_t>(0x2000 - spread));
  if (past) frac = static_cast<int32_t>(0x2000 - spread);  // the last pixel reaches fraction 1/8
  const int64_t cols = s.width, rows = s.height;
  for (int tries = 0; tries < 20; ++tries) {
    const int64_t px = static_cast<int64_t>(rng() % static_cast<uint32_t>(cols));
    const int64_t x = (px << 16) + frac;
    const int64_t ex = x + int64_t{s.stepX} * (n - 1);
    if (ex < 0 || ex >= cols << 16) continue;
    const int64_t py = static_cast<int64_t>(rng() % static_cast<uint32_t>(rows));
    *bx = static_cast<int32_t>(x);
    *by = static_cast<int32_t>((py << 16) + (past && rng() % 2 ? 0x2000 : rng() % 0x2000));
    return true;
  }
  return false;
}

TEST(FillUnweightedDiff, SamplersAndCopiersMatchThePlainFormula) {
  std::mt19937 rng(0x0DD5EED);
  const int32_t sizes[][2] = {{1, 1}, {1, 5}, {7, 1}, {2, 3}, {40, 9}, {300, 4}};
  int checked = 0;
  for (int32_t format : kSampledFormats) {
    for (const auto& size : sizes) {
      RandomBitmap bm(rng, format, size[0], size[1]);
      for (bool opaque : {true, false}) {
        const BitmapSampler reference = SmoothedSamplerVariant(format, opaque, kSmoothedReference);
        const DirectCopier copier = SmoothedCopierTo32(format, opaque);
        for (int trial = 0; trial < 80; ++trial) {
          const int32_t n = 1 + static_cast<int32_t>(rng() % (trial % 4 == 0 ? 300 : 9));
          const bool past = trial % 5 == 4;
          int32_t bx = 0, by = 0;
          if (!MakeRun(rng, bm.block, n, past, &bx, &by)) continue;
          std::vector<Color16> want(n);
          reference(&bm.block, bx, by, n, want.data());
          for (int32_t variant : {kSmoothedPortable, kSmoothedSse2}) {
            const BitmapSampler fast = SmoothedSamplerVariant(format, opaque, variant);
            if (!fast) continue;  // SSE2 not built here
            std::vector<Color16> got(n);
            fast(&bm.block, bx, by, n, got.data());
            for (int32_t i = 0; i < n; ++i)
              ASSERT_TRUE(SameColor(want[i], got[i]))
                  << format << " " << size[0] << "x" << size[1] << " opaque " << opaque << " variant "
                  << variant << " trial " << trial << " pixel " << i;
          }
          if (copier) {
            PixelTestTarget t(kTarget32Bit, n + 3, 1);
            copier(&bm.block, bx, by, n, t.Row(0), 3, 0);
            for (int32_t i = 0; i < n; ++i) {
              const uint8_t* p = t.Row(0) + 4 * (3 + i);
              // Sampled lanes are below 256: the writer stores them as they are.
              ASSERT_EQ(p[0], want[i].blue) << format << " trial " << trial << " pixel " << i;
              ASSERT_EQ(p[1], want[i].green);
              ASSERT_EQ(p[2], want[i].red);
              ASSERT_EQ(p[3], want[i].alpha);
            }
            ASSERT_EQ(std::memcmp(t.Row(0), "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
            ASSERT_TRUE(t.CanariesIntact());
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1200);
}

// Whole fills at 1:1 scale that are still smoothed (a small skew keeps the
// mapping from counting as unrotated 1:1), at whole and fractional offsets,
// clipped and repeated, opaque and transparent: the fast routines against
// the same fill forced onto the plain sampler and the writer.
TEST(FillUnweightedDiff, UnscaledFillsMatchThePlainSampler) {
  std::mt19937 rng(0x1DE47);
  int checked = 0;
  for (int32_t format : kSampledFormats) {
    RandomBitmap bm(rng, format, 5 + static_cast<int32_t>(rng() % 30), 3 + static_cast<int32_t>(rng() % 10));
    for (int trial = 0; trial < 32; ++trial) {
      const bool clipped = trial & 1, transparent = trial & 2;
      PixelTestTarget fast(kTarget32Bit, 80, 6), plain(kTarget32Bit, 80, 6);
      FillRecord a, b;
      Matrix m;
      m.a = trial & 4 ? 0x10000 : -0x10000;
      m.b = 0;
      m.c = trial & 8 ? 1 : static_cast<int32_t>(rng() % 0x400) - 0x200;
      m.d = 0x10000;
      // Whole pixels, or a fraction below 1/8, or any fraction.
      const int32_t fraction =
          trial & 16 ? static_cast<int32_t>(rng() % 0x10000) : static_cast<int32_t>(rng() % 0x2000);
      m.tx = (static_cast<int32_t>(rng() % 60) - 30) * 0x10000 + (trial % 3 ? fraction : 0);
      m.ty = (static_cast<int32_t>(rng() % 20) - 10) * 0x10000 + (trial % 3 == 1 ? fraction : 0);
      for (FillRecord* f : {&a, &b}) {
        PixelContext& c = (f == &a ? fast : plain).context;
        c.smoothingAllowed = true;
        f->Init(&c);
        f->kind = FillRecord::kBitmap;
        f->transparent = transparent;
        f->bitmap.buffer = &bm.buffer;
        f->bitmap.flags = clipped ? FillRecord::kBitmapClipped : 0;
        f->bitmap.inverse = m;
        f->Prepare();
        ASSERT_TRUE(f->prepared);
        ASSERT_TRUE(f->bitmap.smoothed);
      }
      b.bitmap.sampler = SmoothedSamplerVariant(format, !transparent, kSmoothedReference);
      b.bitmap.smoothedCopier = nullptr;
      for (int32_t y = 0; y < 6; ++y) {
        fast.SelectRow(y);
        plain.SelectRow(y);
        const int32_t x0 = static_cast<int32_t>(rng() % 10), x1 = 65 + static_cast<int32_t>(rng() % 15);
        a.spanRoutine(&a, x0, x1);
        b.spanRoutine(&b, x0, x1);
        ASSERT_EQ(std::memcmp(fast.Row(y), plain.Row(y), fast.RowBytes()), 0) << format << " trial " << trial;
        std::vector<Color16> ca(x1 - x0, Color16{40, 80, 120, 160}), cb = ca;
        a.composeRoutine(&a, x0, x1, ca.data());
        b.composeRoutine(&b, x0, x1, cb.data());
        for (int32_t i = 0; i < x1 - x0; ++i) ASSERT_TRUE(SameColor(ca[i], cb[i])) << format << " trial " << trial;
        ++checked;
      }
      EXPECT_TRUE(fast.CanariesIntact());
      a.ReleaseCache();
      b.ReleaseCache();
    }
  }
  EXPECT_EQ(checked, 3 * 32 * 6);
}

// Unsmoothed clipped fills on 32-bit rows, whose runs inside the bitmap go
// straight to the direct copier: against the same fill without a copier
// (point sampler and writer), for runs inside, across and beyond the
// bitmap, longer than one 256-pixel piece too. Steps are whole pixels or
// far from them, where the block copy and the point sampler agree.
TEST(FillUnweightedDiff, ClippedCopiedFillsMatchTheSampler) {
  std::mt19937 rng(0xC11B);
  int checked = 0;
  for (int32_t format : kSampledFormats) {
    RandomBitmap bm(rng, format, 20 + static_cast<int32_t>(rng() % 300), 2 + static_cast<int32_t>(rng() % 6));
    for (int trial = 0; trial < 40; ++trial) {
      PixelTestTarget fast(kTarget32Bit, 400, 3), plain(kTarget32Bit, 400, 3);
      FillRecord a, b;
      Matrix m;
      static constexpr int32_t kSteps[] = {0x10000, 0x10000, -0x10000, 0x18000, 0x9000, -0x20000};
      m.a = kSteps[trial % 6];
      m.b = trial % 7 == 3 ? 0x800 : 0;
      m.c = trial % 4 == 1 ? static_cast<int32_t>(rng() % 0x4000) - 0x2000 : 0;
      m.d = 0x10000;
      m.tx = static_cast<int32_t>(rng() % (600u << 16)) - (300 << 16);
      m.ty = static_cast<int32_t>(rng() % (8u << 16)) - (2 << 16);
      for (FillRecord* f : {&a, &b}) {
        PixelContext& c = (f == &a ? fast : plain).context;
        f->Init(&c);
        f->kind = FillRecord::kBitmap;
        f->bitmap.buffer = &bm.buffer;
        f->bitmap.flags = FillRecord::kBitmapClipped;
        f->bitmap.inverse = m;
        f->Prepare();
        ASSERT_TRUE(f->prepared);
        ASSERT_FALSE(f->bitmap.smoothed);
      }
      ASSERT_NE(a.bitmap.copier, nullptr);
      b.bitmap.copier = nullptr;
      for (int32_t y = 0; y < 3; ++y) {
        fast.SelectRow(y);
        plain.SelectRow(y);
        const int32_t x0 = static_cast<int32_t>(rng() % 200),
                      x1 = x0 + 1 + static_cast<int32_t>(rng() % (400 - x0));
        a.spanRoutine(&a, x0, x1);
        b.spanRoutine(&b, x0, x1);
        ASSERT_EQ(std::memcmp(fast.Row(y), plain.Row(y), fast.RowBytes()), 0) << format << " trial " << trial;
        ++checked;
      }
      EXPECT_TRUE(fast.CanariesIntact());
      a.ReleaseCache();
      b.ReleaseCache();
    }
  }
  EXPECT_EQ(checked, 3 * 40 * 3);
}

// One colour over a run, for every length up to 19 and for the alphas at
// the ends of the range (0: the buffer kept whole; 255; 256 and above: the
// colour alone), over lanes of any value: the run blend against BlendOver.
TEST(FillUnweightedDiff, ColourRunBlendMatchesBlendOver) {
  std::mt19937 rng(0xB1E4D);
  auto lane = [&] { return static_cast<uint16_t>(rng() % 3 ? rng() % 256 : rng() % 65536); };
  for (uint16_t alpha : {0, 1, 2, 127, 128, 254, 255, 256, 300, 65535}) {
    for (int32_t n = 0; n < 20; ++n) {
      Color16 colour{lane(), lane(), lane(), alpha};
      if (n % 2)
        colour = Color16{static_cast<uint16_t>(rng() % 256), static_cast<uint16_t>(rng() % 256),
                         static_cast<uint16_t>(rng() % 256), alpha};
      // A guard pixel on each side must stay as it was.
      std::vector<Color16> buffer(n + 2);
      for (Color16& c : buffer) c = Color16{lane(), lane(), lane(), lane()};
      std::vector<Color16> want = buffer;
      for (int32_t i = 1; i <= n; ++i) want[i] = BlendOver(colour, buffer[i]);
      BlendColorRunOver(colour, buffer.data() + 1, n);
      for (int32_t i = 0; i < n + 2; ++i)
        ASSERT_TRUE(SameColor(want[i], buffer[i])) << alpha << " " << n << " " << i;
    }
  }
}

}  // namespace
