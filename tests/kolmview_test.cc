// kolmview as users run it: the pictures it writes, read back by the tools
// people already use (ImageMagick, GDAL), its console bytes and exit code.
// The maps come from the built kolmmake.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/crc32.h"
#include "tests/fixtures.h"
#include "tests/map_fixtures.h"
#include "tests/terminal_session.h"
#include "tests/tool_runner.h"

namespace {

const char kUsage[] =
    "Kolm Viewer v1.0\r\n"
    "Written by the kolm authors\r\n"
    "\r\n"
    "\r\n"
    "Usage: KOLMVIEW.EXE [infile] [outfile] [style] [scale] [option...]\r\n"
    "\r\n"
    "[style] is screen, gray, shade or relief\r\n"
    "[scale] in range [1..8]\r\n"
    "[outfile] - draws the picture on the terminal\r\n"
    "\r\n"
    "[option] is any of:\r\n"
    "  --width W              the picture W pixels wide, the map averaged\r\n"
    "  --cell-size M          metres between samples of a map without units\r\n"
    "  --height-range LO..HI  metres of its lowest and top sample\r\n"
    "  --size WxH             the size of a .r16 or .raw map\r\n"
    "  --help                 this text\r\n"
    "\r\n"
    "Example: KOLMVIEW.EXE kolm1.klm kolm1.png screen 2\r\n";

// kolmmake kolm1.klm 20 6 128
constexpr uint32_t kMapCrc = 0xFD06F81Eu;
const std::string kOldContent = "an earlier picture";
const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

const char kConvert[] = "/usr/bin/convert";
const char kIdentify[] = "/usr/bin/identify";
const char kGdaldem[] = "/usr/bin/gdaldem";

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }

// Runs a client's command line in dir; true when it succeeded.
bool RunClient(const std::string& dir, const std::string& command) {
  const std::string line = "cd '" + dir + "' && " + command + " >client.log 2>&1";
  return std::system(line.c_str()) == 0;
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

struct PngHeader {
  uint32_t width, height;
  int bit_depth, colour_type;  // colour type 0 gray, 2 RGB
};

// The IHDR chunk, which a PNG file has right after its signature.
PngHeader HeaderOf(const std::string& png) {
  if (png.size() < 33 || png.compare(0, 8, kPngSignature) != 0 || png.compare(12, 4, "IHDR") != 0)
    return {0, 0, 0, -1};
  return {BigEndian(png, 16), BigEndian(png, 20), static_cast<uint8_t>(png[24]),
          static_cast<uint8_t>(png[25])};
}

std::string MapOf(const std::function<int(int x, int y)>& height) {
  std::string map(64000, '\0');
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) map[320 * y + x] = static_cast<char>(height(x, y));
  return map;
}

uint8_t Cell(const std::string& map, int x, int y) { return static_cast<uint8_t>(map[320 * y + x]); }

// The screen's colour of height k, as the VGA showed it: entry k of the
// height palette, ((k - 1) div 4, (k - 1) div 4, 0) in 6 bits, entry 0 black.
uint8_t ScreenLevel(uint8_t k) {
  const int six_bit = k == 0 ? 0 : (k - 1) / 4;
  return static_cast<uint8_t>(std::lround(six_bit * 255.0 / 63.0));
}

class Kolmview : public testing::Test {
 protected:
  void SetUp() override {
    map = MakeUsageMap(dir.path());
    ASSERT_EQ(Crc(map), kMapCrc);
  }
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmview", args, dir.path(), options);
  }
  // Draws the map file in the style at the scale and returns the PNG.
  std::string Picture(const std::string& map_name, const std::string& style, int scale) {
    const RunResult run = Run({map_name, "picture.png", style, std::to_string(scale)}, Keys("y"));
    EXPECT_EQ(run.exit_code, 0) << run.console;
    return ReadFileBytes(dir / "picture.png");
  }
  // The picture's samples as ImageMagick reads them, in "gray" or "rgb".
  std::string Decoded(const std::string& png_name, const std::string& format) {
    const std::string raw = "decoded." + format;
    if (!RunClient(dir.path(), std::string(kConvert) + " " + png_name + " -depth 8 " + format + ":" + raw))
      return "convert failed: " + ReadFileBytes(dir / "client.log");
    return ReadFileBytes(dir / raw);
  }
  ScratchDir dir;
  std::string map;
};

// The arguments are the shell's, each whole: names with blanks are files
// of their own, the same picture as under plain names.
TEST_F(Kolmview, NamesWithBlanksAreTakenWhole) {
  ASSERT_EQ(Run({"kolm1.klm", "plain.png", "shade", "2"}).exit_code, 0);
  mkdir((dir / "my maps").c_str(), 0755);
  WriteFileBytes(dir / "my maps/kolm 1.klm", map);
  const RunResult run = Run({"my maps/kolm 1.klm", "my maps/kolm 1 shaded.png", "shade", "2"});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(ReadFileBytes(dir / "my maps/kolm 1 shaded.png"), ReadFileBytes(dir / "plain.png"));
  EXPECT_EQ(FilesIn(dir / "my maps"), (std::set<std::string>{"kolm 1.klm", "kolm 1 shaded.png"}));
  // An existing one is asked about by its whole name.
  const RunResult again = Run({"my maps/kolm 1.klm", "my maps/kolm 1 shaded.png", "shade", "2"}, Keys("n"));
  EXPECT_EQ(again.console, Prompt("my maps/kolm 1 shaded.png") + "n\r\n\r\n");
}

