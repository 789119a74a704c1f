// The movie object: dictionary, export/import and font tables, versions,
// handles, buffer sharing and whole-movie loading.
#include "movie/MovieTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/DisplayObject.h"
#include "movie/MovieServices.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// Stands in for the engine services a movie calls back into. Sounds and resources are recorded by
// id, not by pointer, so the record can still be read after the character itself has been freed.
struct RecordingServices : MovieServices {
  std::vector<uint32_t> stoppedSounds;
  std::vector<uint32_t> freedResources;
  std::vector<void*> deferred;
  bool takeBuffers = false;
  void StopBySound(Character& sound) override { stoppedSounds.push_back(sound.id); }
  void FreeCharacterResources(Character& entry) override { freedResources.push_back(entry.id); }
  bool DeferBufferFree(void* buffer) override {
    // With takeBuffers off the buffer is refused and not recorded. With it on, true means the
    // buffer now belongs to the receiver, so a test that sets it must release the buffer itself.
    if (!takeBuffers) return false;
    deferred.push_back(buffer);
    return true;
  }
};

TEST(MovieTimelineTest, IdsSharingABucketAreBothFound) {
  MovieTimeline movie(nullptr);
  Character* a = movie.NewCharacter(5);
  // 5, 133 and 261 lie 128 apart, so they leave the same remainder modulo 128. The lookup has to
  // compare the full id: 261 was not added and must come back as null, not as one of its
  // neighbours.
  Character* b = movie.NewCharacter(133);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(movie.FindCharacter(5), a);
  EXPECT_EQ(movie.FindCharacter(133), b);
  EXPECT_EQ(movie.FindCharacter(261), nullptr);
  EXPECT_EQ(a->movie, &movie);
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(a->exportName, nullptr);
  EXPECT_EQ(a->tagCode, 0);
  EXPECT_EQ(a->copyFlag, 0);
  EXPECT_TRUE(RectIsEmpty(a->bounds));
}

TEST(MovieTimelineTest, DuplicateIdIsRefusedAndTheFirstStays) {
  MovieTimeline movie(nullptr);
  Character* first = movie.NewCharacter(7);
  ASSERT_NE(first, nullptr);
  first->kind = kCharShape;
  // A second definition of an id yields null instead of replacing the entry, so pointers handed
  // out for the first one stay good. Callers have to test the result before they write to it.
  EXPECT_EQ(movie.NewCharacter(7), nullptr);
  EXPECT_EQ(movie.FindCharacter(7), first);
}

