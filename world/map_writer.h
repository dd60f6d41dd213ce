// The writing of one map: its samples made in bands on every thread and
// written in order. A GeoTIFF is written by GDAL in a child process of its
// own.
#ifndef KOLM_WORLD_MAP_WRITER_H_
#define KOLM_WORLD_MAP_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/progress.h"
#include "maps/gdal_api.h"
#include "maps/map_file.h"
#include "world/map_samples.h"
#include "world/world_plan.h"

// How the writing of one map ended; also the exit code of the child process
// that writes a GeoTIFF. A map's file that cannot be opened is no child's.
enum class JobEnd : uint8_t {
  kDone = 0,
  kWriteFailed = 1,
  kOutOfMemory = kGdalOutOfMemoryExit,
  kStopped = 3,
  kCannotOpen = 4,
};

// The line a tool ends with; empty for done. A break ends the tool as the
// break before any line.
std::string_view JobEndMessage(JobEnd end);

// The whole map into fd, or for a GeoTIFF or an EXR into the file of that
// name, which GDAL or OpenEXR writes, compressing on library_threads.
JobEnd WriteMap(const Plan& plan, const Source& source, const Job& job, int fd, const std::string& name,
                int library_threads, Progress& progress, Limits& limits);

// A GeoTIFF into the file of that name, through a child process: GDAL ends
// the process on some failures (an allocation), and waits for ever when it
// can start none of its compression threads. Then, or when the child ran out
// of memory, the map is written again with GDAL on the calling thread alone;
// with no process to spare, GDAL runs here on that one thread.
JobEnd WriteGeoTiff(const Plan& plan, const Source& source, const Job& job, const std::string& name,
                    Progress& progress, Limits& limits);

#endif  // KOLM_WORLD_MAP_WRITER_H_
