/*
 * Checks the writing side of the map library against readers that share none of its code: libpng
 * for a PNG made of bands, and GDAL's command-line programs for mosaics and placed maps. Each test
 * writes into its own scratch folder, then reads the files back or compares the text a program
 * prints. A map is written in a fixed order: BeginMap, then EncodeBand and WriteBand for each
 * band, then EndMap. The GDAL tests need gdalinfo, gdal_create and gdallocationinfo on the path,
 * and they match parts of the output to the letter.
 */
#include "maps/map_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch.h"

namespace {

TEST(FormatFromName, TakesTheExtensionInAnyCase) {
  // The unknown names are near misses: ".png" is an ending with no name before it, "png" has no
  // dot, and "m.png.gz" has the ending in the middle. Their format column is only a filler, since
  // it is compared for known names alone.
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
    // The height is no multiple of the band sizes. Rows per band follow 1 + row % 13, which gives
    // 1, 2, 4, 8, 3, 6, 12, 11, 9, 5, 10 and then 6, where the 7 that the formula yields at row 71
    // is cut to the rows left.
    const int width = 300, height = 77;
    const size_t bytes = SampleBytes(depth);
    std::vector<uint8_t> samples(width * height * bytes);
    // The i / 600 term shifts the pattern by one more for every 600 bytes, which is one row at 16
    // bits and two rows at 8, so that misplaced rows do not pass as the right ones.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 600);
    ScratchDir dir;
    const std::string name = dir / "bands.png";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    MapOutput output;
    output.format = MapFormat::kPng;
    output.depth = depth;
    output.width = width;
    output.height = height;
    output.file.fd = fd;
    ASSERT_EQ(BeginMap(output, name, 0, 0, 1, MapUnits{}), MapEnd::kDone);
    BandEncoder encoder;
    for (int row = 0; row < height;) {
      const int rows = std::min(height - row, 1 + row % 13);
      EncodedBand band;
      // The two flags are true only for the band that starts at row 0 and for the one that ends at
      // the last row. The same encoder serves all bands, and what it yields must join up, as a
      // PNG's image data is a single zlib stream however it is cut.
      EncodeBand(MapFormat::kPng, depth, width, rows, samples.data() + row * width * bytes, row == 0,
                 row + rows == height, encoder, band);
      ASSERT_EQ(WriteBand(output, band, rows), MapEnd::kDone);
      row += rows;
    }
    ASSERT_EQ(EndMap(output), MapEnd::kDone);

    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call; otherwise it refuses to read.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str())) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    // The format asked for matches the depth written, so libpng has no reason to convert the
    // samples. It must be set before PNG_IMAGE_SIZE, which works out the bytes from it: 23100 for
    // 8 bits, 46200 for 16.
    image.format = depth == Depth::k8 ? PNG_FORMAT_GRAY : PNG_FORMAT_LINEAR_Y;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    // Sixteen-bit samples come back linear, unchanged but for the order.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(read, samples);
  }
}

// What a GDAL program prints, run in the folder.
std::string GdalSays(const ScratchDir& dir, const std::string& command) {
  // Standard error goes into the same file as standard output, so a warning also shows up in the
  // text a test compares. Each call overwrites said.txt.
  const std::string line = "cd '" + dir.path() + "' && " + command + " > said.txt 2>&1";
  // A failed command gives a text that starts with "failed: ", which equals no expected output and
  // so fails the calling test with the command and its messages shown.
  if (std::system(line.c_str()) != 0) return "failed: " + command + "\n" + ReadFileBytes(dir / "said.txt");
  return ReadFileBytes(dir / "said.txt");
}

