// Helpers the instruction files share. Internal to the interpreter.
#pragma once
#include <cstdint>
#include <cstring>

struct ActionFrame;
class ScriptObject;

// The numbers of Push entries, read from their little-endian bytes.
inline uint32_t PushedWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24);
}
inline int32_t PushedInteger(const uint8_t* p) {
  return static_cast<int32_t>(PushedWord(p));
}
inline float PushedSingle(const uint8_t* p) {
  const uint32_t bits = PushedWord(p);
  float single;
  std::memcpy(&single, &bits, 4);
  return single;
}
// Two little-endian words, the high word first.
inline double PushedDouble(const uint8_t* p) {
  const uint64_t bits = (uint64_t{PushedWord(p)} << 32) | PushedWord(p + 4);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Truncation toward zero to 64 bits (NaN and magnitudes of 2^63 and above
// give 0), keeping the low 32 bits as a signed integer.
int32_t ScriptToInt(double d);
// The result becomes a string of the running version.
void SetResultText(ActionFrame& f, const char* text);
// As SetResultText, then frees the text (null leaves the result undefined).
void TakeResultText(ActionFrame& f, char* text);
// New text a followed by b, null without memory.
char* ConcatTexts(const char* a, const char* b);
// ToInt of a count taken from the stack, at most the stack's depth.
int32_t ClampedCount(ActionFrame& f, double count);
// A NUL-terminated text in the record's data from offset, null when it is
// not terminated inside the data; *after gets the offset past its NUL.
const char* DataText(ActionFrame& f, uint32_t offset, uint32_t* after);
void IntToDecimal(int32_t n, char out[16]);
// Gives the object the constructor and prototype of a _global class.
void AttachBuiltinClass(ActionFrame& f, ScriptObject* object, const char* className, bool version6Only);

// In InstructionsClip.cpp: GetURL and GetURL2; WaitForFrame2, Call and
// GotoFrame2.
void RunGetURL(ActionFrame& f);
void RunFrameInstruction(ActionFrame& f);
// In FunctionCall.cpp.
void RunDefineFunction(ActionFrame& f);
