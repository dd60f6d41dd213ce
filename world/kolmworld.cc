// KOLMWORLD: height maps of any size and depth, by fractal noise on every
// core or by the family's midpoint displacement, as one file or as tiles of
// a world that share their edge samples.
#include <fcntl.h>
#include <getopt.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "generator/landscape.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/fatal.h"
#include "kit/format.h"
#include "kit/guard.h"
#include "kit/output_file.h"
#include "kit/progress.h"
#include "kit/runtime.h"
#include "world/map_file.h"
#include "world/ordered_work.h"
#include "world/terrain_noise.h"

namespace {

enum class Method : uint8_t { kNoise, kMidpoint };

constexpr int kMinSide = 2;
constexpr int kMaxSide = 65537;
constexpr int kMaxThreads = 1024;
constexpr int kMaxTileSize = kMaxSide - 1;
constexpr uint32_t kMaxTileIndex = 65535;
constexpr int64_t kMaxBlockTiles = 65536;
// A band of rows holds about this many samples: small enough that the bands
// waiting to be written cost little memory, large enough that each costs
// little to hand over.
constexpr size_t kBandSamples = size_t{1} << 16;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct Options {
  int width = 1025, height = 1025;
  bool size_given = false;
  uint32_t seed = 0;
  int roughness = 20;
  int64_t max_height = -1;  // -1: the top of the depth
  Depth depth = Depth::k16;
  Method method = Method::kNoise;
  int threads = 0;  // 0: every core
  int tile_size = 0;
  bool one_tile = false, tile_block = false;
  uint32_t tile_column = 0, tile_row = 0;
  uint32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
  MapFormat tile_format = MapFormat::kGeoTiff;
  bool tile_format_given = false;
  std::string outfile;
};

// One map to write: a whole map, one tile or one tile of a block.
struct Job {
  std::string name;
  MapFormat format;
  int width, height;
  int64_t origin_x, origin_y;  // world sample of its top-left
};

// The checked options and the maps they ask for.
struct Plan {
  Options options;
  std::vector<Job> jobs;
};

// Where the samples come from: the noise, or the map the midpoint method
// grew, its rows as wide as the map.
struct Source {
  TerrainNoise noise;
  std::unique_ptr<void, decltype(&std::free)> grown{nullptr, &std::free};
};

// The least and largest sample written.
struct Limits {
  double lowest = 1e300, highest = -1e300;
};

constexpr std::string_view kUsage[] = {
    "Kolm World v1.0",
    "Written by the kolm authors",
    "",
    "",
    "Usage: kolmworld [option...] [outfile]",
    "",
    "  --size WxH             2..65537 each way (default 1025x1025)",
    "  --seed N               0..4294967295 (default 0)",
    "  --roughness R          1..255 (default 20)",
    "  --max-height H         1..255 at depth 8, 1..65535 at 16 and 32f (default the top)",
    "  --depth D              8, 16 or 32f (default 16)",
    "  --method M             noise or midpoint (default noise)",
    "  --threads N            1..1024 (default every core)",
    "  --tile-size T          tiles of (T+1)x(T+1) samples, T in 1..65536",
    "  --tile C,R             the tile in column C, row R (0..65535) into [outfile]",
    "  --tiles C0..C1,R0..R1  a block of tiles into the folder [outfile], with mosaic.vrt",
    "  --tile-format F        tif or png, the block's files (default tif)",
    "  --help                 this text",
    "",
    "[outfile] ends in .png, .r16, .raw, .tif or .klm",
    "",
    "Example: kolmworld --size 4097x4097 terrain.png",
};

// Decimal digits only, the whole text, from low to high.
bool ParseNumber(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  const char* const end = text.data() + text.size();
  if (text[0] < '0' || text[0] > '9') return false;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

// Two numbers around a separator: "WxH", "C,R", "C0..C1".
bool ParsePair(std::string_view text, std::string_view separator, uint64_t low, uint64_t high,
               uint64_t& first, uint64_t& second) {
  const size_t at = text.find(separator);
  return at != std::string_view::npos &&
         ParseNumber(text.substr(0, at), low, high, first) &&
         ParseNumber(text.substr(at + separator.size()), low, high, second);
}

bool ParseSize(std::string_view text, Options& options) {
  uint64_t width, height;
  std::string_view separator = text.find('X') != std::string_view::npos ? "X" : "x";
  if (!ParsePair(text, separator, kMinSide, kMaxSide, width, height)) return false;
  options.width = static_cast<int>(width);
  options.height = static_cast<int>(height);
  return true;
}

bool ParseRange(std::string_view text, uint32_t& first, uint32_t& last) {
  uint64_t a, b;
  if (!ParsePair(text, "..", 0, kMaxTileIndex, a, b) || a > b) return false;
  first = static_cast<uint32_t>(a);
  last = static_cast<uint32_t>(b);
  return true;
}

bool ParseTiles(std::string_view text, Options& options) {
  const size_t comma = text.find(',');
  return comma != std::string_view::npos &&
         ParseRange(text.substr(0, comma), options.first_column, options.last_column) &&
         ParseRange(text.substr(comma + 1), options.first_row, options.last_row);
}

enum OptionCode : int {
  kSize = 256, kSeed, kRoughness, kMaxHeight, kDepth, kMethod, kThreads, kTileSize, kTile, kTiles,
  kTileFormat, kHelp,
};

constexpr struct option kLongOptions[] = {
    {"size", required_argument, nullptr, kSize},
    {"seed", required_argument, nullptr, kSeed},
    {"roughness", required_argument, nullptr, kRoughness},
    {"max-height", required_argument, nullptr, kMaxHeight},
    {"depth", required_argument, nullptr, kDepth},
    {"method", required_argument, nullptr, kMethod},
    {"threads", required_argument, nullptr, kThreads},
    {"tile-size", required_argument, nullptr, kTileSize},
    {"tile", required_argument, nullptr, kTile},
    {"tiles", required_argument, nullptr, kTiles},
    {"tile-format", required_argument, nullptr, kTileFormat},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// The message of an option whose value is missing or not accepted.
std::string ParameterError(int code) {
  for (const struct option& entry : kLongOptions)
    if (entry.val == code) {
      std::string name = entry.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return "[" + name + "] parameter error!";
    }
  return "Parameter error!";
}

// One option and its value; false when the value is not accepted.
bool TakeOption(int code, std::string_view value, Options& options) {
  uint64_t number, second;
  switch (code) {
    case kSize:
      options.size_given = true;
      return ParseSize(value, options);
    case kSeed:
      if (!ParseNumber(value, 0, UINT32_MAX, number)) return false;
      options.seed = static_cast<uint32_t>(number);
      return true;
    case kRoughness:
      if (!ParseNumber(value, 1, 255, number)) return false;
      options.roughness = static_cast<int>(number);
      return true;
    case kMaxHeight:
      // The depth may come later; the top is checked once all are read.
      if (!ParseNumber(value, 1, 65535, number)) return false;
      options.max_height = static_cast<int64_t>(number);
      return true;
    case kDepth:
      if (value == "8") options.depth = Depth::k8;
      else if (value == "16") options.depth = Depth::k16;
      else if (value == "32f") options.depth = Depth::k32f;
      else return false;
      return true;
    case kMethod:
      if (value == "noise") options.method = Method::kNoise;
      else if (value == "midpoint") options.method = Method::kMidpoint;
      else return false;
      return true;
    case kThreads:
      if (!ParseNumber(value, 1, kMaxThreads, number)) return false;
      options.threads = static_cast<int>(number);
      return true;
    case kTileSize:
      if (!ParseNumber(value, 1, kMaxTileSize, number)) return false;
      options.tile_size = static_cast<int>(number);
      return true;
    case kTile:
      options.one_tile = true;
      if (!ParsePair(value, ",", 0, kMaxTileIndex, number, second)) return false;
      options.tile_column = static_cast<uint32_t>(number);
      options.tile_row = static_cast<uint32_t>(second);
      return true;
    case kTiles:
      options.tile_block = true;
      return ParseTiles(value, options);
    case kTileFormat:
      options.tile_format_given = true;
      if (value == "tif") options.tile_format = MapFormat::kGeoTiff;
      else if (value == "png") options.tile_format = MapFormat::kPng;
      else return false;
      return true;
  }
  return false;
}

// An option that is no option's name, or the start of several.
std::string UnknownOption(std::string_view word) {
  std::string_view name = word.substr(0, word.find('='));
  int matches = 0;
  if (name.size() > 2 && name.substr(0, 2) == "--")
    for (const struct option& entry : kLongOptions)
      if (entry.name != nullptr && std::string_view(entry.name).substr(0, name.size() - 2) == name.substr(2))
        ++matches;
  return (matches > 1 ? "Ambiguous option " : "Unknown option ") + std::string(name) + "!";
}

// GNU options in any order, then the one [outfile]. --help shows the usage
// and ends with 0; no [outfile] shows it and ends with 1.
Options ParseOptions(int argc, char** argv) {
  Options options;
  opterr = 0;
  optind = 1;
  static const char kShortOptions[] = ":";
  for (;;) {
    int index = 0;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
    if (code == -1) break;
    if (code == kHelp) ShowUsage(kUsage, kExitNormal);
    if (code == ':') Fatal(ParameterError(optopt));
    if (code == '?') Fatal(UnknownOption(argv[optind - 1]));
    if (!TakeOption(code, optarg, options)) Fatal(ParameterError(code));
  }
  if (optind >= argc) ShowUsage(kUsage);
  if (argc - optind > 1) Fatal("Only one [outfile], not " + std::string(argv[optind + 1]) + "!");
  options.outfile = argv[optind];
  return options;
}

uint32_t DepthTop(Depth depth) { return depth == Depth::k8 ? 255 : 65535; }

int CoreCount() {
  cpu_set_t set;
  const long count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                 : sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::clamp(count, 1L, long{kMaxThreads}));
}

// Under a limit of the address space (ulimit -v) the threads' stacks take
// at most an eighth of it, so that the rest is left to the data.
int ThreadsWithinAddressSpace(size_t stack_bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxThreads;
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 8 / stack_bytes, 1, kMaxThreads));
}

