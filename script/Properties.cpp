// The 22 clip properties, frame targets, and duplicating and removing clips.
// Code of movies below version 5 changes scale and rotation on the matrix in
// 16.16 fixed point, as such movies always did; newer code goes through the
// timeline's stored scale and rotation.
#include <cmath>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/FixedTrig.h"
#include "foundation/StringBuffer.h"
#include "movie/CorePlayer.h"
#include "script/NumberFormat.h"
#include "script/ScriptContext.h"
#include "script/ScriptObject.h"
#include "script/TargetPath.h"

namespace {

constexpr double kTwoTo16 = 65536.0;

// Converting a double outside the int32_t range is undefined in C++, so the limits are applied
// before the cast. NaN is the one value unequal to itself and becomes 0.
int32_t ClampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The length of a matrix axis in 16.16, where 65536 is a scale of 1. Working in doubles keeps the
// squares from overflowing, and the clamp covers lengths beyond int32_t.
int32_t VectorLength(int32_t x, int32_t y) {
  return ClampToInt(std::hypot(static_cast<double>(x), static_cast<double>(y)));
}

// The angle of (x, y) in 16.16 degrees.
int32_t VectorAngle(int32_t x, int32_t y) {
  return FixedAtan2(y, x, 16, 16);
}

// Multiplies two 16.16 values. For example, a cosine of 32768 (0.5) and a length of 131072 (2.0)
// give 65536 (1.0).
int32_t FixedScale(int32_t trig, int32_t length) {
  return ClampToInt(static_cast<double>(trig) * length / kTwoTo16);
}

const char* QualityName(int32_t level, bool best) {
  if (level <= 0) return "LOW";
  if (level == 1) return "MEDIUM";
  return best ? "BEST" : "HIGH";
}

// GetProperty treats these as having no frames: their frame counts, loaded frames and drop target
// read as undefined. A null object is neither.
bool IsButtonOrText(DisplayObject* d) {
  const int32_t k = d ? d->Kind() : -1;
  return k == kCharButton || k == kCharEditText;
}

// Forgets the variable path texts of a clip's members and its clips' below
// (they are recomputed with the new names on next use).
void ForgetPathTexts(DisplayObject* top) {
  // An explicit stack takes the place of recursion, so a deep clip tree uses no extra call depth.
  DisplayObject* stack[kMaxPathClips];
  int32_t n = 0;
  stack[n++] = top;
  while (n > 0) {
    DisplayObject* d = stack[--n];
    if (d->HasOwnTimeline() && d->timeline->scriptObject) {
      for (ScriptMember* m = d->timeline->scriptObject->firstMember; m; m = m->next) {
        // Only the text goes; the member's value stays. The pointer is nulled because the atom
        // would otherwise free the text again when it is cleared.
        FreeMem(m->value.pathText);
        m->value.pathText = nullptr;
      }
    }
    for (DisplayObject* c = d->firstChild; c; c = c->nextSibling)
      if (n < kMaxPathClips) stack[n++] = c;
  }
}

}  // namespace

