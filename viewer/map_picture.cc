/*
 * Turns a map's samples into the pixels of a picture, and a picture into coloured terminal text.
 * DrawMap first has GridOf convert the samples to doubles, with NaN marking holes, then picks the
 * pixel layout from the style, the depth and whether a hole was found. It colours each sample
 * once, from its value, its place in the height span or the shade of its 3x3 window, and repeats
 * the result scale times across and down. The span comes from HeightSpanOf unless the caller gives
 * one. TerminalText works on any finished picture and needs no map.
 */
#include "viewer/map_picture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/plane.h"

namespace {

// The map's samples as numbers (metres for floats), or for shade and relief
// their metres, NaN for a hole, and the metres between columns and between
// rows.
struct Grid {
  int width = 0, height = 0;
  double east = 1, north = 1;
  bool metres = false;
  // Set when at least one value is NaN; it decides on the alpha channel of the whole picture.
  bool holes = false;
  // Row by row, width * height values, the top row first.
  std::vector<double> values;
};

Grid GridOf(const Map& map, Style style) {
  // The values follow the order of Grid's fields, so reordering the struct would silently change
  // their meaning.
  Grid grid{map.width, map.height, map.units.cell_size, RowSpacing(map.units),
            style == Style::kShade || style == Style::kRelief, false, {}};
  // Widened before multiplying: 65536 x 65536 samples would overflow an int.
  grid.values.resize(static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
  for (size_t i = 0; i < grid.values.size(); ++i) {
    const double value = SampleValue(map.samples.data(), map.depth, i);
    // Asked of the raw sample, before it becomes metres, because the nodata value is given as a
    // sample.
    if (IsHole(map.units, map.depth, value)) {
      grid.values[i] = std::numeric_limits<double>::quiet_NaN();
      grid.holes = true;
      continue;
    }
    grid.values[i] = grid.metres ? MetresOfValue(map.units, map.depth, value) : value;
  }
  return grid;
}

// The value at x, y, with positions outside the grid moved to the nearest edge: x = -1 reads
// column 0. This lets a window be taken at the border, and needs a grid of at least 1 x 1.
double At(const Grid& grid, int x, int y) {
  x = std::clamp(x, 0, grid.width - 1);
  y = std::clamp(y, 0, grid.height - 1);
  return grid.values[static_cast<size_t>(y) * grid.width + x];
}

// A hole in a cell's window counts as the cell itself, as gdaldem
// -compute_edges takes it.
uint8_t Shade(const Grid& grid, int x, int y) {
  // Must be a number itself, as it replaces holes around it; DrawMap skips holes before it asks
  // for a shade.
  const double centre = At(grid, x, y);
  double window[9];
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const double height = At(grid, x - 1 + column, y - 1 + row);
      // Only NaN differs from itself, so this comparison finds the holes.
      window[3 * row + column] = height == height ? height : centre;
    }
  return HornShade(window, grid.east, grid.north);
}

// A value as a 16-bit gray level: the sample itself, a float's place in the
// map's range.
uint16_t GrayLevel(const Map& map, double value, double low, double high) {
  // The clamp matters when the caller's span is narrower than the map, as the cast would otherwise
  // wrap. Height 5 in a span of 0 to 10 gives 32767.5, rounded to 32768.
  if (map.depth == Depth::k32f) return static_cast<uint16_t>(std::lround(65535 * std::clamp((value - low) / (high - low), 0.0, 1.0)));
  return static_cast<uint16_t>(std::lround(value));
}

}  // namespace

// For whole-number depths the span is read from the units without looking at the samples, so it
// does not depend on which heights occur.
HeightSpan HeightSpanOf(const Map& map) {
  if (map.depth != Depth::k32f) return {map.units.low, map.units.high};
  // The samples' own range, holes (NaN) left out.
  const float* const samples = reinterpret_cast<const float*>(map.samples.data());
  // Starting the wrong way round lets the first number set both ends; if every sample is a hole,
  // least stays above most and the next test catches it.
  float least = std::numeric_limits<float>::infinity(), most = -least;
  for (size_t i = 0; i < map.samples.size() / sizeof(float); ++i) {
    if (samples[i] != samples[i]) continue;
    least = std::min(least, samples[i]);
    most = std::max(most, samples[i]);
  }
  if (least > most) least = most = 0;
  // A flat map gets a span of 1, so that heights of 7 run over 7 to 8 and take place 0 instead of
  // dividing 0 by 0.
  return {least, most > least ? most : least + 1.0};
}

