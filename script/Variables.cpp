// Variables: member lookup with the special names of clips, the scope list
// of running code, and reading, writing and deleting variables by path.
#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "movie/CorePlayer.h"
#include "script/NumberFormat.h"
#include "script/ScriptContext.h"
#include "script/ScriptObject.h"
#include "script/TargetPath.h"

namespace {

// Where the target part of a variable path ends (index of the separator),
// or -1 when the whole text is the name.
int32_t FindVariableSeparator(const char* text, bool old) {
  const int32_t n = static_cast<int32_t>(StrLength(text));
  if (old) {
    for (int32_t i = n - 1; i >= 0; --i) {
      if (text[i] == '.') {
        if (StrEqualNoCase(text + i, ".scroll") || StrEqualNoCase(text + i, ".maxscroll")) return i;
        break;
      }
    }
    for (int32_t i = n - 1; i >= 0; --i)
      if (text[i] == ':') return i;
    return -1;
  }
  for (int32_t i = n - 1; i >= 0; --i)
    if (text[i] == ':' || text[i] == '.') return i;
  return -1;
}

// True when the text has none of the separators of paths: it is a name
// alone in every mode (the common case, told in one pass).
bool IsPlainName(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '.') return false;
  return true;
}

// A variable path split into its target part (null when none) and name.
struct SplitPath {
  char* target = nullptr;  // owned
  const char* name = nullptr;
  bool ok = true;
  SplitPath(const char* text, bool old, bool plain = false) {
    if (plain) {
      name = text;
      return;
    }
    const int32_t sep = FindVariableSeparator(text, old);
    if (sep < 0) {
      name = text;
      return;
    }
    name = text + sep + 1;
    target = CreateStrN(text, static_cast<size_t>(sep));
    if (!target) ok = false;
  }
  ~SplitPath() {
    if (target) FreeMem(target);
  }
  SplitPath(const SplitPath&) = delete;
  SplitPath& operator=(const SplitPath&) = delete;
};

// The running call whose locals are in slots (no activation object yet).
ScriptContext* SlottedCall(DisplayList& list) {
  auto* context = static_cast<ScriptContext*>(list.scriptContextStack);
  return context && context->slotted ? context : nullptr;
}

// GetVariable of a plain name on a call's locals in slots, which come first
// as its activation would: true when a local has the name. "arguments" and
// "super" need the object itself (made here).
inline bool GetSlotVariable(ScriptContext* call, const char* name, ScriptAtom* out,
                                       int32_t flags) {
  if (LocalSlot* slot = call->FindSlot(name)) {
    out->Copy(slot->Value(), (flags & kLookupNoPathText) == 0);
    return true;
  }
  if (IsCallPartName(name)) call->MakeActivation();
  return false;
}

// SetVariable on a call's locals in slots: true when a local took the
// value as its member would. Slot 0 ("this") also keeps the call's `this`
// for "super", so writing it needs the object, as paths and the call parts
// do (made here; the caller then goes the general way).
[[gnu::noinline]] bool SetSlotVariable(ScriptContext* call, const char* name, const ScriptAtom& value) {
  const bool plain = IsPlainName(name);
  LocalSlot* slot = plain ? call->FindSlot(name) : nullptr;
  if (slot && call->WriteSlot(slot, value)) return true;
  if (slot || !plain || IsCallPartName(name)) call->MakeActivation();
  return false;
}

