// The export formats that kolmexport offers, one row each, and all that the
// export does differently for one: who writes it, its axes, where a picture
// goes, its normals, its unit, the files it adds, its names, the fix of the
// written file and the check that reads it back. A format is added as a row
// of the table in export_formats.cc; every step reads the row, none knows
// an id.
#ifndef KOLM_EXPORTER_EXPORT_FORMATS_H_
#define KOLM_EXPORTER_EXPORT_FORMATS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class Writer : uint8_t {
  kAssimp,     // Assimp's exporter of the id, from the Assimp scene
  kThreeMf,    // three_mf.*, from the Assimp scene
  kBinaryStl,  // binary_writers.*, from the .ASC scene
  kBinaryPly,  // binary_writers.*, from the .ASC scene
};

enum class TexturePlace : uint8_t {
  kNone,      // the format has no textured material: --texture is passed over
  kEmbedded,  // the picture goes inside the output
  kBeside,    // the output names a copy beside it
  kRefused,   // the textured export does not read back: --texture is refused
};

enum class Unit : uint8_t {
  kMetre,          // one scene unit is one of the file's, which are metres or undeclared
  kMillimetre,     // the coordinates times 1000 (3MF)
  kDeclaredMetre,  // the scene declares the metre to a writer that counts another unit (FBX's centimetres)
};

enum class Names : uint8_t {
  kAsTheyAre,
  kXmlEscaped,  // the writer puts them into XML attributes as they are
};

enum class FileFix : uint8_t {
  kAsWritten,
  kGltfText,    // the extensions the .gltf declares but never uses are dropped
  kGltfBinary,  // the same inside the .glb container
};

struct ExportFormat {
  std::string_view id;         // Assimp's export id, which the user names in any case
  std::string_view extension;  // Assimp's for the id, without the dot
  Writer writer;
  bool y_up;  // heights Z become Y and rows run towards -Z
  TexturePlace texture;
  bool vertex_normals;  // a smooth normal per vertex; else one per face, worked out by the writer
  Unit unit;
  std::string_view side_file;  // the extension, with its dot, of the file it adds beside the output
  Names names;
  FileFix fix;
  bool reads_back;  // whether Assimp's importer of the format checks what is written
  // Whether its node's translation places each mesh, whose vertices are
  // then kept about the mesh's middle: what readers that join or merge in
  // 32-bit floats need of a tile far from the world's origin.
  bool placed_by_node;
};

// Every row, in the order of the installed Assimp's export ids.
std::span<const ExportFormat> ExportFormats();

// The row of that id, as the table spells it; null for none.
const ExportFormat* FindExportFormat(std::string_view id);

// How many of the format's units make the metre that one scene unit is.
float UnitsPerMetre(const ExportFormat& format);

// The name under which the export of an output of that file name is
// written: for formats that add a file beside it, the output's name without
// its extension and the format's own, so that the file beside it comes out
// named after the output (an output without an extension gets no ".mtl").
std::string ExportName(const std::string& output_name, const ExportFormat& format);

// The names of the files that the format adds beside an export of that name
// (OBJ's .mtl, text glTF's .bin).
std::vector<std::string> SideFileNames(const std::string& export_name, const ExportFormat& format);

#endif  // KOLM_EXPORTER_EXPORT_FORMATS_H_
