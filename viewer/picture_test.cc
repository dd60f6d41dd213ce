/*
 * Checks the drawing of maps and the writing of PNG files against levels worked out by hand and
 * against libpng's own reader. MapOf builds a map from a function of x and y, and the drawing
 * tests compare single pixels, whole pictures or shades of planes with known slopes. The PngFile
 * fixture gives each test a temporary file, which WritePng fills through the descriptor and Decode
 * reads back by its path.
 */
#include "viewer/picture.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit/plane.h"
#include "viewer/png_file.h"

namespace {

using Map = std::vector<uint8_t>;

// The cast keeps the low eight bits, so a height of 300 is stored as 44; a function that leaves 0
// to 255 wraps instead of saturating.
Map MapOf(const std::function<int(int x, int y)>& height) {
  Map map(kMapBytes);
  for (int y = 0; y < kMapHeight; ++y)
    for (int x = 0; x < kMapWidth; ++x) map[kMapWidth * y + x] = static_cast<uint8_t>(height(x, y));
  return map;
}

// A map with some of everything: ramps, steps and noise.
Map MixedMap() {
  // Depends on x and y alone, so every call gives the same map and a failure repeats.
  return MapOf([](int x, int y) { return (x * 7 + y * 13 + (x * y) % 29) % 256; });
}

TEST(StyleFromWord, KnowsTheThreeWordsInAnyCase) {
  const struct {
    const char* word;
    Style style;
  } accepted[] = {{"screen", Style::kScreen}, {"gray", Style::kGray},   {"shade", Style::kShade},
                  {"SCREEN", Style::kScreen}, {"Gray", Style::kGray},   {"sHaDe", Style::kShade}};
  for (const auto& c : accepted) {
    Style style = Style::kScreen;
    // Starts from a style other than the expected one, so that a match that forgets to write style
    // fails.
    if (c.style == Style::kScreen) style = Style::kShade;
    EXPECT_TRUE(StyleFromWord(c.word, style)) << c.word;
    EXPECT_EQ(style, c.style) << c.word;
  }
  // Near misses: a longer word, a prefix, stray spaces. Byte 0xC1 is the letter A with its top bit
  // set, which a comparison that masks that bit would take for gray.
  for (const char* word : {"", "grey", "shaded", "scree", "gray ", " gray", "1", "gr\xc1y"}) {
    Style style = Style::kGray;
    EXPECT_FALSE(StyleFromWord(word, style)) << word;
  }
}

TEST(EightBitComponent, ScalesAndRounds) {
  const struct {
    uint8_t six_bit, eight_bit;
  } cases[] = {{0, 0}, {1, 4}, {2, 8}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& c : cases) EXPECT_EQ(EightBitComponent(c.six_bit), c.eight_bit) << int(c.six_bit);
}

TEST(DrawPicture, ScreenShowsTheHeightPalette) {
  const struct {
    // The nonzero heights fit a six-bit component of (height - 1) / 4, widened by
    // EightBitComponent: 128 gives 31 and then 125, 253 gives 63 and then 255.
    uint8_t height, red;  // green is red, blue is 0
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 4}, {128, 125}, {252, 251}, {253, 255}, {255, 255}};
  Map map(kMapBytes, 0);
  // The heights go into the first cells of the top row, so at scale 1 cell i is the pixel at byte
  // 3 * i.
  for (size_t i = 0; i < std::size(cases); ++i) map[i] = cases[i].height;
  // Whatever the palette held before, entry 0 is drawn black.
  SetRGB(0, 63, 63, 63);
  // Height 1 is expected to be black too, whatever is set for its entry here.
  SetRGB(1, 63, 0, 63);
  const Picture picture = DrawPicture(map.data(), Style::kScreen, 1);
  ASSERT_EQ(picture.channels, 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const uint8_t* pixel = &picture.pixels[3 * i];
    EXPECT_EQ(pixel[0], cases[i].red) << int(cases[i].height);
    EXPECT_EQ(pixel[1], cases[i].red) << int(cases[i].height);
    EXPECT_EQ(pixel[2], 0) << int(cases[i].height);
  }
}

