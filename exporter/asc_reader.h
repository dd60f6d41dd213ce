// Reading an ASCII scene of 3D Studio (.ASC) into plain meshes, as written by
// kolmmesh and by 3D Studio itself. The text is fed in pieces of any size and
// read in one pass; only the meshes are kept.
//
// Accepted: an optional "Ambient light color:" line before the first object;
// "Named object:" blocks, each either a tri-mesh or a light or camera (whose
// lines are skipped); in a tri-mesh the "Tri-mesh, Vertices: V Faces: F"
// line, an optional "Mapped" line, "Vertex list:" with exactly V vertex lines
// numbered 0 to V-1 (X, Y, Z and optional U, V), then "Face list:" with
// exactly F face lines numbered 0 to F-1 (A, B, C below V, optional edge
// flags of 0 or 1), among which "Material:" and "Smoothing:" lines are
// skipped. Blank lines and "Page" lines may stand anywhere. Any spacing
// between the pieces of a line; LF or CR LF line ends; a Ctrl-Z may end the
// file. Everything else is refused: a count that does not match its lines, an
// index out of range, a number that does not fit, a control character, a
// line over kMaxAscLine bytes before its line end, a file cut off (its last line without a line
// end, or fewer lines than counted), a file without any object.
#ifndef KOLM_EXPORTER_ASC_READER_H_
#define KOLM_EXPORTER_ASC_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AscVertex {
  float x, y, z;
  float u, v;  // 0 unless the line had them
};

struct AscFace {
  uint32_t a, b, c;
};

struct AscMesh {
  std::string name;
  std::vector<AscVertex> vertices;
  std::vector<AscFace> faces;
  bool mapped;  // every vertex line had U and V
};

struct AscScene {
  std::vector<AscMesh> meshes;
};

constexpr size_t kMaxAscLine = 1024;
// Per object; far above what 3D Studio could hold, and a bound on what a
// header alone can make the reader reserve.
constexpr uint32_t kMaxAscCount = 1u << 24;

enum class AscSection : uint8_t {
  kTop,           // before the first object
  kObjectStart,   // after "Named object:", its kind not yet seen
  kOtherObject,   // a light or a camera: lines skipped
  kMeshHeader,    // after "Tri-mesh,": "Mapped" or "Vertex list:"
  kVertices,
  kFaceListLine,  // all vertices read, "Face list:" next
  kFaces,
  kMeshDone,      // all faces read
};

struct AscReader {
  AscScene* scene = nullptr;
  AscSection section = AscSection::kTop;
  bool failed = false;
  bool ended = false;  // a Ctrl-Z came at the start of a line: read no further
  bool mapped_so_far = false;
  uint32_t vertex_count = 0;
  uint32_t face_count = 0;
  size_t line_length = 0;
  char line[kMaxAscLine + 1];  // and the CR of a CR LF
};

// Empties scene and readies the reader to fill it.
void StartAsc(AscReader& reader, AscScene& scene);
// Reads the next piece of the text; false once the text has been refused.
bool FeedAsc(AscReader& reader, const uint8_t* data, size_t size);
// The end of the text; true when the whole text was a complete scene.
bool FinishAsc(AscReader& reader);

// The three steps over a text held whole.
bool ReadAscText(const uint8_t* data, size_t size, AscScene& scene);

#endif  // KOLM_EXPORTER_ASC_READER_H_
