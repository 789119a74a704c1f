#include "tools/moviebuild/Opcodes.h"

#include <array>

namespace {

using F = OperandForm;

constexpr OpcodeInfo kTable[] = {
    {0x00, "End", F::kNone, 0},
    {0x04, "NextFrame", F::kNone, 0},
    {0x05, "PrevFrame", F::kNone, 0},
    {0x06, "Play", F::kNone, 0},
    {0x07, "Stop", F::kNone, 0},
    {0x08, "ToggleQuality", F::kNone, 0},
    {0x09, "StopSounds", F::kNone, 0},
    {0x0A, "Add", F::kNone, 0x2022},
    {0x0B, "Subtract", F::kNone, 0x2022},
    {0x0C, "Multiply", F::kNone, 0x2022},
    {0x0D, "Divide", F::kNone, 0x2022},
    {0x0E, "Equals", F::kNone, 0x1022},
    {0x0F, "Less", F::kNone, 0x1022},
    {0x10, "And", F::kNone, 0x1011},
    {0x11, "Or", F::kNone, 0x1011},
    {0x12, "Not", F::kNone, 0x1001},
    {0x13, "StringEquals", F::kNone, 0x1033},
    {0x14, "StringLength", F::kNone, 0x2003},
    {0x15, "StringExtract", F::kNone, 0x4322},
    {0x17, "Pop", F::kNone, 0x0004},
    {0x18, "ToInteger", F::kNone, 0x2002},
    {0x1C, "GetVariable", F::kNone, 0x4003},
    {0x1D, "SetVariable", F::kNone, 0x0034},
    {0x20, "SetTarget2", F::kNone, 0x0003},
    {0x21, "StringAdd", F::kNone, 0x4033},
    {0x22, "GetProperty", F::kNone, 0x4032},
    {0x23, "SetProperty", F::kNone, 0x0324},
    {0x24, "CloneSprite", F::kNone, 0x0332},
    {0x25, "RemoveSprite", F::kNone, 0x0003},
    {0x26, "Trace", F::kNone, 0x0003},
    {0x27, "StartDrag", F::kNone, 0x0223},
    {0x28, "EndDrag", F::kNone, 0},
    {0x29, "StringLess", F::kNone, 0x1033},
    {0x30, "RandomNumber", F::kNone, 0x2002},
    {0x31, "MBStringLength", F::kNone, 0x2003},
    {0x32, "CharToAscii", F::kNone, 0x2003},
    {0x33, "AsciiToChar", F::kNone, 0x4002},
    {0x34, "GetTime", F::kNone, 0x2000},
    {0x35, "MBStringExtract", F::kNone, 0x4322},
    {0x36, "MBCharToAscii", F::kNone, 0x2003},
    {0x37, "MBAsciiToChar", F::kNone, 0x4002},
    // Pushes the last numeric result; it has no name of its own.
    {0x38, nullptr, F::kNone, 0x2000},
    {0x3A, "Delete", F::kNone, 0x1043},
    {0x3B, "Delete2", F::kNone, 0x1003},
    {0x3C, "DefineLocal", F::kNone, 0x0034},
    {0x3D, "CallFunction", F::kNone, 0x0023},
    {0x3E, "Return", F::kNone, 0},
    {0x3F, "Modulo", F::kNone, 0x2022},
    {0x40, "NewObject", F::kNone, 0x0023},
    {0x41, "DefineLocal2", F::kNone, 0x0003},
    {0x42, "InitArray", F::kNone, 0x4002},
    {0x43, "InitObject", F::kNone, 0x4002},
    {0x44, "TypeOf", F::kNone, 0x4004},
    {0x45, "TargetPath", F::kNone, 0x4004},
    {0x46, "Enumerate", F::kNone, 0x0003},
    {0x47, "Add2", F::kNone, 0x2066},
    {0x48, "Less2", F::kNone, 0x1055},
    // Below version 6 the interpreter uses 0x1055 instead.
    {0x49, "Equals2", F::kNone, 0x1044},
    {0x4A, "ToNumber", F::kNone, 0x2002},
    {0x4B, "ToString", F::kNone, 0x4003},
    {0x4C, "PushDuplicate", F::kNone, 0x4000},
    {0x4D, "StackSwap", F::kNone, 0x0044},
    {0x4E, "GetMember", F::kNone, 0x4043},
    {0x4F, "SetMember", F::kNone, 0x0434},
    {0x50, "Increment", F::kNone, 0x2002},
    {0x51, "Decrement", F::kNone, 0x2002},
    {0x52, "CallMethod", F::kNone, 0x0243},
    {0x53, "NewMethod", F::kNone, 0x0243},
    {0x54, "InstanceOf", F::kNone, 0x1044},
    {0x55, "Enumerate2", F::kNone, 0x0004},
    {0x60, "BitAnd", F::kNone, 0x2022},
    {0x61, "BitOr", F::kNone, 0x2022},
    {0x62, "BitXor", F::kNone, 0x2022},
    {0x63, "BitLShift", F::kNone, 0x2022},
    {0x64, "BitRShift", F::kNone, 0x2022},
    {0x65, "BitURShift", F::kNone, 0x2022},
    {0x66, "StrictEquals", F::kNone, 0x1044},
    {0x67, "Greater", F::kNone, 0x1055},
    {0x68, "StringGreater", F::kNone, 0x1033},
    {0x81, "GotoFrame", F::kU16, 0},
    {0x83, "GetURL", F::kTwoStrings, 0},
    {0x87, "StoreRegister", F::kByte, 0},
    {0x88, "ConstantPool", F::kConstantPool, 0},
    {0x89, "StrictMode", F::kByte, 0},
    {0x8A, "WaitForFrame", F::kWaitForFrame, 0},
    {0x8B, "SetTarget", F::kString, 0},
    {0x8C, "GotoLabel", F::kString, 0},
    {0x8D, "WaitForFrame2", F::kSkipCount, 0x0003},
    {0x94, "With", F::kBlockSize, 0x0004},
    {0x96, "Push", F::kPush, 0x4000},
    {0x99, "Jump", F::kBranch, 0},
    {0x9A, "GetURL2", F::kByte, 0},
    {0x9B, "DefineFunction", F::kFunction, 0},
    {0x9D, "If", F::kBranch, 0x0001},
    {0x9E, "Call", F::kNone, 0x0003},
    {0x9F, "GotoFrame2", F::kGotoFrame2, 0x0003},
};

constexpr int kCount = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));

const std::array<const OpcodeInfo*, 256>& ByCode() {
  static const std::array<const OpcodeInfo*, 256> index = [] {
    std::array<const OpcodeInfo*, 256> a{};
    for (const OpcodeInfo& info : kTable) a[info.code] = &info;
    return a;
  }();
  return index;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

const OpcodeInfo* FindOpcode(uint8_t code) {
  return ByCode()[code];
}

const OpcodeInfo* FindOpcodeByName(std::string_view mnemonic) {
  for (const OpcodeInfo& info : kTable) {
    if (!info.mnemonic) continue;
    std::string_view name(info.mnemonic);
    if (name.size() != mnemonic.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; i++) same = Lower(name[i]) == Lower(mnemonic[i]);
    if (same) return &info;
  }
  return nullptr;
}

const OpcodeInfo* OpcodeTable(int* count) {
  *count = kCount;
  return kTable;
}
