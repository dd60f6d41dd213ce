/*
 * Checks the translation of console bytes for a terminal, using a helper that gives it the largest
 * output it may need and then trims to the returned length.
 */
#include "kit/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Render(const std::string& text) {
  std::string out(text.size() * kRenderedBytesPerByte, '\0');
  out.resize(RenderForTerminal(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

TEST(RenderForTerminal, ControlCodesArePictures) {
  // The explicit length keeps the text from ending at its zero byte.
  EXPECT_EQ(Render(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(Render("\x01\x03\x1b\x7f"), "☺♥←⌂");
  EXPECT_EQ(Render("\x07\x08\r\n"), "\x07\x08\r\n");
  EXPECT_EQ(Render("k\xc3\xa4rtta\xff"), "k\xc3\xa4rtta\xff");
}

}  // namespace
