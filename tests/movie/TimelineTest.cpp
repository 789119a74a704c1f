// Timelines on a stage: tag dispatch, seeking with rewind and merge, frame
// advance, looping, labels, init actions and loader movies.
#include "movie/Timeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "movie/DisplayList.h"
#include "movie/MovieServices.h"
#include "movie/MovieTimeline.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// Retain and Release do nothing because the one instance is a member of TestDisplayServices and
// lives exactly as long as it does.
struct TrustedDomain : ActionDomain {
  void Retain() override {}
  void Release() override {}
};

// Gives every timeline the same action domain and logs the flag of each clip event in firing
// order, so a test can check both which events fired and how often.
struct TestDisplayServices : DisplayServices {
  TrustedDomain domain;
  std::vector<uint32_t> clipEvents;
  ActionDomain* DomainOf(Timeline&) override { return &domain; }
  bool FireClipEvent(Timeline&, uint32_t flag, bool) override {
    clipEvents.push_back(flag);
    return false;
  }
};

// Stands in for sound and focus handling: sounds are logged by id and focus calls are counted, so
// that tests can check that captures and clears balance.
struct TestMovieServices : MovieServices {
  std::vector<uint16_t> startedSounds;
  int32_t captures = 0;
  int32_t clears = 0;
  void StartSound(Timeline&, const uint8_t* body, uint32_t length) override {
    // The id is the first two bytes, low byte first: {33, 0, 0} gives 33. A body too short to hold
    // an id is logged as 0xFFFF instead of being read past its end.
    startedSounds.push_back(length >= 2 ? static_cast<uint16_t>(body[0] | body[1] << 8) : 0xFFFF);
  }
  void CaptureFocus(MovieTimeline&) override { ++captures; }
  void ClearFocus(MovieTimeline&) override { ++clears; }
};

// Action bytes that carry a marker: the interpreter never sees them here.
std::vector<uint8_t> Marker(uint8_t n) {
  // Stage::Markers relies on this layout: it picks out actions of exactly three bytes and reads n
  // back from index 1.
  return {0x88, n, 0x00};
}
std::vector<uint8_t> SoundBody(uint16_t id) {
  // Low byte first, matching how TestMovieServices::StartSound puts the id together again.
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0};
}

Rect Square() {
  return Rect{0, 400, 0, 400};
}

// The shape has no drawing records; the tests need just a dictionary entry with bounds that can be
// placed.
void DefineSquare(MovieBuilder& b, uint16_t id) {
  ShapeBuilder shape;
  b.DefineShape(id, Square(), shape);
}

// Builds the body of a tag that places a new character with a default matrix. The fields hold a
// pointer to the local matrix, so they have to be turned into bytes before this function returns.
std::vector<uint8_t> Place2(uint16_t id, uint16_t depth, const char* name = nullptr) {
  PlaceObject2Fields f;
  f.characterId = id;
  f.depth = depth;
  f.name = name;
  Matrix m;
  f.matrix = &m;
  return ControlTags::PlaceObject2(f);
}

// One movie wired to a display list and recording services. Members are destroyed in reverse
// order, so the movie goes first, then the list it points to, and the services outlive both. Keep
// that order when adding members.
struct Stage {
  TestDisplayServices displayServices;
  TestMovieServices movieServices;
  DisplayList list{nullptr};
  MovieTimeline movie{nullptr};

  Stage() {
    list.services = &displayServices;
    movie.services = &movieServices;
    movie.displayList = &list;
    list.AddTimeline(&movie);
  }
  // Runs before any member is destroyed, so the definitions are released while the display list
  // and both services still exist.
  ~Stage() { movie.ClearDefinitions(); }

  // A failed ASSERT leaves just this helper, not the calling test, so a test goes on with an
  // unloaded movie after a load failure.
  void Load(const MovieBuilder& b) {
    std::vector<uint8_t> bytes = b.Build();
    ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  }
  // Null until a run has made the level object, which is why At and Depths check it before looking
  // at children.
  DisplayObject* Level() const { return movie.displayObject; }
  DisplayObject* At(int32_t depth) const {
    return Level() ? DisplayList::FindChild(Level(), depth) : nullptr;
  }
  // Lists the depths in sibling order without sorting, so comparisons with {1, 110} also check
  // that the children are linked from low depth to high.
  std::vector<int32_t> Depths() const {
    std::vector<int32_t> out;
    for (DisplayObject* o = Level() ? Level()->firstChild : nullptr; o; o = o->nextSibling)
      out.push_back(o->depth);
    return out;
  }
  // Reads the queue without draining it. Tests that look at a second seek have to clear the queue
  // first, or the old markers would show up again.
  std::vector<int32_t> Markers(ActionQueue& q) const {
    std::vector<int32_t> out;
    for (QueuedAction* a = q.Head(); a; a = a->next) {
      if (a->action && a->actionEnd - a->action == 3) out.push_back(a->action[1]);
    }
    return out;
  }
};

