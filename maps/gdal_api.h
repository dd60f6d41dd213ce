// GDAL, loaded only when a GeoTIFF or a mosaic is written or read: its
// hundred libraries take longer to load than a whole map takes to make. Its
// messages never reach standard error: the failures it reports are noted
// for the caller to take.
#ifndef KOLM_MAPS_GDAL_API_H_
#define KOLM_MAPS_GDAL_API_H_

#include <gdal/cpl_error.h>
#include <gdal/cpl_string.h>
#include <gdal/gdal.h>
#include <gdal/gdal_frmts.h>
#include <gdal/ogr_srs_api.h>

#include "maps/depth.h"

struct GdalApi {
  decltype(&GDALOpenEx) OpenEx;
  decltype(&GDALGetRasterXSize) GetRasterXSize;
  decltype(&GDALGetRasterYSize) GetRasterYSize;
  decltype(&GDALGetRasterCount) GetRasterCount;
  decltype(&GDALGetGeoTransform) GetGeoTransform;
  decltype(&GDALGetProjectionRef) GetProjectionRef;
  decltype(&GDALGetSpatialRef) GetSpatialRef;
  decltype(&OSRIsGeographic) IsGeographic;
  decltype(&GDALGetRasterDataType) GetRasterDataType;
  decltype(&GDALGetRasterScale) GetRasterScale;
  decltype(&GDALGetRasterOffset) GetRasterOffset;
  decltype(&GDALGetRasterNoDataValue) GetRasterNoDataValue;
  decltype(&GDALSetRasterNoDataValue) SetRasterNoDataValue;
  decltype(&GDALGetMetadataItem) GetMetadataItem;
  decltype(&GDALRegister_VRT) RegisterVrt;
  decltype(&GDALRasterIOEx) RasterIOEx;
  decltype(&CPLSetErrorHandler) SetErrorHandler;
  decltype(&CPLErrorReset) ErrorReset;
  decltype(&CPLGetLastErrorType) GetLastErrorType;
  decltype(&GDALSetCacheMax64) SetCacheMax64;
  decltype(&GDALRegister_GTiff) RegisterGTiff;
  decltype(&GDALGetDriverByName) GetDriverByName;
  decltype(&GDALCreate) Create;
  decltype(&GDALSetGeoTransform) SetGeoTransform;
  decltype(&GDALGetRasterBand) GetRasterBand;
  decltype(&GDALRasterIO) RasterIO;
  decltype(&GDALClose) Close;
  decltype(&GDALFlushCache) FlushCache;
  decltype(&GDALSetProjection) SetProjection;
  decltype(&GDALSetMetadataItem) SetMetadataItem;
  decltype(&GDALSetRasterScale) SetRasterScale;
  decltype(&GDALSetRasterOffset) SetRasterOffset;
  decltype(&GDALSetRasterUnitType) SetRasterUnitType;
  decltype(&GDALRegister_COG) RegisterCog;
  decltype(&GDALOpen) Open;
  decltype(&GDALCreateCopy) CreateCopy;
  decltype(&OSRNewSpatialReference) NewSpatialReference;
  decltype(&OSRSetFromUserInput) SetFromUserInput;
  decltype(&OSRExportToWkt) ExportToWkt;
  decltype(&OSRDestroySpatialReference) DestroySpatialReference;
  decltype(&VSIFree) Free;
  // The placement of a map on the globe.
  decltype(&OSRSetAxisMappingStrategy) SetAxisMappingStrategy;
  decltype(&OCTNewCoordinateTransformation) NewCoordinateTransformation;
  decltype(&OCTTransformEx) TransformEx;
  decltype(&OCTDestroyCoordinateTransformation) DestroyCoordinateTransformation;
};

// Null when the library cannot be loaded; out_of_memory says whether memory
// was what it lacked.
const GdalApi* Gdal(bool* out_of_memory = nullptr);

// GDAL's type of samples of that depth.
GDALDataType GdalType(Depth depth);

// Notes GDAL's failures from now on. What GDAL does not come back from (an
// allocation that failed) ends the process with kGdalOutOfMemoryExit.
void WatchGdalErrors();
// Whether GDAL has reported a failure since, and one for want of memory.
bool GdalFailed();
bool GdalOutOfMemory();

// Whether the address space has room for what GDAL's GeoTIFF writer
// allocates without checking: libgeotiff's keys, written with the first
// flush and again by a copy, crash it when memory has run out.
bool GdalHasRoom();

// The exit code of a process in which GDAL met what it does not come back
// from: GeoTIFFs are written in a child process of their own.
constexpr int kGdalOutOfMemoryExit = 2;

#endif  // KOLM_MAPS_GDAL_API_H_