TEST(MovieTimelineTest, FreeCharacterThenRedefine) {
  MovieTimeline movie(nullptr);
  ASSERT_NE(movie.NewCharacter(5), nullptr);
  Character* other = movie.NewCharacter(133);
  // 5 and 133 share a bucket, so removing one must leave the other reachable. The id that was
  // freed can then be defined again, where a duplicate would have been refused.
  movie.FreeCharacter(5);
  EXPECT_EQ(movie.FindCharacter(5), nullptr);
  EXPECT_EQ(movie.FindCharacter(133), other);
  Character* again = movie.NewCharacter(5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(movie.FindCharacter(5), again);
}

TEST(MovieTimelineTest, PlaceholdersFollowTheirImport) {
  MovieTimeline source(nullptr);
  MovieTimeline movie(nullptr);
  Character* placeholder = movie.NewCharacter(9);
  placeholder->kind = kCharImportPlaceholder;
  EXPECT_EQ(movie.FindCharacter(9), nullptr);  // unresolved
  Character* target = source.NewCharacter(40);
  placeholder->importTarget = target;
  // The lookup returns the entry behind the placeholder, which belongs to another movie and has
  // another id: asking for 9 here gives the character numbered 40 in source.
  EXPECT_EQ(movie.FindCharacter(9), target);
  // A placeholder that refers to itself does not loop.
  placeholder->importTarget = placeholder;
  EXPECT_EQ(movie.FindCharacter(9), nullptr);
}

TEST(MovieTimelineTest, EngineIdsDoNotCollideWithMovieIds) {
  MovieTimeline movie(nullptr);
  Character* movieEntry = movie.NewCharacter(0xFFFE);
  Character* rootEntry = movie.NewCharacter(kCharIdMovieRoot);
  ASSERT_NE(movieEntry, nullptr);
  ASSERT_NE(rootEntry, nullptr);
  EXPECT_EQ(movie.FindCharacter(0xFFFE), movieEntry);
  EXPECT_EQ(movie.FindCharacter(kCharIdMovieRoot), rootEntry);
  // Since a duplicate id gives null, a non-null result proves that the root entry created above
  // does not occupy 0xFFFC. A movie file stores its ids in 16 bits, so such high values can really
  // occur there.
  EXPECT_NE(movie.NewCharacter(0xFFFC), nullptr);
  EXPECT_NE(kCharIdEmptyClip, 0xFFFCu);
}

TEST(MovieTimelineTest, ReleaseByKind) {
  RecordingServices services;
  {
    // The movie sits in an inner scope so that it is destroyed while the services object it points
    // at still exists.
    MovieTimeline movie(nullptr);
    movie.services = &services;
    movie.NewCharacter(1)->kind = kCharSound;
    movie.NewCharacter(2)->kind = kCharBitmap;
    movie.NewCharacter(3)->kind = kCharShape;
    movie.NewCharacter(4)->kind = kCharVideoStream;
    movie.FreeCharacter(1);
    // Freeing a sound stops its playback. Its id is absent from freedResources below, as is shape
    // 3, so just the bitmap and the video stream are reported there.
    EXPECT_EQ(services.stoppedSounds, std::vector<uint32_t>{1});
    movie.ClearDefinitions();
    EXPECT_EQ(movie.FindCharacter(2), nullptr);
    std::vector<uint32_t> freed = services.freedResources;
    // Sorted because the order in which ClearDefinitions visits the entries is not part of what is
    // checked.
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<uint32_t>{2, 4}));
  }
}

TEST(MovieTimelineTest, NewCharacterFailsWhenMemoryRunsOut) {
  MovieTimeline movie(nullptr);
  // An argument of 0 makes the very next allocation fail, and -1 turns the failures off again.
  // That has to happen before the checks, as the last one needs a successful allocation to show
  // that the failed attempt left the id free.
  AllocFailAfter(0);
  Character* c = movie.NewCharacter(3);
  AllocFailAfter(-1);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(movie.FindCharacter(3), nullptr);
  EXPECT_NE(movie.NewCharacter(3), nullptr);
}

// Version of a movie without a header: that of the movie showing its
// parent, 0 below version 6, and 6 when it is not shown by a clip.
TEST(MovieTimelineTest, VersionTable) {
  struct Case {
    int32_t ownVersion;
    int32_t showerVersion;  // -1: not shown at all; 0: shown by the stage root
    int32_t expected;
  } cases[] = {
      {7, -1, 7}, {7, 5, 7}, {0, -1, 6}, {0, 5, 0}, {0, 4, 0}, {0, 6, 6}, {0, 8, 8},
  };
  for (const Case& c : cases) {
    MovieTimeline shower(nullptr);
    shower.version = c.showerVersion;
    MovieTimeline movie(nullptr);
    movie.version = c.ownVersion;
    DisplayObject parent;
    DisplayObject object;
    // GetVersion walks from the movie to its display object, to that object's parent, and on to
    // the timeline the parent belongs to. With own version 0 and a shower of 5 the result is 0,
    // with a shower of 8 it is 8, and an own version of 7 wins over a shower of 5.
    parent.timeline = &shower;
    object.parent = &parent;
    // For -1 the link stays unset, so the shower's version is not reached and the result is 6.
    if (c.showerVersion >= 0) movie.displayObject = &object;
    EXPECT_EQ(movie.GetVersion(), c.expected) << c.ownVersion << " " << c.showerVersion;
    movie.displayObject = nullptr;  // not a stage object: nothing to remove
  }
  MovieTimeline loose(nullptr);
  DisplayObject orphan;
  loose.displayObject = &orphan;
  // A display object without a parent counts as not shown, hence 6 and not 0.
  EXPECT_EQ(loose.GetVersion(), 6);
  // The display object is declared after the movie and so destroyed before it. Clearing the
  // pointer keeps the movie's destructor from following it to a dead object.
  loose.displayObject = nullptr;
}