// The scope list of a plain name's lookup as BuildScopeList makes it, when
// the chain's entries hold their objects (With objects, activations,
// _global) but for the second from the outside (the defining timeline's
// clip), and the list has the timeline's own object in its place (three
// entries or more, counting a call's activation still in slots): then the
// entry need not be resolved when resolving it would change nothing (its
// object is at hand and live, or a stand-in exists for a refused one).
// False: BuildScopeList must build the list.
inline bool QuickScopeList(CorePlayer& p, Timeline* timeline, ScopeList* out) {
  auto* context = static_cast<ScriptContext*>(p.displayList.scriptContextStack);
  if (!context) return false;
  const ScopeChain& chain = context->scope;
  const int32_t n = chain.Count();
  if (n < 2 || n + (context->slotted ? 1 : 0) < 3 || n > ScopeList::kCapacity) return false;
  const ClipReference* clipEntry = chain.entries[1];
  if (!clipEntry || !clipEntry->object) return false;
  if (!clipEntry->holdsValue) {
    ScriptObject* clip = clipEntry->object;
    if (!p.timelineObjectsFollowTimelines && clip->timeline) return false;
    if (!p.placeholderObject && !p.CanAccessObject(clip, kAccessStore)) return false;
  }
  if (timeline->depth == kGlobalPseudoLevel) return false;
  ScriptObject* own = timeline->scriptObject;
  if (!own) return false;
  for (int32_t i = n - 1, k = 0; i >= 0; --i, ++k) {
    if (i == 1) {
      out->objects[k] = own;
      continue;
    }
    const ClipReference* ref = chain.entries[i];
    if (!ref || !ref->holdsValue || !ref->object) return false;
    out->objects[k] = ref->object;
  }
  out->count = n;
  return true;
}

// Where a name's remembered lookup goes: a few names at a time stay
// remembered (a loop reads several).
inline int32_t RememberedIndex(const char* name) {
  return (static_cast<uint8_t>(name[0]) ^ (name[0] ? static_cast<uint8_t>(name[1]) : 0)) & 7;
}

// The remembered lookup (CorePlayer::RememberedLookup) of a plain name, past
// a call's locals in slots: the scope list as QuickScopeList makes it, with
// the name found in the first entry the lookup asks (the timeline's own
// object of a call's two-entry chain), or in the second after an innermost
// activation that lacks it. While the member layout epoch stands, the
// member searches give what they gave then; the rest (the list, the access
// checks, flags, getters, path texts) is checked again. GetVariable's
// answer, or -1 when the remembered lookup does not apply (nothing was
// changed then).
int32_t LookUpRemembered(CorePlayer& p, ScriptContext* context, Timeline* timeline, const char* name,
                         ScriptAtom* out, ScriptObject** owner, int32_t flags) {
  const CorePlayer::RememberedLookup& c = p.rememberedLookups[RememberedIndex(name)];
  if (c.epoch != ScriptObject::MemberLayoutEpoch() || c.timeline != timeline || c.version != p.version ||
      c.flags != flags)
    return -1;
  // The same bytes (names are short: no library call).
  for (int32_t i = 0;; ++i) {
    if (c.text[i] != name[i]) return -1;
    if (!name[i]) break;
  }
  ScopeList list;
  if (!QuickScopeList(p, timeline, &list) || list.count != c.count) return -1;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.objects[i] != c.objects[i]) return -1;
  if (c.found == 0) {
    // Two entries, the inner one a clip's: no innermost activation to ask.
    if (list.count != 2 || context->scope.entries[1]->holdsValue) return -1;
  } else {
    // GetVariable's innermost-entry step: the activation, without the name.
    ScriptObject* o = list.objects[0];
    if (!o->activation || o->timeline || o->wrappedValue.type == kAtomObject ||
        !p.CanAccessObject(o, kAccessMember) || o->resolveMember || o->protoMember)
      return -1;
    if (p.abortScripts) return 0;
  }
  // GetMember's first step on the object that holds it.
  ScriptObject* base = list.objects[c.found];
  if (!base || base == p.placeholderObject || base->wrappedValue.type == kAtomObject ||
      !p.CanAccessObject(base, kAccessMember))
    return -1;
  // An object already of this player was just asked the same question.
  if (base->owner != &p) {
    base->FindPlayer();
    if (base->owner && !base->owner->CanAccessObject(base, 1)) return -1;
  }
  ScriptMember* m = c.member;
  if ((m->flags & kMemberLazyValue) || ((m->flags & kMemberVersion6Only) && p.version < 6) ||
      ((m->flags & kMemberBeforeVersion6Only) && p.version >= 6) || (base->timeline && !m->value.pathText) ||
      m->getterSetter)
    return -1;
  base->lastHit = m;
  out->Copy(m->value, (flags & kLookupNoPathText) == 0);
  if (owner) *owner = base;
  return 1;
}

