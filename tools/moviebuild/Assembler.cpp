/*
 * Builds a script's action list in memory, from C++ calls or from a text form. Records are
 * appended to a writer at once, with zeros where a jump, a skip count or a block size isn't known
 * yet. EndBlock fills in a block's size when it closes; Finish resolves the label fixups, so a
 * label may be bound after its use, and puts the collected string pool in front. AssembleText
 * splits its input into lines, and TextAssembler tokenizes each one, picks the operand parser by
 * the opcode's form and drives the same Assembler calls.
 */
#include "tools/moviebuild/Assembler.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "tools/moviebuild/Opcodes.h"

// ---- Push values

PushValue PushValue::Str(std::string s) {
  // The type byte tells PushEntry which field to read: text, number, single or integer. Several
  // types share integer and write one, two or four bytes of it.
  PushValue v;
  v.type = PushTypes::kString;
  v.text = std::move(s);
  return v;
}

PushValue PushValue::Double(double d) {
  PushValue v;
  v.type = PushTypes::kDouble;
  v.number = d;
  return v;
}

PushValue PushValue::Float(float f) {
  PushValue v;
  v.type = PushTypes::kFloat;
  v.single = f;
  return v;
}

PushValue PushValue::Int(int32_t i) {
  PushValue v;
  v.type = PushTypes::kInt;
  v.integer = i;
  return v;
}

PushValue PushValue::Bool(bool b) {
  // BoolByte does the work because the format stores a whole byte, and a caller may want one other
  // than 0 or 1.
  return BoolByte(b ? 1 : 0);
}

PushValue PushValue::BoolByte(uint8_t b) {
  PushValue v;
  v.type = PushTypes::kBoolean;
  v.integer = b;
  return v;
}

PushValue PushValue::Null() {
  return Type(PushTypes::kNull);
}

PushValue PushValue::Undefined() {
  return Type(PushTypes::kUndefined);
}

PushValue PushValue::Register(uint8_t index) {
  PushValue v;
  v.type = PushTypes::kRegister;
  v.integer = index;
  return v;
}

PushValue PushValue::Pool8(uint8_t index) {
  // The index is written as given; PushEntry doesn't compare it with the size of the pool.
  PushValue v;
  v.type = PushTypes::kPool8;
  v.integer = index;
  return v;
}

PushValue PushValue::Pool16(uint16_t index) {
  PushValue v;
  v.type = PushTypes::kPool16;
  v.integer = index;
  return v;
}

PushValue PushValue::Type(uint8_t type) {
  // Null and Undefined come through here too, since their entries are a type byte with no value
  // behind it.
  PushValue v;
  v.type = type;
  return v;
}

// ---- Assembler

Assembler::Label Assembler::NewLabel() {
  // -1 marks a label without an offset; the label's id is its index in this vector.
  labels_.push_back(-1);
  return Label(static_cast<int>(labels_.size() - 1));
}

void Assembler::Bind(Label label) {
  if (label.id_ < 0 || label.id_ >= static_cast<int>(labels_.size())) throw AssemblyError("unknown label");
  if (labels_[label.id_] >= 0) throw AssemblyError("label bound twice");
  // This is the offset of the next byte to be written, counted without the pool record that Finish
  // may put in front.
  labels_[label.id_] = static_cast<int64_t>(out_.Size());
}

size_t Assembler::Begin(uint8_t code) {
  if (finished_) throw AssemblyError("assembler already finished");
  // Offsets are added in writing order, so the list stays sorted, which the binary searches in
  // Finish rely on.
  recordStarts_.push_back(out_.Size());
  return out_.BeginAction(code);
}

void Assembler::UseLabel(FixupKind kind, size_t at, size_t recordEnd, Label label) {
  if (label.id_ < 0 || label.id_ >= static_cast<int>(labels_.size())) throw AssemblyError("unknown label");
  // The label may still be unbound here; Finish looks up its offset by the id.
  fixups_.push_back(Fixup{kind, at, recordEnd, label.id_});
}

void Assembler::Op(uint8_t code) {
  End(Begin(code));
}

void Assembler::Op(uint8_t code, const std::vector<uint8_t>& data) {
  size_t start = Begin(code);
  out_.Bytes(data);
  End(start);
}

