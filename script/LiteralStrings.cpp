/*
 * Two direct-mapped tables share one scheme: a key hashes to one slot, and a colliding newcomer
 * evicts what sits there. SetString finds strings by content, and on a miss builds one, stores it
 * and passes it to NoteString, which files its 8-bit text by string address. Each table holds its
 * own reference, so eviction from one leaves the other intact.
 */
#include "script/LiteralStrings.h"

#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/WideString.h"
#include "script/ScriptAtom.h"

uint32_t LiteralStrings::SourceSlot(const char* text, uint32_t length) {
  // By content, so that every place pushing the same name shares one string.
  uint32_t h = 2166136261u ^ length;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
  return (h ^ (h >> 15)) & (kSourceSlots - 1);
}

void LiteralStrings::ReleaseSource(SourceEntry& e) {
  if (e.string) e.string->Release();
  FreeMem(e.source);
  e = SourceEntry();
}

void LiteralStrings::ReleaseText(TextEntry& e) {
  if (e.string) e.string->Release();
  FreeMem(e.text);
  e = TextEntry();
}

void LiteralStrings::Clear() {
  for (SourceEntry& e : sources_) ReleaseSource(e);
  for (TextEntry& e : texts_) ReleaseText(e);
}

void LiteralStrings::SetString(ScriptAtom* atom, const char* text, uint32_t length, int32_t version) {
  SourceEntry& e = sources_[SourceSlot(text, length)];
  // The version is compared here but not hashed, so the same text under two versions competes for
  // one slot.
  if (e.string && e.version == version && e.length == length && std::memcmp(e.source, text, length) == 0) {
    atom->Clear();
    e.string->AddRef();
    atom->type = kAtomString;
    atom->string = e.string;
    return;
  }
  atom->SetString(text, version);
  if (atom->type != kAtomString || !atom->string) return;
  if (version < 6) {
    for (uint32_t i = 0; i < length; ++i)
      if (static_cast<uint8_t>(text[i]) >= 0x80) return;
  }
  // Copied before the old entry is released, so running out of memory leaves that entry usable.
  char* copy = CreateStrN(text, length);
  if (!copy) return;
  ReleaseSource(e);
  e.source = copy;
  e.length = length;
  e.version = version;
  e.string = atom->string;
  e.string->AddRef();
  NoteString(e.string);
}

void LiteralStrings::NoteString(WideString* string) {
  if (!string) return;
  TextEntry& e = texts_[TextSlot(string)];
  // Comparing addresses is enough: the entry's reference keeps the string alive, so its address
  // cannot be reused.
  if (e.string == string) return;
  if (e.string && holds_ > 0) return;  // its text may be in use
  // The same conversion AtomToString makes for a string atom.
  ScriptAtom atom;
  atom.type = kAtomString;
  atom.string = string;
  char* text = atom.DupString();
  // Without this reset the atom's destructor would drop a reference it never took.
  atom.type = kAtomUndefined;  // the atom borrowed the string
  atom.number = 0.0;
  if (!text) return;
  ReleaseText(e);
  string->AddRef();
  e.string = string;
  e.text = text;
}
