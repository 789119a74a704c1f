// The libjpeg source manager over movie bytes. It hands libjpeg at most 512
// bytes at a time from a bounded reader, never past its end, and once the
// bytes are used up it keeps supplying an end-of-image marker, so decoding
// of cut-off or hostile data always ends instead of waiting for more.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "movie/StreamReader.h"

struct JpegMovieSource {
  jpeg_source_mgr manager;  // first, so libjpeg's pointer leads back here
  StreamReader reader;
  uint8_t buffer[512];
};

// Points the decompressor's input at `length` bytes through `source`, which
// must outlive the decode. Safe to call again to switch to other bytes
// between two header reads (the tables are kept by the decompressor).
void AttachJpegMovieSource(jpeg_decompress_struct* info, JpegMovieSource* source, const uint8_t* data,
                           uint32_t length);
