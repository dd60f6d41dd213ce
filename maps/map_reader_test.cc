/*
 * Checks the map reader by writing known maps into a scratch directory, reading them back and
 * comparing samples, units and the ReadEnd. WriteWithLibrary sends samples through the library's
 * own output, while the fixtures and handwritten bytes give files with other nodata values,
 * geotransforms or lengths. Where several ways of reading take the same file, a test runs it
 * through ReadMap, ReadMapWindow and ReadMapNarrowed, so that they are held to the same answer.
 * The tests share no files: each makes its own ScratchDir.
 */
#include "maps/map_reader.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/map_fixtures.h"
#include "tests/scratch.h"

namespace {

// A map of width x height written through the library's own bands.
void WriteWithLibrary(const std::string& name, MapFormat format, Depth depth, int width, int height,
                      const std::vector<uint8_t>& samples, const MapUnits& units) {
  // The whole map goes out as a single band of height rows, in the order begin, encode, write,
  // end, release, close. A failed ASSERT leaves only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE; otherwise they would go on to read a file that was not finished.
  MapOutput output;
  output.format = format;
  output.depth = depth;
  output.width = width;
  output.height = height;
  BlockFile file;
  // Only a format that is not written by name gets its file opened here; for the others BeginMap
  // has the name.
  if (!WritesByName(format)) {
    CreateFile(file, name);
    ASSERT_EQ(TakeIoError(), 0);
    output.file = file;
  }
  ASSERT_EQ(BeginMap(output, name, 0, 0, 2, units), MapEnd::kDone);
  BandEncoder encoder;
  EncodedBand band;
  EncodeBand(format, depth, width, height, samples.data(), true, true, encoder, band);
  ASSERT_EQ(WriteBand(output, band, height), MapEnd::kDone);
  ASSERT_EQ(EndMap(output), MapEnd::kDone);
  ReleaseMap(output, MapEnd::kDone);
  CloseFile(output.file);
  ASSERT_EQ(TakeIoError(), 0);
}

std::vector<uint8_t> Samples(Depth depth, int width, int height) {
  std::vector<uint8_t> samples(static_cast<size_t>(width) * height * SampleBytes(depth));
  if (depth == Depth::k32f) {
    float* const floats = reinterpret_cast<float*>(samples.data());
    // The values run from 100.5 to 412.5 in steps of 3.25, all exact in a float, so a round trip
    // can be compared byte for byte.
    for (int i = 0; i < width * height; ++i) floats[i] = 100.5f + static_cast<float>(i % 97) * 3.25f;
  } else {
    // The cast keeps the low byte: byte 300 is 300 * 7 + 1 = 2101, stored as 53. Without i / 300
    // the pattern would repeat every 256 bytes, and samples read from the wrong place could still
    // match.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 300);
  }
  return samples;
}

// One case of a table: the file's name, whose extension FormatFromName may read, and the format
// and depth it is written in.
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
    // The hints below give no size, so the raw map has to be square for the reader to find its
    // sides; the others are oblong, which would show a swap of width and height.
    const int width = c.format == MapFormat::kRaw16 ? 61 : 73, height = c.format == MapFormat::kRaw16 ? 61 : 41;
    const std::vector<uint8_t> samples = Samples(c.depth, width, height);
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, width, height, samples, units));
    MapFormat source;
    ASSERT_TRUE(FormatFromName(c.name, source));
    Map map;
    ReadHints hints;
    // Neither the 2.5 written nor the default 10, so the cell size read back tells whether it came
    // from the file or from the hints.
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
      // Only 16-bit samples need low and high to become metres; a float sample is in metres
      // already.
      if (c.depth == Depth::k16) {
        EXPECT_NEAR(map.units.high, 950, 1e-9);
      }
      // The units were written with an empty srs, so the CRS expected back is the one CrsOf gives
      // in its place, kLocalGridWkt.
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
  // The window's sample 0 is the map's column 30, row 20, which is sample 20 * 100 + 30 = 2030.
  ASSERT_EQ(ReadMapWindow(dir / "w.tif", 30, 20, 11, 7, window), ReadEnd::kRead);
  ASSERT_EQ(window.width, 11);
  ASSERT_EQ(window.height, 7);
  const uint16_t* const all = reinterpret_cast<const uint16_t*>(samples.data());
  const uint16_t* const part = reinterpret_cast<const uint16_t*>(window.samples.data());
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 11; ++c) ASSERT_EQ(part[r * 11 + c], all[(20 + r) * 100 + 30 + c]) << c << "," << r;
  // With the default origin of 0 and cells of 10 m, column 30 lies at 30 * 10 = 300 and row 20 at
  // -20 * 10 = -200, since rows run south.
  EXPECT_DOUBLE_EQ(window.units.origin_x, 300);
  EXPECT_DOUBLE_EQ(window.units.origin_y, -200);
  // Columns 95 to 105 run past the last one, 99; a window partly outside is refused, not clipped.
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
    // Floats take four bytes where the 16-bit samples take two, hence the doubled size. The resize
    // touches only the copy, so the pointer all, into samples, stays valid.
    if (c.depth == Depth::k32f) {
      written.resize(samples.size() * 2);
      for (size_t i = 0; i < 100 * 80; ++i)
        reinterpret_cast<float*>(written.data())[i] = static_cast<float>(MetresOfValue(units, Depth::k16, all[i]));
    }
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, 100, 80, written, units));
    Map narrow;
    // The raw map needs its size told, as 100 x 80 is not a square. Narrowing 100 columns to 50
    // makes cells of 2 x 2 samples, so 40 rows and a cell size of 20.
    const ReadHints hints{100, 80, {}};
    ASSERT_EQ(ReadMapNarrowed(dir / c.name, c.format, hints, 50, narrow), ReadEnd::kRead) << c.name;
    ASSERT_EQ(narrow.width, 50) << c.name;
    ASSERT_EQ(narrow.height, 40) << c.name;
    EXPECT_DOUBLE_EQ(narrow.units.cell_size, 20) << c.name;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 9}, std::pair{49, 39}}) {
      // The four samples under narrowed sample (x, y): for (17, 9) they are columns 34 and 35 of
      // rows 18 and 19, that is samples 1834, 1835, 1934 and 1935. The mean is taken on sample
      // values and turned into metres afterwards, which gives the same as averaging metres because
      // the scale is linear.
      const double mean = (all[2 * y * 100 + 2 * x] + all[2 * y * 100 + 2 * x + 1] + all[(2 * y + 1) * 100 + 2 * x] +
                           all[(2 * y + 1) * 100 + 2 * x + 1]) / 4.0;
      // Within half a step of the 16-bit samples, in metres (an EXR holds metres).
      EXPECT_NEAR(MetresAt(narrow, static_cast<size_t>(y * 50 + x)), MetresOfValue(units, Depth::k16, mean),
                  0.5 * (units.high - units.low) / 65535 + 1e-3) << c.name << " " << x << "," << y;
    }
  }
  ScratchDir dir;
  // The eight bytes of the PNG signature and nothing after them: the file opens and is
  // recognisable, but has no header to read a size from.
  WriteFileBytes(dir / "cut.png", "\x89PNG\r\n\x1a\n");
  Map narrow;
  EXPECT_EQ(ReadMapNarrowed(dir / "cut.png", MapFormat::kPng, {}, 10, narrow), ReadEnd::kDamaged);
  // One sample short of 100 x 80: 7999 samples are no square (89 * 89 is 7921), so without hints
  // the size is asked for, and with them the length does not fit.
  WriteFileBytes(dir / "odd.r16", std::string(2 * 100 * 80 - 2, '\1'));
  EXPECT_EQ(ReadMapNarrowed(dir / "odd.r16", MapFormat::kRaw16, {}, 10, narrow), ReadEnd::kNeedsSize);
  EXPECT_EQ(ReadMapNarrowed(dir / "odd.r16", MapFormat::kRaw16, {100, 80, {}}, 10, narrow), ReadEnd::kDamaged);
}

