// Loading movies while their bytes arrive: the sniffer, the header, plain
// and compressed movies in any chunking, progressive start, JPEG and MP3
// files wrapped as movies, data loads, debug-information URLs and imports.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/CorePlayer.h"
#include "movie/MovieHeader.h"
#include "movie/MovieLoadServices.h"
#include "movie/MovieTimeline.h"
#include "movie/MovieWriter.h"
#include "movie/StreamReader.h"
#include "script/ScriptObject.h"
#include "tests/movie/Mp3Fixture.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/DefinitionBuilders.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length comes from strlen, so the copy ends before the first zero byte and has no terminator.
Bytes Text(const char* s) {
  return Bytes(s, s + std::strlen(s));
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Three frames: a shape placed in frame 0, an action in frame 1, a label in
// frame 2; padded so the compressed form spans many pieces.
Bytes ThreeFrameMovie(bool compressed, uint16_t rate = 0x0C00) {
  // The compressed and plain forms are built from the same content, which lets tests measure
  // offsets in the plain form and apply them to the inflated data of the other.
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 320 * 20, 0, 240 * 20});
  b.SetFrameRate(rate);
  ShapeBuilder shape;
  shape.SetFill1(static_cast<uint32_t>(shape.AddSolidFill(0xFF0000FFu)));
  shape.MoveTo(0, 0);
  shape.LineTo(400, 0);
  shape.LineTo(400, 400);
  shape.LineTo(0, 0);
  b.DefineShape(1, Rect{0, 400, 0, 400}, shape);
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 1;
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.ShowFrame();
  b.DoAction({0x07, 0x00});  // Stop, End
  // A body of 300 zero bytes.
  b.AddTag(kTagDoAction, Bytes(300, 0));
  b.ShowFrame();
  b.AddTag(kTagFrameLabel, ControlTags::FrameLabel("last"));
  b.ShowFrame();
  return b.Build(compressed);
}

// Offset just past the first ShowFrame of a plain movie.
int32_t FirstShowFrameEnd(const Bytes& plain) {
  MovieHeader h;
  EXPECT_EQ(ParseMovieHeader(plain.data(), static_cast<uint32_t>(plain.size()), &h), HeaderStatus::kOk);
  StreamReader r(plain.data(), static_cast<uint32_t>(plain.size()));
  r.SetPosition(h.frameStart);
  for (;;) {
    const int32_t code = r.ReadTagHeader();
    if (code < 0) return -1;
    r.SetPosition(r.TagEnd());
    if (code == 1) return r.Position();
  }
}

// A snapshot that outlives its movie, since the loaded bytes are copied. StateOf fills it by
// position, so a field added or moved here must be added or moved there too, and in operator== if
// it is to be compared.
struct LoadState {
  int32_t status, headerRead, expectedLength, dataLength, framesLoaded, allFramesLoaded, frameCount;
  int32_t frameRate, framePeriod, version;
  Rect frameRect;
  Bytes bytes;
  bool operator==(const LoadState& o) const {
    return status == o.status && headerRead == o.headerRead && expectedLength == o.expectedLength &&
           dataLength == o.dataLength && framesLoaded == o.framesLoaded &&
           allFramesLoaded == o.allFramesLoaded && frameCount == o.frameCount && frameRate == o.frameRate &&
           framePeriod == o.framePeriod && version == o.version && frameRect.xmin == o.frameRect.xmin &&
           frameRect.xmax == o.frameRect.xmax && frameRect.ymin == o.frameRect.ymin &&
           frameRect.ymax == o.frameRect.ymax && bytes == o.bytes;
  }
};

LoadState StateOf(const MovieTimeline& m) {
  LoadState s{m.status,     m.headerRead, m.expectedLength, m.dataLength, m.framesLoaded, m.allFramesLoaded,
              m.frameCount, m.frameRate,  m.framePeriod,    m.version,    m.frameRect,    {}};
  // A movie that failed or has not read its length yet has no buffer; its snapshot then has empty
  // bytes.
  if (m.buffer && m.dataLength > 0) s.bytes.assign(m.buffer, m.buffer + m.dataLength);
  return s;
}

// Feeds `data` cut at the given ascending offsets.
void FeedCuts(MovieTimeline& m, const Bytes& data, const std::vector<size_t>& cuts) {
  size_t at = 0;
  for (size_t cut : cuts) {
    if (cut > at) m.PushData(data.data() + at, cut - at);
    at = cut;
  }
  if (at < data.size()) m.PushData(data.data() + at, data.size() - at);
}

// Loads without a player and takes the snapshot before the movie is destroyed. Passing false for
// complete leaves the transfer open, which shows what PushData did without the help of
// SetDataComplete.
LoadState LoadDetached(const Bytes& data, const std::vector<size_t>& cuts, bool complete = true) {
  MovieTimeline m(nullptr);
  FeedCuts(m, data, cuts);
  if (complete) m.SetDataComplete(true, 6);
  return StateOf(m);
}