// A quoted empty argument is an argument: an empty name is no file, and
// one after the fourth is ignored like any other.
TEST_F(Kolmview, AnEmptyArgumentCounts) {
  RunResult run = Run({"", "out.png", "gray", "1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening input file!\r\n");
  run = Run({"kolm1.klm", "", "gray", "1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error opening output file!\r\n");
  run = Run({"kolm1.klm", "out.png", "", "1"});
  EXPECT_EQ(run.console, "[style] parameter error!\r\n");
  EXPECT_EQ(Run({"kolm1.klm", "out.png", "gray"}).console, kUsage);
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"kolm1.klm"});
  run = Run({"kolm1.klm", "out.png", "gray", "1", ""});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_EQ(ReadFileBytes(dir / "out.png").substr(0, 8), kPngSignature);
}

class KolmviewWithImageMagick : public Kolmview {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed(kConvert));
    ASSERT_TRUE(Installed(kIdentify));
    Kolmview::SetUp();
  }
};

TEST_F(KolmviewWithImageMagick, UsageExampleIsTheScreenAtTwiceTheSize) {
  const RunResult run = Run({"kolm1.klm", "kolm1.png", "screen", "2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
  const PngHeader header = HeaderOf(ReadFileBytes(dir / "kolm1.png"));
  EXPECT_EQ(header.width, 640u);
  EXPECT_EQ(header.height, 400u);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.colour_type, 2);
  const std::string rgb = Decoded("kolm1.png", "rgb");
  ASSERT_EQ(rgb.size(), 640u * 400 * 3) << rgb.substr(0, 200);
  int wrong = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t level = ScreenLevel(Cell(map, x / 2, y / 2));
      const size_t at = 3 * (640 * static_cast<size_t>(y) + x);
      wrong += static_cast<uint8_t>(rgb[at]) != level || static_cast<uint8_t>(rgb[at + 1]) != level ||
               rgb[at + 2] != 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Crc(ReadFileBytes(dir / "kolm1.klm")), kMapCrc);
}

TEST_F(KolmviewWithImageMagick, ScreenColoursOfSomeHeights) {
  const struct {
    uint8_t height, red, green, blue;
  } cases[] = {{0, 0, 0, 0},       {1, 0, 0, 0},       {4, 0, 0, 0},
               {5, 4, 4, 0},       {128, 125, 125, 0}, {255, 255, 255, 0}};
  std::string heights(64000, '\0');
  for (size_t i = 0; i < std::size(cases); ++i) heights[i] = static_cast<char>(cases[i].height);
  WriteFileBytes(dir / "heights.klm", heights);
  Picture("heights.klm", "screen", 1);
  const std::string rgb = Decoded("picture.png", "rgb");
  ASSERT_EQ(rgb.size(), 64000u * 3) << rgb.substr(0, 200);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * i]), cases[i].red) << int(cases[i].height);
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * i + 1]), cases[i].green) << int(cases[i].height);
    EXPECT_EQ(static_cast<uint8_t>(rgb[3 * i + 2]), cases[i].blue) << int(cases[i].height);
  }
}

TEST_F(KolmviewWithImageMagick, GrayAtScaleOneConvertsBackToTheMap) {
  EXPECT_EQ(HeaderOf(Picture("kolm1.klm", "gray", 1)).colour_type, 0);
  EXPECT_EQ(Decoded("picture.png", "gray"), map);
  // Every level, 0 and 255 included.
  const std::string ramp = MapOf([](int x, int y) { return (x + 7 * y) % 256; });
  WriteFileBytes(dir / "ramp.klm", ramp);
  Picture("ramp.klm", "gray", 1);
  EXPECT_EQ(Decoded("picture.png", "gray"), ramp);
}

TEST_F(KolmviewWithImageMagick, ScaledGrayIsMadeOfBlocks) {
  Picture("kolm1.klm", "gray", 3);
  const std::string gray = Decoded("picture.png", "gray");
  ASSERT_EQ(gray.size(), 960u * 600) << gray.substr(0, 200);
  int wrong = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 960; ++x) wrong += static_cast<uint8_t>(gray[960 * y + x]) != Cell(map, x / 3, y / 3);
  EXPECT_EQ(wrong, 0);
}

