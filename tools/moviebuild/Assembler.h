// Assembles script action lists for test movies and the built-in movies:
// labels for Jump/If and wait-for-frame skip counts, function and With blocks
// whose sizes are patched when they close, typed push entries, an optional
// automatic constant pool, call helpers, and a line-based text form of the
// instruction mnemonics (AssembleText). Errors throw AssemblyError.
//
// Text form, one statement per line, ';' starts a comment:
//   name:                       a label (may precede a statement on its line)
//   Add                         an instruction without data (any mnemonic)
//   Push "s", 7, 1.5, f:1.5, d:2, i:-1, true, false, bool:2, null, undefined,
//        r:1, pool:3, pool16:300, type:12, d:0x7FF8000000000001, NaN, -Infinity
//                               (a bare integer is an int32 entry, a number
//                               with '.' or an exponent a double)
//   Jump label | Jump -5        If likewise; a number is the raw offset
//   GotoFrame 5   StoreRegister 1   StrictMode 1   GetURL2 0x42
//   GotoFrame2 0x02, 10         flags, then the scene bias when given
//   GetURL "url", "target"   SetTarget "path"   GotoLabel "label"
//   ConstantPool "a", "b"
//   WaitForFrame 10, label | WaitForFrame 10, 3   WaitForFrame2 label | 3
//   With ... EndWith            or With size=N (no block)
//   DefineFunction "name", "param", ... EndFunction
//                               or DefineFunction "name", "param", size=N
//   Call   End                  (End writes opcode 0 in the middle of a list)
//   Op 0x38   Op 0xA0 01 02     any opcode; from 0x80 the data in hex
//   Bytes 96 FF FF 00           raw bytes, no record framing
//   .autopool                   later pushed strings go through the pool
//   .noend                      no opcode 0 at the end of the list
// Strings take \" \\ \n \r \t and \xHH escapes; mnemonics are matched
// case-insensitively.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/moviebuild/ActionWriter.h"

class AssemblyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry of a Push record.
struct PushValue {
  uint8_t type = 3;
  std::string text;     // type 0
  double number = 0;    // type 6
  float single = 0;     // type 1
  int64_t integer = 0;  // types 4, 5, 7, 8, 9

  static PushValue Str(std::string s);
  static PushValue Double(double v);
  static PushValue Float(float v);
  static PushValue Int(int32_t v);
  static PushValue Bool(bool v);
  // A boolean byte as stored, for values other than 0 and 1.
  static PushValue BoolByte(uint8_t v);
  static PushValue Null();
  static PushValue Undefined();
  static PushValue Register(uint8_t index);
  static PushValue Pool8(uint8_t index);
  static PushValue Pool16(uint16_t index);
  // A type without value bytes (types above 9).
  static PushValue Type(uint8_t type);
};

class Assembler {
 public:
  class Label {
   public:
    Label() = default;

   private:
    friend class Assembler;
    explicit Label(int id) : id_(id) {}
    int id_ = -1;
  };

  Label NewLabel();
  // Binds the label to the current position; each label once.
  void Bind(Label label);
  // When on, strings pushed from now on become references (type 8, or 9 from
  // index 256) into one constant pool that Finish puts at the start.
  void SetAutoPool(bool on) { autoPool_ = on; }

  // Any record: the opcode alone, or with its data (opcodes from 0x80).
  void Op(uint8_t code);
  void Op(uint8_t code, const std::vector<uint8_t>& data);

  void Push(std::initializer_list<PushValue> values);
  void Push(const std::vector<PushValue>& values);

  // Offsets are taken from the end of the jump record.
  void Jump(Label target);
  void If(Label target);
  void JumpOffset(int16_t offset);
  void IfOffset(int16_t offset);

  void GotoFrame(uint16_t frame);
  void GetURL(std::string_view url, std::string_view target);
  void StoreRegister(uint8_t index);
  void StrictMode(uint8_t flag);
  void SetTarget(std::string_view path);
  void GotoLabel(std::string_view label);
  void GetURL2(uint8_t flags);
  void GotoFrame2(uint8_t flags);
  void GotoFrame2(uint8_t flags, uint16_t sceneBias);
  void Call();
  void ConstantPool(const std::vector<std::string>& strings);

  // The skip count is the number of records between this one and the label.
  // Raw bytes written through Raw() are not counted.
  void WaitForFrame(uint16_t frame, Label skipTo);
  void WaitForFrame(uint16_t frame, uint8_t skipCount);
  void WaitForFrame2(Label skipTo);
  void WaitForFrame2(uint8_t skipCount);

  // Blocks; their sizes are patched when they end.
  void BeginWith();
  void EndWith();
  void With(uint16_t blockSize);
  void BeginFunction(std::string_view name, const std::vector<std::string>& params = {});
  void EndFunction();
  void DefineFunction(std::string_view name, const std::vector<std::string>& params, uint16_t bodySize);

  // The arguments last first, then their count: the stack a call expects
  // below the name.
  void PushArgs(const std::vector<PushValue>& args);
  void CallFunction(std::string_view name, const std::vector<PushValue>& args = {});
  void NewObject(std::string_view name, const std::vector<PushValue>& args = {});
  // The object is the value of the variable named objectVariable.
  void CallMethod(std::string_view objectVariable, std::string_view method,
                  const std::vector<PushValue>& args = {});

  // The raw escape: bytes written here carry no record bookkeeping.
  ActionWriter& Raw() { return out_; }
  size_t Position() const { return out_.Size(); }

  // Resolves labels and block sizes, puts the automatic pool in front and by
  // default ends the list with opcode 0. Call once.
  std::vector<uint8_t> Finish(bool appendEnd = true);

 private:
  enum class FixupKind { kBranch, kSkip };
  struct Fixup {
    FixupKind kind;
    size_t at;         // where the value goes
    size_t recordEnd;  // end of the record that holds it
    int label;
  };
  struct Block {
    uint8_t code;
    size_t sizeAt;  // the u16 size field
    size_t blockStart;
  };

  size_t Begin(uint8_t code);
  void End(size_t start) { out_.EndAction(start); }
  void Branch(uint8_t op, Label target);
  void UseLabel(FixupKind kind, size_t at, size_t recordEnd, Label label);
  void PushEntry(const PushValue& v);
  void EndBlock(uint8_t code);

  ActionWriter out_;
  std::vector<size_t> recordStarts_;
  std::vector<int64_t> labels_;  // bound position or -1
  std::vector<Fixup> fixups_;
  std::vector<Block> blocks_;
  bool autoPool_ = false;
  std::vector<std::string> pool_;
  std::map<std::string, uint16_t> poolIndex_;
  bool finished_ = false;
};

// Assembles the text form above. Errors name their line.
std::vector<uint8_t> AssembleText(std::string_view text);
