// The meshes that kolmexport writes, read back by the tests: binary STL
// and text PLY by themselves, every other format through Assimp's own
// command-line client; and the check that a mesh is closed.
#ifndef KOLM_TESTS_MESH_FILES_H_
#define KOLM_TESTS_MESH_FILES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tool_runner.h"

struct Point {
  float x, y, z;
  bool operator<(const Point& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
  bool operator==(const Point&) const = default;
};

struct Mesh {
  std::vector<Point> points;
  std::vector<uint32_t> corners;  // three per face
};

// The points of a mesh where a coordinate has that value, in order: the
// vertices along a tile's side, to hold against its neighbour's.
inline std::vector<Point> PointsWhere(const Mesh& mesh, float Point::*axis, float value) {
  std::vector<Point> points;
  for (const Point& p : mesh.points)
    if (p.*axis == value) points.push_back(p);
  std::sort(points.begin(), points.end());
  return points;
}

// A binary STL file, its corners joined by position.
inline Mesh ReadBinaryStl(const std::string& bytes) {
  Mesh mesh;
  uint32_t count = 0;
  if (bytes.size() < 84) return mesh;
  std::memcpy(&count, bytes.data() + 80, 4);
  if (bytes.size() != 84 + 50 * size_t(count)) return mesh;
  std::map<Point, uint32_t> index;
  for (uint32_t f = 0; f < count; ++f)
    for (int k = 0; k < 3; ++k) {
      Point p;
      std::memcpy(&p, bytes.data() + 84 + 50 * size_t(f) + 12 + 12 * k, 12);
      const auto [at, added] = index.emplace(p, uint32_t(mesh.points.size()));
      if (added) mesh.points.push_back(p);
      mesh.corners.push_back(at->second);
    }
  return mesh;
}

// An ASCII PLY file as Assimp writes it: x y z first on each vertex line.
inline Mesh ReadAsciiPly(const std::string& text) {
  Mesh mesh;
  std::istringstream in(text);
  std::string line, word;
  size_t vertices = 0, faces = 0;
  while (std::getline(in, line) && line != "end_header") {
    std::istringstream words(line);
    std::string element, kind;
    words >> element >> kind;
    if (element == "element" && kind == "vertex") words >> vertices;
    if (element == "element" && kind == "face") words >> faces;
  }
  for (size_t i = 0; i < vertices && std::getline(in, line); ++i) {
    Point p{};
    std::sscanf(line.c_str(), "%f %f %f", &p.x, &p.y, &p.z);
    mesh.points.push_back(p);
  }
  for (size_t i = 0; i < faces; ++i) {
    uint32_t n = 0, a = 0, b = 0, c = 0;
    in >> n >> a >> b >> c;
    mesh.corners.insert(mesh.corners.end(), {a, b, c});
  }
  return mesh;
}

// Closed and outward: each directed edge once with its reverse once, and a
// positive volume, which is returned (0 when not closed).
inline double ClosedVolume(const Mesh& mesh) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  double volume = 0;
  for (size_t f = 0; f + 2 < mesh.corners.size(); f += 3) {
    const uint32_t v[3] = {mesh.corners[f], mesh.corners[f + 1], mesh.corners[f + 2]};
    for (int k = 0; k < 3; ++k) ++edges[{v[k], v[(k + 1) % 3]}];
    const Point &a = mesh.points[v[0]], &b = mesh.points[v[1]], &c = mesh.points[v[2]];
    volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
               double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
               double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
  }
  for (const auto& [edge, count] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) {
      ADD_FAILURE() << "edge " << edge.first << "-" << edge.second << " used " << count << " times, back "
                    << (back == edges.end() ? 0 : back->second);
      return 0;
    }
  }
  return volume;
}

struct Imported {
  bool ok = false;
  long vertices = -1, faces = -1;
  float min[3] = {}, max[3] = {};
};

// "assimp info FILE -r": the importer's own reading, without joining or
// splitting vertices afterwards.
inline Imported ImportWithAssimp(const std::string& path) {
  const std::string out = Capture(std::string("/usr/bin/assimp info '") + path + "' -r 2>&1");
  Imported result;
  auto number_after = [&out](const std::string& label, long& value) {
    const size_t at = out.find("\n" + label);
    return at != std::string::npos && std::sscanf(out.c_str() + at + 1 + label.size(), "%ld", &value) == 1;
  };
  auto point_after = [&out](const std::string& label, float* p) {
    const size_t at = out.find("\n" + label);
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at + 1 + label.size(), " (%f %f %f)", &p[0], &p[1], &p[2]) == 3;
  };
  result.ok = number_after("Vertices:", result.vertices) && number_after("Faces:", result.faces) &&
              point_after("Minimum point", result.min) && point_after("Maximum point", result.max);
  return result;
}

#endif  // KOLM_TESTS_MESH_FILES_H_
