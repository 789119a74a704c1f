// What timelines and movies need from the parts of the player above the
// movie engine (sound mixer, text focus, the player's deferred frees); clip
// events go through the stage's DisplayServices. Each movie holds a pointer to one; the default does nothing,
// so a movie that belongs to no player runs its tags without side effects.
#pragma once
#include <cstdint>

#include "movie/SoundInfo.h"

struct Character;
class Timeline;
class MovieTimeline;
class ScriptObject;

class MovieServices {
 public:
  virtual ~MovieServices() = default;

  // Sound mixer: stop every channel that plays this sound character.
  virtual void StopBySound(Character& /*sound*/) {}
  // Sound mixer: forget the timeline (it is being destroyed).
  virtual void DetachTimeline(Timeline& /*timeline*/) {}
  // Stream sound of a timeline: stop it.
  virtual void StopStreamSound(Timeline& /*timeline*/) {}
  // The StartSound tag (body bytes of the tag).
  virtual void StartSound(Timeline& /*timeline*/, const uint8_t* /*body*/, uint32_t /*length*/) {}
  // Sound mixer: a new event-sound channel for `sound` started by `timeline`
  // (whose sound transform applies) with its play settings; a Sound object
  // that started it is kept by the channel. False when the mixer refused it.
  virtual bool StartChannel(Timeline& /*timeline*/, Character& /*sound*/, const SoundInfo& /*info*/,
                            ScriptObject* /*soundObject*/) {
    return false;
  }
  // SoundStreamHead / SoundStreamHead2 and SoundStreamBlock tags.
  virtual void ReadSoundStreamHead(Timeline& /*timeline*/, const uint8_t* /*body*/, uint32_t /*length*/) {}
  virtual void StartStreamSound(Timeline& /*timeline*/, const uint8_t* /*body*/, uint32_t /*length*/) {}
  // Bitmap and video-stream resources held by a dictionary entry.
  virtual void FreeCharacterResources(Character& /*entry*/) {}
  // Text focus around a seek.
  virtual void CaptureFocus(MovieTimeline& /*movie*/) {}
  virtual void ClearFocus(MovieTimeline& /*movie*/) {}
  // While the player runs actions a movie buffer they may point into is kept
  // until the run ends: returns true when the services took the buffer (and
  // will FreeMem it later), false to free it now.
  virtual bool DeferBufferFree(void* /*buffer*/) { return false; }

  // The instance used by movies that were given none.
  static MovieServices& Default();
};
