// The fast smoothed samplers, the smoothed 32-bit copiers and the 32-bit
// writer against the plain per-pixel routines, on seeded random bitmaps and
// matrices: every output must be identical.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/FillRecord.h"
#include "graphics/raster/PixelTestTarget.h"
#include "graphics/raster/RandomBitmap.h"

namespace {

// Only the length of x is walked, so y must hold at least as many pixels. Two empty runs count as
// equal.
bool SameRun(const std::vector<Color16>& x, const std::vector<Color16>& y) {
  for (size_t i = 0; i < x.size(); ++i)
    if (!SameColor(x[i], y[i])) return false;
  return true;
}

// Steps are 16.16 fixed point and stay below three pixels either way, since 0x30000 is 3.0 and the
// modulo excludes it. One draw in six takes the mirrored branch and four in six the positive one.
int32_t RandomStep(std::mt19937& rng) {
  // Up- and down-scaling, mirrored, and now and then exactly zero.
  switch (rng() % 6) {
    case 0:
      return 0;
    case 1:
      return -static_cast<int32_t>(rng() % 0x30000);
    default:
      return static_cast<int32_t>(rng() % 0x30000);
  }
}

// Runs of the given length that stay inside the bitmap from a random start.
bool InsideRun(std::mt19937& rng, const SamplerBlock& s, int32_t n, int32_t* bx, int32_t* by) {
  // Bitmap size in 16.16, held in 64 bits so that the end position computed below cannot wrap.
  const int64_t W = int64_t{s.width} << 16, H = int64_t{s.height} << 16;
  for (int tries = 0; tries < 20; ++tries) {
    const int64_t x = static_cast<int64_t>(rng() % static_cast<uint32_t>(W));
    const int64_t y = static_cast<int64_t>(rng() % static_cast<uint32_t>(H));
    // The step is constant, so positions move in one direction only and the first and last pixel
    // bound the run. With width 9 (W = 0x90000), x = 0x10000 and step 0x18000, five pixels end at
    // 0x70000, inside; seven end at 0xA0000, outside.
    const int64_t ex = x + int64_t{s.stepX} * (n - 1), ey = y + int64_t{s.stepY} * (n - 1);
    if (ex >= 0 && ex < W && ey >= 0 && ey < H) {
      *bx = static_cast<int32_t>(x);
      *by = static_cast<int32_t>(y);
      return true;
    }
  }
  // Some runs can never fit, such as two pixels at step 0x10000 in a bitmap one pixel wide. The
  // tries are therefore bounded, and on failure bx and by keep the caller's values.
  return false;
}

// The reference sampler and each fast variant get the same block, start and length, and their
// outputs are compared lane by lane. The seed is fixed, so a failing trial number can be
// reproduced.
TEST(FillSamplerDiff, FastSmoothedSamplersMatchThePlainFormula) {
  std::mt19937 rng(0x5EED0006);
  const int32_t sizes[][2] = {{1, 1}, {1, 7}, {9, 1}, {2, 2}, {17, 5}, {64, 33}};
  int checked = 0;
  for (int32_t format : kSampledFormats) {
    for (const auto& size : sizes) {
      RandomBitmap bm(rng, format, size[0], size[1]);
      for (bool opaque : {true, false}) {
        const BitmapSampler reference = SmoothedSamplerVariant(format, opaque, kSmoothedReference);
        ASSERT_NE(reference, nullptr);
        for (int32_t variant : {kSmoothedPortable, kSmoothedSse2}) {
          const BitmapSampler fast = SmoothedSamplerVariant(format, opaque, variant);
          if (!fast) continue;  // SSE2 not built here
          for (int trial = 0; trial < 60; ++trial) {
            bm.block.stepX = RandomStep(rng);
            // Even trials keep the source row constant, odd ones may walk across rows too.
            bm.block.stepY = trial % 2 ? RandomStep(rng) : 0;
            const int32_t n = 1 + static_cast<int32_t>(rng() % 300);
            int32_t bx = 0, by = 0;
            // Every fifth trial skips the search and takes a start anywhere within about 2048
            // pixels of the origin (32 bits shifted down by 4, in 16.16). A run for which no
            // inside start was found does the same.
            if (trial % 5 == 4 || !InsideRun(rng, bm.block, n, &bx, &by)) {
              // Outside the bitmap: the fast samplers fall back on the guarded path.
              bx = static_cast<int32_t>(rng()) >> 4;
              by = static_cast<int32_t>(rng()) >> 4;
            }
            std::vector<Color16> want(n), got(n);
            reference(&bm.block, bx, by, n, want.data());
            fast(&bm.block, bx, by, n, got.data());
            ASSERT_TRUE(SameRun(want, got)) << format << " " << size[0] << "x" << size[1] << " opaque "
                                            << opaque << " variant " << variant << " trial " << trial;
            ++checked;
          }
        }
      }
    }
  }
  // One available variant alone gives 3 formats * 6 sizes * 2 opacities * 60 trials = 2160
  // comparisons. The bound fails the test if both variants were null and nothing was compared.
  EXPECT_GT(checked, 1000);
}

// No colour is prescribed for a missing palette; the variants only have to agree with the
// reference on it.
TEST(FillSamplerDiff, PaletteSamplersWithoutPaletteMatch) {
  std::mt19937 rng(17);
  RandomBitmap bm(rng, BitmapBuffer::kFormat8Bit, 8, 8);
  bm.block.palette = nullptr;
  bm.block.stepX = 0x9000;
  for (bool opaque : {true, false}) {
    std::vector<Color16> want(9);
    // Nine pixels from 0x1000 at step 0x9000 end at 0x49000, column 4 of 8, so horizontally the
    // run stays inside the bitmap.
    SmoothedSamplerVariant(3, opaque, kSmoothedReference)(&bm.block, 0x1000, 0x20000, 9, want.data());
    for (int32_t variant : {kSmoothedPortable, kSmoothedSse2}) {
      const BitmapSampler fast = SmoothedSamplerVariant(3, opaque, variant);
      if (!fast) continue;
      std::vector<Color16> got(9);
      fast(&bm.block, 0x1000, 0x20000, 9, got.data());
      EXPECT_TRUE(SameRun(want, got)) << variant;
    }
  }
}

// What the 32-bit writer stores for a Color16: each lane clamped to 255.
void ExpectWritten(const uint8_t* p, const Color16& c) {
  // The comparison is made on 16 bits, before the cast. A bare cast would turn 300 into 44 instead
  // of 255.
  auto lane = [](uint16_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); };
  // Bytes in memory run blue, green, red, alpha.
  EXPECT_EQ(p[0], lane(c.blue));
  EXPECT_EQ(p[1], lane(c.green));
  EXPECT_EQ(p[2], lane(c.red));
  EXPECT_EQ(p[3], lane(c.alpha));
}