void Assembler::PushEntry(const PushValue& v) {
  switch (v.type) {
    case PushTypes::kString:
      // The flag is read for each entry, so strings written before it was set stay inline. A
      // repeated string finds its first index in poolIndex_ and isn't stored again.
      if (autoPool_) {
        auto it = poolIndex_.find(v.text);
        uint32_t index;
        if (it != poolIndex_.end()) {
          index = it->second;
        } else {
          // This allows 65535 strings with indexes 0 to 65534, so the pool record's u16 count can
          // still hold their number.
          if (pool_.size() >= 0xFFFF) throw AssemblyError("constant pool full");
          index = static_cast<uint32_t>(pool_.size());
          pool_.push_back(v.text);
          poolIndex_.emplace(v.text, static_cast<uint16_t>(index));
        }
        // Index 255 goes out as the single byte FF; index 256 needs the wide form and becomes 00
        // 01.
        if (index < 256) {
          out_.U8(PushTypes::kPool8);
          out_.U8(index);
        } else {
          out_.U8(PushTypes::kPool16);
          out_.U16(index);
        }
      } else {
        out_.U8(PushTypes::kString);
        out_.String(v.text);
      }
      return;
    case PushTypes::kFloat:
      out_.U8(v.type);
      out_.F32(v.single);
      return;
    case PushTypes::kDouble:
      out_.U8(v.type);
      out_.F64(v.number);
      return;
    case PushTypes::kInt:
      out_.U8(v.type);
      out_.U32(static_cast<uint32_t>(v.integer));
      return;
    case PushTypes::kRegister:
    case PushTypes::kBoolean:
    case PushTypes::kPool8:
      out_.U8(v.type);
      // U8 keeps the low byte. The factories for these three types take a uint8_t, so nothing is
      // cut off.
      out_.U8(static_cast<uint32_t>(v.integer));
      return;
    case PushTypes::kPool16:
      out_.U8(v.type);
      out_.U16(static_cast<uint32_t>(v.integer));
      return;
    default:  // null, undefined and the types without value bytes
      out_.U8(v.type);
      return;
  }
}

void Assembler::Push(std::initializer_list<PushValue> values) {
  // The entries share one Push record, in the order given, so the last one ends up on top of the
  // stack.
  size_t start = Begin(Ops::kPush);
  for (const PushValue& v : values) PushEntry(v);
  End(start);
}

void Assembler::Push(const std::vector<PushValue>& values) {
  size_t start = Begin(Ops::kPush);
  for (const PushValue& v : values) PushEntry(v);
  End(start);
}

// A Jump or If whose offset is patched when its label is placed.
void Assembler::Branch(uint8_t op, Label target) {
  // The zero holds the offset's place until Finish. Opcode and length fill the first three bytes,
  // so the offset sits at start + 3. A jump counts from the end of its record, which is the
  // writer's size after End; UseLabel therefore has to come after it.
  size_t start = Begin(op);
  out_.U16(0);
  End(start);
  UseLabel(FixupKind::kBranch, start + 3, out_.Size(), target);
}

void Assembler::Jump(Label target) {
  Branch(Ops::kJump, target);
}

void Assembler::If(Label target) {
  Branch(Ops::kIf, target);
}

void Assembler::JumpOffset(int16_t offset) {
  size_t start = Begin(Ops::kJump);
  // No fixup is made, so the offset goes out unchanged, even if it points into the middle of a
  // record or outside the list.
  out_.S16(offset);
  End(start);
}

void Assembler::IfOffset(int16_t offset) {
  size_t start = Begin(Ops::kIf);
  out_.S16(offset);
  End(start);
}

void Assembler::GotoFrame(uint16_t frame) {
  size_t start = Begin(Ops::kGotoFrame);
  out_.U16(frame);
  End(start);
}

void Assembler::GetURL(std::string_view url, std::string_view target) {
  size_t start = Begin(Ops::kGetURL);
  out_.String(url);
  out_.String(target);
  End(start);
}

void Assembler::StoreRegister(uint8_t index) {
  Op(Ops::kStoreRegister, {index});
}

void Assembler::StrictMode(uint8_t flag) {
  Op(Ops::kStrictMode, {flag});
}

void Assembler::SetTarget(std::string_view path) {
  size_t start = Begin(Ops::kSetTarget);
  out_.String(path);
  End(start);
}

void Assembler::GotoLabel(std::string_view label) {
  size_t start = Begin(Ops::kGotoLabel);
  out_.String(label);
  End(start);
}

void Assembler::GetURL2(uint8_t flags) {
  Op(Ops::kGetURL2, {flags});
}

void Assembler::GotoFrame2(uint8_t flags) {
  Op(Ops::kGotoFrame2, {flags});
}

void Assembler::GotoFrame2(uint8_t flags, uint16_t sceneBias) {
  // The bias is split by hand, low byte first: 0x0102 becomes 02 01.
  Op(Ops::kGotoFrame2, {flags, static_cast<uint8_t>(sceneBias), static_cast<uint8_t>(sceneBias >> 8)});
}

void Assembler::Call() {
  Op(Ops::kCall);
}

void Assembler::ConstantPool(const std::vector<std::string>& strings) {
  if (strings.size() > 0xFFFF) throw AssemblyError("constant pool over 65535 entries");
  size_t start = Begin(Ops::kConstantPool);
  out_.U16(static_cast<uint32_t>(strings.size()));
  for (const std::string& s : strings) out_.String(s);
  End(start);
}

void Assembler::WaitForFrame(uint16_t frame, Label skipTo) {
  size_t start = Begin(Ops::kWaitForFrame);
  out_.U16(frame);
  out_.U8(0);
  End(start);
  // The skip count comes after the opcode, the length and the frame, so it is 1 + 2 + 2 = 5 bytes
  // into the record.
  UseLabel(FixupKind::kSkip, start + 5, out_.Size(), skipTo);
}