TEST_F(KolmviewWithImageMagick, IdentifyReportsTheSizeOfEachScale) {
  for (const char* style : {"screen", "gray", "shade"}) {
    for (int scale = 1; scale <= 8; ++scale) {
      const PngHeader header = HeaderOf(Picture("kolm1.klm", style, scale));
      EXPECT_EQ(header.colour_type, std::string(style) == "screen" ? 2 : 0) << style;
      EXPECT_EQ(header.bit_depth, 8) << style;
      const std::string expected = std::to_string(320 * scale) + "x" + std::to_string(200 * scale);
      EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format %wx%h picture.png"), expected)
          << style << " " << scale;
    }
  }
}

// gdaldem hillshade on the raw map, described to GDAL by a VRT with row 0 to
// the north, computes Horn's shading with the same light and z factor. It
// leaves the border cells out (0); ours repeats the border there.
class KolmviewWithGdal : public KolmviewWithImageMagick {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed(kGdaldem));
    KolmviewWithImageMagick::SetUp();
  }
  // gdaldem's hillshade of the map file, one byte per cell.
  std::string GdalShade(const std::string& map_name) {
    WriteFileBytes(dir / "map.vrt",
                   "<VRTDataset rasterXSize=\"320\" rasterYSize=\"200\">\n"
                   "  <GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>\n"
                   "  <VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
                   "    <SourceFilename relativeToVRT=\"1\">" + map_name + "</SourceFilename>\n"
                   "    <ImageOffset>0</ImageOffset>\n"
                   "    <PixelOffset>1</PixelOffset>\n"
                   "    <LineOffset>320</LineOffset>\n"
                   "  </VRTRasterBand>\n"
                   "</VRTDataset>\n");
    unlink((dir / "gdal.raw").c_str());
    if (!RunClient(dir.path(), std::string(kGdaldem) +
                                   " hillshade -az 315 -alt 45 -z 1 -of ENVI -q map.vrt gdal.raw"))
      return "gdaldem failed: " + ReadFileBytes(dir / "client.log");
    return ReadFileBytes(dir / "gdal.raw");
  }
  std::string OurShade(const std::string& map_name) {
    Picture(map_name, "shade", 1);
    return Decoded("picture.png", "gray");
  }
};

TEST_F(KolmviewWithGdal, ShadeAgreesWithGdaldemInside) {
  ASSERT_EQ(RunTool("kolmmake", {"rough.klm", "99", "31337", "255"}, dir.path()).exit_code, 0);
  WriteFileBytes(dir / "ramps.klm", MapOf([](int x, int y) { return (x * 3 + y * y) % 256; }));
  for (const char* name : {"kolm1.klm", "rough.klm", "ramps.klm"}) {
    const std::string gdal = GdalShade(name);
    const std::string ours = OurShade(name);
    ASSERT_EQ(gdal.size(), 64000u) << gdal.substr(0, 300);
    ASSERT_EQ(ours.size(), 64000u) << ours.substr(0, 300);
    int apart = 0, shadowed = 0;
    for (int y = 1; y < 199; ++y)
      for (int x = 1; x < 319; ++x) {
        const int difference = static_cast<uint8_t>(ours[320 * y + x]) - static_cast<uint8_t>(gdal[320 * y + x]);
        apart += std::abs(difference) > 1;
        shadowed += ours[320 * y + x] == 1;
      }
    EXPECT_EQ(apart, 0) << name;
    // The maps are steep enough to have cells in shadow and cells lit.
    EXPECT_GT(shadowed, 0) << name;
    EXPECT_LT(shadowed, 318 * 198) << name;
  }
}

TEST_F(KolmviewWithGdal, FlatMapIsUniform) {
  WriteFileBytes(dir / "flat.klm", std::string(64000, '\x50'));
  EXPECT_EQ(OurShade("flat.klm"), std::string(64000, static_cast<char>(181)));
  const std::string gdal = GdalShade("flat.klm");
  ASSERT_EQ(gdal.size(), 64000u) << gdal.substr(0, 300);
  for (int y = 1; y < 199; ++y)
    EXPECT_EQ(gdal.substr(320 * y + 1, 318), std::string(318, static_cast<char>(181))) << y;
}

TEST_F(Kolmview, TooFewArgumentsShowTheUsage) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"kolm1.klm"}, {"kolm1.klm", "kolm1.png"}, {"kolm1.klm", "kolm1.png", "gray"}};
  for (const auto& args : calls) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1) << args.size();
    EXPECT_EQ(run.console, kUsage) << args.size();
  }
  EXPECT_FALSE(PathExists(dir / "kolm1.png"));
}

// Asked for, the usage is the run's answer: on standard output, exit 0, as
// every tool of the family that takes --help.
TEST_F(Kolmview, HelpShowsTheUsageAndEndsWithZero) {
  const std::vector<std::vector<std::string>> calls = {
      {"--help"}, {"kolm1.klm", "--help"}, {"kolm1.klm", "kolm1.png", "gray", "1", "--help"}};
  for (const auto& args : calls) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0) << args.size();
    EXPECT_EQ(run.console, kUsage) << args.size();
    EXPECT_EQ(run.errors, "") << args.size();
  }
  EXPECT_FALSE(PathExists(dir / "kolm1.png"));
}