TEST(MovieTimelineTest, ExportsAndImports) {
  MovieTimeline a(nullptr);
  MovieTimeline b(nullptr);
  MovieTimeline fallback(nullptr);
  // The versions matter here: a new movie has version 0, and the search through imported movies is
  // checked below to depend on the version.
  a.version = 6;
  b.version = 6;
  Character* fromB = b.NewCharacter(12);
  ASSERT_TRUE(b.AddExport("Ball", fromB));
  // Adding an export does two things: it enters the name in the movie's table and sets the name on
  // the character.
  EXPECT_STREQ(fromB->exportName, "Ball");
  Character* own = a.NewCharacter(3);
  ASSERT_TRUE(a.AddExport("own", own));
  ASSERT_TRUE(a.AddImportSource(&b));

  EXPECT_EQ(a.FindExport("OWN"), own);  // ASCII case-insensitive
  EXPECT_EQ(a.FindExport("ball"), fromB);
  EXPECT_EQ(a.FindExport("none"), nullptr);

  // A version-5 movie does not search the movies it imported from.
  a.version = 5;
  EXPECT_EQ(a.FindExport("Ball"), nullptr);
  a.version = 6;

  // The fallback movie is asked last.
  Character* fb = fallback.NewCharacter(1);
  fallback.AddExport("far", fb);
  a.fallbackMovie = &fallback;
  // The fallback keeps version 0, and its export is found all the same.
  EXPECT_EQ(a.FindExport("far"), fb);

  // Import cycles end.
  ASSERT_TRUE(b.AddImportSource(&a));
  // a and b now import from each other, so a name found in neither would send the search round for
  // ever unless visited movies are recognised.
  EXPECT_EQ(b.FindExport("missing"), nullptr);
  EXPECT_EQ(b.FindExport("own"), own);
}

TEST(MovieTimelineTest, FreedExportIsNotFound) {
  MovieTimeline movie(nullptr);
  movie.version = 6;
  Character* c = movie.NewCharacter(4);
  ASSERT_TRUE(movie.AddExport("clip", c));
  movie.FreeCharacter(4);
  // The table entry must not outlive the character, or the lookup would return a pointer to freed
  // memory.
  EXPECT_EQ(movie.FindExport("clip"), nullptr);
}

TEST(MovieTimelineTest, ExportsFromATagList) {
  MovieBuilder b(6);
  ShapeBuilder shape;
  b.DefineShape(2, Rect{0, 200, 0, 200}, shape);
  b.AddTag(kTagExportAssets, ControlTags::ExportAssets({{2, "Square"}, {99, "Ghost"}}));
  b.ShowFrame();
  std::vector<uint8_t> bytes = b.Build();
  MovieTimeline movie(nullptr);
  ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  movie.loader = 1;                   // definitions only, no stage needed
  EXPECT_EQ(movie.RunToFrame(0), 2);  // no ShowFrame runs: on to the End tag
  Character* square = movie.FindCharacter(2);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->kind, kCharShape);
  EXPECT_EQ(square->bounds.xmax, 200);
  EXPECT_EQ(movie.FindExport("square"), square);
  // Id 99 is defined nowhere, so its export is dropped, while the valid entry in the same tag is
  // kept.
  EXPECT_EQ(movie.FindExport("Ghost"), nullptr);
  EXPECT_EQ(movie.currentFrame, -1);  // a loader runs no control tags
}

