// Raw maps (.r16, .raw): 16-bit samples, little-endian, row after row, no
// header; the size is given or the square the file's length fits, and an
// ENVI header beside one places it for GDAL.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "kit/output_file.h"
#include "maps/map_codec.h"

namespace {

constexpr size_t kRawBandBytes = 4 << 20;

// Little-endian, whatever the machine's order.
void EncodeRaw16(Depth, int width, int rows, const uint8_t* samples, bool, bool, BandEncoder&, EncodedBand& band) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  uint8_t* const out = BandRoom(band, 2 * count);
  band.size = 2 * count;
  const uint16_t* const in = reinterpret_cast<const uint16_t*>(samples);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<uint8_t>(in[i]);
    out[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
  }
}

std::string_view RawFitProblem(Depth depth, int, int) {
  return depth != Depth::k16 ? "A .r16 or .raw file holds depth 16 only!" : std::string_view{};
}

std::string EnviHeaderText(int width, int height, SamplePlace place, const MapUnits& units) {
  const double cell = units.cell_size, row_spacing = RowSpacing(units);
  // ENVI's reference pixel (1, 1) is the top-left corner of the first cell.
  return "ENVI\nsamples = " + std::to_string(width) + "\nlines = " + std::to_string(height) +
         "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 12\ninterleave = bsq\n"
         "byte order = 0\nmap info = {Arbitrary, 1, 1, " + ShortestReal(place.x - cell / 2) + ", " +
         ShortestReal(place.y + row_spacing / 2) + ", " + ShortestReal(cell) + ", " + ShortestReal(row_spacing) +
         "}\ncoordinate system string = {" + CrsOf(units) + "}\n" +
         (units.has_nodata ? "data ignore value = 0\n" : "");
}

// The side of a square raw map of that many bytes; 0 when none fits.
int SquareSide(size_t bytes) {
  if (bytes % 2 != 0) return 0;
  const auto samples = static_cast<uint64_t>(bytes / 2);
  const auto side = static_cast<uint64_t>(std::llround(std::sqrt(static_cast<double>(samples))));
  return side >= 2 && side <= kMaxMapSide && side * side == samples ? static_cast<int>(side) : 0;
}

// The size of a raw map of that many bytes, given or the square that fits.
ReadEnd RawSize(size_t bytes, const ReadHints& hints, int& width, int& height) {
  width = hints.width;
  height = hints.height;
  if (width == 0) width = height = SquareSide(bytes);
  if (width == 0) return ReadEnd::kNeedsSize;
  if (bytes != 2 * static_cast<size_t>(width) * static_cast<size_t>(height)) return ReadEnd::kDamaged;
  return ReadEnd::kRead;
}

// Little-endian 16-bit samples in the machine's order.
void TakeRaw16(const uint8_t* in, size_t samples, uint8_t* out) {
  uint16_t* const values = reinterpret_cast<uint16_t*>(out);
  for (size_t i = 0; i < samples; ++i) values[i] = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
}

ReadEnd ReadRaw16(const std::string& name, const ReadHints& hints, Map& map) {
  std::string bytes;
  if (!ReadWholeFile(name, bytes)) return ReadEnd::kCannotOpen;
  int width, height;
  if (const ReadEnd end = RawSize(bytes.size(), hints, width, height); end != ReadEnd::kRead) return end;
  AllocateMap(map, width, height, Depth::k16);
  TakeRaw16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2, map.samples.data());
  return ReadEnd::kRead;
}

// A raw map in a regular file, narrowed as its rows are read, a few MiB at
// a time.
ReadEnd NarrowRaw16(int fd, size_t bytes, const ReadHints& hints, int narrow_width, Map& map) {
  int width, height;
  if (const ReadEnd end = RawSize(bytes, hints, width, height); end != ReadEnd::kRead) return end;
  const size_t row_bytes = 2 * static_cast<size_t>(width);
  const int band_rows = std::max(1, static_cast<int>(kRawBandBytes / row_bytes));
  std::vector<uint8_t> band(row_bytes * static_cast<size_t>(band_rows)), row(row_bytes);
  Narrowing narrowing = StartNarrowing(width, height, narrow_width, map.units);
  for (int top = 0; top < height; top += band_rows) {
    const int rows = std::min(band_rows, height - top);
    const size_t count = row_bytes * static_cast<size_t>(rows);
    if (ReadAllAt(fd, band.data(), count, static_cast<off_t>(row_bytes * static_cast<size_t>(top))) != count)
      return ReadEnd::kDamaged;
    for (int r = 0; r < rows; ++r) {
      TakeRaw16(band.data() + row_bytes * static_cast<size_t>(r), static_cast<size_t>(width), row.data());
      AddRow(narrowing, top + r, row.data(), Depth::k16);
    }
  }
  FinishNarrowing(narrowing, Depth::k16, map);
  return ReadEnd::kRead;
}

ReadEnd ReadRaw16Narrowed(const std::string& name, const ReadHints& hints, int width, Map& map) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadEnd::kCannotOpen;
  struct stat status;
  // A pipe or a FIFO says no size: it is read whole.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const ReadEnd end = NarrowRaw16(fd, static_cast<size_t>(status.st_size), hints, width, map);
    close(fd);
    return end;
  }
  close(fd);
  return ReadWholeNarrowed(name, MapFormat::kRaw16, hints, width, map);
}

}  // namespace

ReadEnd RawMapSize(const std::string& name, const ReadHints& hints, int& width, int& height) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(name.c_str(), R_OK) != 0)
    return ReadEnd::kCannotOpen;
  return RawSize(static_cast<size_t>(info.st_size), hints, width, height);
}

ReadEnd ReadRawRows(const std::string& name, int width, int y, int rows, const ReadHints& hints, Map& map) {
  map = Map{};
  map.units = hints.units;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadEnd::kCannotOpen;
  try {
    AllocateMap(map, width, rows, Depth::k16);
  } catch (const std::bad_alloc&) {
    close(fd);
    map = Map{};
    return ReadEnd::kOutOfMemory;
  }
  const size_t count = map.samples.size();
  const bool read = ReadAllAt(fd, map.samples.data(), count, static_cast<off_t>(2 * static_cast<size_t>(width) *
                                                                               static_cast<size_t>(y))) == count;
  close(fd);
  if (!read) return ReadEnd::kDamaged;
  // Each sample's two bytes are read before its place is written.
  TakeRaw16(map.samples.data(), count / 2, map.samples.data());
  return ReadEnd::kRead;
}

extern const MapCodec kRaw16Codec = {
    .endings = {".r16", ".raw"},
    .named_second = true,
    .default_depth = Depth::k16,
    .tile = true,
    .places = BandPlaces::kFixed,
    .fit_problem = RawFitProblem,
    .encode_band = EncodeRaw16,
    .begin = BeginInFile,
    .write_band = WriteBandToFile,
    .end = EndInFile,
    .placement_ending = "hdr",
    .placement_text = EnviHeaderText,
    .read = ReadRaw16,
    .read_narrowed = ReadRaw16Narrowed,
};
