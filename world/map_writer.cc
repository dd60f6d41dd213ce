#include "world/map_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "generator/landscape.h"
#include "kit/break_request.h"
#include "kit/child_process.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/ordered_work.h"

namespace {

// A band of rows holds about this many samples: small enough that the bands
// waiting to be written cost little memory, large enough that each costs
// little to hand over.
constexpr size_t kBandSamples = size_t{1} << 16;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

Source MakeSource(const Plan& plan, bool& out_of_memory) {
  out_of_memory = false;
  const Options& options = plan.options;
  Source source;
  if (options.method != Method::kMidpoint) {
    source.noise = MakeTerrainNoise(options.seed, options.roughness, static_cast<uint32_t>(options.max_height),
                                    options.method == Method::kRidged ? Landform::kRidged : Landform::kFractal,
                                    options.warp);
    return source;
  }
  const Job& job = plan.jobs.front();
  const bool bytes = options.depth == Depth::k8;
  source.grown.reset(std::calloc(LandscapeCells(job.width, job.height), bytes ? 1 : 2));
  if (source.grown == nullptr) {
    out_of_memory = true;
    return source;
  }
  SetParams(static_cast<uint16_t>(options.roughness), options.seed, static_cast<uint16_t>(options.max_height));
  if (bytes)
    GenerateLandscape(static_cast<uint8_t*>(source.grown.get()), job.width, job.height);
  else
    GenerateLandscape(static_cast<uint16_t*>(source.grown.get()), job.width, job.height);
  return source;
}

namespace {

struct Band {
  EncodedBand encoded;  // empty where the worker writes the band itself
  int rows = 0;
  bool written = false;
  double lowest = 0, highest = 0;
  uLong adler = 1;      // a PNG band's, counted in order once written
  size_t raw_bytes = 0;
};

// Where each PNG band goes: right after the bands before it, which the
// threads that coded them have sized. The worker of the next band to size
// never waits, so the chain always moves on.
struct BandChain {
  std::mutex mutex;
  std::condition_variable sized;
  size_t next = 0;     // the next band to be given its place
  off_t offset = 0;    // and that place
  bool broken = false;  // a band before will never be sized
};

// The place of a band of size bytes, once the bands before it have theirs;
// false when the chain broke.
bool PlaceInChain(BandChain& chain, size_t piece, size_t size, off_t& offset) {
  std::unique_lock<std::mutex> lock(chain.mutex);
  chain.sized.wait(lock, [&] { return chain.next == piece || chain.broken; });
  if (chain.broken) return false;
  offset = chain.offset;
  chain.offset += static_cast<off_t>(size);
  ++chain.next;
  chain.sized.notify_all();
  return true;
}

void BreakChain(BandChain& chain) {
  std::lock_guard<std::mutex> lock(chain.mutex);
  chain.broken = true;
  chain.sized.notify_all();
}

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
size_t SlotsPerThread(MapFormat format, BandPlaces places) {
  if (places != BandPlaces::kInOrder) return 64;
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

// Rows of the grown map, copied in the depth's samples; floats in metres.
void CopyGrownRows(const void* grown, Depth depth, const MapUnits& units, size_t start, size_t count, uint8_t* out,
                   Band& band) {
  if (depth == Depth::k8) {
    std::memcpy(out, static_cast<const uint8_t*>(grown) + start, count);
    MinMax(out, count, band);
    return;
  }
  const uint16_t* const in = static_cast<const uint16_t*>(grown) + start;
  if (depth == Depth::k16) {
    std::memcpy(out, in, 2 * count);
    MinMax(in, count, band);
    return;
  }
  float* const metres = reinterpret_cast<float*>(out);
  const double step = SampleStep(units, depth);
  for (size_t i = 0; i < count; ++i) metres[i] = static_cast<float>(units.low + in[i] * step);
  MinMax(metres, count, band);
}

// The noise's heights in the depth's samples; floats in metres.
void QuantizeHeights(const float* heights, Depth depth, const MapUnits& units, size_t count, uint8_t* out,
                     Band& band) {
  switch (depth) {
    case Depth::k8:
      Quantize(heights, count, out, band);
      break;
    case Depth::k16:
      Quantize(heights, count, reinterpret_cast<uint16_t*>(out), band);
      break;
    case Depth::k32f: {
      float* const metres = reinterpret_cast<float*>(out);
      const double step = SampleStep(units, depth);
      for (size_t i = 0; i < count; ++i) metres[i] = static_cast<float>(units.low + heights[i] * step);
      MinMax(metres, count, band);
      break;
    }
  }
}

// Rows of eroded heights in the depth's samples; holes count in no limit.
void QuantizeFixed(const int32_t* fixed, Depth depth, const MapUnits& units, size_t count, uint8_t* out, Band& band) {
  double low = 1e300, high = -1e300;
  const double hole = HoleSample(depth);
  for (size_t i = 0; i < count; ++i) {
    const double value = SampleOfFixed(fixed[i], depth, units);
    switch (depth) {
      case Depth::k8:
        out[i] = static_cast<uint8_t>(value);
        break;
      case Depth::k16:
        reinterpret_cast<uint16_t*>(out)[i] = static_cast<uint16_t>(value);
        break;
      case Depth::k32f:
        reinterpret_cast<float*>(out)[i] = static_cast<float>(value);
        break;
    }
    if (units.has_nodata && (value == hole || value != value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  band.lowest = std::min(band.lowest, low);
  band.highest = std::max(band.highest, high);
}

// Rows first_row on of the job's map in the depth's samples.
void MakeSamples(const Source& source, Depth depth, const MapUnits& units, const Job& job, int first_row, int rows,
                 Worker& worker, Band& band) {
  const size_t count = static_cast<size_t>(job.width) * static_cast<size_t>(rows);
  worker.samples.resize(count * SampleBytes(depth));
  if (source.grown != nullptr) {
    const size_t start = static_cast<size_t>(first_row) * static_cast<size_t>(job.width);
    CopyGrownRows(source.grown.get(), depth, units, start, count, worker.samples.data(), band);
    return;
  }
  if (source.eroded != nullptr) {
    const FixedArea& eroded = *source.eroded;
    const int64_t x = job.origin_x - eroded.area.x, y = job.origin_y + first_row - eroded.area.y;
    assert(x >= 0 && y >= 0 && x + job.width <= eroded.area.width && y + rows <= eroded.area.height);
    band.lowest = 1e300;
    band.highest = -1e300;
    for (int r = 0; r < rows; ++r)
      QuantizeFixed(eroded.heights.data() + static_cast<size_t>((y + r) * eroded.area.width + x), depth, units,
                    static_cast<size_t>(job.width),
                    worker.samples.data() + static_cast<size_t>(r) * static_cast<size_t>(job.width) * SampleBytes(depth),
                    band);
    return;
  }
  worker.heights.resize(count);
  NoiseBlock(source.noise, static_cast<uint32_t>(job.origin_x), static_cast<uint32_t>(job.origin_y + first_row),
             job.width, rows, worker.scratch, worker.heights.data());
  QuantizeHeights(worker.heights.data(), depth, units, count, worker.samples.data(), band);
}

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
  const BandPlaces places = PlacesOfBands(output);
  const bool in_place = places != BandPlaces::kInOrder;
  const size_t slots_per_thread = SlotsPerThread(job.format, places);
  std::vector<Band> bands(slots_per_thread * static_cast<size_t>(threads) + 1);
  std::vector<Worker> workers(static_cast<size_t>(threads));
  BandChain chain;
  if (places == BandPlaces::kAfterEarlier) {
    chain.offset = BandOffset(output, 0);
    if (chain.offset < 0) return JobEnd::kWriteFailed;
  }

  auto make = [&](int worker_number, size_t slot, size_t piece) {
    Worker& worker = workers[static_cast<size_t>(worker_number)];
    Band& band = bands[slot];
    const int first_row = static_cast<int>(piece) * band_rows;
    band.rows = std::min(band_rows, job.height - first_row);
    EncodedBand& encoded = in_place ? worker.encoded : band.encoded;
    try {
      MakeSamples(source, depth, plan.options.units, job, first_row, band.rows, worker, band);
      EncodeBand(job.format, depth, job.width, band.rows, worker.samples.data(), piece == 0,
                 piece + 1 == pieces, worker.encoder, encoded);
    } catch (const std::bad_alloc&) {
      BreakChain(chain);
      throw;
    }
    band.adler = encoded.adler;
    band.raw_bytes = encoded.raw_bytes;
    off_t offset = 0;
    if (places == BandPlaces::kFixed) band.written = WriteBandAt(output, encoded, BandOffset(output, first_row));
    if (places == BandPlaces::kAfterEarlier)
      band.written = PlaceInChain(chain, piece, encoded.size, offset) && WriteBandAt(output, encoded, offset);
  };
  auto take = [&](size_t slot, size_t) {
    const Band& band = bands[slot];
    if (in_place ? !band.written : !WriteBand(output, band.encoded, band.rows)) return false;
    if (places == BandPlaces::kAfterEarlier) CountBandWritten(output, band.adler, band.raw_bytes);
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
      if (places == BandPlaces::kAfterEarlier && !ContinueAt(output, chain.offset)) return JobEnd::kWriteFailed;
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

}  // namespace

double SampleOfMetres(double metres, Depth depth, const MapUnits& units) {
  if (metres != metres) return HoleSample(depth);
  if (depth == Depth::k32f) return static_cast<float>(metres);
  const double top = depth == Depth::k8 ? 255 : 65535;
  // Sample 0 is the holes' where the map may hold any.
  const double least = units.has_nodata ? 1 : 0;
  return std::clamp(std::floor((metres - units.low) / SampleStep(units, depth) + 0.5), least, top);
}

double SampleOfFixed(int32_t fixed, Depth depth, const MapUnits& units) {
  if (fixed == kFixedHole) return SampleOfMetres(std::numeric_limits<double>::quiet_NaN(), depth, units);
  return SampleOfMetres(fixed / kFixedUnitsPerMetre, depth, units);
}

Map NoiseMap(const Plan& plan, const TerrainNoise& noise, const Area& area) {
  Map map;
  map.width = static_cast<int>(area.width);
  map.height = static_cast<int>(area.height);
  map.depth = plan.options.depth;
  map.units = plan.options.units;
  const size_t row_bytes = static_cast<size_t>(map.width) * SampleBytes(map.depth);
  map.samples.resize(row_bytes * static_cast<size_t>(map.height));
  NoiseScratch scratch;
  std::vector<float> heights(static_cast<size_t>(map.width));
  Band band;
  // World coordinates wrap at 2^32, as the noise does.
  for (int y = 0; y < map.height; ++y) {
    NoiseBlock(noise, static_cast<uint32_t>(area.x), static_cast<uint32_t>(area.y + y), map.width, 1, scratch,
               heights.data());
    QuantizeHeights(heights.data(), map.depth, map.units, heights.size(), map.samples.data() + row_bytes * static_cast<size_t>(y),
                    band);
  }
  return map;
}

ErosionWorld ErodedWorld(const Options& options) {
  const bool endless = (options.one_tile || options.tile_block) && !options.size_given;
  return {!endless, options.width, options.height};
}

ErosionEnd ErodeNoise(const Plan& plan, const Source& source, Progress& progress, FixedArea& eroded) {
  const ErosionWorld world = ErodedWorld(plan.options);
  const Area area = AreaOfJobs(plan.jobs);
  const Area input = ErosionInputArea(world, area, plan.options.erosion);
  ErosionTally tally;
  const MapUnits& units = plan.options.units;
  return ErodeArea(NoiseMap(plan, source.noise, input), input.x, input.y, world, area, {units.cell_size, RowSpacing(units)},
                   plan.options.erosion, plan.options.threads, progress, tally, eroded);
}

JobEnd WriteMap(const Plan& plan, const Source& source, const Job& job, int fd, const std::string& name,
                int library_threads, Progress& progress, Limits& limits) {
  MapOutput output;
  output.format = job.format;
  output.depth = plan.options.depth;
  output.width = job.width;
  output.height = job.height;
  output.file.fd = fd;
  JobEnd end = JobEnd::kWriteFailed;
  try {
    if (BeginMap(output, name, job.origin_x, job.origin_y, library_threads, plan.options.units))
      end = WriteBands(plan, source, job, output, progress, limits);
    if (end == JobEnd::kWriteFailed && output.out_of_memory) end = JobEnd::kOutOfMemory;
  } catch (const std::bad_alloc&) {
    end = JobEnd::kOutOfMemory;
  }
  output.out_of_memory = end == JobEnd::kOutOfMemory;
  ReleaseMap(output);
  // A write that a break interrupted ends as the break.
  if (BreakRequest) end = JobEnd::kStopped;
  DropIoError();
  return end;
}

// What GDAL says while it writes, read from the child's standard error
// until the child ends, and nothing of it shown: true when GDAL could start
// none of its compression threads, on which it would wait for ever, and the
// child was ended. A break ends the child too.
bool GdalStartedNoThreads(pid_t child, int errors) {
  constexpr std::string_view kNoThreads = "CPLCreateJoinableThread() failed";
  std::string said;
  bool no_threads = false;
  for (;;) {
    if (WaitForDescriptor(errors, POLLIN, -1) < 0) {
      if (errno == EINTR && !BreakRequest) continue;
      kill(child, SIGKILL);
      return no_threads;
    }
    char text[512];
    const ssize_t n = read(errors, text, sizeof text);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return no_threads;
    said.append(text, static_cast<size_t>(n));
    if (!no_threads && said.find(kNoThreads) != std::string::npos) {
      no_threads = true;
      kill(child, SIGKILL);
    }
    // Only the end is kept, enough for the line to be found across reads.
    if (said.size() > 4096) said.erase(0, said.size() - kNoThreads.size());
  }
}

JobEnd WriteGeoTiff(const Plan& plan, const Source& source, const Job& job, const std::string& name,
                    Progress& progress, Limits& limits) {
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
    const pid_t child = StartChild();
    if (child < 0) {
      // No process to spare (ulimit -u): GDAL here, on this thread alone,
      // which neither waits for threads nor needs one.
      for (const int fd : {errors[0], errors[1], results[0], results[1]}) close(fd);
      return WriteMap(plan, source, job, -1, name, 1, progress, limits);
    }
    if (child == 0) {
      dup2(errors[1], STDERR_FILENO);
      Progress own_progress = progress;
      Limits own_limits = limits;
      const JobEnd end = WriteMap(plan, source, job, -1, name, gdal_threads, own_progress, own_limits);
      if (WriteFully(results[1], &own_limits, sizeof own_limits) != sizeof own_limits) _exit(1);
      _exit(static_cast<int>(end));
    }
    close(errors[1]);
    close(results[1]);
    const bool no_threads = GdalStartedNoThreads(child, errors[0]);
    close(errors[0]);
    const ChildEnd child_end = WaitForChild(child);
    // A child that was ended leaves its tiled file.
    unlink(GeoTiffTilesName(name).c_str());
    Limits written;
    const bool reported = read(results[0], &written, sizeof written) == sizeof written;
    close(results[0]);
    if (BreakRequest) return JobEnd::kStopped;
    if (no_threads && gdal_threads > 1) {
      gdal_threads = 1;
      continue;
    }
    if (!child_end.exited) return JobEnd::kWriteFailed;
    const int code = child_end.code;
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