// The result is cleared first, so each path that returns early leaves it undefined: a null
// timeline, an index out of range, or a property that needs a display object the timeline lacks.
void CorePlayer::GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out) {
  if (!out) return;
  out->Clear();
  if (!timeline || index < 0 || index >= kPropertyCount) return;
  DisplayObject* d = timeline->displayObject;
  const bool old = oldVersionCode;
  const bool frameless = IsButtonOrText(d);
  switch (index) {
    // Positions are kept in twentieths of a pixel, so a tx of 250 reads as 12.5.
    case kPropX:
      if (d) out->SetNumber(d->matrix.tx / 20.0);
      return;
    case kPropY:
      if (d) out->SetNumber(d->matrix.ty / 20.0);
      return;
    case kPropXScale:
    case kPropYScale: {
      if (!d) return;
      if (old) {
        const Matrix& m = d->matrix;
        int32_t len = index == kPropXScale ? VectorLength(m.a, m.b) : VectorLength(m.c, m.d);
        // Keeps len * 100 within int32_t: 21474835 * 100 is 2147483500, just below the limit. An
        // ordinary length of 98304 (1.5) reads as 150.
        if (len > 21474835) len = 21474835;
        out->SetNumber(static_cast<double>(len * 100) / kTwoTo16);
      } else {
        out->SetNumber(index == kPropXScale ? timeline->xScale : timeline->yScale);
      }
      return;
    }
    case kPropCurrentFrame:
      // Frames count from 0 inside the player and from 1 in scripts.
      if (!frameless) out->SetNumber(timeline->currentFrame + 1);
      return;
    case kPropTotalFrames:
      if (!frameless) out->SetNumber(timeline->frameCount);
      return;
    case kPropAlpha:
      // A multiplier of 256 is fully opaque, so 128 reads as 50.
      if (d) out->SetNumber(d->colorTransform.alphaMul * 100.0 / 256.0);
      return;
    case kPropVisible:
      if (d) out->SetBoolean(d->visible ? 1 : 0);
      return;
    case kPropWidth:
    case kPropHeight: {
      if (!d || !d->displayList) return;
      // Bounds are taken through the clip's own matrix, so its scale and rotation count towards
      // the size.
      const Rect b = d->displayList->services->GetBounds(*d, d->matrix);
      if (RectIsEmpty(b)) {
        out->SetNumber(0);
      } else {
        // Widened to double before subtracting, since the distance between two extreme int32_t
        // edges does not fit in int32_t.
        const double extent =
            index == kPropWidth ? static_cast<double>(b.xmax) - b.xmin : static_cast<double>(b.ymax) - b.ymin;
        out->SetNumber(extent / 20.0);
      }
      return;
    }
    case kPropRotation: {
      if (!d) return;
      if (old) {
        out->SetNumber(VectorAngle(d->matrix.a, d->matrix.b) / kTwoTo16);
      } else {
        // fmod keeps the sign and leaves a value between -360 and 360; one correction then brings
        // it into -180 to 180. So 270 reads as -90, and -190 as 170.
        double r = std::fmod(timeline->rotation, 360.0);
        if (r > 180.0) r -= 360.0;
        if (r < -180.0) r += 360.0;
        out->SetNumber(r);
      }
      return;
    }
    case kPropTarget: {
      StringBuffer path;
      GetTargetPath(&path, timeline, '/');
      out->SetString(path.Text(), version);
      return;
    }
    case kPropFramesLoaded: {
      if (frameless) return;
      int32_t n = timeline->frameCount;
      MovieTimeline* movie = timeline->rootMovie;
      // Only the main timeline of a movie that is still loading is held to what has arrived; other
      // clips report their full frame count.
      if (movie && static_cast<Timeline*>(movie) == timeline && !movie->allFramesLoaded) {
        // framesLoaded is one less than the count reported. With 10 frames, 4 gives 5, -1 gives 0
        // and 9 gives the full 10.
        const int32_t loaded = movie->framesLoaded + 1;
        if (loaded < n) n = loaded < 0 ? 0 : loaded;
      }
      out->SetNumber(n);
      return;
    }
    case kPropName:
      out->SetString(d && d->name ? d->name : "", version);
      return;
    case kPropDropTarget:
      // Dragging keeps no drop target yet.
      if (!frameless) out->SetString("", version);
      return;
    case kPropUrl:
      out->SetString("", version);
      return;
    case kPropHighQuality:
      // Low and medium both read as 0, high as 1 and best as 2. SetProperty takes the same
      // numbers.
      out->SetNumber(quality >= 2 ? (qualityBest ? 2 : 1) : 0);
      return;
    case kPropFocusRect: {
      // A negative flag means the setting was not made. Movies from version 6 see that as null and
      // otherwise get a boolean; older ones get 1 for any nonzero flag.
      const int32_t flag = displayList.focusRectEnabled;
      if (TimelineMovieVersion(timeline) < 6)
        out->SetNumber(flag ? 1 : 0);
      else if (flag < 0)
        out->SetNull();
      else
        out->SetBoolean(flag);
      return;
    }
    case kPropSoundBufTime:
      out->SetNumber(streamBufferTime);
      return;
    case kPropQuality:
      out->SetString(QualityName(quality, qualityBest != 0), version);
      return;
    case kPropXMouse:
    case kPropYMouse: {
      // Works on a copy, because the conversion to the clip's coordinates changes the point in
      // place.
      Point p = lastMouse;
      GlobalToLocal(d, &p, true);
      out->SetNumber((index == kPropXMouse ? p.x : p.y) / 20.0);
      return;
    }
    default:
      return;
  }
}

