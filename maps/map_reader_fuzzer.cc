// Any bytes as a map file of each format the reader decodes itself:
// a map or a refusal, never a crash, a hang or a read outside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "maps/map_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("map", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  for (const MapFormat format : MapFormats()) {
    // GDAL's formats are GDAL's to fuzz.
    if (ReadsWindows(format)) continue;
    Map map;
    if (ReadMap(name, format, {}, map) == ReadEnd::kRead &&
        map.samples.size() != static_cast<size_t>(map.width) * map.height * SampleBytes(map.depth))
      __builtin_trap();
  }
  return 0;
}
