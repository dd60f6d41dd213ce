// GeoTIFF maps, written by GDAL as a Cloud Optimized GeoTIFF with the
// map's place, CRS and units, and read by GDAL a window at a time.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "kit/ordered_work.h"
#include "maps/gdal_api.h"
#include "maps/map_codec.h"

namespace {

// How a step ended once GDAL has reported a failure, or none.
MapEnd GdalEnd(bool done) {
  if (GdalOutOfMemory()) return MapEnd::kOutOfMemory;
  return done && !GdalFailed() ? MapEnd::kDone : MapEnd::kFailed;
}

GDALDatasetH DatasetOf(const MapOutput& output) { return static_cast<GDALDatasetH>(output.state); }

constexpr int kBlockSide = 512;

// GDAL's block cache for a map of this width: a whole row of blocks with an
// eighth to spare, at least 64 MiB. The bands fill a row of blocks a few
// rows at a time; a cache that held less would write each block out half
// filled and again, larger, at the end of the file, for every band.
int64_t BlockCacheBytes(int width, Depth depth) {
  const int64_t blocks = (int64_t{width} + kBlockSide - 1) / kBlockSide;
  const int64_t row = blocks * kBlockSide * kBlockSide * static_cast<int64_t>(SampleBytes(depth));
  return std::max(int64_t{64} << 20, row + row / 8);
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

MapEnd BeginGeoTiff(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y, int threads,
                    const MapUnits& units) {
  bool short_of_memory = false;
  const GdalApi* const gdal = Gdal(&short_of_memory);
  if (gdal == nullptr) return short_of_memory ? MapEnd::kOutOfMemory : MapEnd::kFailed;
  WatchGdalErrors();
  gdal->SetCacheMax64(BlockCacheBytes(output.width, output.depth));
  gdal->RegisterGTiff();
  gdal->RegisterCog();
  GDALDriverH driver = gdal->GetDriverByName("GTiff");
  if (driver == nullptr) return MapEnd::kFailed;
  output.name = name;
  output.threads = threads;
  const std::string thread_option = "NUM_THREADS=" + std::to_string(threads);
  const std::string block_side = std::to_string(kBlockSide);
  const std::string block_x = "BLOCKXSIZE=" + block_side, block_y = "BLOCKYSIZE=" + block_side;
  const char* options[] = {"TILED=YES", block_x.c_str(), block_y.c_str(), "COMPRESS=ZSTD", "ZSTD_LEVEL=1",
                           output.depth == Depth::k32f ? "PREDICTOR=3" : "PREDICTOR=2",
                           "BIGTIFF=IF_SAFER", thread_option.c_str(), nullptr};
  // GDAL starts its compression threads with the dataset; the copy into
  // the COG takes the same ones.
  const sigset_t saved = BlockSignalsOfNewThreads();
  GDALDatasetH dataset = gdal->Create(driver, GeoTiffTilesName(name).c_str(), output.width, output.height, 1,
                                      GdalType(output.depth), const_cast<char**>(options));
  RestoreSignals(saved);
  output.state = dataset;
  if (GdalFailed() || dataset == nullptr) return GdalEnd(false);
  const bool placed = PlaceGeoTiff(*gdal, dataset, output.depth, origin_x, origin_y, units);
  // libgeotiff's keys are written now, where their room is checked, and not
  // with the first block, once the bands have taken their memory.
  const bool room = !placed || GdalHasRoom();
  if (placed && room) gdal->FlushCache(dataset);
  if (!room) return MapEnd::kOutOfMemory;
  return GdalEnd(placed);
}

MapEnd WriteGeoTiffBand(MapOutput& output, const EncodedBand& band, int rows) {
  const GdalApi* const gdal = Gdal();
  GDALRasterBandH raster = gdal->GetRasterBand(DatasetOf(output), 1);
  const bool written = gdal->RasterIO(raster, GF_Write, 0, output.next_row, output.width, rows, band.room.get(),
                                      output.width, rows, GdalType(output.depth), 0, 0) == CE_None;
  return GdalEnd(written);
}

// The tiled GeoTIFF, closed, copied into the output as a COG.
MapEnd EndGeoTiff(MapOutput& output) {
  const GdalApi* const gdal = Gdal();
  gdal->ErrorReset();
  gdal->Close(DatasetOf(output));
  output.state = nullptr;
  if (GdalFailed() || gdal->GetLastErrorType() != CE_None) return GdalEnd(false);
  const std::string source_name = GeoTiffTilesName(output.name);
  GDALDatasetH source = gdal->Open(source_name.c_str(), GA_ReadOnly);
  GDALDriverH cog = gdal->GetDriverByName("COG");
  bool copied = source != nullptr && cog != nullptr && !GdalFailed();
  const bool room = !copied || GdalHasRoom();
  copied = copied && room;
  if (copied) {
    const std::string thread_option = "NUM_THREADS=" + std::to_string(output.threads);
    const char* options[] = {"COMPRESS=DEFLATE", "PREDICTOR=YES", "BIGTIFF=IF_SAFER", "OVERVIEWS=AUTO",
                             "RESAMPLING=AVERAGE", thread_option.c_str(), nullptr};
    GDALDatasetH copy = gdal->CreateCopy(cog, output.name.c_str(), source, FALSE, const_cast<char**>(options),
                                         nullptr, nullptr);
    copied = copy != nullptr && !GdalFailed();
    if (copy != nullptr) gdal->Close(copy);
    copied = copied && !GdalFailed() && gdal->GetLastErrorType() == CE_None;
  }
  if (source != nullptr) gdal->Close(source);
  unlink(source_name.c_str());
  // Taken whatever failed first, so that memory that ran out is said.
  if (!room) return MapEnd::kOutOfMemory;
  return GdalEnd(copied);
}

void ReleaseGeoTiff(MapOutput& output, MapEnd end) {
  // Closed once memory ran out, GDAL may still write libgeotiff's keys,
  // which crash it then: the dataset of a file that goes is left to the end
  // of the process, which the failure ends.
  if (output.state != nullptr && end != MapEnd::kOutOfMemory) Gdal()->Close(DatasetOf(output));
  output.state = nullptr;
  if (!output.name.empty()) unlink(GeoTiffTilesName(output.name).c_str());
}

}  // namespace

std::string GeoTiffTilesName(const std::string& name) { return name + ".tiles"; }

extern const MapCodec kGeoTiffCodec = {
    .endings = {".tif", ".tiff"},
    .default_depth = Depth::k32f,
    .tile = true,
    .by_name = true,
    .encode_band = CopyBand,
    .begin = BeginGeoTiff,
    .write_band = WriteGeoTiffBand,
    .end = EndGeoTiff,
    .release = ReleaseGeoTiff,
    .read = ReadWithGdal,
    .read_narrowed = ReadNarrowedWithGdal,
    .windows = true,
};
