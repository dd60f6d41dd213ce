// KOLMSOFT: reads a height map into the working plane, smooths it there and
// saves it to a second file.
#include <string_view>

#include "kit/command_line.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/plane.h"
#include "kit/runtime.h"
#include "smoother/smooth.h"

namespace {

constexpr std::string_view kUsage[] = {
    "Kolm Smoother v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: KOLMSOFT.EXE [infile] [outfile]",
};

void WriteOutput(BlockFile& output) {
  BlockWrite(output, Plane, kMapBytes);
  FatalOnIoError("Error writing output file");
}

// The close of the output is where some file systems report lost data.
void CloseFiles(ToolFiles<BlockFile>& files) {
  CloseFile(files.input);
  DropIoError();
  CloseFile(files.output);
  FatalOnIoError("Error writing output file");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 2) ShowUsage(kUsage);
  ToolFiles<BlockFile> files;
  OpenFiles(files, ArgumentText(1), ArgumentText(2));
  SetVideoMode(kGraphicsMode);
  SetHeightPalette();
  ReadInput(files, Plane, kMapBytes, "Error reading input file");
  SmoothPlane();
  WriteOutput(files.output);
  SetVideoMode(kTextMode);
  CloseFiles(files);
  EndTool(kExitNormal);
}
