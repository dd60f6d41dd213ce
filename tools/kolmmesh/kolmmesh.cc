// KOLMMESH: samples the first bytes of a height map on a grid and writes the
// triangle mesh over it as a 3D Studio ASCII scene.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/scene.h"
#include "kit/command_line.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/guard.h"
#include "kit/runtime.h"

namespace {

constexpr std::string_view kUsage[] = {
    "Kolm TO .ASC-Format Converter v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: KOLMMESH.EXE [infile] [outfile] [sizex] [sizey] [stepx] [stepy]",
    "",
    "[sizex] in range [0..319]",
    "[sizey] in range [0..199]",
    "[stepx] in range [2..30]",
    "[stepy] in range [2..30]",
    "",
    "P.S. Better to use 4 in [stepx] and [stepy]",
    "",
    "Example: KOLMEXPT.EXE kolm1.klm surface1.asc 319 199 10 10",
};

SceneParams ParseParams(const std::string& sizex_text, const std::string& sizey_text,
                        const std::string& stepx_text, const std::string& stepy_text) {
  const SceneParams params = CheckSceneParams(sizex_text, sizey_text, stepx_text, stepy_text);
  if (!params.error.empty()) Fatal(params.error);
  return params;
}

uint8_t* AllocBuffer(uint16_t size) {
  auto* const samples = static_cast<uint8_t*>(std::malloc(size));
  if (samples == nullptr) Fatal("Not enough memory!");
  return samples;
}

void FreeBuffer(uint8_t* samples) { std::free(samples); }

// A scene write that failed on the way, or the close itself, is still
// pending here: the close of a read-only input has nothing to lose.
void CloseFiles(ToolFiles<TextFile>& files) {
  CloseFile(files.input);
  CloseTextFile(files.output);
  FatalOnIoError("Error writing output file!");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 6) ShowUsage(kUsage);
  const SceneParams params =
      ParseParams(ArgumentText(3), ArgumentText(4), ArgumentText(5), ArgumentText(6));
  ToolFiles<TextFile> files;
  OpenFiles(files, ArgumentText(1), ArgumentText(2));
  uint8_t* const samples = AllocBuffer(params.buffer_size);
  ReadInput(files, samples, params.buffer_size, "Error reading input file!");
  WriteScene(files.output, samples, params.grid);
  FreeBuffer(samples);
  CloseFiles(files);
  EndTool(kExitNormal);
}
