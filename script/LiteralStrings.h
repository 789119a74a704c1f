// Strings of the code itself (Push texts and constant-pool entries) made once
// and shared: pushing the same text again takes another reference on the
// string made the first time, and the 8-bit text a string operand converts to
// is kept beside the string, so names cost no allocation per use.
//
// Script strings are never changed once made (every operation makes a new
// one), so a kept string stays equal to what making it again would give. A
// Push text below version 6 is kept only when it is plain ASCII: packing
// other bytes depends on the system code page, which may change.
#pragma once
#include <cstdint>

class ScriptAtom;
class WideString;

class LiteralStrings {
 public:
  LiteralStrings() = default;
  LiteralStrings(const LiteralStrings&) = delete;
  LiteralStrings& operator=(const LiteralStrings&) = delete;
  ~LiteralStrings() { Clear(); }

  // atom.SetString(text, version) for a text of length bytes (NUL after),
  // sharing the string made for the same text and version before.
  void SetString(ScriptAtom* atom, const char* text, uint32_t length, int32_t version);
  // Keeps the 8-bit text of a string the code pushes (a constant-pool entry).
  void NoteString(WideString* string);
  // What AtomToString gives for a string atom holding this string, when
  // kept; else null.
  const char* TextOf(const WideString* string) const {
    const TextEntry& e = texts_[TextSlot(string)];
    return e.string == string ? e.text : nullptr;
  }
  // Lets every kept string go.
  void Clear();
  // While held (holds nest), no kept text is replaced by another: the
  // interpreter borrows texts across code that may run scripts.
  void Hold() { ++holds_; }
  void EndHold() { --holds_; }

 private:
  static constexpr int32_t kSourceSlots = 128;
  static constexpr int32_t kTextSlots = 256;
  struct SourceEntry {
    char* source = nullptr;  // owned copy of the text
    uint32_t length = 0;
    int32_t version = 0;
    WideString* string = nullptr;  // one reference held
  };
  struct TextEntry {
    WideString* string = nullptr;  // one reference held
    char* text = nullptr;          // owned
  };
  static uint32_t TextSlot(const WideString* s) {
    const uint64_t p = reinterpret_cast<uintptr_t>(s);
    return static_cast<uint32_t>((p * 0x9E3779B97F4A7C15ull) >> 56);
  }
  static uint32_t SourceSlot(const char* text, uint32_t length);
  static void ReleaseSource(SourceEntry& e);
  static void ReleaseText(TextEntry& e);

  SourceEntry sources_[kSourceSlots];
  TextEntry texts_[kTextSlots];
  int32_t holds_ = 0;
};
