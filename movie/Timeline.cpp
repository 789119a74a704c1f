/*
 * Plays one stream of tags frame by frame. RunTag reads a tag and dispatches it, RunToFrame
 * repeats that until enough ShowFrame tags have been counted, and Seek, Advance, Play and
 * GotoFrame decide how far to go. Control tags change the display list, queue actions or call the
 * MovieServices; definition tags go to RunDefinitionTag. The reader's position, currentFrame,
 * endReached and lastFrameLabel describe one point in the stream and have to be reset together.
 */
#include "movie/Timeline.h"

#include <cstring>

#include "foundation/CString.h"
#include "movie/ClipActions.h"
#include "movie/DefinitionTags.h"
#include "movie/DisplayList.h"
#include "movie/DrawingList.h"
#include "movie/MovieServices.h"
#include "movie/MovieTimeline.h"

namespace {

enum TagCode : int32_t {
  kEnd = 0,
  kShowFrame = 1,
  kDefineShape = 2,
  kFreeCharacter = 3,
  kPlaceObject = 4,
  kRemoveObject = 5,
  kDefineBits = 6,
  kDefineButton = 7,
  kJpegTables = 8,
  kSetBackgroundColor = 9,
  kDefineFont = 10,
  kDefineText = 11,
  kDoAction = 12,
  kDefineFontInfo = 13,
  kDefineSound = 14,
  kStartSound = 15,
  kDefineButtonSound = 17,
  kSoundStreamHead = 18,
  kSoundStreamBlock = 19,
  kDefineBitsLossless = 20,
  kDefineBitsJpeg2 = 21,
  kDefineShape2 = 22,
  kDefineButtonCxform = 23,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineShape3 = 32,
  kDefineText2 = 33,
  kDefineButton2 = 34,
  kDefineBitsJpeg3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineEditText = 37,
  kDefineSprite = 39,
  kFrameLabel = 43,
  kSoundStreamHead2 = 45,
  kDefineMorphShape = 46,
  kDefineFont2 = 48,
  kExportAssets = 56,
  kImportAssets = 57,
  kDoInitAction = 59,
  kDefineVideoStream = 60,
  kVideoFrame = 61,
  kDefineFontInfo2 = 62,
  kDebugId = 63,
  kEnableDebugger2 = 64,
};

// Decides which tags run even while ControlTagsRun() is false: a root movie still loading handles
// its definitions but places nothing.
bool IsDefinitionTag(int32_t code) {
  switch (code) {
    case kDefineShape:
    case kDefineShape2:
    case kDefineShape3:
    case kFreeCharacter:
    case kDefineBits:
    case kDefineBitsLossless:
    case kDefineBitsJpeg2:
    case kDefineBitsJpeg3:
    case kDefineBitsLossless2:
    case kDefineButton:
    case kDefineButton2:
    case kJpegTables:
    case kDefineFont:
    case kDefineText:
    case kDefineText2:
    case kDefineFontInfo:
    case kDefineFontInfo2:
    case kDefineSound:
    case kDefineButtonSound:
    case kDefineButtonCxform:
    case kDefineEditText:
    case kDefineSprite:
    case kDefineMorphShape:
    case kDefineFont2:
    case kExportAssets:
    case kImportAssets:
    case kDefineVideoStream:
    case kDebugId:
    case kEnableDebugger2:
      return true;
    default:
      return false;
  }
}

// The NUL-terminated string at the reader's position, or null when it is not
// terminated inside the reader's bytes. Advances past it.
const char* StringInBody(StreamReader& body) {
  // The result points into the movie bytes; no copy is made. The overrun flag is sticky, so
  // callers clear it first, or a good string would be reported as null.
  const uint8_t* base = body.Data();
  const int32_t start = body.Position();
  body.SkipString();
  if (body.Overrun()) return nullptr;
  return reinterpret_cast<const char*>(base + start);
}

// Movies without a player still free what their definitions allocated.
class DefaultMovieServices : public MovieServices {
 public:
  void FreeCharacterResources(Character& entry) override { ReleaseDefinitionResources(entry); }
};

}  // namespace

