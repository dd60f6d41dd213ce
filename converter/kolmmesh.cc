// KOLMMESH: samples the first bytes of a height map on a grid and writes the
// triangle mesh over it as a 3D Studio ASCII scene.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converter/scene.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/tool.h"

namespace {

SceneGrid grid;
uint16_t buffer_size;
uint8_t* samples;
BlockFile input;
TextFile scene;
std::string scene_name;
// The scene is to replace the input under some name: the file is emptied
// only once its bytes are in the buffer.
bool scene_is_input;

[[noreturn]] void ShowUsage() {
  static constexpr const char* kLines[] = {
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
  for (const char* line : kLines) {
    WriteText(Console, line, 0);
    WriteLineEnd(Console);
  }
  EndTool(kExitFailure);
}

void ParseParams(const std::string& sizex_text, const std::string& sizey_text,
                 const std::string& stepx_text, const std::string& stepy_text) {
  const SceneParams params = CheckSceneParams(sizex_text, sizey_text, stepx_text, stepy_text);
  if (!params.error.empty()) Fatal(params.error);
  grid = params.grid;
  buffer_size = params.buffer_size;
}

void OpenFiles(const std::string& input_name, const std::string& name) {
  scene_name = name;
  OpenInput(input, input_name);
  scene_is_input = GuardOutput(scene_name, &input);
  if (!scene_is_input) CreateOutput(scene, scene_name);
}

void AllocBuffer() {
  samples = static_cast<uint8_t*>(std::malloc(buffer_size));
  if (samples == nullptr) Fatal("Not enough memory!");
}

void ReadInput() {
  BlockRead(input, samples, buffer_size);
  if (TakeIoError() != 0) Fatal("Error reading input file!");
  if (scene_is_input) CreateOutput(scene, scene_name);
}

void FreeBuffer() {
  std::free(samples);
  samples = nullptr;
}

// A scene write that failed on the way, or the close itself, is still
// pending here: the close of a read-only input has nothing to lose.
void CloseFiles() {
  CloseFile(input);
  CloseTextFile(scene);
  if (TakeIoError() != 0) Fatal("Error writing output file!");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 6) ShowUsage();
  ParseParams(ArgumentText(3), ArgumentText(4), ArgumentText(5), ArgumentText(6));
  OpenFiles(ArgumentText(1), ArgumentText(2));
  AllocBuffer();
  ReadInput();
  WriteScene(scene, samples, grid);
  FreeBuffer();
  CloseFiles();
  EndTool(kExitNormal);
}
