// Reading a button definition: its state records (which character each
// state shows, at which layer, with which transforms), its condition-action
// lists and its sound slots. Every read is bounded by the definition's data;
// a record or list that runs past it ends the walk.
//
// The button entry's data start after the button id: for DefineButton2 with
// the flags byte (bit 0: tracks as a menu) and the u16 action offset
// (counted from the offset field), then the records; for DefineButton the
// records, a zero byte and the actions. The DefineButtonCxform and
// DefineButtonSound bodies likewise start after their button id.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/SoundInfo.h"
#include "movie/StreamReader.h"

struct Character;

constexpr int32_t kTagDefineButton = 7;
constexpr int32_t kTagDefineButton2 = 34;

struct ButtonRecord {
  uint8_t stateMask = 0;  // 1 up, 2 over, 4 down, 8 hit area
  uint16_t characterId = 0;
  uint16_t layer = 0;
  Matrix matrix{};
  ColorTransform colorTransform{};
};

class ButtonRecordReader {
 public:
  explicit ButtonRecordReader(const Character& button);
  // The next record; false at the end of the list or when the record is cut
  // off by the end of the data.
  bool Next(ButtonRecord& out);
  // Tracks as a menu (DefineButton2 flag).
  bool Menu() const { return menu_; }
  // The list ended at its zero byte (not at a cut-off record).
  bool EndedAtZero() const { return endedAtZero_; }
  // Offset in the data after the last byte read.
  uint32_t Position() const { return static_cast<uint32_t>(reader_.Position()); }

 private:
  StreamReader reader_;
  StreamReader cxform_;
  bool hasCxform_ = false;
  bool alpha_ = false;
  bool menu_ = false;
  bool done_ = false;
  bool endedAtZero_ = false;
  uint32_t recordsEnd_ = 0;
};

// One condition-action list of a button.
struct ButtonActions {
  uint16_t conditions = 0;  // bit n: transition n
  const uint8_t* action = nullptr;
  const uint8_t* actionEnd = nullptr;
};

// Walks the condition-action lists of a DefineButton2 (or the one list of a
// DefineButton, reported with the release condition only).
class ButtonActionReader {
 public:
  explicit ButtonActionReader(const Character& button);
  bool Next(ButtonActions& out);

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  bool done_ = true;
  bool single_ = false;
};

// The state mask of a button state (1 up, 2 over, 3 down, 4 down outside).
uint8_t ButtonStateMask(int32_t state);

// The sound slot of a DefineButtonSound body: false when the slot has no
// sound (id 0) or the body is cut off.
bool ReadButtonSound(const uint8_t* body, uint32_t length, int32_t slot, uint16_t* soundId, SoundInfo* info);
