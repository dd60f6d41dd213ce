/*
 * Keeps the erosion's options in one table, from which the getopt_long rows, the usage lines and
 * the names in messages are all drawn. A tool merges the rows into its own table, hands each code
 * that IsErosionOption accepts to TakeErosionOption, then calls ChooseErosionModel.
 * ErosionModelProblem and ErosionSizeProblem come after that, as both judge the model that was
 * settled on.
 */
#include "erosion/erosion_options.h"

#include <cassert>
#include <cstdint>
#include <iterator>

#include "kit/long_options.h"
#include "kit/parse_number.h"

namespace {

// The order matters twice: kRows must follow it, and LandscapesOwn takes every code from kYears on
// as the landscape's. An option shared by both models, or one of the droplets', therefore belongs
// before kYears.
enum Code : int {
  kDroplets = kFirstErosionOption,
  kSeed,
  kCarry,
  kErosion,
  kInertia,
  kThermal,
  kModel,
  kYears,
  kErodibility,
  kSoftness,
  kUplift,
  kEnd
};

// after_noise marks the rows that ErosionRows::kAfterNoise takes too; the others appear with kAll
// alone.
struct Row {
  struct option entry;
  std::string_view usage;
  bool after_noise;
};

// A null flag makes getopt_long return the row's code.
constexpr Row kRows[] = {
    {{"droplets", required_argument, nullptr, kDroplets},
     "  --droplets D           droplets a sample, 0..100 (default 1)", true},
    {{"seed", required_argument, nullptr, kSeed}, "  --seed N               0..4294967295 (default 0)", false},
    {{"carry", required_argument, nullptr, kCarry},
     "  --carry C              what water carries: deeper gullies, 0..64 (default 1)", false},
    {{"erosion", required_argument, nullptr, kErosion},
     "  --erosion E            how fast it takes up and lays down, 0.01..1 (default 0.3)", false},
    {{"inertia", required_argument, nullptr, kInertia},
     "  --inertia I            0..0.95: higher, straighter and wider gullies (default 0.1)", false},
    {{"thermal", required_argument, nullptr, kThermal},
     "  --thermal DEG          talus angle in degrees, 1..89; 0 off (default 0)", true},
    {{"model", required_argument, nullptr, kModel},
     "  --model M              landscape or droplets (default landscape)", true},
    {{"years", required_argument, nullptr, kYears},
     "  --years Y              how long the landscape erodes, 0..10000000 (default 1000000)", true},
    {{"erodibility", required_argument, nullptr, kErodibility},
     "  --erodibility K        how easily its rock erodes, per year, 0..0.001 (default 0.000003)", true},
    {{"softness", required_argument, nullptr, kSoftness},
     "  --softness D           how its hillslopes spread, m2 a year, 0..1 (default 0.03)", true},
    {{"uplift", required_argument, nullptr, kUplift},
     "  --uplift U             mm a year the land rises, 0..10 (default 0.3)", true},
};

// Each row at its code's place.
constexpr bool InCodeOrder() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].entry.val != kFirstErosionOption + static_cast<int>(i)) return false;
  // Catches codes left without a row at the end of the table, which the loop cannot see.
  return std::size(kRows) == kEnd - kFirstErosionOption;
}
static_assert(InCodeOrder());

bool Taken(const Row& row, ErosionRows rows) { return rows == ErosionRows::kAll || row.after_noise; }

// Both bounds are allowed, and a NaN fails the comparisons. The range is tested after parsing, so
// value may already hold a number that is refused.
bool RealWithin(std::string_view text, double low, double high, double& value) {
  return ParseReal(text, value) && value >= low && value <= high;
}

bool FloatWithin(std::string_view text, double low, double high, float& value) {
  double real;
  if (!RealWithin(text, low, high, real)) return false;
  value = static_cast<float>(real);
  return true;
}

// The seed, the talus angle and the model itself are in neither group, so giving them never
// clashes with the model.
bool DropletsOwn(int code) { return code == kCarry || code == kErosion || code == kInertia || code == kDroplets; }
bool LandscapesOwn(int code) { return code >= kYears; }

