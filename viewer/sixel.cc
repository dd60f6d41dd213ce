#include "viewer/sixel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

namespace {

constexpr int kBandRows = 6;
constexpr int kPaletteSize = 256;
// Colours are counted at 5 bits a component.
constexpr int kBinBits = 5;
constexpr int kBins = 1 << (3 * kBinBits);

struct Rgb {
  int r, g, b;
};

int BinOf(const uint8_t* p) {
  return (p[0] >> 3) << (2 * kBinBits) | (p[1] >> 3) << kBinBits | (p[2] >> 3);
}

int Component(int bin, int k) { return bin >> (kBinBits * (2 - k)) & ((1 << kBinBits) - 1); }

// A box of the colour cube: the colours that fall in it, by bin.
struct Box {
  std::vector<int> bins;
  uint64_t pixels = 0;
  int longest_axis = 0, longest = 0;
};

Box MakeBox(std::vector<int> bins, const std::vector<uint32_t>& counts) {
  Box box;
  int low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
  for (const int bin : bins) {
    box.pixels += counts[static_cast<size_t>(bin)];
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], Component(bin, k));
      high[k] = std::max(high[k], Component(bin, k));
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (high[k] - low[k] > box.longest) {
      box.longest = high[k] - low[k];
      box.longest_axis = k;
    }
  }
  box.bins = std::move(bins);
  return box;
}

// Median cut: the box of the most pixels that can still be cut is cut
// across its longest side where half of its pixels lie on either side.
std::vector<Box> CutColours(const std::vector<uint32_t>& counts) {
  std::vector<int> all;
  for (int bin = 0; bin < kBins; ++bin)
    if (counts[static_cast<size_t>(bin)] != 0) all.push_back(bin);
  std::vector<Box> boxes;
  boxes.push_back(MakeBox(std::move(all), counts));
  while (boxes.size() < kPaletteSize) {
    size_t cut = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].longest > 0 && (cut == boxes.size() || boxes[i].pixels > boxes[cut].pixels)) cut = i;
    if (cut == boxes.size()) break;
    Box& box = boxes[cut];
    const int axis = box.longest_axis;
    std::sort(box.bins.begin(), box.bins.end(), [axis](int a, int b) {
      return Component(a, axis) != Component(b, axis) ? Component(a, axis) < Component(b, axis) : a < b;
    });
    uint64_t below = 0;
    size_t at = 0;
    while (at + 2 < box.bins.size() && (below += counts[static_cast<size_t>(box.bins[at])]) * 2 < box.pixels) ++at;
    // Both halves keep at least one bin, and bins of one plane stay together.
    size_t split = at + 1;
    while (split < box.bins.size() && Component(box.bins[split], axis) == Component(box.bins[split - 1], axis)) ++split;
    if (split == box.bins.size()) {
      split = at + 1;
      while (split > 1 && Component(box.bins[split - 1], axis) == Component(box.bins[split], axis)) --split;
    }
    std::vector<int> upper(box.bins.begin() + static_cast<std::ptrdiff_t>(split), box.bins.end());
    box.bins.resize(split);
    box = MakeBox(std::move(box.bins), counts);
    boxes.push_back(MakeBox(std::move(upper), counts));
  }
  return boxes;
}

