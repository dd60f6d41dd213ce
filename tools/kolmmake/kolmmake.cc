// KOLMMAKE: grows a landscape from a roughness, a seed and a max height and
// saves it as a 320 x 200 height map.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "generator/landscape.h"
#include "kit/command_line.h"
#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/parse_integer.h"
#include "kit/plane.h"
#include "kit/runtime.h"

namespace {

// Turns four arguments into a landscape and writes it out as kMapBytes raw height bytes, one per
// point. The parameters are checked before the output is created, so a bad one ends the tool with
// no file touched. The heights pass from Plane into a copy, which feeds both the file and the
// limits reported at the end.
constexpr std::string_view kUsage[] = {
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

struct Params {
  uint16_t roughness;
  uint16_t seed;
  uint16_t max_height;
};

using HeightMap = std::array<uint8_t, kMapBytes>;

// Only the low 16 bits are kept, and the range checks see only those.
bool ParseWord(const std::string& text, uint16_t& word) {
  const ParsedInteger parsed = ParseInteger(text);
  // A parsed value of 65556 is kept as 20 and so passes for a roughness. The word is set even when
  // parsing fails, so callers must look at the result first.
  word = static_cast<uint16_t>(parsed.value);
  return parsed.error_position == 0;
}

Params ParseParams(const std::string& roughness_text, const std::string& seed_text,
                   const std::string& max_height_text) {
  Params params;
  if (!ParseWord(roughness_text, params.roughness) || params.roughness < 1 || params.roughness > 255)
    Fatal("[roughness] parameter error!");
  // No range check is needed here: a uint16_t holds exactly 0..65535.
  if (!ParseWord(seed_text, params.seed)) Fatal("[random_seed] parameter error!");
  if (!ParseWord(max_height_text, params.max_height) || params.max_height < 1 ||
      params.max_height > 255)
    Fatal("[max_height] parameter error!");
  return params;
}

BlockFile OpenOutput(const std::string& name) {
  GuardOutput(name);
  BlockFile output;
  CreateOutput(output, name);
  return output;
}

// The picture goes black while the file is written.
HeightMap SaveHeightMap(BlockFile& output) {
  HeightMap map;
  // The copy must come before the clearing, since Plane holds nothing but zeros afterwards.
  std::memcpy(map.data(), Plane, kMapBytes);
  std::memset(Plane, 0, kMapBytes);
  size_t written = 0;
  BlockWrite(output, map.data(), kMapBytes, &written);
  FatalOnIoError("Error writing output file!");
  // Reached only without an I/O error, so a short count is taken as a full disk.
  if (written != kMapBytes) Fatal("Disk full!");
  return map;
}

void ReportLimits(const HeightMap& map) {
  // Each limit starts at the opposite extreme, so the first height can set both: a map of nothing
  // but 7 reports 7 and 7.
  uint8_t largest = 0;
  uint8_t smallest = 255;
  for (const uint8_t height : map) {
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
void CloseOutput(BlockFile& output) {
  CloseFile(output);
  FatalOnIoError("Error writing output file!");
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  if (ArgumentCount() < 4) ShowUsage(kUsage);
  const Params params = ParseParams(ArgumentText(2), ArgumentText(3), ArgumentText(4));
  SetParams(params.roughness, params.seed, params.max_height);
  // Created before the graphics mode is set, so a refused output ends the tool while the screen
  // still shows text.
  BlockFile output = OpenOutput(ArgumentText(1));
  SetVideoMode(kGraphicsMode);
  SetHeightPalette();
  GenerateLandscape();
  const HeightMap map = SaveHeightMap(output);
  // Text mode has to be back before the limits are written to the console.
  SetVideoMode(kTextMode);
  ReportLimits(map);
  CloseOutput(output);
  EndTool(kExitNormal);
}
