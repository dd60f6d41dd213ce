#include "maps/huffman_block.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLiterals = 257;  // the 256 bytes and the end of the block
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeBits = 15;
constexpr int kLengthCodes = 19;
constexpr int kMaxLengthCodeBits = 7;
// The order in which the lengths of the code-length code are sent.
constexpr uint8_t kLengthCodeOrder[kLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits go out from the least significant one up, as deflate packs them.
struct BitWriter {
  uint8_t* out;
  uint64_t bits = 0;
  int count = 0;

  void Put(uint32_t value, int length) {
    bits |= static_cast<uint64_t>(value) << count;
    count += length;
    WriteWord();
  }
  void PutTwo(uint32_t first, int first_length, uint32_t second, int second_length) {
    bits |= static_cast<uint64_t>(first) << count;
    count += first_length;
    bits |= static_cast<uint64_t>(second) << count;
    count += second_length;
    WriteWord();
  }
  void WriteWord() {
    if (count >= 32) {
      const uint32_t word = static_cast<uint32_t>(bits);
      out[0] = static_cast<uint8_t>(word);
      out[1] = static_cast<uint8_t>(word >> 8);
      out[2] = static_cast<uint8_t>(word >> 16);
      out[3] = static_cast<uint8_t>(word >> 24);
      out += 4;
      bits >>= 32;
      count -= 32;
    }
  }
  // Writes out what is left, padded with zero bits to a whole byte.
  void Align() {
    while (count > 0) {
      *out++ = static_cast<uint8_t>(bits);
      bits >>= 8;
      count -= 8;
    }
    bits = 0;
    count = 0;
  }
};

// Code lengths of a Huffman code for the frequencies, none above max_bits:
// when the tree is too deep, the frequencies are halved (keeping the used
// ones above 0) and the tree made again.
template <int kSymbols>
void CodeLengths(const uint32_t* frequencies, int max_bits, uint8_t* lengths) {
  uint32_t weights[kSymbols];
  std::copy(frequencies, frequencies + kSymbols, weights);
  for (;;) {
    // Two-queue construction over the leaves sorted by weight; node i's
    // parent is parent[i], leaves first, then the joined nodes in order.
    int leaves[kSymbols];
    int used = 0;
    for (int s = 0; s < kSymbols; ++s)
      if (weights[s] != 0) leaves[used++] = s;
    std::fill(lengths, lengths + kSymbols, 0);
    if (used == 1) {
      lengths[leaves[0]] = 1;
      return;
    }
    std::stable_sort(leaves, leaves + used, [&](int a, int b) { return weights[a] < weights[b]; });
    uint64_t node_weight[2 * kSymbols];
    int parent[2 * kSymbols];
    for (int i = 0; i < used; ++i) node_weight[i] = weights[leaves[i]];
    int next_leaf = 0, next_joined = used, made = used;
    auto take = [&] {
      if (next_leaf < used && (next_joined >= made || node_weight[next_leaf] <= node_weight[next_joined]))
        return next_leaf++;
      return next_joined++;
    };
    while (made < 2 * used - 1) {
      const int a = take();
      const int b = take();
      node_weight[made] = node_weight[a] + node_weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    int depth[2 * kSymbols];
    depth[made - 1] = 0;
    int deepest = 0;
    for (int i = made - 2; i >= 0; --i) {
      depth[i] = depth[parent[i]] + 1;
      if (i < used) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= max_bits) {
      for (int i = 0; i < used; ++i) lengths[leaves[i]] = static_cast<uint8_t>(depth[i]);
      return;
    }
    for (uint32_t& w : weights)
      if (w != 0) w = std::max<uint32_t>(1, w >> 1);
  }
}

// The canonical codes of the lengths, bit-reversed for sending.
template <int kSymbols>
void CanonicalCodes(const uint8_t* lengths, uint16_t* codes) {
  int per_length[kMaxCodeBits + 1] = {};
  for (int s = 0; s < kSymbols; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  uint32_t next[kMaxCodeBits + 2] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + static_cast<uint32_t>(per_length[bits - 1])) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < kSymbols; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    uint32_t value = next[length]++;
    uint32_t reversed = 0;
    for (int b = 0; b < length; ++b, value >>= 1) reversed = reversed << 1 | (value & 1);
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

}  // namespace

size_t DeflateLiterals(const uint8_t* data, size_t count, bool last, uint8_t* out) {
  // Four counts a byte value, so that a run of one value does not wait on
  // its own count.
  uint32_t partial[4][kLiterals] = {};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ++partial[0][data[i]];
    ++partial[1][data[i + 1]];
    ++partial[2][data[i + 2]];
    ++partial[3][data[i + 3]];
  }
  for (; i < count; ++i) ++partial[0][data[i]];
  uint32_t frequencies[kLiterals];
  for (int s = 0; s < kLiterals; ++s) frequencies[s] = partial[0][s] + partial[1][s] + partial[2][s] + partial[3][s];
  frequencies[kEndOfBlock] = 1;
  uint8_t lengths[kLiterals];
  CodeLengths<kLiterals>(frequencies, kMaxCodeBits, lengths);
  uint16_t codes[kLiterals] = {};
  CanonicalCodes<kLiterals>(lengths, codes);

  // The literal lengths and one distance length of 0 (no distances), each
  // sent as a code-length symbol of its own value.
  uint32_t length_frequencies[kLengthCodes] = {};
  for (uint8_t length : lengths) ++length_frequencies[length];
  ++length_frequencies[0];
  uint8_t length_lengths[kLengthCodes];
  CodeLengths<kLengthCodes>(length_frequencies, kMaxLengthCodeBits, length_lengths);
  uint16_t length_codes[kLengthCodes] = {};
  CanonicalCodes<kLengthCodes>(length_lengths, length_codes);
  int sent_lengths = kLengthCodes;
  while (sent_lengths > 4 && length_lengths[kLengthCodeOrder[sent_lengths - 1]] == 0) --sent_lengths;

  BitWriter writer{out};
  writer.Put(last ? 1 : 0, 1);
  writer.Put(2, 2);  // a dynamic Huffman code
  writer.Put(kLiterals - 257, 5);
  writer.Put(0, 5);  // one distance code
  writer.Put(static_cast<uint32_t>(sent_lengths - 4), 4);
  for (int i = 0; i < sent_lengths; ++i) writer.Put(length_lengths[kLengthCodeOrder[i]], 3);
  for (uint8_t length : lengths) writer.Put(length_codes[length], length_lengths[length]);
  writer.Put(length_codes[0], length_lengths[0]);

  // Two codes of at most 15 bits each fit the writer's word before it must
  // write out.
  size_t at = 0;
  for (; at + 2 <= count; at += 2) {
    const uint8_t a = data[at], b = data[at + 1];
    writer.PutTwo(codes[a], lengths[a], codes[b], lengths[b]);
  }
  for (; at < count; ++at) writer.Put(codes[data[at]], lengths[data[at]]);
  writer.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
  if (!last) {
    // An empty stored block: its header, the pad to a byte, length 0 and
    // its complement.
    writer.Put(0, 3);
    writer.Align();
    static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(writer.out, kEmptyStored, sizeof kEmptyStored);
    writer.out += sizeof kEmptyStored;
  } else {
    writer.Align();
  }
  return static_cast<size_t>(writer.out - out);
}