// The palette: 256 grays for a gray picture, the median cut's colours for
// a colour one; and the palette entry of each pixel.
std::vector<uint8_t> Quantize(const Picture& picture, std::vector<Rgb>& palette) {
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> index(count);
  // A transparent pixel is black, as it is drawn.
  if (picture.channels <= 2) {
    for (int level = 0; level < 256; ++level) palette.push_back({level, level, level});
    const size_t step = static_cast<size_t>(picture.channels * picture.bits / 8);
    // The high byte of a 16-bit sample comes first.
    for (size_t i = 0; i < count; ++i) index[i] = picture.pixels[i * step];
    return index;
  }
  std::vector<uint32_t> counts(kBins, 0);
  std::vector<std::array<uint64_t, 3>> sums(kBins, {0, 0, 0});
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* const p = &picture.pixels[i * static_cast<size_t>(picture.channels)];
    const size_t bin = static_cast<size_t>(BinOf(p));
    ++counts[bin];
    for (size_t k = 0; k < 3; ++k) sums[bin][k] += p[k];
  }
  std::vector<uint8_t> entry_of_bin(kBins, 0);
  for (const Box& box : CutColours(counts)) {
    uint64_t sum[3] = {0, 0, 0};
    for (const int bin : box.bins)
      for (size_t k = 0; k < 3; ++k) sum[k] += sums[static_cast<size_t>(bin)][k];
    // The mean colour of the box's pixels, rounded.
    auto mean = [&box](uint64_t total) { return static_cast<int>((total + box.pixels / 2) / box.pixels); };
    palette.push_back({mean(sum[0]), mean(sum[1]), mean(sum[2])});
    for (const int bin : box.bins) entry_of_bin[static_cast<size_t>(bin)] = static_cast<uint8_t>(palette.size() - 1);
  }
  for (size_t i = 0; i < count; ++i)
    index[i] = entry_of_bin[static_cast<size_t>(BinOf(&picture.pixels[i * static_cast<size_t>(picture.channels)]))];
  return index;
}

// Sixel colours are percentages.
int Percent(int component) { return (component * 100 + 127) / 255; }

void AppendPalette(const std::vector<Rgb>& palette, std::string& text) {
  for (size_t e = 0; e < palette.size(); ++e) {
    text.append("#").append(std::to_string(e)).append(";2;").append(std::to_string(Percent(palette[e].r)));
    text.append(";").append(std::to_string(Percent(palette[e].g))).append(";");
    text.append(std::to_string(Percent(palette[e].b)));
  }
}

// A run of the same sixel, repeated with "!" where that is shorter.
void AppendRun(char sixel, int run, std::string& text) {
  if (run > 3) {
    text.append("!").append(std::to_string(run)).push_back(sixel);
  } else {
    text.append(static_cast<size_t>(run), sixel);
  }
}

}  // namespace

std::string SixelText(const Picture& picture) {
  assert(picture.width > 0 && picture.height > 0);
  std::vector<Rgb> palette;
  const std::vector<uint8_t> index = Quantize(picture, palette);
  const int w = picture.width;
  // Pixel aspect 1:1, background left as the terminal's.
  std::string text = "\x1bP0;1;0q\"1;1;";
  text.append(std::to_string(w)).append(";").append(std::to_string(picture.height));
  AppendPalette(palette, text);
  // The sixels of each colour of a band, a row of w per colour.
  std::vector<uint8_t> bits(static_cast<size_t>(256) * w);
  std::array<bool, 256> used{};
  for (int top = 0; top < picture.height; top += kBandRows) {
    const int rows = std::min(kBandRows, picture.height - top);
    for (int r = 0; r < rows; ++r) {
      for (int x = 0; x < w; ++x) {
        const uint8_t colour = index[static_cast<size_t>(top + r) * w + x];
        used[colour] = true;
        bits[static_cast<size_t>(colour) * w + x] |= static_cast<uint8_t>(1 << r);
      }
    }
    bool first = true;
    for (size_t colour = 0; colour < 256; ++colour) {
      if (!used[colour]) continue;
      uint8_t* const line = bits.data() + colour * w;
      int end = w;
      while (line[end - 1] == 0) --end;
      if (!first) text.push_back('$');
      first = false;
      text.append("#").append(std::to_string(colour));
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && line[x + run] == line[x]) ++run;
        AppendRun(static_cast<char>('?' + line[x]), run, text);
        x += run;
      }
      std::fill(line, line + w, 0);
      used[colour] = false;
    }
    text.push_back('-');
  }
  text.append("\x1b\\\r\n");
  return text;
}