TEST_F(Kolmview, ArgumentsAfterTheFourthAreIgnored) {
  const RunResult run = Run({"kolm1.klm", "kolm1.png", "gray", "1", "extra.png"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(HeaderOf(ReadFileBytes(dir / "kolm1.png")).width, 320u);
  EXPECT_FALSE(PathExists(dir / "extra.png"));
}

struct ParamCase {
  const char* style;
  const char* scale;
  const char* message;  // null: accepted
};

class KolmviewParams : public Kolmview, public testing::WithParamInterface<ParamCase> {};

TEST_P(KolmviewParams, AreCheckedBeforeTheFiles) {
  const ParamCase& c = GetParam();
  WriteFileBytes(dir / "kolm1.png", kOldContent);
  const RunResult run = Run({"kolm1.klm", "kolm1.png", c.style, c.scale}, Keys("y"));
  if (c.message != nullptr) {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n");
    EXPECT_EQ(ReadFileBytes(dir / "kolm1.png"), kOldContent);
  } else {
    EXPECT_EQ(run.exit_code, 0) << run.console;
    EXPECT_EQ(run.console, Prompt("kolm1.png") + "y\r\n");
    EXPECT_EQ(ReadFileBytes(dir / "kolm1.png").compare(0, 8, kPngSignature), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KolmviewParams,
    testing::Values(ParamCase{"grey", "1", "[style] parameter error!"},
                    ParamCase{"shaded", "1", "[style] parameter error!"},
                    ParamCase{"1", "gray", "[style] parameter error!"},
                    ParamCase{"scree", "9", "[style] parameter error!"},
                    ParamCase{"gray", "0", "[scale] parameter error!"},
                    ParamCase{"gray", "9", "[scale] parameter error!"},
                    ParamCase{"gray", "-1", "[scale] parameter error!"},
                    ParamCase{"gray", "2x", "[scale] parameter error!"},
                    ParamCase{"gray", "$9", "[scale] parameter error!"},
                    ParamCase{"gray", "65537", "[scale] parameter error!"},
                    ParamCase{"gray", "4294967297", "[scale] parameter error!"},
                    ParamCase{"gray", "x", "[scale] parameter error!"},
                    ParamCase{"screen", "1", nullptr}, ParamCase{"SHADE", "8", nullptr},
                    ParamCase{"Gray", "$8", nullptr}, ParamCase{"gray", "+3", nullptr}));

TEST_F(Kolmview, LongerInputHasItsFirst64000BytesUsed) {
  WriteFileBytes(dir / "long.klm", map + std::string(5000, '\xff'));
  chmod((dir / "long.klm").c_str(), 0444);
  for (const char* style : {"screen", "gray", "shade"}) {
    const std::string exact = Picture("kolm1.klm", style, 2);
    const RunResult run = Run({"long.klm", "long.png", style, "2"}, Keys("y"));
    EXPECT_EQ(run.exit_code, 0) << style;
    EXPECT_EQ(ReadFileBytes(dir / "long.png"), exact) << style;
  }
}

// The other styles' pictures: the fault table writes gray's.
TEST_F(Kolmview, RefusedWriteIsAWriteError) {
  for (const char* style : {"screen", "shade"}) {
    const RunResult run = Run({"kolm1.klm", "/dev/full", style, "1"}, Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << style;
    EXPECT_EQ(run.console, Prompt("/dev/full") + "y\r\nError writing output file!\r\n") << style;
    EXPECT_EQ(run.errors, "") << style;
  }
}

// Nothing of a picture that could not be written whole stays, not even an
// empty file (a cut PNG would still show as the top of one): the name keeps
// what it had.
TEST_F(Kolmview, FullDiskLeavesWhatTheNameHad) {
  const size_t whole = Picture("kolm1.klm", "screen", 8).size();
  for (const bool existing : {false, true}) {
    for (const long limit : {0L, 1000L, static_cast<long>(whole) - 1}) {
      unlink((dir / "kolm1.png").c_str());
      if (existing) WriteFileBytes(dir / "kolm1.png", kOldContent);
      const RunResult run = Run({"kolm1.klm", "kolm1.png", "screen", "8"}, Keys("y", limit));
      EXPECT_EQ(run.exit_code, 1) << limit;
      EXPECT_EQ(run.console, (existing ? Prompt("kolm1.png") + "y\r\n" : "") + "Error writing output file!\r\n")
          << limit;
      EXPECT_EQ(ReadFileBytes(dir / "kolm1.png"), existing ? kOldContent : "") << limit;
      for (const std::string& name : FilesIn(dir.path())) EXPECT_EQ(name.rfind(".kolm", 0), std::string::npos) << name;
    }
  }
  const RunResult run = Run({"kolm1.klm", "kolm1.png", "screen", "8"},
                            Keys("y", static_cast<long>(whole)));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir / "kolm1.png").size(), whole);
}

// A FIFO as the output is written as kolmworld writes one: the open waits
// for a reader, who gets the whole picture; Ctrl-C ends the wait; a reader
// that leaves early is a failed write, not a wait for ever.
class KolmviewIntoAFifo : public Kolmview {
 protected:
  void SetUp() override {
    Kolmview::SetUp();
    ASSERT_TRUE(Installed(kTerminalEmulator));
    ASSERT_EQ(mkfifo((dir / "f.png").c_str(), 0644), 0);
  }
  // kolmview of the usage map in the style at the scale into the FIFO,
  // once its answer to the prompt is given and it waits in the open.
  std::unique_ptr<TerminalSession> StartWaiting(const std::string& style, const std::string& scale) {
    auto session = std::make_unique<TerminalSession>("kolmview", std::vector<std::string>{"kolm1.klm", "f.png", style, scale},
                                                     dir.path());
    EXPECT_TRUE(session->WaitForText("[y/n]")) << session->ScreenText();
    session->Press("y");
    EXPECT_TRUE(session->WaitForText("[y/n] y")) << session->ScreenText();
    EXPECT_TRUE(session->WaitUntilToolWaits()) << session->ScreenText();
    return session;
  }
  // Opens the FIFO for reading and reads up to limit bytes, or to its end.
  static std::string ReadFifo(const std::string& path, size_t limit) {
    std::string taken;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return taken;
    fcntl(fd, F_SETFL, 0);
    char buffer[4096];
    for (ssize_t n; taken.size() < limit && (n = read(fd, buffer, std::min(sizeof buffer, limit - taken.size()))) > 0;)
      taken.append(buffer, static_cast<size_t>(n));
    close(fd);
    return taken;
  }
};

TEST_F(KolmviewIntoAFifo, WaitsForAReaderWhoGetsTheWholePicture) {
  const std::string clean = Picture("kolm1.klm", "gray", 1);
  const std::unique_ptr<TerminalSession> session = StartWaiting("gray", "1");
  std::string taken;
  std::thread reader([&] { taken = ReadFifo(dir / "f.png", SIZE_MAX); });
  const int exit_code = session->WaitForExit(std::chrono::seconds(10));
  reader.join();
  EXPECT_EQ(exit_code, 0) << session->ScreenText();
  EXPECT_TRUE(taken == clean) << taken.size() << " bytes of " << clean.size();
}

TEST_F(KolmviewIntoAFifo, CtrlCEndsTheWaitForAReader) {
  const std::unique_ptr<TerminalSession> session = StartWaiting("gray", "1");
  session->Press("C-c");
  EXPECT_EQ(session->WaitForExit(std::chrono::seconds(10)), 255) << session->ScreenText();
  EXPECT_NE(session->ScreenText().find("^C"), std::string::npos) << session->ScreenText();
  EXPECT_EQ(FilesIn(dir.path()).count("picture.png"), 0u);
}

TEST_F(KolmviewIntoAFifo, AReaderThatLeavesIsAWriteError) {
  // A picture larger than the pipe holds.
  ASSERT_GT(Picture("kolm1.klm", "shade", 8).size(), 1u << 16);
  const std::unique_ptr<TerminalSession> session = StartWaiting("shade", "8");
  EXPECT_EQ(ReadFifo(dir / "f.png", 100).size(), 100u);
  EXPECT_EQ(session->WaitForExit(std::chrono::seconds(10)), 1) << session->ScreenText();
  EXPECT_EQ(session->Row(0), "Error writing output file!") << session->ScreenText();
}

// Ctrl-C while a large picture is written: the picture is not put in
// place, the old one stays and no temporary file is left.
TEST_F(Kolmview, ABreakWhileThePictureIsWrittenLeavesTheOldOne) {
  ASSERT_TRUE(Installed(kTerminalEmulator));
  ASSERT_EQ(RunTool("kolmworld", {"--size", "1025x1025", "m.tif"}, dir.path()).exit_code, 0);
  WriteFileBytes(dir / "o.png", kOldContent);
  TerminalSession session("kolmview", {"m.tif", "o.png", "relief", "6"}, dir.path());
  ASSERT_TRUE(session.WaitForText("[y/n]")) << session.ScreenText();
  session.Press("y");
  // The writing has begun once a temporary file is there, or the name
  // itself has changed.
  bool writing = false;
  for (int tries = 0; tries < 4000 && !writing; ++tries) {
    for (const std::string& name : FilesIn(dir.path())) writing = writing || name.rfind(".kolm-", 0) == 0;
    writing = writing || ReadFileBytes(dir / "o.png") != kOldContent;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(writing) << session.ScreenText();
  session.Signal(SIGINT);
  EXPECT_EQ(session.WaitForExit(std::chrono::seconds(20)), 255) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("^C"), std::string::npos) << session.ScreenText();
  EXPECT_EQ(ReadFileBytes(dir / "o.png"), kOldContent);
  for (const std::string& name : FilesIn(dir.path())) EXPECT_EQ(name.rfind(".kolm", 0), std::string::npos) << name;
}

TEST_F(Kolmview, AtATerminal) {
  {
    PtyRun run("kolmview", {"kolm1.klm", "kolm1.png", "screen", "2"}, dir.path());
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_EQ(run.output(), "");
    EXPECT_TRUE(run.TerminalRestored());
  }
  {
    PtyRun run("kolmview", {"kolm1.klm", "kolm1.png", "screen", "0"}, dir.path());
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.output(), "\x1b[H\x1b[2J[scale] parameter error!\r\r\n");
  }
}

// Maps of the map library, made by kolmworld: each read by its extension,
// in its own depth and units.
class KolmviewOfMaps : public Kolmview {
 protected:
  void World(const std::vector<std::string>& args) {
    const RunResult run = RunTool("kolmworld", args, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.console;
  }
};

// Gray of a 16-bit map is a 16-bit picture of the same samples.
TEST_F(KolmviewOfMaps, GrayOfA16BitMapIsItsSamples) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "257x129", "m.png"}));
  ASSERT_EQ(Run({"m.png", "v.png", "gray", "1"}).exit_code, 0);
  EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format '%w %h %z' v.png"), "257 129 16");
  EXPECT_EQ(ClientOutput(dir.path(), "compare -metric AE m.png v.png null: 2>&1; echo"), "0\n");
}

