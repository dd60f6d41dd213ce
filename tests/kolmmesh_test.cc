// kolmmesh as users run it: the scene file it leaves, its console bytes and
// its exit code. The maps come from the built kolmmake.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/crc32.h"
#include "tests/tool_runner.h"

namespace {

// Checks the scene kolmmesh writes against one rebuilt here from the same input bytes. A Grid
// holds the four numeric arguments; the command line, the expected counts, the scene and the
// progress text are all derived from it, so a case is described once and compared byte for byte.
// One small example is also spelled out literally, which keeps these derivations in check. SetUp
// makes the map with kolmmake and stops the test if its checksum is off, since later expectations
// are computed from it. Other tests cover rejected arguments, unusable input, failed writes and
// terminal output.
const char kUsage[] =
    "Kolm TO .ASC-Format Converter v1.0\r\n"
    "Written by the kolm authors\r\n"
    "\r\n"
    "\r\n"
    "Usage: KOLMMESH.EXE [infile] [outfile] [sizex] [sizey] [stepx] [stepy]\r\n"
    "\r\n"
    "[sizex] in range [0..319]\r\n"
    "[sizey] in range [0..199]\r\n"
    "[stepx] in range [2..30]\r\n"
    "[stepy] in range [2..30]\r\n"
    "\r\n"
    "P.S. Better to use 4 in [stepx] and [stepy]\r\n"
    "\r\n"
    "Example: KOLMEXPT.EXE kolm1.klm surface1.asc 319 199 10 10\r\n";

// kolmmake kolm1.klm 20 6 128.
constexpr uint32_t kMapCrc = 0xFD06F81Eu;
const std::string kOldContent = "an earlier scene";

uint32_t Crc(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }

// Right-aligns the number in five columns, so 6 becomes four blanks and a 6. The size is tested
// first because it is unsigned: with six digits, 5 - 6 would wrap to a huge count of blanks.
std::string Count(int value) {
  const std::string digits = std::to_string(value);
  return std::string(digits.size() < 5 ? 5 - digits.size() : 0, ' ') + digits;
}

// The sizes are the highest column and row, not counts: the buffer has (sizex + 1) * (sizey + 1)
// bytes, which is 24 for sizes 5 and 3.
struct Grid {
  int sizex, sizey, stepx, stepy;
  // Integer division drops an incomplete step at the edge: sizex 319 with step 10 gives 320 / 10 =
  // 32 columns, and sizex 2 with step 2 gives 3 / 2 = 1.
  int nx() const { return (sizex + 1) / stepx; }
  int ny() const { return (sizey + 1) / stepy; }
  int vertices() const { return nx() * ny(); }
  // Each cell between four neighbouring vertices has two faces. Without the test an empty grid
  // would go wrong: 0 by 0 vertices would give 2 * -1 * -1 = 2 faces.
  int faces() const { return nx() >= 1 && ny() >= 1 ? 2 * (nx() - 1) * (ny() - 1) : 0; }
  // The order is that of the command line, with both sizes before both steps.
  std::vector<std::string> Args(const std::string& in, const std::string& out) const {
    return {in, out, std::to_string(sizex), std::to_string(sizey), std::to_string(stepx),
            std::to_string(stepy)};
  }
};

// The scene for the first bytes of input cut into rows of sizex + 1.
std::string SceneOf(const std::string& input, const Grid& g) {
  // Vertex (c, r) is read from row r * stepy and column c * stepx of the buffer. With sizes 5 and
  // 3 and steps of 2, vertex (1, 1) lies at byte 1 * 2 * 6 + 1 * 2 = 14. An input too short for
  // the grid makes at() throw instead of yielding a stray height.
  return GridScene(g.nx(), g.ny(), g.stepx, g.stepy, [&](int c, int r) {
    return static_cast<uint8_t>(input.at(static_cast<size_t>(r * g.stepy * (g.sizex + 1) + c * g.stepx)));
  });
}

// The progress display: a count redrawn over the last after every vertex
// and after every cell.
std::string ConsoleOf(const Grid& g) {
  // One count takes 14 characters: five for the number, four for " of " and five for the total.
  // The label before it is never redrawn.
  const std::string back(14, '\b');
  std::string s = Line("Building Vertices... This may take a while...") + "Vertex " + Count(0) +
                  " of " + Count(g.vertices());
  // The count starts at 0 and is redrawn up to the total, so an empty grid shows only the opening
  // 0 of 0.
  for (int k = 1; k <= g.vertices(); ++k) s += back + Count(k) + " of " + Count(g.vertices());
  s += Line("") + Line("Building Faces... This may take a while...") + "Face " + Count(0) +
       " of " + Count(g.faces());
  // A cell adds two faces at once, so the count moves in steps of two and always ends on the
  // total.
  for (int k = 2; k <= g.faces(); k += 2) s += back + Count(k) + " of " + Count(g.faces());
  return s + Line("");
}

// Byte i holds the low 8 bits of i, so a height in the scene tells where it was read from. The
// values repeat after 256 bytes: offset 300 holds 44.
std::string Counting(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

constexpr Grid kUsageExample{319, 199, 10, 10};
// Step 2 is the smallest allowed, so this grid gives the highest counts, 16000 vertices and 31482
// faces.
constexpr Grid kLargest{319, 199, 2, 2};

class Kolmmesh : public testing::Test {
 protected:
  void SetUp() override {
    map = MakeUsageMap(dir.path());
    // A fatal failure in SetUp keeps the test body from running, so a changed map shows up here
    // and not as a puzzling scene difference.
    ASSERT_EQ(Crc(map), kMapCrc);
    // Enough for the largest buffer, 321 x 201 bytes.
    WriteFileBytes(dir / "big.klm", map + map.substr(0, 521));
  }
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return RunTool("kolmmesh", args, dir.path(), options);
  }
  std::string Scene(const std::string& name = "surface1.asc") { return ReadFileBytes(dir / name); }
  ScratchDir dir;
  std::string map;
};

// Six columns and four rows with steps of 2 give 3 by 2 vertices, read from bytes 0, 2, 4, 12, 14
// and 16, and 2 * 2 * 1 = 4 faces.
TEST_F(Kolmmesh, WorkedExample) {
  WriteFileBytes(dir / "counting.bin", Counting(24));
  const RunResult run = Run({"counting.bin", "surface1.asc", "5", "3", "2", "2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), kWorkedExampleScene);
  const std::string b(14, '\b');
  EXPECT_EQ(run.console, "Building Vertices... This may take a while...\r\n"
                         "Vertex     0 of     6" +
                             b + "    1 of     6" + b + "    2 of     6" + b + "    3 of     6" +
                             b + "    4 of     6" + b + "    5 of     6" + b + "    6 of     6\r\n" +
                             "Building Faces... This may take a while...\r\n"
                             "Face     0 of     4" +
                             b + "    2 of     4" + b + "    4 of     4\r\n");
  // The literal text above has just been confirmed, so these two lines test ConsoleOf and SceneOf
  // themselves, on which the other tests rely.
  EXPECT_EQ(run.console, ConsoleOf({5, 3, 2, 2}));
  EXPECT_EQ(Scene(), SceneOf(Counting(24), {5, 3, 2, 2}));
}

TEST_F(Kolmmesh, UsageExample) {
  const RunResult run = Run(kUsageExample.Args("kolm1.klm", "surface1.asc"));
  EXPECT_EQ(run.exit_code, 0);
  const std::string scene = Scene();
  // Both line ends are part of the search, so a line matches only as a whole and not as the start
  // of a longer one.
  auto has = [&scene](const std::string& line) {
    return scene.find("\r\n" + line + "\r\n") != std::string::npos;
  };
  // Takes map coordinates, not vertex numbers; a map row has 320 bytes.
  auto z = [this](int x, int y) { return std::to_string(static_cast<uint8_t>(map[320 * y + x])); };
  // 32 columns and 20 rows: 640 vertices and 2 * 31 * 19 = 1178 faces.
  EXPECT_TRUE(has("Tri-mesh, Vertices:640 Faces:1178"));
  EXPECT_TRUE(has("Vertex 32: X:0 Y:10 Z:" + z(0, 10)));
  // The first cell has corners 0, 1, 32 and 33. Its two faces share the edge from 1 to 32, and the
  // flag for that edge, BC, is 0 in both.
  EXPECT_TRUE(has("Face 0: A:0 B:1 C:32 AB:1 BC:0 CA:1"));
  EXPECT_TRUE(has("Face 1: A:33 B:32 C:1 AB:1 BC:0 CA:1"));
  EXPECT_TRUE(has("Vertex 639: X:310 Y:190 Z:" + z(310, 190) + "\r\nFace list:"));
  const std::string last = "\r\nFace 1177: A:639 B:638 C:607 AB:1 BC:0 CA:1\r\n";
  // The last face must also be the end of the file, with nothing written after it.
  EXPECT_EQ(scene.rfind(last), scene.size() - last.size());
  EXPECT_EQ(scene, SceneOf(map, kUsageExample));
  EXPECT_EQ(run.console, ConsoleOf(kUsageExample));
  EXPECT_EQ(Crc(ReadFileBytes(dir / "kolm1.klm")), kMapCrc);
}

// With the whole map, vertex (c, r) takes its Z from column c * stepx and row
// r * stepy, and column 319 and row 199 never show.
TEST_F(Kolmmesh, WholeMapIsSampledOnItsOwnGrid) {
  std::string marked = map;
  // The map's own heights stay at or below 128, so 255 can come only from the marked column and
  // row.
  for (int y = 0; y < 200; ++y) marked[static_cast<size_t>(320 * y + 319)] = '\xff';
  for (int x = 0; x < 320; ++x) marked[static_cast<size_t>(320 * 199 + x)] = '\xff';
  std::string clean = marked;
  for (char& byte : clean)
    if (byte == '\xff') byte = '\xfe';
  WriteFileBytes(dir / "marked.klm", marked);
  // The last samples fall at column 318 and row 198 for steps of 2, at 315 and 189 for steps 3 and
  // 7, and at 270 and 150 for steps of 30, all short of the marks.
  for (const Grid g : {Grid{319, 199, 2, 2}, Grid{319, 199, 3, 7}, Grid{319, 199, 30, 30}}) {
    ASSERT_EQ(Run(g.Args("marked.klm", "surface1.asc"), Keys("y")).exit_code, 0);
    EXPECT_EQ(Scene(), SceneOf(marked, g)) << g.stepx << " " << g.stepy;
    EXPECT_EQ(Scene().find("Z:255"), std::string::npos) << g.stepx << " " << g.stepy;
  }
}

// The counts are written out beside the grid so that they don't depend on Grid's own arithmetic.
struct ShapeCase {
  const char* name;
  Grid grid;
  int vertices, faces;
};

class KolmmeshShapes : public Kolmmesh, public testing::WithParamInterface<ShapeCase> {};

TEST_P(KolmmeshShapes, WritesTheGridsVerticesAndFaces) {
  const ShapeCase& c = GetParam();
  // Grid is tested first: a mistake in its formulas would otherwise spoil every expectation below.
  ASSERT_EQ(c.grid.vertices(), c.vertices);
  ASSERT_EQ(c.grid.faces(), c.faces);
  // The widest cases need 64521 bytes, more than a map holds, so the input is the lengthened copy
  // from SetUp.
  const RunResult run = Run(c.grid.Args("big.klm", "surface1.asc"));
  EXPECT_EQ(run.exit_code, 0) << run.console;
  const std::string scene = Scene();
  EXPECT_NE(scene.find("\r\nTri-mesh, Vertices:" + std::to_string(c.vertices) +
                       " Faces:" + std::to_string(c.faces) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(scene, SceneOf(ReadFileBytes(dir / "big.klm"), c.grid));
  EXPECT_EQ(run.console, ConsoleOf(c.grid));
  // A grid without vertices is still a success: both list headings are written with nothing under
  // them.
  if (c.vertices == 0) {
    const std::string end = " Faces:0\r\nVertex list:\r\nFace list:\r\n";
    EXPECT_EQ(scene.substr(scene.size() - end.size()), end);
    EXPECT_EQ(run.console,
              "Building Vertices... This may take a while...\r\nVertex     0 of     0\r\n"
              "Building Faces... This may take a while...\r\nFace     0 of     0\r\n");
  }
  // With one column each X is 0, so a vertex at the next step would mean that an incomplete step
  // had been counted.
  if (c.grid.nx() == 1) {
    EXPECT_EQ(scene.find(": X:" + std::to_string(c.grid.stepx)), std::string::npos);
  }
}

// GoogleTest builds test names from these, so they must be unique and hold only letters, digits
// and underscores.
std::string ShapeName(const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; }

// The cases sit on both sides of the rounding: sizex 1 with step 3 leaves no column, while sizex
// 58 with step 30 gives 59 / 30 = 1. The larger buffer of 321 by 201 adds no vertex at step 2, as
// 321 / 2 is still 160.
INSTANTIATE_TEST_SUITE_P(
    Table, KolmmeshShapes,
    testing::Values(ShapeCase{"EmptyBuffer", {0, 0, 2, 2}, 0, 0},
                    ShapeCase{"NoColumn", {1, 199, 3, 2}, 0, 0},
                    ShapeCase{"NoRow", {319, 0, 2, 2}, 0, 0},
                    ShapeCase{"SizeXZero", {0, 199, 2, 2}, 0, 0},
                    ShapeCase{"OneColumn", {2, 199, 2, 2}, 100, 0},
                    ShapeCase{"OneColumnWidest", {58, 199, 30, 2}, 100, 0},
                    ShapeCase{"OneRow", {319, 2, 2, 2}, 160, 0},
                    ShapeCase{"TwoByTwo", {3, 3, 2, 2}, 4, 2},
                    ShapeCase{"Largest", {319, 199, 2, 2}, 16000, 31482},
                    ShapeCase{"LargestBuffer", {320, 200, 2, 2}, 16000, 31482},
                    ShapeCase{"Coarsest", {320, 200, 30, 30}, 60, 90}),
    ShapeName);

TEST_F(Kolmmesh, HeightsAreUnsigned) {
  WriteFileBytes(dir / "high.bin", std::string("\xc8\x01\xff\x01", 4));
  const RunResult run = Run({"high.bin", "surface1.asc", "3", "0", "2", "2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), SceneOf(std::string("\xc8\x01\xff\x01", 4), {3, 0, 2, 2}));
  WriteFileBytes(dir / "high.bin", std::string("\xc8\x01", 2));
  // Sizes of 1 and 1 need a buffer of 2 by 2, so two bytes are a read error although the only
  // vertex would use just the first.
  ASSERT_EQ(Run({"high.bin", "surface1.asc", "1", "1", "2", "2"}, Keys("y")).exit_code, 1);
  WriteFileBytes(dir / "high.bin", std::string("\xc8\x01\x01\x01", 4));
  ASSERT_EQ(Run({"high.bin", "surface1.asc", "1", "1", "2", "2"}, Keys("y")).exit_code, 0);
  // Byte 0xC8 is 200; read as a signed char it would show as -56.
  EXPECT_NE(Scene().find("\r\nVertex 0: X:0 Y:0 Z:200\r\n"), std::string::npos) << Scene();
}

TEST_F(Kolmmesh, TooFewArgumentsShowTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"kolm1.klm"},
        std::vector<std::string>{"kolm1.klm", "surface1.asc", "319", "199", "10"}}) {
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.console, kUsage);
  }
  EXPECT_FALSE(PathExists(dir / "surface1.asc"));
}

TEST_F(Kolmmesh, ArgumentsAfterTheSixthAreIgnored) {
  std::vector<std::string> args = kUsageExample.Args("kolm1.klm", "surface1.asc");
  args.push_back("extra.asc");
  const RunResult run = Run(args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), SceneOf(map, kUsageExample));
  // A seventh argument must not be taken for another file.
  EXPECT_FALSE(PathExists(dir / "extra.asc"));
}

// The text is passed on as it stands, so a case can hold spellings that are not numbers.
struct ParamCase {
  const char* sizex;
  const char* sizey;
  const char* stepx;
  const char* stepy;
  const char* message;  // null: accepted
};

class KolmmeshParams : public Kolmmesh, public testing::WithParamInterface<ParamCase> {};

// The planted output shows how far a run got. A rejected number leaves it alone without asking,
// while accepted ones lead to the prompt and then to a new scene.
TEST_P(KolmmeshParams, AreCheckedInOrder) {
  const ParamCase& c = GetParam();
  WriteFileBytes(dir / "surface1.asc", kOldContent);
  const RunResult run =
      Run({"big.klm", "surface1.asc", c.sizex, c.sizey, c.stepx, c.stepy}, Keys("y"));
  if (c.message != nullptr) {
    EXPECT_EQ(run.exit_code, 1);
    // No prompt: the numbers come before the files.
    EXPECT_EQ(run.console, std::string(c.message) + "\r\n");
    EXPECT_EQ(Scene(), kOldContent);
  } else {
    EXPECT_EQ(run.exit_code, 0) << run.console;
    // The three extra characters are the echoed y and its CR LF; the progress display follows and
    // is not compared here.
    EXPECT_EQ(run.console.substr(0, Prompt("surface1.asc").size() + 3),
              Prompt("surface1.asc") + "y\r\n");
    EXPECT_NE(Scene(), kOldContent);
  }
}

// The accepted rows include the limits 320 and 200, also as $140 and $C8, and a plus sign.
// 4294967616 and $100000140 are both 2^32 + 320: cut to 32 bits they would pass as 320, so they
// must be refused as they stand. Rows with several bad values fix the order SizeX, SizeY, StepX,
// StepY.
INSTANTIATE_TEST_SUITE_P(
    Table, KolmmeshParams,
    testing::Values(ParamCase{"0", "0", "2", "2", nullptr},
                    ParamCase{"320", "200", "30", "30", nullptr},
                    ParamCase{"$140", "$C8", "+2", "$1E", nullptr},
                    ParamCase{"321", "0", "2", "2", "[SizeX] parameter error!"},
                    ParamCase{"-1", "0", "2", "2", "[SizeX] parameter error!"},
                    ParamCase{"12a", "0", "2", "2", "[SizeX] parameter error!"},
                    ParamCase{"4294967616", "0", "2", "2", "[SizeX] parameter error!"},
                    ParamCase{"$100000140", "0", "2", "2", "[SizeX] parameter error!"},
                    ParamCase{"0", "201", "2", "2", "[SizeY] parameter error!"},
                    ParamCase{"0", "-1", "2", "2", "[SizeY] parameter error!"},
                    ParamCase{"0", "12a", "2", "2", "[SizeY] parameter error!"},
                    ParamCase{"0", "0", "1", "2", "[StepX] parameter error!"},
                    ParamCase{"0", "0", "31", "2", "[StepX] parameter error!"},
                    ParamCase{"0", "0", "12a", "2", "[StepX] parameter error!"},
                    ParamCase{"0", "0", "2", "1", "[StepY] parameter error!"},
                    ParamCase{"0", "0", "2", "31", "[StepY] parameter error!"},
                    ParamCase{"0", "0", "2", "12a", "[StepY] parameter error!"},
                    ParamCase{"321", "0", "2", "31", "[SizeX] parameter error!"},
                    ParamCase{"0", "201", "1", "1", "[SizeY] parameter error!"},
                    ParamCase{"0", "0", "x", "y", "[StepX] parameter error!"}));

// The input is missing as well, so the message about the last number shows that all four are
// checked before a file is opened.
TEST_F(Kolmmesh, NumbersAreTestedBeforeTheFiles) {
  const RunResult run = Run({"missing.klm", "surface1.asc", "319", "199", "10", "31"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "[StepY] parameter error!\r\n");
  EXPECT_FALSE(PathExists(dir / "surface1.asc"));
}

TEST_F(Kolmmesh, WholeMapFillsTheLargestRegularBuffer) {
  // 320 * 200 is exactly the 64000 bytes of the map, so the read succeeds with nothing to spare.
  const RunResult run = Run({"kolm1.klm", "surface1.asc", "319", "199", "4", "4"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), SceneOf(map, {319, 199, 4, 4}));
}

TEST_F(Kolmmesh, MapIsTooShortForAWiderBuffer) {
  // 321 x 200 = 64200 bytes.
  const RunResult run = Run({"kolm1.klm", "surface1.asc", "320", "199", "4", "4"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Error reading input file!\r\n");
  // The output has already been created when the input turns out too short, and it stays behind
  // empty.
  ASSERT_TRUE(PathExists(dir / "surface1.asc"));
  EXPECT_EQ(Scene(), "");
}

// A smaller buffer takes the first bytes of the file in its own rows, not a
// rectangle of the map: 100 rows of 160 bytes are the map's first 50 rows.
TEST_F(Kolmmesh, SmallerBufferCutsTheFirstBytesIntoItsRows) {
  const RunResult run = Run({"kolm1.klm", "surface1.asc", "159", "99", "2", "2"});
  EXPECT_EQ(run.exit_code, 0);
  const std::string scene = Scene();
  // Only the first 100 * 160 = 16000 bytes are given to the model, so a scene taken from further
  // on would not match.
  EXPECT_EQ(scene, SceneOf(map.substr(0, 16000), {159, 99, 2, 2}));
  // Vertex (0, 1) lies at byte 320 of the file, row 1 column 0 of the map.
  EXPECT_NE(scene.find("\r\nVertex 80: X:0 Y:2 Z:" +
                       std::to_string(static_cast<uint8_t>(map[320])) + "\r\n"),
            std::string::npos);
}

TEST_F(Kolmmesh, LongerInputIsAccepted) {
  // The appended bytes are 255, a height the map doesn't have, so they would be noticed if they
  // reached the scene.
  WriteFileBytes(dir / "long.klm", map + std::string(5000, '\xff'));
  const RunResult run = Run(kUsageExample.Args("long.klm", "surface1.asc"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), SceneOf(map, kUsageExample));
}

TEST_F(Kolmmesh, ShortOrEmptyInputIsAReadError) {
  // One byte too few is treated like no bytes at all.
  for (const size_t length : {63999u, 1u, 0u}) {
    WriteFileBytes(dir / "short.klm", map.substr(0, length));
    // The output left by the previous length would bring up a prompt and change the console text.
    unlink((dir / "surface1.asc").c_str());
    const RunResult run = Run(kUsageExample.Args("short.klm", "surface1.asc"));
    EXPECT_EQ(run.exit_code, 1) << length;
    EXPECT_EQ(run.console, "Error reading input file!\r\n") << length;
    ASSERT_TRUE(PathExists(dir / "surface1.asc")) << length;
    EXPECT_EQ(Scene(), "") << length;
  }
  // Even the smallest buffer needs a byte.
  const RunResult run = Run({"short.klm", "surface1.asc", "0", "0", "2", "2"}, Keys("y"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, Prompt("surface1.asc") + "y\r\nError reading input file!\r\n");
  EXPECT_EQ(Scene(), "");
}

TEST_F(Kolmmesh, ReadOnlyInputIsAccepted) {
  chmod((dir / "kolm1.klm").c_str(), 0444);
  const RunResult run = Run(kUsageExample.Args("kolm1.klm", "surface1.asc"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), SceneOf(map, kUsageExample));
}

// A directory counts as an input that can't be opened, like a missing file or a missing folder on
// the way. Each is tried with a new output and an existing one, because neither may be touched.
TEST_F(Kolmmesh, InputThatCannotBeOpened) {
  mkdir((dir / "folder").c_str(), 0755);
  WriteFileBytes(dir / "old.asc", kOldContent);
  for (const char* name : {"missing.klm", "folder", "missing/kolm1.klm"}) {
    for (const char* output : {"surface1.asc", "old.asc"}) {
      const RunResult run = Run(kUsageExample.Args(name, output), Keys("y"));
      EXPECT_EQ(run.exit_code, 1) << name;
      // Before the output is looked at: no prompt, no file.
      EXPECT_EQ(run.console, "Error opening input file!\r\n") << name;
    }
    EXPECT_FALSE(PathExists(dir / "surface1.asc")) << name;
    EXPECT_EQ(ReadFileBytes(dir / "old.asc"), kOldContent) << name;
  }
}

// A scene that does not reach the disk whole is a failure, not a success.
TEST_F(Kolmmesh, RefusedWriteIsAWriteError) {
  for (const Grid g : {Grid{5, 3, 2, 2}, kLargest}) {
    // The first grid needs 24 bytes and the largest needs 64000, so one file serves both and the
    // read can't be what fails.
    WriteFileBytes(dir / "counting.bin", Counting(64000));
    // /dev/full refuses each write as if the disk were full. It already exists, so the tool asks
    // before using it.
    const RunResult run = Run(g.Args("counting.bin", "/dev/full"), Keys("y"));
    EXPECT_EQ(run.exit_code, 1) << g.stepx;
    const std::string message = "Error writing output file!\r\n";
    ASSERT_GE(run.console.size(), message.size());
    EXPECT_EQ(run.console.substr(run.console.size() - message.size()), message);
    // The progress display, shown in full while the scene still fits the
    // buffer, stops at the first failed write.
    const std::string shown = run.console.substr(0, run.console.size() - message.size());
    const std::string progress = Prompt("/dev/full") + "y\r\n" + ConsoleOf(g);
    if (g.stepx == 5)
      EXPECT_EQ(shown, progress);
    else
      EXPECT_EQ(shown, progress.substr(0, shown.size()));
  }
}

TEST_F(Kolmmesh, FullDiskIsAWriteError) {
  const std::string whole = SceneOf(map, kLargest);
  // The limits run from no byte at all to one short of the whole scene; a lost last byte must be
  // reported too.
  for (const long limit : {0L, 1000L, 70000L, static_cast<long>(whole.size()) - 1}) {
    // No key is supplied in these runs, so an output left by the previous limit must not bring up
    // a prompt.
    unlink((dir / "surface1.asc").c_str());
    const RunResult run =
        Run(kLargest.Args("kolm1.klm", "surface1.asc"),
            Keys("", limit));
    EXPECT_EQ(run.exit_code, 1) << limit;
    const std::string message = "Error writing output file!\r\n";
    ASSERT_GE(run.console.size(), message.size()) << limit;
    EXPECT_EQ(run.console.substr(run.console.size() - message.size()), message) << limit;
    // What was written before the error stays.
    EXPECT_EQ(Scene(), whole.substr(0, static_cast<size_t>(limit))) << limit;
  }
  // Just enough is enough.
  unlink((dir / "surface1.asc").c_str());
  // With room for exactly the whole scene, the same run succeeds, so the failures above come from
  // the limit alone.
  const RunResult run = Run(kLargest.Args("kolm1.klm", "surface1.asc"),
                            Keys("", static_cast<long>(whole.size())));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Scene(), whole);
}

// The last block goes out only at the close: a small scene fails there.
TEST_F(Kolmmesh, FailureAtTheCloseIsAWriteError) {
  WriteFileBytes(dir / "counting.bin", Counting(24));
  const RunResult run = Run({"counting.bin", "surface1.asc", "5", "3", "2", "2"},
                            Keys("", 100));
  EXPECT_EQ(run.exit_code, 1);
  // The progress display is complete before the error, because the scene was still held in the
  // buffer while the vertices and faces were counted.
  EXPECT_EQ(run.console, ConsoleOf({5, 3, 2, 2}) + "Error writing output file!\r\n");
  EXPECT_EQ(Scene(), SceneOf(Counting(24), {5, 3, 2, 2}).substr(0, 100));
}

// At a terminal every update is shown as it comes; the bytes are the same,
// with the terminal's own CR before each line feed.
TEST_F(Kolmmesh, AtATerminalTheCountIsRedrawnInPlace) {
  WriteFileBytes(dir / "counting.bin", Counting(24));
  PtyRun run("kolmmesh", {"counting.bin", "surface1.asc", "5", "3", "2", "2"}, dir.path());
  EXPECT_EQ(run.Wait(), 0);
  std::string expected;
  // The tool already writes CR LF, so each line ends in CR CR LF once the terminal has added its
  // own.
  for (const char c : ConsoleOf({5, 3, 2, 2})) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(run.output(), expected);
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(Scene(), SceneOf(Counting(24), {5, 3, 2, 2}));
}

TEST_F(Kolmmesh, AtATerminalFatalClearsTheScreen) {
  PtyRun run("kolmmesh", {"missing.klm", "surface1.asc", "5", "3", "2", "2"}, dir.path());
  EXPECT_EQ(run.Wait(), 1);
  // The screen is cleared before the message, which the pipe runs above don't show: there the
  // console holds the message alone.
  EXPECT_EQ(run.output(), "\x1b[H\x1b[2JError opening input file!\r\r\n");
}

}  // namespace
