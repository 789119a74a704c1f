// A display tree built by hand for path, variable and property tests: level
// roots and named clips hung under the test host's stage, each with its own
// timeline, without loading a movie. Everything is unhooked from the player
// again before the host goes away.
#pragma once
#include <memory>
#include <vector>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayObject.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"
#include "script/GarbageCollector.h"
#include "script/ScriptObject.h"
#include "support/TestHost.h"

namespace scripttest {

class ClipTree {
 public:
  explicit ClipTree(TestHost& host) : host_(host) { level0 = AddLevelObject(&host.rootMovie, 0); }
  ~ClipTree() {
    host_.ReleaseInterpreter();
    for (auto& t : timelines_) host_.DestroyTimelineObject(t.get());
    host_.ReleaseScriptEngine();
    for (auto& o : objects_) {
      if (o->timeline && o->timeline->displayObject == o.get()) o->timeline->displayObject = nullptr;
      FreeMem(o->name);
      o->name = nullptr;
    }
    host_.displayList.root.firstChild = nullptr;
  }

  // Level n (n > 0 makes the level movie through the player).
  DisplayObject* Level(int32_t n) {
    if (n == 0) return level0;
    MovieTimeline* m = host_.GetLevel(n, true, false);
    if (!m) return nullptr;
    if (m->displayObject) return m->displayObject;
    return AddLevelObject(m, n);
  }

  // A named clip of the kind below parent; its own new timeline.
  DisplayObject* Clip(DisplayObject* parent, const char* name, uint8_t kind = kCharSprite,
                      int32_t depth = -1) {
    auto t = std::make_unique<Timeline>(nullptr);
    t->rootMovie = parent->timeline ? parent->timeline->rootMovie : &host_.rootMovie;
    DisplayObject* d = NewObject(kind);
    d->name = CreateStr(name);
    d->timeline = t.get();
    d->depth = depth >= 0 ? depth : nextDepth_++;
    t->displayObject = d;
    t->frameCount = 1;
    t->currentFrame = 0;
    t->displayList = &host_.displayList;
    host_.displayList.AddTimeline(t.get());
    Link(parent, d);
    timelines_.push_back(std::move(t));
    return d;
  }

  // Takes a clip off the stage (its timeline and script object go, as when
  // the clip is removed).
  void Remove(DisplayObject* d) {
    DisplayObject** link = &d->parent->firstChild;
    while (*link && *link != d) link = &(*link)->nextSibling;
    if (*link) *link = d->nextSibling;
    host_.DestroyTimelineObject(d->timeline);
    d->timeline->displayObject = nullptr;
    d->parent = nullptr;
  }

  ScriptObject* ObjectOf(DisplayObject* d) { return host_.TimelineObject(d->timeline); }

  DisplayObject* level0 = nullptr;

 private:
  DisplayObject* AddLevelObject(MovieTimeline* movie, int32_t n) {
    DisplayObject* d = NewObject(kCharMovieRoot);
    d->timeline = movie;
    d->depth = n;
    movie->displayObject = d;
    movie->depth = n;
    if (movie->frameCount == 0) movie->frameCount = 1;
    Link(&host_.displayList.root, d);
    return d;
  }
  DisplayObject* NewObject(uint8_t kind) {
    auto block = std::make_unique<CharacterBlock>();
    Character* c = reinterpret_cast<Character*>(block->bytes);
    InitCharacter(*c, &host_.rootMovie, 0);
    c->kind = kind;
    auto d = std::make_unique<DisplayObject>();
    d->character = c;
    DisplayObject* raw = d.get();
    characters_.push_back(std::move(block));
    objects_.push_back(std::move(d));
    return raw;
  }
  static void Link(DisplayObject* parent, DisplayObject* d) {
    d->parent = parent;
    DisplayObject** link = &parent->firstChild;
    while (*link && (*link)->depth < d->depth) link = &(*link)->nextSibling;
    d->nextSibling = *link;
    *link = d;
  }

  TestHost& host_;
  int32_t nextDepth_ = 1;
  // Characters cannot be value-initialised (their kind block is a union).
  struct CharacterBlock {
    alignas(Character) unsigned char bytes[sizeof(Character)] = {};
  };
  std::vector<std::unique_ptr<CharacterBlock>> characters_;
  std::vector<std::unique_ptr<DisplayObject>> objects_;
  std::vector<std::unique_ptr<Timeline>> timelines_;
};

}  // namespace scripttest
