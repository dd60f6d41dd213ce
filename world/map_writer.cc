#include "world/map_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/break_request.h"
#include "kit/child_process.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/ordered_work.h"

namespace {

// A map's writing step that did not end done, as the job's end.
JobEnd JobEndOfFailed(MapEnd end) {
  return end == MapEnd::kOutOfMemory ? JobEnd::kOutOfMemory : JobEnd::kWriteFailed;
}

// A band of rows holds about this many samples: small enough that the bands
// waiting to be written cost little memory, large enough that each costs
// little to hand over.
constexpr size_t kBandSamples = size_t{1} << 16;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct Band {
  EncodedBand encoded;  // the band's bytes while it waits to be written
  int rows = 0;
  bool written = false;
  bool left = false;    // a PNG band the caller writes, coded before those before it were sized
  Limits limits;
  uLong adler = 1;      // a PNG band's, counted in order once written
  size_t raw_bytes = 0;
};

// Where each PNG band goes: right after the bands before it. A band coded
// before those are sized is left for the caller to write, and the thread
// that sizes the band before gives it its place. No worker waits for
// another, which one thread that the system holds back would make them all
// do.
struct BandChain {
  struct Left {
    size_t piece = SIZE_MAX;
    size_t size = 0;
    off_t offset = 0;
  };
  std::mutex mutex;
  size_t next = 0;          // the next band to be given its place
  off_t offset = 0;         // and that place
  std::vector<Left> left;   // by piece, modulo its size: more than the pieces made at once
  // The rooms of left bands once written, for the workers to code in
  // again: as many rooms as bands left at once, not one a slot.
  std::vector<EncodedBand> rooms;
};

// The place of band piece, of size bytes, when those before it are sized;
// else false, and the band is left to be placed. Left bands after it get
// theirs.
bool PlaceInChain(BandChain& chain, size_t piece, size_t size, off_t& offset) {
  const size_t n = chain.left.size();
  std::lock_guard<std::mutex> lock(chain.mutex);
  if (chain.next != piece) {
    chain.left[piece % n].piece = piece;
    chain.left[piece % n].size = size;
    return false;
  }
  offset = chain.offset;
  chain.offset += static_cast<off_t>(size);
  for (++chain.next; chain.left[chain.next % n].piece == chain.next; ++chain.next) {
    BandChain::Left& band = chain.left[chain.next % n];
    band.offset = chain.offset;
    chain.offset += static_cast<off_t>(band.size);
  }
  return true;
}

// The worker's band left in its slot; the worker's room for its next band is
// one given back, if any.
void LeaveBand(BandChain& chain, EncodedBand& coded, EncodedBand& slot) {
  std::swap(slot, coded);
  std::lock_guard<std::mutex> lock(chain.mutex);
  if (coded.capacity != 0 || chain.rooms.empty()) return;
  coded = std::move(chain.rooms.back());
  chain.rooms.pop_back();
}

void GiveBackRoom(BandChain& chain, EncodedBand& room) {
  std::lock_guard<std::mutex> lock(chain.mutex);
  chain.rooms.push_back(std::move(room));
  room = EncodedBand{};
}

struct Worker {
  SampleScratch scratch;
  std::vector<uint8_t> samples;
  BandEncoder encoder;
  EncodedBand encoded;
};

// Bands made ahead of the one the file waits for, a thread: enough that a
// thread the system holds back for a few milliseconds holds the others back
// little. Where a raw map's workers write the bands themselves, a waiting
// band is only its few numbers; GDAL, which compresses on threads of its
// own, is what a GeoTIFF waits for, not the bands.
size_t SlotsPerThread(MapFormat format, BandPlaces places) {
  if (places == BandPlaces::kFixed) return 64;
  return format == MapFormat::kGeoTiff ? 4 : 16;
}

// The map's bands, made on every thread and written in order into output,
// which is begun.
JobEnd WriteBands(const Plan& plan, const Source& source, const Job& job, MapOutput& output, Progress& progress,
                  Limits& limits) {
  const int threads = plan.options.threads;
  const Depth depth = plan.options.depth;
  assert(threads >= 1 && job.width >= 1 && job.height >= 1);
  assert(output.format == job.format && output.width == job.width && output.height == job.height);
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
    chain.left.resize(bands.size());
    chain.rooms.reserve(bands.size() + workers.size());
  }