// Each row adds tags to frame 0 of its own movie and then inspects the stage. The loop at the end
// supplies the ShowFrame and the seek, and expects the seek to succeed even for rows whose tags
// are malformed or refer to nothing.
TEST(TimelineTest, TagDispatch) {
  struct Case {
    const char* name;
    std::function<void(MovieBuilder&)> build;
    std::function<void(Stage&)> check;
  } cases[] = {
      {"unknown code is skipped",
       [](MovieBuilder& b) {
         // The three body bytes have to be stepped over by the tag's length; the background colour
         // that follows is set only if the reader lands on the next header.
         b.AddTag(200, {1, 2, 3});
         // Red 0x10 ends up in the lowest byte and an opaque 0xFF in the highest, which gives
         // 0xFF302010.
         b.AddTag(kTagSetBackgroundColor, {0x10, 0x20, 0x30});
       },
       [](Stage& s) { EXPECT_EQ(s.list.backgroundColor, 0xFF302010u); }},
      {"frame label", [](MovieBuilder& b) { b.AddTag(kTagFrameLabel, ControlTags::FrameLabel("intro")); },
       [](Stage& s) {
         ASSERT_NE(s.movie.lastFrameLabel, nullptr);
         EXPECT_STREQ(reinterpret_cast<const char*>(s.movie.lastFrameLabel), "intro");
       }},
      {"unterminated frame label is not kept",
       [](MovieBuilder& b) {
         // Two letters with no closing zero. Keeping a pointer to them would let a string read run
         // on past the tag, so the label has to stay null.
         b.AddTag(kTagFrameLabel, {'a', 'b'});
       },
       [](Stage& s) { EXPECT_EQ(s.movie.lastFrameLabel, nullptr); }},
      {"do action is queued with its end", [](MovieBuilder& b) { b.DoAction(Marker(7)); },
       [](Stage& s) {
         // ASSERT rather than EXPECT, because the next two checks dereference the head of the
         // queue.
         ASSERT_EQ(s.Markers(s.list.frameActionQueue), std::vector<int32_t>{7});
         EXPECT_EQ(s.list.frameActionQueue.Head()->target, &s.movie);
         EXPECT_EQ(s.list.frameActionQueue.Head()->handlerId, -1);
       }},
      {"start sound", [](MovieBuilder& b) { b.AddTag(kTagStartSound, SoundBody(33)); },
       [](Stage& s) { EXPECT_EQ(s.movieServices.startedSounds, std::vector<uint16_t>{33}); }},
      {"place object without colour transform",
       [](MovieBuilder& b) {
         DefineSquare(b, 1);
         Matrix m;
         m.tx = 200;
         m.ty = -40;
         b.AddTag(kTagPlaceObject, ControlTags::PlaceObject(1, 3, m));
       },
       [](Stage& s) {
         DisplayObject* o = s.At(3);
         ASSERT_NE(o, nullptr);
         EXPECT_EQ(o->matrix.tx, 200);
         EXPECT_EQ(o->matrix.ty, -40);
         EXPECT_TRUE(o->colorTransform.Equals(ColorTransform{}));
         // The placed object points at the dictionary's own character, not at a copy of it.
         EXPECT_EQ(o->character, s.movie.FindCharacter(1));
       }},
      {"place object with colour transform",
       [](MovieBuilder& b) {
         DefineSquare(b, 1);
         ColorTransform cx;
         cx.redMul = 128;
         cx.UpdateFlags();
         b.AddTag(kTagPlaceObject, ControlTags::PlaceObject(1, 3, Matrix{}, &cx));
       },
       [](Stage& s) {
         ASSERT_NE(s.At(3), nullptr);
         EXPECT_EQ(s.At(3)->colorTransform.redMul, 128);
       }},
      {"place object of an unknown character is ignored",
       [](MovieBuilder& b) { b.AddTag(kTagPlaceObject, ControlTags::PlaceObject(9, 3, Matrix{})); },
       [](Stage& s) { EXPECT_TRUE(s.Depths().empty()); }},
      {"place object 2 fields and move",
       [](MovieBuilder& b) {
         DefineSquare(b, 1);
         PlaceObject2Fields f;
         f.characterId = 1;
         f.depth = 4;
         Matrix m;
         m.tx = 20;
         f.matrix = &m;
         f.ratio = 77;
         f.name = "box";
         b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(f));
         // A move without a character id changes just the fields it carries: tx goes from 20 to
         // 60, while ratio 77 and the name "box" from the first tag survive.
         PlaceObject2Fields move;
         move.move = true;
         move.depth = 4;
         Matrix m2;
         m2.tx = 60;
         move.matrix = &m2;
         b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(move));
       },
       [](Stage& s) {
         DisplayObject* o = s.At(4);
         ASSERT_NE(o, nullptr);
         EXPECT_EQ(o->matrix.tx, 60);
         EXPECT_EQ(o->ratio, 77);
         ASSERT_NE(o->name, nullptr);
         EXPECT_STREQ(o->name, "box");
       }},
      {"place object 2 with an unterminated name is ignored",
       [](MovieBuilder& b) {
         DefineSquare(b, 1);
         // Written by hand: a flags byte, depth 4, character 1, then the name "xy" without its
         // closing zero. Character 1 exists, so the broken name is what makes the placement fail.
         b.AddTag(kTagPlaceObject2, {0x22, 4, 0, 1, 0, 'x', 'y'});
       },
       [](Stage& s) { EXPECT_TRUE(s.Depths().empty()); }},
      {"remove object and remove object 2",
       [](MovieBuilder& b) {
         DefineSquare(b, 1);
         b.AddTag(kTagPlaceObject2, Place2(1, 1));
         b.AddTag(kTagPlaceObject2, Place2(1, 2));
         b.AddTag(kTagPlaceObject2, Place2(1, 3));
         // The older tag names both character and depth, the newer one just the depth. Depths 1
         // and 3 go and 2 remains.
         b.AddTag(kTagRemoveObject, ControlTags::RemoveObject(1, 1));
         b.AddTag(kTagRemoveObject2, ControlTags::RemoveObject2(3));
       },
       [](Stage& s) { EXPECT_EQ(s.Depths(), std::vector<int32_t>{2}); }},
      {"free character",
       [](MovieBuilder& b) {
         DefineSquare(b, 6);
         b.AddTag(kTagFreeCharacter, ControlTags::U16(6));
       },
       [](Stage& s) { EXPECT_EQ(s.movie.FindCharacter(6), nullptr); }},
      {"duplicate definition keeps the first",
       [](MovieBuilder& b) {
         ShapeBuilder shape;
         // Two squares share id 6, with widths 100 and 900. The width tells which one the
         // dictionary kept.
         b.DefineShape(6, Rect{0, 100, 0, 100}, shape);
         b.DefineShape(6, Rect{0, 900, 0, 900}, shape);
       },
       [](Stage& s) {
         ASSERT_NE(s.movie.FindCharacter(6), nullptr);
         EXPECT_EQ(s.movie.FindCharacter(6)->bounds.xmax, 100);
       }},
  };
  // A fresh builder and stage per row keep state from leaking between rows. A failed ASSERT inside
  // a row's check leaves just that lambda, so the remaining rows still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder b(6);
    c.build(b);
    b.ShowFrame();
    Stage s;
    s.Load(b);
    EXPECT_EQ(s.movie.Seek(0, false), 0);
    EXPECT_EQ(s.movie.currentFrame, 0);
    c.check(s);
  }
}

