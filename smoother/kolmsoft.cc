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
  FileOpenMode = kOpenReadOnly;
  OpenFile(input, infile);
  if (TakeIoError() != 0) Fatal("Error opening input file!");
  FileOpenMode = kOpenReadWrite;
  if (FileExists(output_name) && !AskOverwrite(output_name)) Fatal("");
  output_is_input = IsSameFile(input, output_name);
  // For the input itself, opening it for writing tells whether it may be
  // overwritten, without emptying it yet.
  if (output_is_input)
    OpenFile(output, output_name);
  else
    CreateFile(output, output_name);
  if (TakeIoError() != 0) Fatal("Error opening output file!");
}

void ReadInput() {
  BlockRead(input, Plane, kMapBytes);
  if (TakeIoError() != 0) Fatal("Error reading input file");
}

void WriteOutput() {
  if (output_is_input) {
    CloseFile(output);
    TakeIoError();
    CreateFile(output, output_name);
    if (TakeIoError() != 0) Fatal("Error opening output file!");
  }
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