MovieServices& MovieServices::Default() {
  static DefaultMovieServices instance;
  return instance;
}

Timeline::Timeline(CoreGlobals* coreGlobals) : globals(coreGlobals) {
  Reset();
}

Timeline::~Timeline() {
  StopStreamSound();
  Services().DetachTimeline(*this);
  audioSource = nullptr;
  videoSource = nullptr;
  netStreamPlayer = nullptr;
  if (displayList) displayList->RemoveTimeline(this);
  // The script engine destroys the clip's script object when it connects.
  scriptObject = nullptr;
}

MovieServices& Timeline::Services() const {
  return rootMovie && rootMovie->services ? *rootMovie->services : MovieServices::Default();
}

// The format version survives, as do the links to the root movie, display list and display object.
// A currentFrame of -1 means that no ShowFrame has run; the first one makes it 0.
void Timeline::Reset() {
  reader.SetData(nullptr, 0, reader.Version());
  frameStart = 0;
  dataLength = 0;
  currentFrame = -1;
  lastFrameLabel = nullptr;
  endReached = 0;
  skipNextAdvance = 0;
  seeking = 0;
  StopStreamSound();
  frameCount = 0;
  status = 0;
  streamPlaybackFormat = 11;
  playing = 1;
  playRequested = 1;
  loops = 1;
  rotation = 0.0;
  xAngle = 0;
  yAngle = 0;
  xScale = 100.0;
  yScale = 100.0;
}

void Timeline::SetTagData(const uint8_t* data, uint32_t length, int32_t frameStartOffset, int32_t frames) {
  if (length > 0x7FFFFFFFu) length = 0x7FFFFFFFu;
  int32_t version = reader.Version();
  if (rootMovie && rootMovie->version) version = rootMovie->version;
  reader.SetData(data, length, version);
  dataLength = static_cast<int32_t>(length);
  frameStart = frameStartOffset < 0 ? 0 : frameStartOffset;
  reader.SetPosition(frameStart);
  reader.ClearOverrun();
  frameCount = frames;
  currentFrame = -1;
  endReached = 0;
  lastFrameLabel = nullptr;
}

void Timeline::StopStreamSound() {
  if (streamChannel) Services().StopStreamSound(*this);
}

// False in one case: this is the root movie, it has a loader and it is not wholly loaded. Then
// only definitions run and ShowFrame is not counted, so currentFrame stays put. Clips inside that
// movie are not held back.
bool Timeline::ControlTagsRun() const {
  const MovieTimeline* root = rootMovie;
  if (!root) return true;
  return (root->movieFlags & kMovieLoadedWhole) || !root->loader || root != this;
}

// Runs one tag. 0 means carry on; kRunNotReady leaves the cursor at the tag, so the call can be
// repeated later. The End tag itself returns status, and only the next call returns kRunEnd.
int32_t Timeline::RunTag() {
  if (endReached) return kRunEnd;
  MovieTimeline* root = rootMovie;
  if (root && !(root->movieFlags & kMovieLoadedWhole) && !root->ResolveImportsIfReady()) return kRunNotReady;
  if (reader.Overrun()) reader.ClearOverrun();
  const int32_t code = reader.ReadTagHeader(dataLength);
  if (code < 0) return kRunNotReady;
  const int32_t tagEnd = reader.TagEnd();
  // The handler works on a copy bounded by the tag, and the cursor is then set to tagEnd, so a
  // handler that reads too little or fails cannot upset the next tag.
  StreamReader body = reader.TagBody();
  body.ClearOverrun();
  if (code == kEnd) {
    endReached = 1;
  } else if (IsDefinitionTag(code)) {
    RunDefinitionTag(code, body);
  } else if (ControlTagsRun()) {
    if (code == kShowFrame) {
      // The count rises after a frame's tags have run: currentFrame 3 means frames 0 to 3 are
      // complete.
      ++currentFrame;
      reader.SetPosition(tagEnd);
      return status;
    }
    RunControlTag(code, body);
  }
  reader.SetPosition(tagEnd);
  return status;
}

