// Runs the headless runner as its own process on movies built here.
#include <gtest/gtest.h>

#ifdef QVXRUN_PATH
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/moviebuild/Assembler.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"
#include "tools/moviebuild/ShapeBuilder.h"

namespace fs = std::filesystem;

namespace {

// Decoded image as packed RGBA rows, four bytes per pixel with no row padding.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Coordinates are not checked against the size. In a 40-pixel-wide image (10, 5) is at byte (5 *
  // 40 + 10) * 4 = 840.
  const uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

bool ReadPng(const fs::path& path, Png* out) {
  // libpng's simplified API needs a zeroed struct with its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return false;
  // Must come after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which computes the buffer size from this field.
  image.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Reads the whole file without newline conversion. A file that cannot be opened gives an empty
// string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a scratch directory and a way to run the program through the shell. stderrText
// and stdoutText hold the latest Run only, as each call overwrites them.
class QvxrunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id keep tests running in parallel apart; the removal below clears what
    // an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() /
           (std::string("qvxrun-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    // The stream is closed on return, so the data is written out before a later Run opens the
    // file.
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // Runs the runner with the arguments; returns its exit code and keeps
  // its stderr.
  int Run(const std::string& args) {
    const fs::path err = dir_ / "stderr.txt";
    const std::string cmd = std::string("\"") + QVXRUN_PATH + "\" " + args + " >\"" +
                            (dir_ / "stdout.txt").string() + "\" 2>\"" + err.string() + "\"";
    const int status = std::system(cmd.c_str());
    stderrText = ReadText(err);
    stdoutText = ReadText(dir_ / "stdout.txt");
    // system returns a wait status, not the exit code, so it has to be unpacked. -1 for an
    // abnormal end matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Quotes a path so that spaces in the temporary directory do not split it into several shell
  // arguments.
  std::string Q(const fs::path& p) { return "\"" + p.string() + "\""; }

  fs::path dir_;
  std::string stderrText, stdoutText;
};

// A 40 x 30 pixel stage with a white background; frame 1 places a red
// square covering pixels (10, 5) to (30, 25).
MovieBuilder SquareMovie() {
  // Coordinates are in twentieths of a pixel, so 200 to 600 is pixels 10 to 30 and 100 to 500 is
  // pixels 5 to 25. The movie is returned without ShowFrame; the caller must add it, and can add
  // further frames after it.
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 40 * 20, 0, 30 * 20});
  b.AddTag(kTagSetBackgroundColor, {0xFF, 0xFF, 0xFF});
  ShapeBuilder s;
  const int red = s.AddSolidFill(0xFF0000FFu);
  s.MoveTo(200, 100);
  s.SetFill1(red);
  s.LineTo(600, 100);
  s.LineTo(600, 500);
  s.LineTo(200, 500);
  // Returns to the start so that the outline is closed.
  s.LineTo(200, 100);
  b.DefineShape(1, Rect{200, 600, 100, 500}, s);
  b.AddTag(kTagPlaceObject, ControlTags::PlaceObject(1, 1, Matrix{}));
  return b;
}

// Pixel (x, y) of an image at `scale` lies inside the square scaled the same.
bool InSquare(int x, int y, int scale) {
  // Upper bounds are exclusive: at scale 1 columns 10 to 29 are red, at scale 2 columns 20 to 59.
  return x >= 10 * scale && x < 30 * scale && y >= 5 * scale && y < 25 * scale;
}

// Compares every pixel exactly, which works because the edges lie on whole pixels and leave
// nothing to blend. The size assertions return from this helper alone; the calling test carries
// on.
void ExpectSquare(const Png& png, int scale) {
  ASSERT_EQ(png.width, 40 * scale);
  ASSERT_EQ(png.height, 30 * scale);
  int wrong = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const uint8_t* p = png.At(x, y);
      const bool in = InSquare(x, y, scale);
      const uint8_t want[4] = {255, static_cast<uint8_t>(in ? 0 : 255), static_cast<uint8_t>(in ? 0 : 255),
                               255};
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != want[3]) {
        // Details are given for the first five wrong pixels only, so a wholly wrong image does not
        // flood the log; the total is still checked at the end.
        if (++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                        << int(p[2]) << "," << int(p[3]);
      }
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST_F(QvxrunTest, RedSquareRendersToItsPixels) {
  MovieBuilder b = SquareMovie();
  b.ShowFrame();
  const fs::path movie = Write("square.qvx", b.Build());
  // The three settings must give the same pixels here, since smoothing has no partly covered
  // pixels to act on. out.png is rewritten on each pass.
  for (const char* quality : {"low", "medium", "high"}) {
    SCOPED_TRACE(quality);
    ASSERT_EQ(Run(Q(movie) + " --quality " + quality + " --png " + Q(dir_ / "out.png")), 0) << stderrText;
    Png png;
    ASSERT_TRUE(ReadPng(dir_ / "out.png", &png));
    ExpectSquare(png, 1);
  }
  // Twice the size, from a compressed movie.
  const fs::path packed = Write("packed.qvx", b.Build(true));
  ASSERT_EQ(Run(Q(packed) + " --scale 2 --png " + Q(dir_ / "big.png")), 0) << stderrText;
  Png big;
  ASSERT_TRUE(ReadPng(dir_ / "big.png", &big));
  ExpectSquare(big, 2);
}

TEST_F(QvxrunTest, BackgroundColourFillsTheStage) {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 10 * 20, 0, 8 * 20});
  // Three different channel values, so a swap of red, green or blue would show.
  b.AddTag(kTagSetBackgroundColor, {0x20, 0x40, 0x80});
  b.ShowFrame();
  const fs::path movie = Write("bg.qvx", b.Build());
  ASSERT_EQ(Run(Q(movie) + " --png " + Q(dir_ / "bg.png")), 0) << stderrText;
  Png png;
  ASSERT_TRUE(ReadPng(dir_ / "bg.png", &png));
  ASSERT_EQ(png.width, 10);
  ASSERT_EQ(png.height, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t* p = png.At(x, y);
      ASSERT_EQ(p[0], 0x20);
      ASSERT_EQ(p[1], 0x40);
      ASSERT_EQ(p[2], 0x80);
      ASSERT_EQ(p[3], 255);
    }
}

TEST_F(QvxrunTest, FramesStepAndALoopingMovieWrapsAround) {
  // Frame 1 shows the square, frame 2 removes it; frame 3 is frame 1 again.
  MovieBuilder b = SquareMovie();
  b.ShowFrame();
  b.AddTag(kTagRemoveObject, ControlTags::RemoveObject(1, 1));
  b.ShowFrame();
  const fs::path movie = Write("loop.qvx", b.Build());
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  // Three frames from a two-frame movie force one wrap, and the third must have the square back
  // after its removal. The files are numbered from 1.
  ASSERT_EQ(Run(Q(movie) + " --frames 3 --png-dir " + Q(frames)), 0) << stderrText;
  Png f1, f2, f3;
  ASSERT_TRUE(ReadPng(frames / "frame-0001.png", &f1));
  ASSERT_TRUE(ReadPng(frames / "frame-0002.png", &f2));
  ASSERT_TRUE(ReadPng(frames / "frame-0003.png", &f3));
  EXPECT_FALSE(fs::exists(frames / "frame-0004.png"));
  ExpectSquare(f1, 1);
  ExpectSquare(f3, 1);
  const uint8_t* centre = f2.At(20, 15);
  // Green is the channel to test: red is 255 in both the square and the background, while green is
  // 0 inside the square.
  EXPECT_EQ(centre[1], 255);  // white: the square is gone
}

TEST_F(QvxrunTest, TraceWritesEachTracedTextOnALine) {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 200, 0, 200});
  b.DoAction(AssembleText("Push \"hello\"\nTrace\nPush 3\nTrace\n"));
  b.ShowFrame();
  b.DoAction(AssembleText("Push \"second frame\"\nTrace\n"));
  b.ShowFrame();
  const fs::path movie = Write("trace.qvx", b.Build());
  // Two frames play the movie once through, so no text is traced a second time by looping. The
  // number 3 is written without a decimal point.
  ASSERT_EQ(Run(Q(movie) + " --frames 2 --trace " + Q(dir_ / "trace.txt")), 0) << stderrText;
  EXPECT_EQ(ReadText(dir_ / "trace.txt"), "hello\n3\nsecond frame\n");
}

