// The definition handlers: each reads the id and the few fields the engine
// needs at once and keeps the rest of its tag as the entry's bounded data.
// The first definition of an id stays; later ones change nothing.
#include "movie/DefinitionTags.h"

#include <cstring>

#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"
#include "graphics/raster/BitmapBuffer.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"

namespace {

// Turns definition tags into entries of the root movie's character table, and answers later
// requests for what those entries hold. RunDefinitionTag dispatches on the tag code, and a handler
// reads the leading fields, makes or finds the Character, sets its kind and stores pointers to the
// unread bytes. Those pointers are not copies, so the movie's bytes must stay in place as long as
// the entries do. Buttons, fonts and video streams are completed by follow-up tags, which look the
// entry up by id and so must come after its definition. BitmapOf, VideoFrameData and
// PrepareSoundStart check the kind before they trust the matching part of info.
enum : int32_t {
  kCodeDefineShape = 2,
  kCodeFreeCharacter = 3,
  kCodeDefineBits = 6,
  kCodeDefineButton = 7,
  kCodeJpegTables = 8,
  kCodeDefineFont = 10,
  kCodeDefineText = 11,
  kCodeDefineFontInfo = 13,
  kCodeDefineSound = 14,
  kCodeDefineButtonSound = 17,
  kCodeDefineBitsLossless = 20,
  kCodeDefineBitsJpeg2 = 21,
  kCodeDefineShape2 = 22,
  kCodeDefineButtonCxform = 23,
  kCodeDefineShape3 = 32,
  kCodeDefineText2 = 33,
  kCodeDefineButton2 = 34,
  kCodeDefineBitsJpeg3 = 35,
  kCodeDefineBitsLossless2 = 36,
  kCodeDefineEditText = 37,
  kCodeDefineSprite = 39,
  kCodeDefineMorphShape = 46,
  kCodeDefineFont2 = 48,
  kCodeExportAssets = 56,
  kCodeImportAssets = 57,
  kCodeDefineVideoStream = 60,
  kCodeDefineFontInfo2 = 62,
  kCodeDebugId = 63,
  kCodeEnableDebugger2 = 64,
};

// Sound codecs the mixer has no decoder for.
bool RefusedSoundCodec(uint32_t codec) {
  // The codec is the high half of the format byte, so 0 to 3, 5 and 6 pass. A format of 0x4A gives
  // codec 4 and is refused.
  return codec > 6 || codec == 4;
}

const uint8_t* Here(const StreamReader& r) {
  return r.Data() + r.Position();
}

// The entry keeps the unread rest of the tag.
void KeepRest(Character* c, StreamReader& body) {
  // A bit-packed field may have ended inside a byte, while the kept data has to begin on a whole
  // one.
  body.AlignBits();
  // Position and remaining length are taken together, before anything else moves the reader.
  c->data = Here(body);
  c->dataLength = body.Remaining();
}

// The NUL-terminated string at the reader's position, or null when it is not
// terminated inside the tag. Advances past it.
const char* StringInTag(StreamReader& body) {
  const uint8_t* base = body.Data();
  // Saved before SkipString moves the position. The result points into the tag itself and lives
  // only as long as those bytes.
  const int32_t start = body.Position();
  body.SkipString();
  if (body.Overrun()) return nullptr;
  return reinterpret_cast<const char*>(base + start);
}

}  // namespace

// Frees just the memory an entry owns: a decoded bitmap or a stream's two frame tables. The data
// pointers are borrowed from the movie's bytes and must not be freed here.
void ReleaseDefinitionResources(Character& entry) {
  if (entry.kind == kCharBitmap) {
    if (BitmapBuffer* b = entry.info.bitmapInfo.buffer) {
      // The buffer's own Free has to run first, since b cannot be used once FreeMem has taken it.
      b->Free();
      FreeMem(b);
      entry.info.bitmapInfo.buffer = nullptr;
    }
  } else if (entry.kind == kCharVideoStream) {
    FreeMem(entry.info.video.frameTable);
    FreeMem(entry.info.video.frameEndTable);
    entry.info.video.frameTable = nullptr;
    entry.info.video.frameEndTable = nullptr;
  }
}

// Gives null for a bitmap that has no buffer yet, as DefineBitmap leaves it, and for a buffer
// without pixels.
BitmapBuffer* BitmapOf(const Character& entry) {
  if (entry.kind != kCharBitmap) return nullptr;
  BitmapBuffer* b = entry.info.bitmapInfo.buffer;
  return b && b->pixels ? b : nullptr;
}

