// Definition tags: what each kind stores, first-definition-wins, the
// companion tags of buttons and fonts, refused sounds, video frame slots and
// lazy bitmap decoding (lossless through zlib, JPEG through libjpeg).
#include "movie/DefinitionTags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/raster/BitmapBuffer.h"
#include "movie/ButtonRecord.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/DefinitionBuilders.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace DB = DefinitionBuilders;

namespace {

// A movie on a stage whose tags have all run; its services are the default
// ones, so freed entries give their memory back (checked by the sanitizer).
struct Loaded {
  // Declared before the movie, so that it is destroyed after it: members go in reverse order, and
  // the movie points at the list.
  DisplayList list{nullptr};
  MovieTimeline movie{nullptr};

  // Builds the movie's bytes, hands them over and runs tags until RunTag stops asking for more.
  // The tests then look only at the resulting entries.
  explicit Loaded(const MovieBuilder& b) {
    movie.displayList = &list;
    list.AddTimeline(&movie);
    // This vector ends with the constructor while bitmaps are decoded later, so nothing the tests
    // read may still depend on it.
    std::vector<uint8_t> bytes = b.Build();
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The counter only keeps a movie that does not come to an end from hanging the test.
    for (int guard = 0; guard < 10000 && movie.RunTag() == kRunContinue; ++guard) {
    }
  }
  // Runs before the members are destroyed, so the entries are freed while movie and list both
  // still exist.
  ~Loaded() { movie.ClearDefinitions(); }
  Character* At(uint32_t id) { return movie.FindCharacter(id); }
  // An id without a definition gives a null character, which DecodeBitmap answers with null, so
  // callers need no check of their own.
  BitmapBuffer* Bitmap(uint32_t id) { return movie.DecodeBitmap(At(id)); }
};

// Takes the first part by value and appends to that copy, so the caller's vector is unchanged.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The common opening of shape, text and edit text tags: a 16-bit id and the packed bounds. Bytes
// added after it with Cat become the entry's data.
std::vector<uint8_t> IdAndRect(uint16_t id, const Rect& r) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteRect(r);
  return w.Take();
}

// Blue, green, red, alpha of a 32-bit pixel.
struct Bgra {
  // The order matches the bytes in memory, so PixelAt can fill the struct straight from the pixel
  // pointer.
  int b, g, r, a;
};
// Only for 32-bit bitmaps, since it steps 4 bytes per pixel. Rows are found through rowBytes,
// which may be larger than the width needs.
Bgra PixelAt(const BitmapBuffer& bm, int x, int y) {
  const uint8_t* p = bm.pixels + y * bm.rowBytes + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// Repeats one sample w * h times. The components of a pixel stay together, as the JPEG encoder
// helper expects them.
std::vector<uint8_t> Solid(int w, int h, std::vector<uint8_t> sample) {
  std::vector<uint8_t> out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), sample.begin(), sample.end());
  return out;
}
// Pseudo-random samples, so the entropy-coded part of a JPEG is long.
std::vector<uint8_t> Noise(int w, int h, int components) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * components);
  // A fixed seed gives the same bytes on every run, so sizes and cut points that depend on them do
  // not move.
  uint32_t s = 12345;
  for (uint8_t& v : out) {
    // A linear congruential step that relies on unsigned wrap-around. The byte is taken from bit
    // 16 upwards because the lowest bits of such a generator repeat after very few steps.
    s = s * 1103515245u + 12345u;
    v = static_cast<uint8_t>(s >> 16);
  }
  return out;
}