TEST(TimelineTest, DefinitionsKeepTheirBodyAndLength) {
  MovieBuilder b(6);
  DefineSquare(b, 1);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagShowFrame, {}, false});
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(2, 2, spriteTags));
  b.ShowFrame();
  Stage s;
  s.Load(b);
  s.movie.RunToFrame(0);
  Character* shape = s.movie.FindCharacter(1);
  Character* sprite = s.movie.FindCharacter(2);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(shape->kind, kCharShape);
  EXPECT_EQ(shape->tagCode, kTagDefineShape);
  EXPECT_EQ(sprite->kind, kCharSprite);
  EXPECT_EQ(sprite->info.sprite.frameCount, 2);
  // Two ShowFrame headers and the End header.
  EXPECT_EQ(sprite->dataLength, 6u);
  // A short tag header takes two bytes, so three headers make 6. The sprite's id and frame count
  // come before the nested tags and are not part of this length.
  EXPECT_EQ(sprite->info.sprite.dataLength, 6u);
  // A definition's data may reach the end of the movie but must not pass it.
  const uint8_t* movieEnd = s.movie.reader.Data() + s.movie.dataLength;
  EXPECT_LE(sprite->DataEnd(), movieEnd);
  EXPECT_LE(shape->DataEnd(), movieEnd);
}

