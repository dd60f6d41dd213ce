#include "maps/map_file.h"

#include "kit/bytes.h"
#include "kit/command_line.h"
#include "kit/ordered_work.h"
#include "kit/output_file.h"
#include "kit/plane.h"
#include "kit/quiet_png.h"
#include "kit/xml_text.h"
#include "maps/gdal_api.h"
#include "maps/huffman_block.h"

#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <limits>

namespace {

bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() && SameLetters(name.substr(name.size() - ending.size()), ending);
}

// The zlib stream's two header bytes: deflate with a 32 KiB window, no
// dictionary, compressed for speed.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// Filter type Sub: each byte less the same byte of the sample to its left.
// Smooth terrain leaves small numbers, and each row stands alone, so any
// band can be filtered without its neighbours.
constexpr uint8_t kPngFilterSub = 1;

void FilterRows(Depth depth, int width, int rows, const uint8_t* samples, uint8_t* out) {
  const size_t bytes_per_sample = SampleBytes(depth);
  const size_t row_bytes = static_cast<size_t>(width) * bytes_per_sample;
  for (int r = 0; r < rows; ++r) {
    uint8_t* const line = out + static_cast<size_t>(r) * (row_bytes + 1);
    line[0] = kPngFilterSub;
    uint8_t* const data = line + 1;
    if (depth == Depth::k8) {
      const uint8_t* const in = samples + static_cast<size_t>(r) * row_bytes;
      data[0] = in[0];
      for (size_t x = 1; x < row_bytes; ++x) data[x] = static_cast<uint8_t>(in[x] - in[x - 1]);
    } else {
      const uint16_t* const in = reinterpret_cast<const uint16_t*>(samples) + static_cast<size_t>(r) * width;
      uint16_t left = 0;
      for (int x = 0; x < width; ++x) {
        const uint16_t value = in[x];
        // Big-endian, the PNG order, and the difference byte by byte.
        data[2 * x] = static_cast<uint8_t>((value >> 8) - (left >> 8));
        data[2 * x + 1] = static_cast<uint8_t>((value & 0xFF) - (left & 0xFF));
        left = value;
      }
    }
  }
}

// Room for at least bytes in the band, its old content lost.
uint8_t* Room(EncodedBand& band, size_t bytes) {
  if (band.capacity < bytes) {
    band.room.reset(new uint8_t[bytes]);
    band.capacity = bytes;
  }
  return band.room.get();
}

// A PNG chunk is its data's length, its type, the data and the CRC-32 of
// type and data.
constexpr size_t kChunkFrame = 8;
constexpr size_t kChunkCrc = 4;
void FrameChunk(uint8_t* chunk, size_t length) {
  StoreBig32(chunk, static_cast<uint32_t>(length));
  std::memcpy(chunk + 4, "IDAT", 4);
  StoreBig32(chunk + kChunkFrame + length,
             static_cast<uint32_t>(crc32_z(0, chunk + 4, 4 + length)));
}

void EncodePng(Depth depth, int width, int rows, const uint8_t* samples, bool first, bool last,
               BandEncoder& encoder, EncodedBand& band) {
  const size_t row_bytes = static_cast<size_t>(width) * SampleBytes(depth) + 1;
  const size_t raw_bytes = row_bytes * static_cast<size_t>(rows);
  if (encoder.filtered.size() < raw_bytes) encoder.filtered.resize(raw_bytes);
  FilterRows(depth, width, rows, samples, encoder.filtered.data());
  band.raw_bytes = raw_bytes;
  band.adler = adler32_z(1, encoder.filtered.data(), raw_bytes);

  // Each band is one deflate block ending on a byte boundary, the last one
  // ending the stream: one after the other they are the map's one stream.
  // The band goes out as one IDAT chunk, framed here so that its CRC is
  // computed on this thread too.
  const size_t header = kChunkFrame + (first ? sizeof kZlibHeader : 0);
  uint8_t* const out = Room(band, header + LiteralBlockBound(raw_bytes) + kChunkCrc);
  if (first) std::memcpy(out + kChunkFrame, kZlibHeader, sizeof kZlibHeader);
  const size_t data_end = header + DeflateLiterals(encoder.filtered.data(), raw_bytes, last, out + header);
  band.size = data_end + kChunkCrc;
  FrameChunk(out, data_end - kChunkFrame);
}

