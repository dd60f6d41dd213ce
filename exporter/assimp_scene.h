// The meshes of an .ASC scene as an Assimp scene, and its export with every
// byte that Assimp writes checked.
#ifndef KOLM_EXPORTER_ASSIMP_SCENE_H_
#define KOLM_EXPORTER_ASSIMP_SCENE_H_

#include <cstddef>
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
// material; vertices are shared by faces, as in the .ASC scene. Names are
// UTF-8 (a name that is not is read as code page 437) and unique: a name
// taken before gets "_2", "_3", ... after it. With vertex_normals each
// vertex gets its smooth normal.
std::unique_ptr<aiScene> BuildScene(const AscScene& asc, bool y_up, bool vertex_normals);

// The name under which the export of an output of that file name is
// written: for formats that add files beside it, the output's name without
// its extension and the format's own, so that the files beside it come out
// named after the output (an output without an extension gets no ".mtl").
std::string ExportName(const std::string& output_name, const std::string& format_id);

// The names of the files that the format adds beside an export of that name
// (OBJ's .mtl, text glTF's .bin).
std::vector<std::string> SideFileNames(const std::string& export_name, const std::string& format_id);

// Exports to path and the files beside it, which go into folder instead of
// path's own folder; what the files say of their names and paths is what
// path makes them. The export is then read back with Assimp's importer of
// the format where it has one. False when Assimp refuses, any write or
// close fails, or the file does not come back with every face. Nothing that
// Assimp prints reaches the console. For formats that would take them as
// markup, the scene's names are set for the format.
bool ExportWithAssimp(aiScene& scene, const std::string& format_id, const std::string& path,
                      const std::string& folder);

// Whether Assimp's importer of the format reads the file at path back with
// all of the scene's faces; true for formats that it has no importer of.
bool ReadsBack(const aiScene& scene, const std::string& format_id, const std::string& path);
// The same for a file that should hold that many faces.
bool ReadsBack(size_t faces, const std::string& format_id, const std::string& path);

#endif  // KOLM_EXPORTER_ASSIMP_SCENE_H_