// The copier goes from bitmap to row in one call. Its bytes must equal what the reference sampler
// yields for the same run after the writer's clamping.
TEST(FillSamplerDiff, SmoothedCopiersWriteWhatSamplerAndWriterWould) {
  std::mt19937 rng(0xC0FFEE);
  for (int32_t format : kSampledFormats) {
    RandomBitmap bm(rng, format, 23, 11);
    for (bool opaque : {true, false}) {
      const DirectCopier copier = SmoothedCopierTo32(format, opaque);
      // A format and opacity pair that has no copier is skipped.
      if (!copier) continue;
      const BitmapSampler reference = SmoothedSamplerVariant(format, opaque, kSmoothedReference);
      for (int trial = 0; trial < 80; ++trial) {
        bm.block.stepX = RandomStep(rng);
        bm.block.stepY = trial % 2 ? RandomStep(rng) : 0;
        // At most 40 pixels, starting at x no greater than 7, end at 47 and so fit the row of 48.
        const int32_t n = 1 + static_cast<int32_t>(rng() % 40);
        int32_t bx = 0, by = 0;
        if (trial % 7 == 6 || !InsideRun(rng, bm.block, n, &bx, &by)) {
          bx = static_cast<int32_t>(rng()) >> 8;
          by = static_cast<int32_t>(rng()) >> 8;
        }
        PixelTestTarget t(kTarget32Bit, 48, 1);
        const int32_t x = static_cast<int32_t>(rng() % 8);
        copier(&bm.block, bx, by, n, t.Row(0), x, 0);
        std::vector<Color16> want(n);
        reference(&bm.block, bx, by, n, want.data());
        for (int32_t i = 0; i < n; ++i) ExpectWritten(t.Row(0) + 4 * (x + i), want[i]);
        // The target is new in each trial, so pixels left of the run must still be zero.
        for (int32_t i = 0; i < x; ++i) EXPECT_EQ(std::memcmp(t.Row(0) + 4 * i, "\0\0\0\0", 4), 0);
        ASSERT_TRUE(t.CanariesIntact());
      }
    }
  }
}

