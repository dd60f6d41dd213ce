// Small fixtures that several tests share.
#ifndef KOLM_TESTS_FIXTURES_H_
#define KOLM_TESTS_FIXTURES_H_

#include <sys/stat.h>

#include <string>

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
