#include "tools/moviebuild/Disassembler.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "tools/moviebuild/ActionWriter.h"
#include "tools/moviebuild/Opcodes.h"

namespace {

struct Record {
  size_t offset;
  size_t data;
  size_t length;
  size_t end;
  uint8_t code;
};

// A bounded cursor over one record's data; every read fails cleanly at the end.
class DataCursor {
 public:
  DataCursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool AtEnd() const { return pos_ == n_; }
  bool U8(uint32_t* v) {
    if (n_ - pos_ < 1) return false;
    *v = p_[pos_++];
    return true;
  }
  bool U16(uint32_t* v) {
    if (n_ - pos_ < 2) return false;
    *v = p_[pos_] | static_cast<uint32_t>(p_[pos_ + 1]) << 8;
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (n_ - pos_ < 4) return false;
    *v = p_[pos_] | static_cast<uint32_t>(p_[pos_ + 1]) << 8 | static_cast<uint32_t>(p_[pos_ + 2]) << 16 |
         static_cast<uint32_t>(p_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool Take(size_t n, const uint8_t** out) {
    if (n_ - pos_ < n) return false;
    *out = p_ + pos_;
    pos_ += n;
    return true;
  }
  // A NUL-terminated text, quoted.
  bool String(std::string* out, std::string* raw = nullptr) {
    const void* nul = std::memchr(p_ + pos_, 0, n_ - pos_);
    if (!nul) return false;
    size_t len = static_cast<const uint8_t*>(nul) - (p_ + pos_);
    *out = QuoteActionString(p_ + pos_, len);
    if (raw) raw->assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len + 1;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

std::string Hex(uint32_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
    s += buf;
  }
  return s;
}

std::string FormatDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  if (std::isnan(d)) {
    if (bits == 0x7FF8000000000000ull) return "NaN";
    char buf[32];
    std::snprintf(buf, sizeof buf, "d:0x%016llX", static_cast<unsigned long long>(bits));
    return buf;
  }
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  // Keep it from reading back as an integer entry.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string FormatFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  if (std::isnan(f)) return bits == 0x7FC00000u ? "f:NaN" : "f:" + Hex(bits, 8);
  if (std::isinf(f)) return f < 0 ? "f:-Infinity" : "f:Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return "f:" + std::string(buf, r.ptr);
}

class Printer {
 public:
  Printer(const uint8_t* data, size_t size, const DisassembleOptions& options)
      : d_(data), size_(size), options_(options) {}
  std::string Run();

 private:
  struct OpenBlock {
    size_t end;
    bool function;
  };

  // The instruction text of a record, or empty when its data does not decode
  // exactly (the caller then writes it raw). May open a block.
  std::string Decode(const Record& r, std::string* comment, bool* opensBlock, size_t* blockEnd,
                     bool* isFunction);
  std::string Raw(const Record& r) const;
  void Emit(const std::string& text, size_t depth, const std::string& comment, const Record* r);

  const uint8_t* d_;
  size_t size_;
  DisassembleOptions options_;
  std::vector<Record> records_;
  std::set<size_t> boundaries_;
  std::map<size_t, std::string> labels_;
  std::vector<std::string> pool_;
  std::vector<OpenBlock> open_;
  std::string out_;
};

void Printer::Emit(const std::string& text, size_t depth, const std::string& comment, const Record* r) {
  std::string line(2 + 2 * depth, ' ');
  line += text;
  std::string note = comment;
  if (options_.offsets && r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "@%zu", r->offset);
    note = note.empty() ? buf : std::string(buf) + " " + note;
  }
  if (!note.empty()) line += " ; " + note;
  out_ += line + "\n";
}

std::string Printer::Raw(const Record& r) const {
  std::string s = "Op " + Hex(r.code, 2);
  if (r.length) s += " " + HexBytes(d_ + r.data, r.length);
  return s;
}

std::string Printer::Decode(const Record& r, std::string* comment, bool* opensBlock, size_t* blockEnd,
                            bool* isFunction) {
  const OpcodeInfo* info = FindOpcode(r.code);
  if (!info || !info->mnemonic) return {};
  std::string name = info->mnemonic;
  DataCursor c(d_ + r.data, r.length);
  std::string s;
  uint32_t a = 0, b = 0;
  switch (info->form) {
    case OperandForm::kNone:
      return r.length == 0 ? name : std::string();
    case OperandForm::kU16:
      if (!c.U16(&a) || !c.AtEnd()) return {};
      return name + " " + std::to_string(a);
    case OperandForm::kByte:
      if (!c.U8(&a) || !c.AtEnd()) return {};
      return name + " " + (r.code == Ops::kGetURL2 ? Hex(a, 2) : std::to_string(a));
    case OperandForm::kString:
      if (!c.String(&s) || !c.AtEnd()) return {};
      return name + " " + s;
    case OperandForm::kTwoStrings: {
      std::string t;
      if (!c.String(&s) || !c.String(&t) || !c.AtEnd()) return {};
      return name + " " + s + ", " + t;
    }
    case OperandForm::kConstantPool: {
      if (!c.U16(&a)) return {};
      std::vector<std::string> raw(a);
      std::string text = name;
      for (uint32_t i = 0; i < a; i++) {
        if (!c.String(&s, &raw[i])) return {};
        text += (i ? ", " : " ") + s;
      }
      if (!c.AtEnd()) return {};
      pool_ = std::move(raw);
      return text;
    }
    case OperandForm::kWaitForFrame:
      if (!c.U16(&a) || !c.U8(&b) || !c.AtEnd()) return {};
      return name + " " + std::to_string(a) + ", " + std::to_string(b);
    case OperandForm::kSkipCount:
      if (!c.U8(&a) || !c.AtEnd()) return {};
      return name + " " + std::to_string(a);
    case OperandForm::kBlockSize:
      if (!c.U16(&a) || !c.AtEnd()) return {};
      *blockEnd = r.end + a;
      *opensBlock = true;
      *isFunction = false;
      return name;
    case OperandForm::kBranch: {
      if (!c.U16(&a) || !c.AtEnd()) return {};
      int64_t offset = static_cast<int16_t>(a);
      auto it = labels_.find(static_cast<size_t>(static_cast<int64_t>(r.end) + offset));
      if (offset >= -static_cast<int64_t>(r.end) && it != labels_.end()) return name + " " + it->second;
      return name + " " + std::to_string(offset);
    }
    case OperandForm::kGotoFrame2:
      if (!c.U8(&a)) return {};
      s = name + " " + Hex(a, 2);
      if (c.AtEnd()) return s;
      if (!c.U16(&b) || !c.AtEnd()) return {};
      return s + ", " + std::to_string(b);
    case OperandForm::kFunction: {
      std::string text = name;
      if (!c.String(&s) || !c.U16(&a)) return {};
      text += " " + s;
      for (uint32_t i = 0; i < a; i++) {
        if (!c.String(&s)) return {};
        text += ", " + s;
      }
      if (!c.U16(&b) || !c.AtEnd()) return {};
      *blockEnd = r.end + b;
      *opensBlock = true;
      *isFunction = true;
      return text;
    }
    case OperandForm::kPush: {
      std::string text = name;
      std::string notes;
      bool firstValue = true;
      while (!c.AtEnd()) {
        uint32_t type;
        c.U8(&type);
        std::string v;
        const uint8_t* p;
        switch (type) {
          case PushTypes::kString:
            if (!c.String(&v)) return {};
            break;
          case PushTypes::kFloat: {
            if (!c.U32(&a)) return {};
            float f;
            std::memcpy(&f, &a, 4);
            v = FormatFloat(f);
            break;
          }
          case PushTypes::kNull:
            v = "null";
            break;
          case PushTypes::kUndefined:
            v = "undefined";
            break;
          case PushTypes::kRegister:
            if (!c.U8(&a)) return {};
            v = "r:" + std::to_string(a);
            break;
          case PushTypes::kBoolean:
            if (!c.U8(&a)) return {};
            v = a == 1 ? "true" : a == 0 ? "false" : "bool:" + std::to_string(a);
            break;
          case PushTypes::kDouble:
            if (!c.Take(8, &p)) return {};
            v = FormatDouble(ActionWriter::ReadF64(p));
            break;
          case PushTypes::kInt:
            if (!c.U32(&a)) return {};
            v = std::to_string(static_cast<int32_t>(a));
            break;
          case PushTypes::kPool8:
          case PushTypes::kPool16: {
            if (type == PushTypes::kPool8 ? !c.U8(&a) : !c.U16(&a)) return {};
            v = (type == PushTypes::kPool8 ? "pool:" : "pool16:") + std::to_string(a);
            std::string known =
                a < pool_.size()
                    ? QuoteActionString(reinterpret_cast<const uint8_t*>(pool_[a].data()), pool_[a].size())
                    : "?";
            notes += (notes.empty() ? "" : ", ") + v + " " + known;
            break;
          }
          default:
            v = "type:" + std::to_string(type);
            break;
        }
        text += (firstValue ? " " : ", ") + v;
        firstValue = false;
      }
      *comment = notes;
      return text;
    }
  }
  return {};
}

std::string Printer::Run() {
  size_t pos = 0;
  while (pos < size_) {
    uint8_t code = d_[pos];
    if (code < 0x80) {
      records_.push_back(Record{pos, pos + 1, 0, pos + 1, code});
      pos++;
      continue;
    }
    if (size_ - pos < 3) break;
    size_t length = d_[pos + 1] | static_cast<size_t>(d_[pos + 2]) << 8;
    if (size_ - pos - 3 < length) break;
    records_.push_back(Record{pos, pos + 3, length, pos + 3 + length, code});
    pos += 3 + length;
  }
  const size_t tail = pos;
  for (const Record& r : records_) boundaries_.insert(r.offset);
  boundaries_.insert(tail);

  // Jump and If targets that land on a record get labels, in offset order.
  std::set<size_t> targets;
  for (const Record& r : records_) {
    if ((r.code == Ops::kJump || r.code == Ops::kIf) && r.length == 2) {
      int64_t t = static_cast<int64_t>(r.end) + static_cast<int16_t>(d_[r.data] | d_[r.data + 1] << 8);
      if (t >= 0 && boundaries_.count(static_cast<size_t>(t))) targets.insert(static_cast<size_t>(t));
    }
  }
  int n = 0;
  for (size_t t : targets) labels_[t] = "L" + std::to_string(++n);

  auto closeAt = [&](size_t offset) {
    while (!open_.empty() && open_.back().end == offset) {
      bool function = open_.back().function;
      open_.pop_back();
      Emit(function ? "EndFunction" : "EndWith", open_.size(), {}, nullptr);
    }
  };
  auto labelAt = [&](size_t offset) {
    auto it = labels_.find(offset);
    if (it != labels_.end()) out_ += it->second + ":\n";
  };

  bool elided = false;
  for (size_t i = 0; i < records_.size(); i++) {
    const Record& r = records_[i];
    closeAt(r.offset);
    labelAt(r.offset);
    if (i + 1 == records_.size() && r.code == Ops::kEnd && tail == size_ && open_.empty() &&
        !labels_.count(size_)) {
      elided = true;
      break;
    }
    std::string comment;
    bool opens = false, function = false;
    size_t blockEnd = 0;
    std::string text = Decode(r, &comment, &opens, &blockEnd, &function);
    if (text.empty()) text = Raw(r);
    if (opens) {
      // A block shows as one only when it ends on a record inside its parent.
      bool nests = boundaries_.count(blockEnd) && (open_.empty() || blockEnd <= open_.back().end);
      if (!nests) {
        const uint8_t* sizeField = d_ + r.end - 2;
        text +=
            std::string(function ? ", " : " ") + "size=" + std::to_string(sizeField[0] | sizeField[1] << 8);
        opens = false;
      }
    }
    Emit(text, open_.size(), comment, &r);
    if (opens) open_.push_back(OpenBlock{blockEnd, function});
  }
  closeAt(tail);
  if (!elided) labelAt(tail);
  for (size_t p = tail; p < size_; p += 16) {
    size_t n16 = size_ - p < 16 ? size_ - p : 16;
    out_ += "  Bytes " + HexBytes(d_ + p, n16) + "\n";
  }
  if (!elided) out_ = ".noend\n" + out_;
  return out_;
}

}  // namespace

std::string QuoteActionString(const uint8_t* text, size_t length) {
  std::string s = "\"";
  for (size_t i = 0; i < length; i++) {
    uint8_t c = text[i];
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          s += static_cast<char>(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          s += buf;
        }
    }
  }
  return s + "\"";
}

std::string Disassemble(const uint8_t* data, size_t size, const DisassembleOptions& options) {
  return Printer(data, size, options).Run();
}