// A mosaic of the one source map, placed by that geotransform.
std::string MosaicPlacedBy(const std::string& transform) {
  // The source is named relative to the mosaic, so p.tif must lie in the same directory, and the
  // raster size must match its 20 x 10. The transform is in GDAL's order: x of the corner, x per
  // column, x per row, y of the corner, y per column, y per row.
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
  // Set after p.tif is written, so that one keeps its metric CRS and serves both as the mosaics'
  // source and as a map that is read. Only deg.tif gets the geographic CRS.
  units.srs =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
      "UNIT[\"degree\",0.0174532925199433]]";
  units.cell_size = 0.0001;
  ASSERT_NO_FATAL_FAILURE(
      WriteWithLibrary(dir / "deg.tif", MapFormat::kGeoTiff, Depth::k16, 20, 10, Samples(Depth::k16, 20, 10), units));
  // Cells of 10 m turned by 30 degrees: 10 * cos 30 is 8.66 and 10 * sin 30 is 5. The next two are
  // not turned but have the sign of one axis reversed: rows running north, then columns running
  // west.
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
    // The window lies well within 20 x 10, so a refusal can come only from the map's place and not
    // from its bounds.
    EXPECT_EQ(ReadMapWindow(dir / c.name, 2, 2, 5, 5, map), c.end) << c.name;
    EXPECT_EQ(ReadMapNarrowed(dir / c.name, format, {}, 5, map), c.end) << c.name;
    EXPECT_EQ(ReadMapSize(dir / c.name, width, height), c.end) << c.name;
  }
}