// A movie of `frames` frames; frame n queues marker n, starts sound n and
// places a square at depth 100 + n (removed in the next frame). A sprite
// placed at depth 1 in frame 0 persists.
MovieBuilder MarkedMovie(int frames) {
  MovieBuilder b(6);
  DefineSquare(b, 1);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(2, 1, spriteTags));
  b.AddTag(kTagPlaceObject2, Place2(2, 1, "clip"));
  for (int n = 0; n < frames; ++n) {
    // The previous square goes before the new one is placed: frame 3 removes depth 102 and places
    // 103. At the end of frame n the level therefore holds exactly depths 1 and 100 + n.
    if (n > 0) b.AddTag(kTagRemoveObject2, ControlTags::RemoveObject2(static_cast<uint16_t>(100 + n - 1)));
    b.AddTag(kTagPlaceObject2, Place2(1, static_cast<uint16_t>(100 + n)));
    // The marker is one byte, so frame numbers above 255 would wrap; keep movies built here to 256
    // frames or fewer.
    b.DoAction(Marker(static_cast<uint8_t>(n)));
    b.AddTag(kTagStartSound, SoundBody(static_cast<uint16_t>(n)));
    b.ShowFrame();
  }
  return b;
}

TEST(TimelineTest, SeekBackRunsEarlierFramesSilentlyAndKeepsPersistentClips) {
  Stage s;
  s.Load(MarkedMovie(12));
  // Frames 0 to 9 are run on the way and shape the display list, yet their actions and sounds are
  // dropped. Just frame 10 leaves marker 10 and sound 10.
  s.movie.GotoFrame(10);
  EXPECT_EQ(s.movie.currentFrame, 10);
  EXPECT_EQ(s.Markers(s.list.frameActionQueue), std::vector<int32_t>{10});
  EXPECT_EQ(s.movieServices.startedSounds, std::vector<uint16_t>{10});
  EXPECT_EQ(s.Depths(), (std::vector<int32_t>{1, 110}));
  DisplayObject* clip = s.At(1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->timeline, nullptr);

  s.list.frameActionQueue.Clear();
  s.movieServices.startedSounds.clear();
  // Going back means rewinding and running frames 0 to 3 again. The result is merged with what is
  // on stage: depth 110 gives way to 103, while the clip at depth 1 is matched and keeps its
  // identity.
  s.movie.GotoFrame(3);
  EXPECT_EQ(s.movie.currentFrame, 3);
  EXPECT_EQ(s.movie.seeking, 0);
  EXPECT_EQ(s.Markers(s.list.frameActionQueue), std::vector<int32_t>{3});
  EXPECT_EQ(s.movieServices.startedSounds, std::vector<uint16_t>{3});
  EXPECT_EQ(s.Depths(), (std::vector<int32_t>{1, 103}));
  EXPECT_EQ(s.At(1), clip);  // the same clip, not a new one
  // GotoFrame leaves the movie stopped, so tests that advance after it call Play first.
  EXPECT_EQ(s.movie.playing, 0);
  EXPECT_GT(s.movieServices.captures, 0);
  EXPECT_EQ(s.movieServices.captures, s.movieServices.clears);
}

TEST(TimelineTest, GotoNegativeFrameGoesToFrameZero) {
  Stage s;
  s.Load(MarkedMovie(4));
  s.movie.GotoFrame(2);
  // Starts from frame 2 so that ending on 0 shows a real move and not just the initial position.
  s.movie.GotoFrame(-5);
  EXPECT_EQ(s.movie.currentFrame, 0);
}