TEST(FillSamplerDiff, Writer32ClampsEveryLane) {
  std::mt19937 rng(99);
  for (int32_t n : {1, 2, 3, 8, 31}) {
    PixelTestTarget t(kTarget32Bit, 40, 1);
    std::vector<Color16> in(n);
    for (Color16& c : in) {
      // Half the lanes in range, the rest anywhere up to 65535.
      auto lane = [&] { return static_cast<uint16_t>(rng() % 2 ? rng() % 256 : rng() % 65536); };
      c = Color16{lane(), lane(), lane(), lane()};
    }
    // The writer takes a start and an exclusive end in device pixels, while the input buffer is
    // indexed from 0. The longest run ends at 34, inside the 40 pixel row.
    t.context.writer(&t.context, 3, 3 + n, in.data());
    for (int32_t i = 0; i < n; ++i) ExpectWritten(t.Row(0) + 4 * (3 + i), in[i]);
    // The pixels directly before and after the run must still be zero, which catches a vector
    // store that spills over either end.
    EXPECT_EQ(std::memcmp(t.Row(0) + 4 * 2, "\0\0\0\0", 4), 0);
    EXPECT_EQ(std::memcmp(t.Row(0) + 4 * (3 + n), "\0\0\0\0", 4), 0);
    EXPECT_TRUE(t.CanariesIntact());
  }
}

