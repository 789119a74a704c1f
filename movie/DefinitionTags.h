// Definition tags put characters into a movie's dictionary. The handlers
// (Timeline::RunDefinitionTag and its helpers in DefinitionTags.cpp) read the
// fields the engine needs at once and keep a bounded pointer into the movie's
// bytes for the rest; bitmaps are decoded on first use (BitmapDecode.cpp).
// This header holds what the rest of the player needs from them.
#pragma once
#include <cstdint>

#include "movie/SoundInfo.h"

struct Character;
struct BitmapBuffer;
class MovieTimeline;
class StreamReader;

// Frees what a definition allocated for its entry (a bitmap's buffer, a video
// stream's frame tables). Every MovieServices::FreeCharacterResources should
// call it; the default services do.
void ReleaseDefinitionResources(Character& entry);

// The entry's bitmap buffer once decoded (Timeline::DecodeBitmap), else null.
BitmapBuffer* BitmapOf(const Character& entry);

// Style bits of a font key from the flags byte of a font info tag.
constexpr uint32_t FontInfoStyleBits(uint32_t flags) {
  return (((flags >> 5) << 6) & 0x7F) | ((flags >> 1) & 3);
}
// Style bits of a font key from the flags byte of DefineFont2.
constexpr uint32_t Font2StyleBits(uint32_t flags) {
  return flags & 0x43;
}

// A video stream's frame slot as filled by VideoFrame tags: the frame's data
// and its length. False when the entry is no video stream or the slot is empty.
bool VideoFrameData(const Character& stream, int32_t frame, const uint8_t** data, uint32_t* length);

// What a sound start needs before the mixer takes over, shared by the
// StartSound tag and the script Sound object. With id -1 the id and a
// SOUNDINFO are read from `tag`; otherwise the play settings come from the
// script's start offset (seconds, > 0 sets the in point) and loop count (> 0
// is stored). Returns the sound entry, or null when the id names no sound or
// the movie's sounds are disabled (nothing is to start).
Character* PrepareSoundStart(MovieTimeline* movie, StreamReader* tag, int32_t id, double startOffset,
                             int32_t loopCount, SoundInfo* info);