void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  BlockFile& file = *static_cast<BlockFile*>(png_get_io_ptr(png));
  BlockWrite(file, data, length);
  if (PendingIoError != 0) png_error(png, "write");
}
void OnPngFlush(png_structp) {}

png_structp Png(MapOutput& output) { return static_cast<png_structp>(output.png); }

void ReleasePng(MapOutput& output) {
  png_structp png = Png(output);
  png_infop info = static_cast<png_infop>(output.png_info);
  if (png != nullptr) png_destroy_write_struct(&png, &info);
  output.png = nullptr;
  output.png_info = nullptr;
}

bool WritePngChunk(MapOutput& output, const char* type, const uint8_t* data, size_t length) {
  png_structp png = Png(output);
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, length);
  return true;
}

bool BeginPng(MapOutput& output, const MapUnits& units) {
  png_structp png = NewQuietPngWriter();
  output.out_of_memory = png == nullptr;
  if (png == nullptr) return false;
  output.png = png;
  png_infop info = png_create_info_struct(png);
  output.png_info = info;
  output.out_of_memory = info == nullptr;
  if (info == nullptr) return false;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &output.file, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(output.width), static_cast<png_uint_32>(output.height),
               output.depth == Depth::k8 ? 8 : 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Holes are the one transparent gray, which GDAL reads as the nodata.
  if (units.has_nodata) {
    png_color_16 hole{};
    png_set_tRNS(png, info, nullptr, 0, &hole);
  }
  png_write_info(png, info);
  return true;
}

bool EndPng(MapOutput& output) {
  uint8_t trailer[4];
  StoreBig32(trailer, static_cast<uint32_t>(output.adler));
  const bool written = WritePngChunk(output, "IDAT", trailer, sizeof trailer) &&
                       WritePngChunk(output, "IEND", nullptr, 0);
  ReleasePng(output);
  return written;
}

const char* GdalTypeName(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return "Byte";
    case Depth::k16:
      return "UInt16";
    case Depth::k32f:
      return "Float32";
  }
  return "";
}

// False, noting a failure for want of memory, once GDAL has reported one.
bool GdalSucceeded(MapOutput& output) {
  output.out_of_memory = output.out_of_memory || GdalOutOfMemory();
  return !GdalFailed();
}

bool PlaceGeoTiff(const GdalApi& gdal, GDALDatasetH dataset, Depth depth, int64_t origin_x, int64_t origin_y,
                  const MapUnits& units) {
  // Each sample is a point: neighbouring tiles share their edge samples.
  const double cell = units.cell_size, row = RowSpacing(units);
  const SamplePlace place = PlaceOfSample(units, origin_x, origin_y);
  double transform[6] = {place.x - cell / 2, cell, 0, place.y + row / 2, 0, -row};
  bool placed = gdal.SetGeoTransform(dataset, transform) == CE_None &&
                gdal.SetProjection(dataset, CrsOf(units)) == CE_None &&
                gdal.SetMetadataItem(dataset, "AREA_OR_POINT", "Point", nullptr) == CE_None;
  GDALRasterBandH band = gdal.GetRasterBand(dataset, 1);
  placed = placed && gdal.SetRasterUnitType(band, "m") == CE_None;
  if (units.has_nodata) placed = placed && gdal.SetRasterNoDataValue(band, HoleSample(depth)) == CE_None;
  if (depth != Depth::k32f)
    placed = placed && gdal.SetRasterScale(band, SampleStep(units, depth)) == CE_None &&
             gdal.SetRasterOffset(band, units.low) == CE_None;
  return placed;
}

