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

// A picture with alpha, as a map with holes draws it, is its colours: the
// transparent pixels black.
TEST(SixelText, AlphaIsLeftOut) {
  for (const int channels : {1, 3}) {
    Picture picture;
    picture.width = 5;
    picture.height = 7;
    picture.channels = channels;
    for (int i = 0; i < 35; ++i)
      for (int k = 0; k < channels; ++k) picture.pixels.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : 40 * k + i));
    Picture with_alpha = picture;
    with_alpha.channels = channels + 1;
    with_alpha.pixels.clear();
    for (int i = 0; i < 35; ++i) {
      for (int k = 0; k < channels; ++k) with_alpha.pixels.push_back(picture.pixels[static_cast<size_t>(i * channels + k)]);
      with_alpha.pixels.push_back(i % 3 == 0 ? 0 : 255);
    }
    EXPECT_EQ(SixelText(with_alpha), SixelText(picture)) << channels;
  }
}

}  // namespace