void Timeline::RunControlTag(int32_t code, StreamReader& body) {
  const uint8_t* start = body.Data() + body.Position();
  const uint32_t length = body.Remaining();
  switch (code) {
    case kPlaceObject:
    case kPlaceObject2:
      RunPlaceObject(code, body);
      break;
    case kRemoveObject:
    case kRemoveObject2: {
      if (code == kRemoveObject) body.ReadU16();  // the character id is not needed
      const uint16_t depth = body.ReadU16();
      if (!body.Overrun() && displayList && displayObject) displayList->RemoveObject(displayObject, depth);
      break;
    }
    case kSetBackgroundColor: {
      const PackedRGBA color = body.ReadRGBA(false);
      if (!body.Overrun() && displayList) displayList->SetBackgroundColor(color, 1);
      break;
    }
    case kDoAction:
      // Frames that an exact seek passes over still place and remove objects, but their frame
      // actions and sounds are dropped.
      if (!seeking && displayList)
        displayList->frameActionQueue.Add(start, start + length, this, -1, nullptr, nullptr);
      break;
    case kStartSound:
      if (!seeking && !streamChannel) Services().StartSound(*this, start, length);
      break;
    case kSoundStreamHead:
    case kSoundStreamHead2:
      Services().ReadSoundStreamHead(*this, start, length);
      break;
    case kSoundStreamBlock:
      if (!seeking && !streamChannel) Services().StartStreamSound(*this, start, length);
      break;
    case kFrameLabel:
      // Kept only when terminated inside the tag, so readers of the label
      // stay inside the movie.
      lastFrameLabel = StringInBody(body) ? start : nullptr;
      break;
    case kDoInitAction:
      RunDoInitAction(body);
      break;
    case kVideoFrame:
      RunVideoFrame(body);
      break;
    default:
      // Unknown codes are skipped.
      break;
  }
}

void Timeline::RunPlaceObject(int32_t code, StreamReader& body) {
  MovieTimeline* root = rootMovie;
  if (!root || !displayList || !displayObject) return;
  PlaceRecord record;
  uint16_t id = 0;
  if (code == kPlaceObject) {
    if (!ReadPlaceObject(body, record, &id)) return;
  } else {
    if (!ReadPlaceObject2(body, record, &id)) return;
    record.placingTimeline = this;
    record.clipActionVersion = root->GetVersion();
  }
  if (record.flags & kPlaceHasCharacter) {
    record.character = root->FindCharacter(id);
    if (!record.character) return;
  }
  if (record.flags & kPlaceMove) {
    displayList->ModifyObject(displayObject, record);
    return;
  }
  if (!record.character) return;
  // A sprite placed inside itself (directly or through other sprites) would
  // rebuild itself without end.
  if (record.character->kind == kCharSprite) {
    // The walk starts at this timeline's own object. If sprite 5 holds sprite 7 and 7 tries to
    // place 5, the chain is 7, 5 and the tag is ignored.
    for (const DisplayObject* o = displayObject; o; o = o->parent) {
      if (o->character == record.character) return;
    }
  }
  displayList->PlaceObject(displayObject, record);
}

// Queues a sprite's initialising actions once per definition. Seek does not clear initDone, so
// replaying the tag adds nothing, and the flag is set only after queueing, so a pass without a
// display list does not use up the one chance. Unlike DoAction this ignores seeking, so tags in
// skipped frames count too.
void Timeline::RunDoInitAction(StreamReader& body) {
  MovieTimeline* root = rootMovie;
  const uint16_t id = body.ReadU16();
  if (!root || body.Overrun()) return;
  Character* sprite = root->FindCharacter(id);
  if (!sprite || sprite->kind != kCharSprite || sprite->info.sprite.initDone) return;
  // Only a movie on a stage has a queue to run them from.
  if (!displayList) return;
  const uint8_t* start = body.Data() + body.Position();
  displayList->initActionQueue.Add(start, start + body.Remaining(), this, -1, nullptr, nullptr);
  sprite->info.sprite.initDone = 1;
}