bool BeginGeoTiff(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y,
                  int threads, const MapUnits& units) {
  const GdalApi* const gdal = Gdal(&output.out_of_memory);
  if (gdal == nullptr) return false;
  WatchGdalErrors();
  // A small block cache: the bands go straight through to the file.
  gdal->SetCacheMax64(int64_t{64} << 20);
  gdal->RegisterGTiff();
  gdal->RegisterCog();
  GDALDriverH driver = gdal->GetDriverByName("GTiff");
  if (driver == nullptr) return false;
  output.name = name;
  output.threads = threads;
  const std::string thread_option = "NUM_THREADS=" + std::to_string(threads);
  const char* options[] = {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "COMPRESS=ZSTD", "ZSTD_LEVEL=1",
                           output.depth == Depth::k32f ? "PREDICTOR=3" : "PREDICTOR=2",
                           "BIGTIFF=IF_SAFER", thread_option.c_str(), nullptr};
  // GDAL starts its compression threads with the dataset; the copy into
  // the COG takes the same ones.
  const sigset_t saved = BlockSignalsOfNewThreads();
  GDALDatasetH dataset = gdal->Create(driver, GeoTiffTilesName(name).c_str(), output.width, output.height, 1,
                                      GdalType(output.depth), const_cast<char**>(options));
  RestoreSignals(saved);
  output.dataset = dataset;
  if (!GdalSucceeded(output) || dataset == nullptr) return false;
  const bool placed = PlaceGeoTiff(*gdal, dataset, output.depth, origin_x, origin_y, units);
  // libgeotiff's keys are written now, where their room is checked, and not
  // with the first block, once the bands have taken their memory.
  if (placed && !GdalHasRoom()) output.out_of_memory = true;
  if (placed && !output.out_of_memory) gdal->FlushCache(dataset);
  return GdalSucceeded(output) && placed && !output.out_of_memory;
}

// The tiled GeoTIFF, closed, copied into the output as a COG.
bool EndGeoTiff(MapOutput& output) {
  const GdalApi* const gdal = Gdal();
  gdal->ErrorReset();
  gdal->Close(static_cast<GDALDatasetH>(output.dataset));
  output.dataset = nullptr;
  if (!GdalSucceeded(output) || gdal->GetLastErrorType() != CE_None) return false;
  const std::string source_name = GeoTiffTilesName(output.name);
  GDALDatasetH source = gdal->Open(source_name.c_str(), GA_ReadOnly);
  GDALDriverH cog = gdal->GetDriverByName("COG");
  bool copied = source != nullptr && cog != nullptr && GdalSucceeded(output);
  if (copied && !GdalHasRoom()) output.out_of_memory = true;
  copied = copied && !output.out_of_memory;
  if (copied) {
    const std::string thread_option = "NUM_THREADS=" + std::to_string(output.threads);
    const char* options[] = {"COMPRESS=DEFLATE", "PREDICTOR=YES", "BIGTIFF=IF_SAFER", "OVERVIEWS=AUTO",
                             "RESAMPLING=AVERAGE", thread_option.c_str(), nullptr};
    GDALDatasetH copy = gdal->CreateCopy(cog, output.name.c_str(), source, FALSE, const_cast<char**>(options),
                                         nullptr, nullptr);
    copied = copy != nullptr && GdalSucceeded(output);
    if (copy != nullptr) gdal->Close(copy);
    copied = copied && GdalSucceeded(output) && gdal->GetLastErrorType() == CE_None;
  }
  if (source != nullptr) gdal->Close(source);
  unlink(source_name.c_str());
  // Taken whatever failed first, so that memory that ran out is said.
  const bool succeeded = GdalSucceeded(output);
  return copied && succeeded;
}

}  // namespace

namespace {

// Each format's endings, the first the one it is written with.
constexpr struct {
  std::string_view ending;
  MapFormat format;
} kEndings[] = {{".png", MapFormat::kPng},     {".r16", MapFormat::kRaw16},    {".raw", MapFormat::kRaw16},
                {".tif", MapFormat::kGeoTiff}, {".tiff", MapFormat::kGeoTiff}, {".klm", MapFormat::kKlm},
                {".exr", MapFormat::kExr},     {".vrt", MapFormat::kMosaic}};

}  // namespace

bool FormatFromName(std::string_view name, MapFormat& format) {
  for (const auto& entry : kEndings) {
    if (EndsWith(name, entry.ending)) {
      format = entry.format;
      return true;
    }
  }
  return false;
}

std::string_view EndingOf(MapFormat format) {
  for (const auto& entry : kEndings)
    if (entry.format == format) return entry.ending;
  return {};
}

Depth DefaultDepth(MapFormat format) {
  switch (format) {
    case MapFormat::kPng:
    case MapFormat::kRaw16:
      return Depth::k16;
    case MapFormat::kKlm:
      return Depth::k8;
    case MapFormat::kGeoTiff:
    case MapFormat::kExr:
    case MapFormat::kMosaic:
      return Depth::k32f;
  }
  return Depth::k16;
}