// Remembers a lookup that found the name in list entry `found` by the shape
// LookUpRemembered takes (the member is the object's last hit).
void RememberLookup(CorePlayer& p, ScriptContext* context, const ScopeList& list, int32_t found,
                    ScriptObject* missed, Timeline* timeline, const char* name, int32_t flags) {
  CorePlayer::RememberedLookup& c = p.rememberedLookups[RememberedIndex(name)];
  const size_t length = std::strlen(name);
  if (list.count > 4 || length >= sizeof c.text) return;
  if (found == 0 ? list.count != 2 || context->scope.entries[1]->holdsValue
                 : found != 1 || missed != list.objects[0] || missed->FindOwnMember(name))
    return;
  ScriptObject* base = list.objects[found];
  ScriptMember* m = base->lastHit;
  if (!m || base->FindOwnMember(name) != m) return;
  c.epoch = ScriptObject::MemberLayoutEpoch();
  c.timeline = timeline;
  std::memcpy(c.text, name, length + 1);
  c.version = p.version;
  c.flags = flags;
  c.count = list.count;
  c.found = found;
  for (int32_t i = 0; i < list.count; ++i) c.objects[i] = list.objects[i];
  c.member = m;
}

ScriptObject* WrappedObject(ScriptObject* o) {
  return o && o->wrappedValue.type == kAtomObject ? o->wrappedValue.object : nullptr;
}

}  // namespace

// ---- GetMember ----

