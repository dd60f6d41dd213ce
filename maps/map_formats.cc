/*
 * Answers what the tools ask about a format by reading its codec row, and builds the lists of
 * endings for their help and messages. A MapFormat is just a pointer to its codec, so each
 * question follows that pointer, and a default-made MapFormat, whose pointer is null, must not be
 * passed in. The order of kFormats settles which format a name matches first and the order of the
 * lists.
 */
#include "maps/map_formats.h"

#include <vector>

#include "kit/command_line.h"
#include "maps/map_codec.h"

// Only the addresses are used to fill the table and the named formats, so both are
// constant-initialized and can be used while other static objects are still being built.
extern const MapCodec kPngCodec, kRaw16Codec, kGeoTiffCodec, kExrCodec, kNpyCodec, kKlmCodec, kMosaicCodec;

const MapFormat MapFormat::kPng{&kPngCodec};
const MapFormat MapFormat::kRaw16{&kRaw16Codec};
const MapFormat MapFormat::kGeoTiff{&kGeoTiffCodec};
const MapFormat MapFormat::kKlm{&kKlmCodec};
const MapFormat MapFormat::kExr{&kExrCodec};
const MapFormat MapFormat::kMosaic{&kMosaicCodec};

namespace {

// Every format, in the order the tools name them.
constexpr MapFormat kFormats[] = {
    {&kPngCodec}, {&kRaw16Codec}, {&kGeoTiffCodec}, {&kExrCodec}, {&kNpyCodec}, {&kKlmCodec}, {&kMosaicCodec},
};

// The name must be longer than the ending, so ".png" alone is no PNG; the same check keeps the
// subtraction from wrapping on short names.
bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() && SameLetters(name.substr(name.size() - ending.size()), ending);
}

// The endings of the formats, as the tools' lists name them.
void AddEndings(MapFormat format, std::vector<std::string_view>& endings) {
  // A second ending is listed only when named_second is set, yet FormatFromName accepts it either
  // way.
  endings.push_back(format.codec->endings[0]);
  if (format.codec->named_second) endings.push_back(format.codec->endings[1]);
}

// "a, b or c", or with spaces alone: "a b c".
std::string Joined(const std::vector<std::string_view>& items, std::string_view last) {
  // With three items and " or ", the last separator falls before item 2: "a, b or c". One item
  // stands without a separator, and no items give an empty text.
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += last.empty() ? " " : i + 1 == items.size() ? last : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::span<const MapFormat> MapFormats() { return kFormats; }

// Leaves format as it was when nothing matches. Empty endings are skipped because they would
// otherwise count as the tail of a name.
bool FormatFromName(std::string_view name, MapFormat& format) {
  for (const MapFormat entry : kFormats) {
    for (const std::string_view ending : entry.codec->endings) {
      if (!ending.empty() && EndsWith(name, ending)) {
        format = entry;
        return true;
      }
    }
  }
  return false;
}

std::string_view EndingOf(MapFormat format) { return format.codec->endings[0]; }

Depth DefaultDepth(MapFormat format) { return format.codec->default_depth; }

std::string_view FitProblem(MapFormat format, Depth depth, int width, int height) {
  // A codec without this function sets no limit of its own.
  if (format.codec->fit_problem == nullptr) return {};
  return format.codec->fit_problem(depth, width, height);
}

bool IsWrittenAlone(MapFormat format) { return format.codec->alone; }

bool WritesByName(MapFormat format) { return format.codec->by_name; }

bool IsTileFormat(MapFormat format) { return format.codec->tile; }

std::string_view TileFormatName(MapFormat format) { return EndingOf(format).substr(1); }

// The format may be set even when a problem is returned: a mosaic's name is recognized, but a
// mosaic is not written alone.
std::string OutfileFormatProblem(std::string_view name, std::string_view what, MapFormat& format) {
  if (FormatFromName(name, format) && IsWrittenAlone(format)) return {};
  return std::string("Unknown ").append(what).append(" format: use ").append(WrittenEndings()).append("!");
}

std::string WrittenEndings() {
  std::vector<std::string_view> endings;
  for (const MapFormat format : kFormats)
    if (IsWrittenAlone(format)) AddEndings(format, endings);
  return Joined(endings, " or ");
}

std::string ReadOnlyEndings() {
  std::vector<std::string_view> endings;
  for (const MapFormat format : kFormats)
    if (!IsWrittenAlone(format)) AddEndings(format, endings);
  return Joined(endings, " or ");
}

std::string ReadEndings() {
  std::vector<std::string_view> endings;
  // The .klm ending goes in first, and the loop then passes over that format so it is not listed
  // twice.
  AddEndings(MapFormat::kKlm, endings);
  for (const MapFormat format : kFormats)
    if (format != MapFormat::kKlm) AddEndings(format, endings);
  return Joined(endings, "");
}

// The given format is put in front without asking whether it is a tile format, so the caller must
// pass one that is.
std::string TileFormatNames(MapFormat first) {
  std::vector<std::string_view> names = {TileFormatName(first)};
  for (const MapFormat format : kFormats)
    if (IsTileFormat(format) && format != first) names.push_back(TileFormatName(format));
  return Joined(names, " or ");
}

std::string DefaultDepths() {
  std::string text;
  // Each pass adds one group, "32f for .tif and .exr, " and then "8 .klm, ". Formats with any
  // other default are not named but fall under the closing "else 16".
  for (const auto& [depth, name] : {std::pair{Depth::k32f, "32f for "}, std::pair{Depth::k8, "8 "}}) {
    std::vector<std::string_view> endings;
    for (const MapFormat format : kFormats)
      if (IsWrittenAlone(format) && DefaultDepth(format) == depth) endings.push_back(EndingOf(format));
    text += name + Joined(endings, " and ") + ", ";
  }
  return text + "else 16";
}