// Each body ends in a marker byte of its own (0xA1, 0xA2 and so on), so the first data byte of an
// entry shows exactly where the parser stopped reading the header.
TEST(DefinitionTagsTest, EntryFieldsPerKind) {
  const Rect bounds{-20, 400, 40, 800};
  const Rect endBounds{0, 60, 0, 80};
  MovieBuilder b;
  b.AddTag(kTagDefineShape3, Cat(IdAndRect(1, bounds), {0xA1}));
  b.AddTag(kTagDefineText2, Cat(IdAndRect(2, bounds), {0xA2}));
  // A morph shape has two rectangles, for its start and its end, before its data; the second lands
  // in morphEndBounds.
  BitWriter morph;
  morph.WriteU16(3);
  morph.WriteRect(bounds);
  morph.WriteRect(endBounds);
  morph.WriteU8(0xA3);
  b.AddTag(kTagDefineMorphShape, morph);
  // Id 4, then a frame count of 7, both little-endian 16-bit, then two bytes of nested tags.
  b.AddTag(kTagDefineSprite, {4, 0, 7, 0, 0xA4, 0xA4});
  b.AddTag(kTagDefineButton, {5, 0, 0xA5});
  b.AddTag(34, {6, 0, 0x01, 0xA6, 0x00});  // DefineButton2 tracked as a menu
  b.AddTag(kTagDefineVideoStream, DB::VideoStream(7, 10, 160, 120, 0x02, 3));
  Loaded s(b);

  // The data starts after the fields each kind has already parsed. In the menu button it still
  // includes the flags byte: 0x01 comes first and the length is 3, while the plain button keeps
  // only the one byte after its id.
  struct Expect {
    uint32_t id;
    uint8_t kind;
    uint8_t code;
    uint8_t firstDataByte;
    uint32_t dataLength;
  } table[] = {
      {1, kCharShape, 32, 0xA1, 1},  {2, kCharText, 33, 0xA2, 1},  {3, kCharMorphShape, 46, 0xA3, 1},
      {4, kCharSprite, 39, 0xA4, 2}, {5, kCharButton, 7, 0xA5, 1}, {6, kCharButton, 34, 0x01, 3},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.id);
    Character* c = s.At(e.id);
    // ASSERT, because the lines below read through the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, e.kind);
    EXPECT_EQ(c->tagCode, e.code);
    ASSERT_EQ(c->dataLength, e.dataLength);
    EXPECT_EQ(c->data[0], e.firstDataByte);
  }
  EXPECT_EQ(s.At(1)->bounds.xmin, -20);
  EXPECT_EQ(s.At(1)->bounds.ymax, 800);
  EXPECT_EQ(s.At(3)->info.morphEndBounds.xmax, 60);
  EXPECT_EQ(s.At(3)->info.morphEndBounds.ymax, 80);
  EXPECT_EQ(s.At(4)->info.sprite.frameCount, 7);
  EXPECT_EQ(s.At(4)->info.sprite.dataLength, 2u);
  EXPECT_EQ(s.At(4)->info.sprite.initDone, 0);
  EXPECT_EQ(s.At(5)->info.button.menu, 0);
  // Taken from the low bit of the flags byte 0x01. The older button tag has no such byte, so entry
  // 5 stays at 0.
  EXPECT_EQ(s.At(6)->info.button.menu, 1);

  Character* v = s.At(7);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, kCharVideoStream);
  EXPECT_EQ(v->info.video.frameCount, 10);
  // No frame has been shown yet; 0 would already name a real frame.
  EXPECT_EQ(v->info.video.lastFrame, -1);
  EXPECT_EQ(v->info.video.codec, 3);
  EXPECT_EQ(v->info.video.flags, 2);
  EXPECT_EQ(v->bounds.xmin, 0);
  // The tag gives pixels and the bounds are in twips: 160 x 20 = 3200 and 120 x 20 = 2400.
  EXPECT_EQ(v->bounds.xmax, 3200);
  EXPECT_EQ(v->bounds.ymax, 2400);
  // Slot 0 exists but no video frame tag has filled it. The output pointers may be null when only
  // the answer is wanted.
  EXPECT_FALSE(VideoFrameData(*v, 0, nullptr, nullptr));
}

// Three tags of different kinds claim id 9. The later ones must not replace or alter the shape, as
// others may already point to the entry.
TEST(DefinitionTagsTest, FirstDefinitionStays) {
  MovieBuilder b;
  b.AddTag(kTagDefineShape, Cat(IdAndRect(9, Rect{0, 20, 0, 20}), {1}));
  b.AddTag(kTagDefineText, Cat(IdAndRect(9, Rect{0, 40, 0, 40}), {2}));
  b.AddTag(kTagDefineSound, DB::Sound(9, 0x0F, 100, 0, {}));
  Loaded s(b);
  ASSERT_NE(s.At(9), nullptr);
  EXPECT_EQ(s.At(9)->kind, kCharShape);
  // 20 comes from the shape; 40 would mean that the text tag had overwritten the bounds.
  EXPECT_EQ(s.At(9)->bounds.xmax, 20);
}

TEST(DefinitionTagsTest, ButtonSoundAndCxformFirstOneCounts) {
  MovieBuilder b;
  b.AddTag(kTagDefineButton, {5, 0, 0});
  // A defined character that is not a button, as the target of a sound tag further down.
  b.AddTag(kTagDefineShape, Cat(IdAndRect(6, Rect{0, 20, 0, 20}), {}));
  b.AddTag(kTagDefineButtonSound, {5, 0, 0x11, 0x22});
  b.AddTag(kTagDefineButtonSound, {5, 0, 0x33});
  b.AddTag(kTagDefineButtonCxform, {5, 0, 0x44});
  b.AddTag(kTagDefineButtonCxform, {5, 0, 0x55, 0x66});
  b.AddTag(kTagDefineButtonSound, {6, 0, 0x77});   // not a button
  b.AddTag(kTagDefineButtonCxform, {8, 0, 0x77});  // not defined
  Loaded s(b);
  const ButtonInfo& info = s.At(5)->info.button;
  // The first sound body has two bytes and the second only one, so length and first byte together
  // tell which one was kept.
  ASSERT_NE(info.soundData, nullptr);
  EXPECT_EQ(info.soundLength, 2u);
  EXPECT_EQ(info.soundData[0], 0x11);
  ASSERT_NE(info.cxformData, nullptr);
  // Here it is the other way round: the first body is the shorter one, so a rule that kept the
  // longer body would fail one of the two checks.
  EXPECT_EQ(info.cxformLength, 1u);
  EXPECT_EQ(info.cxformData[0], 0x44);
  EXPECT_EQ(s.At(6)->kind, kCharShape);
  // A companion tag for an unknown id is dropped and does not create an entry.
  EXPECT_EQ(s.At(8), nullptr);
}