class TestPlayer : public CorePlayer {
 public:
  TestPlayer() : CorePlayer(nullptr) {}
  void ResizeWindow(int32_t width, int32_t height) override { resizes.push_back({width, height}); }
  std::vector<std::pair<int32_t, int32_t>> resizes;
};

// Stands in for the services around a load and writes down each call, so that a test can check
// what a movie handed over even after the movie itself is gone.
struct RecordingLoadServices : MovieLoadServices {
  std::vector<std::string> onData;  // "<undefined>" for a failed load
  std::vector<std::string> debugRequests;
  int32_t media = 0;
  std::vector<uint32_t> sizes;
  void CallOnData(ScriptObject&, const char* text, int32_t) override {
    // A null text is the sign of a failed load. It gets a visible marker here so that it differs
    // from a load that succeeded with empty text.
    onData.push_back(text ? text : "<undefined>");
  }
  bool RequestDebugInfoLoad(MovieTimeline&, const char* url) override {
    debugRequests.push_back(url);
    return true;
  }
  void MarkMediaContent(MovieTimeline&) override { ++media; }
  void SetVariablesLoadSize(MovieTimeline&, uint32_t size) override { sizes.push_back(size); }
  std::vector<std::pair<Timeline*, std::string>> variables;
  std::vector<std::pair<MovieTimeline*, std::string>> debugInfo;
  void DebugInfoArrived(MovieTimeline& movie, const uint8_t* bytes, uint32_t length) override {
    // The bytes come with a length, so the string is built from both and does not depend on a
    // terminator.
    debugInfo.push_back({&movie, std::string(reinterpret_cast<const char*>(bytes), length)});
  }
  void SetURLEncodedVariables(Timeline& target, const char* text) override {
    variables.push_back({&target, text});
  }
};

// ---- Sniffer and header ----

TEST(MovieLoadingTest, MovieDataSignatures) {
  // Letter case does not matter to the sniffer, and an XML declaration counts as movie data as
  // well. "XV" and "<?" are beginnings of accepted signatures but too short to be accepted.
  struct Case {
    const char* bytes;
    bool movie;
  } cases[] = {{"XVQ\x06", true}, {"xvq", true}, {"CvQ", true},  {"<?xml", true},
               {"<?", false},     {"XV", false}, {"ABC", false}, {"\xFF\xD8\xFF", false}};
  for (const Case& c : cases)
    EXPECT_EQ(MovieTimeline::IsMovieData(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes)),
              c.movie)
        << c.bytes;
}

// The two checks differ on purpose of the test: the sniffer accepts the lower-case letters and
// sets the content kind, then the header parser refuses them, before a buffer is made.
TEST(MovieLoadingTest, LowerCaseSignatureIsSniffedButRejectedByTheHeader) {
  Bytes movie = ThreeFrameMovie(false);
  movie[0] = 'x';
  movie[1] = 'v';
  movie[2] = 'q';
  MovieTimeline m(nullptr);
  m.PushData(movie.data(), movie.size());
  EXPECT_EQ(m.contentKind, MovieTimeline::kContentMovie);
  EXPECT_EQ(m.status, MovieTimeline::kStatusBadHeader);
  EXPECT_EQ(m.buffer, nullptr);
}

TEST(MovieLoadingTest, HeaderCompletesFromSixThenTwoBytes) {
  const Bytes movie = ThreeFrameMovie(false);
  MovieTimeline m(nullptr);
  m.PushData(movie.data(), 6);
  // -1 means that the length is not known yet. Six bytes stop in the middle of the length field,
  // so they are only collected; the eighth byte completes it, and the buffer is then made and
  // given all eight.
  EXPECT_EQ(m.expectedLength, -1);
  EXPECT_EQ(m.headerBytesCollected, 6);
  m.PushData(movie.data() + 6, 2);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.expectedLength, static_cast<int32_t>(movie.size()));
  EXPECT_EQ(m.dataLength, 8);
  // The length and version are known at this point, but the rectangle and the frame fields after
  // it have not arrived, so the full header is still unread.
  EXPECT_EQ(m.headerRead, 0);
  EXPECT_EQ(m.version, 6);
  ASSERT_NE(m.buffer, nullptr);
  EXPECT_EQ(0, std::memcmp(m.buffer, movie.data(), 8));
}

TEST(MovieLoadingTest, StatedLengthsOutsideTheLimitsAreBadHeaders) {
  // The first three are shorter than the eight-byte header itself, the fourth is one past the
  // limit, and the last would turn into -1, the value for an unknown length, if it were stored as
  // a signed number.
  for (uint32_t length : {0u, 5u, 7u, MovieTimeline::kMaxMovieLength + 1, 0xFFFFFFFFu}) {
    Bytes header = {'X', 'V', 'Q', 6};
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(length >> (8 * i)));
    MovieTimeline m(nullptr);
    m.PushData(header.data(), header.size());
    EXPECT_EQ(m.status, MovieTimeline::kStatusBadHeader) << length;
    EXPECT_EQ(m.buffer, nullptr);
  }
}