// Moves forward only: a target at or before currentFrame returns 0 and runs nothing. From frame 2
// to 4 it runs tags until two more ShowFrame tags are counted, or until a result other than 0
// stops it.
int32_t Timeline::RunToFrame(int32_t frame) {
  int32_t result = 0;
  while (currentFrame < frame) {
    result = RunTag();
    if (result != 0) break;
  }
  return result;
}

// Gives a timeline its display object, under the list's root at its own depth. The reserved
// character is created once and found again afterwards.
bool Timeline::PlaceLevelRoot() {
  MovieTimeline* root = rootMovie;
  if (!root || !displayList) return false;
  Character* entry = root->FindCharacter(kCharIdMovieRoot);
  if (!entry) {
    entry = root->NewCharacter(kCharIdMovieRoot);
    if (entry) entry->kind = kCharMovieRoot;
  }
  if (!entry) return false;
  PlaceRecord record;
  record.flags = kPlaceHasCharacter;
  record.character = entry;
  record.depth = depth;
  DisplayObject* object = displayList->PlaceObject(&displayList->root, record);
  if (!object) return false;
  object->timeline = this;
  displayObject = object;
  return true;
}

// Inexact seeks only run forward; exact ones can also go back, which means replaying from
// frameStart because no earlier frame is kept. From 10 to 4, frames 0 to 3 run with seeking set,
// and frame 4 runs normally with its actions and sounds.
int32_t Timeline::Seek(int32_t frame, bool exact) {
  if (status != 0) return status;
  MovieTimeline* root = rootMovie;
  if (!root || !root->headerRead) return kRunNotReady;
  bool needsObject = true;
  if (root == this && root->loader) {
    if (!(root->movieFlags & kMovieLoadedWhole)) return 0;
    needsObject = false;
  }
  if (unloadPending) return 0;
  if (needsObject && !displayObject && !PlaceLevelRoot()) return kRunNoRootObject;
  MovieServices& services = Services();
  services.CaptureFocus(*root);
  int32_t result;
  if (!exact) {
    result = RunToFrame(frame);
  } else {
    const bool back = frame < currentFrame;
    if (back) {
      reader.SetPosition(frameStart);
      reader.ClearOverrun();
      currentFrame = -1;
      lastFrameLabel = nullptr;
      endReached = 0;
      if (displayList && displayObject) displayList->BeginRewind(displayObject);
    }
    seeking = 1;
    streamResync = 1;
    streamSkipPending = 1;
    // The result can be dropped: if this run stops early, the next one meets the same tag or end
    // and reports it.
    RunToFrame(frame - 1);
    seeking = 0;
    result = RunToFrame(frame);
    if (back && displayList && displayObject) displayList->EndRewind();
  }
  services.ClearFocus(*root);
  return result;
}