TEST(DrawPicture, GrayIsTheMapItself) {
  const Map map = MixedMap();
  const Picture picture = DrawPicture(map.data(), Style::kGray, 1);
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 200);
  EXPECT_EQ(picture.channels, 1);
  // Comparing the whole vectors also checks the size: one byte per cell, with no padding between
  // rows.
  EXPECT_EQ(picture.pixels, map);
}

// Every pixel of a scaled picture is the pixel of its cell at scale 1.
TEST(DrawPicture, EachCellIsAScaleByScaleBlock) {
  const Map map = MixedMap();
  for (const Style style : {Style::kScreen, Style::kGray, Style::kShade}) {
    const Picture one = DrawPicture(map.data(), style, 1);
    for (int scale = kMinScale; scale <= kMaxScale; ++scale) {
      const Picture picture = DrawPicture(map.data(), style, scale);
      ASSERT_EQ(picture.width, 320 * scale);
      ASSERT_EQ(picture.height, 200 * scale);
      ASSERT_EQ(picture.channels, one.channels);
      // The sizes are asserted, not just expected, because the loops below index pixels by them.
      ASSERT_EQ(picture.pixels.size(), size_t{64000} * scale * scale * one.channels);
      // Mismatches are counted, so that a broken scale gives one message and not one for each
      // sample.
      int wrong = 0;
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          for (int c = 0; c < one.channels; ++c) {
            const size_t at = (size_t{320} * scale * y + x) * one.channels + c;
            // Integer division finds the cell of a pixel: at scale 3 in gray, pixel (7, 5) at
            // index 4807 belongs to cell (2, 1) at index 322.
            const size_t cell = (size_t{320} * (y / scale) + x / scale) * one.channels + c;
            wrong += picture.pixels[at] != one.pixels[cell];
          }
      EXPECT_EQ(wrong, 0) << "style " << int(style) << " scale " << scale;
    }
  }
}

// With no slope only the light's up component counts: 1 + 254 * 0.7071 = 180.6, rounded to 181 at
// any height. The border cells agree because their missing neighbours repeat them.
TEST(DrawPicture, ShadeOfAFlatMapIsUniform) {
  for (const int level : {0, 77, 255}) {
    const Map map(kMapBytes, static_cast<uint8_t>(level));
    const Picture picture = DrawPicture(map.data(), Style::kShade, 2);
    EXPECT_EQ(picture.pixels, std::vector<uint8_t>(picture.pixels.size(), 181)) << level;
  }
}

// Planes lit from the north-west at 45 degrees: 1 + 254 cos(normal, light),
// 1 in shadow. Row 0 is the north edge.
TEST(ShadeLevel, PlanesFacingEachWay) {
  // For the plane rising 1 per cell to the east, the cosine is (0.7071 + 0.5) / sqrt(2) = 0.8536,
  // and 1 + 254 * 0.8536 rounds to 218. At slope 4 it is 2.7071 / sqrt(17), which gives 168.
  const struct {
    const char* name;
    int (*height)(int x, int y);
    // The cell must lie where its whole window is on the plane, clear of the cap at 255 and of the
    // wrap in MapOf.
    int x, y;
    uint8_t level;
  } cases[] = {
      {"rising east", [](int x, int) { return x; }, 100, 100, 218},
      {"rising south-east, toward the light", [](int x, int y) { return 50 + x + y; }, 50, 50, 251},
      {"rising north-east", [](int x, int y) { return 100 + x - y; }, 50, 50, 105},
      {"rising north-west, in shadow", [](int x, int y) { return 150 - x - y; }, 50, 50, 1},
      {"steep east", [](int x, int) { return std::min(4 * x, 255); }, 30, 100, 168},
      // Off the map the border cell repeats: half the slope, and never the
      // far side of the map or the row above.
      {"steep east, left edge", [](int x, int) { return std::min(4 * x, 255); }, 0, 100, 195},
      {"steep south, top edge", [](int, int y) { return std::min(4 * y, 255); }, 100, 0, 195},
      {"steep south, inside", [](int, int y) { return std::min(4 * y, 255); }, 100, 30, 168},
      {"rising west, inside", [](int x, int) { return std::min(319 - x, 255); }, 250, 100, 38},
      {"rising west, right edge", [](int x, int) { return std::min(319 - x, 255); }, 319, 100, 105},
      {"rising north, bottom edge", [](int, int y) { return 199 - y; }, 100, 199, 105},
  };
  for (const auto& c : cases) {
    const Map map = MapOf(c.height);
    EXPECT_EQ(ShadeLevel(map.data(), c.x, c.y), c.level) << c.name;
  }
}

