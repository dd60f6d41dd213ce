/*
 * Tests of IsWholePng on small pictures made in memory. Encode lets libpng write them, and the
 * whole ones have to pass while every cut and every changed byte is refused. For damage that a CRC
 * cannot show, ChunksOf takes a picture apart, the test replaces its image data, and Joined puts
 * it together again with right CRCs, so that only decoding can find the fault.
 */
#include "maps/png_reader.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Picture {
  const char* what;
  int color_type;
  int bit_depth;
  int interlace;
  // Bytes of a pixel: four samples of two bytes make 8 for rgba_16_bit, so its rows are 5 * 8 = 40
  // bytes.
  int channels;
};

const Picture kPictures[] = {
    {"gray", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, 1},
    {"rgb_interlaced", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, 3},
    {"rgba_16_bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, 8},
};

// Small, since one test decodes the picture again for every byte. With four rows, Adam7's third
// pass, which starts at row 4, has no pixels.
constexpr png_uint_32 kWidth = 5, kHeight = 4;

void Append(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Nothing is buffered, but libpng given no flush function would take its own, which treats the io
// pointer as a FILE.
void Flush(png_structp) {}

// The picture as libpng writes it, with a text chunk before the image data
// and one after, so that ancillary chunks are on both sides of it.
std::string Encode(const Picture& picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, kWidth, kHeight, picture.bit_depth, picture.color_type, picture.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text before = {};
  before.compression = PNG_TEXT_COMPRESSION_NONE;
  before.key = const_cast<char*>("Title");
  before.text = const_cast<char*>("terrain");
  png_set_text(png, info, &before, 1);
  png_write_info(png, info);
  // Every pass is given all rows in full and libpng picks the pixels of that pass, so a row must
  // have the same bytes each time; they depend on y and i alone.
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(kWidth * picture.channels);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < kHeight; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>(17 * y + 5 * i);
      png_write_row(png, row.data());
    }
  png_text after = before;
  after.key = const_cast<char*>("Comment");
  // png_write_info has already written the first text, so this one goes out with png_write_end,
  // behind the image data.
  png_set_text(png, info, &after, 1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(IsWholePng, TakesWholePictures) {
  for (const Picture& picture : kPictures) {
    const std::string png = Encode(picture);
    // Signature, IHDR and IEND alone come to 45 bytes, so a longer result has more in it.
    ASSERT_GT(png.size(), 60u) << picture.what;
    EXPECT_TRUE(IsWholePng(png)) << picture.what;
    // Whatever follows IEND is not part of the picture.
    EXPECT_TRUE(IsWholePng(png + "trailing bytes")) << picture.what;
  }
}

TEST(IsWholePng, RefusesEveryCutAndEveryChangedByte) {
  for (const Picture& picture : kPictures) {
    const std::string png = Encode(picture);
    for (size_t size = 0; size < png.size(); ++size)
      EXPECT_FALSE(IsWholePng(png.substr(0, size))) << picture.what << " cut to " << size;
    for (size_t at = 0; at < png.size(); ++at) {
      std::string changed = png;
      // In a chunk's type this bit is the case of a letter, which can turn a critical chunk into
      // an ancillary one; the CRC covers the type, so that is caught too.
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_FALSE(IsWholePng(changed)) << picture.what << " changed at " << at;
    }
  }
}

struct Chunk {
  std::string type, data;
};

uint32_t BigEndian(const std::string& bytes, size_t at) {
  // The casts to uint8_t keep bytes of 0x80 and above from being extended with their sign.
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

std::string BigEndianBytes(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::vector<Chunk> ChunksOf(const std::string& png) {
  std::vector<Chunk> chunks;
  // Starts behind the 8-byte signature. A chunk is 12 bytes and its data, for length, type and
  // CRC: IHDR with 13 bytes of data ends at 33. The lengths are taken as they stand, so png must
  // be whole.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// The chunks as a file, each with its right CRC.
std::string Joined(const std::vector<Chunk>& chunks) {
  std::string png = "\x89PNG\r\n\x1a\n";
  for (const Chunk& chunk : chunks) {
    // The CRC is over type and data, not over the length.
    const std::string typed = chunk.type + chunk.data;
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    png += BigEndianBytes(static_cast<uint32_t>(chunk.data.size())) + typed + BigEndianBytes(crc);
  }
  return png;
}

std::string Compressed(const std::string& bytes) {
  // compress takes the room in size and leaves the length used there, to which out is then cut.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

// Damage behind right CRCs: only decoding the image data finds it.
TEST(IsWholePng, RefusesImageDataThatDoesNotFit) {
  const std::vector<Chunk> chunks = ChunksOf(Encode(kPictures[0]));
  // The damaged files are built by inserting before the last chunk, so IEND has to be there and
  // IHDR in front.
  ASSERT_EQ(chunks[0].type, "IHDR");
  ASSERT_EQ(chunks.back().type, "IEND");
  ASSERT_TRUE(IsWholePng(Joined(chunks)));
  // Each row is its filter byte and its pixels.
  std::string rows;
  // Four rows of 1 + 5 bytes, 24 in all; filter byte 0 leaves the pixels as they are. The cases
  // below decode to 18, 23 or 30 bytes where a length is wrong.
  for (png_uint_32 y = 0; y < kHeight; ++y) rows += std::string(1, '\0') + std::string(kWidth, char('a' + y));
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"a row short", Compressed(rows.substr(0, rows.size() - kWidth - 1))},
      {"a byte short", Compressed(rows.substr(0, rows.size() - 1))},
      {"a row too many", Compressed(rows + rows.substr(0, kWidth + 1))},
      {"an unknown filter", Compressed(std::string(1, '\x09') + rows.substr(1))},
      {"the zlib check changed", [&] {
         // A zlib stream ends with its check value, so changing the last byte leaves the
         // compressed data itself intact.
         std::string data = Compressed(rows);
         data.back() = static_cast<char>(data.back() ^ 1);
         return data;
       }()},
      {"no zlib stream", std::string(rows)},
  };
  for (const auto& c : cases) {
    std::vector<Chunk> damaged;
    for (const Chunk& chunk : chunks)
      if (chunk.type != "IDAT") damaged.push_back(chunk);
    damaged.insert(damaged.end() - 1, Chunk{"IDAT", c.data});
    EXPECT_FALSE(IsWholePng(Joined(damaged))) << c.what;
  }
  std::vector<Chunk> whole;
  for (const Chunk& chunk : chunks)
    if (chunk.type != "IDAT") whole.push_back(chunk);
  // The same construction with the right rows passes, so the refusals above come from the data and
  // not from the rebuilding.
  whole.insert(whole.end() - 1, Chunk{"IDAT", Compressed(rows)});
  EXPECT_TRUE(IsWholePng(Joined(whole)));
  // A critical chunk that no reader knows.
  whole.insert(whole.end() - 1, Chunk{"ABCD", "?"});
  EXPECT_FALSE(IsWholePng(Joined(whole)));
}

TEST(IsWholePng, RefusesWhatIsNoPicture) {
  for (const std::string& bytes : {std::string(), std::string("not a picture at all, but long enough to be one"),
                                  std::string("\x89PNG\r\n\x1a\n", 8)})
    EXPECT_FALSE(IsWholePng(bytes)) << bytes;
}

}  // namespace
