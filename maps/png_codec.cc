// PNG maps: gray, 8 or 16 bits, written a band of rows at a time as one
// deflate stream of stored blocks, each band its own IDAT chunk, and read
// with every chunk's CRC checked; a world file places one for GDAL.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "kit/bytes.h"
#include "kit/ordered_work.h"
#include "kit/output_file.h"
#include "kit/quiet_png.h"
#include "maps/huffman_block.h"
#include "maps/map_codec.h"
#include "maps/png_reader.h"

namespace {

// The zlib stream's two header bytes: deflate with a 32 KiB window, no
// dictionary, compressed for speed.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// Filter type Sub: each byte less the same byte of the sample to its left.
// Smooth terrain leaves small numbers, and each row stands alone, so any
// band can be filtered without its neighbours.
constexpr uint8_t kPngFilterSub = 1;

void FilterRows(Depth depth, int width, int rows, const uint8_t* samples, uint8_t* out) {
  const size_t bytes_per_sample = SampleBytes(depth);
  const size_t row_bytes = static_cast<size_t>(width) * bytes_per_sample;
  for (int r = 0; r < rows; ++r) {
    uint8_t* const line = out + static_cast<size_t>(r) * (row_bytes + 1);
    line[0] = kPngFilterSub;
    uint8_t* const data = line + 1;
    if (depth == Depth::k8) {
      const uint8_t* const in = samples + static_cast<size_t>(r) * row_bytes;
      data[0] = in[0];
      for (size_t x = 1; x < row_bytes; ++x) data[x] = static_cast<uint8_t>(in[x] - in[x - 1]);
    } else {
      const uint16_t* const in = reinterpret_cast<const uint16_t*>(samples) + static_cast<size_t>(r) * width;
      uint16_t left = 0;
      for (int x = 0; x < width; ++x) {
        const uint16_t value = in[x];
        // Big-endian, the PNG order, and the difference byte by byte.
        data[2 * x] = static_cast<uint8_t>((value >> 8) - (left >> 8));
        data[2 * x + 1] = static_cast<uint8_t>((value & 0xFF) - (left & 0xFF));
        left = value;
      }
    }
  }
}

// A PNG chunk is its data's length, its type, the data and the CRC-32 of
// type and data.
constexpr size_t kChunkFrame = 8;
constexpr size_t kChunkCrc = 4;
void FrameChunk(uint8_t* chunk, size_t length) {
  StoreBig32(chunk, static_cast<uint32_t>(length));
  std::memcpy(chunk + 4, "IDAT", 4);
  StoreBig32(chunk + kChunkFrame + length,
             static_cast<uint32_t>(crc32_z(0, chunk + 4, 4 + length)));
}

void EncodePng(Depth depth, int width, int rows, const uint8_t* samples, bool first, bool last,
               BandEncoder& encoder, EncodedBand& band) {
  const size_t row_bytes = static_cast<size_t>(width) * SampleBytes(depth) + 1;
  const size_t raw_bytes = row_bytes * static_cast<size_t>(rows);
  if (encoder.filtered.size() < raw_bytes) encoder.filtered.resize(raw_bytes);
  FilterRows(depth, width, rows, samples, encoder.filtered.data());
  band.raw_bytes = raw_bytes;
  band.adler = adler32_z(1, encoder.filtered.data(), raw_bytes);

  // Each band is one deflate block ending on a byte boundary, the last one
  // ending the stream: one after the other they are the map's one stream.
  // The band goes out as one IDAT chunk, framed here so that its CRC is
  // computed on this thread too.
  const size_t header = kChunkFrame + (first ? sizeof kZlibHeader : 0);
  uint8_t* const out = BandRoom(band, header + LiteralBlockBound(raw_bytes) + kChunkCrc);
  if (first) std::memcpy(out + kChunkFrame, kZlibHeader, sizeof kZlibHeader);
  const size_t data_end = header + DeflateLiterals(encoder.filtered.data(), raw_bytes, last, out + header);
  band.size = data_end + kChunkCrc;
  FrameChunk(out, data_end - kChunkFrame);
}

void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  BlockFile& file = *static_cast<BlockFile*>(png_get_io_ptr(png));
  BlockWrite(file, data, length);
  if (PendingIoError != 0) png_error(png, "write");
}
void OnPngFlush(png_structp) {}

// libpng's writer of the output, and what it keeps of the picture.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

PngWriter& WriterOf(MapOutput& output) { return *static_cast<PngWriter*>(output.state); }

void ReleasePng(MapOutput& output, MapEnd) {
  PngWriter* const writer = static_cast<PngWriter*>(output.state);
  if (writer == nullptr) return;
  if (writer->png != nullptr) png_destroy_write_struct(&writer->png, &writer->info);
  delete writer;
  output.state = nullptr;
}

bool WritePngChunk(MapOutput& output, const char* type, const uint8_t* data, size_t length) {
  png_structp png = WriterOf(output).png;
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_chunk(png, reinterpret_cast<png_const_bytep>(type), data, length);
  return true;
}

