// A scene shaped for its export as the options ask: texture coordinates,
// simplification and the solid in the scene's own units, the scale and the
// format's unit last. Each step keeps a normal in floats for every face that
// is not flat, as every reader works it out; a scene that no longer does is
// refused with the option's line. A break ends the shaping at the next step,
// and the caller acts on it.
#ifndef KOLM_EXPORTER_SCENE_SHAPE_H_
#define KOLM_EXPORTER_SCENE_SHAPE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"
#include "exporter/export_options.h"
#include "exporter/mesh_ops.h"

// What the shaping of an .ASC scene carries from its first step to its
// second.
struct SceneShape {
  std::vector<size_t> flat;  // the faces that are flat in floats
  HeightGrid grid;           // the scene's grid, for --solid or --max-error
  std::vector<uint32_t> outline;
  // The grid's faces before and after --max-error's simplification.
  size_t faces_before = 0, faces_after = 0;
};

// An .ASC scene in two steps: texture coordinates and --max-error's
// simplification, then --solid and the scale. What is wrong with it for the
// options, the tool's line, or empty.
std::string_view SimplifyScene(AscScene& scene, const ExportOptions& options, SceneShape& shape);
std::string_view FinishScene(AscScene& scene, const ExportOptions& options, const ExportFormat& format,
                             SceneShape& shape);

// A map's mesh, the scene's one mesh, whose outline runs along the map's
// edges: the solid and the scale. A face that is flat in floats means the
// map does not fit them.
std::string_view ShapeMapScene(AscScene& scene, const std::vector<uint32_t>& outline, const ExportOptions& options,
                               const ExportFormat& format);

#endif  // KOLM_EXPORTER_SCENE_SHAPE_H_