// From version 6 the language byte counts, and 0 is replaced by 1. Below that the byte is ignored
// and flag 0x40 chooses 2, otherwise 1, so version 5 with language 7 and no flag gives 1.
TEST(DefinitionTagsTest, Font2LanguageAndKey) {
  struct Case {
    uint8_t version;
    uint8_t flags;
    uint8_t language;
    uint8_t expectLanguage;
  } cases[] = {
      {6, 0x00, 0, 1},                                    // invalid language: warned about and taken as 1
      {6, 0x00, 3, 3}, {6, 0x40, 0, 1}, {5, 0x40, 0, 2},  // below version 6 the flags decide
      {5, 0x00, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.version} << " " << int{c.flags} << " " << int{c.language});
    MovieBuilder b(c.version);
    // Flag 0x01 is added to every case, so the key checked at the end of the loop has at least one
    // style bit set.
    b.AddTag(kTagDefineFont2, Cat(DB::Font2(3, c.flags | 0x01, c.language, "Serif", 12), {0xEE}));
    Loaded s(b);
    Character* f = s.At(3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, kCharFont);
    EXPECT_EQ(f->info.font.language, c.expectLanguage);
    EXPECT_EQ(f->info.font.glyphCount, 12);
    // The five letters of the name and one more byte.
    EXPECT_EQ(f->info.font.namePartLength, 6u);
    EXPECT_EQ(f->info.font.flags, c.flags | 0x01);
    // Only the appended byte is left, so the parser must have taken the flags, the language and
    // the name out of the data.
    ASSERT_EQ(f->dataLength, 1u);
    EXPECT_EQ(f->data[0], 0xEE);
    // Key style: flags & 0x43.
    EXPECT_EQ(s.movie.FindFont("Serif", (c.flags | 0x01) & 0x43), f);
  }
}

// A font is found by its name and style together. Fonts 3 and 4 share both, so the lookup keeps
// giving 3; font 5 has the same name but another style and gets a key of its own.
TEST(DefinitionTagsTest, FontKeyKeepsFirstFont) {
  MovieBuilder b;
  b.AddTag(kTagDefineFont2, DB::Font2(3, 0x02, 1, "Mono"));
  b.AddTag(kTagDefineFont2, DB::Font2(4, 0x02, 1, "Mono"));
  b.AddTag(kTagDefineFont2, DB::Font2(5, 0x00, 1, "Mono"));
  Loaded s(b);
  EXPECT_EQ(s.movie.FindFont("Mono", 0x02), s.At(3));
  EXPECT_EQ(s.movie.FindFont("Mono", 0x00), s.At(5));
}

// The old font tag has neither name nor style, so a font can be found by name only after an info
// tag has supplied them.
TEST(DefinitionTagsTest, FontInfoStyleLanguageAndBody) {
  // Info flags: 0x20 -> style 0x40, 0x04 -> 0x02, 0x02 -> 0x01.
  static_assert(FontInfoStyleBits(0x20) == 0x40);
  static_assert(FontInfoStyleBits(0x04) == 0x02);
  static_assert(FontInfoStyleBits(0x02) == 0x01);
  // Only three of the eight flag bits carry style, so even 0xFF yields no more than 0x40 + 0x02 +
  // 0x01.
  static_assert(FontInfoStyleBits(0xFF) == 0x43);
  MovieBuilder b;
  b.AddTag(kTagDefineFont, {1, 0, 0xAB});
  b.AddTag(kTagDefineFont, {2, 0, 0xAB});
  // Font 3 gets no info tag and shows what such a font looks like.
  b.AddTag(kTagDefineFont, {3, 0, 0xAB});
  // The style bits of 0x46 are 0x04 and 0x02, which become 0x02 and 0x01, so the key is "Sans"
  // with style 0x03.
  b.AddTag(kTagDefineFontInfo, DB::FontInfo(1, "Sans", 0x46));  // 0x40 -> language 2
  // 0x22 maps to 0x40 + 0x01 = 0x41. That differs from the 0x03 of font 1, so both can be called
  // "Sans".
  b.AddTag(kTagDefineFontInfo2, DB::FontInfo(2, "Sans", 0x22, 5));
  b.AddTag(kTagDefineFontInfo, DB::FontInfo(2, "Other", 0x00));  // a second info: body stays
  b.AddTag(kTagDefineFontInfo, DB::FontInfo(9, "Sans", 0x00));   // no such font
  b.AddTag(kTagDefineShape, Cat(IdAndRect(10, Rect{0, 20, 0, 20}), {}));
  b.AddTag(kTagDefineFontInfo, DB::FontInfo(10, "Sans", 0x00));  // not a font
  Loaded s(b);
  Character* f1 = s.At(1);
  // The info is stored beside the glyph data and must not replace it: the single byte from the
  // font tag is still there.
  ASSERT_EQ(f1->dataLength, 1u);
  EXPECT_EQ(f1->data[0], 0xAB);
  EXPECT_EQ(f1->info.font.language, 2);
  EXPECT_EQ(f1->info.font.infoTagCode, kTagDefineFontInfo);
  ASSERT_NE(f1->info.font.infoData, nullptr);
  EXPECT_EQ(f1->info.font.infoData[0], 4);  // the name length comes first
  EXPECT_EQ(s.movie.FindFont("Sans", FontInfoStyleBits(0x46)), f1);

  Character* f2 = s.At(2);
  EXPECT_EQ(f2->info.font.infoTagCode, kTagDefineFontInfo2);
  // The name follows its length byte, and exactly its four letters are compared, without counting
  // on a terminator. It also shows that the body of the "Other" tag did not replace the first one.
  EXPECT_EQ(std::memcmp(f2->info.font.infoData + 1, "Sans", 4), 0);
  EXPECT_EQ(s.movie.FindFont("Sans", FontInfoStyleBits(0x22)), f2);
  EXPECT_EQ(s.movie.FindFont("Other", 0), f2);  // each info tag registers its key
  // Without an info tag the pointer stays null, which is how such a font can be told apart.
  EXPECT_EQ(s.At(3)->info.font.infoData, nullptr);
  // The tags for the missing font 9 and for shape 10 both name "Sans" with style 0, and neither
  // may register a key.
  EXPECT_EQ(s.movie.FindFont("Sans", 0), nullptr);
}