MapEnd BeginPng(MapOutput& output, const std::string&, int64_t, int64_t, int, const MapUnits& units) {
  PngWriter* const writer = new (std::nothrow) PngWriter;
  if (writer == nullptr) return MapEnd::kOutOfMemory;
  output.state = writer;
  png_structp png = NewQuietPngWriter();
  if (png == nullptr) return MapEnd::kOutOfMemory;
  writer->png = png;
  png_infop info = png_create_info_struct(png);
  writer->info = info;
  if (info == nullptr) return MapEnd::kOutOfMemory;
  if (setjmp(png_jmpbuf(png))) return MapEnd::kFailed;
  png_set_write_fn(png, &output.file, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(output.width), static_cast<png_uint_32>(output.height),
               output.depth == Depth::k8 ? 8 : 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Holes are the one transparent gray, which GDAL reads as the nodata.
  if (units.has_nodata) {
    png_color_16 hole{};
    png_set_tRNS(png, info, nullptr, 0, &hole);
  }
  png_write_info(png, info);
  return MapEnd::kDone;
}

MapEnd WritePngBand(MapOutput& output, const EncodedBand& band, int) {
  BlockWrite(output.file, band.room.get(), band.size);
  CountBandWritten(output, band.adler, band.raw_bytes);
  return MapEnd::kDone;
}

MapEnd EndPng(MapOutput& output) {
  uint8_t trailer[4];
  StoreBig32(trailer, static_cast<uint32_t>(output.adler));
  const bool written = WritePngChunk(output, "IDAT", trailer, sizeof trailer) &&
                       WritePngChunk(output, "IEND", nullptr, 0);
  ReleasePng(output, MapEnd::kDone);
  return TakeIoError() == 0 && written ? MapEnd::kDone : MapEnd::kFailed;
}

// A world file: the pixel size and the centre of the top-left sample.
std::string WorldFileText(int, int, SamplePlace place, const MapUnits& units) {
  std::string text;
  for (const double value : {units.cell_size, 0.0, 0.0, -RowSpacing(units), place.x, place.y})
    text += ShortestReal(value) + "\n";
  return text;
}

std::string_view PngFitProblem(Depth depth, int, int) {
  return depth == Depth::k32f ? "A .png file holds depth 8 or 16, not 32f!" : std::string_view{};
}

// A PNG's transparent gray is its holes, as GDAL takes it.
void TakeTransparent(const PngRows& rows, MapUnits& units) {
  if (rows.transparent < 0) return;
  units.has_nodata = true;
  units.nodata = rows.transparent;
}

// Gray PNGs of 8 or 16 bits, every chunk's CRC checked and every row read,
// from the file as the rows need it: the file is never in memory beside
// the map. A stream in pieces, as the library writes it, is inflated on
// the threads into the map's room, and its rows unfiltered there.
ReadEnd DecodePng(int fd, int threads, Map& map) {
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return ReadEnd::kCannotOpen;
  PngRows rows;
  bool read = BeginPngRowsOfFile(rows, fd) && rows.gray && rows.width >= 2 && rows.height >= 2 &&
              rows.width <= kMaxMapSide && rows.height <= kMaxMapSide;
  if (read) {
    const Depth depth = rows.bits == 16 ? Depth::k16 : Depth::k8;
    read = ReadPngImageInPieces(rows, WorkerThreads(threads), map.samples);
    if (read) {
      map.width = rows.width;
      map.height = rows.height;
      map.depth = depth;
    } else {
      AllocateMap(map, rows.width, rows.height, depth);
      read = ReadPngImage(rows, map.samples.data()) && EndPngRows(rows);
    }
    TakeTransparent(rows, map.units);
  }
  FreePngRows(rows);
  return read ? TakeHoles(map) : ReadEnd::kDamaged;
}

ReadEnd ReadPng(const std::string& name, const ReadHints& hints, Map& map) {
  BlockFile file;
  OpenFile(file, name, kOpenReadOnly);
  if (TakeIoError() != 0) return ReadEnd::kCannotOpen;
  const ReadEnd end = DecodePng(file.fd, hints.threads, map);
  CloseFile(file);
  DropIoError();
  return end;
}

// A gray PNG of one pass, read from its file and narrowed a row at a time.
ReadEnd NarrowPng(int fd, int width, Map& map) {
  PngRows rows;
  bool read = BeginPngRowsOfFile(rows, fd) && rows.gray && rows.passes == 1 && rows.width >= 2 && rows.height >= 2 &&
              rows.width <= kMaxMapSide && rows.height <= kMaxMapSide;
  if (read) {
    const Depth depth = rows.bits == 16 ? Depth::k16 : Depth::k8;
    TakeTransparent(rows, map.units);
    Narrowing narrowing = StartNarrowing(rows.width, rows.height, width, map.units);
    for (int y = 0; read && y < rows.height; ++y) {
      read = NextPngRow(rows);
      if (read) AddRow(narrowing, y, rows.row.data(), depth);
    }
    read = read && EndPngRows(rows);
    if (read) FinishNarrowing(narrowing, depth, map);
  }
  FreePngRows(rows);
  return read ? TakeHoles(map) : ReadEnd::kDamaged;
}

ReadEnd ReadPngNarrowed(const std::string& name, const ReadHints& hints, int width, Map& map) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadEnd::kCannotOpen;
  const ReadEnd end = NarrowPng(fd, width, map);
  // An interlaced picture comes in passes over the whole: it is read
  // whole, then narrowed.
  bool one_pass = true;
  if (end != ReadEnd::kRead) {
    PngRows header;
    one_pass = lseek(fd, 0, SEEK_SET) == 0 && BeginPngRowsOfFile(header, fd) && header.passes == 1;
    FreePngRows(header);
  }
  close(fd);
  if (one_pass) return end;
  return ReadWholeNarrowed(name, MapFormat::kPng, hints, width, map);
}

}  // namespace

extern const MapCodec kPngCodec = {
    .endings = {".png", ""},
    .default_depth = Depth::k16,
    .tile = true,
    .places = BandPlaces::kAfterEarlier,
    .fit_problem = PngFitProblem,
    .encode_band = EncodePng,
    .begin = BeginPng,
    .write_band = WritePngBand,
    .end = EndPng,
    .release = ReleasePng,
    .placement_ending = "pgw",
    .placement_text = WorldFileText,
    .read = ReadPng,
    .read_narrowed = ReadPngNarrowed,
};