// Both outputs are optional and are written only on success, so a caller must test the result
// before using them.
bool VideoFrameData(const Character& stream, int32_t frame, const uint8_t** data, uint32_t* length) {
  if (stream.kind != kCharVideoStream || !stream.info.video.frameTable) return false;
  const int32_t count = stream.info.video.frameCount;
  if (count <= 0 || frame < 0 || frame >= count) return false;
  const uint8_t* start = static_cast<const uint8_t* const*>(stream.info.video.frameTable)[frame];
  const uint8_t* end = static_cast<const uint8_t* const*>(stream.info.video.frameEndTable)[frame];
  // DefineVideoStream zeroes the tables, so a null start marks a frame whose data has not arrived.
  if (!start || end < start) return false;
  if (data) *data = start;
  if (length) *length = static_cast<uint32_t>(end - start);
  return true;
}

// Serves two callers: a tag, which carries its own settings, and a direct call, which passes
// offset and loops. With a tag, startOffset and loopCount are ignored. A negative id means the id
// is read from the tag, ahead of the settings.
Character* PrepareSoundStart(MovieTimeline* movie, StreamReader* tag, int32_t id, double startOffset,
                             int32_t loopCount, SoundInfo* info) {
  if (!movie) return nullptr;
  if (id < 0) {
    if (!tag) return nullptr;
    id = tag->ReadU16();
    if (tag->Overrun()) return nullptr;
  }
  Character* sound = movie->FindCharacter(static_cast<uint32_t>(id));
  if (!sound || sound->kind != kCharSound || movie->soundsDisabled) return nullptr;
  SoundInfo settings;
  if (tag) {
    tag->ReadSoundInfo(&settings);
  } else {
    // Offsets beyond what 32 bits of 44.1 kHz samples hold start at the end.
    if (startOffset > 0) {
      const double samples = startOffset * 44100.0;
      // An offset of 1.5 seconds becomes sample 66150. The clamp comes before the cast because
      // converting a double too large for uint32_t is undefined.
      settings.inPoint = samples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
    }
    // Zero or a negative count keeps the default that SoundInfo starts with.
    if (loopCount > 0) settings.loopCount = loopCount;
  }
  if (info) *info = settings;
  return sound;
}

bool Timeline::StartSound(ScriptObject* soundObject, int32_t id, double startOffset, int32_t loopCount,
                          StreamReader* tag) {
  SoundInfo info;
  Character* sound = PrepareSoundStart(rootMovie, tag, id, startOffset, loopCount, &info);
  // The null test comes first, so the sound is dereferenced and a channel asked for only when
  // PrepareSoundStart accepted the request.
  return sound && Services().StartChannel(*this, *sound, info, soundObject);
}

void MovieTimeline::SetDebugId(const uint8_t id[16]) {
  // The size is taken from the member, because id is really a pointer here and its sizeof would be
  // a pointer's size.
  std::memcpy(debugId, id, sizeof(debugId));
}

