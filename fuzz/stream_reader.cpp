// Walks tags over arbitrary bytes and runs every primitive read inside each
// tag body; also the movie header and tag-list measuring over the whole input.
#include <cstddef>
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "movie/MovieHeader.h"
#include "movie/StreamReader.h"

namespace {

void ReadEverything(StreamReader body) {
  // The body's first byte steers which bit widths are tried, so the fuzzer
  // can reach every width.
  const int width = body.Remaining() ? body.Data()[body.Position()] % 34 : 0;
  StreamReader r = body;
  r.ReadRect();
  r.ReadMatrix();
  r.ReadColorTransform(false);
  r.ReadColorTransform(true);
  r.ReadRGBA(false);
  r.ReadRGBA(true);
  r.ReadColor16(true);
  SoundInfo info;
  r.ReadSoundInfo(&info);
  if (info.envelopeCount > SoundInfo::kMaxEnvelopePoints) __builtin_trap();
  r.ReadSoundInfo(nullptr);
  FreeMem(r.ReadString());
  r.SkipString();
  r.ReadUBits(width);
  r.ReadSBits(width);
  r.ReadU8();
  r.ReadU16();
  r.ReadU32();
  uint8_t buffer[64];
  r.ReadBytes(buffer, sizeof buffer);
  StreamReader sprite = body;
  StreamReader::MeasureTagList(sprite.Data() + sprite.Position(), sprite.Remaining());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t n = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(size);
  MovieHeader header;
  int32_t start = 0;
  if (ParseMovieHeader(data, n, &header) == HeaderStatus::kOk) start = header.frameStart;
  StreamReader::MeasureTagList(data, n);

  StreamReader reader(data, n);
  reader.SetPosition(start);
  for (;;) {
    const int32_t code = reader.ReadTagHeader();
    if (code < 0) break;
    ReadEverything(reader.TagBody());
    if (code == 0) break;
    reader.SetPosition(reader.TagEnd());
    if (reader.Overrun()) break;
  }
  return 0;
}