// Works in two stages. The first switch deals with read-only properties and those whose value is
// not simply a number; what remains is converted to a number once and handled by the second. A
// timeline without a display object accepts no property.
void CorePlayer::SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value) {
  if (!timeline || index < 0 || index >= kPropertyCount) return;
  DisplayObject* d = timeline->displayObject;
  if (!d) return;
  switch (index) {
    case kPropTarget:
    case kPropDropTarget:
    case kPropUrl:
    case kPropCurrentFrame:
    case kPropTotalFrames:
    case kPropFramesLoaded:
    case kPropXMouse:
    case kPropYMouse:
      // These are read-only, and assigning to them is silently ignored.
      return;
    case kPropName: {
      char* name = AtomToString(value);
      // The new name is made before the old one is freed, so running out of memory keeps the old
      // name. The display object then owns the new block, which is why it is not freed here.
      if (!name) return;
      FreeMem(d->name);
      d->name = name;
      for (auto* c = static_cast<ScriptContext*>(displayList.scriptContextStack); c; c = c->next)
        if (c->thisTimeline == timeline) c->thisTimeline = nullptr;
      ForgetPathTexts(d);
      if (ScriptObject* o = timeline->scriptObject) {
        // This has to follow the change of d->name, as the path is built from the current names.
        // If no path can be made, the reference keeps its old one.
        if (o->clipReference) {
          // The reference finds the clip by its new name from now on.
          if (char* path = GetTargetPath(o)) {
            FreeMem(o->clipReference->targetPath);
            o->clipReference->targetPath = path;
          }
        }
      }
      return;
    }
    case kPropFocusRect: {
      // From version 6, null and undefined change nothing, so a script cannot bring back the
      // negative state that GetProperty reports as null. Older movies convert whatever they are
      // given.
      if (TimelineMovieVersion(timeline) >= 6 && value.type != kAtomNull && value.type != kAtomUndefined)
        displayList.focusRectEnabled = AtomToBoolean(value) ? 1 : 0;
      else if (TimelineMovieVersion(timeline) < 6)
        displayList.focusRectEnabled = AtomToBoolean(value) ? 1 : 0;
      return;
    }
    case kPropQuality: {
      char* name = AtomToString(value);
      if (!name) return;
      struct {
        const char* name;
        int32_t level, automatic, best;
      } static const kTable[] = {{"LOW", 0, 0, 0},     {"MEDIUM", 1, 0, 0},     {"HIGH", 2, 0, 0},
                                 {"AUTOLOW", 0, 1, 0}, {"AUTOMEDIUM", 1, 1, 0}, {"AUTOHIGH", 2, 1, 0},
                                 {"BEST", 2, 0, 1}};
      // Names match in any letter case, and an unknown name leaves the settings alone. BEST shares
      // level 2 with HIGH and differs only in the flag that QualityName looks at.
      for (const auto& q : kTable) {
        if (StrEqualNoCase(name, q.name)) {
          quality = q.level;
          autoQuality = q.automatic;
          qualityBest = q.best;
          UpdateView(0);
          break;
        }
      }
      // Reached with or without a match; the loop breaks and does not return, so the converted
      // text is freed on both ways.
      FreeMem(name);
      return;
    }
    default:
      break;
  }

  const double n = AtomToNumber(value, true);
  // A value that is no number leaves the property as it was. The casts and comparisons below rely
  // on NaN being gone.
  if (std::isnan(n)) return;
  const bool old = oldVersionCode;
  Matrix& m = d->matrix;
  auto changed = [&]() {
    d->Invalidate();
    d->scriptControlled = 1;
  };
  switch (index) {
    case kPropX:
    case kPropY: {
      // Pixels to twentieths of a pixel: 12.5 is stored as 250.
      const int32_t v = DoubleToInt32(n * 20.0);
      int32_t& slot = index == kPropX ? m.tx : m.ty;
      if (slot != v) {
        slot = v;
        d->Invalidate();
      }
      // Set even when the position is unchanged: the clip counts as script controlled once a
      // script has assigned to it, while redrawing is asked for only on a real change.
      d->scriptControlled = 1;
      return;
    }
    case kPropAlpha: {
      // 100 percent becomes 256 and fractions are cut off, so 33 gives 84 and reads back as
      // 32.8125. The limits keep the cast to int16_t in range.
      const double scaled = std::trunc(n * 2.56);
      const int16_t v =
          static_cast<int16_t>(scaled > 32767.0 ? 32767 : (scaled < -32768.0 ? -32768 : scaled));
      if (d->colorTransform.alphaMul != v) {
        d->colorTransform.alphaMul = v;
        d->colorTransform.UpdateFlags();
        d->Invalidate();
      }
      d->scriptControlled = 1;
      return;
    }
    case kPropVisible: {
      const uint8_t v = n != 0 ? 1 : 0;
      if (d->visible != v) {
        d->visible = v;
        d->Invalidate();
      }
      return;
    }
    case kPropXScale:
    case kPropYScale:
    case kPropRotation:
      if (old) {
        // alpha is the direction of the x axis and beta that of the y axis, measured so that the
        // two are equal in a clip that is rotated but not skewed.
        const int32_t alpha = VectorAngle(m.a, m.b);
        // The negation is done unsigned, because negating INT32_MIN as a signed value is
        // undefined.
        const int32_t beta = VectorAngle(m.d, static_cast<int32_t>(0u - static_cast<uint32_t>(m.c)));
        if (index == kPropXScale) {
          const int32_t target = ClampToInt(n * 0.01 * kTwoTo16);
          const int32_t current = VectorLength(m.a, m.b);
          // A difference of up to 16 in 16.16 counts as the same scale, so the clip is neither
          // rewritten nor redrawn. The subtraction is done in 64 bits, where it cannot overflow.
          if (std::abs(static_cast<int64_t>(target) - current) <= 16) return;
          // Only the length of the axis changes and its direction is kept. For example, 150
          // percent makes the target 98304. A negative scale turns the axis the other way round.
          m.a = FixedScale(FixedCos(alpha, 16, 16), target);
          m.b = FixedScale(FixedSin(alpha, 16, 16), target);
        } else if (index == kPropYScale) {
          const int32_t target = ClampToInt(n * 0.01 * kTwoTo16);
          const int32_t current = VectorLength(m.c, m.d);
          if (std::abs(static_cast<int64_t>(target) - current) <= 16) return;
          // The minus sign undoes the one used when beta was measured.
          m.c = ClampToInt(-static_cast<double>(FixedScale(FixedSin(beta, 16, 16), target)));
          m.d = FixedScale(FixedCos(beta, 16, 16), target);
        } else {
          const int32_t sx = VectorLength(m.a, m.b);
          const int32_t sy = VectorLength(m.c, m.d);
          // Taking whole turns off first keeps the angle well inside 16.16: 450 degrees becomes
          // 90, stored as 5898240.
          const int32_t t = ClampToInt(std::fmod(n, 360.0) * kTwoTo16);
          // The y axis turns along with the x axis, so an existing skew survives. With alpha at 10
          // and beta at 30 degrees, a rotation to 45 puts the y axis at 65.
          const int32_t u = ClampToInt(static_cast<double>(t) + beta - alpha);
          m.a = FixedScale(FixedCos(t, 16, 16), sx);
          m.b = FixedScale(FixedSin(t, 16, 16), sx);
          m.c = ClampToInt(-static_cast<double>(FixedScale(FixedSin(u, 16, 16), sy)));
          m.d = FixedScale(FixedCos(u, 16, 16), sy);
        }
        timeline->CacheTransform(d);
      } else {
        timeline->SetTransformProperty(index, n);
      }
      changed();
      return;
    case kPropWidth:
    case kPropHeight:
      // A negative size is ignored, unlike a negative scale.
      if (n < 0) return;
      timeline->SetTransformProperty(index, n);
      changed();
      return;
    case kPropHighQuality:
      // 0 selects low, 1 high and 2 best, with 1.5 as the dividing line between the last two. Any
      // other nonzero number selects at least high.
      quality = n != 0 ? 2 : 0;
      qualityBest = n > 1.5 ? 1 : 0;
      autoQuality = 0;
      UpdateView(0);
      return;
    case kPropSoundBufTime:
      streamBufferTime = DoubleToInt32(n);
      return;
    default:
      return;
  }
}

