// KOLMVIEW: draws a height map as a PNG picture, in the screen's palette, as
// gray levels or as shaded relief.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/command_line.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/parse_integer.h"
#include "kit/plane.h"
#include "kit/runtime.h"
#include "viewer/picture.h"
#include "viewer/png_file.h"

namespace {

constexpr std::string_view kUsage[] = {
    "Kolm Viewer v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: KOLMVIEW.EXE [infile] [outfile] [style] [scale]",
    "",
    "[style] is screen, gray or shade",
    "[scale] in range [1..8]",
    "",
    "Example: KOLMVIEW.EXE kolm1.klm kolm1.png screen 2",
};

struct Params {
  Style style;
  int scale;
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

HeightMap ReadMap(ToolFiles<BlockFile>& files) {
  HeightMap map;
  ReadInput(files, map.data(), kMapBytes, "Error reading input file!");
  return map;
}

// A cut PNG still opens in some viewers as the top of a picture, so a
// picture that could not be written whole leaves the file empty.
[[noreturn]] void FailEmptied(ToolFiles<BlockFile>& files) {
  CloseFile(files.output);
  DropIoError();
  CreateFile(files.output, files.output_name);
  DropIoError();
  Fatal("Error writing output file!");
}

void WritePicture(ToolFiles<BlockFile>& files, const Picture& picture) {
  if (!WritePng(files.output.fd, picture)) FailEmptied(files);
}

// The close of the output is where some file systems report lost data;
// what is left of the picture then goes like that of a failed write.
void CloseFiles(ToolFiles<BlockFile>& files) {
  CloseFile(files.input);
  DropIoError();
  CloseFile(files.output);
  if (TakeIoError() != 0) FailEmptied(files);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  const std::vector<std::string> args = ShellArguments(argc, argv);
  if (args.size() < 4) ShowUsage(kUsage);
  const Params params = ParseParams(args[2], args[3]);
  ToolFiles<BlockFile> files;
  OpenFiles(files, args[0], args[1]);
  const HeightMap map = ReadMap(files);
  const Picture picture = DrawPicture(map.data(), params.style, params.scale);
  WritePicture(files, picture);
  CloseFiles(files);
  EndTool(kExitNormal);
}
