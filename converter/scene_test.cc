/*
 * Checks the text scene that WriteScene makes from a grid of height samples, and the progress it
 * reports on Console. The fixture points both outputs at files in memory; Write runs the writer
 * and drains them into strings, which the tests compare whole or take apart with Parse. Console
 * and PendingIoError outlast a single test, so SetUp and TearDown reset them. The last tests leave
 * the writer out and check the index and count arithmetic on grids from GridFor.
 */
#include "tests/fixtures.h"
#include "converter/scene.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/files.h"

namespace {

// Captures what a TextFile writes out, through a file in memory.
std::string Drain(TextFile& file) {
  // Buffered text must reach the descriptor before it is read back. pread starts at offset 0
  // whatever was written before and leaves the file position alone; the loop ends at the end of
  // the file or at a read error, keeping the bytes gathered so far.
  if (&file == &Console)
    FlushConsole();
  else
    FlushTextFile(file);
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(file.fd, chunk, sizeof chunk, at)) > 0) {
    bytes.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

// The divisions round down, so leftover samples at the right and bottom give no vertex: sizex 40
// with stepx 2 gives 41 / 2 = 20 columns. Steps must not be zero.
SceneGrid GridFor(int32_t sizex, int32_t sizey, int32_t stepx, int32_t stepy) {
  return {sizex, stepx, stepy, (sizex + 1) / stepx, (sizey + 1) / stepy};
}

class WriteSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    scene->fd = memfd_create("scene", 0);
    scene->used = 0;
    Console.fd = memfd_create("console", 0);
    Console.used = 0;
    PendingIoError = 0;
    ASSERT_GE(scene->fd, 0);
    ASSERT_GE(Console.fd, 0);
  }
  void TearDown() override {
    close(scene->fd);
    close(Console.fd);
    Console.fd = -1;
    PendingIoError = 0;
  }
  // WriteScene gets a bare pointer without a length, so samples must reach at least to the grid's
  // last vertex.
  void Write(const std::vector<uint8_t>& samples, const SceneGrid& grid) {
    WriteScene(*scene, samples.data(), grid);
    scene_bytes = Drain(*scene);
    console_bytes = Drain(Console);
  }
  std::unique_ptr<TextFile> scene = std::make_unique<TextFile>();
  std::string scene_bytes;
  std::string console_bytes;
};

// Values wrap after 255: a sample holds its own offset modulo 256, which shows most reads from a
// wrong place.
std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

TEST_F(WriteSceneTest, WorkedExample) {
  Write(Counting(24), GridFor(5, 3, 2, 2));
  EXPECT_EQ(scene_bytes, kWorkedExampleScene);
  // The counter is 14 characters wide, two numbers of five with " of " between them, and as many
  // backspaces go before each update. Vertices count up by one, faces by two, as a cell is
  // reported once.
  const std::string back(14, '\b');
  EXPECT_EQ(console_bytes,
            "Building Vertices... This may take a while...\r\n"
            "Vertex     0 of     6" +
                back + "    1 of     6" + back + "    2 of     6" + back + "    3 of     6" + back +
                "    4 of     6" + back + "    5 of     6" + back + "    6 of     6\r\n" +
                "Building Faces... This may take a while...\r\n"
                "Face     0 of     4" +
                back + "    2 of     4" + back + "    4 of     4\r\n");
}

// (0 + 1) / 2 leaves no column and no row. The bare product 2 * (nx - 1) * (ny - 1) would give 2 *
// -1 * -1 = 2 faces, so none is a case of its own.
TEST_F(WriteSceneTest, EmptyGridHasNoVertexAndNoFace) {
  Write({7}, GridFor(0, 0, 2, 2));
  EXPECT_EQ(scene_bytes,
            "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
            "\r\n"
            "Named object: \"Surface01\"\r\n"
            "Tri-mesh, Vertices:0 Faces:0\r\n"
            "Vertex list:\r\n"
            "Face list:\r\n");
  EXPECT_EQ(console_bytes,
            "Building Vertices... This may take a while...\r\n"
            "Vertex     0 of     0\r\n"
            "Building Faces... This may take a while...\r\n"
            "Face     0 of     0\r\n");
}

// Rows are 4 samples long and every second one is used, so the vertices read 200 and 255; signed
// bytes would give -56 and -1.
TEST_F(WriteSceneTest, HeightsAreUnsigned) {
  Write({200, 0, 255, 0}, GridFor(3, 1, 2, 2));
  EXPECT_NE(scene_bytes.find("Vertex 0: X:0 Y:0 Z:200\r\nVertex 1: X:2 Y:0 Z:255\r\n"),
            std::string::npos)
      << scene_bytes;
}

