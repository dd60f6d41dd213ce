// NumPy's arrays (.npy, format 1.0), as numpy.load reads them: one array
// of rows x columns in C order, little-endian float32 metres ('<f4'), or
// whole-number samples of 16 ('<u2') or 8 bits ('|u1') without units.
#include <cstring>
#include <string>
#include <string_view>

#include "kit/output_file.h"
#include "maps/map_codec.h"

namespace {

// Writes a map as a .npy array and reads one back. BeginNpy puts out the whole header, its shape
// taken from the output's height and width, and EncodeNpy turns each band into bare samples that
// depend on no other band. ReadNpy loads the file whole, finds the header's extent, has
// ParseHeader take the dictionary apart, and copies samples only once type, shape and file size
// agree. The small Take functions share one view of the text and each remove from its front what
// they matched, so the order of their calls is the grammar.
constexpr std::string_view kMagic = "\x93NUMPY";
// The header is padded with spaces so that the data begins on a multiple
// of this, as NumPy writes it.
constexpr size_t kAlignment = 64;

std::string_view TypeOf(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return "|u1";
    case Depth::k16:
      return "<u2";
    case Depth::k32f:
      return "<f4";
  }
  return {};
}

// The samples in little-endian order, whatever the machine's.
void EncodeNpy(Depth depth, int width, int rows, const uint8_t* samples, bool, bool, BandEncoder&,
               EncodedBand& band) {
  const size_t bytes = SampleBytes(depth);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  band.size = count * bytes;
  uint8_t* const out = BandRoom(band, band.size);
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    std::memcpy(&value, samples + i * bytes, bytes);
    for (size_t b = 0; b < bytes; ++b) out[i * bytes + b] = static_cast<uint8_t>(value >> (8 * b));
  }
}

MapEnd BeginNpy(MapOutput& output, const std::string&, int64_t, int64_t, int, const MapUnits&) {
  std::string header = "{'descr': '" + std::string(TypeOf(output.depth)) + "', 'fortran_order': False, 'shape': (" +
                       std::to_string(output.height) + ", " + std::to_string(output.width) + "), }";
  // The magic, two version bytes, two length bytes, the dictionary and the closing newline. For
  // 1000 x 1000 floats that is 6 + 4 + 65 + 1 = 76, so 52 spaces bring it to 128.
  const size_t framed = kMagic.size() + 4 + header.size() + 1;
  // The outer remainder turns a padding of 64 into none when the header already ends on the
  // boundary.
  header.append((kAlignment - framed % kAlignment) % kAlignment, ' ').push_back('\n');
  std::string start(kMagic);
  // Version 1.0, then the header's length, low byte first, counting the padding and newline but
  // not these ten bytes: 118 in the example above.
  start += {1, 0, static_cast<char>(header.size() & 0xFF), static_cast<char>(header.size() >> 8)};
  start += header;
  BlockWrite(output.file, start.data(), start.size());
  return MapEnd::kDone;
}

// The header's dictionary, as NumPy writes it: {'descr': '<f4',
// 'fortran_order': False, 'shape': (rows, columns), }.
struct NpyHeader {
  // A view into the parsed text, so it must not outlive that buffer.
  std::string_view descr;
  bool fortran_order = true;
  int64_t rows = 0, columns = 0;
};

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
}

// Spaces are consumed even when the character is not there, which lets callers try an optional one
// and go on.
bool Take(std::string_view& text, char c) {
  SkipSpaces(text);
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool TakeQuoted(std::string_view& text, std::string_view& word) {
  SkipSpaces(text);
  if (text.empty() || (text.front() != '\'' && text.front() != '"')) return false;
  // The word ends at the next quote of the kind that opened it; escapes are not interpreted.
  const size_t end = text.find(text.front(), 1);
  if (end == std::string_view::npos) return false;
  word = text.substr(1, end - 1);
  text.remove_prefix(end + 1);
  return true;
}

bool TakeSide(std::string_view& text, int64_t& side) {
  SkipSpaces(text);
  side = 0;
  size_t digits = 0;
  // Stops once the side is past kMaxMapSide, so a long run of digits cannot overflow. Digits left
  // over then fail the caller's next Take, and a side just past the limit is refused by ReadNpy.
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && side <= kMaxMapSide)
    side = side * 10 + (text[digits++] - '0');
  text.remove_prefix(digits);
  return digits > 0;
}