TEST(TimelineTest, InitActionsAreQueuedOnce) {
  MovieBuilder b(6);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(5, 1, spriteTags));
  // Marker 1 is queued because sprite 5 exists. Marker 2 names an undefined sprite and marker 3
  // comes second for sprite 5, so both are dropped.
  b.AddTag(kTagDoInitAction, ControlTags::DoInitAction(5, Marker(1)));
  b.AddTag(kTagDoInitAction, ControlTags::DoInitAction(9, Marker(2)));  // no such sprite
  b.ShowFrame();
  b.AddTag(kTagDoInitAction, ControlTags::DoInitAction(5, Marker(3)));
  b.ShowFrame();
  b.ShowFrame();
  Stage s;
  s.Load(b);
  s.movie.GotoFrame(2);
  // Unlike frame actions, init actions are queued for frames a seek merely passes: marker 1 sits
  // in frame 0 although the target is frame 2.
  EXPECT_EQ(s.Markers(s.list.initActionQueue), std::vector<int32_t>{1});
  s.list.initActionQueue.Clear();
  // Rewinding runs the same tags again. The queue has to stay empty, so the record of what was
  // queued must survive the rewind.
  s.movie.GotoFrame(0);
  s.movie.GotoFrame(2);
  EXPECT_TRUE(s.list.initActionQueue.Empty());
}

MovieBuilder PlainFrames(int frames) {
  MovieBuilder b(6);
  for (int i = 0; i < frames; ++i) b.ShowFrame();
  return b;
}

// The playhead starts at -1, so the first Advance enters frame 0 and a three-frame movie wraps on
// the fourth call. With looping off, the fourth call stays on frame 2 and stops playback.
TEST(TimelineTest, LoopingAndNonLoopingEnds) {
  {
    Stage s;
    s.Load(PlainFrames(3));
    std::vector<int32_t> frames;
    for (int i = 0; i < 6; ++i) {
      s.movie.Advance(1, false);
      frames.push_back(s.movie.currentFrame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(s.movie.playing, 1);
  }
  {
    Stage s;
    s.Load(PlainFrames(3));
    s.movie.loops = 0;
    for (int i = 0; i < 5; ++i) s.movie.Advance(1, false);
    EXPECT_EQ(s.movie.currentFrame, 2);
    EXPECT_EQ(s.movie.playing, 0);
    // Play with rewind at the end starts over.
    s.movie.Play(true);
    EXPECT_EQ(s.movie.currentFrame, 0);
    EXPECT_EQ(s.movie.playing, 1);
    EXPECT_EQ(s.movie.playRequested, 1);
  }
}

TEST(TimelineTest, AdvanceFiresEnterFrameAndHonoursItsSwitches) {
  Stage s;
  s.Load(PlainFrames(4));
  // The switch swallows one Advance and resets itself: no frame is entered and no clip event
  // fires.
  s.movie.skipNextAdvance = 1;
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, -1);
  EXPECT_EQ(s.movie.skipNextAdvance, 0);
  EXPECT_TRUE(s.displayServices.clipEvents.empty());

  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 0);
  // Just one event for two Advance calls, since the skipped one must not count.
  EXPECT_EQ(s.displayServices.clipEvents, std::vector<uint32_t>{2});

  s.movie.Stop();
  // A stopped movie keeps its frame.
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 0);
  s.movie.Advance(1, true);  // rerun rebuilds the current frame
  EXPECT_EQ(s.movie.currentFrame, 0);

  s.movie.Play(false);
  // A pending unload holds the playhead even though the movie is playing.
  s.movie.unloadPending = 1;
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 0);
  s.movie.unloadPending = 0;
}

TEST(TimelineTest, AdvanceStopsAtTheFramesLoaded) {
  Stage s;
  s.Load(PlainFrames(10));
  // Imitates a movie that is still arriving. With framesLoaded at 5, frame index 5 can be entered
  // but 6 cannot, so Advance waits there without clearing the playing flag and moves on once the
  // count reaches 6.
  s.movie.allFramesLoaded = 0;
  s.movie.framesLoaded = 5;
  s.movie.GotoFrame(5);
  s.movie.Play(false);
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 5);
  EXPECT_EQ(s.movie.playing, 1);
  s.movie.framesLoaded = 6;
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 6);
}

TEST(TimelineTest, MoviesLongerThan16000FramesPlayToTheirEnd) {
  Stage s;
  // The last index is 16004: two advances from 16002 reach it and the third wraps to 0.
  s.Load(PlainFrames(16005));
  s.movie.GotoFrame(16002);
  s.movie.Play(false);
  s.movie.Advance(1, false);
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 16004);
  s.movie.Advance(1, false);
  EXPECT_EQ(s.movie.currentFrame, 0);  // looped
}

