// The state of one running action list, shared by the dispatch loop
// (Interpreter.cpp) and the instructions (Instructions*.cpp, FunctionCall.cpp).
// Internal to the interpreter.
#pragma once
#include <cstdint>

#include "script/Interpreter.h"

struct QueuedAction;

// ActionFrame::stop values.
enum : int32_t {
  kStopNone = -1,
  kStopDone = 0,    // end the list as at opcode 0
  kStopCalled = 1,  // a call pushed a context that must run now
  kStopReturn = 2,  // Return
};

struct ActionFrame {
  Interpreter* vm;
  ScriptPlayer* player;
  ActionHost* host;
  ScriptContext* context;
  QueuedAction* entry;
  // The bytes the list may occupy; records and jumps outside end the list.
  const uint8_t* listStart;
  const uint8_t* listEnd;
  // The record being run: where it starts, its data and where the next begins.
  const uint8_t* record;
  const uint8_t* data;
  uint32_t length;
  const uint8_t* next;
  uint8_t opcode;
  // The action's timeline: SetTarget's while in force, else the entry's target.
  Timeline* timeline;
  int32_t version;
  // Actions still to skip (WaitForFrame).
  int32_t skipCount;
  // Why the list must stop after this action (Interpreter::ListEnd), -1 to go on.
  int32_t stop;

  // Operands popped by the descriptor, top value first: the value (or its
  // primitive for kinds 5 and 6) and its conversion.
  ScriptAtom value[3];
  double number[3];
  int32_t boolean[3];
  const char* text[3];
  // The text is the loop's to free (else it is borrowed from a kept string).
  bool ownText[3];
  // What the instruction leaves for the loop to push by the result kind.
  ScriptAtom result;
  int32_t resultKind;

  // Takes the jump: the next position moves by offset (a target outside the
  // list ends it).
  void Branch(int32_t offset);
};

// Runs the operation of one instruction (the operands already popped).
void ExecuteInstruction(ActionFrame& f);
// Push (0x96): its entries onto the stack.
void RunPush(ActionFrame& f);
// SetMember (0x4F) on the popped operands.
void RunSetMember(ActionFrame& f);
// The object an operand stands for (primitives by their wrapper), or null.
ScriptObject* ToObject(ActionFrame& f, ScriptAtom* atom);
// The timeline instructions of opcodes 0x04-0x07, 0x81, 0x8A and 0x8C.
void ExecuteTimelineInstruction(ActionFrame& f);
