// qvxrun: plays a movie headlessly on the test host and writes what the
// stage shows as PNG images, and the script's trace text.
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "movie/MovieHeader.h"
#include "movie/MovieInflater.h"
#include "support/TestHost.h"

namespace {

const char kUsage[] =
    "usage: qvxrun MOVIE [options]\n"
    "Plays MOVIE without a window and writes what the stage shows.\n"
    "  --frames N        show frames up to the N-th (default 1)\n"
    "  --png FILE        write the last frame shown as an RGBA PNG\n"
    "  --png-dir DIR     write every frame shown as DIR/frame-0001.png and on\n"
    "  --scale S         image size: the movie's size times S (default 1)\n"
    "  --quality Q       low, medium or high (default high: anti-alias factor 4)\n"
    "  --trace FILE      write the text of each Trace action, one per line\n"
    "  --help            show this text\n";

// An empty png, pngDir or trace means that output was not asked for. The quality runs from 0 for
// low to 2 for high.
struct Options {
  std::string movie;
  int32_t frames = 1;
  std::string png;
  std::string pngDir;
  double scale = 1.0;
  int32_t quality = 2;
  std::string trace;
};

// Prints the one-line reason and gives the failing exit code.
int Fail(const std::string& reason) {
  std::fprintf(stderr, "qvxrun: %s\n", reason.c_str());
  return 1;
}

bool ParseInt(const char* text, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // Rejects overflow (errno), text with no digits (end == text), trailing characters as in "12x"
  // (*end), and values outside 1 to 1000000. The output keeps its old value on failure.
  if (errno || end == text || *end || v < 1 || v > 1000000) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Returns an empty string on success, else the reason.
std::string ParseArgs(int argc, char** argv, Options* o, bool* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char** out) {
      // Takes the next argument whatever it looks like, so "--png --trace" names a file "--trace".
      // Advancing i keeps the loop from reading the value again as an option.
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      *help = true;
      // Later arguments are not examined once help is asked for.
      return "";
    } else if (a == "--frames") {
      if (!value(&v) || !ParseInt(v, &o->frames)) return "--frames needs a whole number from 1";
    } else if (a == "--png") {
      if (!value(&v)) return "--png needs a file name";
      o->png = v;
    } else if (a == "--png-dir") {
      if (!value(&v)) return "--png-dir needs a folder name";
      o->pngDir = v;
    } else if (a == "--scale") {
      char* end = nullptr;
      if (!value(&v)) return "--scale needs a number";
      o->scale = std::strtod(v, &end);
      // Writing the test as !(scale > 0) also refuses NaN, which strtod accepts as text; infinity
      // fails the upper limit.
      if (end == v || *end || !(o->scale > 0) || o->scale > 64)
        return "--scale needs a number above 0, at most 64";
    } else if (a == "--quality") {
      if (!value(&v)) return "--quality needs low, medium or high";
      const std::string q = v;
      if (q == "low")
        o->quality = 0;
      else if (q == "medium")
        o->quality = 1;
      else if (q == "high")
        o->quality = 2;
      else
        return "--quality needs low, medium or high";
    } else if (a == "--trace") {
      if (!value(&v)) return "--trace needs a file name";
      o->trace = v;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o->movie.empty()) {
      o->movie = a;
    } else {
      return "more than one movie given";
    }
  }
  if (o->movie.empty()) return "no movie given (try --help)";
  return "";
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// A compressed movie becomes the plain movie it stands for: the same 8-byte
// header with the plain signature, then the inflated rest.
std::string Uncompress(std::vector<uint8_t>* bytes) {
  FileHeader file;
  if (ParseFileHeader(bytes->data(), static_cast<uint32_t>(bytes->size()), &file) != HeaderStatus::kOk)
    return "not a movie (unknown signature or header)";
  // Without the compressed signature the bytes are left untouched, and an empty reason reports
  // success.
  if (bytes->size() < 8 || (*bytes)[0] != 'C') return "";
  // The header's length is the inflated size; guard against absurd claims.
  uint32_t total = static_cast<uint32_t>((*bytes)[4]) | static_cast<uint32_t>((*bytes)[5]) << 8 |
                   static_cast<uint32_t>((*bytes)[6]) << 16 | static_cast<uint32_t>((*bytes)[7]) << 24;
  // The lower limit matters as well, since the buffer must hold the 8-byte header copied next. The
  // upper one, 256 MiB, caps what the header can make this allocate.
  if (total < 8 || total > (1u << 28)) return "compressed movie with an impossible length";
  std::vector<uint8_t> plain(total);
  std::memcpy(plain.data(), bytes->data(), 8);
  // Only the first signature byte changes; the rest of the header, length included, already
  // describes the plain movie.
  plain[0] = 'X';
  MovieInflater inflater(static_cast<uint32_t>(bytes->size()));
  if (!inflater.Feed(bytes->data() + 8, bytes->size() - 8)) return "out of memory";
  // Counts from the start of the plain movie, header included, so a total of 1000 leaves 992 bytes
  // to inflate.
  size_t at = 8;
  while (at < total) {
    size_t produced = 0;
    if (!inflater.Inflate(plain.data() + at, total - at, &produced)) return "corrupt compressed movie";
    // Success without output means the input has run dry. Leaving here prevents an endless loop,
    // and the check below reports the shortfall.
    if (produced == 0) break;
    at += produced;
  }
  if (at < total) return "truncated compressed movie";
  *bytes = std::move(plain);
  return "";
}

// The host with the script's trace going to a file.
class RunnerHost final : public TestHost {
 public:
  void TraceText(const char* text) override {
    // Without a trace file the text is dropped. With one, a null text still yields an empty line,
    // so the file keeps one line per call.
    if (!traceFile) return;
    std::fputs(text ? text : "", traceFile);
    std::fputc('\n', traceFile);
  }
  // Borrowed: Run() opens and closes it, and it must outlive the host.
  FILE* traceFile = nullptr;
};

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Undoes the alpha scaling with rounding to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 =
// 128. Alpha 0 is answered first because it would divide by zero. A colour above its alpha, such
// as 200 at 100, works out to 510 and is clamped to 255.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  if (a == 255) return c;
  const uint32_t v = (static_cast<uint32_t>(c) * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// What the stage shows now, as straight (not premultiplied) RGBA.
Image Snapshot(RunnerHost& host, int32_t width, int32_t height) {
  Image img;
  img.width = width;
  img.height = height;
  // Starts out fully transparent, which is what remains wherever the surface is smaller than the
  // image.
  img.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  MemorySurface* surface = host.Surface();
  if (!host.displayList.renderer) {
    // No drawing connected: the stage is its background.
    const PackedRGBA bg = host.displayList.backgroundColor;
    // The packed colour holds red in its lowest byte and alpha in its highest, and is copied
    // without unpremultiplying.
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
      img.rgba[i] = static_cast<uint8_t>(bg);
      img.rgba[i + 1] = static_cast<uint8_t>(bg >> 8);
      img.rgba[i + 2] = static_cast<uint8_t>(bg >> 16);
      img.rgba[i + 3] = static_cast<uint8_t>(bg >> 24);
    }
    return img;
  }
  // Run() has checked that the surface exists before calling.
  const BitmapBuffer& b = surface->bitmap;
  // Copies only the area both have in common, so neither buffer is overrun if their sizes differ.
  const int32_t w = b.width < width ? b.width : width;
  const int32_t h = b.height < height ? b.height : height;
  for (int32_t y = 0; y < h; ++y) {
    // Source rows are rowBytes apart, which need not equal four times the width; the output rows
    // are tightly packed.
    const uint8_t* row = b.pixels + static_cast<size_t>(y) * b.rowBytes;
    uint8_t* out = img.rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + x * 4;  // blue, green, red, alpha, premultiplied
      out[x * 4] = Unpremultiply(p[2], p[3]);
      out[x * 4 + 1] = Unpremultiply(p[1], p[3]);
      out[x * 4 + 2] = Unpremultiply(p[0], p[3]);
      out[x * 4 + 3] = p[3];
    }
  }
  return img;
}

