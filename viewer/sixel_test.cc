#include "viewer/sixel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Picture Gray(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = 1;
  picture.pixels.assign(static_cast<size_t>(width) * height, 0);
  return picture;
}

// Two bands of six rows: each colour's sixels in a line of their own, the
// empty sixels at a line's end left out.
TEST(SixelText, GrayBandsByColour) {
  Picture picture = Gray(3, 7);
  picture.pixels[2] = 255;
  const std::string text = SixelText(picture);
  EXPECT_EQ(text.substr(0, 39), "\x1bP0;1;0q\"1;1;3;7#0;2;0;0;0#1;2;0;0;0#2;");
  const std::string end = "#255;2;100;100;100#0~~}$#255??@-#0@@@-\x1b\\\r\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(SixelText, RunsAreRepeated) {
  Picture picture = Gray(9, 1);
  const std::string text = SixelText(picture);
  EXPECT_NE(text.find("#0!9@-\x1b\\"), std::string::npos) << text.substr(text.size() - 20);
}

// Each colour of a picture of few colours is an entry of its own, exact.
TEST(SixelText, ColourPaletteEnds) {
  Picture picture;
  picture.width = 4;
  picture.height = 4;
  picture.channels = 3;
  picture.pixels.assign(4 * 4 * 3, 255);
  for (size_t i = 0; i < 12; ++i) picture.pixels[i] = 0;
  const std::string text = SixelText(picture);
  EXPECT_EQ(text.substr(0, 44), "\x1bP0;1;0q\"1;1;4;4#0;2;0;0;0#1;2;100;100;100#0");
  EXPECT_NE(text.find("#0!4@$#1!4M-\x1b\\"), std::string::npos) << text.substr(text.size() - 40);
}

}  // namespace