std::string TileName(uint32_t column, uint32_t row, MapFormat format) {
  return "tile_" + std::to_string(column) + "_" + std::to_string(row) +
         (format == MapFormat::kPng ? ".png" : ".tif");
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every combination that cannot be made ends the tool here, before any
// file is looked at. The plan's max height and threads are resolved.
Plan CheckOptions(Options options) {
  const bool tiled = options.one_tile || options.tile_block;
  if (options.one_tile && options.tile_block) Fatal("--tile and --tiles exclude each other!");
  if (tiled && options.tile_size == 0) Fatal("--tile and --tiles need --tile-size!");
  if (!tiled && options.tile_size != 0) Fatal("--tile-size needs --tile or --tiles!");
  if (tiled && options.size_given) Fatal("--size and --tile-size exclude each other!");
  if (options.tile_format_given && !options.tile_block) Fatal("--tile-format needs --tiles!");
  if (tiled && options.method == Method::kMidpoint)
    Fatal("Tiles need --method noise: midpoint displacement grows a whole map at once!");
  if (options.max_height < 0) options.max_height = DepthTop(options.depth);
  if (options.max_height > DepthTop(options.depth)) Fatal(ParameterError(kMaxHeight));
  if (options.threads == 0) options.threads = CoreCount();
  options.threads = std::min(options.threads, ThreadsWithinAddressSpace(kWorkerStackBytes));
  Plan plan{options, {}};

  if (options.tile_block) {
    const int64_t columns = int64_t{options.last_column} - options.first_column + 1;
    const int64_t rows = int64_t{options.last_row} - options.first_row + 1;
    // The mosaic is one GDAL raster: its sides in int.
    if (columns * rows > kMaxBlockTiles || std::max(columns, rows) * options.tile_size >= INT32_MAX)
      Fatal(ParameterError(kTiles));
    const int side = options.tile_size + 1;
    const std::string_view problem = FitProblem(options.tile_format, options.depth, side, side);
    if (!problem.empty()) Fatal(problem);
    for (uint32_t row = options.first_row; row <= options.last_row; ++row)
      for (uint32_t column = options.first_column; column <= options.last_column; ++column)
        plan.jobs.push_back({InFolder(options.outfile, TileName(column, row, options.tile_format)),
                             options.tile_format, side, side, int64_t{column} * options.tile_size,
                             int64_t{row} * options.tile_size});
    return plan;
  }
  MapFormat format;
  if (!FormatFromName(options.outfile, format))
    Fatal("Unknown [outfile] format: use .png, .r16, .raw, .tif or .klm!");
  Job job{options.outfile, format, options.width, options.height, 0, 0};
  if (options.one_tile) {
    job.width = job.height = options.tile_size + 1;
    job.origin_x = int64_t{options.tile_column} * options.tile_size;
    job.origin_y = int64_t{options.tile_row} * options.tile_size;
  }
  const std::string_view problem = FitProblem(format, options.depth, job.width, job.height);
  if (!problem.empty()) Fatal(problem);
  plan.jobs.push_back(job);
  return plan;
}

std::string MosaicName(const Options& options) { return InFolder(options.outfile, "mosaic.vrt"); }

// The folder of a block of tiles is made when missing; then every file is
// guarded before the first is created.
void GuardOutputs(const Plan& plan) {
  const Options& options = plan.options;
  if (options.tile_block) {
    struct stat info;
    if (stat(options.outfile.c_str(), &info) != 0) {
      if (mkdir(options.outfile.c_str(), 0777) != 0) Fatal("Error opening output file!");
    } else if (!S_ISDIR(info.st_mode)) {
      Fatal("Error opening output file!");
    }
  }
  std::vector<std::string> names;
  for (const Job& job : plan.jobs) names.push_back(job.name);
  if (options.tile_block) names.push_back(MosaicName(options));
  // The console's text would go into the map.
  for (const std::string& name : names)
    if (IsStandardOutput(name)) Fatal("Error opening output file!");
  for (const std::string& name : names) {
    GuardOutput(name);
    if (!MayReplace(name)) Fatal("Error opening output file!");
  }
}

// The noise, or the whole map grown by the midpoint method (which makes one
// map, never tiles).
Source MakeSource(const Plan& plan) {
  const Options& options = plan.options;
  Source source;
  if (options.method == Method::kNoise) {
    source.noise = MakeTerrainNoise(options.seed, options.roughness, static_cast<uint32_t>(options.max_height));
    return source;
  }
  const Job& job = plan.jobs.front();
  const bool bytes = options.depth == Depth::k8;
  source.grown.reset(std::calloc(LandscapeCells(job.width, job.height), bytes ? 1 : 2));
  if (source.grown == nullptr) Fatal("Not enough memory!");
  SetParams(static_cast<uint16_t>(options.roughness), options.seed, static_cast<uint16_t>(options.max_height));
  if (bytes)
    GenerateLandscape(static_cast<uint8_t*>(source.grown.get()), job.width, job.height);
  else
    GenerateLandscape(static_cast<uint16_t*>(source.grown.get()), job.width, job.height);
  return source;
}

struct Band {
  EncodedBand encoded;  // empty where the worker writes the band itself
  int rows = 0;
  bool written = false;
  double lowest = 0, highest = 0;
};

struct Worker {
  std::vector<float> heights;
  std::vector<uint8_t> samples;
  NoiseScratch scratch;
  BandEncoder encoder;
  EncodedBand encoded;
};

// Bands made ahead of the one the file waits for, a thread: enough that a
// thread the system holds back for a few milliseconds holds the others back
// little. Where the workers write the bands themselves, a waiting band is
// only its few numbers; GDAL, which compresses on threads of its own, is
// what a GeoTIFF waits for, not the bands.
size_t SlotsPerThread(MapFormat format, bool in_place) {
  if (in_place) return 64;
  return format == MapFormat::kGeoTiff ? 4 : 16;
}

template <typename Sample>
void MinMax(const Sample* samples, size_t count, Band& band) {
  const auto [low, high] = std::minmax_element(samples, samples + count);
  band.lowest = static_cast<double>(*low);
  band.highest = static_cast<double>(*high);
}

// Heights to the nearest whole sample, with their least and largest.
template <typename Sample>
void Quantize(const float* heights, size_t count, Sample* out, Band& band) {
  Sample low = std::numeric_limits<Sample>::max(), high = 0;
  for (size_t i = 0; i < count; ++i) {
    const Sample sample = static_cast<Sample>(heights[i] + 0.5f);
    out[i] = sample;
    low = std::min(low, sample);
    high = std::max(high, sample);
  }
  band.lowest = low;
  band.highest = high;
}

// Rows first_row on of the job's map in the depth's samples.
void MakeSamples(const Source& source, Depth depth, const Job& job, int first_row, int rows, Worker& worker,
                 Band& band) {
  const size_t count = static_cast<size_t>(job.width) * static_cast<size_t>(rows);
  worker.samples.resize(count * SampleBytes(depth));
  uint8_t* const out = worker.samples.data();
  if (source.grown != nullptr) {
    const size_t start = static_cast<size_t>(first_row) * static_cast<size_t>(job.width);
    if (depth == Depth::k8) {
      std::memcpy(out, static_cast<const uint8_t*>(source.grown.get()) + start, count);
      MinMax(out, count, band);
      return;
    }
    const uint16_t* const in = static_cast<const uint16_t*>(source.grown.get()) + start;
    if (depth == Depth::k16) {
      std::memcpy(out, in, 2 * count);
    } else {
      float* const floats = reinterpret_cast<float*>(out);
      for (size_t i = 0; i < count; ++i) floats[i] = in[i];
    }
    MinMax(in, count, band);
    return;
  }
  worker.heights.resize(count);
  float* const heights = worker.heights.data();
  NoiseBlock(source.noise, static_cast<uint32_t>(job.origin_x), static_cast<uint32_t>(job.origin_y + first_row),
             job.width, rows, worker.scratch, heights);
  switch (depth) {
    case Depth::k8:
      Quantize(heights, count, out, band);
      break;
    case Depth::k16:
      Quantize(heights, count, reinterpret_cast<uint16_t*>(out), band);
      break;
    case Depth::k32f:
      std::memcpy(out, heights, 4 * count);
      MinMax(heights, count, band);
      break;
  }
}

// How the writing of one map ended; also the exit code of the child process
// that writes a GeoTIFF.
enum class JobEnd : uint8_t { kDone = 0, kWriteFailed = 1, kOutOfMemory = kGdalOutOfMemoryExit, kStopped = 3 };

// The map's bands, made on every thread and written in order into output,
// which is begun.
JobEnd WriteBands(const Plan& plan, const Source& source, const Job& job, MapOutput& output, Progress& progress,
                  Limits& limits) {
  const int threads = plan.options.threads;
  const Depth depth = plan.options.depth;
  // The bands' rows depend on the width alone: a PNG's stream is cut at
  // the bands, and it must not change with the threads.
  const int band_rows = static_cast<int>(
      std::clamp<size_t>(kBandSamples / static_cast<size_t>(job.width), 1, static_cast<size_t>(job.height)));
  const size_t pieces = static_cast<size_t>((job.height + band_rows - 1) / band_rows);
  const bool in_place = WritesInPlace(output);
  const size_t slots_per_thread = SlotsPerThread(job.format, in_place);
  std::vector<Band> bands(slots_per_thread * static_cast<size_t>(threads) + 1);
  std::vector<Worker> workers(static_cast<size_t>(threads));

  auto make = [&](int worker_number, size_t slot, size_t piece) {
    Worker& worker = workers[static_cast<size_t>(worker_number)];
    Band& band = bands[slot];
    const int first_row = static_cast<int>(piece) * band_rows;
    band.rows = std::min(band_rows, job.height - first_row);
    MakeSamples(source, depth, job, first_row, band.rows, worker, band);
    EncodedBand& encoded = in_place ? worker.encoded : band.encoded;
    EncodeBand(job.format, depth, job.width, band.rows, worker.samples.data(), piece == 0,
               piece + 1 == pieces, worker.encoder, encoded);
    if (in_place) band.written = WriteBandInPlace(output, encoded, first_row);
  };
  auto take = [&](size_t slot, size_t) {
    const Band& band = bands[slot];
    if (in_place ? !band.written : !WriteBand(output, band.encoded, band.rows)) return false;
    limits.lowest = std::min(limits.lowest, band.lowest);
    limits.highest = std::max(limits.highest, band.highest);
    progress.done += static_cast<uint64_t>(band.rows) * static_cast<uint64_t>(job.width);
    return true;
  };
  auto idle = [&] {
    if (BreakRequest) return false;
    ShowProgress(progress);
    return true;
  };
  switch (RunInOrder(threads, slots_per_thread, pieces, make, take, idle, kProgressInterval)) {
    case WorkEnd::kDone:
      return EndMap(output) ? JobEnd::kDone : JobEnd::kWriteFailed;
    case WorkEnd::kRefused:
      return JobEnd::kWriteFailed;
    case WorkEnd::kStopped:
      return JobEnd::kStopped;
    case WorkEnd::kOutOfMemory:
      return JobEnd::kOutOfMemory;
  }
  return JobEnd::kWriteFailed;
}

// The whole map into fd, or for a GeoTIFF into the file of that name, which
// GDAL writes with gdal_threads.
JobEnd WriteMap(const Plan& plan, const Source& source, const Job& job, int fd, const std::string& name,
                int gdal_threads, Progress& progress, Limits& limits) {
  MapOutput output;
  output.format = job.format;
  output.depth = plan.options.depth;
  output.width = job.width;
  output.height = job.height;
  output.file.fd = fd;
  JobEnd end = JobEnd::kWriteFailed;
  try {
    if (BeginMap(output, name, job.origin_x, job.origin_y, gdal_threads))
      end = WriteBands(plan, source, job, output, progress, limits);
    if (end == JobEnd::kWriteFailed && output.out_of_memory) end = JobEnd::kOutOfMemory;
  } catch (const std::bad_alloc&) {
    end = JobEnd::kOutOfMemory;
  }
  ReleaseMap(output);
  // A write that a break interrupted ends as the break.
  if (BreakRequest) end = JobEnd::kStopped;
  DropIoError();
  return end;
}

// A GeoTIFF is written in a child process: GDAL ends the process on some
// failures (an allocation), and when it can start none of its compression
// threads it waits for ever, saying so only on standard error. The child's
// standard error is read here; on that line the child is ended and the map
// written again with GDAL on the calling thread alone, as it is when the
// child ran out of memory.
JobEnd WriteGeoTiff(const Plan& plan, const Source& source, const Job& job, const std::string& name,
                    Progress& progress, Limits& limits) {
  constexpr std::string_view kNoThreads = "CPLCreateJoinableThread() failed";
  // GDAL's threads have the system's stacks, 8 MiB.
  int gdal_threads = std::min(plan.options.threads, ThreadsWithinAddressSpace(size_t{8} << 20));
  for (;;) {
    int errors[2], results[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return JobEnd::kOutOfMemory;
    if (pipe2(results, O_CLOEXEC) != 0) {
      close(errors[0]);
      close(errors[1]);
      return JobEnd::kOutOfMemory;
    }
    FlushConsole();
    const pid_t child = fork();
    if (child < 0) {
      // No process to spare (ulimit -u): GDAL here, on this thread alone,
      // which neither waits for threads nor needs one.
      for (const int fd : {errors[0], errors[1], results[0], results[1]}) close(fd);
      return WriteMap(plan, source, job, -1, name, 1, progress, limits);
    }
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      signal(SIGINT, SIG_IGN);
      dup2(errors[1], STDERR_FILENO);
      Progress own_progress = progress;
      Limits own_limits = limits;
      const JobEnd end = WriteMap(plan, source, job, -1, name, gdal_threads, own_progress, own_limits);
      if (WriteFully(results[1], &own_limits, sizeof own_limits) != sizeof own_limits) _exit(1);
      _exit(static_cast<int>(end));
    }
    close(errors[1]);
    close(results[1]);
    std::string said;
    bool no_threads = false;
    for (;;) {
      if (WaitForDescriptor(errors[0], POLLIN, -1) < 0) {
        if (errno == EINTR && !BreakRequest) continue;
        kill(child, SIGKILL);
        break;
      }
      char text[512];
      const ssize_t n = read(errors[0], text, sizeof text);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      said.append(text, static_cast<size_t>(n));
      if (said.find(kNoThreads) != std::string::npos && !no_threads) {
        no_threads = true;
        kill(child, SIGKILL);
      }
      if (said.size() > 4096) said.erase(0, said.size() - sizeof kNoThreads);
    }
    close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      if (BreakRequest) kill(child, SIGKILL);
    }
    Limits written;
    const bool reported = read(results[0], &written, sizeof written) == sizeof written;
    close(results[0]);
    if (BreakRequest) return JobEnd::kStopped;
    if (no_threads && gdal_threads > 1) {
      gdal_threads = 1;
      continue;
    }
    if (!WIFEXITED(status)) return JobEnd::kWriteFailed;
    const int code = WEXITSTATUS(status);
    // 127: the loader could not give a new thread its thread-local data.
    if (code == static_cast<int>(JobEnd::kOutOfMemory) || code == 127) {
      // GDAL's threads, their stacks and arenas, may be what took it.
      if (gdal_threads > 1) {
        gdal_threads = 1;
        continue;
      }
      return JobEnd::kOutOfMemory;
    }
    if (code != static_cast<int>(JobEnd::kDone) || !reported) return JobEnd::kWriteFailed;
    limits = written;
    progress.done += static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
    return JobEnd::kDone;
  }
}

