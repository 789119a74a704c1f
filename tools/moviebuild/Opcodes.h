// The script instruction table the assembler and disassembler share: for each
// opcode its mnemonic, the shape of its operand data and its operand
// descriptor (what the interpreter pops and pushes around it). Opcodes below
// 0x80 carry no data; from 0x80 every record has a u16 length and that many
// data bytes, whatever the instruction.
#pragma once
#include <cstdint>
#include <string_view>

// How an instruction's data is laid out (the bytes after the u16 length).
enum class OperandForm : uint8_t {
  kNone,          // no data
  kU16,           // u16 (GotoFrame frame)
  kByte,          // one byte (register, flag byte)
  kString,        // one NUL-terminated text
  kTwoStrings,    // two NUL-terminated texts (URL, target)
  kConstantPool,  // u16 count, that many NUL-terminated texts
  kWaitForFrame,  // u16 frame, byte skip count
  kSkipCount,     // byte skip count
  kBlockSize,     // u16 size of the block that follows (With)
  kPush,          // typed entries up to the end of the data
  kBranch,        // s16 offset from the next action
  kFunction,      // name, u16 parameter count, names, u16 body size
  kGotoFrame2,    // flag byte, u16 scene bias when flag bit 1 is set
};

struct OpcodeInfo {
  uint8_t code;
  const char* mnemonic;  // null for the one instruction without a name
  OperandForm form;
  // Operand kinds in bits 0-11 (the top value's kind lowest), result kind in
  // bits 12-14; 0 for instructions that handle their own stack work.
  uint16_t descriptor;
};

// Push entry types (PushTypes::kDouble).
namespace PushTypes {
enum Type : uint8_t {
  kString = 0,
  kFloat = 1,
  kNull = 2,
  kUndefined = 3,
  kRegister = 4,
  kBoolean = 5,
  kDouble = 6,
  kInt = 7,
  kPool8 = 8,
  kPool16 = 9,
};
}  // namespace PushTypes

// Every named opcode, for writing records by code (Ops::kAdd), kept in a
// namespace so the short names stay clear of the interpreter's own.
namespace Ops {
enum Code : uint8_t {
  kEnd = 0x00,
  kNextFrame = 0x04,
  kPrevFrame = 0x05,
  kPlay = 0x06,
  kStop = 0x07,
  kToggleQuality = 0x08,
  kStopSounds = 0x09,
  kAdd = 0x0A,
  kSubtract = 0x0B,
  kMultiply = 0x0C,
  kDivide = 0x0D,
  kEquals = 0x0E,
  kLess = 0x0F,
  kAnd = 0x10,
  kOr = 0x11,
  kNot = 0x12,
  kStringEquals = 0x13,
  kStringLength = 0x14,
  kStringExtract = 0x15,
  kPop = 0x17,
  kToInteger = 0x18,
  kGetVariable = 0x1C,
  kSetVariable = 0x1D,
  kSetTarget2 = 0x20,
  kStringAdd = 0x21,
  kGetProperty = 0x22,
  kSetProperty = 0x23,
  kCloneSprite = 0x24,
  kRemoveSprite = 0x25,
  kTrace = 0x26,
  kStartDrag = 0x27,
  kEndDrag = 0x28,
  kStringLess = 0x29,
  kRandomNumber = 0x30,
  kMBStringLength = 0x31,
  kCharToAscii = 0x32,
  kAsciiToChar = 0x33,
  kGetTime = 0x34,
  kMBStringExtract = 0x35,
  kMBCharToAscii = 0x36,
  kMBAsciiToChar = 0x37,
  kDelete = 0x3A,
  kDelete2 = 0x3B,
  kDefineLocal = 0x3C,
  kCallFunction = 0x3D,
  kReturn = 0x3E,
  kModulo = 0x3F,
  kNewObject = 0x40,
  kDefineLocal2 = 0x41,
  kInitArray = 0x42,
  kInitObject = 0x43,
  kTypeOf = 0x44,
  kTargetPath = 0x45,
  kEnumerate = 0x46,
  kAdd2 = 0x47,
  kLess2 = 0x48,
  kEquals2 = 0x49,
  kToNumber = 0x4A,
  kToString = 0x4B,
  kPushDuplicate = 0x4C,
  kStackSwap = 0x4D,
  kGetMember = 0x4E,
  kSetMember = 0x4F,
  kIncrement = 0x50,
  kDecrement = 0x51,
  kCallMethod = 0x52,
  kNewMethod = 0x53,
  kInstanceOf = 0x54,
  kEnumerate2 = 0x55,
  kBitAnd = 0x60,
  kBitOr = 0x61,
  kBitXor = 0x62,
  kBitLShift = 0x63,
  kBitRShift = 0x64,
  kBitURShift = 0x65,
  kStrictEquals = 0x66,
  kGreater = 0x67,
  kStringGreater = 0x68,
  kGotoFrame = 0x81,
  kGetURL = 0x83,
  kStoreRegister = 0x87,
  kConstantPool = 0x88,
  kStrictMode = 0x89,
  kWaitForFrame = 0x8A,
  kSetTarget = 0x8B,
  kGotoLabel = 0x8C,
  kWaitForFrame2 = 0x8D,
  kWith = 0x94,
  kPush = 0x96,
  kJump = 0x99,
  kGetURL2 = 0x9A,
  kDefineFunction = 0x9B,
  kIf = 0x9D,
  kCall = 0x9E,
  kGotoFrame2 = 0x9F,
};
}  // namespace Ops

// The entry of an opcode, or null when the opcode has no operation. Opcode 0
// has an entry named "End" (it ends the list).
const OpcodeInfo* FindOpcode(uint8_t code);
// Looks a mnemonic up, ASCII case-insensitively.
const OpcodeInfo* FindOpcodeByName(std::string_view mnemonic);
// Every entry, in opcode order.
const OpcodeInfo* OpcodeTable(int* count);
