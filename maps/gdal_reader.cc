// GDAL's formats, read through GDAL's GTiff and VRT drivers alone: a
// GeoTIFF and a mosaic, whole, narrowed through their overviews, or a
// window at a time.
#include <cmath>
#include <new>

#include "maps/gdal_api.h"
#include "maps/map_codec.h"

namespace {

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
    const double top = DepthTop(depth);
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
ReadEnd ReadWindowWithGdal(const std::string& name, bool whole, int x, int y, int width, int height, Map& map,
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
      AllocateMap(map, read_width, read_height, depth);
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

ReadEnd ReadWithGdal(const std::string& name, const ReadHints&, Map& map) {
  return ReadWindowWithGdal(name, true, 0, 0, 0, 0, map);
}

ReadEnd ReadNarrowedWithGdal(const std::string& name, const ReadHints&, int width, Map& map) {
  return ReadWindowWithGdal(name, true, 0, 0, 0, 0, map, width);
}

ReadEnd ReadMapWindow(const std::string& name, int x, int y, int width, int height, Map& map) {
  map = Map{};
  return ReadWindowWithGdal(name, false, x, y, width, height, map);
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

