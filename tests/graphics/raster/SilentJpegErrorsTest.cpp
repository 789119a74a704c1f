/*
 * Checks JPEG decoding with an error manager that stays quiet. A small red and blue image is
 * encoded in memory and given to DecodeJpegToBitmap, first whole and then cut or damaged. The
 * tests expect true and readable pixels for the whole image, false for the bad ones, with the
 * pixel pointer still null. InitSilentJpegErrors is also tried alone, on a struct filled with
 * junk.
 */
#include "graphics/raster/SilentJpegErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Encodes a w x h RGB image with libjpeg itself (the test's own fixture).
std::vector<uint8_t> EncodeJpeg(int w, int h, int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE keeps quantisation values within 8 bits, so the frame is written with the baseline SOF0
  // marker that BrokenImagesFailCleanly searches for.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < w; ++x) {
      // Left half red, right half blue: flat areas survive compression.
      const bool left = x < w / 2;
      row[3 * x] = left ? 250 : 0;
      row[3 * x + 1] = 0;
      row[3 * x + 2] = left ? 0 : 250;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // out and size are final only after jpeg_finish_compress, and jpeg_destroy_compress leaves that
  // buffer for the caller to free.
  std::vector<uint8_t> result(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return result;
}

TEST(SilentJpegErrors, InitClearsEverything) {
  SilentJpegErrors errors;
  // Junk in every byte makes a field that Init skips show up as non-zero.
  std::memset(&errors, 0x5A, sizeof(errors));
  jpeg_error_mgr* m = InitSilentJpegErrors(&errors);
  EXPECT_EQ(m, &errors.manager);
  EXPECT_EQ(m->trace_level, 0);
  EXPECT_EQ(m->num_warnings, 0);
  EXPECT_EQ(m->msg_code, 0);
  EXPECT_EQ(m->jpeg_message_table, nullptr);
  EXPECT_EQ(m->addon_message_table, nullptr);
  EXPECT_FALSE(errors.armed);
  ASSERT_NE(m->emit_message, nullptr);
  m->emit_message(nullptr, 1);  // do nothing
  m->output_message(nullptr);
  char text[4] = "abc";
  m->format_message(nullptr, text);
  EXPECT_EQ(text[0], 0);
}

TEST(SilentJpegErrors, DecodesAValidImage) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(32, 16, 95);
  BitmapBuffer bm;
  ASSERT_TRUE(DecodeJpegToBitmap(nullptr, 0, jpeg.data(), jpeg.size(), &bm));
  EXPECT_EQ(bm.format, BitmapBuffer::kFormat32Bit);
  EXPECT_EQ(bm.width, 32);
  EXPECT_EQ(bm.height, 16);
  // x = 4 and x = 28 lie well away from the colour change at 16, where compression blurs.
  const Color16 left = BitmapBuffer::FetchClamped(bm, 4, 8), right = BitmapBuffer::FetchClamped(bm, 28, 8);
  EXPECT_NEAR(left.red, 250, 12);
  EXPECT_NEAR(left.blue, 0, 12);
  EXPECT_NEAR(right.blue, 250, 12);
  EXPECT_EQ(right.alpha, 255);
  bm.Free();
}

TEST(SilentJpegErrors, BrokenImagesFailCleanly) {
  const std::vector<uint8_t> jpeg = EncodeJpeg(32, 16, 80);
  BitmapBuffer bm;
  // Cut inside the headers, garbage, and a corrupted frame header.
  EXPECT_FALSE(DecodeJpegToBitmap(nullptr, 0, jpeg.data(), 40, &bm));
  EXPECT_EQ(bm.pixels, nullptr);
  const uint8_t garbage[64] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
  EXPECT_FALSE(DecodeJpegToBitmap(nullptr, 0, garbage, sizeof(garbage), &bm));
  // Skipping 4 bytes drops the 0xFF 0xD8 start marker.
  EXPECT_FALSE(DecodeJpegToBitmap(nullptr, 0, garbage + 4, 20, &bm));
  std::vector<uint8_t> bad = jpeg;
  for (size_t i = 0; i + 1 < bad.size(); ++i) {
    if (bad[i] == 0xFF && bad[i + 1] == 0xC0) {  // SOF0: claim 0 components
      // Counted from the 0xFF: marker 0-1, length 2-3, precision 4, height 5-6, width 7-8, so byte
      // 9 is the component count.
      bad[i + 9] = 0;
      break;
    }
  }
  EXPECT_FALSE(DecodeJpegToBitmap(nullptr, 0, bad.data(), bad.size(), &bm));
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_FALSE(DecodeJpegToBitmap(nullptr, 0, nullptr, 0, &bm));
}

}  // namespace
