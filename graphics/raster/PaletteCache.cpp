// Inverse tables are built by growing a Manhattan neighbourhood around each
// palette colour's own cell, spread by spread, so each cell ends up with the
// nearest colour found at the smallest spread that reached it. That costs at
// most a few million cell visits, once per palette.
#include "graphics/raster/PaletteCache.h"

#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"

// Entry index is 36 * i + 6 * j + k, with i choosing the first byte, j the second and k the third.
// For i = 1, j = 2, k = 3 that is entry 51, holding 51, 102, 153 and alpha 255.
void Palette::MakeColorCube(Palette* palette) {
  static constexpr uint8_t kLevels[6] = {0, 51, 102, 153, 204, 255};
  *palette = Palette{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 6; ++k) {
        uint8_t* e = palette->entries[36 * i + 6 * j + k];
        e[0] = kLevels[i];
        e[1] = kLevels[j];
        e[2] = kLevels[k];
        e[3] = 255;
      }
  palette->count = 216;
}

// Alpha is not compared, so Acquire lets palettes that differ only in alpha share one entry, which
// keeps the alpha of the first. Order matters: the same colours in another order do not match.
bool Palette::SameColors(const Palette& a, const Palette& b) {
  if (a.count != b.count) return false;
  if (a.count < 0 || a.count > 256) return false;
  for (int32_t i = 0; i < a.count; ++i)
    if (a.entries[i][0] != b.entries[i][0] || a.entries[i][1] != b.entries[i][1] ||
        a.entries[i][2] != b.entries[i][2])
      return false;
  return true;
}

void PaletteEntry::BuildInverseTable(const Palette& palette, uint8_t* table) {
  // Cells no colour reaches keep index 0 rather than garbage.
  std::memset(table, 0, 4096);
  uint8_t distance[4096];
  // 255 marks a cell that no colour has reached; real distances are capped at 254 below so they
  // can't be mistaken for it.
  std::memset(distance, 255, sizeof(distance));
  int32_t unset = 4096;
  int32_t count = palette.count < 0 ? 0 : (palette.count > 256 ? 256 : palette.count);
  // Maps a 4-bit cell coordinate to the 8-bit level it stands for: 6 gives 96, but 15 gives 255
  // rather than 240, so full intensity matches exactly.
  auto rep = [](int c) { return c == 15 ? 255 : c * 16; };
  // The unset test runs only between spreads, so every colour gets its turn at the spread that
  // fills the last cell. Spread 15 covers the whole cube from anywhere, so one colour is enough to
  // fill the table.
  for (int s = 3; s <= 15 && unset > 0; ++s) {
    for (int32_t j = 0; j < count; ++j) {
      const int b = palette.entries[j][0], g = palette.entries[j][1], r = palette.entries[j][2];
      const int cr = r >> 4, cg = g >> 4, cb = b >> 4;
      const int r0 = cr - s < 0 ? 0 : cr - s, r1 = cr + s > 15 ? 15 : cr + s;
      const int g0 = cg - s < 0 ? 0 : cg - s, g1 = cg + s > 15 ? 15 : cg + s;
      const int b0 = cb - s < 0 ? 0 : cb - s, b1 = cb + s > 15 ? 15 : cb + s;
      for (int ri = r0; ri <= r1; ++ri) {
        const int dr = rep(ri) > r ? rep(ri) - r : r - rep(ri);
        for (int gi = g0; gi <= g1; ++gi) {
          const int dg = rep(gi) > g ? rep(gi) - g : g - rep(gi);
          for (int bi = b0; bi <= b1; ++bi) {
            const int db = rep(bi) > b ? rep(bi) - b : b - rep(bi);
            int d = dr + dg + db;
            if (d > 254) d = 254;
            const int cell = ri << 8 | gi << 4 | bi;
            // Strictly less, so on a tie the colour that got there first stays. Two colours both
            // capped at 254 count as a tie too.
            if (d < distance[cell]) {
              if (distance[cell] == 255) --unset;
              distance[cell] = static_cast<uint8_t>(d);
              table[cell] = static_cast<uint8_t>(j);
            }
          }
        }
      }
    }
  }
}

namespace {
PaletteEntry* NewPlainEntry() {
  void* memory = AllocMem(sizeof(PaletteEntry));
  return memory ? new (memory) PaletteEntry() : nullptr;
}

void DeletePlainEntry(PaletteEntry* entry) {
  entry->~PaletteEntry();
  FreeMem(entry);
}

void DestroyCache(CoreGlobals&, void* object) {
  auto* cache = static_cast<PaletteCache*>(object);
  cache->Clear();
  cache->~PaletteCache();
  FreeMem(cache);
}
}  // namespace

PaletteCache* PaletteCache::Get(CoreGlobals& globals) {
  if (void* existing = globals.Slot(CoreSlot::PaletteCache)) return static_cast<PaletteCache*>(existing);
  void* memory = AllocMem(sizeof(PaletteCache));
  if (!memory) return nullptr;
  CoreSlotHooks hooks;
  hooks.destroy = DestroyCache;
  // The destroy hook is registered before the slot is filled, so a stored cache has its teardown
  // in place.
  CoreGlobals::RegisterSlotHooks(CoreSlot::PaletteCache, hooks);
  auto* cache = new (memory) PaletteCache();
  globals.SetSlot(CoreSlot::PaletteCache, cache);
  return cache;
}

// Each successful call takes one reference, to be given back through Release. With forceNew the
// list may hold entries of equal colours; the newest is at the head, so later searches find it
// first.
PaletteEntry* PaletteCache::Acquire(const Palette* palette, bool forceNew) {
  // An empty or out-of-range count would leave the inverse table meaningless.
  if (!palette || palette->count <= 0 || palette->count > 256) return nullptr;
  if (!forceNew) {
    for (PaletteEntry* e = first; e; e = e->next) {
      if (Palette::SameColors(e->palette, *palette)) {
        ++e->refCount;
        return e;
      }
    }
  }
  PaletteEntry* entry = factory_.create ? factory_.create() : NewPlainEntry();
  if (!entry) return nullptr;
  entry->refCount = 1;
  entry->palette = *palette;
  entry->next = first;
  first = entry;
  // The hook runs with the palette already copied but before the inverse table is built.
  entry->CreateHook();
  PaletteEntry::BuildInverseTable(entry->palette, entry->inverseTable);
  ++count;
  return entry;
}

// Returns the references left; 0 means the entry is gone, or was null.
int32_t PaletteCache::Release(PaletteEntry* entry) {
  if (!entry) return 0;
  if (--entry->refCount > 0) return entry->refCount;
  for (PaletteEntry** link = &first; *link; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      break;
    }
  }
  entry->DestroyHook();
  if (current == entry) current = nullptr;
  --count;
  // The destroyer is chosen now, not recorded at creation, so it must suit whatever made the
  // entry.
  if (factory_.destroy)
    factory_.destroy(entry);
  else
    DeletePlainEntry(entry);
  return 0;
}

// Destroys entries whatever their reference counts, so pointers from Acquire must not be used or
// released afterwards.
void PaletteCache::Clear() {
  while (first) {
    PaletteEntry* entry = first;
    first = entry->next;
    entry->DestroyHook();
    if (factory_.destroy)
      factory_.destroy(entry);
    else
      DeletePlainEntry(entry);
  }
  current = nullptr;
  count = 0;
}