// The header is read only once its bit-packed rectangle is all there: with
// 31-bit coordinates the header is 29 bytes long, not 21.
TEST(MovieLoadingTest, HeaderWithAWideRectangleWaitsForAllItsBytes) {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{-0x3FFFFFFF, 0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF});
  b.ShowFrame();
  const Bytes movie = b.Build();
  // The top five bits of byte 8 give the width of each coordinate. Four values of 31 bits and
  // these five make 129 bits, or 17 bytes; with 8 bytes before and 4 after, that is 29.
  ASSERT_EQ(movie[8] >> 3, 31);
  MovieTimeline m(nullptr);
  m.PushData(movie.data(), 28);
  EXPECT_EQ(m.headerRead, 0);
  EXPECT_EQ(m.status, 0);
  m.PushData(movie.data() + 28, 1);
  EXPECT_EQ(m.headerRead, 1);
  EXPECT_EQ(m.frameRect.xmin, -0x3FFFFFFF);
  EXPECT_EQ(m.frameRect.ymax, 0x3FFFFFFF);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(m.GetFrameSize(&w, &h));
  // The difference 0x7FFFFFFE just fits in a signed 32-bit number, and dividing it by 20 gives
  // 107374182.
  EXPECT_EQ(w, static_cast<int32_t>(int64_t{0x7FFFFFFE} / 20));
}

TEST(MovieLoadingTest, FrameSizeRoundsTowardZero) {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 39, -59, 0});
  b.ShowFrame();
  const Bytes movie = b.Build();
  MovieTimeline m(nullptr);
  // Before the header is read, GetFrameSize reports failure. Afterwards a width of 39 gives 39 /
  // 20 = 1, and a height of 0 - (-59) = 59 gives 2.
  int32_t w = -7, h = -7;
  EXPECT_FALSE(m.GetFrameSize(&w, &h));
  m.PushData(movie.data(), movie.size());
  ASSERT_TRUE(m.GetFrameSize(&w, &h));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
}

TEST(MovieLoadingTest, ZeroFrameRateGetsTheDefaultPeriod) {
  const Bytes movie = ThreeFrameMovie(false, 0);
  MovieTimeline m(nullptr);
  m.PushData(movie.data(), movie.size());
  EXPECT_EQ(m.frameRate, 0);
  // 0x0C00 << 8 is 786432, so the integer division gives 83. The rate itself stays 0; just the
  // period is replaced, which avoids a division by zero.
  EXPECT_EQ(m.framePeriod, 65536000 / (0x0C00 << 8));
}

TEST(MovieLoadingTest, OutOfMemoryForTheBufferIsStatusMinusTwo) {
  const Bytes movie = ThreeFrameMovie(false);
  MovieTimeline m(nullptr);
  AllocFailAfter(0);
  m.PushData(movie.data(), movie.size());
  // Allocation works again before the second push, so it is the stored status, not the allocator,
  // that keeps the buffer null.
  AllocFailAfter(-1);
  EXPECT_EQ(m.status, MovieTimeline::kStatusNoMemory);
  m.PushData(movie.data(), movie.size());  // a failed movie takes nothing more
  EXPECT_EQ(m.buffer, nullptr);
}

// ---- Chunking ----

TEST(MovieLoadingTest, CompressedMovieReadsAsPlain) {
  const Bytes plain = ThreeFrameMovie(false);
  const Bytes packed = ThreeFrameMovie(true);
  ASSERT_EQ(packed[0], 'C');
  const LoadState a = LoadDetached(plain, {});
  const LoadState b = LoadDetached(packed, {});
  // The comparison includes the signature, so the buffer of a compressed movie must read as a
  // plain one from its first byte.
  EXPECT_EQ(b.bytes, plain);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.framesLoaded, 2);  // three frames: indexes 0..2
  EXPECT_EQ(a.allFramesLoaded, 1);
  EXPECT_EQ(a.frameCount, 3);
}

TEST(MovieLoadingTest, AnyChunkingGivesTheSameMovie) {
  for (bool compressed : {false, true}) {
    const Bytes data = ThreeFrameMovie(compressed);
    // The reference is the plain movie in one piece for both forms, so the compressed runs are
    // also checked against the plain result.
    const LoadState whole = LoadDetached(ThreeFrameMovie(false), {});
    std::vector<size_t> bytewise;
    for (size_t i = 1; i < data.size(); ++i) bytewise.push_back(i);
    EXPECT_TRUE(LoadDetached(data, bytewise) == whole) << "1-byte pieces, compressed " << compressed;
    for (size_t split = 1; split < data.size(); ++split)
      ASSERT_TRUE(LoadDetached(data, {split}) == whole)
          << "split at " << split << ", compressed " << compressed;
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
      std::vector<size_t> cuts;
      for (size_t at = 0;;) {
        // Gaps run from 1 to 97 bytes. The loop stops before it stores a cut at or past the end,
        // which FeedCuts could not handle.
        at += 1 + rng() % 97;
        if (at >= data.size()) break;
        cuts.push_back(at);
      }
      ASSERT_TRUE(LoadDetached(data, cuts) == whole) << "round " << round << ", compressed " << compressed;
    }
  }
}