void Timeline::Advance(int32_t frames, bool rerun) {
  if (skipNextAdvance) {
    skipNextAdvance = 0;
    return;
  }
  if (unloadPending) return;
  // Fired before the playing test, so a stopped clip gets the event too.
  if (displayList && displayList->services) displayList->services->FireClipEvent(*this, 2, false);
  if (!playing && !rerun) return;
  int64_t target = int64_t{currentFrame} + frames;
  MovieTimeline* root = rootMovie;
  if (root == this && !root->allFramesLoaded && target > root->framesLoaded) target = root->framesLoaded;
  if (target > INT32_MAX) target = INT32_MAX;
  if (target < -1) target = -1;
  int32_t result;
  if (rerun) {
    const int32_t old = currentFrame;
    // Seek goes back only when the target is below currentFrame, so the counter is raised first:
    // at frame 4 it becomes 5, and Seek(4, true) rewinds and rebuilds frame 4. The frames argument
    // plays no part here.
    if (currentFrame < INT32_MAX) ++currentFrame;
    result = Seek(old, true);
  } else {
    result = Seek(static_cast<int32_t>(target), false);
  }
  // Bytes are still missing; playing stays as it was, so a later call tries again.
  if (result == kRunNotReady) return;
  if (result < 0) {
    StopStreamSound();
    playing = 0;
    return;
  }
  if (result == kRunEnd) {
    StopStreamSound();
    // A timeline that ends on frame 0 has just that frame, and stops instead of rebuilding it for
    // ever.
    if (loops && currentFrame != 0) {
      Seek(0, true);
    } else {
      playing = 0;
    }
  }
}

void Timeline::Play(bool rewindAtEnd) {
  streamResync = 1;
  streamSkipPending = 1;
  // Only a timeline that does not loop starts over here, as Advance wraps a looping one. With 10
  // frames this applies from currentFrame 9.
  if (rewindAtEnd && !loops && currentFrame >= frameCount - 1) Seek(0, true);
  playing = 1;
  playRequested = 1;
}

void Timeline::Stop() {
  // Advance clears playing alone at the end of the stream or on an error; clearing playRequested
  // as well tells a requested stop from those.
  playing = 0;
  playRequested = 0;
  StopStreamSound();
}

void Timeline::GotoFrame(int32_t frame) {
  Stop();
  Seek(frame < 0 ? 0 : frame, true);
}

// Frames are counted by ShowFrame tags, so a label after two of them is on frame 2. Labels before
// fromFrame are passed over. Only the bytes present are searched: -1 can also mean that the label
// has not arrived yet.
int32_t Timeline::FindFrameLabel(const char* name, int32_t fromFrame) {
  if (!name) return -1;
  // A copy of the reader, so the timeline's own position is untouched.
  StreamReader scan = reader;
  scan.SetPosition(frameStart);
  scan.ClearOverrun();
  int32_t frame = 0;
  for (;;) {
    const int32_t code = scan.ReadTagHeader(dataLength);
    if (code < 0 || code == kEnd) return -1;
    if (code == kShowFrame) {
      ++frame;
    } else if (code == kFrameLabel && frame >= fromFrame) {
      StreamReader body = scan.TagBody();
      body.ClearOverrun();
      const char* label = StringInBody(body);
      if (label && StrEqualNoCase(label, name)) return frame;
    }
    scan.SetPosition(scan.TagEnd());
  }
}

int32_t Timeline::GetMovieVersion() const {
  return rootMovie ? rootMovie->GetVersion() : 0;
}

Character* Timeline::FindSymbol(const char* name) {
  Character* c = rootMovie ? rootMovie->FindExport(name) : nullptr;
  if (!c && fallbackMovie) c = fallbackMovie->FindExport(name);
  return c;
}

Character* Timeline::FindFont(const char* name, uint32_t styleFlags) {
  Character* c = rootMovie ? rootMovie->FindFont(name, styleFlags) : nullptr;
  if (!c && fallbackMovie) c = fallbackMovie->FindFont(name, styleFlags);
  return c;
}

