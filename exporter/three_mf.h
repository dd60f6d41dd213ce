// 3MF packages of Assimp scenes: a zip archive with the content types, the
// package relationship and one model part.
#ifndef KOLM_EXPORTER_THREE_MF_H_
#define KOLM_EXPORTER_THREE_MF_H_

#include <string>

#include <assimp/scene.h>

// The package's bytes: one object per mesh of each node, its vertices in the
// scene's coordinates (node transforms applied) as millimetres, the unit
// that slicers expect; the materials' diffuse colours as base materials. False when the scene does
// not fit a zip archive without its 64-bit extension.
bool BuildThreeMf(const aiScene& scene, std::string& package);

#endif  // KOLM_EXPORTER_THREE_MF_H_
