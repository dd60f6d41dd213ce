/*
 * Sends what DeflateLiterals writes through zlib's inflate and compares the result with the input,
 * for single blocks and for several in a row, then checks the size reached on bytes of two values.
 */
#include "maps/huffman_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// Inflates a raw deflate stream with zlib; empty when zlib refuses it or it
// does not end where the bytes do.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
  z_stream z = {};
  // Negative window bits mean raw deflate: no zlib header, no checksum at the end.
  inflateInit2(&z, -15);
  // The spare 16 bytes let a stream that yields too much show up as a difference.
  std::vector<uint8_t> out(expected + 16);
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : std::vector<uint8_t>{};
}

// Blocks of each piece, the last ending the stream, inflate to the pieces
// joined.
void ExpectRoundTrip(const std::vector<std::vector<uint8_t>>& pieces, const std::string& what) {
  std::vector<uint8_t> stream, joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::vector<uint8_t>& piece = pieces[i];
    std::vector<uint8_t> block(LiteralBlockBound(piece.size()));
    // Each block ends on a whole byte, so the pieces' blocks can simply be joined.
    block.resize(DeflateLiterals(piece.data(), piece.size(), i + 1 == pieces.size(), block.data()));
    EXPECT_LE(block.size(), LiteralBlockBound(piece.size()));
    stream.insert(stream.end(), block.begin(), block.end());
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(Inflate(stream, joined.size()), joined) << what;
}

TEST(DeflateLiterals, ZlibInflatesWhatItWrites) {
  std::vector<uint8_t> zeros(5000, 0), one_byte(1, 77), two(1000), all(70000), skewed;
  for (size_t i = 0; i < two.size(); ++i) two[i] = i % 3 == 0 ? 9 : 200;
  uint32_t state = 1;
  for (uint8_t& b : all) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  // Fibonacci frequencies make the deepest tree, past 15 bits.
  uint64_t a = 1, b = 1;
  // The counts run 1, 1, 2, 3, 5 up to 121393, 317810 bytes in all, so CodeLengths has to halve
  // its weights and build again.
  for (int symbol = 0; symbol < 26; ++symbol) {
    skewed.insert(skewed.end(), a, static_cast<uint8_t>(symbol));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  ExpectRoundTrip({zeros}, "zeros");
  ExpectRoundTrip({one_byte}, "one byte");
  ExpectRoundTrip({two}, "two values");
  ExpectRoundTrip({all}, "every value");
  ExpectRoundTrip({skewed}, "skewed");
  ExpectRoundTrip({zeros, two, one_byte, all, skewed}, "blocks one after the other");
}

TEST(DeflateLiterals, SmoothBytesTakeLessRoom) {
  std::vector<uint8_t> small(100000);
  // Of 100000 bytes 14286 are 1, coded in 2 bits, and 85714 are 0, in 1 bit: about 14286 bytes
  // plus the header, under the limit of 16666.
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i % 7 == 0 ? 1 : 0);
  std::vector<uint8_t> block(LiteralBlockBound(small.size()));
  EXPECT_LT(DeflateLiterals(small.data(), small.size(), true, block.data()), small.size() / 6);
}

}  // namespace
