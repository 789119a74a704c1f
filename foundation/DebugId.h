// The 16-byte identifier that ties a movie to its debug information; compared
// as raw bytes.
#pragma once
#include <cstdint>
#include <cstring>

struct DebugId {
  int32_t words[4] = {0, 0, 0, 0};

  DebugId() = default;
  DebugId(const DebugId& other) { Set(other); }
  DebugId& operator=(const DebugId& other) {
    Set(other);
    return *this;
  }

  void Set(const DebugId& other) {
    if (&other != this) std::memcpy(words, other.words, sizeof(words));
  }
  void Copy(const DebugId& other) { Set(other); }
  bool Equals(const DebugId& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }
  bool NotEquals(const DebugId& other) const { return !Equals(other); }
  bool operator==(const DebugId& other) const { return Equals(other); }
};

static_assert(sizeof(DebugId) == 16, "a debug id is 16 bytes");
