// KOLMVIEW: draws a height map as a PNG picture, in the screen's palette, as
// gray levels, as shaded relief or as relief in colour; the family's
// 64000-byte map or any map of the map library, into a file or onto the
// terminal.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <new>
#include <utility>
#include <vector>

#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/parse_integer.h"
#include "kit/parse_number.h"
#include "kit/plane.h"
#include "kit/runtime.h"
#include "kit/terminal.h"
#include "maps/map_options.h"
#include "maps/map_reader.h"
#include "viewer/map_picture.h"
#include "viewer/picture.h"
#include "viewer/png_file.h"
#include "viewer/room.h"
#include "viewer/sixel.h"

namespace {

constexpr std::string_view kUsage[] = {
    "Kolm Viewer v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: KOLMVIEW.EXE [infile] [outfile] [style] [scale] [option...]",
    "",
    "[style] is screen, gray, shade or relief",
    "[scale] in range [1..8]",
    "[outfile] - draws the picture on the terminal",
    "",
    "[option] is any of:",
    "  --width W              the picture W pixels wide, the map averaged",
    "  --cell-size M          metres between samples of a map without units",
    "  --height-range LO..HI  metres of its lowest and top sample",
    "  --size WxH             the size of a .r16 or .raw map",
    "  --help                 this text",
    "",
    "Example: KOLMVIEW.EXE kolm1.klm kolm1.png screen 2",
};

constexpr int kMaxWidth = 65536;
// A terminal answers its device attributes at once; over a slow link a late
// answer only means half blocks.
constexpr int kSixelAnswerMilliseconds = 300;

struct Params {
  Style style;
  int scale;
};

// What the options after the four parameters ask.
struct ViewOptions {
  int width = 0;  // 0: a pixel a sample
  ReadHints hints;
  bool any = false;
};

using HeightMap = std::array<uint8_t, kMapBytes>;

Params ParseParams(const std::string& style_text, const std::string& scale_text) {
  Params params;
  if (!StyleFromWord(style_text, params.style)) Fatal("[style] parameter error!");
  const ParsedInteger parsed = ParseInteger(scale_text);
  if (parsed.error_position != 0 || parsed.value < kMinScale || parsed.value > kMaxScale)
    Fatal("[scale] parameter error!");
  params.scale = parsed.value;
  return params;
}

bool ParseWhole(std::string_view text, int low, int high, int& value) {
  uint64_t number;
  if (!ParseNumber(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high), number)) return false;
  value = static_cast<int>(number);
  return true;
}

bool TakeViewOption(std::string_view name, std::string_view value, ViewOptions& options) {
  MapUnits& units = options.hints.units;
  if (name == "--width") return ParseWhole(value, 1, kMaxWidth, options.width);
  if (name == "--cell-size") return ParseCellSize(value, units.cell_size);
  if (name == "--height-range") return ParseHeightRange(value, units.low, units.high);
  return ParseSize(value, options.hints.width, options.hints.height);
}

// The options after the four parameters, each "--name value" or
// "--name=value"; other words there are ignored, as they always were.
ViewOptions ParseViewOptions(const std::vector<std::string>& args) {
  static constexpr std::string_view kNames[] = {"--width", "--cell-size", "--height-range", "--size"};
  ViewOptions options;
  for (size_t n = 4; n < args.size(); ++n) {
    const std::string_view word = args[n];
    if (word.substr(0, 2) != "--") continue;
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    bool known = false;
    for (const std::string_view option : kNames) known = known || name == option;
    if (!known) Fatal(std::string("Unknown option ").append(name).append("!"));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (n + 1 < args.size()) {
      value = args[++n];
    }
    std::string message = std::string("[").append(name.substr(2)).append("] parameter error!");
    for (char& c : message) c = c == '-' ? '_' : c;
    if (!TakeViewOption(name, value, options)) Fatal(message);
    options.any = true;
  }
  return options;
}

// Maps of the library by their extension; the family's map (.klm, or a name
// without a map's extension) is read as it always was.
bool IsLibraryMap(const std::string& name, MapFormat& format) {
  return FormatFromName(name, format) && format != MapFormat::kKlm;
}

