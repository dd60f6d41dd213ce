// A map as kolmexport's [infile]: the tile options checked, the map read
// (whole, or a tile's window at a time), the meshes it is cut into, each
// with its output, and each mesh made within the memory the process has.
#ifndef KOLM_EXPORTER_MAP_EXPORT_H_
#define KOLM_EXPORTER_MAP_EXPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"
#include "exporter/export_options.h"
#include "maps/map_file.h"
#include "maps/map_reader.h"
#include "viewer/map_picture.h"

// A map as [infile]: its name, and the samples when it is read whole; a
// GeoTIFF or a mosaic cut into tiles is read a tile's window at a time
// instead.
struct MapSource {
  std::string name;
  bool by_window = false;
  Map whole;
  int width = 0, height = 0;
  // The heights the relief's colours run over, the whole map's for every
  // tile, so that neighbours' pictures meet in the same colours.
  HeightSpan heights;
};

// One mesh of the export: the samples (x, y, width, height) of the map and
// its output.
struct MapJob {
  int x, y, width, height;
  std::string output;
};

// The tile options that go together, and the units that a map of the
// format does not bring itself: what is wrong, the tool's line, or empty.
std::string_view TileOptionsProblem(const ExportOptions& options);
std::string_view UnitOptionsProblem(MapFormat format, const ExportOptions& options);

// The map named as [infile] of that format, read as the options need it:
// what failed, the tool's line, or empty.
std::string_view ReadMapSource(const std::string& name, MapFormat format, const ExportOptions& options,
                               MapSource& source);

// The meshes the options ask for, each with its output: the whole map, one
// tile, or every tile of a block into the folder outfile, named tile_C_R
// and the format's extension. What is wrong, the tool's line, or empty.
std::string_view PlanMapJobs(const MapSource& source, const ExportOptions& options, const ExportFormat& format,
                             const std::string& outfile, std::vector<MapJob>& jobs);

// The samples (x, y, width, height) of the map, read alone.
ReadEnd WindowOf(const MapSource& source, int x, int y, int width, int height, Map& map);

// The job's samples: the map read whole itself, or its part in cut; null
// with end set when the window cannot be read.
const Map* MapOfJob(const MapSource& source, const MapJob& job, Map& cut, ReadEnd& end);

// The map's surface as the scene's one mesh, and its outline: the network
// within --max-error, or the full grid. What is wrong, the tool's line, or
// empty: a mesh the memory of the machine (or what the process may take)
// does not fit, with its export, is refused before it is made. The network
// is made on that many threads, the same whatever their number.
std::string_view MeshMap(const Map& map, const MapJob& job, int whole_height, const ExportOptions& options,
                         const ExportFormat& format, int threads, AscScene& scene, std::vector<uint32_t>& outline);

#endif  // KOLM_EXPORTER_MAP_EXPORT_H_