// The upper four bits of the format byte are the codec, so 0x4E is codec 4 and 0x2F is codec 2,
// MP3. A refused codec leaves no entry at all.
TEST(DefinitionTagsTest, SoundsAndRefusedCodecs) {
  struct Case {
    uint8_t format;
    bool defined;
    // Every case passes 321 to the builder. Only MP3 is expected to store it; for the other codecs
    // the field stays 0.
    uint16_t seek;
  } cases[] = {
      {0x4E, false, 0},   // codec 4
      {0x7F, false, 0},   // codec 7
      {0xF0, false, 0},   // codec 15
      {0x2F, true, 321},  // MP3 44 kHz 16-bit stereo keeps the seek count
      {0x3A, true, 0},   {0x6F, true, 0}, {0x0E, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.format});
    MovieBuilder b;
    b.AddTag(kTagDefineSound, DB::Sound(40, c.format, 4410, 321, {9, 8, 7}));
    Loaded s(b);
    Character* e = s.At(40);
    // Checks both directions, since a refused sound that got defined is as wrong as a missing one.
    ASSERT_EQ(e != nullptr, c.defined);
    if (!e) continue;
    EXPECT_EQ(e->kind, kCharSound);
    EXPECT_EQ(e->info.sound.format, c.format);
    // The count is taken from the tag as it stands and is not measured against the three bytes of
    // data.
    EXPECT_EQ(e->info.sound.sampleCount, 4410u);
    EXPECT_EQ(e->info.sound.seekSamples, c.seek);
    ASSERT_EQ(e->info.sound.sampleBytes, 3u);
    EXPECT_EQ(e->info.sound.samples[0], 9);
    EXPECT_EQ(e->dataLength, 3u);
  }
}

// Frame number 25 in a stream of 10 frames goes to slot 25 % 10 = 5.
TEST(DefinitionTagsTest, VideoFrameFillsSlotModuloCount) {
  MovieBuilder b;
  b.AddTag(kTagDefineVideoStream, DB::VideoStream(7, 10, 32, 16, 0, 2));
  b.AddTag(kTagVideoFrame, DB::VideoFrame(7, 25, {0xC1, 0xC2, 0xC3}));
  b.AddTag(kTagVideoFrame, DB::VideoFrame(8, 1, {0xD1}));  // no such stream
  // With a frame count of 0 there is no slot to take a remainder for, so the frame tag has to be
  // dropped before any division.
  b.AddTag(kTagDefineVideoStream, DB::VideoStream(9, 0, 32, 16, 0, 2));
  b.AddTag(kTagVideoFrame, DB::VideoFrame(9, 3, {0xD1}));  // a stream without frames
  Loaded s(b);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(VideoFrameData(*s.At(7), 5, &data, &length));
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(data[0], 0xC1);
  EXPECT_EQ(data[2], 0xC3);
  // 0, 4, 6 and 9 are valid slots that stayed empty, with 4 and 6 right beside the filled one; 10
  // and -1 lie just outside the table.
  for (int32_t slot : {0, 4, 6, 9, 10, -1}) EXPECT_FALSE(VideoFrameData(*s.At(7), slot, nullptr, nullptr));
  EXPECT_FALSE(VideoFrameData(*s.At(9), 3, nullptr, nullptr));
}

// The low bit of the second flags byte decides: when it is clear, the display list's first host
// text counter goes up by one.
TEST(DefinitionTagsTest, EditTextDeviceFontSwitch) {
  for (uint8_t second : {0x00, 0x01}) {
    MovieBuilder b;
    b.AddTag(kTagDefineEditText, Cat(IdAndRect(2, Rect{0, 100, 0, 100}), {0x80, second}));
    Loaded s(b);
    ASSERT_NE(s.At(2), nullptr);
    EXPECT_EQ(s.At(2)->kind, kCharEditText);
    // The flags stay in the stored data, so the entry begins with the same two bytes as the tag
    // body after the bounds.
    EXPECT_EQ(s.At(2)->data[1], second);
    EXPECT_EQ(s.list.hostTextSwitches[0], second & 1 ? 0 : 1);
  }
}

TEST(DefinitionTagsTest, DebugIdImportAndTables) {
  MovieBuilder b;
  std::vector<uint8_t> id(16);
  // The values 1 to 16 are all different, so a shifted or shortened copy would be seen.
  for (int i = 0; i < 16; ++i) id[i] = static_cast<uint8_t>(i + 1);
  b.AddTag(kTagDebugId, id);
  b.AddTag(kTagJpegTables, {0xFF, 0xD8, 0xFF, 0xD9});
  // A second tables tag, which must be ignored: the length stays 4.
  b.AddTag(kTagJpegTables, {0x00});
  BitWriter import;
  import.WriteString("lib.qvx");
  import.WriteU16(0);
  b.AddTag(kTagImportAssets, import);
  Loaded s(b);
  EXPECT_EQ(std::memcmp(s.movie.debugId, id.data(), 16), 0);
  ASSERT_NE(s.movie.jpegTables, nullptr);
  EXPECT_EQ(s.movie.jpegTablesLength, 4u);
  ASSERT_NE(s.movie.importTag, nullptr);
  // Seven letters, the terminating zero and the 16-bit count: 7 + 1 + 2 = 10 bytes, so the whole
  // tag body is kept.
  EXPECT_EQ(s.movie.importTagLength, 10u);
  // The name is read in place from the stored tag, which works because its terminator was kept
  // with it.
  EXPECT_STREQ(reinterpret_cast<const char*>(s.movie.importTag), "lib.qvx");
}