int32_t CorePlayer::GetMember(ScriptObject* object, const char* name, ScriptAtom* out, int32_t flags) {
  if (out) out->Clear();
  if (!object || !name || !out) return 0;
  const bool old = oldVersionCode;

  // A super object starts its lookup above the class of the object it wraps.
  ScriptObject* thisObject = object;
  ScriptObject* level = object;
  if (WrappedObject(object)) {
    int32_t k = 0;
    ScriptObject* o = object;
    while (ScriptObject* w = WrappedObject(o)) {
      o = w;
      if (++k > kMaxProtoDepth) break;
    }
    thisObject = o;
    level = o;
    for (int32_t i = 0; i <= k && level; ++i) level = level->GetProto();
  }

  ScriptObject* resolveHolder = nullptr;
  for (int32_t depth = 0; level; ++depth) {
    if (depth >= kMaxProtoDepth) {
      AbortScripts(3);
      return 0;
    }
    if (CanAccessObject(level, kAccessMember)) {
      if (ScriptMember* m = level->FindVisibleMember(name, version)) {
        if (level->timeline && !m->value.pathText) {
          if (char* path = ResolveVariablePath(level->timeline, name)) m->value.SetPathText(path, false);
        }
        if (m->getterSetter && !(m->flags & kMemberBusy)) {
          ScriptAtom getter = m->getterSetter->getter;
          m->flags |= kMemberBusy;
          if (getter.type == kAtomObject)
            static_cast<ScriptPlayer*>(this)->CallFunction(getter.object, thisObject, 0, nullptr, out);
          if (ScriptMember* again = level->FindMember(name)) again->flags &= ~kMemberBusy;
        } else {
          out->Copy(m->value, (flags & kLookupNoPathText) == 0);
        }
        return 1;
      }
      if ((flags & kLookupAskResolve) && !resolveHolder && !old &&
          level->FindVisibleMember("__resolve", version))
        resolveHolder = level;
    }
    Timeline* t = level->timeline;
    if (t && !old) {
      if (version >= 6 && StrEqualNoCase(name, "_global")) {
        out->SetObject(GetGlobalObject());
        return 1;
      }
      DisplayObject* d = t->displayObject;
      if (StrEqualNoCase(name, "_parent")) {
        DisplayObject* parent = d ? d->parent : nullptr;
        if (parent && parent != &displayList.root && parent->timeline)
          out->SetObject(TimelineObject(parent->timeline));
        return 1;
      }
      if (StrEqualNoCase(name, "_root")) {
        DisplayObject* r = d;
        while (r && r->parent && r->parent != &displayList.root) r = r->parent;
        out->SetObject(TimelineObject(r && r->timeline ? r->timeline : &rootMovie));
        return 1;
      }
      if (const char* digits = SkipPrefixNoCase(name, "_level")) {
        int32_t n = 0;
        bool numeric = *digits != 0;
        for (const char* c = digits; *c && numeric; ++c) {
          if (*c < '0' || *c > '9' || n > 100000000)
            numeric = false;
          else
            n = n * 10 + (*c - '0');
        }
        if (numeric) {
          MovieTimeline* m = FindLevel(&rootMovie, n);
          if (m)
            out->SetObject(TimelineObject(m));
          else
            out->SetNumber(0);
          return 1;
        }
      }
      for (DisplayObject* c = d ? d->firstChild : nullptr; c; c = c->nextSibling) {
        if (c->depth < 0 || !c->name || !c->HasOwnTimeline() || !StrEqualNoCase(c->name, name)) continue;
        const int32_t kind = c->Kind();
        if (kind != kCharButton && kind != kCharSprite && kind != kCharEditText && kind != kCharLoadedMovie)
          continue;
        ScriptObject* child = TimelineObject(c->timeline);
        if (child && CanAccessObject(child, kAccessMember)) {
          out->SetObject(child);
          return 1;
        }
      }
      const int32_t property = PropertyIndex(name);
      if (property >= 0) {
        GetProperty(t, property, out);
        return 1;
      }
    }
    // Bound text-field wrappers answer "scroll" and "maxscroll" once text
    // fields connect (they keep a bound path text).
    if (old) break;
    if (t) {
      if (!level->GetProto()) {
        ScriptObject* g = GetGlobalObject();
        ScriptMember* cls = g ? g->FindMember("MovieClip") : nullptr;
        if (cls && cls->value.type == kAtomObject) {
          if (ScriptMember* proto = cls->value.object->FindMember("prototype"))
            level->SetProto(proto->value, 0);
        }
      }
      if (version >= 6 && StrEqualNoCase(name, "__proto__")) {
        out->SetObject(level->GetProto());
        return 1;
      }
    }
    level = level->GetProto();
  }

  if ((flags & kLookupAskResolve) && resolveHolder) {
    ScriptAtom resolver;
    ScriptMember* m = resolveHolder->FindVisibleMember("__resolve", version);
    if (m) resolver = m->value;
    if (resolver.type == kAtomObject) {
      ScriptAtom arg;
      arg.SetString(name, version);
      static_cast<ScriptPlayer*>(this)->CallFunction(resolver.object, thisObject, 1, &arg, out);
      return 1;
    }
  }
  return 0;
}

// ---- Scope list ----

