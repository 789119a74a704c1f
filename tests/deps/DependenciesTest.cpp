// Proves that zlib, libjpeg and mpg123 link and work in this toolchain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>
extern "C" {
#include <jpeglib.h>
}
#include <mpg123.h>

TEST(Dependencies, ZlibInflatesWhatItDeflated) {
  std::vector<unsigned char> plain(4096);
  // The pattern repeats after 251 bytes, so 4096 bytes hold about 16 copies and must pack smaller
  // than the input.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7 % 251);
  uLongf packedSize = compressBound(plain.size());
  std::vector<unsigned char> packed(packedSize);
  // packedSize goes in as the capacity of packed and comes back as the compressed length, which
  // inflate needs below.
  ASSERT_EQ(Z_OK, compress(packed.data(), &packedSize, plain.data(), plain.size()));
  ASSERT_LT(packedSize, plain.size());

  std::vector<unsigned char> out(plain.size());
  // Zeroed allocator fields make zlib use its default allocation functions.
  z_stream zs{};
  ASSERT_EQ(Z_OK, inflateInit(&zs));
  zs.next_in = packed.data();
  zs.avail_in = static_cast<uInt>(packedSize);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH can reach the end of the stream because out has room for the whole
  // plain text.
  EXPECT_EQ(Z_STREAM_END, inflate(&zs, Z_FINISH));
  inflateEnd(&zs);
  EXPECT_EQ(plain, out);
}

TEST(Dependencies, LibjpegDecodesWhatItEncoded) {
  const int w = 16, h = 8;
  std::vector<unsigned char> rgb(w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    rgb[i * 3 + 0] = 200;
    rgb[i * 3 + 1] = 40;
    rgb[i * 3 + 2] = 90;
  }

  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before the create call, which can already report errors.
    // The standard one exits the process on a fatal error, so such a failure ends the test program
    // instead of failing an assertion.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from a null buffer makes the library allocate the output with malloc. It outlives
    // the compressor and is freed at the end of the test.
    jpeg_mem_dest(&c, &jpeg, &jpegSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. Quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = &rgb[c.next_scanline * w * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
  }
  ASSERT_NE(nullptr, jpeg);
  ASSERT_GT(jpegSize, 2u);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ(0xFF, jpeg[0]);
  EXPECT_EQ(0xD8, jpeg[1]);

  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg, jpegSize);
  ASSERT_EQ(JPEG_HEADER_OK, jpeg_read_header(&d, TRUE));
  jpeg_start_decompress(&d);
  EXPECT_EQ(static_cast<JDIMENSION>(w), d.output_width);
  EXPECT_EQ(static_cast<JDIMENSION>(h), d.output_height);
  ASSERT_EQ(3, d.output_components);
  std::vector<unsigned char> out(w * h * 3);
  while (d.output_scanline < d.output_height) {
    // The library advances output_scanline itself. A row takes 16 * 3 = 48 bytes, so row 2 starts
    // at byte 96.
    JSAMPROW row = &out[d.output_scanline * w * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  free(jpeg);

  // A flat colour survives JPEG within a few levels.
  for (int i = 0; i < w * h * 3; ++i) EXPECT_NEAR(rgb[i], out[i], 4) << "at byte " << i;
}

TEST(Dependencies, Mpg123OpensAFeedHandle) {
#if MPG123_API_VERSION < 46
  // Libraries below API version 46 need this call before a handle is made.
  ASSERT_EQ(MPG123_OK, mpg123_init());
#endif
  int error = 0;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  ASSERT_NE(nullptr, h) << mpg123_plain_strerror(error);
  EXPECT_EQ(MPG123_OK, mpg123_open_feed(h));
  // An empty feed asks for more input rather than failing.
  unsigned char out[1152 * 4];
  size_t done = 0;
  EXPECT_EQ(MPG123_NEED_MORE, mpg123_decode(h, nullptr, 0, out, sizeof out, &done));
  EXPECT_EQ(0u, done);
  mpg123_delete(h);
}