// PrepareSoundStart has two ways in: a reader, from which it takes the id and the sound info, or
// an explicit id with an offset in seconds and a loop count. Either way it returns the sound's
// entry and fills info.
TEST(DefinitionTagsTest, SoundStartSettings) {
  MovieBuilder b;
  b.AddTag(kTagDefineSound, DB::Sound(40, 0x0E, 10, 0, {}));
  b.AddTag(kTagDefineShape, Cat(IdAndRect(41, Rect{0, 20, 0, 20}), {}));
  Loaded s(b);

  BitWriter tag;
  tag.WriteU16(40);
  const uint32_t in = 100;
  const uint16_t loops = 4;
  // The null arguments leave those optional fields out, so only the in point and the loop count
  // follow the flags.
  tag.WriteSoundInfo(SoundInfo::kSyncNoMultiple, &in, nullptr, &loops, nullptr);
  std::vector<uint8_t> bytes = tag.Take();
  StreamReader r(bytes.data(), static_cast<uint32_t>(bytes.size()));
  SoundInfo info;
  // An id of -1 goes with the reader: the real id, 40, is read from the first two bytes.
  EXPECT_EQ(PrepareSoundStart(&s.movie, &r, -1, 0, 0, &info), s.At(40));
  EXPECT_EQ(info.syncFlags, SoundInfo::kSyncNoMultiple);
  EXPECT_EQ(info.inPoint, 100u);
  EXPECT_EQ(info.loopCount, 4);

  EXPECT_EQ(PrepareSoundStart(&s.movie, nullptr, 40, 1.5, 3, &info), s.At(40));
  // 1.5 seconds at 44100 per second make 66150.
  EXPECT_EQ(info.inPoint, 66150u);
  EXPECT_EQ(info.loopCount, 3);
  // An offset before the start is taken as 0 instead of wrapping to a huge unsigned in point.
  EXPECT_EQ(PrepareSoundStart(&s.movie, nullptr, 40, -1, 0, &info), s.At(40));
  EXPECT_EQ(info.inPoint, 0u);
  // The same info object is used for several calls, so the 0 shows that the 3 of the call before
  // was overwritten.
  EXPECT_EQ(info.loopCount, 0);

  EXPECT_EQ(PrepareSoundStart(&s.movie, nullptr, 41, 0, 0, &info), nullptr);  // a shape
  EXPECT_EQ(PrepareSoundStart(&s.movie, nullptr, 42, 0, 0, &info), nullptr);  // undefined
  // With sounds disabled even the defined sound 40 gives null, so a caller can treat this like an
  // unknown id.
  s.movie.soundsDisabled = 1;
  EXPECT_EQ(PrepareSoundStart(&s.movie, nullptr, 40, 0, 0, &info), nullptr);
}

// ---- Lossless bitmaps ----

TEST(DefinitionTagsTest, LosslessColorMapped) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    // Two entries, then 3 x 2 indices in rows of 4 bytes.
    std::vector<uint8_t> payload = alpha ? std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 128}
                                         : std::vector<uint8_t>{10, 20, 30, 50, 60, 70};
    // Three index bytes and one byte of padding per row. The second row therefore starts at byte
    // 4, not at byte 3.
    payload = Cat(payload, {0, 1, 0, 0, 1, 1, 0, 0});
    MovieBuilder b;
    // The arguments are id, format, width, height, number of colours and the data to compress;
    // with alpha each colour has four bytes instead of three.
    b.AddTag(alpha ? kTagDefineBitsLossless2 : kTagDefineBitsLossless, DB::Lossless(8, 3, 3, 2, 2, payload),
             true);
    Loaded s(b);
    BitmapBuffer* bm = s.Bitmap(8);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->format, BitmapBuffer::kFormat8Bit);
    EXPECT_EQ(bm->width, 3);
    EXPECT_EQ(bm->height, 2);
    EXPECT_EQ(bm->rowBytes, 4);
    EXPECT_EQ(s.At(8)->info.bitmapInfo.alpha, alpha ? 1 : 0);
    const uint8_t rows[8] = {0, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(bm->pixels[1], rows[1]);
    // The first index of the second row. Reading the rows without their padding would give the
    // padding byte 0 here instead of 1.
    EXPECT_EQ(bm->pixels[4], rows[4]);
    EXPECT_EQ(bm->pixels[5], rows[5]);
    ASSERT_NE(bm->palette, nullptr);
    EXPECT_EQ(bm->palette->count, 2);
    // Entries in blue, green, red, alpha order.
    EXPECT_EQ(bm->palette->entries[0][0], 30);
    EXPECT_EQ(bm->palette->entries[0][2], 10);
    // The table without alpha has no fourth byte, so the entries are made fully opaque.
    EXPECT_EQ(bm->palette->entries[0][3], alpha ? 40 : 255);
    EXPECT_EQ(bm->palette->entries[1][0], 70);
    EXPECT_EQ(bm->palette->entries[1][3], alpha ? 128 : 255);
    // Decoded once: a second call gives the same buffer.
    EXPECT_EQ(s.Bitmap(8), bm);
    // The buffer is kept on the character entry, where it can be found without going through the
    // movie.
    EXPECT_EQ(BitmapOf(*s.At(8)), bm);
  }
}