std::string_view FitProblem(MapFormat format, Depth depth, int width, int height) {
  switch (format) {
    case MapFormat::kPng:
      if (depth == Depth::k32f) return "A .png file holds depth 8 or 16, not 32f!";
      break;
    case MapFormat::kRaw16:
      if (depth != Depth::k16) return "A .r16 or .raw file holds depth 16 only!";
      break;
    case MapFormat::kGeoTiff:
      break;
    case MapFormat::kKlm:
      if (depth != Depth::k8 || width != kMapWidth || height != kMapHeight)
        return "A .klm file holds only 320x200 at depth 8!";
      break;
    case MapFormat::kExr:
      if (depth != Depth::k32f) return "A .exr file holds depth 32f only!";
      break;
    case MapFormat::kMosaic:
      break;
  }
  return {};
}

bool IsWrittenAlone(MapFormat format) { return format != MapFormat::kMosaic; }

bool WritesByName(MapFormat format) { return format == MapFormat::kGeoTiff || format == MapFormat::kExr; }

size_t SampleBytes(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return 1;
    case Depth::k16:
      return 2;
    case Depth::k32f:
      return 4;
  }
  return 0;
}

void EncodeBand(MapFormat format, Depth depth, int width, int rows, const uint8_t* samples,
                bool first, bool last, BandEncoder& encoder, EncodedBand& band) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  switch (format) {
    case MapFormat::kPng:
      EncodePng(depth, width, rows, samples, first, last, encoder, band);
      return;
    case MapFormat::kRaw16: {
      // Little-endian, whatever the machine's order.
      uint8_t* const out = Room(band, 2 * count);
      band.size = 2 * count;
      const uint16_t* const in = reinterpret_cast<const uint16_t*>(samples);
      for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(in[i]);
        out[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
      }
      return;
    }
    case MapFormat::kGeoTiff:
    case MapFormat::kKlm:
    case MapFormat::kExr:
    case MapFormat::kMosaic:
      band.size = count * SampleBytes(depth);
      std::memcpy(Room(band, band.size), samples, band.size);
      return;
  }
}

bool BeginMap(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y,
              int threads, const MapUnits& units) {
  output.adler = 1;
  output.next_row = 0;
  switch (output.format) {
    case MapFormat::kPng:
      return BeginPng(output, units);
    case MapFormat::kGeoTiff:
      return BeginGeoTiff(output, name, origin_x, origin_y, threads, units);
    case MapFormat::kExr:
      output.name = name;
      output.exr = BeginExr(name, output.width, output.height, threads);
      return output.exr != nullptr;
    case MapFormat::kRaw16:
    case MapFormat::kKlm:
      return true;
    case MapFormat::kMosaic:
      break;
  }
  return false;
}

bool WriteBand(MapOutput& output, const EncodedBand& band, int rows) {
  bool written = true;
  switch (output.format) {
    case MapFormat::kPng:
      BlockWrite(output.file, band.room.get(), band.size);
      CountBandWritten(output, band.adler, band.raw_bytes);
      break;
    case MapFormat::kGeoTiff: {
      const GdalApi* const gdal = Gdal();
      GDALRasterBandH raster = gdal->GetRasterBand(static_cast<GDALDatasetH>(output.dataset), 1);
      written = gdal->RasterIO(raster, GF_Write, 0, output.next_row, output.width, rows,
                             band.room.get(), output.width, rows,
                             GdalType(output.depth), 0, 0) == CE_None;
      written = GdalSucceeded(output) && written;
      break;
    }
    case MapFormat::kExr:
      written = WriteExrRows(*output.exr, reinterpret_cast<const float*>(band.room.get()), rows);
      break;
    case MapFormat::kRaw16:
    case MapFormat::kKlm:
      BlockWrite(output.file, band.room.get(), band.size);
      break;
    case MapFormat::kMosaic:
      written = false;
      break;
  }
  output.next_row += rows;
  return TakeIoError() == 0 && written;
}