TEST_F(WriteSceneTest, NothingIsWrittenWhileAnErrorIsPending) {
  PendingIoError = kShortWrite;
  Write(Counting(24), GridFor(5, 3, 2, 2));
  EXPECT_EQ(scene_bytes, "");
  EXPECT_EQ(console_bytes, "");
}

struct Vertex {
  int x, y, z;
};

struct Face {
  int a, b, c;
};

// Reads the scene back line by line: the vertices and faces it declares and
// lists, in the order listed.
struct ParsedScene {
  // -1 equals no list's size, so a scene without its Tri-mesh line fails the comparison of counts.
  int declared_vertices = -1, declared_faces = -1;
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
  bool well_formed = true;
};

ParsedScene Parse(const std::string& bytes) {
  ParsedScene parsed;
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.back() != '\r') parsed.well_formed = false;
    int number, p, q, r;
    char tail[32];
    // Lines are told apart by how many fields sscanf fills, so "Vertex list:" matches nothing. A
    // misshapen vertex or face line is passed over too, but then the next number differs from the
    // list's size or, after the last line, the declared count does.
    if (std::sscanf(line.c_str(), "Tri-mesh, Vertices:%d Faces:%d", &p, &q) == 2) {
      parsed.declared_vertices = p;
      parsed.declared_faces = q;
    } else if (std::sscanf(line.c_str(), "Vertex %d: X:%d Y:%d Z:%d", &number, &p, &q, &r) == 4) {
      if (number != static_cast<int>(parsed.vertices.size())) parsed.well_formed = false;
      parsed.vertices.push_back({p, q, r});
    } else if (std::sscanf(line.c_str(), "Face %d: A:%d B:%d C:%d %31[^\r]", &number, &p, &q, &r,
                           tail) == 5) {
      if (number != static_cast<int>(parsed.faces.size()) ||
          std::string(tail) != "AB:1 BC:0 CA:1")
        parsed.well_formed = false;
      parsed.faces.push_back({p, q, r});
    }
  }
  return parsed;
}

// Whatever the grid, each face is half a cell: AB and CA run along the
// cell's border, one step each, and BC is the cell's diagonal from its top
// right to its bottom left.
TEST_F(WriteSceneTest, FacesHalveTheCellsAlongOneDiagonal) {
  const std::vector<uint8_t> samples = Counting(64000);
  for (const SceneGrid grid : {GridFor(319, 199, 10, 10), GridFor(99, 49, 3, 7),
                               GridFor(319, 199, 30, 2), GridFor(40, 3, 2, 2)}) {
    SetUp();
    Write(samples, grid);
    const ParsedScene parsed = Parse(scene_bytes);
    ASSERT_TRUE(parsed.well_formed);
    ASSERT_EQ(parsed.declared_vertices, static_cast<int>(parsed.vertices.size()));
    ASSERT_EQ(parsed.declared_faces, static_cast<int>(parsed.faces.size()));
    ASSERT_EQ(parsed.vertices.size(), static_cast<size_t>(grid.nx * grid.ny));
    ASSERT_EQ(parsed.faces.size(), static_cast<size_t>(2 * (grid.nx - 1) * (grid.ny - 1)));
    int covered_area = 0;
    for (size_t i = 0; i < parsed.faces.size(); ++i) {
      const Face& f = parsed.faces[i];
      const int n = static_cast<int>(parsed.vertices.size());
      ASSERT_TRUE(f.a >= 0 && f.a < n && f.b >= 0 && f.b < n && f.c >= 0 && f.c < n) << i;
      const Vertex& a = parsed.vertices[static_cast<size_t>(f.a)];
      const Vertex& b = parsed.vertices[static_cast<size_t>(f.b)];
      const Vertex& c = parsed.vertices[static_cast<size_t>(f.c)];
      // Even faces have A at the cell's top left, odd ones at its bottom right with both steps
      // reversed. In a cell at the origin with steps of 10 they are (0,0), (10,0), (0,10) and
      // (10,10), (0,10), (10,0).
      const int sx = i % 2 == 0 ? grid.stepx : -grid.stepx;
      const int sy = i % 2 == 0 ? grid.stepy : -grid.stepy;
      EXPECT_TRUE(b.x - a.x == sx && b.y == a.y) << "AB of face " << i;
      EXPECT_TRUE(c.x == a.x && c.y - a.y == sy) << "CA of face " << i;
      EXPECT_TRUE(c.x - b.x == -sx && c.y - b.y == sy) << "BC of face " << i;
      covered_area += grid.stepx * grid.stepy;
    }
    // Both halves of every cell, no cell twice.
    EXPECT_EQ(covered_area, 2 * (grid.nx - 1) * grid.stepx * (grid.ny - 1) * grid.stepy);
    for (size_t k = 0; k < parsed.vertices.size(); ++k) {
      // Vertices are listed row by row. With nx = 32 and steps of 10, vertex 33 is column 1 of row
      // 1, at (10, 10), and takes sample 10 * 320 + 10 = 3210.
      const int c = static_cast<int>(k) % grid.nx, r = static_cast<int>(k) / grid.nx;
      EXPECT_EQ(parsed.vertices[k].x, c * grid.stepx);
      EXPECT_EQ(parsed.vertices[k].y, r * grid.stepy);
      EXPECT_EQ(parsed.vertices[k].z,
                samples[static_cast<size_t>(r * grid.stepy * (grid.sizex + 1) + c * grid.stepx)]);
    }
  }
}

