// What kolmexport does to the meshes between reading and export: texture
// coordinates, smooth normals, the height-field grid behind --solid and
// --max-error, the closed solid, simplification and scaling. All in the
// scene's own axes, Z the height.
#ifndef KOLM_EXPORTER_MESH_OPS_H_
#define KOLM_EXPORTER_MESH_OPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exporter/asc_reader.h"

// Every mesh without U and V of its own gets the map's picture laid on it
// from above: the vertex at X x, Y y at the centre of texel (x, y), u = (x +
// 0.5) / 320 and, counted from the picture's top row, (y + 0.5) / 200. The
// values are kept as Assimp holds them, v counted from the bottom.
void FillTextureCoordinates(AscScene& scene);

struct Vector3 {
  float x, y, z;
};

// The vertex's place, without its texture coordinates.
Vector3 PositionOf(const AscVertex& v);

// The unit normal of the face with corners a, b, c, to the side from which
// they run anticlockwise, worked out in floats as a reader of the file
// works it out: the cross product of two edges over its length. Zero when
// the face is flat, or its edges or its normal do not fit a float.
Vector3 FaceNormal(const Vector3& a, const Vector3& b, const Vector3& c);

// Unit normals, each the sum of the normals of the faces around the vertex
// weighted by their area; straight up for a vertex without any face area.
std::vector<Vector3> VertexNormals(const AscMesh& mesh);

// The flat faces, whose cross product of edges is zero in floats, numbered
// through the scene's meshes in their order. False when a face that is not
// flat has no FaceNormal either: its edges or its normal do not fit a float.
bool FindFlatFaces(const AscScene& scene, std::vector<size_t>& flat);

// A mesh whose vertices lie on a grid of columns by rows (X rising with the
// column, Y with the row; any spacing), one vertex at each point, and whose
// faces cut every cell into two triangles.
struct HeightGrid {
  uint32_t mesh = 0;  // the index of the mesh in the scene
  uint32_t columns = 0, rows = 0;
  std::vector<uint32_t> column_of, row_of;  // per vertex
  std::vector<uint32_t> at;                 // the vertex at column + row * columns
};

// Whether the scene is a single such grid: exactly one mesh with faces, and
// that one a grid of at least 2 by 2 points.
bool FindHeightGrid(const AscScene& scene, HeightGrid& grid);

// The outline of the grid's surface, once around anticlockwise seen from
// above.
std::vector<uint32_t> GridOutline(const HeightGrid& grid);

// The greatest vertical distance of a grid point from the surface of faces
// (which use the grid's vertices), or infinity when the faces do not cover
// the grid's rectangle exactly once seen from above: a point under no face,
// faces that overlap, a face folded over (facing down) or standing on edge.
float MaxVerticalError(const AscMesh& mesh, const HeightGrid& grid, const std::vector<AscFace>& faces);

// Simplifies the grid's mesh so that MaxVerticalError stays within
// max_error; every point of the outline stays. Drops the vertices no face uses any longer, from
// outline too, and renumbers outline to match.
void SimplifyGrid(AscMesh& mesh, const HeightGrid& grid, float max_error, std::vector<uint32_t>& outline);

// Closes a height-field surface into a solid: its faces turned to face up,
// walls from the outline straight down to a flat bottom depth below the
// lowest vertex, and the bottom. Every edge is then shared by exactly two
// faces, which run it in opposite directions, and all faces wind outward.
void BuildSolid(AscMesh& mesh, const std::vector<uint32_t>& outline, float depth);

// Multiplies the coordinates; a mirroring scale reverses the faces so that
// they keep facing the same side of the surface.
void ScaleScene(AscScene& scene, const float (&scale)[3]);

// Whether every coordinate is a finite float.
bool AllFinite(const AscScene& scene);

#endif  // KOLM_EXPORTER_MESH_OPS_H_
