// Palettes and the process-wide cache of reference-counted palette entries.
//
// Every distinct palette that a palette target uses is kept once, with a
// 16x16x16 inverse table so that any colour maps to an index with a single
// lookup (index r4 << 8 | g4 << 4 | b4 from the top four bits of red, green
// and blue). The host subclasses PaletteEntry to tie each entry to a system
// palette through the create and destroy hooks.
#pragma once
#include <cstdint>

class CoreGlobals;

// The palette block of bitmaps and entries: a count, then up to 256 entries of
// blue, green, red, alpha bytes.
struct Palette {
  int32_t count = 0;
  uint8_t entries[256][4] = {};

  // The 216-colour cube: entry 36i + 6j + k has blue L[i], green L[j], red L[k]
  // with L = 0, 51, 102, 153, 204, 255.
  static void MakeColorCube(Palette* palette);
  // Same count and, per entry, the same blue, green and red (alpha ignored).
  static bool SameColors(const Palette& a, const Palette& b);
};
static_assert(sizeof(Palette) == 1028, "palette blocks are 1028 bytes");

class PaletteEntry {
 public:
  PaletteEntry() = default;
  virtual ~PaletteEntry() = default;
  // Slot order is part of the host contract: reserved, create, destroy.
  virtual void Reserved() {}
  virtual void CreateHook() {}
  virtual void DestroyHook() {}

  // Builds the inverse table from `palette` (see PaletteCache.cpp).
  static void BuildInverseTable(const Palette& palette, uint8_t* table4096);

  PaletteEntry* next = nullptr;
  Palette palette;
  uint8_t inverseTable[4096] = {};
  int32_t refCount = 0;
};

class PaletteCache {
 public:
  // Makes and frees entries; the host installs its own to create its
  // PaletteEntry subclass. The defaults make plain entries.
  struct EntryFactory {
    PaletteEntry* (*create)() = nullptr;
    void (*destroy)(PaletteEntry* entry) = nullptr;
  };

  // The cache of the globals, created on first use (null when memory runs out).
  static PaletteCache* Get(CoreGlobals& globals);

  // An entry for `palette`: unless forceNew, a cached one with the same
  // colours gains a reference; otherwise a new one with one reference. Null
  // when memory runs out or the palette is empty or malformed.
  PaletteEntry* Acquire(const Palette* palette, bool forceNew);
  // Drops a reference; returns the references left (0 for null).
  int32_t Release(PaletteEntry* entry);
  // Releases every entry regardless of references (teardown).
  void Clear();

  void SetEntryFactory(const EntryFactory& factory) { factory_ = factory; }

  PaletteEntry* first = nullptr;
  PaletteEntry* current = nullptr;
  int32_t count = 0;

 private:
  EntryFactory factory_;
};
