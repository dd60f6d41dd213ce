/*
 * Turns scene text that arrives in pieces of whatever size into meshes. FeedAsc cuts the bytes
 * into lines, and ReadLine picks the parser by the reader's section, which says what may come
 * next; the parsers add to the last mesh of the scene and move the section on. StartAsc has to run
 * first and FinishAsc last, as only the latter finds out that the text broke off inside an object.
 * A refusal is final until the next StartAsc.
 */
#include "exporter/asc_reader.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kEndOfText = 0x1A;  // DOS's Ctrl-Z: nothing after it counts
// What a header alone may make the reader reserve; longer lists grow.
constexpr uint32_t kReserveLimit = 1u << 16;

// The unread rest of one line, in bytes it does not own: either the caller's piece or the reader's
// line buffer.
struct Cursor {
  const char* at;
  const char* end;
};

void SkipBlanks(Cursor& c) {
  while (c.at != c.end && (*c.at == ' ' || *c.at == '\t')) ++c.at;
}

bool AtEnd(Cursor& c) {
  SkipBlanks(c);
  return c.at == c.end;
}

// Moves past the word only when all of it matches, otherwise past blanks alone, so callers can try
// one word after another. Nothing need separate the word from what follows: "X:1.5" and "X: 1.5"
// read alike.
bool Keyword(Cursor& c, std::string_view word) {
  SkipBlanks(c);
  if (static_cast<size_t>(c.end - c.at) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (c.at[i] != word[i]) return false;
  c.at += word.size();
  return true;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool ReadCount(Cursor& c, uint32_t limit, uint32_t& value) {
  SkipBlanks(c);
  if (c.at == c.end || !IsDigit(*c.at)) return false;
  uint64_t n = 0;
  while (c.at != c.end && IsDigit(*c.at)) {
    n = n * 10 + static_cast<uint64_t>(*c.at - '0');
    // Checked at each digit, so n is at most limit, a 32-bit value, before it is multiplied, and a
    // long row of digits cannot overflow the 64 bits.
    if (n > limit) return false;
    ++c.at;
  }
  value = static_cast<uint32_t>(n);
  return true;
}

const char* SkipDigits(const char* at, const char* end) {
  while (at != end && IsDigit(*at)) ++at;
  return at;
}

// Up to 15 digits without an exponent: the digits and the power of ten are
// exact doubles, so their quotient is the correctly rounded value, the
// same that from_chars gives, at a fraction of its cost.
bool ReadShortDecimal(const char* at, const char* end, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  int count = 0;
  // Stays -1 until a point is met, then counts the digits after it: "-12.50" gives digits 1250 and
  // scale 2, so 1250 / 100 = 12.5, negated at the end.
  int scale = -1;
  for (; at != end; ++at) {
    if (*at == '.' && scale < 0) {
      scale = 0;
      continue;
    }
    if (!IsDigit(*at) || ++count > 15) return false;
    digits = digits * 10 + static_cast<uint64_t>(*at - '0');
    if (scale >= 0) ++scale;
  }
  value = static_cast<double>(digits) / kPowersOfTen[scale < 0 ? 0 : scale];
  if (negative) value = -value;
  return true;
}

// A decimal real with optional sign, fraction and exponent; it must fit a
// float. The syntax is checked here so that from_chars never sees "inf",
// "nan" or hexadecimal.
bool ReadReal(Cursor& c, float& value) {
  SkipBlanks(c);
  const char* at = c.at;
  if (at != c.end && (*at == '+' || *at == '-')) ++at;
  const char* digits = at;
  at = SkipDigits(at, c.end);
  size_t digit_count = static_cast<size_t>(at - digits);
  if (at != c.end && *at == '.') {
    const char* fraction = at + 1;
    at = SkipDigits(fraction, c.end);
    digit_count += static_cast<size_t>(at - fraction);
  }
  // Takes "5." and ".5" but not a lone point or sign; past here c.at is known to have a character
  // to look at.
  if (digit_count == 0) return false;
  if (at != c.end && (*at == 'e' || *at == 'E')) {
    const char* exponent = at + 1;
    if (exponent != c.end && (*exponent == '+' || *exponent == '-')) ++exponent;
    const char* exponent_end = SkipDigits(exponent, c.end);
    if (exponent_end == exponent) return false;
    at = exponent_end;
  }
  // from_chars accepts a minus but no leading plus.
  const char* first = *c.at == '+' ? c.at + 1 : c.at;
  double parsed = 0;
  if (!ReadShortDecimal(first, at, parsed)) {
    const std::from_chars_result result = std::from_chars(first, at, parsed);
    if (result.ec != std::errc() || result.ptr != at) return false;
  }
  // A value such as 1e39 fits a double but not a float, so it is refused before the narrowing.
  if (!std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
  value = static_cast<float>(parsed);
  c.at = at;
  return true;
}

bool ReadFlag(Cursor& c, std::string_view name) {
  uint32_t flag = 0;
  return Keyword(c, name) && ReadCount(c, 1, flag);
}

bool IsBlankOrPageLine(Cursor c) {
  if (AtEnd(c)) return true;
  uint32_t page = 0;
  if (!Keyword(c, "Page")) return false;
  if (AtEnd(c)) return true;
  return ReadCount(c, UINT32_MAX, page) && AtEnd(c);
}

// "Smoothing:" and a list of smoothing groups, which the meshes do not keep.
bool IsFaceAttributeLine(Cursor c) {
  if (Keyword(c, "Material:")) return true;
  if (!Keyword(c, "Smoothing:")) return false;
  for (; c.at != c.end; ++c.at)
    if (!IsDigit(*c.at) && *c.at != ',' && *c.at != ' ' && *c.at != '\t') return false;
  return true;
}

bool StartObject(AscReader& r, Cursor c) {
  SkipBlanks(c);
  if (c.at == c.end || *c.at != '"') return false;
  const char* name = ++c.at;
  while (c.at != c.end && *c.at != '"') ++c.at;
  if (c.at == c.end) return false;
  const char* name_end = c.at++;
  if (!AtEnd(c)) return false;
  // The mesh is added before the object's kind is known; ReadLine takes it away again if a light
  // or camera follows.
  AscMesh& mesh = r.scene->meshes.emplace_back();
  mesh.name.assign(name, name_end);
  r.section = AscSection::kObjectStart;
  return true;
}

bool ReadMeshHeader(AscReader& r, Cursor c) {
  if (!Keyword(c, "Vertices:") || !ReadCount(c, kMaxAscCount, r.vertex_count) ||
      !Keyword(c, "Faces:") || !ReadCount(c, kMaxAscCount, r.face_count) || !AtEnd(c))
    return false;
  AscMesh& mesh = r.scene->meshes.back();
  mesh.vertices.reserve(std::min(r.vertex_count, kReserveLimit));
  mesh.faces.reserve(std::min(r.face_count, kReserveLimit));
  r.section = AscSection::kMeshHeader;
  return true;
}

bool ReadVertex(AscReader& r, Cursor c) {
  AscMesh& mesh = r.scene->meshes.back();
  uint32_t number = 0;
  AscVertex v = {};
  // The number must equal the count of vertices read so far, so they run 0, 1, 2 without gap or
  // repeat and a face's index is a position in the list.
  if (!Keyword(c, "Vertex") || !ReadCount(c, kMaxAscCount, number) || number != mesh.vertices.size() ||
      !Keyword(c, ":") || !Keyword(c, "X:") || !ReadReal(c, v.x) || !Keyword(c, "Y:") ||
      !ReadReal(c, v.y) || !Keyword(c, "Z:") || !ReadReal(c, v.z))
    return false;
  const bool mapped = Keyword(c, "U:");
  if (mapped && (!ReadReal(c, v.u) || !Keyword(c, "V:") || !ReadReal(c, v.v))) return false;
  if (!AtEnd(c)) return false;
  // One vertex without U and V makes the whole mesh unmapped.
  r.mapped_so_far = r.mapped_so_far && mapped;
  mesh.vertices.push_back(v);
  if (mesh.vertices.size() == r.vertex_count) {
    mesh.mapped = r.mapped_so_far && r.vertex_count > 0;
    r.section = AscSection::kFaceListLine;
  }
  return true;
}

bool ReadFace(AscReader& r, Cursor c) {
  if (r.vertex_count == 0) return false;
  AscMesh& mesh = r.scene->meshes.back();
  // The highest index a face may use, 7 for 8 vertices; with no vertices the subtraction would
  // wrap round to UINT32_MAX, hence the test above.
  const uint32_t below = r.vertex_count - 1;
  uint32_t number = 0;
  AscFace f = {};
  if (!Keyword(c, "Face") || !ReadCount(c, kMaxAscCount, number) || number != mesh.faces.size() ||
      !Keyword(c, ":") || !Keyword(c, "A:") || !ReadCount(c, below, f.a) || !Keyword(c, "B:") ||
      !ReadCount(c, below, f.b) || !Keyword(c, "C:") || !ReadCount(c, below, f.c))
    return false;
  if (!AtEnd(c) && (!ReadFlag(c, "AB:") || !ReadFlag(c, "BC:") || !ReadFlag(c, "CA:") || !AtEnd(c)))
    return false;
  mesh.faces.push_back(f);
  if (mesh.faces.size() == r.face_count) r.section = AscSection::kMeshDone;
  return true;
}

bool ReadLine(AscReader& r, Cursor c) {
  for (const char* at = c.at; at != c.end; ++at) {
    // Unsigned, so that bytes from 128 up in a name are not taken for control characters where
    // char is signed.
    const auto byte = static_cast<uint8_t>(*at);
    if ((byte < 32 && byte != '\t') || byte == 127) return false;
  }
  if (IsBlankOrPageLine(c)) return true;
  switch (r.section) {
    case AscSection::kTop:
      if (Keyword(c, "Ambient light color:")) return true;
      return Keyword(c, "Named object:") && StartObject(r, c);
    case AscSection::kObjectStart: {
      if (Keyword(c, "Tri-mesh,")) return ReadMeshHeader(r, c);
      Cursor light = c;
      if (!Keyword(light, "Direct light") && !Keyword(c, "Camera")) return false;
      // Drops the mesh that StartObject added; the next section then skips lines up to the next
      // named object.
      r.scene->meshes.pop_back();
      r.section = AscSection::kOtherObject;
      return true;
    }
    case AscSection::kOtherObject:
      if (Keyword(c, "Named object:")) return StartObject(r, c);
      return true;
    case AscSection::kMeshHeader: {
      // The word is accepted but sets nothing: whether the mesh is mapped is settled by its
      // vertices.
      Cursor k = c;
      if (Keyword(k, "Mapped") && AtEnd(k)) return true;
      if (!Keyword(c, "Vertex list:") || !AtEnd(c)) return false;
      r.mapped_so_far = true;
      // An empty list has to be stepped over here, as the vertex section is left only when
      // ReadVertex stores the last vertex.
      r.section = r.vertex_count > 0 ? AscSection::kVertices : AscSection::kFaceListLine;
      return true;
    }
    case AscSection::kVertices:
      return ReadVertex(r, c);
    case AscSection::kFaceListLine:
      if (!Keyword(c, "Face list:") || !AtEnd(c)) return false;
      r.section = r.face_count > 0 ? AscSection::kFaces : AscSection::kMeshDone;
      return true;
    case AscSection::kFaces:
      return IsFaceAttributeLine(c) || ReadFace(r, c);
    case AscSection::kMeshDone:
      // The last face has already moved the section on, but its material and smoothing lines may
      // still follow.
      if (IsFaceAttributeLine(c)) return true;
      return Keyword(c, "Named object:") && StartObject(r, c);
  }
  return false;
}

bool Refuse(AscReader& r) {
  r.failed = true;
  return false;
}

}  // namespace

void StartAsc(AscReader& reader, AscScene& scene) {
  scene.meshes.clear();
  reader.scene = &scene;
  reader.section = AscSection::kTop;
  reader.failed = false;
  reader.ended = false;
  reader.mapped_so_far = false;
  reader.vertex_count = 0;
  reader.face_count = 0;
  reader.line_length = 0;
}

bool FeedAsc(AscReader& r, const uint8_t* data, size_t size) {
  assert(r.scene != nullptr && (data != nullptr || size == 0));
  if (r.failed) return false;
  const uint8_t* end = data + size;
  while (data != end && !r.ended) {
    // Ends the text only at the start of a line; inside one it gets the text refused, as a control
    // byte or an unfinished line.
    if (r.line_length == 0 && *data == kEndOfText) {
      r.ended = true;
      break;
    }
    const auto* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    // A whole line in this piece is read where it stands.
    if (r.line_length == 0 && newline != nullptr) {
      auto length = static_cast<size_t>(newline - data);
      if (length > 0 && data[length - 1] == '\r') --length;
      const auto* line = reinterpret_cast<const char*>(data);
      data = newline + 1;
      if (length > kMaxAscLine || !ReadLine(r, Cursor{line, line + length})) return Refuse(r);
      continue;
    }
    const uint8_t* piece_end = newline != nullptr ? newline : end;
    const auto piece = static_cast<size_t>(piece_end - data);
    // Compared with the room left, so that the copy stays inside the line buffer however many
    // pieces a line comes in.
    if (piece > sizeof r.line - r.line_length) return Refuse(r);
    std::memcpy(r.line + r.line_length, data, piece);
    r.line_length += piece;
    data = piece_end;
    if (newline == nullptr) break;
    ++data;
    size_t length = r.line_length;
    if (length > 0 && r.line[length - 1] == '\r') --length;
    r.line_length = 0;
    if (length > kMaxAscLine) return Refuse(r);
    if (!ReadLine(r, Cursor{r.line, r.line + length})) return Refuse(r);
  }
  return true;
}

bool FinishAsc(AscReader& r) {
  // Bytes left over mean a last line without its newline, which was never parsed.
  if (r.failed || r.line_length != 0) return Refuse(r);
  // Text with no object at all is refused, but one holding only lights or cameras passes and gives
  // no meshes.
  if (r.section != AscSection::kMeshDone && r.section != AscSection::kOtherObject) return Refuse(r);
  return true;
}

// On false the scene may still hold the meshes read up to the refusal.
bool ReadAscText(const uint8_t* data, size_t size, AscScene& scene) {
  AscReader reader;
  StartAsc(reader, scene);
  return FeedAsc(reader, data, size) && FinishAsc(reader);
}
