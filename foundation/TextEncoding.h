// Movie text under its two rules: UTF-8 for movies of version 6 and later,
// bytes of the system's ANSI code page (possibly double-byte) before that.
// Counting, cutting and comparing by characters, UTF-8 <-> UTF-16 for the
// Basic Multilingual Plane (one unit is one character), byte-order marks,
// conversions through the code-page service, and UTF-16 case mapping.
//
// Every decoder here is bounded: a sequence never runs over the terminating
// NUL nor past a given byte count, and malformed input yields U+FFFD instead of
// failing. New strings come from AllocMem and are freed with FreeMem.
#pragma once
#include <cstddef>
#include <cstdint>

// Encoding codes of loaded text.
enum TextEncodingCode : int32_t {
  kEncodingUtf8 = 0,
  kEncodingUtf16BE = 1,
  kEncodingUtf16LE = 2,
  kEncodingCp1252 = 3,
  kEncodingCp932 = 4,
  kEncodingAnsi = 5,
  kEncodingAnsiDefault = 6,  // also the answer when no byte-order mark is found
};

constexpr char16_t kReplacementChar = 0xFFFD;

// ---- Code page tests (against the current ANSI code page) ----

// True when the current code page has characters longer than one byte. The
// answer is cached for the code page seen last.
bool IsMultibyteCodePage();
// True when the current code page is multibyte and the byte leads a
// double-byte character.
bool IsLeadByte(uint8_t byte);

// ---- Movie text ----

// Length of the UTF-8 sequence that the lead byte starts (1 to 6); a stray
// continuation byte counts as a character of length 1.
int32_t UTF8SequenceLength(uint8_t lead);
// Characters in a NUL-terminated movie text: UTF-8 sequences for version 6 and
// later; below, bytes, or with useDbcs and a multibyte code page, characters
// with a lead and trail byte counting as one.
int32_t TextCharLength(const char* text, int32_t version, bool useDbcs);
// The position count characters further by the same rules (with double-byte
// characters whenever the code page is multibyte); never past the NUL.
const char* TextCharOffset(const char* text, int32_t count, int32_t version);
// New string of count characters from character start; out-of-range start and
// count are clamped, a negative count takes the rest. Null when memory runs
// out.
char* TextSubstring(const char* text, int32_t start, int32_t count, int32_t version, bool useDbcs);
// Compares movie texts by characters: version 6 and later by UTF-16 units;
// below, signed bytes, or with a multibyte code page signed 16-bit character
// values (lead * 256 + trail, single bytes sign-extended).
int32_t CompareText(const char* a, const char* b, int32_t version);

// ---- UTF-8 and UTF-16 ----

// Decodes one character from at most avail bytes and returns the bytes
// consumed (0 only when avail is 0). A sequence takes the length its lead byte
// announces, cut short at a NUL byte or at avail; a cut sequence, a bad
// continuation, an overlong form and any lead of 4 to 6 bytes give U+FFFD.
// Three-byte surrogate forms decode to the surrogate unit.
size_t UTF8DecodeChar(const char* bytes, size_t avail, char16_t* out);
// The same on NUL-terminated bytes.
size_t UTF8DecodeChar(const char* bytes, char16_t* out);
// Encodes one unit (surrogates one by one, as three bytes) into [out, limit);
// returns the bytes written, 0 when they do not fit.
size_t UTF8EncodeChar(char16_t unit, char* out, const char* limit);
// With a null out: the bytes n units need. Otherwise encodes them into size
// bytes and adds a NUL when there is room; when a unit does not fit, out gets
// an empty text and the result is 0.
size_t WideToUTF8Buffer(const char16_t* units, size_t n, char* out, size_t size);
// With a null out: the units the n bytes decode to. Otherwise decodes into at
// most size units, the last of them a NUL; a sequence that runs past the n
// bytes ends the text there. Returns the units written before the NUL.
size_t UTF8ToWideBuffer(const char* bytes, size_t n, char16_t* out, size_t size);
// New NUL-terminated units decoded from a C string; null or "" gives a new
// empty string. Null when memory runs out.
char16_t* UTF8ToWide(const char* text);
// New UTF-8 text from NUL-terminated units, swapping the bytes of each unit
// first when swapBytes is set; null or empty gives a new "". Null on failure.
char* WideToUTF8(const char16_t* units, bool swapBytes);

// Encoding code named by a byte-order mark at the start of len bytes: FE FF 1,
// FF FE 2, EF BB BF 0, anything else (and null, or fewer than two bytes) 6.
int32_t DetectTextEncoding(const char* text, size_t len);
// New UTF-8 text from len bytes in the given encoding: 0 copies, 1 and 2 read
// byte pairs as UTF-16 (an odd last byte is dropped) up to a NUL unit, 3 to 6
// go through the code-page service. A byte-order mark is converted with the
// text. An empty text, a failed conversion or an unknown code give a new "".
char* ConvertTextToUTF8(const char* text, size_t len, int32_t code);
// Text arriving for a movie: null for null; below version 6 a copy of the
// bytes (up to a NUL); else ConvertTextToUTF8.
char* ConvertMovieTextIn(const char* text, size_t len, int32_t version, int32_t code);
// Text leaving a movie: null for null; above version 5 a copy; else UTF-8 is
// converted to the ANSI code page. codePageFlag is accepted and unused.
char* ConvertMovieTextOut(const char* text, int32_t version, int32_t codePageFlag);
// ASCII text is copied. Otherwise, with takeAsUtf8 the text is UTF-8 and goes
// out through ConvertMovieTextOut; without, it is code-page text and comes in
// through ConvertMovieTextIn with code 6. Null text or a failure gives a new "".
char* ConvertTextEncoding(const char* text, int32_t version, bool takeAsUtf8);
// True for null; false when any byte has bit 7 set.
bool IsAsciiText(const char* text);

// ---- 16-bit unit strings ----

size_t WideStrLen(const char16_t* s);
// Copies with the NUL; returns dst.
char16_t* WideStrCopy(char16_t* dst, const char16_t* src);
// Appends with the NUL; returns dst.
char16_t* WideStrCat(char16_t* dst, const char16_t* src);
// Copies n units and adds no NUL.
void WideStrCopyN(char16_t* dst, const char16_t* src, size_t n);
// Difference of the first differing units as unsigned values; 0 when equal.
int32_t WideStrCompare(const char16_t* a, const char16_t* b);

// ---- Case mapping ----

// One entry of a case table: a unit and the unit it maps to.
struct CasePair {
  char16_t from;
  char16_t to;
};
// The simple one-to-one case mappings of the BMP as they stood in Unicode
// 3.1, sorted by from (CaseTables.cpp, written by tools/gen-case-tables).
constexpr size_t kUpperCaseCount = 707;
constexpr size_t kLowerCaseCount = 697;
extern const CasePair kUpperCaseTable[kUpperCaseCount];
extern const CasePair kLowerCaseTable[kLowerCaseCount];

// The mapped unit when the table has one, else the unit itself.
char16_t UnicodeToUpper(char16_t unit);
char16_t UnicodeToLower(char16_t unit);
// Map every unit of a NUL-terminated string in place.
void WideStrToUpper(char16_t* s);
void WideStrToLower(char16_t* s);