// ---- Frames and clips ----

Timeline* CorePlayer::ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame) {
  // Set before anything can fail, so a null return comes with frame -1. A null timeline stands for
  // the root movie.
  if (frame) *frame = -1;
  if (!text || !frame) return nullptr;
  if (!timeline) timeline = &rootMovie;
  Timeline* target = timeline;
  const char* framePart = text;
  double number;
  StringBuffer rest;
  // Text that reads as a number is a frame of the given timeline. Other text is split into a path
  // to the target clip and the part that names the frame.
  if (!StringToNumber(text, &number, false)) {
    target = SplitVariablePath(text, timeline, &rest);
    framePart = rest.Text();
  }
  if (!target) return nullptr;
  ScriptObject* o = TimelineObject(target);
  if (!o || !CanAccessObject(o, kAccessMember)) return nullptr;
  int32_t n;
  int32_t f;
  // Frame numbers in scripts count from 1, so "5" becomes 4 and "0" becomes -1, which is refused
  // below. The test in 64 bits keeps the smallest integer from wrapping round to a large positive
  // frame. Anything that is no integer is looked up as a label.
  if (ParseInteger(framePart, &n, 10, true))
    f = static_cast<int32_t>(static_cast<int64_t>(n) - 1 < INT32_MIN ? INT32_MIN : n - 1);
  else
    f = target->FindFrameLabel(framePart, 0);
  if (f < 0) return nullptr;
  *frame = f;
  return target;
}

void CorePlayer::CloneSprite(Timeline* timeline, const char* name, int32_t depth, ScriptObject* initObject) {
  if (!timeline || !timeline->displayObject) return;
  if (depth < 0 || depth >= 0x7efffffe) return;
  DisplayObject* d = timeline->displayObject;
  // The parent's timeline places the clone. An object directly under the display root has no such
  // parent and cannot be cloned.
  if (!d->parent || d->parent == &displayList.root || !d->parent->timeline) return;
  d->parent->timeline->PlaceClone(timeline, name, depth, initObject);
}

// A direct child of the display root is a level and is unloaded by its number, which is its depth.
// Other clips are taken from their parent by depth, and one without a parent is left alone.
void CorePlayer::RemoveSprite(Timeline* timeline) {
  if (!timeline || !timeline->displayObject) return;
  DisplayObject* d = timeline->displayObject;
  if (!d->parent) return;
  if (d->parent == &displayList.root) {
    UnloadLevel(d->depth);
    return;
  }
  displayList.RemoveObject(d->parent, d->depth);
}
