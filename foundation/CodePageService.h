// What the core asks of the system about its ANSI code page: which page it is,
// whether a byte leads a double-byte character, and conversions to and from
// UTF-8. The host implements it over the system; tests use a small fake.
#pragma once
#include <cstddef>
#include <cstdint>

class CodePageService {
public:
  virtual ~CodePageService() = default;
  // The system's current ANSI code page (1252, 932, ...).
  virtual uint32_t GetACP() = 0;
  // Longest character of the page in bytes; 0 when the page is unknown.
  virtual uint32_t MaxCharSize(uint32_t codePage) = 0;
  // True when the byte leads a double-byte character of the current page.
  virtual bool IsDBCSLeadByte(uint8_t byte) = 0;
  // Converts len bytes of 8-bit text to UTF-8. kind 3 is code page 1252,
  // kind 4 code page 932, kinds 5 and 6 the current page; any other kind gives
  // an empty text. The result is NUL-terminated, from AllocMem (free it with
  // FreeMem); null only when memory runs out.
  virtual char* MultiByteToUtf8(const char* text, size_t len, int kind) = 0;
  // Converts len bytes of UTF-8 to the current page; an empty text when the
  // conversion fails. Same ownership as above.
  virtual char* Utf8ToAnsi(const char* text, size_t len) = 0;
};

// The installed service; until the host installs one, a built-in code page
// 1252 service.
CodePageService& GetCodePageService();
// Installs a service (null restores the built-in one). The caller keeps
// ownership.
void SetCodePageService(CodePageService* service);
