/*
 * Supplies the PNG bytes to lay on the mesh, either read from a named file or drawn from a map's
 * samples. ReadTexture reports a TextureEnd, which TextureEndMessage turns into text, while
 * ReliefPng returns its message itself; in both an empty message means success.
 */
#include "exporter/export_texture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "kit/files.h"
#include "kit/output_file.h"
#include "maps/png_reader.h"
#include "viewer/png_file.h"

namespace {

// The relief picture of a wider map is drawn from the map narrowed to it.
constexpr int kReliefWidth = 4096;

}  // namespace

std::string_view TextureEndMessage(TextureEnd end) {
  switch (end) {
    case TextureEnd::kRead: return "";
    case TextureEnd::kOpenFailed: return "Error opening texture file!";
    case TextureEnd::kReadFailed: return "Error reading texture file!";
  }
  return "";
}

TextureEnd ReadTexture(const std::string& name, std::string& png) {
  png.clear();
  if (name.empty()) return TextureEnd::kRead;
  BlockFile file;
  OpenFile(file, name, kOpenReadOnly);
  if (TakeIoError() != 0) return TextureEnd::kOpenFailed;
  const bool read = ReadToEnd(file, png);
  CloseFile(file);
  // An error from closing counts too, and bytes that are not a whole PNG share the message of a
  // failed read.
  if (TakeIoError() != 0 || !read || !IsWholePng(png)) return TextureEnd::kReadFailed;
  return TextureEnd::kRead;
}

std::string_view ReliefPng(const MapSource& source, const MapJob& job, const Map& map, std::string& png) {
  assert(map.width == job.width && map.height == job.height);
  Picture picture;
  if (job.width > kReliefWidth) {
    picture = DrawMap(NarrowMap(map, kReliefWidth), Style::kRelief, 1, source.heights);
  } else {
    // One more sample on each side, cut off at the map's edges. A 64 by 64 tile at x 64, y 0 of a
    // 1000 by 1000 map gives x0 63, x1 129, y0 0 and y1 65: a window of 66 by 65.
    const int x0 = std::max(0, job.x - 1), y0 = std::max(0, job.y - 1);
    const int x1 = std::min(source.width, job.x + job.width + 1), y1 = std::min(source.height, job.y + job.height + 1);
    Picture around;
    // Equal sizes mean that the job covers the whole source, so map already holds every sample.
    if (x1 - x0 == job.width && y1 - y0 == job.height) {
      around = DrawMap(map, Style::kRelief, 1, source.heights);
    } else {
      Map window;
      const ReadEnd end = WindowOf(source, x0, y0, x1 - x0, y1 - y0, window);
      if (end != ReadEnd::kRead) return ReadEndMessage(end);
      around = DrawMap(window, Style::kRelief, 1, source.heights);
    }
    picture = around;
    picture.width = job.width;
    picture.height = job.height;
    const size_t pixel = static_cast<size_t>(around.channels) * (around.bits / 8);
    picture.pixels.resize(pixel * job.width * job.height);
    // Cuts the border off again: the tile begins job.y - y0 rows down and job.x - x0 pixels in,
    // which is 0 and 1 for the tile above.
    for (int r = 0; r < job.height; ++r)
      std::memcpy(picture.pixels.data() + pixel * job.width * r,
                  around.pixels.data() + pixel * (static_cast<size_t>(around.width) * (job.y - y0 + r) + (job.x - x0)),
                  pixel * job.width);
  }
  png = PngBytes(picture, PngEffort::kFast);
  return png.empty() ? "Not enough memory!" : "";
}
