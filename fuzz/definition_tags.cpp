// Definition tags from fuzzed bytes: the input is a tag list after a fixed
// movie header (its first byte picks the movie version). Every tag runs,
// then every bitmap is decoded (zlib and libjpeg over hostile data), every
// video slot is read and every entry is freed again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/raster/BitmapBuffer.h"
#include "movie/DefinitionTags.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "tools/moviebuild/BitWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t version = static_cast<uint8_t>(4 + (data[0] & 3));

  BitWriter header;
  header.WriteRect(Rect{0, 11000, 0, 8000});
  header.WriteU16(0x0C00);
  header.WriteU16(1);
  std::vector<uint8_t> body = header.Take();
  body.insert(body.end(), data + 1, data + size);
  BitWriter file;
  file.WriteBytes("XVQ", 3);
  file.WriteU8(version);
  file.WriteU32(static_cast<uint32_t>(body.size() + 8));
  file.WriteBytes(body);
  std::vector<uint8_t> bytes = file.Take();

  DisplayList list(nullptr);
  {
    MovieTimeline movie(nullptr);
    movie.displayList = &list;
    list.AddTimeline(&movie);
    if (movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      for (int guard = 0; guard < 100000 && movie.RunTag() == kRunContinue; ++guard) {
      }
      for (Character* head : movie.dictionary) {
        for (Character* c = head; c; c = c->next) {
          if (BitmapBuffer* b = movie.DecodeBitmap(c)) {
            // Touch the last pixel row so a short buffer shows up.
            volatile uint8_t last = b->pixels[b->PixelBytes() - 1];
            (void)last;
          }
          const uint8_t* frame = nullptr;
          uint32_t length = 0;
          for (int32_t slot = 0; slot < 4; ++slot) {
            if (VideoFrameData(*c, slot, &frame, &length) && length) {
              volatile uint8_t end = frame[length - 1];
              (void)end;
            }
          }
        }
      }
    }
    movie.ClearDefinitions();
  }
  return 0;
}