TEST(DefinitionTagsTest, Lossless15And32Bit) {
  MovieBuilder b;
  // 15-bit: big-endian words, rows padded to 4 bytes.
  b.AddTag(kTagDefineBitsLossless, DB::Lossless(1, 4, 2, 1, 0, {0x7C, 0x00, 0x00, 0x1F}), true);
  // 32-bit: alpha (padding without alpha), red, green, blue per pixel.
  b.AddTag(kTagDefineBitsLossless, DB::Lossless(2, 5, 2, 1, 0, {0x00, 200, 100, 50, 0x12, 1, 2, 3}), true);
  // The same pixel layout as above, but in the tag with alpha, so the first byte of a pixel
  // counts.
  b.AddTag(kTagDefineBitsLossless2, DB::Lossless(3, 5, 1, 1, 0, {128, 100, 50, 25}), true);
  Loaded s(b);

  BitmapBuffer* b15 = s.Bitmap(1);
  ASSERT_NE(b15, nullptr);
  EXPECT_EQ(b15->format, BitmapBuffer::kFormat555);
  uint16_t first, second;
  // Copied out as 16-bit values because the pixels are a byte pointer. The expected numbers are in
  // the machine's own order, so the decoder must have turned the big-endian pairs round.
  std::memcpy(&first, b15->pixels, 2);
  std::memcpy(&second, b15->pixels + 2, 2);
  EXPECT_EQ(first, 0x7C00);
  EXPECT_EQ(second, 0x001F);

  BitmapBuffer* b32 = s.Bitmap(2);
  ASSERT_NE(b32, nullptr);
  const Bgra p0 = PixelAt(*b32, 0, 0), p1 = PixelAt(*b32, 1, 0);
  EXPECT_EQ(p0.b, 50);
  EXPECT_EQ(p0.g, 100);
  EXPECT_EQ(p0.r, 200);
  // The first byte of a pixel is mere padding in this tag. 0x00 for one pixel and 0x12 for the
  // next both have to become 255.
  EXPECT_EQ(p0.a, 255);
  EXPECT_EQ(p1.r, 1);
  EXPECT_EQ(p1.a, 255);
  EXPECT_EQ(s.At(2)->info.bitmapInfo.alpha, 0);

  BitmapBuffer* a32 = s.Bitmap(3);
  ASSERT_NE(a32, nullptr);
  const Bgra q = PixelAt(*a32, 0, 0);
  // The source bytes 128, 100, 50, 25 are alpha, red, green, blue. They are only reordered; the
  // colours are not multiplied by the alpha.
  EXPECT_EQ(q.b, 25);
  EXPECT_EQ(q.g, 50);
  EXPECT_EQ(q.r, 100);
  EXPECT_EQ(q.a, 128);
  EXPECT_EQ(s.At(3)->info.bitmapInfo.alpha, 1);
}

TEST(DefinitionTagsTest, BrokenLosslessGivesNoPixels) {
  // 64 bytes, just what 4 x 4 pixels of 4 bytes need, so the cases that use it fail only for the
  // reason in their name.
  std::vector<uint8_t> rows(4 * 4 * 4, 0x5A);
  // Some numbers behind the cases: 200 colours need 600 bytes where the stream has 30, and 20
  // bytes are offered for the 64 of the rows. The largest size, 65535 x 65535 x 4, does not fit in
  // 32 bits, so its product has to be checked before it is used to allocate.
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  } cases[] = {
      {"truncated stream", DB::Lossless(1, 5, 4, 4, 0, rows, 6)},
      {"stream cut inside the colour table", DB::Lossless(1, 3, 4, 4, 200, std::vector<uint8_t>(30, 1))},
      {"too short for the rows", DB::Lossless(1, 5, 4, 4, 0, std::vector<uint8_t>(20, 1))},
      {"not zlib", Cat({1, 0, 5, 4, 0, 4, 0}, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"unknown format", DB::Lossless(1, 6, 4, 4, 0, rows)},
      {"zero width", DB::Lossless(1, 5, 0, 4, 0, rows)},
      {"oversized", DB::Lossless(1, 5, 0xFFFF, 0xFFFF, 0, rows)},
      {"header cut", {1, 0, 5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder b;
    b.AddTag(kTagDefineBitsLossless, c.body, true);
    Loaded s(b);
    // The tag is accepted all the same. Pixels are not looked at until they are asked for, so the
    // damage shows only in the decode.
    ASSERT_NE(s.At(1), nullptr);
    EXPECT_EQ(s.Bitmap(1), nullptr);
    // A failed decode must not leave a half-filled buffer on the entry, where a later call would
    // take it for a finished one.
    EXPECT_EQ(s.At(1)->info.bitmapInfo.buffer, nullptr);
  }
}

TEST(DefinitionTagsTest, BitmapWithShortTagHeaderStillDecodes) {
  // A short header: the entry keeps its tag start, not "8 bytes before".
  MovieBuilder b;
  // The last argument asks for the short tag header; the other bitmap tests use the long one.
  b.AddTag(kTagDefineBitsLossless, DB::Lossless(1, 5, 1, 1, 0, {0, 9, 8, 7}), false);
  Loaded s(b);
  BitmapBuffer* bm = s.Bitmap(1);
  ASSERT_NE(bm, nullptr);
  // The bytes are padding 0, red 9, green 8, blue 7. A wrong tag start would shift them or break
  // the stream.
  EXPECT_EQ(PixelAt(*bm, 0, 0).r, 9);
  EXPECT_EQ(PixelAt(*bm, 0, 0).b, 7);
}

// ---- JPEG bitmaps ----

void ExpectNear(const Bgra& p, int r, int g, int b, int a, int tolerance) {
  // JPEG changes colours slightly, so these three get a tolerance. Alpha does not come from the
  // JPEG data and must match exactly.
  EXPECT_NEAR(p.r, r, tolerance);
  EXPECT_NEAR(p.g, g, tolerance);
  EXPECT_NEAR(p.b, b, tolerance);
  EXPECT_EQ(p.a, a);
}

TEST(DefinitionTagsTest, JpegComponentKinds) {
  MovieBuilder b;
  // One flat colour keeps the compression error small, so a tolerance of 4 is enough.
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(1, DB::EncodeJpeg(16, 8, 3, Solid(16, 8, {200, 100, 50}))),
           true);
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(2, DB::EncodeJpeg(8, 8, 1, Solid(8, 8, {77}))), true);
  // Four components: f = 255 - 100 / 2 = 205; channels 205 - 10, 205 - 20, 205 - 30.
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(3, DB::EncodeJpeg(8, 8, 4, Solid(8, 8, {10, 20, 30, 100}))),
           true);
  Loaded s(b);
  BitmapBuffer* rgb = s.Bitmap(1);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->format, BitmapBuffer::kFormat32Bit);
  EXPECT_EQ(rgb->width, 16);
  EXPECT_EQ(rgb->height, 8);
  ExpectNear(PixelAt(*rgb, 3, 5), 200, 100, 50, 255, 4);
  BitmapBuffer* grey = s.Bitmap(2);
  ASSERT_NE(grey, nullptr);
  const Bgra g = PixelAt(*grey, 7, 7);
  // Grey has to be exactly equal in the three channels: there is one component, so any difference
  // would come from the conversion and not from JPEG loss.
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  EXPECT_NEAR(g.r, 77, 2);
  BitmapBuffer* cmyk = s.Bitmap(3);
  ASSERT_NE(cmyk, nullptr);
  // 205 - 10 = 195, 205 - 20 = 185 and 205 - 30 = 175, each within the tolerance.
  ExpectNear(PixelAt(*cmyk, 4, 4), 195, 185, 175, 255, 4);
}

