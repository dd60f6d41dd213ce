#include "maps/png_reader.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csetjmp>
#include <cstring>

#include "kit/bytes.h"
#include "kit/ordered_work.h"
#include "kit/output_file.h"
#include "kit/quiet_png.h"

namespace {

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  PngRows& rows = *static_cast<PngRows*>(png_get_io_ptr(png));
  if (rows.fd >= 0) {
    // png_error does not return, so rows.at moves only past bytes that were delivered.
    if (ReadAllAt(rows.fd, data, length, static_cast<off_t>(rows.at)) != length) png_error(png, "cut off");
  } else {
    // rows.at never exceeds the size, so the subtraction cannot wrap.
    if (rows.bytes.size() - rows.at < length) png_error(png, "cut off");
    std::memcpy(data, rows.bytes.data() + rows.at, length);
  }
  rows.at += length;
}

constexpr size_t kChunkHead = 8;  // the data's length, the type
constexpr size_t kChunkCrc = 4;
// The bytes a sync flush ends with: an empty stored block.
constexpr uint8_t kSyncEnd[4] = {0x00, 0x00, 0xFF, 0xFF};
// Where no piece has ended within this much of the stream, it is taken to
// be one piece, for libpng.
constexpr uint64_t kMostBeforeFirstCut = uint64_t{64} << 20;
// Pieces of about the stream's bytes over this many a thread, and no
// smaller than kLeastPieceBytes, share the work out evenly.
constexpr uint64_t kPiecesPerThread = 4;
constexpr uint64_t kLeastPieceBytes = 64 << 10;

// An IDAT chunk: where its data begins in the file, and its length.
struct DataChunk {
  uint64_t at;
  uint32_t length;
};

// The chunks [first, end) inflated as one, from byte `skip` of the first
// one's data, and what came out of them.
struct StreamPiece {
  size_t first = 0, end = 0;
  size_t skip = 0;
  size_t at = 0;           // where its bytes are put in the stream
  size_t made = 0;         // bytes inflated
  bool placed = false;     // all of them put there
  uLong adler = 0;
  bool read = false;       // every CRC held and the bytes inflated
  bool cut = false;        // every byte taken, ending where a block begins on a byte boundary
  bool last = false;       // the final block ended in it
  uint8_t check[4] = {};   // then the stream's check after it
  size_t check_bytes = 0;
};

struct Inflater {
  z_stream stream{};
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream); }
};

// The bytes a worker inflates with: the chunks read, and where the bytes
// beyond a piece's room go to be counted.
struct InflateRoom {
  std::vector<uint8_t> chunks;
  std::vector<uint8_t> beyond;
};

