/*
 * Checks the reference-counted palette cache and the table that maps a 12-bit colour cell to a
 * palette index. The table is tested first on small palettes with known results, then against a
 * brute-force nearest search. The cache tests follow entries from Acquire through sharing to the
 * Release that destroys them, using an entry type that counts its hooks. Entry bytes run blue,
 * green, red, alpha throughout.
 */
#include "graphics/raster/PaletteCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"

namespace {

int Manhattan(const uint8_t* e, int r, int g, int b) {
  return std::abs(e[2] - r) + std::abs(e[1] - g) + std::abs(e[0] - b);
}
// The colour a 4-bit cell value stands for: 9 gives 144, but 15 gives 255 instead of 240, so that
// full intensity is matched exactly.
int Rep(int c) {
  return c == 15 ? 255 : 16 * c;
}

Palette BlackWhite(bool whiteFirst = false) {
  Palette p;
  p.count = 2;
  for (int k = 0; k < 4; ++k) p.entries[whiteFirst ? 0 : 1][k] = 255;
  p.entries[whiteFirst ? 1 : 0][3] = 255;
  return p;
}

TEST(PaletteCache, ColorCube) {
  Palette p;
  Palette::MakeColorCube(&p);
  EXPECT_EQ(p.count, 216);
  const uint8_t levels[6] = {0, 51, 102, 153, 204, 255};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k) {
        // The index is a base-6 number with blue as its highest digit: i, j, k = 1, 2, 3 gives
        // entry 51 with bytes 51, 102, 153.
        const uint8_t* e = p.entries[36 * i + 6 * j + k];
        EXPECT_EQ(e[0], levels[i]);
        EXPECT_EQ(e[1], levels[j]);
        EXPECT_EQ(e[2], levels[k]);
      }
}

TEST(PaletteCache, InverseTableOfBlackAndWhite) {
  uint8_t table[4096];
  PaletteEntry::BuildInverseTable(BlackWhite(), table);
  EXPECT_EQ(table[0x000], 0);
  EXPECT_EQ(table[0xFFF], 1);
  EXPECT_EQ(table[0x111], 0);
  // Cell (9, 9, 9) is reached by white at spread 6 and by black only at
  // spread 9; both distances are capped at 254, so white keeps it.
  EXPECT_EQ(table[0x999], 1);
  // With white first, cell (8, 8, 8) goes to white (reached at spread 7).
  PaletteEntry::BuildInverseTable(BlackWhite(true), table);
  EXPECT_EQ(table[0x888], 0);
  EXPECT_EQ(table[0x000], 1);
}

TEST(PaletteCache, InverseTableOfTheCubeIsNearest) {
  Palette p;
  Palette::MakeColorCube(&p);
  uint8_t table[4096];
  PaletteEntry::BuildInverseTable(p, table);
  for (int cell = 0; cell < 4096; ++cell) {
    const int r = Rep(cell >> 8), g = Rep((cell >> 4) & 15), b = Rep(cell & 15);
    int best = 1 << 30;
    for (int j = 0; j < p.count; ++j) best = std::min(best, Manhattan(p.entries[j], r, g, b));
    // Distances are compared, not indices, because equally near entries are all correct. Cell
    // 0x9A3 stands for red 144, green 160, blue 48; its nearest entry 153, 153, 51 is 9 + 7 + 3 =
    // 19 away.
    ASSERT_EQ(Manhattan(p.entries[table[cell]], r, g, b), best) << cell;
  }
}

struct CountingEntry : PaletteEntry {
  static int created, destroyed;
  void CreateHook() override { ++created; }
  void DestroyHook() override { ++destroyed; }
};
int CountingEntry::created = 0;
int CountingEntry::destroyed = 0;

PaletteEntry* NewCounting() {
  void* m = AllocMem(sizeof(CountingEntry));
  return m ? new (m) CountingEntry() : nullptr;
}
// Counterpart of the placement new above: the destructor is called by hand and the memory goes
// back through FreeMem, matching AllocMem.
void DeleteCounting(PaletteEntry* e) {
  e->~PaletteEntry();
  FreeMem(e);
}

TEST(PaletteCache, AcquireSharesEqualPalettesIgnoringAlpha) {
  PaletteCache cache;
  cache.SetEntryFactory({NewCounting, DeleteCounting});
  // The counters are static and outlive a test, so they start from zero here.
  CountingEntry::created = CountingEntry::destroyed = 0;
  Palette a = BlackWhite();
  Palette b = a;
  b.entries[1][3] = 17;  // differs only in alpha
  PaletteEntry* ea = cache.Acquire(&a, false);
  ASSERT_NE(ea, nullptr);
  EXPECT_EQ(ea->refCount, 1);
  EXPECT_EQ(ea->inverseTable[0xFFF], 1);
  EXPECT_EQ(cache.Acquire(&b, false), ea);
  EXPECT_EQ(ea->refCount, 2);
  // With true as the second argument an equal palette already in the cache is not shared.
  PaletteEntry* forced = cache.Acquire(&a, true);
  ASSERT_NE(forced, nullptr);
  EXPECT_NE(forced, ea);
  EXPECT_EQ(cache.first, forced);  // newest first
  EXPECT_EQ(cache.count, 2);
  EXPECT_EQ(CountingEntry::created, 2);
  Palette c = a;
  c.entries[1][0] = 254;
  PaletteEntry* ec = cache.Acquire(&c, false);
  EXPECT_NE(ec, ea);
  // Set by hand so that the last Release of ec has a current entry to clear.
  cache.current = ec;

  // Release returns the references left; the entry is destroyed when that reaches 0.
  EXPECT_EQ(cache.Release(ea), 1);
  EXPECT_EQ(cache.Release(ea), 0);
  EXPECT_EQ(CountingEntry::destroyed, 1);
  EXPECT_EQ(cache.Release(ec), 0);
  EXPECT_EQ(cache.current, nullptr);
  EXPECT_EQ(cache.Release(nullptr), 0);
  EXPECT_EQ(cache.count, 1);
  EXPECT_EQ(cache.first, forced);
  EXPECT_EQ(cache.Release(forced), 0);
  EXPECT_EQ(cache.first, nullptr);
  EXPECT_EQ(CountingEntry::destroyed, 3);
}

TEST(PaletteCache, AcquireRefusesEmptyPalettesAndMemoryFailure) {
  PaletteCache cache;
  Palette empty;
  EXPECT_EQ(cache.Acquire(&empty, false), nullptr);
  EXPECT_EQ(cache.Acquire(nullptr, false), nullptr);
  Palette bad = BlackWhite();
  bad.count = 300;
  EXPECT_EQ(cache.Acquire(&bad, false), nullptr);
  Palette p = BlackWhite();
  AllocFailAfter(0);
  EXPECT_EQ(cache.Acquire(&p, false), nullptr);
  // The failure setting is global, so it is switched off again before the test ends.
  AllocFailAfter(-1);
  EXPECT_EQ(cache.count, 0);
}

TEST(PaletteCache, LivesInTheCoreGlobals) {
  CoreGlobals globals;
  globals.Init();
  PaletteCache* cache = PaletteCache::Get(globals);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(PaletteCache::Get(globals), cache);
  Palette p = BlackWhite();
  ASSERT_NE(cache->Acquire(&p, false), nullptr);
  // The last Release frees the cache and its entry (the leak checker sees it).
  globals.Release();
  EXPECT_EQ(globals.Slot(CoreSlot::PaletteCache), nullptr);
}

}  // namespace