// Where a map holds holes, every format the library writes keeps them, and
// the reader takes them by one rule: MetresAt is NaN at a hole and a height
// elsewhere, whole or narrowed, where a mean leaves holes out and a cell of
// holes alone is one.
TEST(ReadMap, HolesComeBackFromEveryFormat) {
  const int width = 40, height = 30;
  // Three shapes of hole: a 4 x 4 block in the corner, a single sample at (21, 13), and the whole
  // of column 11. Each makes a different mix of holes and heights once narrowed.
  auto hole = [](int c, int r) { return (c < 4 && r < 4) || (c == 21 && r == 13) || c == 11; };
  MapUnits units;
  units.has_nodata = true;
  for (const RoundTrip& c : {RoundTrip{"h.tif", MapFormat::kGeoTiff, Depth::k16},
                             RoundTrip{"f.tif", MapFormat::kGeoTiff, Depth::k32f},
                             RoundTrip{"h.png", MapFormat::kPng, Depth::k16},
                             RoundTrip{"h8.png", MapFormat::kPng, Depth::k8},
                             RoundTrip{"h.exr", MapFormat::kExr, Depth::k32f}}) {
    ScratchDir dir;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * SampleBytes(c.depth));
    for (int r = 0; r < height; ++r)
      for (int col = 0; col < width; ++col) {
        const size_t i = static_cast<size_t>(r) * width + col;
        // Heights begin at 1 and reach 147 here, so they fit 8 bits and never equal 0, the hole's
        // sample in 8 and 16 bits.
        const double value = hole(col, r) ? HoleSample(c.depth) : 1 + (col * 3 + r) % 200;
        if (c.depth == Depth::k8) samples[i] = static_cast<uint8_t>(value);
        if (c.depth == Depth::k16) reinterpret_cast<uint16_t*>(samples.data())[i] = static_cast<uint16_t>(value);
        if (c.depth == Depth::k32f) reinterpret_cast<float*>(samples.data())[i] = static_cast<float>(value);
      }
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / c.name, c.format, c.depth, width, height, samples, units));
    MapFormat format;
    ASSERT_TRUE(FormatFromName(c.name, format));
    Map map;
    // The hints are empty and their has_nodata is false, so the flag expected below has to come
    // from the file itself, for a PNG and an EXR too.
    ASSERT_EQ(ReadMap(dir / c.name, format, {}, map), ReadEnd::kRead) << c.name;
    EXPECT_TRUE(map.units.has_nodata) << c.name;
    EXPECT_TRUE(HoldsHoles(map)) << c.name;
    for (int r = 0; r < height; ++r)
      for (int col = 0; col < width; ++col)
        ASSERT_EQ(std::isnan(MetresAt(map, static_cast<size_t>(r) * width + col)), hole(col, r))
            << c.name << " " << col << "," << r;
    Map narrow;
    ASSERT_EQ(ReadMapNarrowed(dir / c.name, format, {}, 20, narrow), ReadEnd::kRead) << c.name;
    ASSERT_EQ(narrow.width, 20);
    // Cells of 2 x 2: the corner's holes alone, a column of holes and one
    // of heights, and one hole among three heights.
    EXPECT_TRUE(std::isnan(MetresAt(narrow, 0))) << c.name;
    // Narrowed sample 5 covers columns 10 and 11 of rows 0 and 1. Column 11 is all holes, so the
    // mean is of column 10 alone: samples 31 and 32 give 31.5, which whole-number samples must
    // round, hence the half step allowed.
    EXPECT_NEAR(MetresAt(narrow, 5), (MetresAt(map, 10) + MetresAt(map, width + 10)) / 2,
                SampleStep(map.units, map.depth) / 2 + 1e-4) << c.name;
    // Narrowed sample 6 * 20 + 10 covers columns 20 and 21 of rows 12 and 13, with the hole at
    // (21, 13). The heights 73, 76 and 74 average to 74.33; counting the hole as 0 would give
    // 55.75.
    const double mean =
        (MetresAt(map, 12 * width + 20) + MetresAt(map, 12 * width + 21) + MetresAt(map, 13 * width + 20)) / 3;
    EXPECT_NEAR(MetresAt(narrow, 6 * 20 + 10), mean, SampleStep(map.units, map.depth) / 2 + 1e-4) << c.name;
  }
}

