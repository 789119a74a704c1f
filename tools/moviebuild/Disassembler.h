// Turns action bytes back into the assembler's text form, mainly so a failing
// test can show what a list holds. The output assembles (AssembleText) to the
// same bytes: records whose data does not decode exactly are shown as
// "Op 0xNN <hex>", a truncated tail as "Bytes", blocks whose sizes do not end
// on a record boundary keep their size=N, and the final opcode 0 is left
// implicit (".noend" when the list has none).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DisassembleOptions {
  // Appends each record's offset as a comment.
  bool offsets = false;
};

std::string Disassemble(const uint8_t* data, size_t size, const DisassembleOptions& options = {});
inline std::string Disassemble(const std::vector<uint8_t>& bytes, const DisassembleOptions& options = {}) {
  return Disassemble(bytes.data(), bytes.size(), options);
}

// A quoted string with the escapes the assembler reads.
std::string QuoteActionString(const uint8_t* text, size_t length);
