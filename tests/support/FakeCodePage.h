// A code-page service for tests, with no system behind it: a settable ANSI
// code page that is either 1252 (single-byte) or 932 (double-byte, lead bytes
// 81-9F and E0-FC). Conversions are table-driven and cover only what tests
// need: all of 1252, and for 932 ASCII, the half-width katakana A1-DF and the
// double-byte characters listed in FakeCodePage.cpp. Any other byte or pair of
// 932, and a lead byte without its trail, decodes to U+30FB (the page's
// default character); a character the page cannot hold encodes as '?'. Any
// page other than 932 behaves as 1252.
#pragma once
#include <cstdint>

#include "foundation/CodePageService.h"

class FakeCodePage : public CodePageService {
 public:
  explicit FakeCodePage(uint32_t acp = 1252) : acp_(acp) {}

  void SetACP(uint32_t acp) { acp_ = acp; }

  uint32_t GetACP() override { return acp_; }
  uint32_t MaxCharSize(uint32_t codePage) override;
  bool IsDBCSLeadByte(uint8_t byte) override;
  char* MultiByteToUtf8(const char* text, size_t len, int kind) override;
  char* Utf8ToAnsi(const char* text, size_t len) override;

  // Lead bytes of code page 932, whatever the current page.
  static bool Is932LeadByte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }

 private:
  uint32_t acp_;
};

// Installs a FakeCodePage for the lifetime of a scope and restores the
// previous service after it.
class ScopedFakeCodePage {
 public:
  explicit ScopedFakeCodePage(uint32_t acp = 1252);
  ~ScopedFakeCodePage();
  ScopedFakeCodePage(const ScopedFakeCodePage&) = delete;
  ScopedFakeCodePage& operator=(const ScopedFakeCodePage&) = delete;

  FakeCodePage& fake() { return fake_; }

 private:
  FakeCodePage fake_;
  CodePageService* previous_;
};
