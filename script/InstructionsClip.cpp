// The instructions that act on timelines and clips: frame navigation,
// WaitForFrame, frame calls, and GetURL/GetURL2 with their target rewriting.
#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"
#include "script/ActionFrame.h"
#include "script/InstructionSupport.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

// A text shorter than the prefix fails at its own NUL, which differs from the prefix character
// there, so nothing past its end is read. Only ASCII letters are folded.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    char p = *prefix;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p - 'A' + 'a');
    if (c != p) return false;
  }
  return true;
}

// Little-endian: bytes 0x2C 0x01 give 0x012C, or 300. Callers check the record length first, as
// two bytes are read unconditionally.
uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A URL of the form scheme://host without a path.
bool LacksPath(const char* url) {
  const char* sep = std::strstr(url, "://");
  if (!sep) return false;
  return std::strchr(sep + 3, '/') == nullptr;
}

Timeline* LevelRoot(Timeline* t) {
  return t ? static_cast<Timeline*>(t->rootMovie) : nullptr;
}

// Works out the final target, URL and post data, then hands the host one request. Each early
// return drops the request without reporting it.
void QueueRequest(ActionFrame& f, const char* url, const char* target, int32_t flags) {
  StringBuffer finalTarget(target);
  const bool printing = StartsWithNoCase(url, "print:") || StartsWithNoCase(url, "printasbitmap:");
  if (printing) {
    // A print target that doesn't resolve keeps the text it came with; the request still goes out.
    if (Timeline* t = f.host->FindTargetChecked(f.timeline, target)) {
      StringBuffer path;
      if (f.host->GetTargetPath(&path, t, '/')) finalTarget = path;
    }
  }
  if (!printing && (flags & 0x40)) {
    // Bit 0x40 marks a timeline target. It is cleared wherever the destination turns out to be a
    // whole level: "_level2" parses as 2, while "/clip" gives -1 and has to be resolved below.
    if (f.host->ParseLevelNumber(target) >= 0) {
      flags &= ~0x40;
    } else if (std::strcmp(target, "/") == 0) {
      flags &= ~0x40;
      Timeline* root = LevelRoot(f.timeline);
      StringBuffer path;
      if (root && root->depth > 0 && f.host->GetTargetPath(&path, root, '/')) {
        finalTarget = path;
      } else {
        finalTarget.Set("_level0");
      }
    } else {
      Timeline* t = f.host->FindTargetChecked(f.timeline, target);
      if (!t) return;  // an unresolved timeline target drops the request
      StringBuffer path;
      if (!f.host->GetTargetPath(&path, t, '/')) return;
      if (std::strcmp(path.Text(), "/") == 0) {
        path.Set("_level0");
        flags &= ~0x40;
      } else if (f.host->ParseLevelNumber(path.Text()) >= 0) {
        flags &= ~0x40;
      }
      finalTarget = path;
    }
  }
  if ((flags & 0x80) && *target) {
    // The access check looks up the target as the script wrote it, not the rewritten path.
    Timeline* t = f.host->FindTargetChecked(f.timeline, target);
    if (t && !f.host->CanAccessClip(t)) return;
  }

  StringBuffer finalUrl(url);
  StringBuffer post;
  bool hasPost = false;
  // The low six bits choose how variables are sent, apart from bits 0x40 and 0x80: flags 0x41 give
  // method 1, a query on the URL, and 0x42 give method 2, post data.
  const int32_t method = flags & 0x3F;
  ScriptObject* variables = f.host->TimelineObject(f.timeline);
  if (method == 1) {
    if (LacksPath(url)) finalUrl.AppendChar('/');
    finalUrl.AppendVariablesAsQuery(f.player, variables, f.version, false);
  } else if (method == 2 && !StartsWithNoCase(url, "mailto")) {
    post.AppendVariablesAsQuery(f.player, variables, f.version, true);
    hasPost = true;
  }
  ScriptURLRequest request;
  // These pointers borrow from the local buffers, which are gone once this function returns.
  request.url = finalUrl.Text();
  request.target = finalTarget.Text();
  request.postData = hasPost ? post.Text() : nullptr;
  request.flags = flags;
  f.host->QueueURLRequest(request);
}

}  // namespace