DisplayObject* Timeline::PlaceClone(Timeline* source, const char* newName, int32_t cloneDepth,
                                    ScriptObject* initialObject) {
  if (!source || !displayList || !displayObject) return nullptr;
  DisplayObject* from = source->displayObject;
  if (!from || !from->character) return nullptr;
  // The script engine's clip reference keeps the source alive across the
  // placement once it connects; until then the source object is used as is.
  PlaceRecord record;
  record.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasRatio;
  record.character = from->character;
  // A loaded movie needs a character entry of its own for the clone; it shares the source's bytes
  // rather than copying them.
  if (from->character->kind == kCharLoadedMovie && from->character->movie) {
    Character* copy = from->character->movie->NewUnlinkedCharacter(from->character->id);
    if (!copy) return nullptr;
    // The struct assignment would overwrite the new entry's link, so next is saved and put back.
    Character* next = copy->next;
    *copy = *from->character;
    copy->next = next;
    copy->exportName = nullptr;
    copy->copyFlag = 1;
    copy->data = source->reader.Data();
    copy->dataLength = source->reader.Size();
    record.character = copy;
    record.flags |= kPlaceOwnMovie;
  }
  record.matrix = from->matrix;
  if (from->colorTransform.flags) {
    record.colorTransform = from->colorTransform;
    record.flags |= kPlaceHasColorTransform;
  }
  record.ratio = kRatioDuplicate;
  if (from->clipDepth > 0) {
    record.clipDepth = static_cast<uint16_t>(from->clipDepth);
    record.flags |= kPlaceHasClipDepth;
  }
  if (newName) {
    record.name = newName;
    record.flags |= kPlaceHasName;
  }
  record.placingTimeline = this;
  record.initialObject = initialObject;
  record.depth = cloneDepth;
  record.visible = from->visible;
  // The source itself may be the object the clone replaces.
  const bool sourceReplaced = from->parent == displayObject && from->depth == cloneDepth;
  // The depth is emptied before placing. If the source stood there it is gone after this call, so
  // the record was filled and sourceReplaced worked out beforehand, and no drawing is copied from
  // it.
  displayList->RemoveObject(displayObject, cloneDepth);
  DisplayObject* placed = displayList->PlaceObject(displayObject, record);
  if (placed && !sourceReplaced) CopyDrawingList(*from, *placed);
  return placed;
}

// Without replace this only removes the clip. Otherwise a sprite with no tags takes over its
// depth, bounds, matrix, colour transform, visibility, ratio, name and clip actions.
void Timeline::ReplaceWithEmptyClip(Timeline* clip, bool replace) {
  if (!clip || !displayList || !displayObject || !clip->displayObject) return;
  DisplayObject* old = clip->displayObject;
  const int32_t clipDepth = old->depth;
  if (!replace) {
    displayList->RemoveObject(displayObject, clipDepth);
    return;
  }
  MovieTimeline* root = rootMovie;
  if (!root) return;
  Character* entry = root->NewUnlinkedCharacter(kCharIdEmptyClip);
  // Nothing has been removed yet, so a failed allocation leaves the old clip in place.
  if (!entry) return;
  entry->kind = kCharSprite;
  entry->tagCode = kDefineSprite;
  if (old->character) entry->bounds = old->character->bounds;
  PlaceRecord record;
  record.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasRatio;
  record.character = entry;
  record.depth = clipDepth;
  record.matrix = old->matrix;
  record.visible = old->visible;
  if (old->colorTransform.flags) {
    record.colorTransform = old->colorTransform;
    record.flags |= kPlaceHasColorTransform;
  }
  record.ratio = old->ratio;
  record.placingTimeline = this;
  // The clip actions go over to the empty clip; their bytes belong to the
  // movie that placed the old clip, which stays loaded.
  record.movedClipActions = TakeClipActions(*clip);
  if (record.movedClipActions) {
    record.flags |= kPlaceHasClipActions;
    record.clipActionVersion = record.movedClipActions->Version();
  }
  // Copied because the old object's name is not to be read after the removal below, while the
  // record needs it until the new clip is placed. If the copy fails, the clip is placed without a
  // name.
  char* name = old->name ? CreateStr(old->name) : nullptr;
  if (name) {
    record.name = name;
    record.flags |= kPlaceHasName;
  }
  displayList->RemoveObject(displayObject, clipDepth);
  displayList->PlaceObject(displayObject, record);
  FreeMem(name);
  DestroyClipActionList(record.movedClipActions);
}
