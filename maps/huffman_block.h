// Deflate blocks of literals alone, each with a Huffman code made for its
// own bytes: after PNG's filter, smooth terrain leaves few repeated strings
// to find, and coding the bytes alone is several times faster than zlib's
// search at any level, and its file is no larger.
#ifndef KOLM_MAPS_HUFFMAN_BLOCK_H_
#define KOLM_MAPS_HUFFMAN_BLOCK_H_

#include <cstddef>
#include <cstdint>

// The most bytes DeflateLiterals writes for count bytes.
constexpr size_t LiteralBlockBound(size_t count) { return count * 15 / 8 + 1024; }

// Writes count bytes of data as one deflate block with a dynamic Huffman
// code and returns the bytes written, ending on a byte boundary: the final
// block of a stream when last is set, else followed by an empty stored block
// as a sync flush ends, so that the next block may begin a new stream's
// worth of blocks right after it.
size_t DeflateLiterals(const uint8_t* data, size_t count, bool last, uint8_t* out);

#endif  // KOLM_MAPS_HUFFMAN_BLOCK_H_