// Inflates the piece from the file into place, `room` bytes there, the
// rest counted and checked but not kept.
void InflatePiece(int fd, const std::vector<DataChunk>& chunks, uint8_t* place, size_t room, StreamPiece& piece,
                  InflateRoom& work) {
  const DataChunk& first = chunks[piece.first];
  const DataChunk& end = chunks[piece.end - 1];
  const uint64_t from = first.at - 4;
  const size_t size = static_cast<size_t>(end.at + end.length + kChunkCrc - from);
  piece.made = 0;
  piece.last = false;
  piece.check_bytes = 0;
  piece.adler = adler32_z(0, nullptr, 0);
  work.chunks.resize(size);
  work.beyond.resize(64 << 10);
  if (ReadAllAt(fd, work.chunks.data(), size, static_cast<off_t>(from)) != size) return;
  Inflater inflater;
  z_stream& stream = inflater.stream;
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  bool failed = false;
  int state = 0;
  for (size_t c = piece.first; c < piece.end && !failed; ++c) {
    const uint8_t* const type = work.chunks.data() + (chunks[c].at - 4 - from);
    const uint32_t length = chunks[c].length;
    if (crc32_z(0, type, 4 + size_t{length}) != LoadBig32(type + 4 + length)) {
      failed = true;
      break;
    }
    const size_t skip = c == piece.first ? piece.skip : 0;
    const uint8_t* data = type + 4 + skip;
    size_t left = length - skip;
    if (piece.last) {
      // After the final block, only the check.
      failed = piece.check_bytes + left > sizeof piece.check;
      if (!failed) std::memcpy(piece.check + piece.check_bytes, data, left);
      piece.check_bytes += left;
      continue;
    }
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(left);
    for (;;) {
      uint8_t* const out = piece.made < room ? place + piece.made : work.beyond.data();
      stream.next_out = out;
      stream.avail_out = static_cast<uInt>(
          piece.made < room ? std::min<size_t>(room - piece.made, UINT_MAX) : work.beyond.size());
      const uInt offered = stream.avail_in;
      const int result = inflate(&stream, Z_NO_FLUSH);
      const size_t count = static_cast<size_t>(stream.next_out - out);
      // A call that moves nothing says nothing of where the stream stands.
      if (count != 0 || stream.avail_in != offered) state = stream.data_type;
      piece.adler = adler32_z(piece.adler, out, count);
      piece.made += count;
      if (result == Z_STREAM_END) {
        piece.last = true;
        left = stream.avail_in;
        failed = left > sizeof piece.check;
        if (!failed) std::memcpy(piece.check, stream.next_in, left);
        piece.check_bytes = left;
        break;
      }
      if (result != Z_OK && result != Z_BUF_ERROR) {
        failed = true;
        break;
      }
      // Room left over with the input all taken: all that it makes is out.
      if (stream.avail_in == 0 && stream.avail_out != 0) break;
    }
  }
  // Exactly at a block's beginning: no bits of a byte left, not within the
  // final block.
  piece.cut = !piece.last && state == 128;
  piece.read = !failed;
  piece.placed = piece.read && piece.made == room;
}