TEST_F(QvxrunTest, MoviesThatCannotBeOpenedExitWithOneLine) {
  MovieBuilder b = SquareMovie();
  b.ShowFrame();
  std::vector<uint8_t> bytes = b.Build();
  std::vector<uint8_t> notMovie = bytes;
  notMovie[0] = 'Z';
  std::vector<uint8_t> packed = b.Build(true);
  // Keeps the valid 8-byte header and replaces the compressed body with 40 bytes that are not a
  // zlib stream. The other cases are a wrong first letter, a header cut off after 5 bytes, and an
  // empty file.
  std::vector<uint8_t> corruptPacked(packed.begin(), packed.begin() + 8);
  corruptPacked.insert(corruptPacked.end(), 40, 0xA5);
  const std::vector<uint8_t> cases[] = {
      notMovie, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), corruptPacked, {}};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i);
    const fs::path p = Write("bad" + std::to_string(i++) + ".qvx", c);
    EXPECT_EQ(Run(Q(p) + " --png " + Q(dir_ / "never.png")), 1);
    // Must precede the next check: for an empty string size() - 1 wraps round to npos, which is
    // also what find returns, and the comparison would pass.
    ASSERT_FALSE(stderrText.empty());
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(stderrText.find('\n'), stderrText.size() - 1) << stderrText;
    EXPECT_FALSE(fs::exists(dir_ / "never.png"));
  }
  EXPECT_EQ(Run(Q(dir_ / "missing.qvx")), 1);
  // The message must name the file that could not be opened.
  EXPECT_NE(stderrText.find("missing.qvx"), std::string::npos);
  EXPECT_EQ(Run(Q(dir_ / "missing.qvx") + " --frames 0"), 1);
  EXPECT_EQ(Run("--quality best " + Q(dir_ / "missing.qvx")), 1);
}

TEST_F(QvxrunTest, HelpShowsUsage) {
  // Asking for help counts as success: exit code 0, text on stdout, and no movie needed.
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(stdoutText.find("usage: qvxrun MOVIE"), std::string::npos);
  EXPECT_NE(stdoutText.find("--png-dir"), std::string::npos);
}

#else

// Stands in when QVXRUN_PATH is not defined, so the run reports a skipped test where the process
// tests would be.
TEST(QvxrunTest, NeedsTheNativeRunner) {
  GTEST_SKIP() << "qvxrun is built natively only";
}

#endif
