// A stage with one movie whose dictionary entries are made directly, and
// display services that record what the display list asks of the layers
// above it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/ActionQueue.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"

namespace stage_test {

// Counts references and frees nothing, so a test can hold it by value. Equal totals mean that each
// reference taken was given back.
struct TrustedDomain : ActionDomain {
  int32_t retains = 0;
  int32_t releases = 0;
  void Retain() override { ++retains; }
  void Release() override { ++releases; }
};

// Answers questions from lists that a test fills beforehand and logs notifications in call order.
// The logs hold plain pointers: once an object is destroyed they may be compared but not followed.
struct RecordingServices : DisplayServices {
  TrustedDomain domain;
  bool giveDomain = true;
  std::vector<std::pair<Timeline*, uint32_t>> clipEvents;
  // Clip events that report a handler (unload work for flag 4).
  std::vector<std::pair<Timeline*, uint32_t>> handled;
  // An object counts as enabled unless it is listed here.
  std::vector<DisplayObject*> disabled;
  std::vector<DisplayObject*> buttonSprites;
  std::vector<int32_t> handledEventIndexes;
  std::vector<std::pair<uint32_t, SoundInfo>> sounds;
  std::vector<DisplayObject*> placedReports;
  std::vector<DisplayObject*> removedReports;
  std::vector<DisplayObject*> attached;
  std::vector<std::pair<bool, int32_t>> editTextSizes;
  Rect localBounds{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};

  ActionDomain* DomainOf(Timeline&) override { return giveDomain ? &domain : nullptr; }
  bool FireClipEvent(Timeline& t, uint32_t flag, bool) override {
    // Logged before the lookup, so clipEvents also holds events without a handler. In handled a
    // null timeline stands for any clip and the flag must match exactly: {nullptr, 4} reports a
    // handler for flag 4 on each clip.
    clipEvents.push_back({&t, flag});
    for (auto& h : handled) {
      if ((h.first == &t || h.first == nullptr) && h.second == flag) return true;
    }
    return false;
  }
  bool ActsAsButton(DisplayObject& o) override {
    for (DisplayObject* b : buttonSprites) {
      if (b == &o) return true;
    }
    return false;
  }
  bool IsEnabled(DisplayObject& o) override {
    for (DisplayObject* d : disabled) {
      if (d == &o) return false;
    }
    return true;
  }
  bool HandlesEvent(Timeline&, int32_t index) override {
    for (int32_t i : handledEventIndexes) {
      if (i == index) return true;
    }
    return false;
  }
  void AttachDisplayClass(DisplayObject& o) override { attached.push_back(&o); }
  void StartSound(Character& sound, const SoundInfo& info) override { sounds.push_back({sound.id, info}); }
  void SetEditTextSize(DisplayObject&, bool height, int32_t twips) override {
    editTextSizes.push_back({height, twips});
  }
  // Bounds of localBounds through the matrix, without its translation.
  Rect GetBounds(DisplayObject&, const Matrix& m) override {
    Matrix linear = m;
    // With a = 0x20000 and tx = 500, local bounds of 0 to 100 come out as 0 to 200, not 500 to
    // 700.
    linear.tx = linear.ty = 0;
    Rect out;
    MatrixTransformRect(linear, localBounds, out);
    return out;
  }
  void ReportPlacedObject(DisplayObject& o) override { placedReports.push_back(&o); }
  void OnObjectRemoved(DisplayObject& o) override { removedReports.push_back(&o); }
};

// Members are destroyed in reverse order, so list goes first, while the movie and the services it
// points to still exist.
struct StageFixture {
  RecordingServices services;
  MovieTimeline movie{nullptr};
  DisplayList list{nullptr};
  DisplayObject* level = nullptr;
  // An empty tag list (End tag only) for sprites.
  const uint8_t emptySprite[2] = {0, 0};

  explicit StageFixture(int32_t version) {
    movie.version = version;
    // No header bytes are parsed here, so the movie is marked by hand as having read them.
    movie.headerRead = 1;
    list.services = &services;
    movie.displayList = &list;
    list.AddTimeline(&movie);
    Character* root = movie.NewCharacter(kCharIdMovieRoot);
    root->kind = kCharMovieRoot;
    PlaceRecord record;
    record.flags = kPlaceHasCharacter;
    record.character = root;
    level = list.PlaceObject(&list.root, record);
    // Object and timeline are linked by hand in both directions, since the movie already exists as
    // a member.
    level->timeline = &movie;
    movie.displayObject = level;
  }

  // Sprites get a one-frame body whose two lengths match emptySprite. Other kinds get no data, so
  // a test fills in what it needs itself.
  Character* Define(uint32_t id, CharacterKind kind) {
    Character* c = movie.NewCharacter(id);
    c->kind = kind;
    if (kind == kCharSprite) {
      c->data = emptySprite;
      c->dataLength = 2;
      c->info.sprite.dataLength = 2;
      c->info.sprite.frameCount = 1;
    }
    return c;
  }

  // A null parent means level. The id must be defined first, as the lookup result goes into the
  // record unchecked. The matrix flag is set even for the identity, the name flag only when a name
  // is given.
  DisplayObject* Place(uint32_t id, int32_t depth, DisplayObject* parent = nullptr,
                       const char* name = nullptr, const Matrix& m = Matrix{}, uint16_t ratio = 0) {
    PlaceRecord record;
    record.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    record.character = movie.FindCharacter(id);
    record.depth = depth;
    record.name = name;
    record.matrix = m;
    record.ratio = ratio;
    if (name) record.flags |= kPlaceHasName;
    return list.PlaceObject(parent ? parent : level, record);
  }

  // Follows the sibling links without sorting, so the result shows the order the display list
  // really keeps.
  static std::vector<int32_t> Depths(DisplayObject* parent) {
    std::vector<int32_t> out;
    for (DisplayObject* o = parent->firstChild; o; o = o->nextSibling) out.push_back(o->depth);
    return out;
  }
  static std::vector<DisplayObject*> Children(DisplayObject* parent) {
    std::vector<DisplayObject*> out;
    for (DisplayObject* o = parent->firstChild; o; o = o->nextSibling) out.push_back(o);
    return out;
  }
};

}  // namespace stage_test
