#include "maps/map_reader.h"

#include <png.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scratch.h"

namespace {

// A map of width x height written through the library's own bands.
void WriteWithLibrary(const std::string& name, MapFormat format, Depth depth, int width, int height,
                      const std::vector<uint8_t>& samples, const MapUnits& units) {
  MapOutput output;
  output.format = format;
  output.depth = depth;
  output.width = width;
  output.height = height;
  BlockFile file;
  if (!WritesByName(format)) {
    CreateFile(file, name);
    ASSERT_EQ(TakeIoError(), 0);
    output.file = file;
  }
  ASSERT_TRUE(BeginMap(output, name, 0, 0, 2, units));
  BandEncoder encoder;
  EncodedBand band;
  EncodeBand(format, depth, width, height, samples.data(), true, true, encoder, band);
  ASSERT_TRUE(WriteBand(output, band, height));
  ASSERT_TRUE(EndMap(output));
  ReleaseMap(output);
  CloseFile(output.file);
  ASSERT_EQ(TakeIoError(), 0);
}

std::vector<uint8_t> Samples(Depth depth, int width, int height) {
  std::vector<uint8_t> samples(static_cast<size_t>(width) * height * SampleBytes(depth));
  if (depth == Depth::k32f) {
    float* const floats = reinterpret_cast<float*>(samples.data());
    for (int i = 0; i < width * height; ++i) floats[i] = 100.5f + static_cast<float>(i % 97) * 3.25f;
  } else {
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 300);
  }
  return samples;
}

struct RoundTrip {
  const char* name;
  MapFormat format;
  Depth depth;
};

// What the library writes it reads back, sample for sample, with the units
// the format keeps.
TEST(ReadMap, ReadsBackWhatTheLibraryWrites) {
  const RoundTrip cases[] = {{"m.png", MapFormat::kPng, Depth::k8},    {"m16.png", MapFormat::kPng, Depth::k16},
                             {"m.r16", MapFormat::kRaw16, Depth::k16}, {"m.tif", MapFormat::kGeoTiff, Depth::k16},
                             {"f.tif", MapFormat::kGeoTiff, Depth::k32f}, {"m.exr", MapFormat::kExr, Depth::k32f}};
  MapUnits units;
  units.cell_size = 2.5;
  units.low = -50;
  units.high = 950;
  units.origin_x = 1000;
  units.origin_y = 9000;
  for (const RoundTrip& c : cases) {
    ScratchDir dir;
    const int width = c.format == MapFormat::kRaw16 ? 61 : 73, height = c.format == MapFormat::kRaw16 ? 61 : 41;
    const std::vector<uint8_t> samples = Samples(c.depth, width, height);
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, width, height, samples, units));
    MapFormat source;
    ASSERT_TRUE(FormatFromName(c.name, source));
    Map map;
    ReadHints hints;
    hints.units.cell_size = 7;
    ASSERT_EQ(ReadMap(dir / c.name, source, hints, map), ReadEnd::kRead) << c.name;
    EXPECT_EQ(map.width, width) << c.name;
    EXPECT_EQ(map.height, height) << c.name;
    EXPECT_EQ(map.depth, c.depth) << c.name;
    EXPECT_TRUE(map.samples == samples) << c.name;
    // A GeoTIFF brings its units; the other formats take the hints'.
    const bool own = c.format == MapFormat::kGeoTiff;
    EXPECT_DOUBLE_EQ(map.units.cell_size, own ? 2.5 : 7) << c.name;
    if (own) {
      EXPECT_DOUBLE_EQ(map.units.origin_x, 1000) << c.name;
      EXPECT_DOUBLE_EQ(map.units.origin_y, 9000) << c.name;
      if (c.depth == Depth::k16) {
        EXPECT_NEAR(map.units.high, 950, 1e-9);
      }
      EXPECT_NE(map.units.srs.find("kolm local grid"), std::string::npos);
    }
  }
}

TEST(ReadMap, AWindowIsThatPartOfTheMap) {
  ScratchDir dir;
  const std::vector<uint8_t> samples = Samples(Depth::k16, 100, 80);
  MapUnits units;
  ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / "w.tif", MapFormat::kGeoTiff, Depth::k16, 100, 80, samples, units));
  Map window;
  ASSERT_EQ(ReadMapWindow(dir / "w.tif", 30, 20, 11, 7, window), ReadEnd::kRead);
  ASSERT_EQ(window.width, 11);
  ASSERT_EQ(window.height, 7);
  const uint16_t* const all = reinterpret_cast<const uint16_t*>(samples.data());
  const uint16_t* const part = reinterpret_cast<const uint16_t*>(window.samples.data());
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 11; ++c) ASSERT_EQ(part[r * 11 + c], all[(20 + r) * 100 + 30 + c]) << c << "," << r;
  EXPECT_DOUBLE_EQ(window.units.origin_x, 300);
  EXPECT_DOUBLE_EQ(window.units.origin_y, -200);
  EXPECT_EQ(ReadMapWindow(dir / "w.tif", 95, 0, 11, 7, window), ReadEnd::kDamaged);
}