BandPlaces PlacesOfBands(const MapOutput& output) {
  struct stat info;
  if (fstat(output.file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return BandPlaces::kInOrder;
  switch (output.format) {
    case MapFormat::kRaw16:
    case MapFormat::kKlm:
      return BandPlaces::kFixed;
    case MapFormat::kPng:
      return BandPlaces::kAfterEarlier;
    case MapFormat::kGeoTiff:
    case MapFormat::kExr:
    case MapFormat::kMosaic:
      break;
  }
  return BandPlaces::kInOrder;
}

off_t BandOffset(const MapOutput& output, int first_row) {
  if (output.format == MapFormat::kPng) return lseek(output.file.fd, 0, SEEK_CUR);
  const size_t row_bytes = static_cast<size_t>(output.width) * SampleBytes(output.depth);
  return static_cast<off_t>(row_bytes * static_cast<size_t>(first_row));
}

bool WriteBandAt(const MapOutput& output, const EncodedBand& band, off_t offset) {
  return WriteAllAt(output.file.fd, band.room.get(), band.size, offset);
}

void CountBandWritten(MapOutput& output, uLong adler, size_t raw_bytes) {
  output.adler = adler32_combine(output.adler, adler, static_cast<z_off_t>(raw_bytes));
}

bool ContinueAt(MapOutput& output, off_t end) { return lseek(output.file.fd, end, SEEK_SET) == end; }

bool EndMap(MapOutput& output) {
  bool ended = true;
  switch (output.format) {
    case MapFormat::kPng:
      ended = EndPng(output);
      break;
    case MapFormat::kGeoTiff:
      return EndGeoTiff(output);
    case MapFormat::kExr:
      return EndExr(output.exr, output.name);
    case MapFormat::kRaw16:
    case MapFormat::kKlm:
      break;
    case MapFormat::kMosaic:
      ended = false;
      break;
  }
  return TakeIoError() == 0 && ended;
}

void ReleaseMap(MapOutput& output) {
  ReleasePng(output);
  output.exr.reset();
  // Closed once memory ran out, GDAL may still write libgeotiff's keys,
  // which crash it then: the dataset of a file that goes is left to the end
  // of the process, which the failure ends.
  if (output.dataset != nullptr && !output.out_of_memory) Gdal()->Close(static_cast<GDALDatasetH>(output.dataset));
  output.dataset = nullptr;
  if (!output.name.empty() && output.format == MapFormat::kGeoTiff) unlink(GeoTiffTilesName(output.name).c_str());
}

std::string GeoTiffTilesName(const std::string& name) { return name + ".tiles"; }

const char kLocalGridWkt[] =
    "LOCAL_CS[\"kolm local grid\",LOCAL_DATUM[\"kolm local datum\",32767],UNIT[\"metre\",1],"
    "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";

bool SrsToWkt(const std::string& definition, std::string& wkt) {
  // A URL or a file would have GDAL fetch or read it: a CRS is given as text.
  struct stat info;
  if (definition.find("://") != std::string::npos || stat(definition.c_str(), &info) == 0) return false;
  const GdalApi* const gdal = Gdal();
  if (gdal == nullptr) return false;
  WatchGdalErrors();
  OGRSpatialReferenceH srs = gdal->NewSpatialReference(nullptr);
  char* text = nullptr;
  // A CRS in degrees cannot place samples metres apart.
  const bool taken = srs != nullptr && gdal->SetFromUserInput(srs, definition.c_str()) == OGRERR_NONE &&
                     !gdal->IsGeographic(srs) && gdal->ExportToWkt(srs, &text) == OGRERR_NONE && text != nullptr;
  if (taken) wkt = text;
  gdal->Free(text);
  if (srs != nullptr) gdal->DestroySpatialReference(srs);
  return taken;
}

double SampleStep(const MapUnits& units, Depth depth) {
  const double top = depth == Depth::k8 ? 255 : 65535;
  return (units.high - units.low) / top;
}

double SampleValue(const uint8_t* samples, Depth depth, size_t i) {
  switch (depth) {
    case Depth::k8:
      return samples[i];
    case Depth::k16:
      return reinterpret_cast<const uint16_t*>(samples)[i];
    case Depth::k32f:
      return reinterpret_cast<const float*>(samples)[i];
  }
  return 0;
}

double MetresOfValue(const MapUnits& units, Depth depth, double value) {
  if (IsHole(units, depth, value)) return std::numeric_limits<double>::quiet_NaN();
  return depth == Depth::k32f ? value : units.low + value * SampleStep(units, depth);
}

double RowSpacing(const MapUnits& units) { return units.cell_height > 0 ? units.cell_height : units.cell_size; }

bool IsHole(const MapUnits& units, Depth depth, double value) {
  return value != value || (units.has_nodata && depth != Depth::k32f && value == units.nodata);
}

double HoleSample(Depth depth) { return depth == Depth::k32f ? std::numeric_limits<double>::quiet_NaN() : 0; }

SamplePlace PlaceOfSample(const MapUnits& units, int64_t column, int64_t row) {
  return {units.origin_x + static_cast<double>(column) * units.cell_size,
          units.origin_y - static_cast<double>(row) * RowSpacing(units)};
}

const char* CrsOf(const MapUnits& units) { return units.srs.empty() ? kLocalGridWkt : units.srs.c_str(); }

namespace {

// The shortest text that reads back as the same double.
std::string Real(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace

std::string PlacementName(const std::string& name, MapFormat format) {
  if (format != MapFormat::kPng && format != MapFormat::kRaw16) return {};
  // The ending's letters give the case: .PNG, .R16.
  bool upper = false;
  for (size_t i = name.size() - 3; i < name.size(); ++i) upper = upper || (name[i] >= 'A' && name[i] <= 'Z');
  const char* const ending = format == MapFormat::kPng ? (upper ? "PGW" : "pgw") : (upper ? "HDR" : "hdr");
  return name.substr(0, name.size() - 3) + ending;
}

std::string PlacementText(MapFormat format, int width, int height, int64_t column, int64_t row,
                          const MapUnits& units) {
  const double cell = units.cell_size, row_spacing = RowSpacing(units);
  const SamplePlace place = PlaceOfSample(units, column, row);
  if (format == MapFormat::kRaw16) {
    // ENVI's reference pixel (1, 1) is the top-left corner of the first cell.
    return "ENVI\nsamples = " + std::to_string(width) + "\nlines = " + std::to_string(height) +
           "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 12\ninterleave = bsq\n"
           "byte order = 0\nmap info = {Arbitrary, 1, 1, " + Real(place.x - cell / 2) + ", " +
           Real(place.y + row_spacing / 2) + ", " + Real(cell) + ", " + Real(row_spacing) +
           "}\ncoordinate system string = {" + CrsOf(units) + "}\n" +
           (units.has_nodata ? "data ignore value = 0\n" : "");
  }
  std::string text;
  for (const double value : {cell, 0.0, 0.0, -row_spacing, place.x, place.y}) text += Real(value) + "\n";
  return text;
}

std::string MosaicText(Depth depth, int64_t width, int64_t height, int tile_samples,
                       int64_t origin_x, int64_t origin_y, const std::vector<MosaicTile>& tiles,
                       const MapUnits& units) {
  const std::string type = GdalTypeName(depth);
  const std::string side = std::to_string(tile_samples);
  const double cell = units.cell_size, row = RowSpacing(units);
  const SamplePlace place = PlaceOfSample(units, origin_x, origin_y);
  std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                     std::to_string(height) + "\">\n";
  text += "  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + XmlEscaped(CrsOf(units)) + "</SRS>\n";
  text += "  <GeoTransform>" + Real(place.x - cell / 2) + ", " + Real(cell) + ", 0, " + Real(place.y + row / 2) +
          ", 0, " + Real(-row) + "</GeoTransform>\n";
  text += "  <Metadata>\n    <MDI key=\"AREA_OR_POINT\">Point</MDI>\n  </Metadata>\n";
  text += "  <VRTRasterBand dataType=\"" + type + "\" band=\"1\">\n";
  text += "    <ColorInterp>Gray</ColorInterp>\n";
  if (units.has_nodata)
    text += std::string("    <NoDataValue>") + (depth == Depth::k32f ? "nan" : "0") + "</NoDataValue>\n";
  if (depth != Depth::k32f) {
    text += "    <Offset>" + Real(units.low) + "</Offset>\n";
    text += "    <Scale>" + Real(SampleStep(units, depth)) + "</Scale>\n";
  }
  text += "    <UnitType>m</UnitType>\n";
  for (const MosaicTile& tile : tiles) {
    text += "    <SimpleSource>\n";
    text += "      <SourceFilename relativeToVRT=\"1\">" + XmlEscaped(tile.file) + "</SourceFilename>\n";
    text += "      <SourceBand>1</SourceBand>\n";
    text += "      <SourceProperties RasterXSize=\"" + side + "\" RasterYSize=\"" + side +
            "\" DataType=\"" + type + "\"/>\n";
    text += "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + side + "\" ySize=\"" + side + "\"/>\n";
    text += "      <DstRect xOff=\"" + std::to_string(tile.column) + "\" yOff=\"" + std::to_string(tile.row) +
            "\" xSize=\"" + side + "\" ySize=\"" + side + "\"/>\n";
    text += "    </SimpleSource>\n";
  }
  text += "  </VRTRasterBand>\n</VRTDataset>\n";
  return text;
}