// One map into its file, put in place whole once written; any other end
// leaves what the name had and ends the tool.
void WriteJob(const Plan& plan, const Source& source, const Job& job, Progress& progress, Limits& limits) {
  OutputFile file;
  const bool by_name = job.format == MapFormat::kGeoTiff;
  JobEnd end = JobEnd::kWriteFailed;
  // The open of a FIFO waits for its reader: the answer is shown first.
  FlushConsole();
  if (!BeginOutput(file, job.name, by_name)) {
    EndProgress(progress);
    Fatal("Error opening output file!");
  }
  if (by_name) {
    close(file.fd);
    file.fd = -1;
    end = WriteGeoTiff(plan, source, job, file.temp_name, progress, limits);
  } else {
    end = WriteMap(plan, source, job, file.fd, job.name, 0, progress, limits);
  }
  if (end == JobEnd::kDone && !CommitOutput(file)) end = BreakRequest ? JobEnd::kStopped : JobEnd::kWriteFailed;
  if (end == JobEnd::kDone) return;
  EndProgress(progress);
  AbandonOutput(file);
  DropIoError();
  CheckBreak();
  Fatal(end == JobEnd::kOutOfMemory ? "Not enough memory!" : "Error writing output file!");
}

Limits WriteJobs(const Plan& plan) {
  uint64_t total = 0;
  for (const Job& job : plan.jobs) total += static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height);
  Progress progress = StartProgress(total, "samples");
  const Source source = MakeSource(plan);
  Limits limits;
  for (const Job& job : plan.jobs) WriteJob(plan, source, job, progress, limits);
  EndProgress(progress);
  return limits;
}