void Assembler::WaitForFrame(uint16_t frame, uint8_t skipCount) {
  size_t start = Begin(Ops::kWaitForFrame);
  out_.U16(frame);
  out_.U8(skipCount);
  End(start);
}

void Assembler::WaitForFrame2(Label skipTo) {
  size_t start = Begin(Ops::kWaitForFrame2);
  out_.U8(0);
  End(start);
  // This record holds no frame, so the count directly follows the opcode and length, at start + 3.
  UseLabel(FixupKind::kSkip, start + 3, out_.Size(), skipTo);
}

void Assembler::WaitForFrame2(uint8_t skipCount) {
  Op(Ops::kWaitForFrame2, {skipCount});
}

void Assembler::BeginWith() {
  size_t start = Begin(Ops::kWith);
  out_.U16(0);
  End(start);
  // The record is already closed here, so its length covers just the size field. The block's
  // actions follow as records of their own, and EndBlock counts their bytes from the offset stored
  // last.
  blocks_.push_back(Block{Ops::kWith, start + 3, out_.Size()});
}

void Assembler::With(uint16_t blockSize) {
  size_t start = Begin(Ops::kWith);
  // The size is written unchecked and nothing goes on blocks_, so no EndWith belongs to this form.
  out_.U16(blockSize);
  End(start);
}

void Assembler::BeginFunction(std::string_view name, const std::vector<std::string>& params) {
  if (params.size() > 0xFFFF) throw AssemblyError("too many parameters");
  size_t start = Begin(Ops::kDefineFunction);
  out_.String(name);
  out_.U16(static_cast<uint32_t>(params.size()));
  for (const std::string& p : params) out_.String(p);
  // The name and parameters vary in length, so the position of the size field has to be noted
  // while writing. As with BeginWith, the body stays outside this record's own length.
  size_t sizeAt = out_.Size();
  out_.U16(0);
  End(start);
  blocks_.push_back(Block{Ops::kDefineFunction, sizeAt, out_.Size()});
}

void Assembler::DefineFunction(std::string_view name, const std::vector<std::string>& params,
                               uint16_t bodySize) {
  if (params.size() > 0xFFFF) throw AssemblyError("too many parameters");
  size_t start = Begin(Ops::kDefineFunction);
  out_.String(name);
  out_.U16(static_cast<uint32_t>(params.size()));
  for (const std::string& p : params) out_.String(p);
  // A size given by hand opens no block; the caller answers for it matching the body, and
  // EndFunction must not follow for it.
  out_.U16(bodySize);
  End(start);
}

void Assembler::EndBlock(uint8_t code) {
  const char* what = code == Ops::kWith ? "EndWith" : "EndFunction";
  // Blocks close innermost first. EndWith throws while a function begun inside that With is still
  // open, since the function is on top of the stack.
  if (blocks_.empty() || blocks_.back().code != code)
    throw AssemblyError(std::string(what) + " without its block");
  Block b = blocks_.back();
  blocks_.pop_back();
  // For a With at offset 0 the header takes bytes 0 to 4; after three bytes of body the size is 8
  // - 5 = 3.
  size_t size = out_.Size() - b.blockStart;
  if (size > 0xFFFF) throw AssemblyError("block longer than 65535 bytes");
  out_.PatchU16(b.sizeAt, static_cast<uint32_t>(size));
}

void Assembler::EndWith() {
  EndBlock(Ops::kWith);
}

void Assembler::EndFunction() {
  EndBlock(Ops::kDefineFunction);
}

void Assembler::PushArgs(const std::vector<PushValue>& args) {
  if (args.size() > 0x7FFFFFFF) throw AssemblyError("too many arguments");
  // Arguments go in backwards so that the first one lies nearest the top, with the count above it:
  // (7, 8, 9) is pushed as 9, 8, 7, 3. Without arguments the record holds just the count 0.
  std::vector<PushValue> values(args.rbegin(), args.rend());
  values.push_back(PushValue::Int(static_cast<int32_t>(args.size())));
  Push(values);
}

void Assembler::CallFunction(std::string_view name, const std::vector<PushValue>& args) {
  PushArgs(args);
  // The name must lie above the count when the call runs, so it is pushed last.
  Push({PushValue::Str(std::string(name))});
  Op(Ops::kCallFunction);
}

void Assembler::NewObject(std::string_view name, const std::vector<PushValue>& args) {
  PushArgs(args);
  Push({PushValue::Str(std::string(name))});
  Op(Ops::kNewObject);
}

void Assembler::CallMethod(std::string_view objectVariable, std::string_view method,
                           const std::vector<PushValue>& args) {
  PushArgs(args);
  // The variable's name is pushed above the count and GetVariable replaces it with the object. The
  // method name then goes on top, which gives the order CallMethod takes them in.
  Push({PushValue::Str(std::string(objectVariable))});
  Op(Ops::kGetVariable);
  Push({PushValue::Str(std::string(method))});
  Op(Ops::kCallMethod);
}

