// The meshes of an .ASC scene as an Assimp scene, and its export with every
// byte that Assimp writes checked.
#ifndef KOLM_EXPORTER_ASSIMP_SCENE_H_
#define KOLM_EXPORTER_ASSIMP_SCENE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <assimp/scene.h>

#include "exporter/asc_reader.h"

// The export ids of the installed Assimp that make files a reader opens, in
// its order.
std::vector<std::string> ExportFormatIds();

// Formats whose convention is Y up (glTF, OBJ, FBX, COLLADA, X3D, DirectX):
// the terrain is turned so that its heights, Z in the .ASC scene, become Y,
// and its rows run towards -Z. All other formats keep the axes as they are.
bool IsYUpFormat(std::string_view format_id);

// One mesh and one node per .ASC mesh that has faces, all sharing one plain
// material; vertices are shared by faces, as in the .ASC scene. With
// vertex_normals each vertex gets its smooth normal.
std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up, bool vertex_normals);

// Exports to path, and to the files beside it that the format adds (OBJ's
// .mtl, glTF's .bin), then reads the export back with Assimp's importer of
// the format where it has one. False when Assimp refuses, any write or
// close fails, or the file does not come back with every face. Nothing that
// Assimp prints reaches the console.
bool ExportWithAssimp(const aiScene& scene, const std::string& format_id, const std::string& path);

// Whether Assimp's importer of the format reads the file at path back with
// all of the scene's faces; true for formats that it has no importer of.
bool ReadsBack(const aiScene& scene, const std::string& format_id, const std::string& path);

#endif  // KOLM_EXPORTER_ASSIMP_SCENE_H_