// Every format the library reads gives the same picture of the same map.
TEST_F(KolmviewOfMaps, EachFormatGivesTheSamePicture) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "129x129", "m.png"}));
  ASSERT_NO_FATAL_FAILURE(World({"--size", "129x129", "m.r16"}));
  ASSERT_NO_FATAL_FAILURE(World({"--size", "129x129", "--depth", "16", "m.tif"}));
  ASSERT_NO_FATAL_FAILURE(World({"--tile-size", "64", "--tiles", "0..1,0..1", "--depth", "16", "block"}));
  ASSERT_EQ(Run({"m.png", "png.png", "relief", "1"}).exit_code, 0);
  for (const char* name : {"m.r16", "m.tif", "block/mosaic.vrt"}) {
    const RunResult run = Run({name, "other.png", "relief", "1"}, Keys("y"));
    ASSERT_EQ(run.exit_code, 0) << name << ": " << run.console;
    EXPECT_TRUE(Decoded("other.png", "rgb") == Decoded("png.png", "rgb")) << name;
  }
}

// Shade is Horn's method in the map's own units, as gdaldem computes it
// from the same GeoTIFF of metres; inside the border the two agree.
TEST_F(KolmviewOfMaps, ShadeAgreesWithGdaldemInMetres) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "97x65", "--depth", "32f", "--cell-size", "5", "f.tif"}));
  ASSERT_EQ(Run({"f.tif", "s.png", "shade", "1"}).exit_code, 0);
  ASSERT_TRUE(RunClient(dir.path(), std::string(kGdaldem) + " hillshade -az 315 -alt 45 -of ENVI -q f.tif gdal.raw"));
  const std::string gdal = ReadFileBytes(dir / "gdal.raw");
  const std::string ours = Decoded("s.png", "gray");
  ASSERT_EQ(gdal.size(), 97u * 65);
  ASSERT_EQ(ours.size(), 97u * 65);
  int apart = 0, distinct = 0;
  std::set<int> levels;
  for (int y = 1; y < 64; ++y)
    for (int x = 1; x < 96; ++x) {
      const int a = static_cast<uint8_t>(gdal[y * 97 + x]), b = static_cast<uint8_t>(ours[y * 97 + x]);
      if (std::abs(a - b) > 1) ++apart;
      levels.insert(b);
    }
  distinct = static_cast<int>(levels.size());
  EXPECT_EQ(apart, 0);
  EXPECT_GT(distinct, 50);
}

