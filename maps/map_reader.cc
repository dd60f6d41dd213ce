#include "maps/map_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <type_traits>

#include "kit/command_line.h"
#include "kit/fatal.h"
#include "kit/ordered_work.h"
#include "kit/output_file.h"
#include "kit/plane.h"
#include "maps/gdal_api.h"
#include "maps/png_reader.h"

namespace {

// The largest side a map may have, as kolmworld makes them.
constexpr int kMaxSide = 65537;
constexpr size_t kRawBandBytes = 4 << 20;
constexpr size_t kExrBandBytes = 32 << 20;

void Allocate(Map& map, int width, int height, Depth depth) {
  map.width = width;
  map.height = height;
  map.depth = depth;
  map.samples.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * SampleBytes(depth), 0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The one rule for every format's samples: a float sample of the file's
// nodata becomes NaN, a NaN makes the map one that holds holes, and an
// infinite sample makes no map; a whole-number nodata that no sample can
// take is none.
ReadEnd TakeHoles(Map& map) {
  MapUnits& units = map.units;
  if (map.depth != Depth::k32f) {
    const double top = map.depth == Depth::k8 ? 255 : 65535;
    if (units.has_nodata && !(units.nodata >= 0 && units.nodata <= top && units.nodata == std::floor(units.nodata)))
      units.has_nodata = false;
    return ReadEnd::kRead;
  }
  float* const samples = reinterpret_cast<float*>(map.samples.data());
  const size_t count = map.samples.size() / sizeof(float);
  const bool declared = units.has_nodata && !std::isnan(units.nodata);
  const float nodata = static_cast<float>(units.nodata);
  bool holes = false;
  for (size_t i = 0; i < count; ++i) {
    float& sample = samples[i];
    if (declared && sample == nodata) sample = std::numeric_limits<float>::quiet_NaN();
    if (sample != sample) holes = true;
    else if (std::isinf(sample)) return ReadEnd::kInfinite;
  }
  if (holes && !units.has_nodata) {
    units.has_nodata = true;
    units.nodata = kNaN;
  }
  return ReadEnd::kRead;
}

ReadEnd DecodeKlm(const std::string& bytes, Map& map) {
  if (bytes.size() != kMapBytes) return ReadEnd::kDamaged;
  map = FamilyMap(reinterpret_cast<const uint8_t*>(bytes.data()), map.units);
  return ReadEnd::kRead;
}

// The side of a square raw map of that many bytes; 0 when none fits.
int SquareSide(size_t bytes) {
  if (bytes % 2 != 0) return 0;
  const auto samples = static_cast<uint64_t>(bytes / 2);
  const auto side = static_cast<uint64_t>(std::llround(std::sqrt(static_cast<double>(samples))));
  return side >= 2 && side <= kMaxSide && side * side == samples ? static_cast<int>(side) : 0;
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

ReadEnd DecodeRaw16(const std::string& bytes, const ReadHints& hints, Map& map) {
  int width, height;
  if (const ReadEnd end = RawSize(bytes.size(), hints, width, height); end != ReadEnd::kRead) return end;
  Allocate(map, width, height, Depth::k16);
  TakeRaw16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 2, map.samples.data());
  return ReadEnd::kRead;
}

// A PNG's transparent gray is its holes, as GDAL takes it.
void TakeTransparent(const PngRows& rows, MapUnits& units) {
  if (rows.transparent < 0) return;
  units.has_nodata = true;
  units.nodata = rows.transparent;
}

// Gray PNGs of 8 or 16 bits, every chunk's CRC checked and every row read,
// from the file as the rows need it: the file is never in memory beside
// the map.
ReadEnd DecodePng(int fd, Map& map) {
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return ReadEnd::kCannotOpen;
  PngRows rows;
  bool read = BeginPngRowsOfFile(rows, fd) && rows.gray && rows.width >= 2 && rows.height >= 2 &&
              rows.width <= kMaxSide && rows.height <= kMaxSide;
  if (read) {
    Allocate(map, rows.width, rows.height, rows.bits == 16 ? Depth::k16 : Depth::k8);
    read = ReadPngImage(rows, map.samples.data()) && EndPngRows(rows);
    TakeTransparent(rows, map.units);
  }
  FreePngRows(rows);
  return read ? TakeHoles(map) : ReadEnd::kDamaged;
}

// Rows of width values summed into the columns and rows of a narrower map:
// each value counts in the one cell of the narrow map that covers it, but
// a hole, which counts in none: a cell of holes alone is one.
struct Narrowing {
  int width = 0, height = 0;          // of the map read
  int narrow_width = 0, narrow_height = 0;
  bool holes = false;  // an 8- or 16-bit map's samples of nodata are; a float's NaN always
  double nodata = 0;
  std::vector<double> sums;
  std::vector<uint32_t> counts;
  // The first column of the map read in each narrow column, and the end.
  std::vector<uint32_t> column_start;
};

Narrowing StartNarrowing(int width, int height, int narrow_width, const MapUnits& units) {
  Narrowing narrowing;
  narrowing.holes = units.has_nodata;
  narrowing.nodata = units.nodata;
  narrowing.width = width;
  narrowing.height = height;
  narrowing.narrow_width = std::clamp(narrow_width, 1, width);
  narrowing.narrow_height =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * narrowing.narrow_width / width)));
  const size_t cells = static_cast<size_t>(narrowing.narrow_width) * static_cast<size_t>(narrowing.narrow_height);
  narrowing.sums.assign(cells, 0);
  narrowing.counts.assign(cells, 0);
  // Column x counts in narrow column x * narrow_width / width.
  narrowing.column_start.assign(static_cast<size_t>(narrowing.narrow_width) + 1, static_cast<uint32_t>(width));
  for (int x = width - 1; x >= 0; --x)
    narrowing.column_start[static_cast<size_t>(static_cast<int64_t>(x) * narrowing.narrow_width / width)] =
        static_cast<uint32_t>(x);
  return narrowing;
}

