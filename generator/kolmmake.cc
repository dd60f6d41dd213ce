// KOLMMAKE: grows a landscape from a roughness, a seed and a max height and
// saves it as a 320 x 200 height map.
#include <cstdint>
#include <cstring>
#include <string>

#include "generator/landscape.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/parse_integer.h"
#include "kit/plane.h"
#include "kit/tool.h"

namespace {

uint16_t roughness;
uint16_t seed;
uint16_t max_height;
BlockFile output;
// Holds the map once it has left the plane. The file write and ReportLimits both read this copy.
uint8_t save_buffer[kMapBytes];

[[noreturn]] void ShowUsage() {
  static constexpr const char* kLines[] = {
      "Kolm Generator, written by the kolm authors",
      "v1.0, made by the kolm project",
      "",
      "",
      "Usage: KOLMMAKE.EXE [outfile] [roughness] [random_seed] [max_height]",
      "",
      "[roughness] in range [1..255]",
      "[random_seed] in range [0..65535]",
      "[max_height] in range [1..255]",
      "",
      "Example: KOLMMAKE.EXE kolm1.klm 20 6 128",
  };
  for (const char* line : kLines) {
    WriteText(Console, line, 0);
    WriteLineEnd(Console);
  }
  EndTool(kExitFailure);
}

// Only the low 16 bits are kept, and the range checks see only those.
bool ParseWord(const std::string& text, uint16_t& word) {
  const ParsedInteger parsed = ParseInteger(text);
  word = static_cast<uint16_t>(parsed.value);
  return parsed.error_position == 0;
}

void ParseParams(const std::string& text2, const std::string& text3, const std::string& text4) {
  uint16_t w;
  if (!ParseWord(text2, w) || w < 1 || w > 255) Fatal("[roughness] parameter error!");
  roughness = w;
  // The seed has no range test because each value a word can hold, 0 to 65535, is a valid seed.
  if (!ParseWord(text3, w)) Fatal("[random_seed] parameter error!");
  seed = w;
  if (!ParseWord(text4, w) || w < 1 || w > 255) Fatal("[max_height] parameter error!");
  max_height = w;
}

void OpenOutput(const std::string& name) {
  GuardOutput(name, nullptr);
  CreateOutput(output, name);
}

void SaveHeightMap() {
  std::memcpy(save_buffer, Plane, kMapBytes);
  // The copy above has to come first: this wipes the map from the plane, so later steps can use
  // only save_buffer.
  std::memset(Plane, 0, kMapBytes);
  size_t written = 0;
  BlockWrite(output, save_buffer, kMapBytes, &written);
  // The I/O error is looked at before the count, so a failed write is reported as such and only a
  // short write without an error counts as a full disk.
  if (TakeIoError() != 0) Fatal("Error writing output file!");
  if (written != kMapBytes) Fatal("Disk full!");
}

void ReportLimits() {
  // Each extreme starts at the opposite end of the byte range, so heights 24, 1 and 116 end as 116
  // and 1.
  uint8_t largest = 0;
  uint8_t smallest = 255;
  for (const uint8_t height : save_buffer) {
    if (height > largest) largest = height;
    if (height < smallest) smallest = height;
  }
  WriteText(Console, "Landscape Upper Limit: ", 0);
  WriteNumber(Console, largest, 0);
  WriteLineEnd(Console);
  WriteText(Console, "Landscape Lower Limit: ", 0);
  WriteNumber(Console, smallest, 0);
  WriteLineEnd(Console);
}

// A close that fails has lost data that the write seemed to take.
void CloseOutput() {
  CloseFile(output);
  if (TakeIoError() != 0) Fatal("Error writing output file!");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 4) ShowUsage();
  ParseParams(ArgumentText(2), ArgumentText(3), ArgumentText(4));
  SetParams(roughness, seed, max_height);
  OpenOutput(ArgumentText(1));
  // GenerateLandscape takes a nonzero cell as already set and expects a plane of zeros, so nothing
  // may draw between this switch and that call.
  SetVideoMode(kGraphicsMode);
  SetHeightPalette();
  GenerateLandscape();
  SaveHeightMap();
  SetVideoMode(kTextMode);
  // Needs SaveHeightMap to have filled save_buffer, and comes after the return to text mode
  // because it writes to the console.
  ReportLimits();
  CloseOutput();
  EndTool(kExitNormal);
}