// Whole fills, repeated and clipped, opaque and transparent, with and
// without a colour transform: the fast routines against the same fill
// forced onto the plain sampler and the writer.
TEST(FillSamplerDiff, BitmapFillsMatchThePlainSampler) {
  std::mt19937 rng(0xB17);
  // Both contexts draw on this one pool, so the fills release their caches in each trial before
  // FreeAll at the end.
  ChunkPool tables;
  tables.Init(FillRecord::kColorTableBytes, 8, true, 0x43584654);
  int checked = 0;
  for (int32_t format : kSampledFormats) {
    RandomBitmap bm(rng, format, 13 + static_cast<int32_t>(rng() % 20), 5 + static_cast<int32_t>(rng() % 20));
    for (int trial = 0; trial < 24; ++trial) {
      // The low three bits of the trial number give the eight combinations, each met three times
      // in 24 trials. Bit 3 matters only with a transform: trials 12 to 15 use an alpha multiplier
      // of 180, the other transformed ones 256.
      const bool clipped = trial & 1, transparent = trial & 2, transformed = trial & 4;
      PixelTestTarget fast(kTarget32Bit, 70, 4), plain(kTarget32Bit, 70, 4);
      FillRecord a, b;
      Matrix m;
      // Setting the low bit makes the value odd, so it is never 0 and never exactly 0x10000. The
      // smoothed assertion below depends on the mapping not being a plain 1:1 copy.
      m.a = RandomStep(rng) | 1;
      m.b = trial % 3 ? 0 : RandomStep(rng);
      m.c = static_cast<int32_t>(rng() % 0x20000) - 0x10000;
      m.d = 0x4000 + static_cast<int32_t>(rng() % 0x20000);
      m.tx = static_cast<int32_t>(rng() % (40 << 16)) - (20 << 16);
      m.ty = static_cast<int32_t>(rng() % (20 << 16)) - (10 << 16);
      // Both fills get the same bitmap, matrix and transform and differ only in the target they
      // draw on.
      for (FillRecord* f : {&a, &b}) {
        PixelContext& c = (f == &a ? fast : plain).context;
        c.smoothingAllowed = true;
        c.colorTablePool = &tables;
        f->Init(&c);
        f->kind = FillRecord::kBitmap;
        f->transparent = transparent;
        f->bitmap.buffer = &bm.buffer;
        f->bitmap.flags = clipped ? FillRecord::kBitmapClipped : 0;
        f->bitmap.inverse = m;
        if (transformed) {
          ColorTransform& t = f->bitmap.colorTransform;
          t.redMul = 200, t.greenAdd = 30, t.blueMul = 300, t.alphaMul = trial & 8 ? 180 : 256;
          t.UpdateFlags();
        }
        // Prepare comes after the fields it works from are set, and the results are asserted
        // before anything is drawn.
        f->Prepare();
        ASSERT_TRUE(f->prepared);
        ASSERT_TRUE(f->bitmap.smoothed);
      }
      // The replacement is made on the prepared fill, so b differs from a only in these two
      // fields. The sampler is asked for by opacity, hence the negated transparent flag.
      b.bitmap.sampler = SmoothedSamplerVariant(format, !transparent, kSmoothedReference);
      b.bitmap.smoothedCopier = nullptr;
      for (int32_t y = 0; y < 4; ++y) {
        fast.SelectRow(y);
        plain.SelectRow(y);
        // The ends are drawn once per row and used for both fills. Spans are 51 to 69 pixels long
        // and end at 69 at most, within the width of 70.
        const int32_t x0 = static_cast<int32_t>(rng() % 10), x1 = 60 + static_cast<int32_t>(rng() % 10);
        a.spanRoutine(&a, x0, x1);
        b.spanRoutine(&b, x0, x1);
        // The whole row is compared, so a stray store outside the span fails as well.
        ASSERT_EQ(std::memcmp(fast.Row(y), plain.Row(y), fast.RowBytes()), 0) << format << " trial " << trial;
        // The compose routines, over the same starting buffer.
        std::vector<Color16> ca(x1 - x0, Color16{40, 80, 120, 160}), cb = ca;
        // The compose buffer starts at index 0 for device pixel x0, so it needs x1 - x0 entries.
        a.composeRoutine(&a, x0, x1, ca.data());
        b.composeRoutine(&b, x0, x1, cb.data());
        ASSERT_TRUE(SameRun(ca, cb)) << format << " trial " << trial;
        ++checked;
      }
      EXPECT_TRUE(fast.CanariesIntact());
      a.ReleaseCache();
      b.ReleaseCache();
    }
  }
  tables.FreeAll();
  // An exact count, 288: three formats, 24 trials, four rows each.
  EXPECT_EQ(checked, 3 * 24 * 4);
}

// Any lane value, with alphas of 256 and more now and then.
Color16 RandomLanes(std::mt19937& rng) {
  auto lane = [&] { return static_cast<uint16_t>(rng() % 3 ? rng() % 256 : rng() % 65536); };
  Color16 c{lane(), lane(), lane(), lane()};
  // One colour in eight gets an alpha of 256 to 258, just past the 8-bit range, which the wide
  // draw above would seldom hit.
  if (rng() % 8 == 0) c.alpha = static_cast<uint16_t>(256 + rng() % 3);
  return c;
}

