#include "maps/map_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(FormatFromName, TakesTheExtensionInAnyCase) {
  const struct {
    const char* name;
    bool known;
    MapFormat format;
  } cases[] = {
      {"a.png", true, MapFormat::kPng},      {"A.PNG", true, MapFormat::kPng},
      {"dir.x/map.r16", true, MapFormat::kRaw16}, {"m.raw", true, MapFormat::kRaw16},
      {"m.tif", true, MapFormat::kGeoTiff},  {"m.TIFF", true, MapFormat::kGeoTiff},
      {"kolm1.klm", true, MapFormat::kKlm},  {".png", false, MapFormat::kPng},
      {"png", false, MapFormat::kPng},       {"m.jpg", false, MapFormat::kPng},
      {"m.png.gz", false, MapFormat::kPng},
  };
  for (const auto& c : cases) {
    MapFormat format = MapFormat::kPng;
    EXPECT_EQ(FormatFromName(c.name, format), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(format, c.format) << c.name;
    }
  }
}

// Bands encoded on their own, one after the other, are one PNG that libpng
// reads back sample for sample.
TEST(EncodeBand, BandsJoinIntoOnePng) {
  for (Depth depth : {Depth::k8, Depth::k16}) {
    const int width = 300, height = 77;
    const size_t bytes = SampleBytes(depth);
    std::vector<uint8_t> samples(width * height * bytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 600);
    char name[] = "/tmp/kolm-png-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    MapOutput output;
    output.format = MapFormat::kPng;
    output.depth = depth;
    output.width = width;
    output.height = height;
    output.file.fd = fd;
    ASSERT_TRUE(BeginMap(output, name, 0, 0, 1, MapUnits{}));
    BandEncoder encoder;
    for (int row = 0; row < height;) {
      const int rows = std::min(height - row, 1 + row % 13);
      EncodedBand band;
      EncodeBand(MapFormat::kPng, depth, width, rows, samples.data() + row * width * bytes, row == 0,
                 row + rows == height, encoder, band);
      ASSERT_TRUE(WriteBand(output, band, rows));
      row += rows;
    }
    ASSERT_TRUE(EndMap(output));

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, name)) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    image.format = depth == Depth::k8 ? PNG_FORMAT_GRAY : PNG_FORMAT_LINEAR_Y;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    // Sixteen-bit samples come back linear, unchanged but for the order.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(read, samples);
    unlink(name);
  }
}

TEST(MosaicText, PlacesEachTileAtItsOffset) {
  MapUnits units;
  units.cell_size = 2;
  const std::string text = MosaicText(Depth::k16, 513, 257, 257, 1024, 512,
                                      {{"tile_4_2.tif", 0, 0}, {"tile_5_2.tif", 256, 0}}, units);
  EXPECT_NE(text.find("<VRTDataset rasterXSize=\"513\" rasterYSize=\"257\">"), std::string::npos);
  // The samples are points: the cell of the first is centred on it.
  EXPECT_NE(text.find("<GeoTransform>2047, 2, 0, -1023, 0, -2</GeoTransform>"), std::string::npos);
  EXPECT_NE(text.find("<DstRect xOff=\"256\" yOff=\"0\" xSize=\"257\" ySize=\"257\"/>"), std::string::npos);
}

}  // namespace