// Integer samples are summed exactly, a narrow column's span at a time.
template <typename Sample, typename Sum>
void AddSamples(const Narrowing& narrowing, const Sample* row, double* sums, uint32_t* counts) {
  constexpr bool kFloat = std::is_floating_point_v<Sample>;
  const bool skip = kFloat || narrowing.holes;
  const Sample nodata = kFloat ? Sample{} : static_cast<Sample>(narrowing.nodata);
  for (size_t n = 0; n < static_cast<size_t>(narrowing.narrow_width); ++n) {
    const uint32_t start = narrowing.column_start[n], end = narrowing.column_start[n + 1];
    Sum sum = 0;
    uint32_t count = end - start;
    if (!skip) {
      for (uint32_t x = start; x < end; ++x) sum += row[x];
    } else {
      count = 0;
      for (uint32_t x = start; x < end; ++x) {
        const Sample value = row[x];
        if (value != value || (!kFloat && value == nodata)) continue;
        sum += value;
        ++count;
      }
    }
    sums[n] += static_cast<double>(sum);
    counts[n] += count;
  }
}

void AddRow(Narrowing& narrowing, int y, const uint8_t* row, Depth depth) {
  const int narrow_y = static_cast<int>(static_cast<int64_t>(y) * narrowing.narrow_height / narrowing.height);
  double* const sums = narrowing.sums.data() + static_cast<size_t>(narrow_y) * narrowing.narrow_width;
  uint32_t* const counts = narrowing.counts.data() + static_cast<size_t>(narrow_y) * narrowing.narrow_width;
  switch (depth) {
    case Depth::k8:
      return AddSamples<uint8_t, uint64_t>(narrowing, row, sums, counts);
    case Depth::k16:
      return AddSamples<uint16_t, uint64_t>(narrowing, reinterpret_cast<const uint16_t*>(row), sums, counts);
    case Depth::k32f:
      return AddSamples<float, double>(narrowing, reinterpret_cast<const float*>(row), sums, counts);
  }
}

// The mean of a whole-number cell, which is never the nodata of its holes.
double WholeMean(const Narrowing& narrowing, double mean) {
  double rounded = std::round(mean);
  if (narrowing.holes && rounded == narrowing.nodata) rounded += mean < rounded ? -1 : 1;
  return rounded;
}