// Narrowed, each sample is the mean of those it covers, its cell as wide,
// in every format: GDAL's average for a GeoTIFF, row by row for a PNG and a
// raw map, the whole map narrowed for the others.
TEST(ReadMap, ANarrowedMapAveragesTheArea) {
  const std::vector<uint8_t> samples = Samples(Depth::k16, 100, 80);
  const uint16_t* const all = reinterpret_cast<const uint16_t*>(samples.data());
  for (const RoundTrip& c : {RoundTrip{"n.tif", MapFormat::kGeoTiff, Depth::k16},
                             RoundTrip{"n.png", MapFormat::kPng, Depth::k16},
                             RoundTrip{"n.r16", MapFormat::kRaw16, Depth::k16},
                             RoundTrip{"n.exr", MapFormat::kExr, Depth::k32f}}) {
    ScratchDir dir;
    MapUnits units;
    // An EXR holds the same samples in metres.
    std::vector<uint8_t> written = samples;
    if (c.depth == Depth::k32f) {
      written.resize(samples.size() * 2);
      for (size_t i = 0; i < 100 * 80; ++i)
        reinterpret_cast<float*>(written.data())[i] = static_cast<float>(MetresOfValue(units, Depth::k16, all[i]));
    }
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, 100, 80, written, units));
    Map narrow;
    const ReadHints hints{100, 80, {}};
    ASSERT_EQ(ReadMapNarrowed(dir / c.name, c.format, hints, 50, narrow), ReadEnd::kRead) << c.name;
    ASSERT_EQ(narrow.width, 50) << c.name;
    ASSERT_EQ(narrow.height, 40) << c.name;
    EXPECT_DOUBLE_EQ(narrow.units.cell_size, 20) << c.name;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 9}, std::pair{49, 39}}) {
      const double mean = (all[2 * y * 100 + 2 * x] + all[2 * y * 100 + 2 * x + 1] + all[(2 * y + 1) * 100 + 2 * x] +
                           all[(2 * y + 1) * 100 + 2 * x + 1]) / 4.0;
      // Within half a step of the 16-bit samples, in metres (an EXR holds metres).
      EXPECT_NEAR(MetresAt(narrow, static_cast<size_t>(y * 50 + x)), MetresOfValue(units, Depth::k16, mean),
                  0.5 * (units.high - units.low) / 65535 + 1e-3) << c.name << " " << x << "," << y;
    }
  }
  ScratchDir dir;
  WriteFileBytes(dir / "cut.png", "\x89PNG\r\n\x1a\n");
  Map narrow;
  EXPECT_EQ(ReadMapNarrowed(dir / "cut.png", MapFormat::kPng, {}, 10, narrow), ReadEnd::kDamaged);
  WriteFileBytes(dir / "odd.r16", std::string(2 * 100 * 80 - 2, '\1'));
  EXPECT_EQ(ReadMapNarrowed(dir / "odd.r16", MapFormat::kRaw16, {}, 10, narrow), ReadEnd::kNeedsSize);
  EXPECT_EQ(ReadMapNarrowed(dir / "odd.r16", MapFormat::kRaw16, {100, 80, {}}, 10, narrow), ReadEnd::kDamaged);
}

// A mosaic of the one source map, placed by that geotransform.
std::string MosaicPlacedBy(const std::string& transform) {
  return "<VRTDataset rasterXSize=\"20\" rasterYSize=\"10\">\n"
         "  <SRS>EPSG:32633</SRS>\n"
         "  <GeoTransform>" + transform + "</GeoTransform>\n"
         "  <VRTRasterBand dataType=\"UInt16\" band=\"1\">\n"
         "    <SimpleSource><SourceFilename relativeToVRT=\"1\">p.tif</SourceFilename>"
         "<SourceBand>1</SourceBand></SimpleSource>\n"
         "  </VRTRasterBand>\n"
         "</VRTDataset>\n";
}

