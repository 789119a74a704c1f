/*
 * Turns the body of a placing tag into a PlaceRecord. Both readers reset the record, then take the
 * fields strictly in stream order, since each starts where the previous one ended. Overrun is
 * tested after a run of reads, so a false return can leave the record half filled. Names and clip
 * actions stay pointers into the tag's bytes, which must outlive the record.
 */
#include "movie/PlaceRecord.h"

#include "movie/StreamReader.h"

bool ReadPlaceObject(StreamReader& body, PlaceRecord& out, uint16_t* characterId) {
  out = PlaceRecord{};
  *characterId = body.ReadU16();
  out.depth = body.ReadU16();
  out.matrix = body.ReadMatrix();
  out.flags = kPlaceHasCharacter | kPlaceHasMatrix;
  if (body.Overrun()) return false;
  // The colour transform is optional: present only when bytes remain.
  if (body.Position() < static_cast<int32_t>(body.Size())) {
    ColorTransform cx = body.ReadColorTransform(false);
    if (body.Overrun()) return false;
    out.colorTransform = cx;
    out.flags |= kPlaceHasColorTransform;
  }
  return true;
}

bool ReadPlaceObject2(StreamReader& body, PlaceRecord& out, uint16_t* characterId) {
  out = PlaceRecord{};
  const uint8_t flags = body.ReadU8();
  // The byte maps straight onto the low PlaceFlags: 0x26 means character id, matrix and name, read
  // in that order.
  out.flags = flags;
  out.depth = body.ReadU16();
  *characterId = 0;
  if (flags & kPlaceHasCharacter) *characterId = body.ReadU16();
  if (flags & kPlaceHasMatrix) out.matrix = body.ReadMatrix();
  if (flags & kPlaceHasColorTransform) out.colorTransform = body.ReadColorTransform(true);
  if (flags & kPlaceHasRatio) out.ratio = body.ReadU16();
  if (flags & kPlaceHasName) {
    // The record points into the tag, so the terminator must lie inside it.
    const uint8_t* base = body.Data();
    const int32_t start = body.Position();
    body.SkipString();
    if (body.Overrun()) return false;
    out.name = reinterpret_cast<const char*>(base + start);
  }
  if (flags & kPlaceHasClipDepth) out.clipDepth = body.ReadU16();
  if (body.Overrun()) return false;
  if (flags & kPlaceHasClipActions) {
    out.clipActions = body.Data() + body.Position();
    out.clipActionsLength = body.Remaining();
  }
  return true;
}