// Tags after the End tag are not frames of the movie, whatever the pieces.
TEST(MovieLoadingTest, NothingAfterTheEndTagIsCounted) {
  MovieBuilder b(6);
  b.ShowFrame();
  b.AddTag(kTagEnd, {});
  b.ShowFrame();
  b.ShowFrame();
  const Bytes movie = b.Build();
  const LoadState whole = LoadDetached(movie, {});
  EXPECT_EQ(whole.framesLoaded, 0);
  std::vector<size_t> bytewise;
  for (size_t i = 1; i < movie.size(); ++i) bytewise.push_back(i);
  // Compared with the transfer still open, so that a recount in SetDataComplete cannot hide a
  // difference between the pieces.
  EXPECT_TRUE(LoadDetached(movie, bytewise, false) == LoadDetached(movie, {}, false));
  EXPECT_EQ(LoadDetached(movie, bytewise).framesLoaded, 0);
}

TEST(MovieLoadingTest, FramesCountAsTheirShowFramesArrive) {
  const Bytes movie = ThreeFrameMovie(false);
  const int32_t first = FirstShowFrameEnd(movie);
  MovieTimeline m(nullptr);
  // Stops one byte short of the end of the first ShowFrame. framesLoaded is the index of the last
  // frame that is in, so -1 means none and the next byte makes it 0.
  m.PushData(movie.data(), static_cast<size_t>(first - 1));
  EXPECT_EQ(m.headerRead, 1);
  EXPECT_EQ(m.framesLoaded, -1);
  m.PushData(movie.data() + first - 1, 1);
  EXPECT_EQ(m.framesLoaded, 0);
  EXPECT_EQ(m.allFramesLoaded, 0);
  m.PushData(movie.data() + first, movie.size() - static_cast<size_t>(first));
  EXPECT_EQ(m.framesLoaded, 2);
  EXPECT_EQ(m.allFramesLoaded, 1);
}

TEST(MovieLoadingTest, TruncatedCompressedStreamLeavesTheMovieIncomplete) {
  Bytes packed = ThreeFrameMovie(true);
  // Ten bytes take the four-byte checksum and some compressed data before it. The stream is short
  // but not wrong, so the status stays 0 and the shortage shows in dataLength.
  packed.resize(packed.size() - 10);
  MovieTimeline m(nullptr);
  m.PushData(packed.data(), packed.size());
  m.SetDataComplete(true, 6);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.allFramesLoaded, 0);
  EXPECT_LT(m.dataLength, m.expectedLength);
}

TEST(MovieLoadingTest, CorruptCompressedStreamIsAnInflateError) {
  Bytes packed = ThreeFrameMovie(true);
  // Inverting the byte changes the method in its low four bits from 8 to 7, which zlib refuses.
  packed[8] ^= 0xFF;  // the zlib header
  MovieTimeline m(nullptr);
  m.PushData(packed.data(), packed.size());
  EXPECT_EQ(m.status, MovieTimeline::kStatusInflateError);
}

// ---- Progressive start ----

TEST(MovieLoadingTest, MainMovieStartsWhenItsFirstShowFrameIsComplete) {
  for (bool compressed : {false, true}) {
    const Bytes plain = ThreeFrameMovie(false);
    const Bytes data = ThreeFrameMovie(compressed);
    const int32_t first = FirstShowFrameEnd(plain);
    TestPlayer player;
    MovieTimeline& m = player.rootMovie;
    for (size_t i = 0; i < data.size(); ++i) {
      m.PushData(data.data() + i, 1);
      // Checked after every byte and in both directions: the player may start neither before nor
      // after the frame is in. dataLength counts inflated bytes, so the offset measured in the
      // plain movie holds for the compressed one.
      ASSERT_EQ(player.movieStarted != 0, m.dataLength >= first)
          << "after byte " << i << ", compressed " << compressed << " length " << m.dataLength << " first "
          << first << " started " << player.movieStarted;
    }
    EXPECT_EQ(m.currentFrame, 0);
    EXPECT_NE(m.displayObject, nullptr);
    // The window is resized once, at the start, and not again as more data arrives. The size is
    // 6400 / 20 by 4800 / 20.
    ASSERT_EQ(player.resizes.size(), 1u);
    EXPECT_EQ(player.resizes[0], std::make_pair(320, 240));
    m.SetDataComplete(true, 6);
    EXPECT_EQ(m.complete, 1);
    EXPECT_EQ(m.allFramesLoaded, 1);
  }
}

TEST(MovieLoadingTest, OtherLevelsStartOnceAFrameIsIn) {
  const Bytes movie = ThreeFrameMovie(false);
  const int32_t first = FirstShowFrameEnd(movie);
  TestPlayer player;
  MovieTimeline* level = player.GetLevel(1, false, false);
  ASSERT_NE(level, nullptr);
  level->PushData(movie.data(), static_cast<size_t>(first - 1));
  EXPECT_EQ(level->started, 0);
  level->PushData(movie.data() + first - 1, 1);
  EXPECT_EQ(level->started, 1);
  EXPECT_EQ(player.movieStarted, 0);  // only level 0 starts the player
}

// ---- Debug information ----

