/*
 * Carries a map from samples to file through its format's codec, after a few ready-made steps for
 * codecs whose file is the samples alone. BeginMap resets the running checksum and row count,
 * bands are encoded and written, and EndMap finishes. Bands go through WriteBand in order or,
 * where PlacesOfBands allows, through WriteBandAt, after which CountBandWritten and ContinueAt
 * bring the output up to date before EndMap.
 */
#include "maps/map_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>

#include "kit/output_file.h"
#include "maps/map_codec.h"

uint8_t* BandRoom(EncodedBand& band, size_t bytes) {
  // Room only grows, so a band used again for no more bytes allocates nothing.
  if (band.capacity < bytes) {
    band.room.reset(new uint8_t[bytes]);
    band.capacity = bytes;
  }
  return band.room.get();
}

void CopyBand(Depth depth, int width, int rows, const uint8_t* samples, bool, bool, BandEncoder&,
              EncodedBand& band) {
  band.size = static_cast<size_t>(width) * static_cast<size_t>(rows) * SampleBytes(depth);
  std::memcpy(BandRoom(band, band.size), samples, band.size);
}

MapEnd BeginInFile(MapOutput&, const std::string&, int64_t, int64_t, int, const MapUnits&) { return MapEnd::kDone; }

MapEnd WriteBandToFile(MapOutput& output, const EncodedBand& band, int) {
  // A failed write is not reported here: WriteBand takes the pending I/O error after this returns.
  BlockWrite(output.file, band.room.get(), band.size);
  return MapEnd::kDone;
}

MapEnd EndInFile(MapOutput&) { return TakeIoError() == 0 ? MapEnd::kDone : MapEnd::kFailed; }

void EncodeBand(MapFormat format, Depth depth, int width, int rows, const uint8_t* samples,
                bool first, bool last, BandEncoder& encoder, EncodedBand& band) {
  assert(format.codec != nullptr && width >= 1 && rows >= 1 && samples != nullptr);
  format.codec->encode_band(depth, width, rows, samples, first, last, encoder, band);
}

MapEnd BeginMap(MapOutput& output, const std::string& name, int64_t origin_x, int64_t origin_y,
                int threads, const MapUnits& units) {
  assert(output.format.codec != nullptr && output.width >= 1 && output.height >= 1);
  // 1 is the Adler-32 of no bytes, from which CountBandWritten combines onward.
  output.adler = 1;
  output.next_row = 0;
  return output.format.codec->begin(output, name, origin_x, origin_y, threads, units);
}

MapEnd WriteBand(MapOutput& output, const EncodedBand& band, int rows) {
  // A band past the map's last row would write outside it.
  assert(rows >= 1 && output.next_row + rows <= output.height);
  const MapEnd end = output.format.codec->write_band(output, band, rows);
  output.next_row += rows;
  const bool system_refused = TakeIoError() != 0;
  // Lack of memory outranks a refused write, which otherwise turns even kDone into kFailed.
  if (end == MapEnd::kOutOfMemory) return end;
  return system_refused ? MapEnd::kFailed : end;
}

BandPlaces PlacesOfBands(const MapOutput& output) {
  struct stat info;
  // When fstat fails, the bands go in order too.
  if (fstat(output.file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return BandPlaces::kInOrder;
  return output.format.codec->places;
}

off_t BandOffset(const MapOutput& output, int first_row) {
  // Seeking by 0 only asks for the current position; first_row plays no part.
  if (output.format.codec->places == BandPlaces::kAfterEarlier) return lseek(output.file.fd, 0, SEEK_CUR);
  const size_t row_bytes = static_cast<size_t>(output.width) * SampleBytes(output.depth);
  // At width 320 and depth 8, row 50 starts at byte 320 x 50 = 16000.
  return static_cast<off_t>(row_bytes * static_cast<size_t>(first_row));
}

bool WriteBandAt(const MapOutput& output, const EncodedBand& band, off_t offset) {
  return WriteAllAt(output.file.fd, band.room.get(), band.size, offset);
}

void CountBandWritten(MapOutput& output, uLong adler, size_t raw_bytes) {
  // Combining depends on order: raw_bytes must be the length of the rows that adler covers, and
  // they must directly follow those already counted.
  output.adler = adler32_combine(output.adler, adler, static_cast<z_off_t>(raw_bytes));
}

bool ContinueAt(MapOutput& output, off_t end) { return lseek(output.file.fd, end, SEEK_SET) == end; }

MapEnd EndMap(MapOutput& output) { return output.format.codec->end(output); }

void ReleaseMap(MapOutput& output, MapEnd end) {
  if (output.format.codec->release != nullptr) output.format.codec->release(output, end);
}

std::string PlacementName(const std::string& name, MapFormat format) {
  const std::string_view lower = format.codec->placement_ending;
  if (lower.empty()) return {};
  // The ending's letters give the case: .PNG, .R16.
  bool upper = false;
  // The name must have at least three characters, or the subtraction wraps. One capital is enough:
  // map.Png with pgw gives map.PGW.
  for (size_t i = name.size() - 3; i < name.size(); ++i) upper = upper || (name[i] >= 'A' && name[i] <= 'Z');
  std::string ending(lower);
  if (upper)
    for (char& c : ending) c = static_cast<char>(c - 'a' + 'A');
  return name.substr(0, name.size() - 3) + ending;
}

std::string PlacementText(MapFormat format, int width, int height, int64_t column, int64_t row,
                          const MapUnits& units) {
  assert(format.codec->placement_text != nullptr);
  return format.codec->placement_text(width, height, PlaceOfSample(units, column, row), units);
}
