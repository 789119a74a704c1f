// ImportAssets in a player: a new source URL is requested as a loader load
// and waited for; a source that is already loading is waited for instead of
// being requested again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/CorePlayer.h"
#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/DefinitionBuilders.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// Overrides RequestURL so that a load ends as an entry in requests. Nothing is fetched, so a movie
// that asked for a source goes on waiting for the rest of the test.
struct RecordingPlayer : CorePlayer {
  RecordingPlayer() : CorePlayer(nullptr) {}
  struct Request {
    std::string url, target;
    int32_t flags;
  };
  std::vector<Request> requests;
  void RequestURL(const char* url, const char* target, int32_t flags) override {
    // A null pointer is stored as an empty string, because building a std::string from null is
    // undefined.
    requests.push_back({url ? url : "", target ? target : "", flags});
  }
};

// The tag body is the URL, a count of 1, then the pair of ID 3 and name "thing". The import
// therefore asks for "thing" to appear as character 3 of the importing movie.
std::vector<uint8_t> ImportMovie(const char* url) {
  MovieBuilder b;
  BitWriter import;
  import.WriteString(url);
  import.WriteU16(1);
  import.WriteU16(3);
  import.WriteString("thing");
  b.AddTag(kTagImportAssets, import);
  b.ShowFrame();
  return b.Build();
}

// Runs a single RunTag step, which is enough because the import is the first tag. A failed
// ASSERT_TRUE returns from this helper only; the calling test carries on.
void Load(MovieTimeline& movie, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  movie.RunTag();
}

TEST(ImportAssetsTest, NewSourceIsRequestedAsALoader) {
  RecordingPlayer player;
  ASSERT_EQ(player.rootMovie.player, &player);
  Load(player.rootMovie, ImportMovie("lib.qvx"));
  ASSERT_EQ(player.requests.size(), 1u);
  EXPECT_EQ(player.requests[0].url, "lib.qvx");
  // The level number is chosen by the player, so the expected target is built from importSource
  // instead of a fixed number.
  EXPECT_EQ(player.requests[0].target, "_level" + std::to_string(player.rootMovie.importSource));
  EXPECT_EQ(player.requests[0].flags, 256);
  EXPECT_GT(player.rootMovie.importSource, 0);
  ASSERT_NE(player.rootMovie.importTag, nullptr);
  // The movie waits for its source.
  EXPECT_EQ(player.rootMovie.RunTag(), kRunNotReady);
}

TEST(ImportAssetsTest, SourceAlreadyLoadingIsWaitedFor) {
  RecordingPlayer player;
  MovieTimeline* loader = player.NewLoaderMovie(7);
  ASSERT_NE(loader, nullptr);
  char* resolved = nullptr;
  ASSERT_TRUE(player.ResolveURL("lib.qvx", &resolved));
  ASSERT_TRUE(loader->SetURLText(resolved));
  // Also in the movie's own URL slot, which the loader lookup reads.
  void* savedURL = loader->url;
  // The lookup is satisfied by lending the movie this string. The old pointer must go back before
  // FreeMem, or the loader would be left holding freed memory when the player is destroyed.
  loader->url = resolved;
  ASSERT_EQ(player.FindLoaderByURL("lib.qvx"), loader);
  Load(player.rootMovie, ImportMovie("lib.qvx"));
  EXPECT_TRUE(player.requests.empty());
  EXPECT_EQ(player.rootMovie.importSource, 7);
  EXPECT_EQ(player.rootMovie.RunTag(), kRunNotReady);
  loader->url = savedURL;
  FreeMem(resolved);
}

TEST(ImportAssetsTest, CompleteSourceResolvesAtOnce) {
  RecordingPlayer player;
  MovieTimeline* loader = player.NewLoaderMovie(4);
  ASSERT_NE(loader, nullptr);
  MovieBuilder lib;
  ShapeBuilder shape;
  lib.DefineShape(12, Rect{0, 20, 0, 20}, shape);
  BitWriter exports;
  exports.WriteU16(1);
  exports.WriteU16(12);
  exports.WriteString("thing");
  lib.AddTag(kTagExportAssets, exports);
  lib.ShowFrame();
  std::vector<uint8_t> libBytes = lib.Build();
  ASSERT_TRUE(loader->SetWholeMovie(libBytes.data(), static_cast<uint32_t>(libBytes.size())));
  // Steps until RunTag reports something other than kRunContinue, so that the export tag has been
  // processed before the import looks for the name.
  while (loader->RunTag() == kRunContinue) {
  }
  ASSERT_NE(loader->FindExport("thing"), nullptr);
  char* resolved = nullptr;
  ASSERT_TRUE(player.ResolveURL("lib.qvx", &resolved));
  void* savedURL = loader->url;
  loader->url = resolved;

  Load(player.rootMovie, ImportMovie("lib.qvx"));
  EXPECT_TRUE(player.requests.empty());
  EXPECT_EQ(player.rootMovie.importSource, -1);  // no longer waiting
  Character* imported = player.rootMovie.FindCharacter(3);
  ASSERT_NE(imported, nullptr);
  // The same pointer is expected under both IDs: the importer shares the library's character 12 as
  // its own 3 and does not get a copy.
  EXPECT_EQ(imported, loader->FindCharacter(12));
  loader->url = savedURL;
  FreeMem(resolved);
}

}  // namespace