void WriteMosaic(const Options& options) {
  if (!options.tile_block) return;
  std::vector<MosaicTile> tiles;
  for (uint32_t row = options.first_row; row <= options.last_row; ++row)
    for (uint32_t column = options.first_column; column <= options.last_column; ++column)
      tiles.push_back({TileName(column, row, options.tile_format),
                       int64_t{column - options.first_column} * options.tile_size,
                       int64_t{row - options.first_row} * options.tile_size});
  const int64_t width = int64_t{options.last_column - options.first_column + 1} * options.tile_size + 1;
  const int64_t height = int64_t{options.last_row - options.first_row + 1} * options.tile_size + 1;
  const std::string text = MosaicText(options.depth, width, height, options.tile_size + 1,
                                      int64_t{options.first_column} * options.tile_size,
                                      int64_t{options.first_row} * options.tile_size, tiles);
  if (!WriteWholeOutput(MosaicName(options), text)) Fatal("Error writing output file!");
}

void WriteLimit(std::string_view label, double value, Depth depth) {
  WriteText(Console, label, 0);
  char text[32];
  const auto end = depth == Depth::k32f
                       ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                       : std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
  WriteText(Console, std::string_view(text, static_cast<size_t>(end.ptr - text)), 0);
  WriteLineEnd(Console);
}

void ReportLimits(const Limits& limits, Depth depth) {
  WriteLimit("Landscape Upper Limit: ", limits.highest, depth);
  WriteLimit("Landscape Lower Limit: ", limits.lowest, depth);
}

}  // namespace

int main(int argc, char** argv) {
  StartTool(argc, argv);
  // Memory that cannot be had is a failure the tool reports, on any thread.
  std::set_new_handler(nullptr);
  // The workers allocate once and keep it; an arena a thread would reserve
  // 64 MiB of address space each, which a limited one (ulimit -v) lacks.
  mallopt(M_ARENA_MAX, 1);
  try {
    const Plan plan = CheckOptions(ParseOptions(argc, argv));
    GuardOutputs(plan);
    const Limits limits = WriteJobs(plan);
    WriteMosaic(plan.options);
    ReportLimits(limits, plan.options.depth);
  } catch (const std::bad_alloc&) {
    Fatal("Not enough memory!");
  }
  EndTool(kExitNormal);
}