// A loader movie fills its dictionary without making a level object, queuing actions or starting
// sounds, and its current frame stays at -1. Once it is flagged as loaded whole, a seek does move
// the frame and queue that frame's actions, still without a level object.
TEST(TimelineTest, LoaderMoviesOnlyDefine) {
  MovieBuilder b = MarkedMovie(2);
  {
    Stage s;
    s.Load(b);
    s.movie.loader = 1;
    EXPECT_EQ(s.movie.Seek(1, true), 0);
    EXPECT_EQ(s.movie.displayObject, nullptr);
    EXPECT_EQ(s.movie.RunToFrame(1), 2);  // runs through to the End tag
    EXPECT_EQ(s.movie.currentFrame, -1);
    EXPECT_NE(s.movie.FindCharacter(1), nullptr);
    EXPECT_TRUE(s.list.frameActionQueue.Empty());
    EXPECT_TRUE(s.movieServices.startedSounds.empty());
  }
  {
    Stage s;
    s.Load(b);
    s.movie.loader = 1;
    s.movie.movieFlags |= kMovieLoadedWhole;
    EXPECT_EQ(s.movie.Seek(1, true), 0);
    EXPECT_EQ(s.movie.currentFrame, 1);
    EXPECT_EQ(s.movie.displayObject, nullptr);  // no level object needed
    EXPECT_EQ(s.Markers(s.list.frameActionQueue), std::vector<int32_t>{1});
  }
}

TEST(TimelineTest, IncompleteTagIsRetried) {
  Stage s;
  s.Load(MarkedMovie(2));
  // Cutting dataLength short and restoring it later imitates a tag whose remaining bytes arrive
  // after the first attempt.
  const int32_t full = s.movie.dataLength;
  s.movie.dataLength = s.movie.frameStart + 3;  // inside the first tag
  const int32_t position = s.movie.reader.Position();
  EXPECT_EQ(s.movie.RunTag(), 1);
  // The reader has to be back at the tag's header, because the later seek starts from there and
  // reads the whole tag again.
  EXPECT_EQ(s.movie.reader.Position(), position);
  s.movie.dataLength = full;
  EXPECT_EQ(s.movie.Seek(0, false), 0);
  EXPECT_EQ(s.movie.currentFrame, 0);
}

TEST(TimelineTest, SeekGuards) {
  Stage s;
  EXPECT_EQ(s.movie.Seek(0, false), 1);  // no header yet
  s.Load(PlainFrames(2));
  s.movie.status = kFramelessStatus;
  // A nonzero status comes back unchanged and blocks the seek.
  EXPECT_EQ(s.movie.Seek(1, true), kFramelessStatus);
  s.movie.status = 0;
  s.movie.unloadPending = 1;
  // Returns 0 without moving, so a zero result alone does not prove that the frame was reached.
  EXPECT_EQ(s.movie.Seek(1, true), 0);
  EXPECT_EQ(s.movie.currentFrame, -1);
  s.movie.unloadPending = 0;
  // Without a stage no level object can be made.
  MovieTimeline alone(nullptr);
  std::vector<uint8_t> bytes = PlainFrames(2).Build();
  ASSERT_TRUE(alone.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(alone.Seek(0, false), kRunNoRootObject);
  alone.Advance(1, false);
  // With no level object to run on, Advance stops playback.
  EXPECT_EQ(alone.playing, 0);
}

// A movie is free to use 0xFFFE as a character id. The level must still get a character of the
// root kind, and looking up that id must still return the shape.
TEST(TimelineTest, MovieIdFFFEDoesNotBecomeTheLevelRoot) {
  MovieBuilder b(6);
  DefineSquare(b, 0xFFFE);
  b.ShowFrame();
  Stage s;
  s.Load(b);
  EXPECT_EQ(s.movie.Seek(0, false), 0);
  ASSERT_NE(s.Level(), nullptr);
  ASSERT_NE(s.Level()->character, nullptr);
  EXPECT_EQ(s.Level()->character->kind, kCharMovieRoot);
  EXPECT_EQ(s.movie.FindCharacter(0xFFFE)->kind, kCharShape);
}

TEST(TimelineTest, FindFrameLabel) {
  MovieBuilder b(6);
  b.ShowFrame();
  // A label belongs to the frame closed by the next ShowFrame, so "Scene" names frame 1 and
  // "scene" names frame 3, counting from 0.
  b.AddTag(kTagFrameLabel, ControlTags::FrameLabel("Scene"));
  b.ShowFrame();
  b.ShowFrame();
  b.AddTag(kTagFrameLabel, ControlTags::FrameLabel("scene"));
  b.ShowFrame();
  Stage s;
  s.Load(b);
  s.movie.GotoFrame(2);
  // The search has to read through tags, so the reader's position and the current frame are
  // checked afterwards to show that a lookup does not disturb playback.
  const int32_t position = s.movie.reader.Position();
  EXPECT_EQ(s.movie.FindFrameLabel("SCENE", 0), 1);
  // The start frame skips the earlier match: from 2 the first hit is 3, and from 4, past the last
  // frame, there is none.
  EXPECT_EQ(s.movie.FindFrameLabel("scene", 2), 3);
  EXPECT_EQ(s.movie.FindFrameLabel("scene", 4), -1);
  EXPECT_EQ(s.movie.FindFrameLabel("other", 0), -1);
  EXPECT_EQ(s.movie.reader.Position(), position);
  EXPECT_EQ(s.movie.currentFrame, 2);
}

// Sprite 3 contains a tag that places sprite 3. The outer clip is made but the nested placement is
// refused; otherwise each new clip would create another without end.
TEST(TimelineTest, SpriteThatPlacesItselfEnds) {
  MovieBuilder b(6);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagPlaceObject2, Place2(3, 1), false});
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(3, 1, spriteTags));
  b.AddTag(kTagPlaceObject2, Place2(3, 1));
  b.ShowFrame();
  Stage s;
  s.Load(b);
  EXPECT_EQ(s.movie.Seek(0, false), 0);
  ASSERT_NE(s.At(1), nullptr);
  EXPECT_EQ(s.At(1)->firstChild, nullptr);
}

