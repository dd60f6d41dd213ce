// glTF 2 files as Assimp writes them declare extensions they never use (a
// material extension for every material, the n-gon marker for triangles);
// readers and validators take the list at its word. And the read-back of
// such a file, which looks at its document and its lengths only.
#ifndef KOLM_EXPORTER_GLTF_EXTENSIONS_H_
#define KOLM_EXPORTER_GLTF_EXTENSIONS_H_

#include <cstddef>
#include <string>

// Leaves in the document's "extensionsUsed" only the names that some
// "extensions" object holds as a key, and drops the list when none is left.
void DropUnusedExtensions(std::string& json);

// The same for a .gltf text or a .glb container; false when the file cannot
// be read, is not what it should be, or cannot be written back. A
// container's binary chunk is moved up in place, never held.
bool DropUnusedExtensionsInFile(const std::string& path, bool binary);

// Whether the .glb container at path, or the .gltf text at path with its
// buffer in bin_path, is whole: the container's lengths those of the file,
// the buffer as long as the document says, and the document's indices
// three for each of that many faces.
bool GltfReadsBack(const std::string& path, bool binary, const std::string& bin_path, size_t faces);

#endif  // KOLM_EXPORTER_GLTF_EXTENSIONS_H_