void Timeline::RunDefinitionTag(int32_t code, StreamReader& body) {
  MovieTimeline* root = rootMovie;
  // The bitmap, button, font, sound, video stream and import handlers called below use rootMovie
  // without testing it and rely on this check.
  if (!root) return;
  switch (code) {
    case kCodeFreeCharacter: {
      const uint16_t id = body.ReadU16();
      if (!body.Overrun()) root->FreeCharacter(id);
      return;
    }
    case kCodeDefineShape:
    case kCodeDefineShape2:
    case kCodeDefineShape3:
    case kCodeDefineText:
    case kCodeDefineText2:
    case kCodeDefineEditText:
    case kCodeDefineMorphShape: {
      const uint16_t id = body.ReadU16();
      const Rect bounds = body.ReadRect();
      // Tested before NewCharacter, so a tag cut off inside its id or bounds leaves no entry
      // behind.
      if (body.Overrun()) return;
      Character* c = root->NewCharacter(id);
      if (!c) return;
      c->tagCode = static_cast<uint8_t>(code);
      c->bounds = bounds;
      if (code == kCodeDefineMorphShape) {
        c->kind = kCharMorphShape;
        // A morph has a second rectangle after the first. If it is cut off, the entry survives
        // with empty end bounds, and the overrun is cleared before the rest is kept.
        c->info.morphEndBounds = body.ReadRect();
        if (body.Overrun()) {
          body.ClearOverrun();
          RectSetEmpty(c->info.morphEndBounds);
        }
      } else if (code == kCodeDefineEditText) {
        c->kind = kCharEditText;
      } else if (code == kCodeDefineText || code == kCodeDefineText2) {
        c->kind = kCharText;
      } else {
        c->kind = kCharShape;
      }
      KeepRest(c, body);
      // Looks at bit 0 of the second kept byte, so it has to follow KeepRest and needs at least
      // two bytes.
      if (code == kCodeDefineEditText && c->dataLength >= 2 && !(c->data[1] & 1) && displayList) {
        // A field without embedded outlines is drawn with the host's fonts.
        displayList->hostTextSwitches[0] = 1;
      }
      return;
    }
    case kCodeDefineBits:
    case kCodeDefineBitsLossless:
    case kCodeDefineBitsJpeg2:
    case kCodeDefineBitsJpeg3:
    case kCodeDefineBitsLossless2:
      DefineBitmap(code, body);
      return;
    case kCodeJpegTables:
      // Only the first one counts; later DefineBits decodes read it again.
      if (!root->jpegTables) {
        root->jpegTables = const_cast<uint8_t*>(Here(body));
        root->jpegTablesLength = body.Remaining();
      }
      return;
    case kCodeDefineButton:
    case kCodeDefineButton2:
      DefineButton(code, body);
      return;
    case kCodeDefineButtonSound:
    case kCodeDefineButtonCxform:
      DefineButtonExtra(code, body);
      return;
    case kCodeDefineFont:
    case kCodeDefineFont2:
      DefineFont(code, body);
      return;
    case kCodeDefineFontInfo:
    case kCodeDefineFontInfo2:
      DefineFontInfo(code, body);
      return;
    case kCodeDefineSound:
      DefineSound(body);
      return;
    case kCodeDefineSprite: {
      const uint16_t id = body.ReadU16();
      const uint16_t frames = body.ReadU16();
      if (body.Overrun()) return;
      Character* c = root->NewCharacter(id);
      if (!c) return;
      c->kind = kCharSprite;
      c->tagCode = static_cast<uint8_t>(code);
      KeepRest(c, body);
      c->info.sprite.frameCount = frames;
      // Copies the length KeepRest has just set, so it cannot move above that call.
      c->info.sprite.dataLength = c->dataLength;
      c->info.sprite.initDone = 0;
      return;
    }
    case kCodeDefineVideoStream:
      DefineVideoStream(body);
      return;
    case kCodeExportAssets: {
      const uint16_t count = body.ReadU16();
      // The overrun test ends the loop early when count promises more names than the tag holds.
      // Exports added before that point stay.
      for (uint32_t i = 0; i < count && !body.Overrun(); ++i) {
        const uint16_t id = body.ReadU16();
        const char* name = StringInTag(body);
        if (!name) return;
        // An id without an entry is skipped, but its name has already been read, which keeps the
        // reader in step for the next pair.
        if (Character* c = root->FindCharacter(id)) root->AddExport(name, c);
      }
      return;
    }
    case kCodeImportAssets:
      RunImportAssets(body);
      return;
    case kCodeDebugId: {
      uint8_t id[16];
      // A tag with fewer than 16 bytes leaves the old id untouched.
      if (body.ReadBytes(id, sizeof(id)) == sizeof(id)) root->SetDebugId(id);
      return;
    }
    case kCodeEnableDebugger2: {
      // Only the movie at level 0 decides the debugger's password.
      body.ReadU16();
      const char* password = StringInTag(body);
      CorePlayer* player = root->player;
      if (password && player && root == &player->rootMovie) player->SetDebuggerPassword(password);
      return;
    }
    default:
      return;
  }
}

// Bitmap entries keep their whole tag, header included, so the decode can
// read it again from the start whatever the length of its header.
void Timeline::DefineBitmap(int32_t code, StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = root->NewCharacter(id);
  if (!c) return;
  c->kind = kCharBitmap;
  c->tagCode = static_cast<uint8_t>(code);
  const int32_t start = body.TagStart();
  c->data = body.Data() + start;
  // Measured from the tag's start to the end of the reader's data: a start of 100 and a size of
  // 5000 give 4900 bytes.
  c->dataLength = static_cast<uint32_t>(body.Size() - static_cast<uint32_t>(start));
  c->info.bitmapInfo.buffer = nullptr;
  c->info.bitmapInfo.alpha = code == kCodeDefineBitsJpeg3 || code == kCodeDefineBitsLossless2;
  c->info.bitmapInfo.decoded = 0;
}

void Timeline::DefineButton(int32_t code, StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = root->NewCharacter(id);
  if (!c) return;
  c->kind = kCharButton;
  c->tagCode = static_cast<uint8_t>(code);
  // DefineButton2's data starts at its track-as-menu byte, which the button
  // record reader reads before the action offset.
  KeepRest(c, body);
  // The flag is copied out without consuming its byte, which stays first in data. An empty tag
  // leaves menu as the entry had it.
  if (code == kCodeDefineButton2 && c->dataLength > 0) c->info.button.menu = c->data[0] & 1;
}

