// Small maps of float heights as other programs make them: a GeoTIFF made by
// GDAL's own gdal_translate from the raw floats (with its options: a nodata,
// a pixel size, a CRS), and an EXR by the map library's EXR writer, which
// writes any float, an infinity too.
#ifndef KOLM_TESTS_MAP_FIXTURES_H_
#define KOLM_TESTS_MAP_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "maps/exr_file.h"
#include "tests/scratch.h"
#include "tests/tool_runner.h"

// width x height heights, rows from the north, of height(column, row).
inline std::vector<float> FloatHeights(int width, int height, const std::function<float(int, int)>& at) {
  std::vector<float> heights(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) heights[static_cast<size_t>(r) * width + c] = at(c, r);
  return heights;
}

// The GeoTIFF name in dir that gdal_translate makes of the heights with
// options ("-a_nodata -9999 -a_ullr 0 165 330 0"); true when it did.
inline testing::AssertionResult FloatGeoTiff(const std::string& dir, const std::string& name, int width, int height,
                                             const std::vector<float>& heights, const std::string& options) {
  std::string raw(heights.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), heights.data(), raw.size());
  WriteFileBytes(dir + "/heights.bil", raw);
  WriteFileBytes(dir + "/heights.hdr", "ENVI\nsamples = " + std::to_string(width) + "\nlines = " +
                                           std::to_string(height) +
                                           "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\n"
                                           "data type = 4\ninterleave = bsq\nbyte order = 0\n");
  const std::string said =
      ClientOutput(dir, "gdal_translate -q -of GTiff " + options + " heights.bil '" + name +
                            "' && rm heights.bil heights.hdr && echo made");
  if (said != "made\n") return testing::AssertionFailure() << "gdal_translate: " << said;
  return testing::AssertionSuccess();
}

// An EXR of the heights, one float channel as kolmworld writes it.
inline testing::AssertionResult FloatExr(const std::string& path, int width, int height,
                                         const std::vector<float>& heights) {
  ExrOutput exr = BeginExr(path, width, height, 1);
  if (exr == nullptr || !WriteExrRows(*exr, heights.data(), height) || !EndExr(exr, path))
    return testing::AssertionFailure() << "the EXR writer refused " << path;
  return testing::AssertionSuccess();
}

#endif  // KOLM_TESTS_MAP_FIXTURES_H_
