// The MP3 synthesisers over arbitrary bytes. The first byte seeds the piece
// sizes in which the rest is fed to the streaming-sound movie; whatever the
// chunking, the movie must come out the same and walk as whole tags: a head,
// then one sound block holding one valid frame and one ShowFrame per frame,
// then End. The frame walker and the event-sound movie get the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "movie/MovieHeader.h"
#include "movie/MovieWriter.h"
#include "movie/MpegFrameHeader.h"
#include "movie/StreamReader.h"

namespace {
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<uint8_t> StreamIn(const uint8_t* data, size_t size, uint32_t seed, int32_t* frames) {
  StreamingSoundMovie s;
  std::vector<uint8_t> movie;
  uint32_t state = seed * 2654435761u + 1;
  size_t at = 0;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    // Mostly small pieces, now and then one larger than the ring's pieces.
    size_t n = (state >> 16) % 64 + 1;
    if ((state & 0x700) == 0) n = (state >> 8) % 12000 + 1;
    if (n > size - at) n = size - at;
    Check(s.Feed(data + at, n));
    at += n;
    movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
    s.ClearOutput();
  }
  Check(s.Finish());
  movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
  s.ClearOutput();
  Check(s.TotalLength() == movie.size());
  StreamingSoundMovie::PatchTotalLength(movie.data(), movie.size(), s.TotalLength());
  *frames = s.Frames();
  Check(s.Started() == !movie.empty());
  return movie;
}

void CheckStreamingMovie(const std::vector<uint8_t>& movie, int32_t frames) {
  if (movie.empty()) return;
  MovieHeader header;
  Check(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &header) == HeaderStatus::kOk);
  Check(header.file.totalLength == movie.size());
  StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
  r.SetPosition(header.frameStart);
  Check(r.ReadTagHeader() == 18);
  r.SetPosition(r.TagEnd());
  for (int32_t i = 0; i < frames; ++i) {
    Check(r.ReadTagHeader() == 19);
    const int32_t end = r.TagEnd();
    const uint16_t samples = r.ReadU16();
    Check(r.ReadU16() == samples);
    MpegFrameHeader h;
    Check(end - r.Position() >= 4);
    Check(ParseMpegFrameHeader(movie.data() + r.Position(), &h));
    Check(h.FrameBytes() == end - r.Position());
    Check(h.samplesPerFrame == samples);
    r.SetPosition(end);
    Check(r.ReadTagHeader() == 1);
    r.SetPosition(r.TagEnd());
  }
  Check(r.ReadTagHeader() == 0);
  Check(r.TagEnd() == static_cast<int32_t>(movie.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t seed = data[0];
  ++data, --size;

  int32_t frames = 0, framesAgain = 0;
  const std::vector<uint8_t> movie = StreamIn(data, size, seed, &frames);
  CheckStreamingMovie(movie, frames);
  Check(StreamIn(data, size, seed + 1, &framesAgain) == movie);

  const MpegFrameWalk walk = WalkMpegFrames(data, size);
  Check(walk.bytes <= size);
  Check(walk.samples >= int64_t{walk.frames} * 576 && walk.samples <= int64_t{walk.frames} * 1152);

  MovieWriter w;
  if (WriteEventSoundMovie(data, size, &w)) {
    MovieHeader header;
    Check(ParseMovieHeader(w.Data(), w.Length(), &header) == HeaderStatus::kOk);
    Check(header.file.totalLength == w.Length());
    Check(StreamReader::MeasureTagList(w.Data() + header.frameStart, w.Length() - header.frameStart) ==
          static_cast<int32_t>(w.Length()) - header.frameStart);
  } else {
    Check(w.Length() == 0);
  }
  return 0;
}