int32_t CorePlayer::BuildScopeList(Timeline* timeline, ScopeList* out) {
  if (!out) return 0;
  out->count = 0;
  ScriptObject* own = TimelineObject(timeline ? timeline : &rootMovie);
  if (oldVersionCode) {
    if (own) out->objects[out->count++] = own;
    return out->count;
  }
  auto* context = static_cast<ScriptContext*>(displayList.scriptContextStack);
  if (context && context->scope.Count() > 0) {
    const ScopeChain& chain = context->scope;
    for (int32_t i = chain.Count() - 1; i >= 0 && out->count < ScopeList::kCapacity; --i) {
      // Holding references (With objects, activations, _global) stand for
      // their object in every player: no call through the seam for them.
      ClipReference* ref = chain.entries[i];
      ScriptObject* o = ref && ref->holdsValue ? ref->object : ResolveClip(ref);
      if (!o) {
        if (!placeholderObject) {
          placeholderObject = ScriptObject::Create(globals);
          if (placeholderObject) placeholderObject->AddRef();
        }
        o = placeholderObject;
      }
      if (o) out->objects[out->count++] = o;
    }
    // SetTarget changes the clip in scope: the clip entry follows the timeline
    // (counting a call's activation that is still in slots).
    if (out->count + (context->slotted ? 1 : 0) >= 3 && own && timeline &&
        timeline->depth != kGlobalPseudoLevel) {
      ScriptObject*& clipEntry = out->objects[out->count - 2];
      if (clipEntry != own) clipEntry = own;
    }
    return out->count;
  }
  if (own) out->objects[out->count++] = own;
  if (ScriptObject* g = GetGlobalObject()) out->objects[out->count++] = g;
  return out->count;
}

// ---- Paths of variables ----

Timeline* CorePlayer::SplitVariablePath(const char* text, Timeline* timeline, StringBuffer* variablePart) {
  if (variablePart) variablePart->Set("");
  if (!text) return nullptr;
  SplitPath split(text, oldVersionCode);
  if (!split.ok) return nullptr;
  if (variablePart) variablePart->Set(split.name);
  if (!split.target) return timeline;
  return FindTargetChecked(timeline, split.target, kAccessMember);
}

char* CorePlayer::ResolveVariablePath(Timeline* timeline, const char* text) {
  if (!text) return nullptr;
  const bool old = oldVersionCode;
  SplitPath split(text, old);
  if (!split.ok) return nullptr;
  if (*split.name) {
    Timeline* target = split.target ? FindTargetChecked(timeline, split.target, kAccessMember) : timeline;
    if (target) {
      StringBuffer path;
      GetTargetPath(&path, target, '/');
      StringBuffer result;
      if (path.Text()[0] == '/') result.Set("_level0");
      if (StrCompare(path.Text(), "/") != 0) result.Append(path.Text());
      result.AppendChar(':');
      result.Append(split.name);
      return CreateStr(result.Text());
    }
  }

  // Lexical form: the target does not exist (yet).
  int32_t level = 0;
  const char* names[kMaxPathClips];
  int32_t nameLengths[kMaxPathClips];
  int32_t count = 0;
  StringBuffer clipNames;  // holds the timeline's chain of names
  {
    DisplayObject* chain[kMaxPathClips];
    int32_t n = 0;
    DisplayObject* d = timeline ? timeline->displayObject : nullptr;
    while (d && d->parent && d->parent != &displayList.root && n < kMaxPathClips) {
      chain[n++] = d;
      d = d->parent;
    }
    level = d ? d->depth : (timeline ? timeline->depth : 0);
    for (int32_t i = n - 1; i >= 0; --i) {
      clipNames.Append(chain[i]->name ? chain[i]->name : "?");
      clipNames.AppendChar('\0');
    }
    // Offsets are taken after the buffer stops growing.
    const char* base = clipNames.Text();
    int32_t offset = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
      const char* nm = chain[i]->name ? chain[i]->name : "?";
      const int32_t len = static_cast<int32_t>(StrLength(nm));
      names[count] = base + offset;
      nameLengths[count++] = len;
      offset += len + 1;
    }
  }
  const char* p = text;
  if (*p == '/') {
    count = 0;
    ++p;
  }
  bool first = true;
  while (*p) {
    if (*p == '/' || *p == ':' || (!old && *p == '.' && p[1] != '.')) {
      ++p;
      continue;
    }
    const char* start = p;
    int32_t len = 0;
    if (!old && p[0] == '.' && p[1] == '.') {
      len = 2;
      p += 2;
    } else {
      while (*p && *p != '/' && *p != ':' && !(!old && *p == '.')) ++p;
      len = static_cast<int32_t>(p - start);
    }
    if (!*p) {
      // The last component is the variable name.
      break;
    }
    char comp[kMaxPathComponent + 1];
    const int32_t clen = len < kMaxPathComponent ? len : kMaxPathComponent;
    memcpy(comp, start, static_cast<size_t>(clen));
    comp[clen] = 0;
    const char* digits = SkipPrefixNoCase(comp, "_level");
    if (first && digits && *digits && StrToInt(digits) >= 0 && digits[strspn(digits, "0123456789")] == 0) {
      level = StrToInt(digits);
      count = 0;
    } else if (!old && StrEqualNoCase(comp, "_root")) {
      count = 0;
    } else if (!old && version > 5 && StrEqualNoCase(comp, "_global")) {
      level = kGlobalPseudoLevel;
      count = 0;
    } else if ((len == 2 && start[0] == '.' && start[1] == '.') ||
               (!old && StrEqualNoCase(comp, "_parent"))) {
      if (count > 0) --count;
    } else if (count < kMaxPathClips) {
      names[count] = start;
      nameLengths[count++] = len;
    }
    first = false;
  }
  StringBuffer result;
  if (level == kGlobalPseudoLevel) {
    result.Set("_global");
  } else {
    result.Set("_level");
    char* digits = IntToString(level, 10);
    result.Append(digits);
    FreeMem(digits);
  }
  for (int32_t i = 0; i < count; ++i) {
    result.AppendChar('/');
    result.AppendBytes(names[i], static_cast<size_t>(nameLengths[i]));
  }
  result.AppendChar(':');
  result.Append(split.name);
  return CreateStr(result.Text());
}

