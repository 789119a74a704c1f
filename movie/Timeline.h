// A timeline plays the frames of one tag list: the main movie and every
// loaded movie (MovieTimeline), every movie clip on the stage and, from
// version 6, each button and edit text (frame-less, status 2, so scripts can
// address them). It runs its tags one at a time through a bounded reader:
// definition tags fill the root movie's dictionary, control tags change the
// display list, queue actions and start sounds. Going to an earlier frame
// rebuilds from frame 0 with actions and sounds suppressed for the frames
// before the target.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"
#include "movie/PlaceRecord.h"
#include "movie/StreamReader.h"

class CoreGlobals;
class MovieTimeline;
class DisplayList;
class DisplayObject;
class ScriptObject;
class SoundChannel;
class MovieServices;
struct Character;
struct BitmapBuffer;

// RunTag / RunToFrame / Seek results besides a timeline's status.
enum TimelineResult : int32_t {
  kRunContinue = 0,
  kRunNotReady = 1,  // the next tag has not fully arrived
  kRunEnd = 2,       // the End tag ran
  kRunNoRootObject = -2,
};

// Status of a frame-less timeline (buttons, edit texts).
constexpr int32_t kFramelessStatus = 2;

// Movie flag: the movie is in memory whole and runs its control tags even
// as a loader.
constexpr int32_t kMovieLoadedWhole = 0x800;

class Timeline {
 public:
  explicit Timeline(CoreGlobals* globals);
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;
  virtual ~Timeline();

  void Reset();
  // Runs one tag: 0 go on, 1 data not ready, 2 end, or the status at a
  // ShowFrame.
  int32_t RunTag();
  int32_t RunToFrame(int32_t frame);
  int32_t Seek(int32_t frame, bool exact);
  void Advance(int32_t frames, bool rerun);
  void Play(bool rewindAtEnd);
  void Stop();
  void GotoFrame(int32_t frame);
  // Frame of the first FrameLabel named `name` (ASCII case-insensitive) at or
  // after fromFrame, or -1.
  int32_t FindFrameLabel(const char* name, int32_t fromFrame);
  int32_t GetMovieVersion() const;
  Character* FindSymbol(const char* name);
  Character* FindFont(const char* name, uint32_t styleFlags);
  // Duplication and empty-clip replacement for the script operations.
  DisplayObject* PlaceClone(Timeline* source, const char* newName, int32_t depth,
                            ScriptObject* initialObject);
  void ReplaceWithEmptyClip(Timeline* clip, bool replace);
  // Starts an event sound of this timeline's movie: the StartSound tag (id
  // -1: the id and play settings come from `tag`) or a script Sound object's
  // start (its seconds offset and loop count). The channel goes to the mixer;
  // false when nothing started.
  bool StartSound(ScriptObject* soundObject, int32_t id, double startOffset, int32_t loopCount,
                  StreamReader* tag = nullptr);

  // Transform properties of the timeline's own object (display-list code).
  void CacheTransform(DisplayObject* object);
  void SetTransformProperty(int32_t property, double value);

  // Points the reader at a tag list of `length` bytes (a sprite's tags, a
  // movie's buffer) whose frame 0 starts at frameStartOffset; frame state is
  // as after Reset.
  void SetTagData(const uint8_t* data, uint32_t length, int32_t frameStartOffset, int32_t frames);

  MovieServices& Services() const;

  // Decodes a bitmap entry into its BitmapBuffer once (lossless bitmaps
  // through zlib, JPEG ones through libjpeg); later calls return what the
  // first one made. Null when the entry is no bitmap or has no pixels.
  BitmapBuffer* DecodeBitmap(Character* entry);
  // Reads a length byte and that many name bytes from `body` and registers
  // `font` in the root movie's font table under the style character
  // (styleBits + 32) and the name, unless a font holds that key already.
  bool RegisterFontKey(StreamReader& body, uint32_t styleBits, Character* font);

  // Fields, in the order of the data model.
  StreamReader reader;
  int32_t playing = 0;
  int32_t loops = 0;
  int32_t playRequested = 0;
  int32_t loadEventFired = 0;
  MovieTimeline* rootMovie = nullptr;
  MovieTimeline* fallbackMovie = nullptr;
  Timeline* nextTimeline = nullptr;  // link in the DisplayList's timelines
  int32_t frameStart = 0;
  int32_t dataLength = 0;
  int32_t endReached = 0;
  int32_t currentFrame = -1;
  int32_t skipNextAdvance = 0;
  int32_t seeking = 0;
  int32_t streamResync = 0;
  int32_t streamSkipPending = 0;
  int32_t frameCount = 0;
  int32_t status = 0;
  int32_t depth = 0;
  const uint8_t* lastFrameLabel = nullptr;
  DisplayList* displayList = nullptr;
  DisplayObject* displayObject = nullptr;
  // The clip's ClipActionList lives with the clip-event code; until it does,
  // events are fired through the stage's DisplayServices::FireClipEvent.
  void* clipActionList = nullptr;
  // Stream sound.
  int32_t streamWaitingForData = 1;
  int32_t streamEnded = 0;
  uint8_t streamPlaybackFormat = 11;
  struct StreamFormat {
    uint8_t format = 0;
    uint16_t samplesPerFrame = 0;
    int32_t blockLength = 0;
    int32_t seekSamples = 0;
  } streamFormat;
  SoundChannel* streamChannel = nullptr;
  int32_t streamFrameCounter = 0;
  int32_t streamReadPosition = 0;
  // Volume, left-to-left, left-to-right, right-to-left, right-to-right.
  int32_t soundTransform[5] = {100, 100, 0, 0, 100};
  int32_t unloadPending = 0;
  int32_t clipEventCounters[18] = {};
  double rotation = 0.0;
  int32_t xAngle = 0;  // 16.16 degrees
  int32_t yAngle = 0;
  double xScale = 100.0;
  double yScale = 100.0;
  // The clip's script object; the script engine connects here.
  ScriptObject* scriptObject = nullptr;
  void* netStreamPlayer = nullptr;
  void* audioSource = nullptr;
  void* videoSource = nullptr;
  CoreGlobals* globals = nullptr;

 protected:
  // True when this timeline's control tags run (see RunTag).
  bool ControlTagsRun() const;
  // Definition tags; engine handlers for the kinds the loader does not yet
  // provide (shapes, sprites, exports, FreeCharacter).
  void RunDefinitionTag(int32_t code, StreamReader& body);
  void RunControlTag(int32_t code, StreamReader& body);
  void RunPlaceObject(int32_t code, StreamReader& body);
  void RunDoInitAction(StreamReader& body);
  // The definition handlers by kind (DefinitionTags.cpp).
  void DefineBitmap(int32_t code, StreamReader& body);
  void DefineButton(int32_t code, StreamReader& body);
  void DefineButtonExtra(int32_t code, StreamReader& body);
  void DefineFont(int32_t code, StreamReader& body);
  void DefineFontInfo(int32_t code, StreamReader& body);
  void DefineSound(StreamReader& body);
  void DefineVideoStream(StreamReader& body);
  void RunImportAssets(StreamReader& body);
  void RunVideoFrame(StreamReader& body);
  void StopStreamSound();
  // Places the level root of a movie that has no object yet (Seek).
  bool PlaceLevelRoot();
};