void FinishNarrowing(const Narrowing& narrowing, Depth depth, Map& map) {
  const MapUnits units = map.units;
  Allocate(map, narrowing.narrow_width, narrowing.narrow_height, depth);
  map.units = units;
  map.units.cell_size *= static_cast<double>(narrowing.width) / narrowing.narrow_width;
  map.units.cell_height = RowSpacing(units) * narrowing.height / narrowing.narrow_height;
  const double hole = depth == Depth::k32f ? kNaN : narrowing.nodata;
  for (size_t i = 0; i < narrowing.sums.size(); ++i) {
    double mean = narrowing.counts[i] != 0 ? narrowing.sums[i] / narrowing.counts[i] : hole;
    if (depth == Depth::k32f) {
      // Holes are not summed: a NaN here is an infinity less another.
      if (narrowing.counts[i] != 0 && mean != mean) mean = std::numeric_limits<double>::infinity();
      reinterpret_cast<float*>(map.samples.data())[i] = static_cast<float>(mean);
    } else {
      if (narrowing.counts[i] != 0) mean = WholeMean(narrowing, mean);
      if (depth == Depth::k8) map.samples[i] = static_cast<uint8_t>(mean);
      else reinterpret_cast<uint16_t*>(map.samples.data())[i] = static_cast<uint16_t>(mean);
    }
  }
}

// A gray PNG of one pass, read from its file and narrowed a row at a time.
ReadEnd NarrowPng(int fd, int width, Map& map) {
  PngRows rows;
  bool read = BeginPngRowsOfFile(rows, fd) && rows.gray && rows.passes == 1 && rows.width >= 2 && rows.height >= 2 &&
              rows.width <= kMaxSide && rows.height <= kMaxSide;
  if (read) {
    const Depth depth = rows.bits == 16 ? Depth::k16 : Depth::k8;
    TakeTransparent(rows, map.units);
    Narrowing narrowing = StartNarrowing(rows.width, rows.height, width, map.units);
    for (int y = 0; read && y < rows.height; ++y) {
      read = NextPngRow(rows);
      if (read) AddRow(narrowing, y, rows.row.data(), depth);
    }
    read = read && EndPngRows(rows);
    if (read) FinishNarrowing(narrowing, depth, map);
  }
  FreePngRows(rows);
  return read ? TakeHoles(map) : ReadEnd::kDamaged;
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

// An EXR's channel of heights, whole, or narrowed narrow_width samples wide
// as its rows are read a band at a time (0: whole).
ReadEnd DecodeExr(const std::string& name, int narrow_width, Map& map) {
  try {
    UseExrThreads(CoreCount());
    Imf::InputFile file(name.c_str());
    if (!file.isComplete()) return ReadEnd::kDamaged;
    const Imf::Header& header = file.header();
    const char* const channel = header.channels().findChannel("Y") != nullptr ? "Y" : "R";
    if (header.channels().findChannel(channel) == nullptr) return ReadEnd::kDamaged;
    const Imath::Box2i window = header.dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide) return ReadEnd::kDamaged;
    const size_t row_bytes = sizeof(float) * static_cast<size_t>(width);
    // Bands of many blocks, which OpenEXR decompresses on every core.
    const int band_rows = narrow_width == 0 ? height : std::max(1, static_cast<int>(kExrBandBytes / row_bytes));
    std::vector<uint8_t> band;
    uint8_t* rows;
    if (narrow_width == 0) {
      Allocate(map, width, height, Depth::k32f);
      rows = map.samples.data();
    } else {
      band.resize(row_bytes * static_cast<size_t>(band_rows));
      rows = band.data();
    }
    Narrowing narrowing;
    if (narrow_width != 0) narrowing = StartNarrowing(width, height, narrow_width, map.units);
    for (int top = 0; top < height; top += band_rows) {
      const int count = std::min(band_rows, height - top);
      // The frame buffer is addressed by the file's own coordinates.
      const intptr_t origin = -static_cast<intptr_t>(sizeof(float)) * window.min.x -
                              static_cast<intptr_t>(row_bytes) * (window.min.y + top);
      Imf::FrameBuffer frame;
      frame.insert(channel,
                   Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(reinterpret_cast<intptr_t>(rows) + origin),
                              sizeof(float), row_bytes));
      file.setFrameBuffer(frame);
      file.readPixels(window.min.y + top, window.min.y + top + count - 1);
      if (narrow_width != 0)
        for (int r = 0; r < count; ++r) AddRow(narrowing, top + r, rows + row_bytes * static_cast<size_t>(r), Depth::k32f);
    }
    if (narrow_width != 0) FinishNarrowing(narrowing, Depth::k32f, map);
    return TakeHoles(map);
  } catch (const std::bad_alloc&) {
    return ReadEnd::kOutOfMemory;
  } catch (const std::exception&) {
    return ReadEnd::kDamaged;
  }
}