TEST(TimelineTest, SymbolsAndFontsFallBack) {
  // Declared before the stage so that it outlives the movie that points to it.
  MovieTimeline fallback(nullptr);
  Character* distant = fallback.NewCharacter(1);
  fallback.AddExport("far", distant);
  fallback.AddFont("Sans", 0, distant);
  Stage s;
  s.movie.version = 6;
  s.movie.fallbackMovie = &fallback;
  EXPECT_EQ(s.movie.FindSymbol("FAR"), distant);
  Timeline& asTimeline = s.movie;  // the timeline's lookup, not the font table's
  EXPECT_EQ(asTimeline.FindFont("sans", 0), distant);
  // Called on the derived type, the same name picks the movie's own font table, which is empty
  // here and does not consult the fallback.
  EXPECT_EQ(s.movie.FindFont("sans", 0), nullptr);
  EXPECT_EQ(s.movie.GetMovieVersion(), 6);
  s.movie.fallbackMovie = nullptr;
}

}  // namespace

namespace {

// The offset of 100 and the name "clip" are there for the clone and replacement tests, which check
// whether they are carried over.
MovieBuilder OneClip() {
  MovieBuilder b(6);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(2, 1, spriteTags));
  PlaceObject2Fields f;
  f.characterId = 2;
  f.depth = 1;
  Matrix m;
  m.tx = 100;
  f.matrix = &m;
  f.name = "clip";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(f));
  b.ShowFrame();
  return b;
}

TEST(TimelineTest, PlaceCloneCopiesTheSourceClip) {
  Stage s;
  s.Load(OneClip());
  ASSERT_EQ(s.movie.Seek(0, false), 0);
  DisplayObject* clip = s.At(1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->timeline, nullptr);
  // The clone shares the source's character and takes over its matrix, but gets its own name and
  // depth and a ratio that marks it as a duplicate.
  DisplayObject* copy = s.movie.PlaceClone(clip->timeline, "copy", 0x4001, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(s.At(0x4001), copy);
  EXPECT_EQ(copy->character, clip->character);
  EXPECT_EQ(copy->ratio, kRatioDuplicate);
  EXPECT_EQ(copy->matrix.tx, 100);
  ASSERT_NE(copy->name, nullptr);
  EXPECT_STREQ(copy->name, "copy");
  // A null source yields null instead of an object.
  EXPECT_EQ(s.movie.PlaceClone(nullptr, "none", 5, nullptr), nullptr);
}

TEST(TimelineTest, ReplaceWithEmptyClip) {
  Stage s;
  s.Load(OneClip());
  ASSERT_EQ(s.movie.Seek(0, false), 0);
  ASSERT_NE(s.At(1), nullptr);
  s.movie.ReplaceWithEmptyClip(s.At(1)->timeline, true);
  // Looked up again by depth, because the earlier object has been replaced.
  DisplayObject* empty = s.At(1);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(empty->character, nullptr);
  EXPECT_EQ(empty->character->id, kCharIdEmptyClip);
  EXPECT_EQ(empty->character->kind, kCharSprite);
  EXPECT_EQ(empty->character->dataLength, 0u);
  EXPECT_EQ(empty->matrix.tx, 100);
  ASSERT_NE(empty->name, nullptr);
  EXPECT_STREQ(empty->name, "clip");
  EXPECT_EQ(s.movie.FindCharacter(kCharIdEmptyClip), nullptr);  // not in the dictionary
  // With false the clip is removed and nothing takes its place.
  s.movie.ReplaceWithEmptyClip(empty->timeline, false);
  EXPECT_EQ(s.At(1), nullptr);
}

}  // namespace