TEST(MovieLoadingTest, DebugInfoURLs) {
  // The query is cut off first, so a ".qvx" inside it has no effect. A ".qvx" ending in any letter
  // case is then replaced, while any other ending, such as ".php", is kept and ".qvd" is added.
  // Resource URLs, an empty URL and null give no result.
  struct Case {
    const char* url;
    const char* expected;  // null: no request
  } cases[] = {
      {"http://host/dir/movie.qvx?a=1&b=2", "http://host/dir/movie.qvd"},
      {"http://host/dir/MOVIE.QVX", "http://host/dir/MOVIE.qvd"},
      {"file:///c/movie", "file:///c/movie.qvd"},
      {"http://host/page.php?f=x.qvx", "http://host/page.php.qvd"},
      {"res://RESOURCE_ID_12", nullptr},
      {"Res://resource_id_12.qvx", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    char* url = MovieTimeline::DebugInfoURLFor(c.url);
    if (!c.expected) {
      EXPECT_EQ(url, nullptr) << (c.url ? c.url : "(null)");
    } else {
      ASSERT_NE(url, nullptr) << c.url;
      EXPECT_STREQ(url, c.expected);
    }
    // The caller owns the returned string. The null results pass through here as well.
    FreeMem(url);
  }
}

TEST(MovieLoadingTest, EnableDebugger2InTheFirstFrameRequestsDebugInfo) {
  MovieBuilder b(6);
  b.AddTag(64, Text("pw\0"));
  b.ShowFrame();
  const Bytes movie = b.Build();
  RecordingLoadServices services;
  MovieTimeline m(nullptr);
  m.loadServices = &services;
  // The URL must be set before the data is pushed, because the scan runs during PushData and
  // derives the request from it.
  ASSERT_TRUE(m.SetURLText("http://host/a.qvx?x"));
  m.PushData(movie.data(), movie.size());
  EXPECT_EQ(m.debuggerScanPending, 0);
  EXPECT_EQ(services.debugRequests, std::vector<std::string>{"http://host/a.qvd"});
}

TEST(MovieLoadingTest, ShowFrameBeforeEnableDebugger2EndsTheScan) {
  MovieBuilder b(6);
  b.ShowFrame();
  b.AddTag(64, Text("pw\0"));
  const Bytes movie = b.Build();
  RecordingLoadServices services;
  MovieTimeline m(nullptr);
  m.loadServices = &services;
  ASSERT_TRUE(m.SetURLText("http://host/a.qvx"));
  m.PushData(movie.data(), movie.size());
  // The scan is over in this case too. The difference from the test before is that the first
  // ShowFrame ended it, so the tag behind that ShowFrame asks for nothing.
  EXPECT_EQ(m.debuggerScanPending, 0);
  EXPECT_TRUE(services.debugRequests.empty());
}

TEST(MovieLoadingTest, DebugInfoLoadIsHandedToTheMovieThatAskedForIt) {
  TestPlayer player;
  RecordingLoadServices services;
  const Bytes movie = ThreeFrameMovie(false);
  MovieTimeline* level = player.GetLevel(1, false, false);
  level->PushData(movie.data(), movie.size());
  level->SetDataComplete(true, 6);
  ScriptAtom none;
  MovieTimeline* info = player.NewMovieForValue(none);
  ASSERT_NE(info, nullptr);
  info->loadServices = &services;
  info->debugInfoLoad = 1;
  info->loadTarget.SetNewObject(&DefaultScriptPlayer());
  info->load.debugInfoFor = level->GetHandle();
  // The load holds the requesting movie by its handle and takes a reference for itself, since this
  // test sets up by hand what a real request would have done.
  info->load.debugInfoFor->AddRef();
  // The text begins with the letters of a movie signature. It must still arrive unchanged, which
  // shows that debugInfoLoad decides the treatment and not the content.
  const Bytes bytes = Text("XVQ-looking debug data");
  FeedCuts(*info, bytes, {1, 5});
  info->SetDataComplete(true, 6);  // destroys the temporary movie
  // From here on info points to a destroyed movie, so the checks use just the services and the
  // level, both of which outlive it.
  ASSERT_EQ(services.debugInfo.size(), 1u);
  EXPECT_EQ(services.debugInfo[0].first, level);
  EXPECT_EQ(services.debugInfo[0].second, "XVQ-looking debug data");
}

// Keeps the flag of each clip event in order, so a test can check both how many were fired and in
// what sequence.
struct EventRecorder : DisplayServices {
  std::vector<uint32_t> events;
  bool FireClipEvent(Timeline&, uint32_t flag, bool) override {
    events.push_back(flag);
    return false;
  }
};

// A data event per frame that arrives while the movie is still loading, and
// one more when the transfer ends; frames that come with the last bytes are
// only counted.
TEST(MovieLoadingTest, DataEventsFollowTheArrivingFrames) {
  const Bytes movie = ThreeFrameMovie(false);
  const size_t first = static_cast<size_t>(FirstShowFrameEnd(movie));
  EventRecorder recorder;
  DisplayList stage(nullptr);
  stage.services = &recorder;
  MovieTimeline m(nullptr);
  m.displayList = &stage;
  m.PushData(movie.data(), first);
  EXPECT_EQ(recorder.events, std::vector<uint32_t>{256});
  // This push brings two more frames together with the last bytes. Both are counted in
  // framesLoaded, but no event is added until SetDataComplete, which fires 256 once more and then
  // 1.
  m.PushData(movie.data() + first, movie.size() - first);
  EXPECT_EQ(recorder.events, std::vector<uint32_t>{256});
  EXPECT_EQ(m.framesLoaded, 2);
  m.SetDataComplete(true, 6);
  EXPECT_EQ(recorder.events, (std::vector<uint32_t>{256, 256, 1}));
  // The list was attached by hand, so it is detached again before the movie's destructor runs.
  m.displayList = nullptr;
}

// ---- JPEG and MP3 ----

TEST(MovieLoadingTest, JpegBecomesAOneFrameMovie) {
  const Bytes jpeg = DefinitionBuilders::EncodeJpeg(64, 48, 3, Bytes(64 * 48 * 3, 0x80));
  RecordingLoadServices services;
  MovieTimeline m(nullptr);
  m.loadServices = &services;
  // The first cuts fall inside the signature, so the kind has to be decided from bytes that
  // arrived in separate pushes.
  FeedCuts(m, jpeg, {1, 2, 100});
  EXPECT_EQ(m.contentKind, MovieTimeline::kContentJpeg);
  EXPECT_EQ(m.buffer, nullptr);  // collected until the end
  m.SetDataComplete(true, 6);
  EXPECT_EQ(services.media, 1);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.headerRead, 1);
  EXPECT_EQ(m.frameCount, 1);
  // The frame takes its size from the picture, at 20 units per pixel: 1280 by 960.
  EXPECT_EQ(m.frameRect.xmax, 64 * 20);
  EXPECT_EQ(m.frameRect.ymax, 48 * 20);
  EXPECT_EQ(m.framesLoaded, 0);
  EXPECT_EQ(m.allFramesLoaded, 1);
  // The collected file has been given up once the movie is built from it.
  EXPECT_EQ(m.load.collect, nullptr);
}

