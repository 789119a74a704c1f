// Helpers the instruction files share. Internal to the interpreter.
#pragma once
#include <cstdint>

struct ActionFrame;
class ScriptObject;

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