namespace {

TEST(PlaceRecordTest, PlaceObject2FieldsInOrder) {
  PlaceObject2Fields f;
  // The high and low bytes of the id and depth differ, so a swapped byte order would be noticed.
  f.characterId = 0x1234;
  f.depth = 0x0302;
  Matrix m;
  m.a = 0x20000;
  m.tx = -60;
  f.matrix = &m;
  ColorTransform cx;
  cx.alphaMul = 64;
  cx.redAdd = 10;
  cx.UpdateFlags();
  f.colorTransform = &cx;
  f.ratio = 500;
  f.name = "n1";
  f.clipDepth = 9;
  f.clipActions = {1, 2, 3, 4};
  const std::vector<uint8_t> body = ControlTags::PlaceObject2(f);
  StreamReader r(body.data(), static_cast<uint32_t>(body.size()));
  PlaceRecord rec;
  uint16_t id = 0;
  ASSERT_TRUE(ReadPlaceObject2(r, rec, &id));
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(rec.depth, 0x0302);
  // The bits of all seven optional fields are set and the lowest bit, the move flag, is clear.
  EXPECT_EQ(rec.flags, 0xFE);
  EXPECT_EQ(rec.matrix.a, 0x20000);
  EXPECT_EQ(rec.matrix.tx, -60);
  EXPECT_EQ(rec.colorTransform.alphaMul, 64);
  EXPECT_EQ(rec.colorTransform.redAdd, 10);
  EXPECT_EQ(rec.ratio, 500);
  EXPECT_STREQ(rec.name, "n1");
  EXPECT_EQ(rec.clipDepth, 9);
  ASSERT_EQ(rec.clipActionsLength, 4u);
  // Points into the input buffer and not at a copy, so the body has to outlive the record.
  EXPECT_EQ(rec.clipActions, body.data() + body.size() - 4);

  // Each truncation of the body is refused rather than read past its end.
  for (size_t n = 0; n + 4 < body.size(); ++n) {
    // The largest n is five less than the body size. Each cut thus loses at least the last byte
    // before the four action bytes, which run to the end of the body and have no fixed length to
    // miss.
    StreamReader cut(body.data(), static_cast<uint32_t>(n));
    EXPECT_FALSE(ReadPlaceObject2(cut, rec, &id)) << n;
  }
}

TEST(PlaceRecordTest, PlaceObjectColourTransformIsOptional) {
  Matrix m;
  m.ty = 33;
  // This body ends right after the matrix. The reader has to take the end of the data as "no
  // colour transform", not as a failure.
  const std::vector<uint8_t> plain = ControlTags::PlaceObject(4, 2, m);
  StreamReader r(plain.data(), static_cast<uint32_t>(plain.size()));
  PlaceRecord rec;
  uint16_t id = 0;
  ASSERT_TRUE(ReadPlaceObject(r, rec, &id));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(rec.depth, 2);
  EXPECT_EQ(rec.matrix.ty, 33);
  // This older tag has no flags byte, so the reader sets the two flags itself to describe what the
  // tag carried.
  EXPECT_EQ(rec.flags, kPlaceHasCharacter | kPlaceHasMatrix);
  EXPECT_TRUE(rec.colorTransform.Equals(ColorTransform{}));
  EXPECT_EQ(rec.placingTimeline, nullptr);
  EXPECT_EQ(rec.ratio, 0);
  EXPECT_EQ(rec.name, nullptr);
  EXPECT_EQ(rec.clipActions, nullptr);
}

}  // namespace