// ---- Reading, writing and deleting ----

int32_t CorePlayer::GetVariable(Timeline* timeline, const char* name, ScriptAtom* out, ScriptObject** owner,
                                int32_t flags) {
  if (out) out->Clear();
  if (owner) *owner = nullptr;
  if (!name || !out) return 0;
  if (!timeline) timeline = &rootMovie;
  const bool old = oldVersionCode;
  const bool plain = IsPlainName(name);
  if (!plain && !old && StrFindChar(name, '/') && !StrFindChar(name, '.') && !StrFindChar(name, ':')) {
    if (Timeline* t = FindTargetChecked(timeline, name, kAccessStore)) {
      out->SetObject(TimelineObject(t));
      return 1;
    }
  }
  // Set when the innermost entry is known to hold no such name, no
  // "__resolve" and no prototype: the lookup below passes it by.
  ScriptObject* missed = nullptr;
  if (plain && !old) {
    auto* context = static_cast<ScriptContext*>(displayList.scriptContextStack);
    if (context && context->slotted && GetSlotVariable(context, name, out, flags)) return 1;
    if (context && rememberLookups) {
      const int32_t remembered = LookUpRemembered(*this, context, timeline, name, out, owner, flags);
      if (remembered >= 0) return remembered;
    }
    // Most names a function body reads are its call object's own: the
    // innermost scope entry, first in the scope list. A plain member there
    // is what the whole lookup below would find first.
    const int32_t n = context ? context->scope.Count() : 0;
    ClipReference* ref = n > 0 ? context->scope.entries[n - 1] : nullptr;
    ScriptObject* o = ref && ref->holdsValue ? ref->object : nullptr;
    if (o && o->activation && !o->timeline && o->wrappedValue.type != kAtomObject &&
        CanAccessObject(o, kAccessMember)) {
      ScriptMember* m = o->FindVisibleMember(name, version);
      if (m && !m->getterSetter) {
        out->Copy(m->value, (flags & kLookupNoPathText) == 0);
        if (owner) *owner = o;
        return 1;
      }
      if (!m && !o->resolveMember && !o->protoMember) missed = o;
    }
  }
  if (!plain && !old) {
    // A path may start at the call's locals: they need the object.
    if (ScriptContext* call = SlottedCall(displayList)) call->MakeActivation();
  }
  SplitPath split(name, old, plain);
  if (!split.ok) return 0;
  ScopeList list;
  const bool quickList = plain && !old && QuickScopeList(*this, timeline, &list);
  if (!quickList) BuildScopeList(timeline, &list);
  for (int32_t i = 0; i < list.count; ++i) {
    ScriptObject* o = list.objects[i];
    if (!o || o == placeholderObject) continue;
    if (i == 0 && o == missed) {
      if (abortScripts) return 0;
      continue;
    }
    ScriptObject* base = split.target ? ResolveTargetPath(o, split.target, 0) : o;
    if (!base) continue;
    if (GetMember(base, split.name, out, flags)) {
      if (owner) *owner = base;
      if (quickList && i <= 1 && rememberLookups)
        RememberLookup(*this, static_cast<ScriptContext*>(displayList.scriptContextStack), list, i, missed,
                              timeline, name, flags);
      return 1;
    }
    if (abortScripts) return 0;
  }
  return 0;
}