// Pixels of 10 x 5 m, as the geotransform gives them: the shade takes the
// rows' spacing as gdaldem does.
TEST_F(KolmviewOfMaps, ShadeAgreesWithGdaldemOnCellsThatAreNotSquare) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "97x65", "--depth", "32f", "f.tif"}));
  ASSERT_TRUE(RunClient(dir.path(), "gdal_translate -q -a_ullr -5 322.5 965 -2.5 f.tif r.tif"));
  ASSERT_EQ(Run({"r.tif", "s.png", "shade", "1"}).exit_code, 0);
  ASSERT_TRUE(RunClient(dir.path(), std::string(kGdaldem) + " hillshade -az 315 -alt 45 -of ENVI -q r.tif gdal.raw"));
  const std::string gdal = ReadFileBytes(dir / "gdal.raw");
  const std::string ours = Decoded("s.png", "gray");
  ASSERT_EQ(gdal.size(), 97u * 65);
  ASSERT_EQ(ours.size(), 97u * 65);
  int apart = 0;
  for (int y = 1; y < 64; ++y)
    for (int x = 1; x < 96; ++x)
      if (std::abs(static_cast<uint8_t>(gdal[y * 97 + x]) - static_cast<uint8_t>(ours[y * 97 + x])) > 1) ++apart;
  EXPECT_EQ(apart, 0);
}