TEST(DefinitionTagsTest, Jpeg3AlphaLowersColours) {
  // The colour (200, 100, 50) with alpha 80 becomes (80, 80, 50), alpha 80.
  MovieBuilder b;
  std::vector<uint8_t> jpeg = DB::EncodeJpeg(8, 8, 3, Solid(8, 8, {200, 100, 50}));
  // One alpha byte per pixel, 8 x 8 = 64, all 80.
  b.AddTag(kTagDefineBitsJpeg3, DB::Jpeg3Body(1, jpeg, std::vector<uint8_t>(64, 80)), true);
  std::vector<uint8_t> alpha(64, 255);
  // Rows are 8 bytes long, so index 9 is 1 * 8 + 1.
  alpha[9] = 0;  // (1, 1)
  b.AddTag(kTagDefineBitsJpeg3, DB::Jpeg3Body(2, jpeg, alpha), true);
  b.AddTag(kTagDefineBitsJpeg3, DB::Jpeg3Body(3, jpeg, {}), true);  // no alpha stream
  // An alpha stream cut in the middle of its data (not just its checksum).
  std::vector<uint8_t> cut = DB::Jpeg3Body(4, jpeg, Noise(8, 8, 1));
  // Noise hardly compresses, so 30 bytes off the end remove real alpha data and not only the
  // 4-byte checksum. A plane of one value would shrink to so little that the cut would run into
  // the JPEG.
  cut.resize(cut.size() - 30);
  b.AddTag(kTagDefineBitsJpeg3, cut, true);
  Loaded s(b);
  BitmapBuffer* bm = s.Bitmap(1);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(s.At(1)->info.bitmapInfo.alpha, 1);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const Bgra p = PixelAt(*bm, x, y);
      // Exact, although the source is a JPEG: red is near 200 and green near 100, so a small error
      // still leaves both above 80 and they are lowered to exactly that.
      EXPECT_EQ(p.r, 80);
      EXPECT_EQ(p.g, 80);
      // Blue is already below the alpha and passes through, together with its JPEG error.
      EXPECT_NEAR(p.b, 50, 4);
      EXPECT_EQ(p.a, 80);
    }
  }
  BitmapBuffer* holes = s.Bitmap(2);
  ASSERT_NE(holes, nullptr);
  // Alpha 0 lowers every channel to 0, so no tolerance is needed even though the colour underneath
  // was encoded.
  ExpectNear(PixelAt(*holes, 1, 1), 0, 0, 0, 0, 0);
  ExpectNear(PixelAt(*holes, 2, 1), 200, 100, 50, 255, 4);
  BitmapBuffer* opaque = s.Bitmap(3);
  ASSERT_NE(opaque, nullptr);
  ExpectNear(PixelAt(*opaque, 0, 0), 200, 100, 50, 255, 4);
  // A damaged alpha stream refuses the whole bitmap. A missing one, as in bitmap 3, only means
  // opaque.
  EXPECT_EQ(s.Bitmap(4), nullptr);
}