TEST(MovieTimelineTest, FontsWithOtherStyleBitsStayApart) {
  MovieTimeline movie(nullptr);
  Character* bold = movie.NewCharacter(1);
  Character* italic = movie.NewCharacter(2);
  Character* plain = movie.NewCharacter(3);
  ASSERT_TRUE(movie.AddFont("Arial", 0x01, bold));
  ASSERT_TRUE(movie.AddFont("Arial", 0x02, italic));
  ASSERT_TRUE(movie.AddFont("Arial", 0x00, plain));
  EXPECT_EQ(movie.FindFont("arial", 0x01), bold);
  EXPECT_EQ(movie.FindFont("ARIAL", 0x02), italic);
  EXPECT_EQ(movie.FindFont("Arial", 0x04), plain);  // bit 0x04 is not part of the key
  // Bit 0x40 does count in the key, and a style that is not there gives null; the lookup does not
  // settle for the plain font of the same name.
  EXPECT_EQ(movie.FindFont("Arial", 0x40), nullptr);
  EXPECT_EQ(movie.FindFont("Times", 0x01), nullptr);
}

TEST(MovieTimelineTest, FramePeriodFromTheHeader) {
  struct Case {
    // The header rate is 8.8 fixed point, so 12 * 256 is 12 frames per second; the movie holds it
    // as 16.16, hence the shift by 8. The period is in whole milliseconds, cut and not rounded:
    // 1000 / 24 = 41.67 gives 41.
    uint16_t rate;
    int32_t period;
  } cases[] = {{12 * 256, 83}, {30 * 256, 33}, {24 * 256, 41}};
  for (const Case& c : cases) {
    MovieBuilder b(6);
    b.SetFrameRate(c.rate);
    b.ShowFrame();
    std::vector<uint8_t> bytes = b.Build();
    MovieTimeline movie(nullptr);
    ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(movie.frameRate, int32_t{c.rate} << 8);
    EXPECT_EQ(movie.framePeriod, c.period);
    EXPECT_EQ(movie.version, 6);
    EXPECT_EQ(movie.frameRect.xmax, 550 * 20);
  }
}

TEST(MovieTimelineTest, FreshMovieState) {
  MovieTimeline movie(nullptr);
  EXPECT_EQ(movie.rootMovie, &movie);
  EXPECT_EQ(movie.importSource, -1);
  EXPECT_EQ(movie.version, 0);
  // This is the index of the last loaded frame, not a count, so -1 stands for no frame and 0 would
  // already mean one.
  EXPECT_EQ(movie.framesLoaded, -1);
  EXPECT_EQ(movie.expectedLength, -1);
  EXPECT_EQ(movie.frameRect.xmin, 0);
  // 1440 twips are 72 pixels, at 20 twips to the pixel.
  EXPECT_EQ(movie.frameRect.xmax, 1440);
  EXPECT_EQ(movie.frameRect.ymax, 1440);
  EXPECT_EQ(movie.debuggerScanPending, 1);
  EXPECT_EQ(movie.currentFrame, -1);
  EXPECT_EQ(movie.playing, 1);
  EXPECT_EQ(movie.loops, 1);
}

TEST(MovieTimelineTest, InvalidAndCompressedMoviesAreRefused) {
  MovieBuilder b(6);
  b.ShowFrame();
  std::vector<uint8_t> packed = b.Build(true);
  MovieTimeline movie(nullptr);
  EXPECT_FALSE(movie.SetWholeMovie(packed.data(), static_cast<uint32_t>(packed.size())));
  const uint8_t junk[] = {'N', 'O', 'P', 6, 30, 0, 0, 0};
  EXPECT_FALSE(movie.SetWholeMovie(junk, sizeof junk));
  // Both refusals used the same object, which must be left as if no data had been given.
  EXPECT_EQ(movie.headerRead, 0);
  EXPECT_EQ(movie.buffer, nullptr);
}