TEST(ShadeLevel, EdgesNeverReachTheFarSide) {
  Map map(kMapBytes, 100);
  // The cells that an address running on past the end of a row would take.
  map[kMapWidth - 1] = 0;
  map[kMapWidth * (kMapHeight - 1)] = 0;
  // Unclamped, the neighbour (-1, 1) would be read at 320 - 1 = 319, and (320, 198) at 63680, the
  // two zeroed cells. Clamped, each window holds only 100 and shades as flat ground.
  EXPECT_EQ(ShadeLevel(map.data(), 0, 1), 181);
  EXPECT_EQ(ShadeLevel(map.data(), kMapWidth - 1, kMapHeight - 2), 181);
  EXPECT_EQ(ShadeLevel(map.data(), 0, 0), 181);
  EXPECT_EQ(ShadeLevel(map.data(), kMapWidth - 1, kMapHeight - 1), 181);
}

class PngFile : public testing::Test {
 protected:
  void SetUp() override {
    fd = mkstemp(path);
    ASSERT_GE(fd, 0);
  }
  // gtest calls this even when the assertion in SetUp fails; fd is then -1 and close merely
  // returns an error.
  void TearDown() override {
    close(fd);
    unlink(path);
  }
  // The file decoded by libpng in its own format; false when it is no PNG.
  bool Decode(uint32_t& format, std::vector<uint8_t>& pixels, int& width, int& height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    // Keeping the format that libpng found in the file means no conversion, so the test sees the
    // stored colour type and samples.
    format = image.format;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  }
  // mkstemp replaces the X characters in place, so this must be a writable array; each test has a
  // fixture, and so a template, of its own.
  char path[32] = "/tmp/kolmview-XXXXXX";
  int fd = -1;
};

TEST_F(PngFile, DecodesToThePicture) {
  const Map map = MixedMap();
  const struct {
    Style style;
    uint32_t format;
  } cases[] = {{Style::kScreen, PNG_FORMAT_RGB}, {Style::kGray, PNG_FORMAT_GRAY},
               {Style::kShade, PNG_FORMAT_GRAY}};
  for (const auto& c : cases) {
    const Picture picture = DrawPicture(map.data(), c.style, 3);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    // ftruncate leaves the file offset where the last picture ended; without the seek the next PNG
    // would follow a gap of zero bytes.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ASSERT_TRUE(WritePng(fd, picture));
    uint32_t format = 0;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(Decode(format, pixels, width, height));
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(pixels, picture.pixels);
  }
}

TEST_F(PngFile, RefusedWritesAreFailures) {
  const Map map = MixedMap();
  const Picture picture = DrawPicture(map.data(), Style::kGray, 1);
  // Writes to /dev/full fail for lack of space, although opening it succeeds.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(WritePng(full, picture));
  close(full);
  const int read_only = open(path, O_RDONLY);
  ASSERT_GE(read_only, 0);
  EXPECT_FALSE(WritePng(read_only, picture));
  close(read_only);
  // No descriptor at all: dup fails before any stream is made.
  EXPECT_FALSE(WritePng(-1, picture));
}

}  // namespace
