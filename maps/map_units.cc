/*
 * Turns stored sample values into metres, holes and places on the ground. MetresOfValue asks
 * IsHole first and then scales by SampleStep, while PlaceOfSample steps by cell_size and
 * RowSpacing. The functions keep no state of their own; only SrsToWkt calls GDAL.
 */
#include "maps/map_units.h"

#include <sys/stat.h>

#include <charconv>
#include <limits>

#include "maps/gdal_api.h"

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
  // The text is copied before it is freed; on a refusal wkt is left as it was.
  if (taken) wkt = text;
  gdal->Free(text);
  if (srs != nullptr) gdal->DestroySpatialReference(srs);
  return taken;
}

double SampleStep(const MapUnits& units, Depth depth) {
  return (units.high - units.low) / DepthTop(depth);
}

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

// The index counts samples, not bytes: sample 3 of a 16-bit map is bytes 6 and 7.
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

// The hole test comes before scaling, or a nodata of 0 would read as the height low.
double MetresOfValue(const MapUnits& units, Depth depth, double value) {
  if (IsHole(units, depth, value)) return std::numeric_limits<double>::quiet_NaN();
  return depth == Depth::k32f ? value : units.low + value * SampleStep(units, depth);
}

double RowSpacing(const MapUnits& units) { return units.cell_height > 0 ? units.cell_height : units.cell_size; }

// Only NaN differs from itself, so it is a hole even without has_nodata.
bool IsHole(const MapUnits& units, Depth depth, double value) {
  return value != value || (units.has_nodata && depth != Depth::k32f && value == units.nodata);
}

double HoleSample(Depth depth) { return depth == Depth::k32f ? std::numeric_limits<double>::quiet_NaN() : 0; }

SamplePlace PlaceOfSample(const MapUnits& units, int64_t column, int64_t row) {
  return {units.origin_x + static_cast<double>(column) * units.cell_size,
          units.origin_y - static_cast<double>(row) * RowSpacing(units)};
}

// The pointer may be into units.srs, so it lasts only while that string does.
const char* CrsOf(const MapUnits& units) { return units.srs.empty() ? kLocalGridWkt : units.srs.c_str(); }

// to_chars writes no terminating zero, so the end pointer sets the length.
std::string ShortestReal(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}