void Timeline::DefineButtonExtra(int32_t code, StreamReader& body) {
  const uint16_t id = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = rootMovie->FindCharacter(id);
  // The button must already be defined; for an unknown id or another kind the tag is dropped.
  if (!c || c->kind != kCharButton) return;
  ButtonInfo& b = c->info.button;
  if (code == kCodeDefineButtonSound) {
    // The first sound tag for a button wins, with the pointer as the mark. The colour transform
    // below follows the same rule separately.
    if (b.soundData) return;
    b.soundData = Here(body);
    b.soundLength = body.Remaining();
  } else {
    if (b.cxformData) return;
    b.cxformData = Here(body);
    b.cxformLength = body.Remaining();
  }
}

// Expects the reader at the name's length byte and moves it past the name. Returns true only when
// the font was added under its name and style, so false also covers a key already taken.
bool Timeline::RegisterFontKey(StreamReader& body, uint32_t styleBits, Character* font) {
  MovieTimeline* root = rootMovie;
  const uint32_t length = body.ReadU8();
  if (body.Overrun() || body.Remaining() < length || !root || !font) {
    body.Skip(length);
    return false;
  }
  // The length comes from one byte, so 255 characters and the terminator just fit.
  char name[256];
  body.ReadBytes(name, length);
  name[length] = 0;
  // The first font of a key keeps it. A key whose font was freed is free
  // again, so the table is asked for the live entry.
  if (root->FindFont(name, styleBits)) return false;
  return root->AddFont(name, styleBits, font);
}

void Timeline::DefineFont(int32_t code, StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  if (body.Overrun()) return;
  if (code == kCodeDefineFont) {
    Character* c = root->NewCharacter(id);
    if (!c) return;
    c->kind = kCharFont;
    c->tagCode = static_cast<uint8_t>(code);
    // Glyph count and flags come with the info tag or the text engine.
    KeepRest(c, body);
    return;
  }
  // Fields are read before the entry is made, so a cut-off tag defines nothing.
  const uint8_t flags = body.ReadU8();
  uint8_t language = body.ReadU8();
  // Points at the length byte, not the first letter, because RegisterFontKey reads the length
  // itself.
  const int32_t nameStart = body.Position();
  const uint32_t nameLength = body.ReadU8();
  body.Skip(nameLength);
  const uint16_t glyphs = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = root->NewCharacter(id);
  if (!c) return;
  c->kind = kCharFont;
  c->tagCode = static_cast<uint8_t>(code);
  // Below version 6 the language byte is overridden by flag 0x40, giving 2 when set and 1
  // otherwise. The zero check that follows can therefore fire only from version 6 on.
  if (root->GetVersion() < 6) language = (flags & 0x40) ? 2 : 1;
  if (language == 0) {
    DebugLog("WARNING: invalid language tag in QVX.\n");
    language = 1;
  }
  c->info.font.flags = flags;
  c->info.font.language = language;
  c->info.font.glyphCount = glyphs;
  // Counts the length byte too: a five-letter name gives 6.
  c->info.font.namePartLength = 1 + nameLength;
  KeepRest(c, body);
  // A copy is rewound to the name, leaving body where it was. The result is ignored, since a font
  // whose key is taken still exists under its id.
  StreamReader name = body;
  name.SetPosition(nameStart);
  RegisterFontKey(name, Font2StyleBits(flags), c);
}

void Timeline::DefineFontInfo(int32_t code, StreamReader& body) {
  const uint16_t id = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = rootMovie->FindCharacter(id);
  if (!c || c->kind != kCharFont) return;
  const int32_t infoStart = body.Position();
  // The name comes first, then the flags (and DefineFontInfo2's language).
  StreamReader scan = body;
  const uint32_t nameLength = scan.ReadU8();
  scan.Skip(nameLength);
  const uint8_t flags = scan.ReadU8();
  uint8_t language = (flags & 0x40) ? 2 : 1;
  if (code == kCodeDefineFontInfo2) language = scan.ReadU8();
  // Nothing in the font has changed yet, so a cut-off info tag has no effect.
  if (scan.Overrun()) return;
  FontInfo& f = c->info.font;
  // The first info tag keeps its place as the font's data, but the language below is overwritten
  // by each later complete one.
  if (!f.infoData) {
    f.infoData = body.Data() + infoStart;
    f.infoLength = body.Size() - static_cast<uint32_t>(infoStart);
    f.infoTagCode = static_cast<uint8_t>(code);
  }
  f.language = language;
  RegisterFontKey(body, FontInfoStyleBits(flags), c);
}

