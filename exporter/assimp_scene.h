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

// The export ids of the installed Assimp, in its order.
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
// .mtl, glTF's .bin). False when Assimp refuses or any write or close fails.
bool ExportWithAssimp(const aiScene& scene, const std::string& format_id, const std::string& path);

#endif  // KOLM_EXPORTER_ASSIMP_SCENE_H_
