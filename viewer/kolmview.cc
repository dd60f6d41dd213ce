// KOLMVIEW: draws a height map as a PNG picture, in the screen's palette, as
// gray levels or as shaded relief.
#include <cstdint>
#include <string>

#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/parse_integer.h"
#include "kit/plane.h"
#include "kit/tool.h"
#include "viewer/picture.h"
#include "viewer/png_file.h"

namespace {

Style style;
int scale;
BlockFile input;
BlockFile output;
std::string output_name;
// The output is the input under some name: it is emptied only once the map
// has been read.
bool output_is_input;
uint8_t map[kMapBytes];
Picture picture;

[[noreturn]] void ShowUsage() {
  static constexpr const char* kLines[] = {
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
  for (const char* line : kLines) {
    WriteText(Console, line, 0);
    WriteLineEnd(Console);
  }
  EndTool(kExitFailure);
}

void ParseParams(const std::string& style_text, const std::string& scale_text) {
  if (!StyleFromWord(style_text, style)) Fatal("[style] parameter error!");
  const ParsedInteger parsed = ParseInteger(scale_text);
  if (parsed.error_position != 0 || parsed.value < kMinScale || parsed.value > kMaxScale)
    Fatal("[scale] parameter error!");
  scale = parsed.value;
}

void OpenFiles(const std::string& infile, const std::string& outfile) {
  output_name = outfile;
  OpenInput(input, infile);
  output_is_input = GuardOutput(output_name, &input);
  if (!output_is_input) CreateOutput(output, output_name);
}

void ReadInput() {
  BlockRead(input, map, kMapBytes);
  if (TakeIoError() != 0) Fatal("Error reading input file!");
  if (output_is_input) CreateOutput(output, output_name);
}

void EmptyOutput() {
  CloseFile(output);
  TakeIoError();
  CreateFile(output, output_name);
}

// A failed write leaves the file empty: a cut PNG still opens in some
// viewers as the top of a picture.
void WritePicture() {
  if (!WritePng(output.fd, picture)) {
    EmptyOutput();
    TakeIoError();
    Fatal("Error writing output file!");
  }
}

// The close of the output is where some file systems report lost data;
// what is left of the picture then goes like that of a failed write.
void CloseFiles() {
  CloseFile(input);
  TakeIoError();
  CloseFile(output);
  if (TakeIoError() != 0) {
    EmptyOutput();
    TakeIoError();
    Fatal("Error writing output file!");
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 4) ShowUsage();
  ParseParams(ArgumentText(3), ArgumentText(4));
  OpenFiles(ArgumentText(1), ArgumentText(2));
  ReadInput();
  picture = DrawPicture(map, style, scale);
  WritePicture();
  CloseFiles();
  EndTool(kExitNormal);
}