Bytes Mp3Frames(int count) {
  Bytes out;
  mp3fixture::HeaderFields f;  // MPEG-1, 128 kbps, 44.1 kHz: 417 bytes a frame
  for (int i = 0; i < count; ++i) mp3fixture::AppendFrame(&out, f, static_cast<uint8_t>(i));
  return out;
}

TEST(MovieLoadingTest, EventSoundMp3BecomesAMovieWithOneSound) {
  Bytes mp3;
  mp3fixture::AppendId3(&mp3, Bytes(30, 0));
  mp3 = Concat(mp3, Mp3Frames(5));
  MovieTimeline m(nullptr);
  // The flag has to be set before the first push, since the kind of content is decided from the
  // first bytes.
  m.loadFlags = MovieTimeline::kLoadEventSound;
  m.loader = 1;  // definitions only
  FeedCuts(m, mp3, {3, 17, 500});
  EXPECT_EQ(m.contentKind, MovieTimeline::kContentEventSound);
  m.SetDataComplete(true, 6);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.allFramesLoaded, 1);
  Character* sound = m.FindCharacter(1);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->kind, kCharSound);
  // An MPEG-1 Layer III frame holds 1152 samples, so five frames give 5760 samples in 2085 bytes.
  EXPECT_EQ(sound->info.sound.sampleCount, 5u * 1152);
  EXPECT_EQ(sound->info.sound.sampleBytes, 5u * 417);  // the ID3 block is not part of it
}

TEST(MovieLoadingTest, StreamingMp3PlaysWhileItLoads) {
  const Bytes mp3 = Mp3Frames(12);
  MovieTimeline m(nullptr);
  m.loadFlags = MovieTimeline::kLoadStreamingSound;
  m.SetExpectedLength(static_cast<int32_t>(mp3.size()));
  // 1261 bytes hold three whole frames of 417 and ten bytes of a fourth. The partial one must
  // wait, so the last index is 2.
  m.PushData(mp3.data(), 417 * 3 + 10);
  EXPECT_EQ(m.contentKind, MovieTimeline::kContentStreamingSound);
  EXPECT_EQ(m.headerRead, 1);
  EXPECT_EQ(m.framesLoaded, 2);  // three whole MPEG frames, three movie frames
  for (size_t at = 417 * 3 + 10; at < mp3.size(); at += 100)
    m.PushData(mp3.data() + at, std::min<size_t>(100, mp3.size() - at));
  EXPECT_EQ(m.framesLoaded, 11);
  // All twelve frames are in, but the End tag and the final length are still to come, so the movie
  // is not complete until SetDataComplete.
  EXPECT_EQ(m.allFramesLoaded, 0);
  m.SetDataComplete(true, 6);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.allFramesLoaded, 1);
  ASSERT_GE(m.dataLength, 8);
  // Bytes 4 to 7 hold the length, lowest byte first. It has to match what was really written, End
  // tag included.
  const uint32_t stated = uint32_t{m.buffer[4]} | uint32_t{m.buffer[5]} << 8 | uint32_t{m.buffer[6]} << 16 |
                          uint32_t{m.buffer[7]} << 24;
  EXPECT_EQ(stated, static_cast<uint32_t>(m.dataLength));
  EXPECT_EQ(m.buffer[m.dataLength - 2], 0);  // End tag
  EXPECT_EQ(m.buffer[m.dataLength - 1], 0);
}

