// The URL requests that scripts made, kept in order (with copies of their
// texts) until the network layer takes them.
#pragma once
#include <cstdint>

#include "script/Interpreter.h"

class ScriptURLQueue {
 public:
  struct Record {
    char* url;
    char* target;
    char* postData;  // null: none
    int32_t flags;
    Record* next;
  };

  ScriptURLQueue() = default;
  ScriptURLQueue(const ScriptURLQueue&) = delete;
  ScriptURLQueue& operator=(const ScriptURLQueue&) = delete;
  ~ScriptURLQueue() { Clear(); }

  // False without memory (the request is then lost).
  bool Add(const ScriptURLRequest& request);
  // The oldest request, or null; the caller frees it with Free.
  Record* Take();
  static void Free(Record* record);
  void Clear();
  Record* Head() const { return head_; }
  int32_t Count() const { return count_; }

 private:
  Record* head_ = nullptr;
  Record* tail_ = nullptr;
  int32_t count_ = 0;
};