Depth DepthOfGdalType(GDALDataType type) {
  switch (type) {
    case GDT_Byte:
      return Depth::k8;
    case GDT_UInt16:
      return Depth::k16;
    default:
      return Depth::k32f;
  }
}

// The units a GeoTIFF or a mosaic gives: its pixel size and place, its CRS,
// its nodata, and for whole-number samples the band's scale and offset.
MapUnits UnitsOf(const GdalApi& gdal, GDALDatasetH dataset, GDALRasterBandH band, Depth depth, int x, int y) {
  MapUnits units;
  double transform[6];
  if (gdal.GetGeoTransform(dataset, transform) == CE_None && transform[1] != 0 && transform[5] != 0 &&
      transform[2] == 0 && transform[4] == 0) {
    units.cell_size = std::fabs(transform[1]);
    units.cell_height = std::fabs(transform[5]);
    // The world's sample (0, 0) lies at the centre of the first cell.
    units.origin_x = transform[0] + units.cell_size / 2 + x * units.cell_size;
    units.origin_y = transform[3] - units.cell_height / 2 - y * units.cell_height;
  }
  int has_nodata = 0;
  units.nodata = gdal.GetRasterNoDataValue(band, &has_nodata);
  units.has_nodata = has_nodata != 0;
  const char* const srs = gdal.GetProjectionRef(dataset);
  if (srs != nullptr) units.srs = srs;
  if (depth != Depth::k32f) {
    int has_scale = 0, has_offset = 0;
    const double scale = gdal.GetRasterScale(band, &has_scale);
    const double offset = gdal.GetRasterOffset(band, &has_offset);
    const double top = depth == Depth::k8 ? 255 : 65535;
    units.low = has_offset ? offset : 0;
    units.high = units.low + (has_scale ? scale : 1) * top;
  }
  return units;
}

// Whether the map's place can be taken as metres east and north of the
// north-west corner: not in degrees, and not turned or mirrored.
ReadEnd PlaceInMetres(const GdalApi& gdal, GDALDatasetH dataset) {
  const OGRSpatialReferenceH srs = gdal.GetSpatialRef(dataset);
  if (srs != nullptr && gdal.IsGeographic(srs)) return ReadEnd::kInDegrees;
  double transform[6];
  if (gdal.GetGeoTransform(dataset, transform) == CE_None &&
      (transform[2] != 0 || transform[4] != 0 || transform[1] <= 0 || transform[5] >= 0))
    return ReadEnd::kRotated;
  return ReadEnd::kRead;
}

// GDAL, or the reason it cannot be loaded: the loader may lack the address
// space for its libraries.
const GdalApi* LoadGdal(ReadEnd& end) {
  bool out_of_memory = false;
  const GdalApi* const gdal = Gdal(&out_of_memory);
  end = out_of_memory ? ReadEnd::kOutOfMemory : ReadEnd::kCannotOpen;
  return gdal;
}

// A GeoTIFF or a mosaic opened by GDAL's GTiff and VRT drivers alone, so
// that no other format's reader sees the file; null, with the reason, when
// GDAL refuses or its place is not in metres.
GDALDatasetH OpenWithGdal(const GdalApi& gdal, const std::string& name, ReadEnd& end) {
  WatchGdalErrors();
  gdal.RegisterGTiff();
  gdal.RegisterVrt();
  const char* drivers[] = {"GTiff", "VRT", nullptr};
  GDALDatasetH dataset = gdal.OpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  end = dataset != nullptr ? PlaceInMetres(gdal, dataset) : GdalOutOfMemory() ? ReadEnd::kOutOfMemory : ReadEnd::kDamaged;
  if (dataset != nullptr && end != ReadEnd::kRead) {
    gdal.Close(dataset);
    dataset = nullptr;
  }
  return dataset;
}