  auto make = [&](int worker_number, size_t slot, size_t piece) {
    Worker& worker = workers[static_cast<size_t>(worker_number)];
    Band& band = bands[slot];
    const int first_row = static_cast<int>(piece) * band_rows;
    band.rows = std::min(band_rows, job.height - first_row);
    EncodedBand& encoded = in_place ? worker.encoded : band.encoded;
    MakeSamples(source, depth, plan.options.units, job, first_row, band.rows, worker.scratch, worker.samples,
                band.limits);
    EncodeBand(job.format, depth, job.width, band.rows, worker.samples.data(), piece == 0, piece + 1 == pieces,
               worker.encoder, encoded);
    band.adler = encoded.adler;
    band.raw_bytes = encoded.raw_bytes;
    if (places == BandPlaces::kFixed) band.written = WriteBandAt(output, encoded, BandOffset(output, first_row));
    if (places == BandPlaces::kAfterEarlier) {
      off_t offset = 0;
      band.left = !PlaceInChain(chain, piece, encoded.size, offset);
      if (band.left) LeaveBand(chain, worker.encoded, band.encoded);
      if (!band.left) band.written = WriteBandAt(output, encoded, offset);
    }
  };
  MapEnd written = MapEnd::kDone;  // of the last band written here
  auto take = [&](size_t slot, size_t piece) {
    Band& band = bands[slot];
    // The bands come in order, each its share of the rows.
    assert(band.rows == std::min(band_rows, job.height - static_cast<int>(piece) * band_rows));
    if (!in_place) written = WriteBand(output, band.encoded, band.rows);
    // Placed by then: the bands before it are all made.
    if (band.left) {
      band.written = WriteBandAt(output, band.encoded, chain.left[piece % chain.left.size()].offset);
      GiveBackRoom(chain, band.encoded);
      band.left = false;
    }
    if (in_place ? !band.written : written != MapEnd::kDone) return false;
    if (places == BandPlaces::kAfterEarlier) CountBandWritten(output, band.adler, band.raw_bytes);
    limits.lowest = std::min(limits.lowest, band.limits.lowest);
    limits.highest = std::max(limits.highest, band.limits.highest);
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
      written = EndMap(output);
      if (written == MapEnd::kDone) return JobEnd::kDone;
      [[fallthrough]];
    case WorkEnd::kRefused:
      return JobEndOfFailed(written);
    case WorkEnd::kStopped:
      return JobEnd::kStopped;
    case WorkEnd::kOutOfMemory:
      return JobEnd::kOutOfMemory;
  }
  return JobEnd::kWriteFailed;
}

}  // namespace

std::string_view JobEndMessage(JobEnd end) {
  switch (end) {
    case JobEnd::kOutOfMemory:
      return "Not enough memory!";
    case JobEnd::kCannotOpen:
      return "Error opening output file!";
    case JobEnd::kDone:
      return {};
    case JobEnd::kWriteFailed:
    case JobEnd::kStopped:
      break;
  }
  return "Error writing output file!";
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
    const MapEnd begun = BeginMap(output, name, job.origin_x, job.origin_y, library_threads, plan.options.units);
    if (begun == MapEnd::kDone) end = WriteBands(plan, source, job, output, progress, limits);
    if (begun != MapEnd::kDone) end = JobEndOfFailed(begun);
  } catch (const std::bad_alloc&) {
    end = JobEnd::kOutOfMemory;
  }
  ReleaseMap(output, end == JobEnd::kOutOfMemory ? MapEnd::kOutOfMemory : MapEnd::kFailed);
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