// A GeoTIFF whose nodata is -9999: every style's picture has an alpha
// channel, in which the holes are transparent and nothing else is; the
// shade takes no hole's height, a hole beside a cell counting as the cell,
// as gdaldem -compute_edges takes it.
TEST_F(KolmviewOfMaps, HolesAreTransparentAndNoHeight) {
  const int width = 41, height = 31;
  const auto hole = [](int c, int r) { return std::hypot(c - 20, r - 15) < 4 || (r == 0 && c >= 5 && c < 12); };
  const std::vector<float> heights = FloatHeights(width, height, [&](int c, int r) {
    return hole(c, r) ? -9999.0f : static_cast<float>(100 + 30 * std::sin(c * 0.2) * std::cos(r * 0.17) + 0.5 * c);
  });
  ASSERT_TRUE(FloatGeoTiff(dir.path(), "h.tif", width, height, heights, "-a_nodata -9999 -a_ullr -5 305 405 -5"));
  const struct {
    const char* style;
    const char* channels;
  } cases[] = {{"shade", "graya 8"}, {"gray", "graya 16"}, {"relief", "srgba 8"}, {"screen", "srgba 8"}};
  for (const auto& c : cases) {
    const RunResult run = Run({"h.tif", "p.png", c.style, "1"}, Keys("y"));
    ASSERT_EQ(run.exit_code, 0) << run.console;
    EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format '%[channels] %z' p.png"), c.channels)
        << c.style;
    ASSERT_TRUE(RunClient(dir.path(), std::string(kConvert) + " p.png -alpha extract -depth 8 gray:alpha.raw"));
    const std::string alpha = ReadFileBytes(dir / "alpha.raw");
    ASSERT_EQ(alpha.size(), static_cast<size_t>(width) * height) << c.style;
    for (int r = 0; r < height; ++r)
      for (int col = 0; col < width; ++col)
        ASSERT_EQ(static_cast<uint8_t>(alpha[static_cast<size_t>(r) * width + col]), hole(col, r) ? 0 : 255)
            << c.style << " " << col << "," << r;
  }
  ASSERT_EQ(Run({"h.tif", "s.png", "shade", "1"}, Keys("y")).exit_code, 0);
  ASSERT_TRUE(RunClient(dir.path(), std::string(kGdaldem) +
                                        " hillshade -compute_edges -az 315 -alt 45 -of ENVI -q h.tif gdal.raw"));
  const std::string gdal = ReadFileBytes(dir / "gdal.raw");
  ASSERT_TRUE(RunClient(dir.path(), std::string(kConvert) + " s.png -alpha off -depth 8 gray:ours.raw"));
  const std::string ours = ReadFileBytes(dir / "ours.raw");
  ASSERT_EQ(gdal.size(), ours.size());
  int apart = 0;
  for (int r = 1; r + 1 < height; ++r)
    for (int col = 1; col + 1 < width; ++col) {
      const size_t i = static_cast<size_t>(r) * width + col;
      if (!hole(col, r) && std::abs(static_cast<uint8_t>(gdal[i]) - static_cast<uint8_t>(ours[i])) > 1) ++apart;
    }
  EXPECT_EQ(apart, 0);
}

// --width draws a picture that wide, the map averaged, the aspect kept.
TEST_F(KolmviewOfMaps, AWidthKeepsTheAspect) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "1025x513", "big.tif"}));
  ASSERT_EQ(Run({"big.tif", "small.png", "relief", "1", "--width", "200"}).exit_code, 0);
  EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format '%w %h' small.png"), "200 100");
  ASSERT_EQ(Run({"kolm1.klm", "klm.png", "relief", "2", "--width=160"}).exit_code, 0);
  EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format '%w %h' klm.png"), "320 200");
}