// Keys may come in any order, but each exactly once: a repeated or unknown one ends in the last
// branch and fails.
bool ParseHeader(std::string_view text, NpyHeader& header) {
  bool descr = false, order = false, shape = false;
  if (!Take(text, '{')) return false;
  while (!Take(text, '}')) {
    std::string_view key;
    if (!TakeQuoted(text, key) || !Take(text, ':')) return false;
    SkipSpaces(text);
    if (key == "descr" && !descr) {
      descr = TakeQuoted(text, header.descr);
      if (!descr) return false;
    } else if (key == "fortran_order" && !order) {
      order = true;
      header.fortran_order = text.starts_with("True");
      if (!header.fortran_order && !text.starts_with("False")) return false;
      text.remove_prefix(header.fortran_order ? 4 : 5);
    } else if (key == "shape" && !shape) {
      shape = true;
      if (!Take(text, '(') || !TakeSide(text, header.rows) || !Take(text, ',') || !TakeSide(text, header.columns))
        return false;
      // The comma after the second side is optional; a third dimension fails at the parenthesis.
      Take(text, ',');
      if (!Take(text, ')')) return false;
    } else {
      return false;
    }
    // Without a comma the dictionary must close here; after one, the loop's condition accepts the
    // brace.
    if (!Take(text, ',')) {
      if (!Take(text, '}')) return false;
      break;
    }
  }
  SkipSpaces(text);
  return descr && order && shape && text.empty();
}

ReadEnd ReadNpy(const std::string& name, const ReadHints&, Map& map) {
  std::string bytes;
  if (!ReadWholeFile(name, bytes)) return ReadEnd::kCannotOpen;
  const std::string_view file = bytes;
  // Versions 2 and 3 differ only in a header length of four bytes.
  if (file.size() < kMagic.size() + 4 || !file.starts_with(kMagic)) return ReadEnd::kDamaged;
  const uint8_t* const start = reinterpret_cast<const uint8_t*>(file.data());
  const int version = start[6];
  size_t length = start[8] | size_t{start[9]} << 8, offset = 10;
  if (version == 2 || version == 3) {
    // The check above assured only ten bytes. This also keeps file.size() - offset from wrapping
    // below.
    if (file.size() < 12) return ReadEnd::kDamaged;
    length |= size_t{start[10]} << 16 | size_t{start[11]} << 24;
    offset = 12;
  } else if (version != 1) {
    return ReadEnd::kDamaged;
  }
  NpyHeader header;
  if (length > file.size() - offset || !ParseHeader(file.substr(offset, length), header) || header.fortran_order ||
      header.rows < 2 || header.columns < 2 || header.rows > kMaxMapSide || header.columns > kMaxMapSide)
    return ReadEnd::kDamaged;
  Depth depth;
  if (header.descr == TypeOf(Depth::k32f)) depth = Depth::k32f;
  else if (header.descr == TypeOf(Depth::k16)) depth = Depth::k16;
  else if (header.descr == TypeOf(Depth::k8) || header.descr == "<u1") depth = Depth::k8;
  else return ReadEnd::kDamaged;
  const size_t sample_bytes = SampleBytes(depth);
  const size_t count = static_cast<size_t>(header.rows) * static_cast<size_t>(header.columns);
  // Exact, so trailing bytes are refused as well as missing ones, and before the map is allocated
  // for the size the header claims.
  if (file.size() - offset - length != count * sample_bytes) return ReadEnd::kDamaged;
  AllocateMap(map, static_cast<int>(header.columns), static_cast<int>(header.rows), depth);
  const uint8_t* const data = start + offset + length;
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    for (size_t b = 0; b < sample_bytes; ++b) value |= uint32_t{data[i * sample_bytes + b]} << (8 * b);
    std::memcpy(map.samples.data() + i * sample_bytes, &value, sample_bytes);
  }
  return TakeHoles(map);
}

}  // namespace

extern const MapCodec kNpyCodec = {
    .endings = {".npy", ""},
    .default_depth = Depth::k32f,
    .encode_band = EncodeNpy,
    .begin = BeginNpy,
    .write_band = WriteBandToFile,
    .end = EndInFile,
    .read = ReadNpy,
};
