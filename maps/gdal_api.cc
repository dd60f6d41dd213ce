#include "maps/gdal_api.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// The symbol takes whatever type the member has, with no check by the compiler: name and member
// must stand for the same function.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Whether a message of the loader or of GDAL says that memory or address
// space ran out. GDAL passes libtiff's and its codecs' failures on as
// CPLE_AppDefined, worded as these are ("No space for output buffer",
// "Allocation error : not enough memory"); the loader's is "failed to map
// segment". Nothing is allocated: memory is what may be lacking.
bool SaysOutOfMemory(const char* text) {
  if (text == nullptr) return false;
  for (const char* words : {"memory", "allocat", "no space for", "map segment"})
    if (strcasestr(text, words) != nullptr) return true;
  return false;
}

// Whether GDAL has reported a failure since WatchGdalErrors, and one for
// want of memory; GDAL's handler takes no data of ours. GDAL reports on the
// thread that failed: a thread's own reads have its own flags, whatever
// other threads read meanwhile, and the work of GDAL's threads for a write
// (a COG's compression) comes in the shared ones.
struct GdalErrors {
  bool failed = false;
  bool out_of_memory = false;
};
thread_local GdalErrors thread_errors;
std::atomic<bool> gdal_failed = false;
std::atomic<bool> gdal_out_of_memory = false;

void OnGdalError(CPLErr level, CPLErrorNum number, const char* message) {
  if (level == CE_Fatal) _exit(kGdalOutOfMemoryExit);
  if (level != CE_Failure) return;
  thread_errors.failed = true;
  gdal_failed = true;
  if (number == CPLE_OutOfMemory || SaysOutOfMemory(message)) thread_errors.out_of_memory = gdal_out_of_memory = true;
}

}  // namespace

const GdalApi* Gdal(bool* out_of_memory) {
  static GdalApi api;
  static bool short_of_memory = false;
  static const bool loaded = [] {
    void* const library = dlopen(KOLM_GDAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) short_of_memory = SaysOutOfMemory(dlerror());
    return library != nullptr && Find(library, "CPLSetErrorHandler", api.SetErrorHandler) &&
           Find(library, "CPLErrorReset", api.ErrorReset) &&
           Find(library, "CPLGetLastErrorType", api.GetLastErrorType) &&
           Find(library, "GDALSetCacheMax64", api.SetCacheMax64) &&
           Find(library, "GDALRegister_GTiff", api.RegisterGTiff) &&
           Find(library, "GDALGetDriverByName", api.GetDriverByName) &&
           Find(library, "GDALCreate", api.Create) &&
           Find(library, "GDALSetGeoTransform", api.SetGeoTransform) &&
           Find(library, "GDALGetRasterBand", api.GetRasterBand) &&
           Find(library, "GDALRasterIO", api.RasterIO) && Find(library, "GDALClose", api.Close) &&
           Find(library, "GDALFlushCache", api.FlushCache) &&
           Find(library, "GDALSetProjection", api.SetProjection) &&
           Find(library, "GDALSetMetadataItem", api.SetMetadataItem) &&
           Find(library, "GDALSetRasterScale", api.SetRasterScale) &&
           Find(library, "GDALSetRasterOffset", api.SetRasterOffset) &&
           Find(library, "GDALSetRasterUnitType", api.SetRasterUnitType) &&
           Find(library, "GDALRegister_COG", api.RegisterCog) && Find(library, "GDALOpen", api.Open) &&
           Find(library, "GDALCreateCopy", api.CreateCopy) &&
           Find(library, "OSRNewSpatialReference", api.NewSpatialReference) &&
           Find(library, "OSRSetFromUserInput", api.SetFromUserInput) &&
           Find(library, "OSRExportToWkt", api.ExportToWkt) &&
           Find(library, "OSRDestroySpatialReference", api.DestroySpatialReference) &&
           Find(library, "VSIFree", api.Free) && Find(library, "GDALOpenEx", api.OpenEx) &&
           Find(library, "GDALGetRasterXSize", api.GetRasterXSize) &&
           Find(library, "GDALGetRasterYSize", api.GetRasterYSize) &&
           Find(library, "GDALGetRasterCount", api.GetRasterCount) &&
           Find(library, "GDALGetGeoTransform", api.GetGeoTransform) &&
           Find(library, "GDALGetProjectionRef", api.GetProjectionRef) &&
           Find(library, "GDALGetSpatialRef", api.GetSpatialRef) &&
           Find(library, "OSRIsGeographic", api.IsGeographic) &&
           Find(library, "GDALGetRasterDataType", api.GetRasterDataType) &&
           Find(library, "GDALGetRasterScale", api.GetRasterScale) &&
           Find(library, "GDALGetRasterOffset", api.GetRasterOffset) &&
           Find(library, "GDALGetRasterNoDataValue", api.GetRasterNoDataValue) &&
           Find(library, "GDALSetRasterNoDataValue", api.SetRasterNoDataValue) &&
           Find(library, "GDALGetMetadataItem", api.GetMetadataItem) &&
           Find(library, "GDALRegister_VRT", api.RegisterVrt) && Find(library, "GDALRasterIOEx", api.RasterIOEx) &&
           Find(library, "OSRSetAxisMappingStrategy", api.SetAxisMappingStrategy) &&
           Find(library, "OCTNewCoordinateTransformation", api.NewCoordinateTransformation) &&
           Find(library, "OCTTransformEx", api.TransformEx) &&
           Find(library, "OCTDestroyCoordinateTransformation", api.DestroyCoordinateTransformation);
  }();
  if (out_of_memory != nullptr) *out_of_memory = short_of_memory;
  return loaded ? &api : nullptr;
}


GDALDataType GdalType(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return GDT_Byte;
    case Depth::k16:
      return GDT_UInt16;
    case Depth::k32f:
      return GDT_Float32;
  }
  return GDT_Unknown;
}

void WatchGdalErrors() {
  thread_errors = GdalErrors{};
  gdal_failed = gdal_out_of_memory = false;
  if (const GdalApi* const gdal = Gdal()) gdal->SetErrorHandler(OnGdalError);
}

bool GdalHasRoom() {
  // Far more than the keys take; a write that has less left would soon
  // run out anyway.
  constexpr size_t kRoom = size_t{16} << 20;
  void* const probe = mmap(nullptr, kRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, kRoom);
  return true;
}

bool GdalFailed() { return thread_errors.failed || gdal_failed; }
bool GdalOutOfMemory() { return thread_errors.out_of_memory || gdal_out_of_memory; }