// A GeoTIFF that another program made with a nodata of -9999: those samples
// are holes, whole, in a window and narrowed by GDAL.
TEST(ReadMap, AGeoTiffsNodataIsAHole) {
  ScratchDir dir;
  const std::vector<float> heights =
      FloatHeights(33, 33, [](int c, int r) { return c >= 10 && c < 14 && r >= 10 && r < 14 ? -9999.0f : 100.0f + c; });
  // The corners span 330 m over 33 samples, so the cells are 10 m each way.
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "n.tif", 33, 33, heights, "-a_nodata -9999 -a_ullr 0 330 330 0"));
  Map map;
  ASSERT_EQ(ReadMap(dir / "n.tif", MapFormat::kGeoTiff, {}, map), ReadEnd::kRead);
  EXPECT_TRUE(map.units.has_nodata);
  EXPECT_EQ(map.units.nodata, -9999);
  // IsHole does not compare a float with nodata, so NaN here shows that the reader has already
  // replaced -9999 in memory.
  EXPECT_TRUE(std::isnan(MetresAt(map, 11 * 33 + 12)));
  EXPECT_EQ(MetresAt(map, 11 * 33 + 14), 114);
  Map window;
  // The window starts at (8, 8), outside the block of holes, and its last sample, 15, is (11, 11),
  // inside it.
  ASSERT_EQ(ReadMapWindow(dir / "n.tif", 8, 8, 4, 4, window), ReadEnd::kRead);
  EXPECT_EQ(MetresAt(window, 0), 108);
  EXPECT_TRUE(std::isnan(MetresAt(window, 15)));
  Map narrow;
  ASSERT_EQ(ReadMapNarrowed(dir / "n.tif", MapFormat::kGeoTiff, {}, 11, narrow), ReadEnd::kRead);
  // Each narrowed cell covers 3 x 3 samples, and the one over columns and rows 9 to 11 has four
  // holes among five heights. Were -9999 averaged in, it would come out near -4383, far below the
  // lowest height of 100.
  double lowest = 1e300;
  for (size_t i = 0; i < 11 * 11; ++i)
    if (!std::isnan(MetresAt(narrow, i))) lowest = std::min(lowest, MetresAt(narrow, i));
  EXPECT_GE(lowest, 100);
}

// An infinite sample makes no map, in every way a float map is read.
TEST(ReadMap, AnInfiniteSampleIsRefused) {
  ScratchDir dir;
  for (const float infinity : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    std::vector<float> heights = FloatHeights(32, 32, [](int c, int r) { return 100.0f + c + r; });
    // Column 5 of row 7. The window at (4, 4) covers columns and rows 4 to 7 and so holds it; the
    // one at (20, 4) does not and is read, as a window checks only its own samples.
    heights[7 * 32 + 5] = infinity;
    ASSERT_TRUE(FloatExr(dir / "i.exr", 32, 32, heights));
    std::vector<uint8_t> bytes(heights.size() * 4);
    std::memcpy(bytes.data(), heights.data(), bytes.size());
    ASSERT_NO_FATAL_FAILURE(WriteWithLibrary(dir / "i.tif", MapFormat::kGeoTiff, Depth::k32f, 32, 32, bytes, {}));
    Map map;
    for (const auto& [name, format] : {std::pair{"i.exr", MapFormat::kExr}, std::pair{"i.tif", MapFormat::kGeoTiff}}) {
      EXPECT_EQ(ReadMap(dir / name, format, {}, map), ReadEnd::kInfinite) << name;
      EXPECT_EQ(ReadMapNarrowed(dir / name, format, {}, 8, map), ReadEnd::kInfinite) << name;
    }
    EXPECT_EQ(ReadMapWindow(dir / "i.tif", 4, 4, 4, 4, map), ReadEnd::kInfinite);
    EXPECT_EQ(ReadMapWindow(dir / "i.tif", 20, 4, 4, 4, map), ReadEnd::kRead);
  }
  EXPECT_EQ(ReadEndMessage(ReadEnd::kInfinite), "[infile] holds an infinite height!");
}

