// Pictures of maps of any size and depth, in their real units: gray levels
// of the samples, the screen's palette, shaded relief by Horn's method with
// the map's spacing of columns and rows and heights in metres, and relief,
// a hypsometric colour multiplied by the shade. A picture narrower than its
// map is drawn from the map narrowed (NarrowMap, ReadMapNarrowed). The
// picture of a map with holes has an alpha channel, the holes transparent
// black; no shade takes a hole's height.
#ifndef KOLM_VIEWER_MAP_PICTURE_H_
#define KOLM_VIEWER_MAP_PICTURE_H_

#include <cstdint>
#include <string>

#include "maps/map_reader.h"
#include "viewer/picture.h"

// The heights that relief's colours and a float map's gray levels run
// over: a map's own are its units' for whole-number samples and its
// samples' lowest and highest for floats.
struct HeightSpan {
  double low = 0, high = 1;
};
HeightSpan HeightSpanOf(const Map& map);

// The picture of the map, a pixel a sample, each drawn as scale x scale;
// over its own heights, or over span, as a part of a larger map is drawn
// in the colours of the whole.
Picture DrawMap(const Map& map, Style style, int scale);
Picture DrawMap(const Map& map, Style style, int scale, const HeightSpan& span);

// The colour of relief for a height's place between the map's lowest and
// highest, 0 to 1: lowland green through brown and rock to snow.
void ReliefColour(double place, uint8_t rgb[3]);

// The picture on a terminal of 24-bit colour: each character cell two
// pixels high, the upper half block in the upper pixel's colour over the
// lower one's. Each line ends with the colours reset.
std::string TerminalText(const Picture& picture);

#endif  // KOLM_VIEWER_MAP_PICTURE_H_