// A map whose place is not metres east and north (a geographic CRS, a
// turned or mirrored grid) is refused by every way of reading it, the size
// alone too; a north-up one in metres is read.
TEST(ReadMap, APlaceNotInMetresIsRefused) {
  ScratchDir dir;
  MapUnits units;
  ASSERT_NO_FATAL_FAILURE(
      WriteWithLibrary(dir / "p.tif", MapFormat::kGeoTiff, Depth::k16, 20, 10, Samples(Depth::k16, 20, 10), units));
  units.srs =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
      "UNIT[\"degree\",0.0174532925199433]]";
  units.cell_size = 0.0001;
  ASSERT_NO_FATAL_FAILURE(
      WriteWithLibrary(dir / "deg.tif", MapFormat::kGeoTiff, Depth::k16, 20, 10, Samples(Depth::k16, 20, 10), units));
  WriteFileBytes(dir / "turned.vrt", MosaicPlacedBy("500000, 8.66, 5, 5000000, 5, -8.66"));
  WriteFileBytes(dir / "south_up.vrt", MosaicPlacedBy("500000, 10, 0, 5000000, 0, 10"));
  WriteFileBytes(dir / "mirrored.vrt", MosaicPlacedBy("500000, -10, 0, 5000000, 0, -10"));
  WriteFileBytes(dir / "north_up.vrt", MosaicPlacedBy("500000, 10, 0, 5000000, 0, -10"));
  const struct {
    const char* name;
    ReadEnd end;
  } cases[] = {{"deg.tif", ReadEnd::kInDegrees},  {"turned.vrt", ReadEnd::kRotated},
               {"south_up.vrt", ReadEnd::kRotated}, {"mirrored.vrt", ReadEnd::kRotated},
               {"north_up.vrt", ReadEnd::kRead},  {"p.tif", ReadEnd::kRead}};
  for (const auto& c : cases) {
    MapFormat format;
    ASSERT_TRUE(FormatFromName(c.name, format));
    Map map;
    int width = 0, height = 0;
    EXPECT_EQ(ReadMap(dir / c.name, format, {}, map), c.end) << c.name;
    EXPECT_EQ(ReadMapWindow(dir / c.name, 2, 2, 5, 5, map), c.end) << c.name;
    EXPECT_EQ(ReadMapNarrowed(dir / c.name, format, {}, 5, map), c.end) << c.name;
    EXPECT_EQ(ReadMapSize(dir / c.name, width, height), c.end) << c.name;
  }
}

// A raw map's size: given, or the square whose side fits the file exactly.
TEST(ReadMap, ARawMapsSize) {
  ScratchDir dir;
  WriteFileBytes(dir / "sq.r16", std::string(2 * 33 * 33, '\1'));
  WriteFileBytes(dir / "wide.r16", std::string(2 * 40 * 11, '\1'));
  Map map;
  EXPECT_EQ(ReadMap(dir / "sq.r16", MapFormat::kRaw16, {}, map), ReadEnd::kRead);
  EXPECT_EQ(map.width, 33);
  EXPECT_EQ(MetresAt(map, 0), 257 * 2000.0 / 65535);
  EXPECT_EQ(ReadMap(dir / "wide.r16", MapFormat::kRaw16, {}, map), ReadEnd::kNeedsSize);
  ReadHints hints;
  hints.width = 40;
  hints.height = 11;
  EXPECT_EQ(ReadMap(dir / "wide.r16", MapFormat::kRaw16, hints, map), ReadEnd::kRead);
  hints.width = 41;
  EXPECT_EQ(ReadMap(dir / "wide.r16", MapFormat::kRaw16, hints, map), ReadEnd::kDamaged);
}

// A file that is not whole is no map.
TEST(ReadMap, DamagedFilesAreRefused) {
  ScratchDir dir;
  MapUnits units;
  for (const RoundTrip& c : {RoundTrip{"d.png", MapFormat::kPng, Depth::k16},
                             RoundTrip{"d.tif", MapFormat::kGeoTiff, Depth::k16},
                             RoundTrip{"d.exr", MapFormat::kExr, Depth::k32f}}) {
    const std::vector<uint8_t> bytes = Samples(c.depth, 73, 41);
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, 73, 41, bytes, units));
    const std::string whole = ReadFileBytes(dir / c.name);
    MapFormat source;
    ASSERT_TRUE(FormatFromName(c.name, source));
    Map map;
    for (size_t cut : {size_t{8}, whole.size() / 2, whole.size() - 13}) {
      WriteFileBytes(dir / c.name, whole.substr(0, cut));
      EXPECT_EQ(ReadMap(dir / c.name, source, {}, map), ReadEnd::kDamaged) << c.name << " cut at " << cut;
    }
    std::string flipped = whole;
    flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x40);
    WriteFileBytes(dir / c.name, flipped);
    // A TIFF's tiles carry no checksum.
    if (c.format != MapFormat::kGeoTiff) {
      EXPECT_EQ(ReadMap(dir / c.name, source, {}, map), ReadEnd::kDamaged) << c.name << " flipped";
    }
  }
  WriteFileBytes(dir / "short.klm", std::string(63999, '\0'));
  Map map;
  EXPECT_EQ(ReadMap(dir / "short.klm", MapFormat::kKlm, {}, map), ReadEnd::kDamaged);
  EXPECT_EQ(ReadMap(dir / "missing.png", MapFormat::kPng, {}, map), ReadEnd::kCannotOpen);
}

}  // namespace