// Pixels of 10 x 5 m: the columns 10 m apart and the rows 5, whole, in a
// window, and narrowed (each by its own ratio).
TEST(ReadMap, RowsAsFarApartAsTheGeotransformSays) {
  ScratchDir dir;
  // 400 m over 40 columns and 150 m over 30 rows give cells of 10 x 5 m. The corners given are the
  // outer edges, while the origin is the centre of the first sample: 1000 + 5 and 2150 - 2.5.
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "r.tif", 40, 30, FloatHeights(40, 30, [](int c, int) { return 1.0f * c; }),
                           "-a_ullr 1000 2150 1400 2000 -a_srs EPSG:32633"));
  Map map;
  ASSERT_EQ(ReadMap(dir / "r.tif", MapFormat::kGeoTiff, {}, map), ReadEnd::kRead);
  EXPECT_DOUBLE_EQ(map.units.cell_size, 10);
  EXPECT_DOUBLE_EQ(RowSpacing(map.units), 5);
  EXPECT_DOUBLE_EQ(map.units.origin_x, 1005);
  EXPECT_DOUBLE_EQ(map.units.origin_y, 2147.5);
  // Four columns and six rows in: 1005 + 4 * 10 = 1045 and 2147.5 - 6 * 5 = 2117.5. Using the
  // column spacing for rows would give 2087.5.
  ASSERT_EQ(ReadMapWindow(dir / "r.tif", 4, 6, 10, 10, map), ReadEnd::kRead);
  EXPECT_DOUBLE_EQ(map.units.origin_x, 1045);
  EXPECT_DOUBLE_EQ(map.units.origin_y, 2117.5);
  EXPECT_DOUBLE_EQ(RowSpacing(map.units), 5);
  // Both sides halve, so cells become 20 x 10 m and the first sample's centre moves to 2150 - 5 =
  // 2145.
  ASSERT_EQ(ReadMapNarrowed(dir / "r.tif", MapFormat::kGeoTiff, {}, 20, map), ReadEnd::kRead);
  ASSERT_EQ(map.height, 15);
  EXPECT_DOUBLE_EQ(map.units.cell_size, 20);
  EXPECT_DOUBLE_EQ(RowSpacing(map.units), 10);
  EXPECT_DOUBLE_EQ(map.units.origin_y, 2145);
}

// A raw map's size: given, or the square whose side fits the file exactly.
TEST(ReadMap, ARawMapsSize) {
  ScratchDir dir;
  // Two bytes of 1 make the sample 257 in either byte order, about 7.84 m on the default scale of
  // 0 to 2000.
  WriteFileBytes(dir / "sq.r16", std::string(2 * 33 * 33, '\1'));
  // 440 samples, which no square fits, as 21 * 21 is 441.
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
  // 41 x 11 would need 902 bytes and the file has 880; a given size must match the length exactly.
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
    // Kept in memory because the file is overwritten below; each cut and the flip start from these
    // whole bytes.
    const std::string whole = ReadFileBytes(dir / c.name);
    MapFormat source;
    ASSERT_TRUE(FormatFromName(c.name, source));
    Map map;
    // Eight bytes leave a PNG only its signature. Thirteen off the end take its closing chunk,
    // which is 12 bytes long, and one byte of the chunk before it, so the loss is at the very end
    // of the file.
    for (size_t cut : {size_t{8}, whole.size() / 2, whole.size() - 13}) {
      WriteFileBytes(dir / c.name, whole.substr(0, cut));
      EXPECT_EQ(ReadMap(dir / c.name, source, {}, map), ReadEnd::kDamaged) << c.name << " cut at " << cut;
    }
    std::string flipped = whole;
    // One bit changes and the length does not, so only a check of the contents can notice it.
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
  // A file that is not there has an end of its own, apart from kDamaged for one that opens but is
  // not whole.
  EXPECT_EQ(ReadMap(dir / "missing.png", MapFormat::kPng, {}, map), ReadEnd::kCannotOpen);
}

}  // namespace
