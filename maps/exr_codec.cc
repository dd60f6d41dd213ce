// OpenEXR maps: one float channel of heights in metres, written through
// exr_file's writer and read whole or narrowed a band of rows at a time.
#include <unistd.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <algorithm>
#include <exception>
#include <new>

#include "kit/ordered_work.h"
#include "maps/exr_file.h"
#include "maps/map_codec.h"

namespace {

// Writing and reading here meet in the table at the end, through which the functions are reached.
// A write passes one ExrWriter from begin to write_band to end as the raw pointer in output.state;
// end or release takes it back and destroys it. Both reads go through DecodeExr, which fills the
// map directly when it is read whole, and otherwise passes bands of about this many bytes to the
// narrowing.
constexpr size_t kExrBandBytes = 32 << 20;

// An empty answer means the depth fits; the map's size is not looked at.
std::string_view ExrFitProblem(Depth depth, int, int) {
  return depth != Depth::k32f ? "A .exr file holds depth 32f only!" : std::string_view{};
}

MapEnd BeginExrMap(MapOutput& output, const std::string& name, int64_t, int64_t, int threads, const MapUnits&) {
  output.name = name;
  // release() gives up the unique_ptr's ownership, so from here the writer lives until EndExrMap
  // or ReleaseExr wraps the pointer again.
  output.state = BeginExr(name, output.width, output.height, threads).release();
  return output.state != nullptr ? MapEnd::kDone : MapEnd::kFailed;
}

MapEnd WriteExrBand(MapOutput& output, const EncodedBand& band, int rows) {
  return WriteExrRows(*static_cast<ExrWriter*>(output.state), reinterpret_cast<const float*>(band.room.get()), rows)
             ? MapEnd::kDone
             : MapEnd::kFailed;
}

MapEnd EndExrMap(MapOutput& output) {
  // Owned again from here, the writer is destroyed whether or not EndExr succeeds; clearing the
  // state keeps a later release from deleting it twice.
  ExrOutput exr(static_cast<ExrWriter*>(output.state));
  output.state = nullptr;
  return EndExr(exr, output.name) ? MapEnd::kDone : MapEnd::kFailed;
}

// Rows still gathered in the writer are dropped, not written. A null state, as after EndExrMap, is
// harmless.
void ReleaseExr(MapOutput& output, MapEnd) {
  ExrOutput exr(static_cast<ExrWriter*>(output.state));
  output.state = nullptr;
}

// An EXR's channel of heights, whole, or narrowed narrow_width samples wide
// as its rows are read a band at a time (0: whole).
ReadEnd DecodeExr(const std::string& name, int narrow_width, Map& map) {
  // OpenEXR's exceptions all end as kDamaged below, so an unreadable file is told apart first.
  if (access(name.c_str(), R_OK) != 0) return ReadEnd::kCannotOpen;
  try {
    UseExrThreads(CoreCount());
    Imf::InputFile file(name.c_str());
    if (!file.isComplete()) return ReadEnd::kDamaged;
    const Imf::Header& header = file.header();
    const char* const channel = header.channels().findChannel("Y") != nullptr ? "Y" : "R";
    if (header.channels().findChannel(channel) == nullptr) return ReadEnd::kDamaged;
    // The window's corners are inclusive and need not start at 0: x from -2 to 5 is 8 samples.
    const Imath::Box2i window = header.dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    if (width < 2 || height < 2 || width > kMaxMapSide || height > kMaxMapSide) return ReadEnd::kDamaged;
    // With 4096 samples a row takes 16384 bytes, so a band holds 2048 rows.
    const size_t row_bytes = sizeof(float) * static_cast<size_t>(width);
    // Bands of many blocks, which OpenEXR decompresses on every core.
    const int band_rows = narrow_width == 0 ? height : std::max(1, static_cast<int>(kExrBandBytes / row_bytes));
    std::vector<uint8_t> band;
    uint8_t* rows;
    if (narrow_width == 0) {
      AllocateMap(map, width, height, Depth::k32f);
      rows = map.samples.data();
    } else {
      band.resize(row_bytes * static_cast<size_t>(band_rows));
      rows = band.data();
    }
    Narrowing narrowing;
    if (narrow_width != 0) narrowing = StartNarrowing(width, height, narrow_width, map.units);
    for (int top = 0; top < height; top += band_rows) {
      const int count = std::min(band_rows, height - top);
      // The frame buffer is addressed by the file's own coordinates.
      const intptr_t origin = -static_cast<intptr_t>(sizeof(float)) * window.min.x -
                              static_cast<intptr_t>(row_bytes) * (window.min.y + top);
      // For a window starting at (10, 20) and 100 samples wide, the first origin is -40 - 400 * 20
      // = -8040, which puts that sample at byte 0 of rows. The origin moves with top, so each band
      // needs its own frame.
      Imf::FrameBuffer frame;
      frame.insert(channel,
                   Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(reinterpret_cast<intptr_t>(rows) + origin),
                              sizeof(float), row_bytes));
      file.setFrameBuffer(frame);
      // Both row numbers are inclusive.
      file.readPixels(window.min.y + top, window.min.y + top + count - 1);
      if (narrow_width != 0)
        for (int r = 0; r < count; ++r) AddRow(narrowing, top + r, rows + row_bytes * static_cast<size_t>(r), Depth::k32f);
    }
    if (narrow_width != 0) FinishNarrowing(narrowing, Depth::k32f, map);
    return TakeHoles(map);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it has to be caught first.
    return ReadEnd::kOutOfMemory;
  } catch (const std::exception&) {
    return ReadEnd::kDamaged;
  }
}

ReadEnd ReadExr(const std::string& name, const ReadHints&, Map& map) { return DecodeExr(name, 0, map); }

ReadEnd ReadExrNarrowed(const std::string& name, const ReadHints&, int width, Map& map) {
  return DecodeExr(name, width, map);
}

}  // namespace

// Without extern a const at namespace scope could be private to its source file.
extern const MapCodec kExrCodec = {
    .endings = {".exr", ""},
    .default_depth = Depth::k32f,
    .tile = true,
    .by_name = true,
    .fit_problem = ExrFitProblem,
    .encode_band = CopyBand,
    .begin = BeginExrMap,
    .write_band = WriteExrBand,
    .end = EndExrMap,
    .release = ReleaseExr,
    .read = ReadExr,
    .read_narrowed = ReadExrNarrowed,
};