// A raw map that is no square needs its size; a map that does not decode
// whole is refused before the output is touched.
TEST_F(KolmviewOfMaps, WhatIsNoMapIsRefused) {
  WriteFileBytes(dir / "wide.r16", std::string(2 * 40 * 11, '\1'));
  WriteFileBytes(dir / "out.png", kOldContent);
  RunResult run = Run({"wide.r16", "out.png", "gray", "1"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("out.png") + "y\r\n[infile] needs --size!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.png"), kOldContent);
  run = Run({"wide.r16", "out.png", "gray", "1", "--size", "40x11"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 0) << run.console;
  ASSERT_NO_FATAL_FAILURE(World({"--size", "129x129", "m.png"}));
  WriteFileBytes(dir / "cut.png", ReadFileBytes(dir / "m.png").substr(0, 2000));
  WriteFileBytes(dir / "out.png", kOldContent);
  run = Run({"cut.png", "out.png", "shade", "1"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("out.png") + "y\r\nError reading input file!\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "out.png"), kOldContent);
  run = Run({"m.png", "out.png", "gray", "1", "--width", "0"});
  EXPECT_EQ(run.console, "[width] parameter error!\r\n");
  run = Run({"m.png", "out.png", "gray", "1", "--depth", "8"});
  EXPECT_EQ(run.console, "Unknown option --depth!\r\n");
}

// A map that does not fit in the memory the run may have says so, and
// leaves no picture.
TEST_F(KolmviewOfMaps, AMapTooLargeForMemoryIsNotEnoughMemory) {
#ifdef KOLM_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under a memory limit";
#endif
  ASSERT_NO_FATAL_FAILURE(World({"--size", "8193x8193", "big.png"}));
  RunOptions options;
  options.memory_limit = 300L << 20;
  const RunResult run = Run({"big.png", "out.png", "gray", "1"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Not enough memory!\r\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(PathExists(dir / "out.png"));
}

// "-" draws the picture on the terminal, as wide as the terminal: each
// character two pixels, in 24-bit colour, the colours reset at each line's
// end; no file is written.
TEST_F(KolmviewOfMaps, DrawsOnTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "257x129", "m.tif"}));
  PtyRun run("kolmview", {"m.tif", "-", "relief", "1"}, dir.path());
  EXPECT_EQ(run.Wait(), 0);
  const std::string& out = run.output();
  size_t lines = 0, blocks = 0;
  for (size_t at = 0; (at = out.find("\x1b[0m\r", at)) != std::string::npos; ++at) ++lines;
  for (size_t at = 0; (at = out.find("m\xe2\x96\x80", at)) != std::string::npos; ++at) ++blocks;
  // 80 columns: the map 80 pixels wide and 40 high, 20 lines.
  EXPECT_EQ(lines, 20u) << out.substr(0, 200);
  EXPECT_EQ(blocks, 80u * 20) << out.substr(0, 200);
  EXPECT_NE(out.find("\x1b[38;2;"), std::string::npos);
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"kolm1.klm", "m.tif"}));
}

// On a 120 x 40 terminal a square map is drawn whole: its lines and the
// prompt's within the 40 rows, its aspect kept, as half blocks and as
// sixels (16 pixels a row where the terminal says no pixel size).
TEST_F(KolmviewOfMaps, APictureOnTheTerminalFitsItsHeight) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "1025x1025", "m.tif"}));
  {
    PtyRun run("kolmview", {"m.tif", "-", "relief", "1"}, dir.path(), PtySize{120, 40});
    EXPECT_EQ(run.Wait(), 0);
    const std::string& out = run.output();
    size_t lines = 0, blocks = 0;
    for (size_t at = 0; (at = out.find("\x1b[0m\r", at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = out.find("m\xe2\x96\x80", at)) != std::string::npos; ++at) ++blocks;
    EXPECT_EQ(lines, 39u) << out.substr(0, 200);
    EXPECT_EQ(blocks, 78u * 39) << out.substr(0, 200);
  }
  for (const auto& [size, header] : {std::pair{PtySize{120, 40}, "\"1;1;624;624#"},
                                     std::pair{PtySize{120, 40, 1200, 800}, "\"1;1;780;780#"}}) {
    PtyRun run("kolmview", {"m.tif", "-", "relief", "1"}, dir.path(), size);
    ASSERT_TRUE(run.WaitFor("\x1b[c"));
    run.Type("\x1b[?62;4;22c");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_NE(run.output().find(header), std::string::npos) << header << "\n" << run.output().substr(0, 200);
  }
}

// A terminal that names sixel graphics in its device attributes gets the
// picture as sixels, a pixel a sample for a map narrower than the terminal
// (8 pixels a column where it gives no pixel size); its
// answer is read, not echoed.
TEST_F(KolmviewOfMaps, DrawsSixelsWhereTheTerminalHasThem) {
  ASSERT_NO_FATAL_FAILURE(World({"--size", "257x129", "m.tif"}));
  PtyRun run("kolmview", {"m.tif", "-", "relief", "1"}, dir.path());
  ASSERT_TRUE(run.WaitFor("\x1b[c"));
  run.Type("\x1b[?62;4;22c");
  EXPECT_EQ(run.Wait(), 0);
  const std::string& out = run.output();
  const size_t start = out.find("\x1bP0;1;0q\"1;1;257;129#0;2;");
  ASSERT_NE(start, std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(out.find("\xe2\x96\x80"), std::string::npos);
  EXPECT_EQ(out.find("62;4"), std::string::npos);
  size_t bands = 0;
  for (size_t at = start; (at = out.find('-', at)) != std::string::npos; ++at) ++bands;
  EXPECT_EQ(bands, (129u + 5) / 6);
  const size_t end = out.find("\x1b\\\r", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(run.TerminalRestored());
  // ImageMagick's sixel reader sees the picture kolmview writes as a PNG,
  // its colours within a step of the palette.
  WriteFileBytes(dir / "m.six", out.substr(start, end + 2 - start));
  ASSERT_EQ(Run({"m.tif", "m.png", "relief", "1"}).exit_code, 0);
  EXPECT_EQ(ClientOutput(dir.path(), std::string(kIdentify) + " -format '%w %h' m.six"), "257 129");
  const std::string error = ClientOutput(
      dir.path(), "convert m.six six.png && compare -metric MAE m.png six.png null: 2>&1 | sed 's/.*(//; s/)//'");
  EXPECT_LT(std::stod(error), 0.02) << error;
}

}  // namespace