TEST(MovieTimelineTest, FramesLoadedIsAnIndexAndLongMoviesAreComplete) {
  MovieBuilder b(6);
  for (int i = 0; i < 16005; ++i) b.ShowFrame();
  std::vector<uint8_t> bytes = b.Build();
  MovieTimeline movie(nullptr);
  ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(movie.framesLoaded, 16004);
  EXPECT_EQ(movie.allFramesLoaded, 1);
  EXPECT_EQ(movie.frameCount, 16005);
}

TEST(MovieTimelineTest, HandleOutlivesTheMovie) {
  MovieHandle* handle = nullptr;
  {
    MovieTimeline movie(nullptr);
    handle = movie.GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(movie.GetHandle(), handle);
    // GetHandle adds no reference for its caller: after two calls the count is still 1, the
    // movie's own.
    EXPECT_EQ(handle->refCount, 1);
    EXPECT_EQ(handle->movie, &movie);
    // Raises the count to 2. The movie's destructor clears handle->movie and gives up one
    // reference; without this extra one the handle would be freed along with the movie and the
    // checks below would read dead memory.
    handle->AddRef();
  }
  EXPECT_EQ(handle->movie, nullptr);
  EXPECT_EQ(handle->refCount, 1);
  handle->Release();  // freed; ASan reports a leak otherwise
}

TEST(MovieTimelineTest, SharedBufferIsFreedByItsLastUser) {
  MovieBuilder b(6);
  b.ShowFrame();
  std::vector<uint8_t> bytes = b.Build();
  MovieTimeline owner(nullptr);
  MovieTimeline sharer(nullptr);
  ASSERT_TRUE(owner.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Allocated with AllocMem because the last user to unload frees the counter itself. It starts at
  // 2, one for each movie.
  int32_t* count = static_cast<int32_t*>(AllocMem(sizeof(int32_t)));
  *count = 2;
  owner.sharedBufferCount = count;
  sharer.sharedBufferCount = count;
  sharer.buffer = owner.buffer;
  sharer.SetTagData(owner.buffer, owner.reader.Size(), owner.frameStart, 1);
  sharer.Unload();
  // The first Unload takes the count from 2 to 1 and merely forgets its pointer.
  EXPECT_EQ(*count, 1);
  EXPECT_EQ(sharer.buffer, nullptr);
  EXPECT_EQ(owner.buffer[0], 'X');  // still readable
  owner.Unload();                   // frees the buffer and the count
  EXPECT_EQ(owner.buffer, nullptr);
  EXPECT_EQ(owner.sharedBufferCount, nullptr);
}

TEST(MovieTimelineTest, BufferIsHandedToTheDeferredFreeList) {
  RecordingServices services;
  services.takeBuffers = true;
  MovieBuilder b(6);
  b.ShowFrame();
  std::vector<uint8_t> bytes = b.Build();
  MovieTimeline movie(nullptr);
  movie.services = &services;
  ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Saved beforehand because Unload clears the movie's pointer.
  void* buffer = movie.buffer;
  movie.Unload();
  ASSERT_EQ(services.deferred.size(), 1u);
  EXPECT_EQ(services.deferred[0], buffer);
  // Taking the buffer made this test its owner, so it has to be released here.
  FreeMem(buffer);
  movie.services = &MovieServices::Default();
}

TEST(IntListTest, OrderedWithoutDuplicates) {
  IntList list;
  EXPECT_EQ(list.Find(0), -1);
  ASSERT_TRUE(list.Insert(12));
  ASSERT_TRUE(list.Insert(3));
  ASSERT_TRUE(list.Insert(9));
  ASSERT_TRUE(list.Insert(9));
  // Find returns the smallest entry that is not below its argument, or -1 if there is none. With
  // 3, 9 and 12 in the list, 7 gives 9, 10 gives 12 and 13 gives -1.
  EXPECT_EQ(list.Find(7), 9);
  EXPECT_EQ(list.Find(9), 9);
  EXPECT_EQ(list.Find(10), 12);
  EXPECT_EQ(list.Find(13), -1);
  EXPECT_EQ(list.Find(-100), 3);
  list.Clear();
  EXPECT_EQ(list.Find(0), -1);
}

}  // namespace