// "--a, --b and --c" of the rows taken that pass.
std::string NamesOf(ErosionRows rows, bool (*passes)(int code)) {
  std::vector<std::string_view> names;
  for (const Row& row : kRows)
    if (Taken(row, rows) && passes(row.entry.val)) names.push_back(row.entry.name);
  // The landscape's rows give "--years, --erodibility, --softness and --uplift need"; the
  // droplets' own after the noise come down to "--droplets needs".
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text.append(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ").append("--").append(names[i]);
  return text.append(names.size() == 1 ? " needs" : " need");
}

bool TakeValue(int code, std::string_view value, ErosionParams& params) {
  uint64_t number;
  // The given flags are set before the value is read, so they stand even when it is refused.
  if (LandscapesOwn(code)) params.landscape_given = true;
  if (DropletsOwn(code)) params.droplets_given = true;
  switch (code) {
    case kModel:
      params.model_given = true;
      if (value == "landscape") {
        params.model = ErosionModel::kLandscape;
      } else if (value == "droplets") {
        params.model = ErosionModel::kDroplets;
      } else {
        return false;
      }
      return true;
    case kYears:
      return RealWithin(value, 0, 1e7, params.landscape.years);
    case kErodibility:
      return RealWithin(value, 0, 1e-3, params.landscape.erodibility);
    case kSoftness:
      return RealWithin(value, 0, 1, params.landscape.softness);
    case kUplift:
      return RealWithin(value, 0, 10, params.landscape.uplift);
    case kDroplets:
      return RealWithin(value, 0, 100, params.droplets);
    case kSeed:
      // Parsed into 64 bits but bounded by UINT32_MAX, so the cast below loses nothing.
      if (!ParseNumber(value, 0, UINT32_MAX, number)) return false;
      params.seed = static_cast<uint32_t>(number);
      return true;
    case kCarry:
      return FloatWithin(value, 0, 64, params.droplet.carry);
    case kErosion:
      return FloatWithin(value, 0.01, 1, params.droplet.erosion);
    case kInertia:
      return FloatWithin(value, 0, 0.95, params.droplet.inertia);
    case kThermal:
      // Zero turns the thermal erosion off, and the gap between 0 and 1 is refused: 0.5 passes the
      // range but fails here.
      return RealWithin(value, 0, 89, params.thermal_degrees) &&
             (params.thermal_degrees == 0 || params.thermal_degrees >= 1);
  }
  return false;
}

}  // namespace

// The table is read up to its row with a null name, and a new row of zeros is put after the
// erosion's rows, since getopt_long stops there. The names are pointers to the tool's strings,
// which must outlive the result.
std::vector<struct option> WithErosionOptions(ErosionRows rows, const struct option* table) {
  std::vector<struct option> all;
  for (const struct option* entry = table; entry->name != nullptr; ++entry) all.push_back(*entry);
  for (const Row& row : kRows)
    if (Taken(row, rows)) all.push_back(row.entry);
  all.push_back({});
  return all;
}

// The lines are views, so the text behind head and tail must outlive them.
std::vector<std::string_view> WithErosionUsage(ErosionRows rows, std::span<const std::string_view> head,
                                               std::span<const std::string_view> tail) {
  std::vector<std::string_view> lines(head.begin(), head.end());
  for (const Row& row : kRows)
    if (Taken(row, rows)) lines.push_back(row.usage);
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

std::string ErosionOptionNames(ErosionRows rows) {
  return NamesOf(rows, [](int) { return true; });
}

bool IsErosionOption(int code) { return code >= kFirstErosionOption && code < kEnd; }

std::string TakeErosionOption(int code, std::string_view value, ErosionParams& params) {
  assert(IsErosionOption(code));
  if (TakeValue(code, value, params)) return {};
  // InCodeOrder makes the code's distance from kFirstErosionOption the row's index: 1033 - 1024 =
  // 9 is softness. The empty row ends this small table.
  const struct option entry[] = {kRows[code - kFirstErosionOption].entry, {}};
  return OptionValueError(entry, code);
}

// Without this call params keeps its initial droplets, and --years alone on a whole map would be
// met with a demand for --model landscape. A model that was given is left as it is.
void ChooseErosionModel(bool whole_map, ErosionParams& params) {
  if (!params.model_given) params.model = whole_map ? ErosionModel::kLandscape : ErosionModel::kDroplets;
}

// Only options that the chosen model does not use are a problem. In a world without edges --years
// alone ends here, as the droplets were chosen.
std::string ErosionModelProblem(ErosionRows rows, const ErosionParams& params) {
  if (params.model == ErosionModel::kLandscape && params.droplets_given)
    return NamesOf(rows, DropletsOwn) + " --model droplets!";
  if (params.model == ErosionModel::kDroplets && params.landscape_given)
    return NamesOf(rows, LandscapesOwn) + " --model landscape!";
  return {};
}

// The product is taken in 64 bits: 65536 x 65536 is exactly 2^32 and refused, 65535 x 65536
// passes. RouteFlow numbers samples in 32 bits and keeps UINT32_MAX as a mark, which below this
// limit is never a sample's index.
std::string_view ErosionSizeProblem(const ErosionParams& params, int64_t width, int64_t height) {
  if (params.model == ErosionModel::kLandscape && width * height >= (int64_t{1} << 32))
    return "--model landscape takes maps of fewer than 4294967296 samples!";
  return {};
}
