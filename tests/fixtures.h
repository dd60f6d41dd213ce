// Small fixtures that several tests share.
#ifndef KOLM_TESTS_FIXTURES_H_
#define KOLM_TESTS_FIXTURES_H_

#include <sys/stat.h>

#include <functional>
#include <string>

// The overwrite prompt for an existing output, up to the echoed key.
inline std::string Prompt(const std::string& name) {
  return "File \"" + name + "\" already exist! Rewrite? [y/n] ";
}

inline std::string Line(const std::string& text) { return text + "\r\n"; }

// A whole height map of 320 x 200 bytes, every level but the top few.
inline std::string HeightMap() {
  std::string map(64000, '\0');
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7 + i / 320 * 13) % 251);
  return map;
}

// A scene in kolmmesh's own lines: nx by ny vertices, stepx and stepy apart,
// vertex (c, r) at height z(c, r), two faces for each cell.
inline std::string GridScene(int nx, int ny, int stepx, int stepy,
                             const std::function<int(int c, int r)>& z) {
  const int faces = nx >= 1 && ny >= 1 ? 2 * (nx - 1) * (ny - 1) : 0;
  std::string s = Line("Ambient light color: Red=0.3 Green=0.3 Blue=0.3") + Line("") +
                  Line("Named object: \"Surface01\"") +
                  Line("Tri-mesh, Vertices:" + std::to_string(nx * ny) +
                       " Faces:" + std::to_string(faces)) +
                  Line("Vertex list:");
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c)
      s += Line("Vertex " + std::to_string(r * nx + c) + ": X:" + std::to_string(c * stepx) +
                " Y:" + std::to_string(r * stepy) + " Z:" + std::to_string(z(c, r)));
  s += Line("Face list:");
  int number = 0;
  auto face = [&s, &number](int a, int b, int c) {
    s += Line("Face " + std::to_string(number++) + ": A:" + std::to_string(a) +
              " B:" + std::to_string(b) + " C:" + std::to_string(c) + " AB:1 BC:0 CA:1");
  };
  for (int r = 0; r + 1 < ny; ++r)
    for (int c = 0; c + 1 < nx; ++c) {
      const int v = r * nx + c;
      face(v, v + 1, v + nx);
      face(v + nx + 1, v + nx, v + 1);
    }
  return s;
}

// The scene of a 6 x 4 buffer holding the bytes 0 to 23, sampled with steps
// of 2: three columns and two rows of vertices, four faces.
inline constexpr char kWorkedExampleScene[] =
    "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
    "\r\n"
    "Named object: \"Surface01\"\r\n"
    "Tri-mesh, Vertices:6 Faces:4\r\n"
    "Vertex list:\r\n"
    "Vertex 0: X:0 Y:0 Z:0\r\n"
    "Vertex 1: X:2 Y:0 Z:2\r\n"
    "Vertex 2: X:4 Y:0 Z:4\r\n"
    "Vertex 3: X:0 Y:2 Z:12\r\n"
    "Vertex 4: X:2 Y:2 Z:14\r\n"
    "Vertex 5: X:4 Y:2 Z:16\r\n"
    "Face list:\r\n"
    "Face 0: A:0 B:1 C:3 AB:1 BC:0 CA:1\r\n"
    "Face 1: A:4 B:3 C:1 AB:1 BC:0 CA:1\r\n"
    "Face 2: A:1 B:2 C:4 AB:1 BC:0 CA:1\r\n"
    "Face 3: A:5 B:4 C:2 AB:1 BC:0 CA:1\r\n";

// A file by device and inode, to tell that a run kept the same file.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

inline FileId IdOf(const std::string& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return {info.st_dev, info.st_ino};
}

#endif  // KOLM_TESTS_FIXTURES_H_