void Timeline::DefineSound(StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  const uint8_t format = body.ReadU8();
  const uint32_t samples = body.ReadU32();
  if (body.Overrun()) return;
  Character* c = root->NewCharacter(id);
  if (!c) return;
  // This frees only the entry made just above, as an id already in use has returned at the null
  // check.
  if (RefusedSoundCodec(format >> 4u)) {
    root->FreeCharacter(id);
    return;
  }
  c->kind = kCharSound;
  c->tagCode = kCodeDefineSound;
  c->info.sound.format = format;
  c->info.sound.sampleCount = samples;
  c->info.sound.seekSamples = 0;
  // Codec 2, as in format 0x2F, has a 16-bit value ahead of its samples, which must be read before
  // KeepRest so that it is not taken for sound data. If it is missing, the sound is still kept.
  if (format >> 4 == 2) {
    c->info.sound.seekSamples = body.ReadU16();
    if (body.Overrun()) body.ClearOverrun();
  }
  KeepRest(c, body);
  c->info.sound.samples = c->data;
  c->info.sound.sampleBytes = c->dataLength;
}

void Timeline::DefineVideoStream(StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  const uint16_t frames = body.ReadU16();
  const uint16_t width = body.ReadU16();
  const uint16_t height = body.ReadU16();
  const uint8_t flags = body.ReadU8();
  const uint8_t codec = body.ReadU8();
  if (body.Overrun()) return;
  Character* c = root->NewCharacter(id);
  if (!c) return;
  c->kind = kCharVideoStream;
  c->tagCode = kCodeDefineVideoStream;
  VideoStreamInfo& v = c->info.video;
  v.frameCount = frames;
  v.lastFrame = -1;
  v.width = width;
  v.height = height;
  v.flags = flags;
  v.codec = codec;
  // Pixels are stored as twentieths: 320 by 240 becomes 6400 by 4800. Even 65535 times 20 fits
  // easily in 32 bits.
  c->bounds = Rect{0, int32_t{width} * 20, 0, int32_t{height} * 20};
  // At most 65535 slots of one pointer each, so the sizes cannot overflow.
  const size_t tableBytes = (frames ? frames : 1) * sizeof(const uint8_t*);
  v.frameTable = AllocMem(tableBytes);
  v.frameEndTable = AllocMem(tableBytes);
  if (!v.frameTable || !v.frameEndTable) {
    root->FreeCharacter(id);
    return;
  }
  // Null has to be in place before any lookup, because VideoFrameData reads it as "no data yet".
  std::memset(v.frameTable, 0, tableBytes);
  std::memset(v.frameEndTable, 0, tableBytes);
  KeepRest(c, body);
}

void Timeline::RunVideoFrame(StreamReader& body) {
  MovieTimeline* root = rootMovie;
  if (!root) return;
  const uint16_t id = body.ReadU16();
  const uint16_t frame = body.ReadU16();
  if (body.Overrun()) return;
  Character* c = root->FindCharacter(id);
  if (!c || c->kind != kCharVideoStream || c->info.video.frameCount <= 0 || !c->info.video.frameTable) return;
  // Wraps the number into the table, so frame 12 of a 10-frame stream lands in slot 2. A later tag
  // for the same slot replaces the earlier pointers.
  const int32_t slot = frame % c->info.video.frameCount;
  static_cast<const uint8_t**>(c->info.video.frameTable)[slot] = Here(body);
  // The end is one past the tag's last byte, so end minus start is the frame's length.
  static_cast<const uint8_t**>(c->info.video.frameEndTable)[slot] = body.Data() + body.Size();
}

void Timeline::RunImportAssets(StreamReader& body) {
  MovieTimeline* root = rootMovie;
  // Taken before StringInTag moves the reader, so the kept tag begins at the URL and not at the
  // names.
  const uint8_t* start = Here(body);
  const uint32_t length = body.Remaining();
  const char* url = StringInTag(body);
  if (!url) return;
  // The names are read again when the source is complete (ResolveImports).
  root->importTag = start;
  root->importTagLength = length;
  CorePlayer* player = root->player;
  if (!player) return;  // a movie outside a player has nowhere to load from
  if (MovieTimeline* source = player->FindLoaderByURL(url)) {
    // A source that is already loading is waited for, not loaded again.
    root->importSource = source->depth;
    // A finished source is resolved at once. For one still loading, only the tag and the source's
    // depth are recorded here.
    if (source->complete) root->ResolveImports(source);
    return;
  }
  root->importSource = player->LoadImportSource(url);
}