TEST(FillSamplerDiff, RunBlendsMatchBlendOver) {
  std::mt19937 rng(4242);
  for (int32_t n : {0, 1, 2, 5, 16, 33}) {
    std::vector<Color16> src(n), dst(n);
    for (int32_t i = 0; i < n; ++i) src[i] = RandomLanes(rng), dst[i] = RandomLanes(rng);
    std::vector<Color16> want(n);
    for (int32_t i = 0; i < n; ++i) want[i] = BlendOver(src[i], dst[i]);
    // Besides a separate output, the blend is run with the output laid over the source and over
    // the destination. In these cases a pixel must be read before its result is stored.
    std::vector<Color16> out(n), intoSrc = src, intoDst = dst;
    BlendRunOver(src.data(), dst.data(), out.data(), n);
    BlendRunOver(intoSrc.data(), dst.data(), intoSrc.data(), n);
    BlendRunOver(src.data(), intoDst.data(), intoDst.data(), n);
    EXPECT_TRUE(SameRun(want, out)) << n;
    EXPECT_TRUE(SameRun(want, intoSrc)) << n;
    EXPECT_TRUE(SameRun(want, intoDst)) << n;

    // One colour over the run, also as a solid fill's compose routine.
    const Color16 colour = RandomLanes(rng);
    for (int32_t i = 0; i < n; ++i) want[i] = BlendOver(colour, dst[i]);
    std::vector<Color16> direct = dst, composed = dst;
    BlendColorRunOver(colour, direct.data(), n);
    EXPECT_TRUE(SameRun(want, direct)) << n;
    PixelTestTarget t(kTarget32Bit, 40, 1);
    FillRecord f;
    f.Init(&t.context);
    f.color = colour;
    f.Prepare();
    // Device pixels 3 to 3 + n map to buffer entries 0 to n, and the result must equal the direct
    // run blend.
    f.composeRoutine(&f, 3, 3 + n, composed.data());
    EXPECT_TRUE(SameRun(want, composed)) << n;
  }
}

// Solid runs on 32-bit rows: every start and length, plain and highlighted.
TEST(FillSamplerDiff, Solid32RunsStoreTheirPatternOnly) {
  for (int32_t mode : {0, 2}) {
    // Starts 0 to 4 and lengths 0 to 12 cover each alignment to four pixels with short and longer
    // tails. The furthest end is 16 of 20 pixels.
    for (int32_t x0 = 0; x0 < 5; ++x0) {
      for (int32_t n = 0; n < 13; ++n) {
        PixelTestTarget t(kTarget32Bit, 20, 4);
        FillRecord f;
        f.Init(&t.context);
        f.color = C16(0x32, 0x64, 0xC8, 0xFF);
        f.highlightMode = mode;
        f.Prepare();
        t.SelectRow(1);
        f.spanRoutine(&f, x0, x0 + n);
        for (int32_t x = 0; x < 20; ++x) {
          const uint8_t* p = t.Row(1) + 4 * x;
          // Built from single bytes, so the value does not depend on the host's byte order. The
          // last byte is widened first because 0xFF << 24 does not fit an int. The colour 0x32,
          // 0x64, 0xC8, 0xFF gives 0xFFC86432.
          const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
          // Mode 2, row 1: pattern nibble 0xF (bits 11..8 of 0x7FDF): all the colour.
          const uint32_t want = x >= x0 && x < x0 + n ? 0xFFC86432u : 0u;
          EXPECT_EQ(v, want) << mode << " " << x0 << " " << n << " " << x;
        }
        EXPECT_TRUE(t.CanariesIntact());
      }
    }
  }
}

TEST(FillSamplerDiff, Reader32WidensEveryByte) {
  std::mt19937 rng(7);
  for (int32_t n : {1, 3, 4, 9, 21}) {
    PixelTestTarget t(kTarget32Bit, 30, 1);
    for (int32_t i = 0; i < 4 * 30; ++i) t.Row(0)[i] = static_cast<uint8_t>(rng());
    // One entry more than the run, preset to 1, 2, 3, 4 as a guard against writing too far.
    std::vector<Color16> got(n + 1, Color16{1, 2, 3, 4});
    t.context.reader(&t.context, 5, 5 + n, got.data());
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* p = t.Row(0) + 4 * (5 + i);
      EXPECT_TRUE(SameColor(got[i], C16(p[0], p[1], p[2], p[3]))) << n << " " << i;
    }
    EXPECT_TRUE(SameColor(got[n], C16(1, 2, 3, 4)));  // nothing past the run
  }
}

}  // namespace