std::vector<uint8_t> Assembler::Finish(bool appendEnd) {
  if (finished_) throw AssemblyError("assembler already finished");
  // An open block still has the zero size from its header. The message names the innermost one.
  if (!blocks_.empty()) {
    throw AssemblyError(blocks_.back().code == Ops::kWith ? "With without EndWith"
                                                          : "DefineFunction without EndFunction");
  }
  for (const Fixup& f : fixups_) {
    int64_t target = labels_[f.label];
    if (target < 0) throw AssemblyError("label used but never bound");
    if (f.kind == FixupKind::kBranch) {
      // A Jump at offset 0 ends at 5. With its label at 5 the offset is 0; with the label at 0 it
      // is -5, and PatchU16 stores the low 16 bits as FB FF.
      int64_t offset = target - static_cast<int64_t>(f.recordEnd);
      if (offset < -32768 || offset > 32767) throw AssemblyError("jump offset beyond 16 bits");
      out_.PatchU16(f.at, static_cast<uint32_t>(offset));
    } else {
      // The count has no sign, so it can't lead backwards. A label right at the end of the wait
      // record is allowed and gives 0.
      if (target < static_cast<int64_t>(f.recordEnd)) throw AssemblyError("skip label before its wait");
      // The count is the number of records that start between the end of the wait and the label. A
      // WaitForFrame at 0 ends at 6; with records at 6 and 7 and the label at 8, first is index 1,
      // last is index 3, and the count is 2. It is in records, not bytes, which is why
      // recordStarts_ is kept.
      auto first = std::lower_bound(recordStarts_.begin(), recordStarts_.end(), f.recordEnd);
      auto last = std::lower_bound(recordStarts_.begin(), recordStarts_.end(), static_cast<size_t>(target));
      int64_t count = last - first;
      if (count > 255) throw AssemblyError("skip count over 255 actions");
      out_.PatchU8(f.at, static_cast<uint32_t>(count));
    }
  }
  // This comes after the fixups, so a throw above leaves the assembler open. Take empties the
  // writer, and from here on Begin and a second Finish throw.
  finished_ = true;
  std::vector<uint8_t> body = out_.Take();
  std::vector<uint8_t> result;
  if (!pool_.empty()) {
    // Offsets in the list are all relative, so a record in front moves nothing.
    ActionWriter w;
    // This separate writer applies the same limit as any record: count, strings and their zero
    // bytes together must fit in 65535 bytes, or EndAction throws even if the number of strings is
    // fine.
    size_t start = w.BeginAction(Ops::kConstantPool);
    w.U16(static_cast<uint32_t>(pool_.size()));
    for (const std::string& s : pool_) w.String(s);
    w.EndAction(start);
    result = w.Take();
  }
  result.insert(result.end(), body.begin(), body.end());
  // A label bound after the last record has the offset of this byte, so a jump to it lands on the
  // End.
  if (appendEnd) result.push_back(Ops::kEnd);
  return result;
}

// ---- Text form

namespace {

// Quoted text has its own kind, so "null" in quotes stays a string and a quoted comma doesn't
// separate operands.
enum class TokenKind { kWord, kString, kPunct };

struct Token {
  TokenKind kind;
  std::string text;
};

bool IsPunct(char c) {
  // These characters end a word and become tokens themselves: r:3 and size=10 each give three
  // tokens. A minus sign or a dot stays inside its word.
  return c == ',' || c == ':' || c == '=';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<Token> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Carriage returns count as blanks, so text with CRLF line ends works although the lines are
    // split at the newline.
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
    } else if (c == ';') {
      // The rest of the line is a comment. A semicolon inside quotes doesn't get here, as the
      // string branch consumes it.
      break;
    } else if (IsPunct(c)) {
      tokens.push_back(Token{TokenKind::kPunct, std::string(1, c)});
      i++;
    } else if (c == '"') {
      std::string s;
      i++;
      for (;;) {
        if (i >= line.size()) throw AssemblyError("unterminated string");
        char d = line[i++];
        if (d == '"') break;
        if (d != '\\') {
          s.push_back(d);
          continue;
        }
        if (i >= line.size()) throw AssemblyError("unterminated string");
        char e = line[i++];
        switch (e) {
          case '"':
            s.push_back('"');
            break;
          case '\\':
            s.push_back('\\');
            break;
          case 'n':
            s.push_back('\n');
            break;
          case 'r':
            s.push_back('\r');
            break;
          case 't':
            s.push_back('\t');
            break;
          case 'x': {
            // \x41 becomes 4 * 16 + 1 = 65, the letter A. Exactly two digits are taken, so \x414
            // is A followed by the character 4.
            int hi = i < line.size() ? HexDigit(line[i]) : -1;
            int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw AssemblyError("\\x needs two hex digits");
            s.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            break;
          }
          default:
            throw AssemblyError(std::string("unknown escape \\") + e);
        }
      }
      tokens.push_back(Token{TokenKind::kString, std::move(s)});
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != ';' &&
             line[j] != '"' && !IsPunct(line[j]))
        j++;
      tokens.push_back(Token{TokenKind::kWord, std::string(line.substr(i, j - i))});
      i = j;
    }
  }
  return tokens;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    // Folds ASCII letters by hand, so the result doesn't depend on the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool IsIdentifier(std::string_view w) {
  if (w.empty()) return false;
  // The first character alone decides. That is enough to tell a label from a number, which starts
  // with a digit or a sign.
  char c = w[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Decimal or 0x hexadecimal, with an optional sign.
bool ParseInteger(std::string_view w, int64_t* out) {
  bool negative = false;
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  int base = 10;
  // A bare 0x is too short for this test and then fails as decimal at the x.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    w.remove_prefix(2);
  }
  if (w.empty()) return false;
  uint64_t v = 0;
  for (char c : w) {
    // HexDigit serves both bases; the check against base rejects letters in decimal, so 1e3 fails
    // here and is left to ParseReal.
    int d = HexDigit(c);
    if (d < 0 || d >= base) return false;
    // Tested before the multiplication, so v * base + d can't wrap around.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
    v = v * base + d;
  }
  // 0xFFFFFFFFFFFFFFFF passes and comes out as -1, while the same value written in decimal fails.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    // Only hexadecimal bit patterns may use the full 64 bits.
    if (base != 16 || negative) return false;
  }
  *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