TEST(MovieLoadingTest, StreamingMp3WithoutStatedLengthGrowsItsBuffer) {
  const Bytes mp3 = Mp3Frames(40);
  MovieTimeline m(nullptr);
  m.loadFlags = MovieTimeline::kLoadStreamingSound;
  // 40 frames of 417 bytes are 16680 bytes. In pieces of 7, frame headers are split at many
  // different places while the buffer is also being enlarged.
  for (size_t at = 0; at < mp3.size(); at += 7)
    m.PushData(mp3.data() + at, std::min<size_t>(7, mp3.size() - at));
  m.SetDataComplete(true, 6);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.framesLoaded, 39);
  // At least one byte must stay free behind the data.
  EXPECT_GE(m.bufferCapacity, static_cast<uint32_t>(m.dataLength) + 1);
}

// ---- Data loads ----

TEST(MovieLoadingTest, LoadVarsTextReachesOnData) {
  RecordingLoadServices services;
  MovieTimeline m(nullptr);
  m.loadServices = &services;
  // An object as the load target makes this a data load, so the text is collected for onData and
  // not parsed as a movie.
  m.loadTarget.SetNewObject(&DefaultScriptPlayer());
  ASSERT_TRUE(m.loadTarget.IsObject());
  const Bytes text = Text("a=1&b=two");
  FeedCuts(m, text, {1, 4});
  // The kind still reads kContentMovie for such a load, so it cannot be used to recognise one;
  // loadTarget can.
  EXPECT_EQ(m.contentKind, MovieTimeline::kContentMovie);
  ScriptAtom loaded;
  ASSERT_TRUE(m.loadTarget.object->GetMemberValue("_bytesLoaded", &loaded));
  EXPECT_EQ(loaded.number, 9.0);
  // A negative total is reported to the script as 0.
  m.SetBytesTotal(-5);
  ScriptAtom total;
  ASSERT_TRUE(m.loadTarget.object->GetMemberValue("_bytesTotal", &total));
  EXPECT_EQ(total.number, 0.0);
  m.SetDataComplete(true, 6);
  EXPECT_EQ(services.onData, std::vector<std::string>{"a=1&b=two"});
}

TEST(MovieLoadingTest, FailedLoadVarsGetsUndefined) {
  RecordingLoadServices services;
  MovieTimeline m(nullptr);
  m.loadServices = &services;
  m.loadTarget.SetNewObject(&DefaultScriptPlayer());
  // No data was pushed and the transfer failed, so CallOnData receives a null text, recorded as
  // the marker.
  m.SetDataComplete(false, 6);
  EXPECT_EQ(services.onData, std::vector<std::string>{"<undefined>"});
}

TEST(MovieLoadingTest, DataLoadWithoutStatedLengthGrowsGeometrically) {
  MovieTimeline m(nullptr);
  m.loadTarget.SetNewObject(&DefaultScriptPlayer());
  const Bytes piece(100, 'x');
  int32_t grows = 0;
  uint32_t capacity = 0;
  for (int i = 0; i < 2000; ++i) {
    m.PushData(piece.data(), piece.size());
    if (m.bufferCapacity != capacity) ++grows;
    capacity = m.bufferCapacity;
  }
  EXPECT_EQ(m.dataLength, 200000);
  // 2000 pushes of 100 bytes must change the capacity fewer than 20 times, counting the first
  // allocation. Doubling stays well below that, while growth by a small fixed step would not.
  EXPECT_LT(grows, 20);
}

TEST(MovieLoadingTest, LoadVariablesIntoAMissingLevelMakesIt) {
  TestPlayer player;
  RecordingLoadServices services;
  ScriptAtom target;
  // The upper-case name checks that level names are matched without regard to case.
  target.SetString("_LEVEL2", 6);
  MovieTimeline* movie = player.NewMovieForValue(target);
  ASSERT_NE(movie, nullptr);
  movie->loadTarget = target;
  movie->loadServices = &services;
  const Bytes text = Text("x=1&y=2");
  FeedCuts(*movie, text, {2});
  // A string as target gives the variables kind, unlike the object target of the LoadVars test.
  EXPECT_EQ(movie->contentKind, MovieTimeline::kContentVariables);
  EXPECT_EQ(services.sizes.back(), 7u);
  movie->SetDataComplete(true, 6);  // the temporary movie is gone now
  // Level 2 was never created by the test. It has to exist after the load completes, and the
  // variables must have gone to it and not to the temporary movie.
  MovieTimeline* level = CorePlayer::FindLevel(&player.rootMovie, 2);
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(services.variables.size(), 1u);
  EXPECT_EQ(services.variables[0].first, level);
  EXPECT_EQ(services.variables[0].second, "x=1&y=2");
}