// A window of band 1 of a GeoTIFF or a mosaic.
ReadEnd ReadWithGdal(const std::string& name, bool whole, int x, int y, int width, int height, Map& map,
                     int narrowed = 0) {
  ReadEnd opened;
  const GdalApi* const gdal = LoadGdal(opened);
  if (gdal == nullptr) return opened;
  GDALDatasetH dataset = OpenWithGdal(*gdal, name, opened);
  if (dataset == nullptr) return opened;
  ReadEnd end = ReadEnd::kDamaged;
  const int map_width = gdal->GetRasterXSize(dataset), map_height = gdal->GetRasterYSize(dataset);
  if (whole) {
    x = y = 0;
    width = map_width;
    height = map_height;
  }
  // Narrowed, the samples read are fewer than the window's.
  const int read_width = narrowed > 0 && narrowed < width ? narrowed : width;
  const int read_height =
      read_width == width ? height
                          : std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * read_width / width)));
  const bool fits = gdal->GetRasterCount(dataset) >= 1 && width >= 1 && height >= 1 && x >= 0 && y >= 0 &&
                    width <= map_width - x && height <= map_height - y && ReadableSides(read_width, read_height);
  if (fits) {
    GDALRasterBandH band = gdal->GetRasterBand(dataset, 1);
    const Depth depth = DepthOfGdalType(gdal->GetRasterDataType(band));
    try {
      Allocate(map, read_width, read_height, depth);
      GDALRasterIOExtraArg average;
      INIT_RASTERIO_EXTRA_ARG(average);
      average.eResampleAlg = GRIORA_Average;
      const bool read = gdal->RasterIOEx(band, GF_Read, x, y, width, height, map.samples.data(), read_width,
                                         read_height, GdalType(depth), 0, 0, &average) == CE_None;
      map.units = UnitsOf(*gdal, dataset, band, depth, x, y);
      // Wider and taller cells, their first centred half of one further in.
      const double wider = map.units.cell_size * (static_cast<double>(width) / read_width - 1);
      const double taller = RowSpacing(map.units) * (static_cast<double>(height) / read_height - 1);
      map.units.cell_size += wider;
      map.units.cell_height = RowSpacing(map.units) + taller;
      map.units.origin_x += wider / 2;
      map.units.origin_y -= taller / 2;
      end = read && !GdalFailed() ? ReadEnd::kRead : GdalOutOfMemory() ? ReadEnd::kOutOfMemory : ReadEnd::kDamaged;
      if (end == ReadEnd::kRead) end = TakeHoles(map);
    } catch (const std::bad_alloc&) {
      end = ReadEnd::kOutOfMemory;
    }
  }
  gdal->Close(dataset);
  return end;
}

}  // namespace

std::string_view ReadEndMessage(ReadEnd end) {
  switch (end) {
    case ReadEnd::kCannotOpen:
      return "Error opening input file!";
    case ReadEnd::kNeedsSize:
      return "[infile] needs --size!";
    case ReadEnd::kInfinite:
      return "[infile] holds an infinite height!";
    case ReadEnd::kOutOfMemory:
      return "Not enough memory!";
    case ReadEnd::kInDegrees:
      return "[infile] is in degrees: reproject it to metres first (gdalwarp -t_srs EPSG:<UTM zone>)!";
    case ReadEnd::kRotated:
      return "[infile] is rotated: turn it north up first (gdalwarp without -t_srs)!";
    case ReadEnd::kRead:
    case ReadEnd::kDamaged:
      break;
  }
  return "Error reading input file!";
}

ReadEnd ReadMap(const std::string& name, MapFormat format, const ReadHints& hints, Map& map) {
  map = Map{};
  map.units = hints.units;
  try {
    switch (format) {
      case MapFormat::kGeoTiff:
      case MapFormat::kMosaic:
        return ReadWithGdal(name, true, 0, 0, 0, 0, map);
      case MapFormat::kExr:
        if (access(name.c_str(), R_OK) != 0) return ReadEnd::kCannotOpen;
        return DecodeExr(name, 0, map);
      case MapFormat::kPng: {
        BlockFile file;
        OpenFile(file, name, kOpenReadOnly);
        if (TakeIoError() != 0) return ReadEnd::kCannotOpen;
        const ReadEnd end = DecodePng(file.fd, map);
        CloseFile(file);
        DropIoError();
        return end;
      }
      case MapFormat::kKlm:
      case MapFormat::kRaw16:
        break;
    }
    std::string bytes;
    if (!ReadWholeFile(name, bytes)) return ReadEnd::kCannotOpen;
    if (format == MapFormat::kKlm) return DecodeKlm(bytes, map);
    return DecodeRaw16(bytes, hints, map);
  } catch (const std::bad_alloc&) {
    map = Map{};
    return ReadEnd::kOutOfMemory;
  }
}