uint64_t ParseHexBits(std::string_view w, int digitsMax) {
  // At least one digit has to follow the 0x. Leading zeros count towards digitsMax too.
  if (w.size() < 3 || w[0] != '0' || (w[1] != 'x' && w[1] != 'X') ||
      static_cast<int>(w.size()) - 2 > digitsMax)
    throw AssemblyError("bad bit pattern " + std::string(w));
  uint64_t v = 0;
  for (size_t i = 2; i < w.size(); i++) {
    int d = HexDigit(w[i]);
    if (d < 0) throw AssemblyError("bad bit pattern " + std::string(w));
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

// Parses straight into float or double, so a float is rounded once and not by way of a double. On
// failure out is left unchanged.
template <typename T>
bool ParseReal(std::string_view w, T* out) {
  bool negative = false;
  std::string_view body = w;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity") {
    *out = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (w == "NaN") {
    *out = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  // Keeps out the spellings from_chars would take by itself, such as inf and nan, and a second
  // sign as in +-5.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return false;
  // from_chars accepts a leading minus but not a plus.
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  T v;
  auto r = std::from_chars(w.data(), w.data() + w.size(), v, std::chars_format::general);
  // Leftover characters fail, and so does a number outside the range of T, as 1e999 is for a
  // double.
  if (r.ec != std::errc() || r.ptr != w.data() + w.size()) return false;
  *out = v;
  return true;
}

using Item = std::vector<Token>;

// Takes the lines of one text in order and is then finished once. It maps label names to the
// Assembler's labels and keeps line numbers for the error messages.
class TextAssembler {
 public:
  void Line(std::string_view line, int number);
  std::vector<uint8_t> Finish();

 private:
  struct LabelInfo {
    Assembler::Label label;
    // Line numbers start at 1, so 0 means not defined, or not used, yet.
    int definedAt = 0;
    int firstUse = 0;
  };

  Assembler::Label LabelNamed(const std::string& name, int line, bool define);
  void Instruction(const OpcodeInfo& info, const std::vector<Item>& items, int line);
  static int64_t Integer(const Item& item, int64_t lo, int64_t hi, const char* what);
  static std::string Text(const Item& item);
  PushValue Value(const Item& item);
  // A label name or a raw number.
  bool IsLabelRef(const Item& item) {
    return item.size() == 1 && item[0].kind == TokenKind::kWord && IsIdentifier(item[0].text);
  }

  Assembler as_;
  std::map<std::string, LabelInfo> labels_;
  // Cleared by .noend; passed to the Assembler's Finish as appendEnd.
  bool end_ = true;
};

Assembler::Label TextAssembler::LabelNamed(const std::string& name, int line, bool define) {
  auto it = labels_.find(name);
  // A label is created at its first mention, whether use or definition, which is what lets a jump
  // name a label further down.
  if (it == labels_.end()) it = labels_.emplace(name, LabelInfo{as_.NewLabel(), 0, 0}).first;
  LabelInfo& info = it->second;
  if (define) {
    // Checked ahead of Bind, whose own test for a second binding can't name the earlier line.
    if (info.definedAt)
      throw AssemblyError("label " + name + " already defined on line " + std::to_string(info.definedAt));
    info.definedAt = line;
    as_.Bind(info.label);
  } else if (!info.firstUse) {
    info.firstUse = line;
  }
  return info.label;
}

int64_t TextAssembler::Integer(const Item& item, int64_t lo, int64_t hi, const char* what) {
  int64_t v;
  // The tests run in this order so that v is read only after ParseInteger has set it.
  if (item.size() != 1 || item[0].kind != TokenKind::kWord || !ParseInteger(item[0].text, &v))
    throw AssemblyError(std::string("expected a number for ") + what);
  if (v < lo || v > hi) throw AssemblyError(std::string(what) + " out of range: " + item[0].text);
  return v;
}

std::string TextAssembler::Text(const Item& item) {
  if (item.size() != 1 || item[0].kind != TokenKind::kString) throw AssemblyError("expected a quoted string");
  return item[0].text;
}

PushValue TextAssembler::Value(const Item& item) {
  if (item.size() == 1 && item[0].kind == TokenKind::kString) return PushValue::Str(item[0].text);
  if (item.size() == 1 && item[0].kind == TokenKind::kWord) {
    const std::string& w = item[0].text;
    // The fixed words match in exactly this case; Null would fall through and end as a bad push
    // value.
    if (w == "null") return PushValue::Null();
    if (w == "undefined") return PushValue::Undefined();
    if (w == "true") return PushValue::Bool(true);
    if (w == "false") return PushValue::Bool(false);
    int64_t i;
    // Integers are tried before reals, so 12 becomes a 32-bit integer while 12.0 and 1e3 become
    // doubles.
    if (ParseInteger(w, &i)) {
      if (i < INT32_MIN || i > INT32_MAX)
        throw AssemblyError("integer beyond 32 bits (write d: for a double): " + w);
      return PushValue::Int(static_cast<int32_t>(i));
    }
    double d;
    if (ParseReal(w, &d)) return PushValue::Double(d);
    throw AssemblyError("bad push value " + w);
  }
  if (item.size() == 3 && item[0].kind == TokenKind::kWord && item[1].text == ":" &&
      item[1].kind == TokenKind::kPunct && item[2].kind == TokenKind::kWord) {
    const std::string& prefix = item[0].text;
    const std::string& w = item[2].text;
    // Integer expects an item of one token, so the part behind the colon is wrapped as one.
    Item rest{item[2]};
    if (prefix == "r") return PushValue::Register(static_cast<uint8_t>(Integer(rest, 0, 255, "register")));
    if (prefix == "pool") return PushValue::Pool8(static_cast<uint8_t>(Integer(rest, 0, 255, "pool index")));
    if (prefix == "pool16")
      return PushValue::Pool16(static_cast<uint16_t>(Integer(rest, 0, 0xFFFF, "pool index")));
    if (prefix == "bool")
      return PushValue::BoolByte(static_cast<uint8_t>(Integer(rest, 0, 255, "boolean byte")));
    // Types from 10 up are written by PushEntry's default case as a bare type byte.
    if (prefix == "type") return PushValue::Type(static_cast<uint8_t>(Integer(rest, 10, 255, "entry type")));
    if (prefix == "i") {
      // The range covers signed and unsigned spellings: i:-1 and i:0xFFFFFFFF both store the bytes
      // FF FF FF FF.
      int64_t v = Integer(rest, INT32_MIN, UINT32_MAX, "integer");
      return PushValue::Int(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    if (prefix == "d") {
      double d;
      // Hexadecimal behind d: is a bit pattern, not a value: d:0x3FF0000000000000 is 1.0. This can
      // also give NaNs with a chosen payload, which the word NaN can't.
      if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        uint64_t bits = ParseHexBits(w, 16);
        std::memcpy(&d, &bits, 8);
        return PushValue::Double(d);
      }
      if (!ParseReal(w, &d)) throw AssemblyError("bad double " + w);
      return PushValue::Double(d);
    }
    if (prefix == "f") {
      float f;
      if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        // Eight digits at most, so the cast loses nothing; f:0x3F800000 is 1.0.
        uint32_t bits = static_cast<uint32_t>(ParseHexBits(w, 8));
        std::memcpy(&f, &bits, 4);
        return PushValue::Float(f);
      }
      if (!ParseReal(w, &f)) throw AssemblyError("bad float " + w);
      return PushValue::Float(f);
    }
    throw AssemblyError("unknown push prefix " + prefix);
  }
  throw AssemblyError("bad push value");
}

std::vector<uint8_t> HexBytes(const std::vector<Token>& tokens, size_t from) {
  std::vector<uint8_t> out;
  for (size_t i = from; i < tokens.size(); i++) {
    const Token& t = tokens[i];
    // Digits may be grouped freely as long as each word has an even number: 0A0B 0C gives three
    // bytes. Commas are punctuation tokens and are refused, and so is a 0x prefix, at its x.
    if (t.kind != TokenKind::kWord || t.text.size() % 2) throw AssemblyError("expected hex bytes");
    for (size_t j = 0; j < t.text.size(); j += 2) {
      int hi = HexDigit(t.text[j]), lo = HexDigit(t.text[j + 1]);
      if (hi < 0 || lo < 0) throw AssemblyError("expected hex bytes, got " + t.text);
      out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
  }
  return out;
}

// "size=N" as the last operand of With and DefineFunction.
bool IsSizeItem(const Item& item) {
  // The third token isn't checked here; the callers pass it to Integer, which throws if it isn't a
  // number.
  return item.size() == 3 && item[0].kind == TokenKind::kWord && item[0].text == "size" &&
         item[1].kind == TokenKind::kPunct && item[1].text == "=";
}

void TextAssembler::Instruction(const OpcodeInfo& info, const std::vector<Item>& items, int line) {
  // The message gives one number for a fixed count and a range otherwise, as in "takes 0 to 1
  // operands".
  auto need = [&](size_t lo, size_t hi) {
    if (items.size() < lo || items.size() > hi)
      throw AssemblyError(std::string(info.mnemonic) + " takes " +
                          (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                          " operands");
  };
  switch (info.form) {
    case OperandForm::kNone:
      need(0, 0);
      as_.Op(info.code);
      return;
    case OperandForm::kU16:
      need(1, 1);
      // The opcode isn't consulted, so any entry with this form in the opcode table is written as
      // GotoFrame. The two-string form is tied to GetURL in the same way.
      as_.GotoFrame(static_cast<uint16_t>(Integer(items[0], 0, 0xFFFF, "frame")));
      return;
    case OperandForm::kByte:
      need(1, 1);
      as_.Op(info.code, {static_cast<uint8_t>(Integer(items[0], 0, 255, "byte"))});
      return;
    case OperandForm::kString: {
      need(1, 1);
      std::string s = Text(items[0]);
      // Any opcode of this form other than SetTarget is written as GotoLabel; a further one would
      // need its own branch.
      if (info.code == Ops::kSetTarget)
        as_.SetTarget(s);
      else
        as_.GotoLabel(s);
      return;
    }
    case OperandForm::kTwoStrings:
      need(2, 2);
      as_.GetURL(Text(items[0]), Text(items[1]));
      return;
    case OperandForm::kConstantPool: {
      std::vector<std::string> strings;
      for (const Item& item : items) strings.push_back(Text(item));
      as_.ConstantPool(strings);
      return;
    }
    case OperandForm::kWaitForFrame: {
      need(2, 2);
      uint16_t frame = static_cast<uint16_t>(Integer(items[0], 0, 0xFFFF, "frame"));
      // A name becomes a fixup that Finish turns into a count; a number is written directly as the
      // count.
      if (IsLabelRef(items[1]))
        as_.WaitForFrame(frame, LabelNamed(items[1][0].text, line, false));
      else
        as_.WaitForFrame(frame, static_cast<uint8_t>(Integer(items[1], 0, 255, "skip count")));
      return;
    }
    case OperandForm::kSkipCount:
      need(1, 1);
      if (IsLabelRef(items[0]))
        as_.WaitForFrame2(LabelNamed(items[0][0].text, line, false));
      else
        as_.WaitForFrame2(static_cast<uint8_t>(Integer(items[0], 0, 255, "skip count")));
      return;
    case OperandForm::kBlockSize:
      need(0, 1);
      // Without an operand the size is measured and EndWith has to follow; with size=N it is
      // written as given and no block is opened.
      if (items.empty()) {
        as_.BeginWith();
      } else {
        if (!IsSizeItem(items[0])) throw AssemblyError("With takes no operand or size=N");
        as_.With(static_cast<uint16_t>(Integer(Item{items[0][2]}, 0, 0xFFFF, "size")));
      }
      return;
    case OperandForm::kPush: {
      std::vector<PushValue> values;
      for (const Item& item : items) values.push_back(Value(item));
      as_.Push(values);
      return;
    }
    case OperandForm::kBranch: {
      need(1, 1);
      bool isJump = info.code == Ops::kJump;
      if (IsLabelRef(items[0])) {
        Assembler::Label l = LabelNamed(items[0][0].text, line, false);
        if (isJump)
          as_.Jump(l);
        else
          as_.If(l);
      } else {
        int16_t offset = static_cast<int16_t>(Integer(items[0], -32768, 32767, "offset"));
        if (isJump)
          as_.JumpOffset(offset);
        else
          as_.IfOffset(offset);
      }
      return;
    }
    case OperandForm::kFunction: {
      if (items.empty()) throw AssemblyError("DefineFunction needs a name");
      // Only the last operand may be size=N. Elsewhere it reaches Text, which throws because it
      // isn't a quoted string.
      bool sized = IsSizeItem(items.back());
      size_t names = items.size() - (sized ? 1 : 0);
      // Catches a lone size=N, where the item count is 1 but no name is left.
      if (names == 0) throw AssemblyError("DefineFunction needs a name");
      std::string name = Text(items[0]);
      std::vector<std::string> params;
      // Item 0 is the function's name, so parameters start at 1. With a name, two parameters and
      // size=N, names is 3 and items 1 and 2 are read.
      for (size_t i = 1; i < names; i++) params.push_back(Text(items[i]));
      if (sized)
        as_.DefineFunction(name, params,
                           static_cast<uint16_t>(Integer(Item{items.back()[2]}, 0, 0xFFFF, "size")));
      else
        as_.BeginFunction(name, params);
      return;
    }
    case OperandForm::kGotoFrame2: {
      need(1, 2);
      uint8_t flags = static_cast<uint8_t>(Integer(items[0], 0, 255, "flags"));
      if (items.size() == 2)
        as_.GotoFrame2(flags, static_cast<uint16_t>(Integer(items[1], 0, 0xFFFF, "scene bias")));
      else
        as_.GotoFrame2(flags);
      return;
    }
  }
}

void TextAssembler::Line(std::string_view line, int number) {
  std::vector<Token> tokens = Tokenize(line);
  size_t first = 0;
  if (tokens.size() >= 2 && tokens[0].kind == TokenKind::kWord && IsIdentifier(tokens[0].text) &&
      tokens[1].kind == TokenKind::kPunct && tokens[1].text == ":") {
    // Bound before the rest of the line is assembled, so the label marks the record on its own
    // line: "loop: Jump loop" gives the offset -5.
    LabelNamed(tokens[0].text, number, true);
    first = 2;
  }
  // Covers blank lines, pure comments and a label that stands alone.
  if (first >= tokens.size()) return;
  const Token& head = tokens[first];
  if (head.kind != TokenKind::kWord) throw AssemblyError("expected a mnemonic");
  const std::string& m = head.text;
  // Directives must match in case, unlike Bytes, Op, EndFunction and EndWith below.
  if (m == ".autopool" || m == ".noend") {
    if (tokens.size() != first + 1) throw AssemblyError(m + " takes no operands");
    if (m == ".autopool")
      as_.SetAutoPool(true);
    else
      end_ = false;
    return;
  }
  if (SameNoCase(m, "Bytes")) {
    std::vector<uint8_t> bytes = HexBytes(tokens, first + 1);
    // The bytes are passed on without an opcode or length being added; with no operands nothing is
    // written.
    as_.Raw().Bytes(bytes);
    return;
  }
  if (SameNoCase(m, "Op")) {
    if (tokens.size() < first + 2) throw AssemblyError("Op needs an opcode");
    int64_t code = Integer(Item{tokens[first + 1]}, 0, 255, "opcode");
    std::vector<uint8_t> data = HexBytes(tokens, first + 2);
    // From 0x80 up the data overload is used even when there is no data, which gives a record of
    // length 0.
    if (code < 0x80) {
      if (!data.empty()) throw AssemblyError("opcodes below 0x80 carry no data");
      as_.Op(static_cast<uint8_t>(code));
    } else {
      as_.Op(static_cast<uint8_t>(code), data);
    }
    return;
  }
  if (SameNoCase(m, "EndFunction") || SameNoCase(m, "EndWith")) {
    if (tokens.size() != first + 1) throw AssemblyError(m + " takes no operands");
    if (SameNoCase(m, "EndWith"))
      as_.EndWith();
    else
      as_.EndFunction();
    return;
  }
  const OpcodeInfo* info = FindOpcodeByName(m);
  if (!info) throw AssemblyError("unknown mnemonic " + m);
  std::vector<Item> items;
  if (first + 1 < tokens.size()) {
    // Commas separate the operands: "Push 1, r:2" gives one item of one token and one of three. An
    // empty item at a comma means a leading or doubled comma.
    items.emplace_back();
    for (size_t i = first + 1; i < tokens.size(); i++) {
      if (tokens[i].kind == TokenKind::kPunct && tokens[i].text == ",") {
        if (items.back().empty()) throw AssemblyError("empty operand");
        items.emplace_back();
      } else {
        items.back().push_back(tokens[i]);
      }
    }
    // An empty last item here means that the line ended in a comma.
    if (items.back().empty()) throw AssemblyError("empty operand");
  }
  Instruction(*info, items, number);
}

std::vector<uint8_t> TextAssembler::Finish() {
  // Checked here, before the Assembler would throw without a name or line. The map is sorted by
  // name, so with several undefined labels the first by name is reported, not the first in the
  // text.
  for (const auto& [name, info] : labels_) {
    if (!info.definedAt)
      throw AssemblyError("line " + std::to_string(info.firstUse) + ": undefined label " + name);
  }
  return as_.Finish(end_);
}

}  // namespace

std::vector<uint8_t> AssembleText(std::string_view text) {
  TextAssembler t;
  int number = 0;
  size_t pos = 0;
  // The <= lets the last line through without a newline. Empty text, or text ending in a newline,
  // adds one blank line, which assembles to nothing.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    number++;
    // Catching std::exception also covers what ActionWriter throws, so such errors gain a line
    // number too.
    try {
      t.Line(text.substr(pos, nl - pos), number);
    } catch (const std::exception& e) {
      throw AssemblyError("line " + std::to_string(number) + ": " + e.what());
    }
    pos = nl + 1;
  }
  // Outside the try, because these errors belong to the whole text. An undefined label brings its
  // own line number; an unclosed block or a jump that is too far is reported without one.
  return t.Finish();
}
