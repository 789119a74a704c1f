// A character: one entry of a movie's dictionary (a shape, bitmap, button,
// font, text, sound, sprite, morph shape, edit text or video stream), found by
// its id. Entries come from the movie's entry pool and keep a pointer to the
// body of the tag that defined them together with that body's length, so
// every later reader of the definition is bounded by it.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"

class MovieTimeline;
struct BitmapBuffer;

enum CharacterKind : uint8_t {
  kCharShape = 0,
  kCharBitmap = 1,
  kCharButton = 2,
  kCharFont = 3,
  kCharText = 4,
  kCharSound = 5,
  kCharSprite = 6,
  kCharMorphShape = 7,
  kCharEditText = 9,
  kCharVideoStream = 10,
  kCharImportPlaceholder = 96,  // stands for an entry of another movie (importTarget)
  kCharLoadedMovie = 97,        // a loaded movie shown in a clip
  kCharMovieRoot = 98,          // the root of a level
};

// Movies define ids 0..0xFFFF. The engine's own entries live above that
// range, so a movie that happens to use one of the old reserved values
// (0xFFF9..0xFFFF) cannot collide with them.
constexpr uint32_t kEngineCharacterBase = 0x10000;
constexpr uint32_t kCharIdEmptyClip = kEngineCharacterBase | 0xFFFC;
constexpr uint32_t kCharIdMovieRoot = kEngineCharacterBase | 0xFFFE;
constexpr uint32_t kCharIdLoadedMovie = kEngineCharacterBase | 0xFFFD;  // a movie loaded into a clip

// The per-kind part of an entry; which member is live follows from the kind.
struct SpriteInfo {
  int32_t frameCount;
  uint32_t dataLength;  // bytes of the sprite's tag list at `data`
  int32_t initDone;     // its DoInitAction actions have been queued
};

struct ButtonInfo {
  const uint8_t* soundData;  // DefineButtonSound body, or null
  uint32_t soundLength;
  const uint8_t* cxformData;  // DefineButtonCxform body, or null
  uint32_t cxformLength;
  int32_t menu;  // tracks as a menu
};

struct SoundFormatInfo {
  uint8_t format;
  uint32_t sampleCount;
  const uint8_t* samples;
  uint32_t sampleBytes;
  uint16_t seekSamples;  // MP3 only: samples to skip at the start, else 0
};

struct VideoStreamInfo {
  // Per frame slot: where the frame's data begins and ends in the movie's
  // bytes (const uint8_t* each, null while no VideoFrame filled the slot).
  void* frameTable;  // owned, freed on release
  void* frameEndTable;
  int32_t frameCount;
  int32_t width;
  int32_t height;
  int32_t codec;
  int16_t lastFrame;  // last decoded frame, -1 for none
  uint8_t flags;
};

// A bitmap: the buffer is made on the first decode (null until then), so an
// entry that is never drawn holds no memory of its own.
struct BitmapInfo {
  BitmapBuffer* buffer;  // owned, from AllocMem
  int32_t alpha;         // the pixels carry alpha
  int32_t decoded;       // a decode was tried (it is not repeated)
};

struct FontInfo {
  // The body of the first DefineFontInfo / DefineFontInfo2 after its id.
  const uint8_t* infoData;
  uint32_t infoLength;
  int32_t glyphCount;
  uint32_t namePartLength;  // DefineFont2: length byte and name bytes
  uint8_t flags;
  uint8_t language;
  uint8_t infoTagCode;  // code of that info tag, 0 for none
};

struct Character {
  Character* next;       // next entry of the same bucket
  MovieTimeline* movie;  // the movie that defined it
  // Widened from the 16-bit tag field so engine entries have ids of their own.
  uint32_t id;
  uint8_t copyFlag;  // a copy made by duplication
  uint8_t kind;      // CharacterKind
  uint8_t tagCode;   // code of the defining tag
  // The defining tag's body after the fields already read, and the number of
  // bytes that remain of it.
  const uint8_t* data;
  uint32_t dataLength;
  // For an import placeholder: the imported entry, null until resolved (kept
  // apart from `data` so neither has to be cast to the other).
  Character* importTarget;
  Rect bounds;             // empty until a definition sets it
  const char* exportName;  // owned by the movie's export table, or null
  union {
    SpriteInfo sprite;
    ButtonInfo button;
    Rect morphEndBounds;
    SoundFormatInfo sound;
    VideoStreamInfo video;
    void* bitmap;  // BitmapBuffer of a bitmap, owned
    BitmapInfo bitmapInfo;
    FontInfo font;
    uint8_t raw[48];
  } info;

  const uint8_t* DataEnd() const { return data ? data + dataLength : nullptr; }
};

// Resets an entry to the state of a new dictionary entry: zeroed kind block,
// no data, no export name, empty bounds.
void InitCharacter(Character& c, MovieTimeline* movie, uint32_t id);