void ReliefColour(double place, uint8_t rgb[3]) {
  // The places must rise from 0 to 1, since the search below walks them in order and divides by
  // the distance between neighbours.
  static constexpr struct {
    double place;
    double colour[3];
  } kStops[] = {{0.00, {52, 110, 62}},   {0.18, {96, 146, 74}},   {0.36, {171, 172, 106}},
                {0.52, {160, 122, 80}},  {0.68, {128, 100, 80}},  {0.82, {150, 145, 140}},
                {0.92, {235, 235, 240}}, {1.00, {255, 255, 255}}};
  place = std::clamp(place, 0.0, 1.0);
  // Starts at 1 so that there is a stop before it, and ends at the last stop at the latest. Place
  // 0.09 stays between the first two with t = 0.5, which gives 74, 128, 68.
  size_t stop = 1;
  while (stop + 1 < std::size(kStops) && place > kStops[stop].place) ++stop;
  const auto& from = kStops[stop - 1];
  const auto& to = kStops[stop];
  const double t = (place - from.place) / (to.place - from.place);
  for (int k = 0; k < 3; ++k)
    rgb[k] = static_cast<uint8_t>(std::lround(from.colour[k] + std::clamp(t, 0.0, 1.0) * (to.colour[k] - from.colour[k])));
}

Picture DrawMap(const Map& map, Style style, int scale) { return DrawMap(map, style, scale, HeightSpanOf(map)); }