bool WritePng(const std::string& path, const Image& img) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // With no handlers given, libpng reports an error by jumping to the setjmp point below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  // Built before setjmp, so a jump back does not pass over its construction. The const_cast is
  // needed because libpng takes non-const rows, though writing only reads them.
  std::vector<png_bytep> rows(img.height);
  for (int32_t y = 0; y < img.height; ++y)
    rows[y] = const_cast<png_bytep>(img.rgba.data() + static_cast<size_t>(y) * img.width * 4);
  bool ok = false;
  // The first pass returns 0 and writes the image. A libpng error comes back here with a nonzero
  // value and falls through to the cleanup with ok still false, since ok is set only after the
  // last libpng write.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the test so that the file is closed even after an error. Its result
  // counts too, as buffered data may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

std::string FramePath(const std::string& dir, int32_t n) {
  char name[32];
  // Four digits are a minimum: frame 7 gives "frame-0007.png", and 1000000 simply makes a longer
  // name that still fits the buffer.
  std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(n));
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int Run(const Options& o) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(o.movie, &bytes)) return Fail("cannot read " + o.movie + ": " + std::strerror(errno));
  const std::string bad = Uncompress(&bytes);
  if (!bad.empty()) return Fail(o.movie + ": " + bad);

  MovieHeader header;
  if (ParseMovieHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &header) != HeaderStatus::kOk)
    return Fail(o.movie + ": not a movie (bad header)");
  const Rect& frame = header.frameRect;
  // Stage bounds are in twips, 20 to a pixel: 11000 twips at scale 2 make 1100 pixels. Converting
  // before subtracting avoids integer overflow on extreme bounds.
  const double w = (static_cast<double>(frame.xmax) - frame.xmin) / 20.0 * o.scale;
  const double h = (static_cast<double>(frame.ymax) - frame.ymin) / 20.0 * o.scale;
  // Limits the sides while they are still doubles, so that the conversions to int32_t below cannot
  // overflow.
  if (!(w >= 1 && h >= 1) || w > 16384 || h > 16384)
    return Fail(o.movie + ": stage size out of range for an image");
  const int32_t width = static_cast<int32_t>(w + 0.5);
  const int32_t height = static_cast<int32_t>(h + 0.5);
  // The sides may each pass and their product still be too much: 16384 by 16384 at four bytes a
  // pixel is 1 GiB.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > BitmapBuffer::kMaxPixelBytes)
    return Fail(o.movie + ": image too large (stage size times scale)");

  FILE* trace = nullptr;
  if (!o.trace.empty()) {
    // Opened only after the movie and size checks, so a movie refused there does not truncate an
    // existing trace file.
    trace = std::fopen(o.trace.c_str(), "wb");
    if (!trace) return Fail("cannot write " + o.trace + ": " + std::strerror(errno));
  }
  int result = 0;
  {
    // The enclosing block destroys the host before the trace file is closed, so it never holds a
    // closed file.
    RunnerHost host;
    host.realInterpreter = true;
    host.traceFile = trace;
    host.clientRect = Rect{0, width, 0, height};
    host.quality = o.quality;
    host.autoQuality = 0;  // the chosen quality holds however fast frames run
    if (!host.ShowMovie(bytes)) {
      result = Fail(o.movie + ": the movie cannot be parsed");
    } else {
      // A movie without a positive frame period falls back to the one for rate 0, so that each
      // tick still advances time.
      const int32_t period =
          host.rootMovie.framePeriod > 0 ? host.rootMovie.framePeriod : MovieHeader::FramePeriodFor(0);
      for (int32_t n = 1; n <= o.frames && result == 0; ++n) {
        // The first frame is what ShowMovie() leaves, so frame n comes after n - 1 ticks. Each
        // tick passes the movie's own period instead of measured time, so the pace does not depend
        // on how fast the machine runs.
        if (n > 1) host.Tick(static_cast<uint32_t>(period));
        host.UpdateScreen();
        // Has to come before Snapshot(), which uses the surface without a check of its own.
        if (!host.Surface()) {
          result = Fail("cannot make the stage bitmap");
          break;
        }
        const bool last = n == o.frames;
        // The pixels are copied only for frames that will be written. On the last frame, both
        // outputs share one snapshot.
        if (!o.pngDir.empty() || (last && !o.png.empty())) {
          const Image img = Snapshot(host, width, height);
          if (!o.pngDir.empty() && !WritePng(FramePath(o.pngDir, n), img))
            result = Fail("cannot write " + FramePath(o.pngDir, n));
          if (result == 0 && last && !o.png.empty() && !WritePng(o.png, img))
            result = Fail("cannot write " + o.png);
        }
      }
    }
  }
  // Closing can reveal a failed write of buffered text. An earlier failure keeps its own message
  // and is not reported twice.
  if (trace && std::fclose(trace) != 0 && result == 0) result = Fail("cannot write " + o.trace);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false;
  const std::string bad = ParseArgs(argc, argv, &o, &help);
  // Checked before the reason, because a help request returns without a movie name and must still
  // exit with 0.
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!bad.empty()) return Fail(bad);
  return Run(o);
}