// ---- Imports ----

Bytes ExportingMovie() {
  MovieBuilder b(6);
  ShapeBuilder shape;
  shape.SetFill1(static_cast<uint32_t>(shape.AddSolidFill(0x00FF00FFu)));
  shape.MoveTo(0, 0);
  shape.LineTo(100, 100);
  shape.LineTo(0, 0);
  b.DefineShape(7, Rect{0, 100, 0, 100}, shape);
  b.AddTag(kTagExportAssets, ControlTags::ExportAssets({{7, "box"}}));
  b.DoInitAction(7, {0x00});
  b.ShowFrame();
  return b.Build();
}

// Asks for two names, "box" as character 3 and "missing" as character 4. ExportingMovie has just
// the first, so one import succeeds and the other cannot.
Bytes ImportingMovie() {
  BitWriter body;
  body.WriteString("lib.qvx");
  body.WriteU16(2);
  body.WriteU16(3);
  body.WriteString("box");
  body.WriteU16(4);
  body.WriteString("missing");
  MovieBuilder b(6);
  b.AddTag(kTagImportAssets, body);
  b.ShowFrame();
  return b.Build();
}

// Serves as both the domain and its source, so every timeline is given the same one. Retain and
// Release do nothing because the object lives on the test's stack.
struct TrustedDomain : ActionDomain, ActionDomainSource {
  void Retain() override {}
  void Release() override {}
  ActionDomain* DomainOf(Timeline&) override { return this; }
};

TEST(MovieLoadingTest, ImportsWaitForTheirSourceAndResolveWhenItCompletes) {
  TestPlayer player;
  TrustedDomain domain;
  player.displayList.initActionQueue.SetDomainSource(&domain);
  MovieTimeline* source = player.NewLoaderMovie(5);
  ASSERT_NE(source, nullptr);
  MovieTimeline* importer = player.GetLevel(1, false, false);
  const Bytes importing = ImportingMovie();
  importer->PushData(importing.data(), importing.size());
  importer->SetDataComplete(true, 6);
  importer->RunTag();  // the frame step runs the ImportAssets tag
  // The network layer names the loader the movie now waits for.
  ASSERT_NE(importer->importTag, nullptr);
  importer->importSource = 5;
  // The source exists but has no data yet, so nothing can be resolved and the importer's tags stay
  // blocked.
  EXPECT_FALSE(importer->ResolveImportsFromPlayer());
  EXPECT_EQ(importer->RunTag(), kRunNotReady);

  const Bytes exporting = ExportingMovie();
  source->PushData(exporting.data(), exporting.size() / 2);
  EXPECT_EQ(importer->importSource, 5);
  source->PushData(exporting.data() + exporting.size() / 2, exporting.size() - exporting.size() / 2);
  // Even with every byte delivered the importer keeps waiting. It is SetDataComplete on the source
  // that resolves the imports, without a call on the importer.
  EXPECT_EQ(importer->importSource, 5);
  source->SetDataComplete(true, 6);
  EXPECT_EQ(source->complete, 1);
  EXPECT_EQ(importer->importSource, -1);
  EXPECT_EQ(importer->importTag, nullptr);
  Character* box = importer->FindCharacter(3);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box, source->FindCharacter(7));
  // A name the source does not export leaves its ID empty but does not keep the importer waiting.
  EXPECT_EQ(importer->FindCharacter(4), nullptr);
  // An imported character can be found by its name in the importer as well, so a third movie could
  // import it from there.
  EXPECT_EQ(importer->FindExport("box"), box);
  // The source's init actions are queued for the importing movie.
  const QueuedAction* last = player.displayList.initActionQueue.Head();
  while (last && last->next) last = last->next;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->target, importer);
  EXPECT_EQ(last->extra, source);
  EXPECT_EQ(last->actionEnd - last->action, 1);
}

TEST(MovieLoadingTest, VersionFiveMoviesImportOnlyFromOlderMovies) {
  MovieTimeline source(nullptr);
  source.loader = 1;
  const Bytes exporting = ExportingMovie();  // version 6
  source.PushData(exporting.data(), exporting.size());
  source.SetDataComplete(true, 6);
  Bytes importing = ImportingMovie();
  // Byte 3 of the file is the version, so this turns the importer into a version 5 movie while the
  // source stays at 6.
  importing[3] = 5;
  MovieTimeline importer(nullptr);
  importer.loader = 1;
  importer.PushData(importing.data(), importing.size());
  importer.SetDataComplete(true, 5);
  ASSERT_NE(importer.importTag, nullptr);
  // Any value other than -1 marks the movie as waiting. There is no player to look the number up
  // in, so the source is passed to ResolveImports directly.
  importer.importSource = 1;
  importer.ResolveImports(&source);
  EXPECT_EQ(importer.FindCharacter(3), nullptr);
  // A refused import ends the wait just as a successful one does; otherwise the importer would
  // never run on.
  EXPECT_EQ(importer.importSource, -1);
}

}  // namespace