Picture DrawMap(const Map& map, Style style, int scale, const HeightSpan& span) {
  assert(map.width >= 1 && map.height >= 1 && scale >= kMinScale && scale <= kMaxScale);
  // GridOf reads by index without a check of its own, so the sample bytes have to match the size
  // and depth exactly. Asserts are gone in builds with NDEBUG; the caller has to keep to this.
  assert(map.samples.size() == static_cast<size_t>(map.width) * static_cast<size_t>(map.height) * SampleBytes(map.depth));
  const Grid grid = GridOf(map, style);
  const double low = span.low, high = span.high;
  Picture picture;
  picture.width = grid.width * scale;
  picture.height = grid.height * scale;
  // Only gray keeps 16 bits, for float maps too; the palette, the shade and the relief yield 8-bit
  // components.
  const bool wide_gray = style == Style::kGray && map.depth != Depth::k8;
  const int colours = style == Style::kScreen || style == Style::kRelief ? 3 : 1;
  // A map with holes gets an alpha channel, in which they are transparent.
  picture.channels = colours + (grid.holes ? 1 : 0);
  picture.bits = wide_gray ? 16 : 8;
  const size_t pixel_bytes = static_cast<size_t>(picture.channels) * (picture.bits / 8);
  // The bytes ahead of the alpha. 16-bit gray with holes has 4 bytes a pixel, 2 of gray and 2 of
  // alpha.
  const size_t colour_bytes = static_cast<size_t>(colours) * (picture.bits / 8);
  const size_t row_bytes = static_cast<size_t>(picture.width) * pixel_bytes;
  picture.pixels.resize(row_bytes * static_cast<size_t>(picture.height));
  for (int y = 0; y < grid.height; ++y) {
    // The first of the scale picture rows that belong to map row y.
    uint8_t* const row = picture.pixels.data() + row_bytes * static_cast<size_t>(scale) * y;
    uint8_t* pixel = row;
    for (int x = 0; x < grid.width; ++x) {
      const double value = grid.values[static_cast<size_t>(y) * grid.width + x];
      // Four bytes hold the largest pixel, three colours and alpha at 8 bits or gray and alpha at
      // 16. Zeroed for each sample, since holes and screen level 0 rely on it.
      uint8_t sample[4] = {};
      // A hole is transparent black.
      if (value != value) {
        for (int copy = 0; copy < scale; ++copy) {
          std::memcpy(pixel, sample, pixel_bytes);
          pixel += pixel_bytes;
        }
        continue;
      }
      // Opaque in all alpha bytes, so 255 at 8 bits and 65535 at 16.
      if (grid.holes) std::memset(sample + colour_bytes, 0xFF, pixel_bytes - colour_bytes);
      switch (style) {
        case Style::kScreen: {
          // The screen's 256 levels of the map's range.
          const uint16_t level = map.depth == Depth::k8 ? static_cast<uint16_t>(std::lround(value) << 8)
                                                       : GrayLevel(map, value, low, high);
          // The high byte is the palette's index: a 16-bit 3000 gives 11, and an 8-bit sample,
          // shifted up above, comes back unchanged.
          const uint8_t k = static_cast<uint8_t>(level >> 8);
          if (k != 0) {
            const Rgb colour = HeightColour(k);
            sample[0] = EightBitComponent(colour.red);
            sample[1] = EightBitComponent(colour.green);
            sample[2] = EightBitComponent(colour.blue);
          }
          break;
        }
        case Style::kGray: {
          const uint16_t level = GrayLevel(map, value, low, high);
          // High byte first, the order PNG uses: 3000 is stored as 11, 184.
          sample[0] = static_cast<uint8_t>(wide_gray ? level >> 8 : level);
          if (wide_gray) sample[1] = static_cast<uint8_t>(level);
          break;
        }
        case Style::kShade:
          sample[0] = Shade(grid, x, y);
          break;
        case Style::kRelief: {
          // GridOf has turned relief's values into metres, so the span has to be in metres too.
          ReliefColour((value - low) / (high - low), sample);
          // The shade darkens, and never to black: the colour stays.
          const double light = 0.3 + 0.7 * Shade(grid, x, y) / 255.0;
          // A shade of 0 leaves 0.3 of the colour, 200 becoming 60, and 255 leaves it whole. Three
          // components only: a fourth byte is the alpha and must stay.
          for (int k = 0; k < 3; ++k) sample[k] = static_cast<uint8_t>(std::lround(sample[k] * light));
          break;
        }
      }
      for (int copy = 0; copy < scale; ++copy) {
        std::memcpy(pixel, sample, pixel_bytes);
        pixel += pixel_bytes;
      }
    }
    // Starts at 1, as row itself is already drawn; the finished row is copied down instead of
    // being coloured again.
    for (int copy = 1; copy < scale; ++copy) std::memcpy(row + row_bytes * copy, row, row_bytes);
  }
  return picture;
}

std::string TerminalText(const Picture& picture) {
  // A transparent pixel is black, as it is drawn.
  auto colour_of = [&picture](int x, int y, uint8_t rgb[3]) {
    const size_t bytes = static_cast<size_t>(picture.channels) * (picture.bits / 8);
    const uint8_t* const p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * bytes;
    // With fewer than three channels the first byte serves as red, green and blue; for 16-bit gray
    // that is the high byte, which is enough for 24-bit colour.
    for (int k = 0; k < 3; ++k) rgb[k] = picture.channels >= 3 ? p[k] : p[0];
  };
  std::string text;
  // Two picture rows make one line of text, so a height of 3 gives two lines, the last without a
  // lower pixel.
  for (int y = 0; y < picture.height; y += 2) {
    for (int x = 0; x < picture.width; ++x) {
      uint8_t upper[3], lower[3] = {0, 0, 0};
      colour_of(x, y, upper);
      const bool has_lower = y + 1 < picture.height;
      if (has_lower) colour_of(x, y + 1, lower);
      text += "\x1b[38;2;" + std::to_string(upper[0]) + ";" + std::to_string(upper[1]) + ";" + std::to_string(upper[2]);
      // Without a lower pixel no background is set, and the lower half keeps the terminal's own
      // colour.
      if (has_lower)
        text += ";48;2;" + std::to_string(lower[0]) + ";" + std::to_string(lower[1]) + ";" + std::to_string(lower[2]);
      text += "m\xe2\x96\x80";
    }
    // The reset comes before the line break so that the last background does not run on into the
    // next line.
    text += "\x1b[0m\r\n";
  }
  return text;
}
