// The meshes of an .ASC scene as an Assimp scene, and its export with every
// byte that Assimp writes checked.
#ifndef KOLM_EXPORTER_ASSIMP_SCENE_H_
#define KOLM_EXPORTER_ASSIMP_SCENE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"

// The formats of the table that the installed Assimp exports, in its order.
std::vector<const ExportFormat*> OfferedFormats();

// The vertex in the scene's axes: heights Z become Y, rows run towards -Z
// for a format with Y up.
aiVector3D ScenePosition(const AscVertex& v, bool y_up);

// The middle of the mesh's bounds in whole units: the translation is then
// exact, and a vertex that two tiles share, on a grid of whole or binary
// fractions of units, comes out the same from both once each is placed.
AscVertex MiddleOf(const AscMesh& mesh);

// One mesh and one node per .ASC mesh that has faces, all sharing one plain
// material; vertices are shared by faces, as in the .ASC scene. Names are
// UTF-8 (a name that is not is read as code page 437) and unique: a name
// taken before gets "_2", "_3", ... after it. With vertex_normals each
// vertex gets its smooth normal. With placed_by_node each mesh's vertices
// are kept about the middle of its bounds (in whole units) and its node's
// translation puts them back in place.
std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up, bool vertex_normals, bool placed_by_node);

// Exports to path and the files beside it, which go into folder instead of
// path's own folder; what the files say of their names and paths is what
// path makes them. The scene is first fitted to the format (FitSceneToFormat),
// the written file fixed as the format's row says, and the export then read
// back. False when Assimp refuses, any write or close fails, or the file does
// not come back with every face. Nothing that Assimp prints reaches the
// console. 3MF is written by three_mf.*, every other format by Assimp.
bool ExportWithAssimp(aiScene& scene, const ExportFormat& format, const std::string& path, const std::string& folder);

// Whether Assimp's importer of the format reads the file at path back with
// all of the scene's faces; true for formats that it has no importer of.
bool ReadsBack(const aiScene& scene, const ExportFormat& format, const std::string& path);
// The same for a file that should hold that many faces.
bool ReadsBack(size_t faces, const ExportFormat& format, const std::string& path);

#endif  // KOLM_EXPORTER_ASSIMP_SCENE_H_