TEST(DefinitionTagsTest, JpegThatEndsEarlyStillFinishes) {
  // Noise makes the coded image data far longer than the headers, so a cut at 60 percent falls
  // inside that data.
  std::vector<uint8_t> jpeg = DB::EncodeJpeg(64, 64, 3, Noise(64, 64, 3));
  std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() * 6 / 10));
  // 40 bytes end within the headers, before there is any image data to finish.
  std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 40);
  MovieBuilder b;
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(1, half), true);
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(2, headerOnly), true);
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(3, {}), true);
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(4, {1, 2, 3, 4, 5, 6}), true);
  // The JPEG length field of DefineBitsJPEG3 bounds the image data.
  BitWriter j3;
  j3.WriteU16(5);
  // The length says 60 percent while the whole JPEG follows, so the bytes after the cut are taken
  // for the alpha stream.
  j3.WriteU32(static_cast<uint32_t>(half.size()));
  j3.WriteBytes(jpeg);  // more bytes than the length says
  b.AddTag(kTagDefineBitsJpeg3, j3, true);
  Loaded s(b);
  BitmapBuffer* bm = s.Bitmap(1);
  // The headers were complete, so the bitmap has its full size even though its last rows had no
  // data of their own.
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(bm->width, 64);
  EXPECT_EQ(bm->height, 64);
  EXPECT_EQ(s.Bitmap(2), nullptr);
  EXPECT_EQ(s.Bitmap(3), nullptr);
  EXPECT_EQ(s.Bitmap(4), nullptr);
  // The alpha stream after the cut is the rest of the JPEG, which is no
  // zlib stream: no pixels.
  EXPECT_EQ(s.Bitmap(5), nullptr);
}

TEST(DefinitionTagsTest, OversizedJpegIsRefusedBeforeDecoding) {
  // The frame header claims 65500 x 65500 pixels for a few bytes of data.
  std::vector<uint8_t> jpeg = DB::EncodeJpeg(8, 8, 3, Solid(8, 8, {1, 2, 3}));
  bool patched = false;
  // The bound keeps i + 8, the last byte patched below, inside the vector.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    // 0xFF 0xC0 marks the baseline frame header. After the marker come two bytes of length and one
    // of precision, so the height is at i + 5 and the width at i + 7, high byte first.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = 0xFF, jpeg[i + 6] = 0xDC;  // height
      jpeg[i + 7] = 0xFF, jpeg[i + 8] = 0xDC;  // width
      patched = true;
      break;
    }
  }
  // Without a patched header the image would be an ordinary 8 x 8 one and the test would say
  // nothing about size.
  ASSERT_TRUE(patched);
  MovieBuilder b;
  b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(1, jpeg), true);
  Loaded s(b);
  // 65500 x 65500 pixels of 4 bytes come to about 17 GB, so the size has to be refused from the
  // header alone, before a buffer is allocated.
  EXPECT_EQ(s.Bitmap(1), nullptr);
}

TEST(DefinitionTagsTest, DefineBitsUsesTheMoviesTables) {
  std::vector<uint8_t> tables;
  // The last two arguments split the output: the tables go into one stream and the image, which
  // cannot be decoded without them, into the other.
  std::vector<uint8_t> image = DB::EncodeJpeg(8, 8, 3, Solid(8, 8, {20, 200, 120}), 90, true, &tables);
  {
    MovieBuilder b;
    b.AddTag(kTagJpegTables, tables, true);
    b.AddTag(kTagDefineBits, DB::JpegBody(1, image), true);
    // A second image on the same tables, to show that decoding the first one does not use them up.
    b.AddTag(kTagDefineBits, DB::JpegBody(2, image), true);
    Loaded s(b);
    BitmapBuffer* bm = s.Bitmap(1);
    ASSERT_NE(bm, nullptr);
    ExpectNear(PixelAt(*bm, 2, 2), 20, 200, 120, 255, 4);
    ASSERT_NE(s.Bitmap(2), nullptr);
  }
  {
    MovieBuilder b;  // no tables: nothing to decode with
    b.AddTag(kTagDefineBits, DB::JpegBody(1, image), true);
    Loaded s(b);
    EXPECT_EQ(s.Bitmap(1), nullptr);
  }
  {
    MovieBuilder b;  // JPEG2 carries its tables in the tag: tables stream, then image
    b.AddTag(kTagDefineBitsJpeg2, DB::JpegBody(1, Cat(tables, image)), true);
    Loaded s(b);
    BitmapBuffer* bm = s.Bitmap(1);
    ASSERT_NE(bm, nullptr);
    ExpectNear(PixelAt(*bm, 2, 2), 20, 200, 120, 255, 4);
  }
}

TEST(DefinitionTagsTest, DecodeOfOtherKindsAndFreedEntries) {
  MovieBuilder b;
  b.AddTag(kTagDefineShape, Cat(IdAndRect(1, Rect{0, 20, 0, 20}), {}));
  b.AddTag(kTagDefineBitsLossless, DB::Lossless(2, 5, 1, 1, 0, {0, 1, 2, 3}), true);
  b.AddTag(kTagDefineVideoStream, DB::VideoStream(3, 4, 8, 8, 0, 2));
  Loaded s(b);
  // Null and a shape both give null, so callers may pass any lookup result straight on.
  EXPECT_EQ(s.movie.DecodeBitmap(nullptr), nullptr);
  EXPECT_EQ(s.Bitmap(1), nullptr);
  // Decoded before it is freed, so that the entry really owns pixels when FreeCharacter runs.
  ASSERT_NE(s.Bitmap(2), nullptr);
  // Freeing gives the pixels and the frame tables back (the sanitizer
  // reports a leak otherwise).
  s.movie.FreeCharacter(2);
  s.movie.FreeCharacter(3);
  // A freed id must also vanish from the lookup; otherwise FindCharacter would return an entry
  // whose memory is gone.
  EXPECT_EQ(s.At(2), nullptr);
  EXPECT_EQ(s.At(3), nullptr);
}

}  // namespace