// Needs a non-null f.timeline; RunTableDriven checks that before calling.
void ExecuteTimelineInstruction(ActionFrame& f) {
  Timeline* t = f.timeline;
  switch (f.opcode) {
    case 0x04:
      t->GotoFrame(t->currentFrame + 1);
      break;
    case 0x05:
      t->GotoFrame(t->currentFrame > 0 ? t->currentFrame - 1 : 0);
      break;
    case 0x06:
      t->Play(true);
      break;
    case 0x07:
      t->Stop();
      break;
    case 0x81:
      if (f.length >= 2) t->GotoFrame(ReadU16(f.data));
      break;
    case 0x8A:
      // RunList uses up skipCount one record at a time. If FramesLoaded gives 5, waiting for frame
      // 5 skips data[2] actions and waiting for frame 4 skips none.
      if (f.length >= 3 && f.host->FramesLoaded(t) <= ReadU16(f.data)) f.skipCount = f.data[2];
      break;
    case 0x8C: {
      const char* label = DataText(f, 0, nullptr);
      if (!label) break;
      const int32_t frame = t->FindFrameLabel(label, 0);
      if (frame >= 0) t->GotoFrame(frame);
      break;
    }
    default:
      break;
  }
}

void RunGetURL(ActionFrame& f) {
  if (f.opcode == 0x83) {
    uint32_t after = 0;
    const char* url = DataText(f, 0, &after);
    const char* target = url ? DataText(f, after, nullptr) : nullptr;
    if (url && target) QueueRequest(f, url, target, 0);
    return;
  }
  if (f.length < 1) return;
  // The target lies on top of the stack, so it comes off before the URL. Both strings are owned
  // here and freed whether or not a request was queued.
  char* target = f.vm->PopString();
  char* url = f.vm->PopString();
  if (target && url) QueueRequest(f, url, target, f.data[0]);
  FreeMem(target);
  FreeMem(url);
}

void RunFrameInstruction(ActionFrame& f) {
  int32_t frame = 0;
  switch (f.opcode) {
    case 0x8D: {
      if (f.length < 1) return;
      Timeline* t = f.host->ResolveFrameTarget(f.text[0], f.timeline, &frame);
      if (t && f.host->FramesLoaded(t) <= frame) f.skipCount = f.data[0];
      return;
    }
    case 0x9E: {
      // Checked before a context is made, so frames that call each other without end abort the
      // scripts instead of nesting further.
      if (f.vm->ContextDepth() >= kMaxScriptDepth) {
        f.player->AbortScripts(1);
        return;
      }
      Timeline* t = f.host->ResolveFrameTarget(f.text[0], f.timeline, &frame);
      if (!t) return;
      ScriptContext* c = f.vm->NewContext(nullptr);
      if (!c) return;
      if (!f.host->QueueFrameActions(t, frame, &c->ownQueue)) {
        // The context was never pushed, so PopScriptContext can't release it; it was built by
        // placement new, hence the explicit destructor call before the block is freed.
        c->~ScriptContext();
        FreeMem(c);
        return;
      }
      f.vm->PushScriptContext(c);
      // Ends the caller's list so that the frame's actions run next; the caller later resumes at
      // the record after this one.
      f.stop = kStopCalled;
      return;
    }
    case 0x9F: {
      if (f.length < 1) return;
      const uint8_t flags = f.data[0];
      Timeline* t = f.host->ResolveFrameTarget(f.text[0], f.timeline, &frame);
      if (!t) return;
      // With bit 2 set, a 16-bit offset follows the flags byte: frame 3 with bytes 0x0A 0x00 goes
      // to frame 13.
      if ((flags & 2) && f.length >= 3) frame += ReadU16(f.data + 1);
      t->GotoFrame(frame);
      if (flags & 1) t->Play(true);
      return;
    }
    default:
      return;
  }
}