TEST_F(WriteSceneTest, LargestMeshStreamsThroughTheBuffers) {
  Write(Counting(64521), GridFor(320, 200, 2, 2));
  const ParsedScene parsed = Parse(scene_bytes);
  EXPECT_TRUE(parsed.well_formed);
  EXPECT_EQ(parsed.declared_vertices, 16000);
  EXPECT_EQ(parsed.declared_faces, 31482);
  EXPECT_EQ(parsed.vertices.size(), 16000u);
  EXPECT_EQ(parsed.faces.size(), 31482u);
  EXPECT_GT(scene_bytes.size(), kTextBufferBytes);
  const std::string end = std::string(14, '\b') + "31482 of 31482\r\n";
  // On a shorter output the unsigned subtraction below would wrap and substr would throw.
  ASSERT_GT(console_bytes.size(), end.size());
  EXPECT_EQ(console_bytes.substr(console_bytes.size() - end.size()), end);
  // No update left out: one per vertex and one per cell, each 14 + 14 bytes.
  const size_t lines = std::string("Building Vertices... This may take a while...\r\n").size() +
                       std::string("Vertex     0 of 16000\r\n").size() +
                       std::string("Building Faces... This may take a while...\r\n").size() +
                       std::string("Face     0 of 31482\r\n").size();
  EXPECT_EQ(console_bytes.size(), lines + (16000 + 15741) * 28);
}

// Over every accepted parameter set the farthest sample lies inside the
// buffer, short of its last column and its last row.
TEST(SampleOffsetTest, NeverReachesTheLastColumnOrRow) {
  int32_t largest = 0;
  for (int32_t sizex = 0; sizex <= 320; ++sizex) {
    for (int32_t sizey = 0; sizey <= 200; ++sizey) {
      for (int32_t stepx = 2; stepx <= 30; ++stepx) {
        for (int32_t stepy = 2; stepy <= 30; ++stepy) {
          const SceneGrid grid = GridFor(sizex, sizey, stepx, stepy);
          if (grid.nx == 0 || grid.ny == 0) continue;
          const int32_t last = SampleOffset(grid, grid.nx - 1, grid.ny - 1);
          if (last > largest) largest = last;
          // nx * stepx is at most sizex + 1 and a step at least 2, so one step less is at most
          // sizex - 1.
          ASSERT_LE((grid.nx - 1) * stepx, sizex - 1);
          ASSERT_LE((grid.ny - 1) * stepy, sizey - 1);
          ASSERT_LT(last, (sizex + 1) * (sizey + 1));
        }
      }
    }
  }
  // Reached at 320 x 200 with steps of 2: 198 * 321 + 318.
  EXPECT_EQ(largest, 63876);
}

TEST(SampleOffsetTest, RowsAreSizexPlusOneLong) {
  // A sample row is 160 long but holds 160 / 3 = 53 vertices, so the two indices use different row
  // lengths.
  const SceneGrid grid = GridFor(159, 99, 3, 5);
  EXPECT_EQ(SampleOffset(grid, 0, 1), 5 * 160);
  EXPECT_EQ(SampleOffset(grid, 4, 2), 2 * 5 * 160 + 4 * 3);
  EXPECT_EQ(VertexIndex(grid, 4, 2), 2 * 53 + 4);
}

TEST(SceneCountsTest, FacesNeedTwoColumnsAndTwoRows) {
  struct Case {
    SceneGrid grid;
    int32_t vertices, faces;
  };
  // A single column or row has vertices but no cell. With no column and 100 rows the bare product
  // would be 2 * -1 * 99 = -198, not 0.
  for (const Case& c : {Case{GridFor(319, 199, 10, 10), 640, 1178},
                        Case{GridFor(319, 199, 2, 2), 16000, 31482},
                        Case{GridFor(320, 200, 2, 2), 16000, 31482},
                        Case{GridFor(2, 9, 2, 2), 5, 0},   // one column
                        Case{GridFor(9, 2, 2, 2), 5, 0},   // one row
                        Case{GridFor(1, 199, 3, 2), 0, 0},  // no column
                        Case{GridFor(319, 0, 2, 2), 0, 0}}) {
    EXPECT_EQ(VertexCount(c.grid), c.vertices);
    EXPECT_EQ(FaceCount(c.grid), c.faces);
  }
}

}  // namespace
