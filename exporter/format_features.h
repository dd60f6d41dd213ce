// What the format's row asks of the Assimp scene beyond the faces: the
// picture given with --texture as the material's base colour (embedded, or
// named as the copy beside the output), the normals, the names and the
// unit.
#ifndef KOLM_EXPORTER_FORMAT_FEATURES_H_
#define KOLM_EXPORTER_FORMAT_FEATURES_H_

#include <filesystem>
#include <string>

#include <assimp/scene.h>

#include "exporter/export_formats.h"

// The copy's name: the output's name with .png for its extension.
std::filesystem::path TextureSideFile(const std::filesystem::path& output);

// Makes the scene's material white under the picture: png embedded, or the
// file name reference beside the output; nothing for any other place. A
// clamped picture is not repeated beyond its edges, so that a reader's
// filter does not blend the opposite edge into them.
void AddTexture(aiScene& scene, TexturePlace place, const std::string& png, const std::string& reference,
                bool clamped);

// The scene as the format's writer wants it: for a format without vertex
// normals every corner split off with the normal of its face, the names
// escaped for one that takes them as XML, the metre declared for one that
// counts another unit.
void FitSceneToFormat(aiScene& scene, const ExportFormat& format);

#endif  // KOLM_EXPORTER_FORMAT_FEATURES_H_
