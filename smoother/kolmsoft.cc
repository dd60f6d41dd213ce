// KOLMSOFT: reads a height map into the working plane, smooths it there and
// saves it to a second file.
#include <string>

#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/plane.h"
#include "kit/tool.h"
#include "smoother/smooth.h"

namespace {

BlockFile input;
BlockFile output;
std::string output_name;
// The output is the input under some name: it is emptied only once the map
// is in the plane.
bool output_is_input;

[[noreturn]] void ShowUsage() {
  static constexpr const char* kLines[] = {
      "Kolm Smoother v1.0",
      "Written by the kolm authors",
      "",
      "",
      "Usage: KOLMSOFT.EXE [infile] [outfile]",
  };
  for (const char* line : kLines) {
    WriteText(Console, line, 0);
    WriteLineEnd(Console);
  }
  EndTool(kExitFailure);
}

void OpenFiles(const std::string& infile, const std::string& outfile) {
  output_name = outfile;
  OpenInput(input, infile);
  output_is_input = GuardOutput(output_name, &input);
  if (!output_is_input) CreateOutput(output, output_name);
}

void ReadInput() {
  BlockRead(input, Plane, kMapBytes);
  if (TakeIoError() != 0) Fatal("Error reading input file");
  if (output_is_input) CreateOutput(output, output_name);
}

void WriteOutput() {
  BlockWrite(output, Plane, kMapBytes);
  if (TakeIoError() != 0) Fatal("Error writing output file");
}

// The close of the output is where some file systems report lost data.
void CloseFiles() {
  CloseFile(input);
  TakeIoError();
  CloseFile(output);
  if (TakeIoError() != 0) Fatal("Error writing output file");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 2) ShowUsage();
  OpenFiles(ArgumentText(1), ArgumentText(2));
  SetVideoMode(kGraphicsMode);
  SetHeightPalette();
  ReadInput();
  SmoothPlane();
  WriteOutput();
  SetVideoMode(kTextMode);
  CloseFiles();
  EndTool(kExitNormal);
}
