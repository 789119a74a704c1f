// First-draw latency of a bitmap definition: the time Timeline::DecodeBitmap
// takes for a square 32-bit lossless bitmap (zlib) and a JPEG of the same
// size, side by side with zlib's and libjpeg's own decode of the same bytes
// into a plain buffer (what the engine adds is the difference).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "movie/MovieTimeline.h"

namespace {

// Builds one-bitmap movies in memory and times their decoding beside the bare libraries. Pixels
// gives a repeatable pattern, Deflate and Jpeg encode it, LosslessBody and JpegBody put the tag
// fields in front, and MovieWith wraps the result in a header and tags. DecodeOnce loads such a
// movie untimed and times only the DecodeBitmap call. The reference benchmarks encode the same
// pattern the same way, so both sides decode equal data.
std::vector<uint8_t> Pixels(int side, int components) {
  std::vector<uint8_t> p(static_cast<size_t>(side) * side * components);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < components; ++c)
        p[(static_cast<size_t>(y) * side + x) * components + c] =
            static_cast<uint8_t>((x * (c + 1) + y * 3) ^ (x >> 3));
  return p;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  // n goes in as the capacity, here zlib's worst case for this input, and comes back as the bytes
  // really written, hence the resize below.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 6);
  out.resize(n);
  return out;
}

std::vector<uint8_t> Jpeg(int side) {
  std::vector<uint8_t> rgb = Pixels(side, 3);
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): libjpeg's type
  // With a null buffer libjpeg allocates the memory itself. buffer and size are final only after
  // jpeg_finish_compress, and the caller must then free the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(side);
  info.image_height = static_cast<JDIMENSION>(side);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Picks its defaults from in_color_space, so that must be set first; it would also overwrite a
  // quality set earlier.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(info.next_scanline) * side * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// Low byte first: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A whole movie holding one bitmap tag (id 1) and a frame.
std::vector<uint8_t> MovieWith(uint32_t code, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> tags;
  // The low six bits hold the body length, and 0x3F there means that a 32-bit length follows. Code
  // 20 gives 20 * 64 + 63 = 0x053F, stored as 3F 05.
  Put16(tags, code << 6 | 0x3F);
  Put32(tags, static_cast<uint32_t>(body.size()));
  tags.insert(tags.end(), body.begin(), body.end());
  // Length bits of zero: a tag with no body and no long length.
  Put16(tags, 1 << 6);  // ShowFrame
  Put16(tags, 0);       // End
  // Frame rectangle 0..20 x 0..20 twips with 5-bit fields, 12 fps, 1 frame.
  std::vector<uint8_t> movie = {'X', 'V', 'Q', 6, 0, 0, 0, 0, 0x28, 0x28, 0x0A, 0x00, 0x00, 0x0C, 1, 0};
  movie.insert(movie.end(), tags.begin(), tags.end());
  const uint32_t n = static_cast<uint32_t>(movie.size());
  // Bytes 4 to 7 take the size of the whole movie, header included, low byte first. It is known
  // only now that the tags are in.
  for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return movie;
}

std::vector<uint8_t> LosslessBody(int side) {
  std::vector<uint8_t> argb = Pixels(side, 4);
  std::vector<uint8_t> b;
  // The bitmap's id, which must match the 1 that DecodeOnce frees and looks up.
  Put16(b, 1);
  b.push_back(5);
  Put16(b, static_cast<uint32_t>(side));
  Put16(b, static_cast<uint32_t>(side));
  std::vector<uint8_t> z = Deflate(argb);
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

std::vector<uint8_t> JpegBody(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> b;
  Put16(b, 1);
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  return b;
}

void DecodeOnce(benchmark::State& state, const std::vector<uint8_t>& movieBytes) {
  MovieTimeline movie(nullptr);
  // A trial load, so that bytes the engine rejects end the benchmark with an error before anything
  // is timed.
  if (!movie.SetWholeMovie(movieBytes.data(), static_cast<uint32_t>(movieBytes.size()))) {
    state.SkipWithError("movie did not load");
    return;
  }
  while (movie.RunTag() == kRunContinue) {
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Character 1 is freed and defined again from the tags before each timed call, so no call is
    // handed the character that an earlier one decoded.
    movie.FreeCharacter(1);
    movie.SetWholeMovie(movieBytes.data(), static_cast<uint32_t>(movieBytes.size()));
    while (movie.RunTag() == kRunContinue) {
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(movie.DecodeBitmap(movie.FindCharacter(1)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_DecodeLossless(benchmark::State& state) {
  // The movie is built as an argument, so encoding is over before the timed loop starts.
  DecodeOnce(state, MovieWith(20, LosslessBody(static_cast<int>(state.range(0)))));
}

void BM_DecodeJpeg(benchmark::State& state) {
  DecodeOnce(state, MovieWith(21, JpegBody(Jpeg(static_cast<int>(state.range(0))))));
}

void BM_ZlibInflateReference(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const std::vector<uint8_t> raw = Pixels(side, 4);
  const std::vector<uint8_t> z = Deflate(raw);
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    // Set again in each pass, since uncompress replaces the capacity with the output size.
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_LibjpegReference(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  std::vector<uint8_t> jpeg = Jpeg(side);
  std::vector<uint8_t> out(static_cast<size_t>(side) * side * 3);
  for (auto _ : state) {
    // Created and destroyed inside the loop, so the reference time includes libjpeg's setup and
    // header parsing.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));  // NOLINT(runtime/int)
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * side * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

BENCHMARK(BM_DecodeLossless)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateReference)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegReference)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