void CorePlayer::SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind) {
  if (!name) return;
  if (!timeline) timeline = &rootMovie;
  const bool old = oldVersionCode;
  if (!old) {
    ScriptContext* call = SlottedCall(displayList);
    if (call && SetSlotVariable(call, name, value)) return;
  }
  SplitPath split(name, old, IsPlainName(name));
  if (!split.ok) return;
  ScopeList list;
  BuildScopeList(timeline, &list);
  // The value may live in a member this assignment replaces.
  ScriptAtom keep(value);
  for (int32_t i = 0; i < list.count; ++i) {
    ScriptObject* o = list.objects[i];
    if (!o || o == placeholderObject) continue;
    ScriptObject* base = split.target ? ResolveTargetPath(o, split.target, 0) : o;
    if (!base || !CanAccessObject(base, kAccessMember)) continue;
    // Scroll of a bound text field: once text fields connect.
    if (!old && base->timeline) {
      const int32_t property = PropertyIndex(split.name);
      if (property >= 0) {
        SetProperty(base->timeline, property, keep);
        return;
      }
    }
    if (i >= list.count - 2 || base->FindVisibleMember(split.name, version)) {
      base->SetMember(split.name, keep, bind, 0);
      return;
    }
    int32_t depth = 0;
    for (ScriptObject* proto = base->GetProto(); proto; proto = proto->GetProto()) {
      if (++depth > kMaxProtoDepth) {
        AbortScripts(3);
        return;
      }
      ScriptMember* m = proto->FindVisibleMember(split.name, version);
      if (m && m->getterSetter) {
        base->SetMember(split.name, keep, bind, 0);
        return;
      }
    }
  }
}

int32_t CorePlayer::DeleteVariable(Timeline* timeline, const char* name) {
  if (!name) return 0;
  if (!timeline) timeline = &rootMovie;
  if (ScriptContext* call = oldVersionCode ? nullptr : SlottedCall(displayList)) call->MakeActivation();
  SplitPath split(name, oldVersionCode);
  if (!split.ok) return 0;
  ScopeList list;
  BuildScopeList(timeline, &list);
  for (int32_t i = 0; i < list.count; ++i) {
    ScriptObject* o = list.objects[i];
    if (!o || o == placeholderObject) continue;
    ScriptObject* base = split.target ? ResolveTargetPath(o, split.target, 0) : o;
    if (base && base->DeleteMember(split.name)) return 1;
  }
  return 0;
}

char* CorePlayer::GetVariableString(Timeline* timeline, const char* name) {
  ScriptAtom value;
  if (!GetVariable(timeline, name, &value, nullptr, 0)) return nullptr;
  return AtomToString(value);
}

void CorePlayer::SetVariableString(Timeline* timeline, const char* name, const char* text) {
  ScriptAtom value;
  value.SetString(text, TimelineMovieVersion(timeline ? timeline : &rootMovie));
  SetVariable(timeline, name, value, false);
}