ReadEnd ReadMapWindow(const std::string& name, int x, int y, int width, int height, Map& map) {
  map = Map{};
  return ReadWithGdal(name, false, x, y, width, height, map);
}

ReadEnd ReadMapSize(const std::string& name, int& width, int& height) {
  ReadEnd opened;
  const GdalApi* const gdal = LoadGdal(opened);
  if (gdal == nullptr) return opened;
  GDALDatasetH dataset = OpenWithGdal(*gdal, name, opened);
  if (dataset == nullptr) return opened;
  width = gdal->GetRasterXSize(dataset);
  height = gdal->GetRasterYSize(dataset);
  const bool whole = gdal->GetRasterCount(dataset) >= 1 && width >= 1 && height >= 1 && !GdalFailed();
  gdal->Close(dataset);
  return whole ? ReadEnd::kRead : ReadEnd::kDamaged;
}

bool ReadableSides(int64_t width, int64_t height) { return width <= kMaxSide && height <= kMaxSide; }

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
    Allocate(map, width, rows, Depth::k16);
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

ReadEnd ReadMapNarrowed(const std::string& name, MapFormat format, const ReadHints& hints, int width, Map& map) {
  map = Map{};
  map.units = hints.units;
  try {
    if (format == MapFormat::kGeoTiff || format == MapFormat::kMosaic)
      return ReadWithGdal(name, true, 0, 0, 0, 0, map, width);
    if (format == MapFormat::kPng) {
      const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return ReadEnd::kCannotOpen;
      const ReadEnd end = NarrowPng(fd, width, map);
      // An interlaced picture comes in passes over the whole: it is read
      // whole, then narrowed.
      bool one_pass = true;
      if (end != ReadEnd::kRead) {
        PngRows header;
        one_pass = lseek(fd, 0, SEEK_SET) == 0 && BeginPngRowsOfFile(header, fd) && header.passes == 1;
        FreePngRows(header);
      }
      close(fd);
      if (one_pass) return end;
    }
    if (format == MapFormat::kExr) {
      if (access(name.c_str(), R_OK) != 0) return ReadEnd::kCannotOpen;
      return DecodeExr(name, width, map);
    }
    if (format == MapFormat::kRaw16) {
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
    }
    Map whole;
    const ReadEnd end = ReadMap(name, format, hints, whole);
    if (end != ReadEnd::kRead) return end;
    map = NarrowMap(whole, width);
    return ReadEnd::kRead;
  } catch (const std::bad_alloc&) {
    map = Map{};
    return ReadEnd::kOutOfMemory;
  }
}

[[noreturn]] void FailRead(ReadEnd end) { Fatal(ReadEndMessage(end)); }

Map FamilyMap(const uint8_t* bytes, const MapUnits& units) {
  Map map;
  Allocate(map, kMapWidth, kMapHeight, Depth::k8);
  std::memcpy(map.samples.data(), bytes, kMapBytes);
  map.units = units;
  return map;
}

double MetresAt(const Map& map, size_t i) {
  return MetresOfValue(map.units, map.depth, SampleValue(map.samples.data(), map.depth, i));
}

bool HoldsHoles(const Map& map) {
  if (!map.units.has_nodata && map.depth != Depth::k32f) return false;
  const size_t count = map.samples.size() / SampleBytes(map.depth);
  for (size_t i = 0; i < count; ++i)
    if (IsHole(map.units, map.depth, SampleValue(map.samples.data(), map.depth, i))) return true;
  return false;
}

Map NarrowMap(const Map& whole, int width) {
  Narrowing narrowing = StartNarrowing(whole.width, whole.height, width, whole.units);
  const size_t row_bytes = static_cast<size_t>(whole.width) * SampleBytes(whole.depth);
  for (int y = 0; y < whole.height; ++y)
    AddRow(narrowing, y, whole.samples.data() + row_bytes * static_cast<size_t>(y), whole.depth);
  Map map;
  map.units = whole.units;
  FinishNarrowing(narrowing, whole.depth, map);
  return map;
}