// Large pages for a large buffer about to be filled: a fault for each 2 MiB
// instead of each 4 KiB, where the system has them.
void AdviseHugePages(uint8_t* start, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The row's bytes before the filter of its type, from the one above (zeros
// over the first row); false for a type there is not.
bool Unfilter(uint8_t type, size_t step, const uint8_t* in, const uint8_t* above, uint8_t* row, size_t bytes) {
  switch (type) {
    case 0: std::memcpy(row, in, bytes); return true;
    case 1: {
      // The sums to the left kept in registers, not read back from the row.
      uint8_t high = 0, low = 0;
      if (step == 1) {
        for (size_t i = 0; i < bytes; ++i) row[i] = low = static_cast<uint8_t>(low + in[i]);
        return true;
      }
      for (size_t i = 0; i + 1 < bytes; i += 2) {
        row[i] = high = static_cast<uint8_t>(high + in[i]);
        row[i + 1] = low = static_cast<uint8_t>(low + in[i + 1]);
      }
      return true;
    }
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(in[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<uint8_t>(in[i] + (((i >= step ? row[i - step] : 0) + above[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < bytes; ++i)
        row[i] = static_cast<uint8_t>(
            in[i] + (i >= step ? Paeth(row[i - step], above[i], above[i - step]) : Paeth(0, above[i], 0)));
      return true;
    default: return false;
  }
}

}  // namespace

bool BeginPngRowsOfFile(PngRows& rows, int fd) {
  rows.fd = fd;
  return BeginPngRows(rows, {});
}

bool BeginPngRows(PngRows& rows, std::string_view bytes) {
  rows.bytes = bytes;
  rows.at = 0;
  rows.png = NewQuietPngReader();
  if (rows.png == nullptr) return false;
  rows.info = png_create_info_struct(rows.png);
  if (rows.info == nullptr) return false;
  if (setjmp(png_jmpbuf(rows.png))) return false;
  // By default libpng skips an ancillary chunk whose CRC fails and only
  // warns of damage it calls benign, such as a bad check of the image data.
  png_set_crc_action(rows.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(rows.png, 0);
  png_set_read_fn(rows.png, &rows, OnPngRead);
  png_read_info(rows.png, rows.info);
  const int bits = png_get_bit_depth(rows.png, rows.info);
  rows.gray = png_get_color_type(rows.png, rows.info) == PNG_COLOR_TYPE_GRAY && (bits == 8 || bits == 16);
  png_color_16p transparent = nullptr;
  if (rows.gray && png_get_tRNS(rows.png, rows.info, nullptr, nullptr, &transparent) != 0 && transparent != nullptr)
    rows.transparent = transparent->gray;
  // Sixteen-bit samples in the machine's order.
  if (bits == 16) png_set_swap(rows.png);
  rows.passes = png_set_interlace_handling(rows.png);
  png_read_update_info(rows.png, rows.info);
  rows.width = static_cast<int>(png_get_image_width(rows.png, rows.info));
  rows.height = static_cast<int>(png_get_image_height(rows.png, rows.info));
  rows.bits = bits;
  rows.row.resize(png_get_rowbytes(rows.png, rows.info));
  return true;
}

bool NextPngRow(PngRows& rows) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  // In an interlaced picture a pass fills only its own pixels of the row.
  png_read_row(rows.png, rows.row.data(), nullptr);
  return true;
}

bool ReadPngImage(PngRows& rows, uint8_t* image) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  // Each pass adds its pixels to what earlier passes left in image.
  for (int pass = 0; pass < rows.passes; ++pass)
    for (int y = 0; y < rows.height; ++y) png_read_row(rows.png, image + rows.row.size() * static_cast<size_t>(y), nullptr);
  return true;
}

bool ReadPngImageInPieces(PngRows& rows, int threads, std::vector<uint8_t>& image) {
  // libpng has read the chunks before the image data, and the head of the
  // first IDAT chunk.
  if (rows.fd < 0 || rows.passes != 1 || !rows.gray || rows.width <= 0 || rows.height <= 0)
    return false;
  const size_t row_bytes = rows.row.size();
  const size_t stream_rows = row_bytes + 1;
  const size_t height = static_cast<size_t>(rows.height);
  const size_t stream_bytes = stream_rows * height;
  std::vector<DataChunk> chunks;
  std::vector<size_t> cuts;  // the chunks a piece may begin at
  uint64_t at = rows.at, data_bytes = 0;
  uint8_t head[kChunkHead];
  if (ReadAllAt(rows.fd, head, sizeof head, static_cast<off_t>(at - kChunkHead)) != sizeof head ||
      std::memcmp(head + 4, "IDAT", 4) != 0)
    return false;
  uint32_t length = LoadBig32(head);
  for (;;) {
    if (length > PNG_UINT_31_MAX) return false;
    if (cuts.empty() && data_bytes > kMostBeforeFirstCut) return false;
    chunks.push_back({at, length});
    data_bytes += length;
    // The data's last four bytes, the CRC and the next chunk's head.
    uint8_t tail[4 + kChunkCrc + kChunkHead];
    const size_t tail_bytes = length >= 4 ? sizeof tail : sizeof tail - 4;
    if (ReadAllAt(rows.fd, tail + sizeof tail - tail_bytes, tail_bytes,
                  static_cast<off_t>(at + length + kChunkCrc + kChunkHead - tail_bytes)) != tail_bytes)
      return false;
    if (length >= 4 && std::memcmp(tail, kSyncEnd, 4) == 0) cuts.push_back(chunks.size());
    const uint8_t* const next = tail + 4 + kChunkCrc;
    at += length + kChunkCrc + kChunkHead;
    length = LoadBig32(next);
    if (std::memcmp(next + 4, "IDAT", 4) == 0) continue;
    // Only IEND may follow the image data here.
    uint8_t crc[kChunkCrc];
    if (std::memcmp(next + 4, "IEND", 4) != 0 || length != 0 ||
        ReadAllAt(rows.fd, crc, sizeof crc, static_cast<off_t>(at)) != sizeof crc ||
        crc32_z(0, next + 4, 4) != LoadBig32(crc))
      return false;
    break;
  }
  // The zlib header: deflate with a window of 32 KiB, no dictionary.
  uint8_t header[2];
  if (cuts.empty() || chunks.front().length < 2 ||
      ReadAllAt(rows.fd, header, 2, static_cast<off_t>(chunks.front().at)) != 2 || header[0] != 0x78 ||
      (header[0] * 256 + header[1]) % 31 != 0 || (header[1] & 0x20) != 0)
    return false;

  std::vector<StreamPiece> pieces;
  const uint64_t piece_bytes =
      std::max(kLeastPieceBytes, data_bytes / (kPiecesPerThread * static_cast<uint64_t>(threads)));
  StreamPiece piece;
  piece.skip = 2;
  uint64_t gathered = 0;
  size_t next_cut = 0;
  for (size_t c = 0; c < chunks.size(); ++c) {
    if (next_cut < cuts.size() && cuts[next_cut] == c) {
      ++next_cut;
      if (gathered >= piece_bytes) {
        piece.end = c;
        pieces.push_back(piece);
        piece = StreamPiece{};
        piece.first = c;
        gathered = 0;
      }
    }
    gathered += chunks[c].length;
  }
  piece.end = chunks.size();
  pieces.push_back(piece);
  if (pieces.size() < 2) return false;

  // The stream's bytes go where the rows are then unfiltered, in place.
  image.reserve(stream_bytes);
  AdviseHugePages(image.data(), stream_bytes);
  image.resize(stream_bytes);
  std::vector<InflateRoom> rooms(static_cast<size_t>(threads));
  // 1. Each piece put where it would begin if each chunk before it held as
  // many bytes as the first (bands of rows of the same height do), and the
  // pieces taken in order: each one after a cut, the last one ending the
  // stream, their bytes the picture's rows. A piece whose place was not
  // its own is inflated again into it.
  {
    StreamPiece first = pieces.front();
    first.end = 1;
    InflatePiece(rows.fd, chunks, image.data(), stream_bytes, first, rooms.front());
    const size_t chunk_bytes = first.made;
    for (StreamPiece& each : pieces) each.at = std::min(stream_bytes, each.first * chunk_bytes);
  }
  const auto room_of = [&](size_t p) { return (p + 1 < pieces.size() ? pieces[p + 1].at : stream_bytes) - pieces[p].at; };
  const auto inflate_piece = [&](int worker, size_t, size_t p) {
    InflatePiece(rows.fd, chunks, image.data() + pieces[p].at, room_of(p), pieces[p],
                 rooms[static_cast<size_t>(worker)]);
  };
  size_t made = 0;
  uLong adler = adler32_z(0, nullptr, 0);
  std::vector<size_t> misplaced;
  std::vector<size_t> starts;
  starts.reserve(pieces.size());
  const auto take_piece = [&](size_t, size_t p) {
    const StreamPiece& taken = pieces[p];
    const bool final = p + 1 == pieces.size();
    if (!taken.read || (final ? !taken.last : !taken.cut) || taken.made > stream_bytes - made) return false;
    if (!taken.placed || taken.at != made) misplaced.push_back(p);
    starts.push_back(made);
    made += taken.made;
    adler = adler32_combine(adler, taken.adler, static_cast<z_off_t>(taken.made));
    return true;
  };
  const auto go_on = [] { return true; };
  constexpr std::chrono::milliseconds kInterval(100);
  if (RunInOrder(threads, 2, pieces.size(), inflate_piece, take_piece, go_on, kInterval) != WorkEnd::kDone)
    return false;
  const StreamPiece& final = pieces.back();
  if (made != stream_bytes || final.check_bytes != sizeof final.check || LoadBig32(final.check) != adler)
    return false;
  if (!misplaced.empty()) {
    for (size_t p = 0; p < pieces.size(); ++p) pieces[p].at = starts[p];
    std::vector<char> placed(misplaced.size(), 0);
    const auto place_piece = [&](int worker, size_t, size_t m) {
      StreamPiece& moved = pieces[misplaced[m]];
      const size_t bytes = moved.made;
      InflatePiece(rows.fd, chunks, image.data() + moved.at, bytes, moved, rooms[static_cast<size_t>(worker)]);
      placed[m] = moved.placed && moved.made == bytes;
    };
    const auto take_placed = [&](size_t, size_t m) { return placed[m] != 0; };
    if (RunInOrder(threads, 2, misplaced.size(), place_piece, take_placed, go_on, kInterval) != WorkEnd::kDone)
      return false;
  }
  rooms.clear();

  // 2. The rows unfiltered in runs that each begin with a row that needs
  // none above it, each row moved up to its place as a map row. A run's
  // rows land on the end of the run before it: those bytes are kept aside.
  const size_t run_rows = std::max<size_t>(1, height / (kPiecesPerThread * static_cast<size_t>(threads)));
  std::vector<size_t> runs = {0};
  for (size_t y = 1; y < height; ++y)
    if (y - runs.back() >= run_rows && image[y * stream_rows] <= 1) runs.push_back(y);
  runs.push_back(height);
  std::vector<std::vector<uint8_t>> kept(runs.size() - 1);
  for (size_t r = 0; r + 2 < runs.size(); ++r) {
    const size_t next = runs[r + 1];
    kept[r].assign(image.begin() + static_cast<ptrdiff_t>(next * row_bytes),
                   image.begin() + static_cast<ptrdiff_t>(next * stream_rows));
  }
  const size_t step = rows.bits == 16 ? 2 : 1;
  std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(threads), std::vector<uint8_t>(3 * stream_rows));
  std::vector<char> unfiltered(runs.size() - 1, 0);
  const auto unfilter_run = [&](int worker, size_t, size_t r) {
    uint8_t* const in = lines[static_cast<size_t>(worker)].data();
    uint8_t* above = in + stream_rows;
    uint8_t* row = above + stream_rows;
    std::memset(above, 0, row_bytes);
    const size_t kept_from = runs[r + 1] * row_bytes;
    for (size_t y = runs[r]; y < runs[r + 1]; ++y) {
      const size_t from = y * stream_rows;
      std::memcpy(in, image.data() + from, stream_rows);
      if (!kept[r].empty() && from + stream_rows > kept_from) {
        const size_t start = std::max(from, kept_from);
        std::memcpy(in + (start - from), kept[r].data() + (start - kept_from), from + stream_rows - start);
      }
      if (!Unfilter(in[0], step, in + 1, above, row, row_bytes)) return;
      uint8_t* const out = image.data() + y * row_bytes;
      if (step == 1) {
        std::memcpy(out, row, row_bytes);
      } else {
        // Sixteen-bit samples in the order png_set_swap gives.
        const size_t bytes = row_bytes;
        const uint8_t* const line = row;
        for (size_t i = 0; i < bytes; i += 2) {
          out[i] = line[i + 1];
          out[i + 1] = line[i];
        }
      }
      std::swap(above, row);
    }
    unfiltered[r] = 1;
  };
  const auto take_run = [&](size_t, size_t r) { return unfiltered[r] != 0; };
  if (RunInOrder(threads, 2, runs.size() - 1, unfilter_run, take_run, go_on, kInterval) != WorkEnd::kDone) return false;
  image.resize(height * row_bytes);
  return true;
}

bool EndPngRows(PngRows& rows) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  png_read_end(rows.png, rows.info);
  return true;
}

void FreePngRows(PngRows& rows) {
  if (rows.png != nullptr) png_destroy_read_struct(&rows.png, rows.info != nullptr ? &rows.info : nullptr, nullptr);
  rows.png = nullptr;
  rows.info = nullptr;
}

bool IsWholePng(std::string_view bytes) {
  PngRows rows;
  bool whole = BeginPngRows(rows, bytes);
  for (int pass = 0; whole && pass < rows.passes; ++pass)
    for (int y = 0; whole && y < rows.height; ++y) whole = NextPngRow(rows);
  whole = whole && EndPngRows(rows);
  FreePngRows(rows);
  return whole;
}
