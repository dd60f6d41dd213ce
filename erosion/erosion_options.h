// The erosion's options, one table for every tool that erodes: their rows
// of a getopt_long table, their lines of the usage text and their values
// into ErosionParams.
#ifndef KOLM_EROSION_EROSION_OPTIONS_H_
#define KOLM_EROSION_EROSION_OPTIONS_H_

#include <getopt.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "erosion/erode_map.h"

// The rows a tool takes: every one, as kolmerode does, or those of erosion
// after the noise, as kolmworld --erode does (its --seed is the noise's,
// which seeds the droplets too; the droplets' finer parameters keep their
// defaults).
enum class ErosionRows : uint8_t { kAll, kAfterNoise };

// The codes of the rows lie from kFirstErosionOption on: a tool's own codes
// lie below.
constexpr int kFirstErosionOption = 1024;

// A tool's getopt_long table (ended by a row of zeros) with the rows, and
// its usage lines with theirs between head and tail.
std::vector<struct option> WithErosionOptions(ErosionRows rows, const struct option* table);
std::vector<std::string_view> WithErosionUsage(ErosionRows rows, std::span<const std::string_view> head,
                                               std::span<const std::string_view> tail);

// The names of the rows, "--a, --b and --c need", for a tool's message.
std::string ErosionOptionNames(ErosionRows rows);

bool IsErosionOption(int code);

// The value of an erosion option into params: its message when it is not
// accepted, else empty.
std::string TakeErosionOption(int code, std::string_view value, ErosionParams& params);

// The model when --model is not given: the landscape where the erosion has
// a whole map to drain, else (a world without edges) the droplets.
void ChooseErosionModel(bool whole_map, ErosionParams& params);

// The message when options of one model are given for the other, or empty.
std::string ErosionModelProblem(ErosionRows rows, const ErosionParams& params);

// The message when the landscape model is asked of a map with more samples
// than its flow graph numbers (2^32), or empty.
std::string_view ErosionSizeProblem(const ErosionParams& params, int64_t width, int64_t height);

#endif  // KOLM_EROSION_EROSION_OPTIONS_H_
