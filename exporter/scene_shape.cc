#include "exporter/scene_shape.h"

#include <algorithm>
#include <cassert>

#include "exporter/mesh_ops.h"
#include "kit/break_request.h"

namespace {

// The user's scale and the format's unit, last, after which every face
// that was not flat (not in flat) keeps a normal in floats.
std::string_view ScaleToFormat(AscScene& scene, const ExportOptions& options, const ExportFormat& format,
                               const std::vector<size_t>& flat) {
  const float unit = UnitsPerMetre(format);
  const float scale[3] = {options.scale[0] * unit, options.scale[1] * unit, options.scale[2] * unit};
  ScaleScene(scene, scale);
  if (BreakRequest) return {};
  // Without a scale of the user's only the format's unit can take a face
  // out of a float's range: the scene itself does not fit.
  const bool scaled = options.scale[0] != 1 || options.scale[1] != 1 || options.scale[2] != 1;
  std::vector<size_t> flat_scaled;
  if (!AllFinite(scene) || !FindFlatFaces(scene, flat_scaled) || !std::ranges::includes(flat, flat_scaled))
    return scaled ? "--scale parameter error!" : "Error reading input file!";
  return {};
}

}  // namespace

std::string_view SimplifyScene(AscScene& scene, const ExportOptions& options, SceneShape& shape) {
  FillTextureCoordinates(scene);
  if (!FindFlatFaces(scene, shape.flat)) return "Error reading input file!";
  if (BreakRequest || !(options.solid || options.simplify)) return {};
  if (!FindHeightGrid(scene, shape.grid))
    return options.solid ? "--solid needs a single height-field grid!" : "--max-error needs a single height-field grid!";
  AscMesh& mesh = scene.meshes[shape.grid.mesh];
  shape.outline = GridOutline(shape.grid);
  if (options.simplify) {
    shape.faces_before = mesh.faces.size();
    SimplifyGrid(mesh, shape.grid, options.max_error, shape.outline);
    shape.faces_after = mesh.faces.size();
  }
  return {};
}

std::string_view FinishScene(AscScene& scene, const ExportOptions& options, const ExportFormat& format,
                             SceneShape& shape) {
  if (options.solid || options.simplify) {
    if (options.solid) BuildSolid(scene.meshes[shape.grid.mesh], shape.outline, options.solid_depth);
    // A grid has no flat face, and its solid may have none either.
    if (!AllFinite(scene) || !FindFlatFaces(scene, shape.flat) || !shape.flat.empty())
      return options.solid ? "--solid parameter error!" : "--max-error parameter error!";
    if (BreakRequest) return {};
  }
  return ScaleToFormat(scene, options, format, shape.flat);
}

std::string_view ShapeMapScene(AscScene& scene, const std::vector<uint32_t>& outline, const ExportOptions& options,
                               const ExportFormat& format) {
  assert(scene.meshes.size() == 1);
  std::vector<size_t> flat;
  if (!FindFlatFaces(scene, flat) || !flat.empty()) return "Error reading input file!";
  if (BreakRequest) return {};
  if (options.solid) {
    BuildSolid(scene.meshes.front(), outline, options.solid_depth);
    if (!AllFinite(scene) || !FindFlatFaces(scene, flat) || !flat.empty()) return "--solid parameter error!";
    if (BreakRequest) return {};
  }
  return ScaleToFormat(scene, options, format, flat);
}
