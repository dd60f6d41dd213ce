/*
 * Checks the formatting by reading the text back out of the buffer of a TextFile that has no
 * descriptor. That works because no test writes enough to cause a flush.
 */
#include "kit/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Format : public testing::Test {
 protected:
  void SetUp() override {
    // On the heap, as the buffer alone takes 64 KB.
    file = std::make_unique<TextFile>();
    PendingIoError = 0;
  }
  // Keeps a code set by a test from reaching tests outside this fixture.
  void TearDown() override { PendingIoError = 0; }
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(file->buffer), file->used);
  }
  std::unique_ptr<TextFile> file;
};

TEST_F(Format, NumbersAreRightAligned) {
  // The widths 3 and -3 lie below the text's length and add nothing; INT32_MIN has no positive
  // int32_t counterpart.
  const struct {
    int32_t value;
    int16_t width;
    const char* text;
  } cases[] = {
      {-42, 6, "   -42"}, {123456, 3, "123456"}, {0, 0, "0"},        {7, -3, "7"},
      {INT32_MIN, 0, "-2147483648"}, {INT32_MAX, 12, "  2147483647"}, {640, 5, "  640"},
  };
  for (const auto& c : cases) {
    file->used = 0;
    WriteNumber(*file, c.value, c.width);
    EXPECT_EQ(Text(), c.text) << c.value << " in " << c.width;
  }
}

TEST_F(Format, PiecesGoStraightIntoTheBuffer) {
  const struct {
    uint32_t value;
    int width;
    const char* text;
  } cases[] = {{0, 0, "0"},         {9, 0, "9"},       {10, 0, "10"},
               {99, 0, "99"},       {100, 0, "100"},   {63876, 0, "63876"},
               {4294967295u, 0, "4294967295"}, {1000000000, 0, "1000000000"},
               {640, 5, "  640"},   {123456, 3, "123456"}, {0, 5, "    0"}};
  for (const auto& c : cases) {
    file->used = 0;
    // More than the longest piece needs, which is "<" and ten digits.
    char* out = BeginPiece(*file, 32);
    ASSERT_NE(out, nullptr);
    // The "<" shows that the blanks go between earlier text and the number, not before both.
    EndPiece(*file, PutDecimal(PutText(out, "<"), c.value, c.width));
    EXPECT_EQ(Text(), std::string("<") + c.text) << c.value;
  }
  PendingIoError = 3;
  EXPECT_EQ(BeginPiece(*file, 10), nullptr);
}

TEST_F(Format, TextIsNeverShortened) {
  WriteText(*file, "0123456789", 4);
  WriteText(*file, "ab", 4);
  WriteChar(*file, 'x', 3);
  WriteChar(*file, 0, 0);
  WriteLineEnd(*file);
  // The zero byte is added as a char, because a string literal would be cut off at it.
  EXPECT_EQ(Text(), std::string("0123456789  ab  x") + '\0' + "\r\n");
}

TEST_F(Format, NothingIsWrittenWhileAnErrorIsPending) {
  PendingIoError = 5;
  WriteText(*file, "lost", 10);
  WriteNumber(*file, 1, 0);
  WriteChar(*file, 'c', 0);
  WriteLineEnd(*file);
  EXPECT_EQ(file->used, 0u);
}

}  // namespace
