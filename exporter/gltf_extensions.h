// glTF 2 files as Assimp writes them declare extensions they never use (a
// material extension for every material, the n-gon marker for triangles);
// readers and validators take the list at its word.
#ifndef KOLM_EXPORTER_GLTF_EXTENSIONS_H_
#define KOLM_EXPORTER_GLTF_EXTENSIONS_H_

#include <string>

// Leaves in the document's "extensionsUsed" only the names that some
// "extensions" object holds as a key, and drops the list when none is left.
void DropUnusedExtensions(std::string& json);

// The same for a .gltf text or a .glb container; false when the file cannot
// be read, is not what it should be, or cannot be written back.
bool DropUnusedExtensionsInFile(const std::string& path, bool binary);

#endif  // KOLM_EXPORTER_GLTF_EXTENSIONS_H_