// The picture is written under a temporary name and put in place whole (a
// FIFO or a device takes it as a stream, once a reader is there): a run
// that does not end with the whole picture leaves what the name had.
void WritePicture(const std::string& name, const Picture& picture, PngEffort effort) {
  OutputFile output;
  // The open of a FIFO waits for its reader: the answer is shown first.
  FlushConsole();
  if (!BeginOutput(output, name, false)) Fatal("Error opening output file!");
  if (!WritePng(output.fd, picture, effort)) {
    AbandonOutput(output);
    Fatal("Error writing output file!");
  }
  if (!CommitOutput(output)) Fatal("Error writing output file!");
}

// A map of the library, read whole before the output is touched.
Map ReadLibraryMap(const std::string& name, MapFormat format, const ViewOptions& options) {
  Map map;
  const ReadEnd end = ReadMap(name, format, options.hints, map);
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  return map;
}

Map ReadNarrowedMap(const std::string& name, MapFormat format, const ViewOptions& options, int width) {
  Map map;
  const ReadEnd end = ReadMapNarrowed(name, format, options.hints, width, map);
  if (end != ReadEnd::kRead) Fatal(ReadEndMessage(end));
  return map;
}

void ShowOnTerminal(const Picture& picture, bool sixel) {
  FlushConsole();
  const std::string text = sixel ? SixelText(picture) : TerminalText(picture);
  WriteFully(STDOUT_FILENO, text.data(), text.size());
}

// The family's map, its first 64000 bytes.
HeightMap ReadFamilyMap(BlockFile& input) {
  HeightMap bytes;
  BlockRead(input, bytes.data(), kMapBytes);
  FatalOnIoError("Error reading input file!");
  return bytes;
}

// The picture width pixels wide (0: a pixel a sample), and on the terminal
// within room: the family's map in the family's styles as it always was,
// any other through the map library.
Picture DrawAnyMap(const std::vector<std::string>& args, const Params& params, const ViewOptions& options,
                   bool family_picture, bool library_map, MapFormat format, int width, const Room& room,
                   BlockFile& input) {
  const bool terminal = args[1] == "-";
  if (family_picture) return DrawPicture(ReadFamilyMap(input).data(), params.style, params.scale);
  Map map;
  if (library_map && width != 0) {
    // The map averaged as it is read: a map larger than memory is drawn in
    // a fraction of it.
    map = ReadNarrowedMap(args[0], format, options, width);
  } else if (library_map) {
    map = ReadLibraryMap(args[0], format, options);
  } else {
    map = FamilyMap(ReadFamilyMap(input).data(), options.hints.units);
    if (width != 0) map = NarrowMap(map, width);
  }
  // A Ctrl-C while the map was read ends the tool before it is drawn.
  CheckBreak();
  if (terminal && options.width == 0) map = FitMapInRoom(std::move(map), room);
  return DrawMap(map, params.style, terminal ? 1 : params.scale);
}

void View(const std::vector<std::string>& args) {
  const Params params = ParseParams(args[2], args[3]);
  const ViewOptions options = ParseViewOptions(args);
  const bool terminal = args[1] == "-";
  MapFormat format;
  const bool library_map = IsLibraryMap(args[0], format);
  // The family's map in the family's styles is drawn as it always was.
  const bool family_picture = !library_map && !options.any && params.style != Style::kRelief && !terminal;
  BlockFile input;
  OpenInput(input, args[0]);
  if (!terminal) {
    GuardOutput(args[1]);
    if (!MayReplace(args[1])) Fatal("Error opening output file!");
  }
  const bool sixel = terminal && TerminalDrawsSixel(kSixelAnswerMilliseconds);
  const Room room = terminal ? TerminalRoom(ConsoleWindow(), sixel) : Room{};
  const int width = options.width != 0 ? options.width : room.width;
  const Picture picture = DrawAnyMap(args, params, options, family_picture, library_map, format, width, room, input);
  CloseFile(input);
  DropIoError();
  // A Ctrl-C while the picture was drawn ends the tool before it is shown
  // or written.
  CheckBreak();
  if (terminal) {
    ShowOnTerminal(picture, sixel);
    return;
  }
  WritePicture(args[1], picture, family_picture ? PngEffort::kDefault : PngEffort::kFast);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  // A map too large for memory is a failure the tool reports.
  std::set_new_handler(nullptr);
  const std::vector<std::string> args = ShellArguments(argc, argv);
  if (std::ranges::find(args, "--help") != args.end()) ShowUsage(kUsage, kExitNormal);
  if (args.size() < 4) ShowUsage(kUsage);
  try {
    View(args);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