// The mosaic as GDAL reads it: its size, samples, place in the world, and
// each tile where its offset puts it, the later one over the shared edge.
TEST(MosaicText, PlacesEachTileAtItsOffset) {
  ScratchDir dir;
  MapUnits units;
  // With cells of 2 m, the first sample at column 1024 and row 512 lies at x = 2048 and y = -1024.
  // GDAL's origin is the outer corner of that cell, half a cell further out: 2047 and -1023.
  units.cell_size = 2;
  WriteFileBytes(dir / "mosaic.vrt", MosaicText(Depth::k16, 513, 257, 257, 1024, 512,
                                                {{"tile_4_2.tif", 0, 0}, {"tile_5_2.tif", 256, 0}}, units));
  // Each tile is filled with one level, 7 or 9, so a sample read from the mosaic tells which tile
  // it came from. gdal_create prints nothing when it succeeds, hence the empty text.
  for (const auto& [tile, level] : {std::pair{"tile_4_2.tif", "7"}, std::pair{"tile_5_2.tif", "9"}})
    ASSERT_EQ(GdalSays(dir, std::string("gdal_create -of GTiff -outsize 257 257 -ot UInt16 -burn ") + level +
                                " " + tile),
              "");
  const std::string info = GdalSays(dir, "gdalinfo mosaic.vrt");
  EXPECT_NE(info.find("Driver: VRT/Virtual Raster\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nSize is 513, 257\n"), std::string::npos) << info;
  // The samples are points: the cell of the first is centred on it.
  EXPECT_NE(info.find("\nOrigin = (2047.000000000000000,-1023.000000000000000)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nPixel Size = (2.000000000000000,-2.000000000000000)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("AREA_OR_POINT=Point"), std::string::npos) << info;
  EXPECT_NE(info.find("Unit Type: m"), std::string::npos) << info;
  const size_t band = info.find("\nBand 1 ");
  EXPECT_NE(band, std::string::npos) << info;
  EXPECT_EQ(info.find("\nBand 2 "), std::string::npos) << info;
  EXPECT_NE(info.find(" Type=UInt16,", band), std::string::npos) << info;
  // The tiles are 257 wide and the second starts at column 256, so they share that column and span
  // 513. Column 255 is the last that only the first tile covers; at 256 the second tile, listed
  // later, must win.
  const struct {
    const char* at;
    const char* level;
  } samples[] = {{"0 0", "7\n"}, {"255 256", "7\n"}, {"256 0", "9\n"}, {"512 256", "9\n"}};
  for (const auto& sample : samples)
    EXPECT_EQ(GdalSays(dir, std::string("gdallocationinfo -valonly mosaic.vrt ") + sample.at), sample.level)
        << sample.at;
}

// Cells of 10 x 5 m and a map with holes, as GDAL reads each format's file:
// the pixel size, the place, and the holes as the band's nodata.
TEST(BeginMap, GdalReadsTheCellsAndTheHoles) {
  // The origin is the place of the first sample, so the corner GDAL reports lies half a cell out:
  // 1000 - 10 / 2 = 995 and 2000 + 5 / 2 = 2002.5.
  MapUnits units;
  units.cell_size = 10;
  units.cell_height = 5;
  units.origin_x = 1000;
  units.origin_y = 2000;
  units.has_nodata = true;
  const int width = 9, height = 7;
  const struct {
    const char* name;
    MapFormat format;
    Depth depth;
    const char* nodata;
  } cases[] = {{"m.tif", MapFormat::kGeoTiff, Depth::k16, "NoData Value=0\n"},
               {"f.tif", MapFormat::kGeoTiff, Depth::k32f, "NoData Value=nan\n"},
               {"m.png", MapFormat::kPng, Depth::k16, "NoData Value=0\n"},
               {"m.r16", MapFormat::kRaw16, Depth::k16, "NoData Value=0\n"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * SampleBytes(c.depth));
    for (int i = 0; i < width * height; ++i) {
      // The hole is sample 3 * 9 + 4 = 31, at column 4 of row 3. Its right-hand neighbour, sample
      // 32, holds 132, the value looked up at "5 3" below.
      const double value = i == 3 * width + 4 ? HoleSample(c.depth) : 100 + i;
      if (c.depth == Depth::k16) reinterpret_cast<uint16_t*>(samples.data())[i] = static_cast<uint16_t>(value);
      else reinterpret_cast<float*>(samples.data())[i] = static_cast<float>(value);
    }
    const std::string name = dir / c.name;
    MapOutput output;
    output.format = c.format;
    output.depth = c.depth;
    output.width = width;
    output.height = height;
    // Formats written by name get no descriptor from the test; the check before close below relies
    // on it staying negative for them.
    if (!WritesByName(c.format)) output.file.fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_EQ(BeginMap(output, name, 0, 0, 1, units), MapEnd::kDone) << c.name;
    BandEncoder encoder;
    EncodedBand band;
    EncodeBand(c.format, c.depth, width, height, samples.data(), true, true, encoder, band);
    ASSERT_EQ(WriteBand(output, band, height), MapEnd::kDone) << c.name;
    ASSERT_EQ(EndMap(output), MapEnd::kDone) << c.name;
    ReleaseMap(output, MapEnd::kDone);
    if (output.file.fd >= 0) close(output.file.fd);
    // An empty name means the format has no placement file beside the map. Where there is one, it
    // must be written before gdalinfo runs, in the same folder as the map.
    const std::string placement = PlacementName(name, c.format);
    if (!placement.empty())
      WriteFileBytes(placement, PlacementText(c.format, width, height, 0, 0, units));
    const std::string info = GdalSays(dir, std::string("gdalinfo ") + c.name);
    EXPECT_NE(info.find("\nPixel Size = (10.000000000000000,-5.000000000000000)\n"), std::string::npos)
        << c.name << info;
    EXPECT_NE(info.find("\nOrigin = (995.000000000000000,2002.500000000000000)\n"), std::string::npos)
        << c.name << info;
    EXPECT_NE(info.find(c.nodata), std::string::npos) << c.name << info;
    // gdallocationinfo gives a hole's raw value and any other's.
    EXPECT_EQ(GdalSays(dir, std::string("gdallocationinfo -valonly ") + c.name + " 4 3"),
              c.depth == Depth::k32f ? "nan\n" : "0\n") << c.name;
    EXPECT_EQ(GdalSays(dir, std::string("gdallocationinfo -valonly ") + c.name + " 5 3"), "132\n") << c.name;
  }
  // This folder is new and never receives an f.tif, so the pixel size and the nodata can only come
  // from the mosaic's own text.
  ScratchDir dir;
  WriteFileBytes(dir / "mosaic.vrt", MosaicText(Depth::k32f, 9, 7, 8, 0, 0, {{"f.tif", 0, 0}}, units));
  const std::string info = GdalSays(dir, "gdalinfo mosaic.vrt");
  EXPECT_NE(info.find("\nPixel Size = (10.000000000000000,-5.000000000000000)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("NoData Value=nan\n"), std::string::npos) << info;
}

}  // namespace
