// A movie's tags run through a timeline on a stage with random seeks. The
// first four bytes drive the seeks (frame numbers, exact or not, advances);
// the rest is the tag list after a fixed movie header. Shapes, sprites,
// placements, removals, actions and labels all reach the display list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/DisplayList.h"
#include "movie/MovieServices.h"
#include "movie/MovieTimeline.h"
#include "tools/moviebuild/BitWriter.h"

namespace {

struct TrustedDomain : ActionDomain {
  void Retain() override {}
  void Release() override {}
};

struct FuzzServices : DisplayServices {
  TrustedDomain domain;
  ActionDomain* DomainOf(Timeline&) override { return &domain; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  uint32_t seed =
      uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  const uint8_t version = static_cast<uint8_t>(4 + (data[0] & 3));

  BitWriter header;
  header.WriteRect(Rect{0, 11000, 0, 8000});
  header.WriteU16(0x0C00);
  header.WriteU16(20);
  std::vector<uint8_t> body = header.Take();
  body.insert(body.end(), data + 4, data + size);
  BitWriter file;
  file.WriteBytes("XVQ", 3);
  file.WriteU8(version);
  file.WriteU32(static_cast<uint32_t>(body.size() + 8));
  file.WriteBytes(body);
  std::vector<uint8_t> bytes = file.Take();

  FuzzServices services;
  DisplayList list(nullptr);
  list.services = &services;
  {
    MovieTimeline movie(nullptr);
    movie.displayList = &list;
    list.AddTimeline(&movie);
    if (movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      for (int step = 0; step < 12; ++step) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 8;
        const int32_t frame = static_cast<int32_t>(r % 24) - 2;
        switch (r >> 20 & 3) {
          case 0:
            movie.GotoFrame(frame);
            break;
          case 1:
            movie.Seek(frame, false);
            break;
          case 2:
            movie.Play(true);
            movie.Advance(1, false);
            break;
          default:
            movie.Advance(1, true);
            break;
        }
        // The clips take a tick too. A tick may destroy other clips, so each
        // one is looked up in the live list before it runs.
        std::vector<Timeline*> clips;
        for (Timeline* t = list.timelines; t && clips.size() < 256; t = t->nextTimeline) {
          if (t != &movie) clips.push_back(t);
        }
        for (Timeline* clip : clips) {
          for (Timeline* t = list.timelines; t; t = t->nextTimeline) {
            if (t == clip) {
              clip->Advance(1, false);
              break;
            }
          }
        }
        movie.FindFrameLabel("a", frame);
        list.frameActionQueue.Clear();
        list.initActionQueue.Clear();
        list.constructQueue.Clear();
        list.FlushRemovals();
      }
    }
    movie.ClearDefinitions();
  }
  return 0;
}
