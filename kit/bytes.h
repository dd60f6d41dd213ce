// Numbers as the bytes of file formats: 16 and 32 bits in little-endian
// order (zip, glTF's container, STL, PLY) or big-endian order (PNG),
// whatever the machine's own order is.
#ifndef KOLM_KIT_BYTES_H_
#define KOLM_KIT_BYTES_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

// The low `width` bytes of value at `at`, least significant first when
// little, else most significant first.
inline void StoreBytes(void* at, uint32_t value, size_t width, bool little) {
  assert(width <= 4);
  auto* bytes = static_cast<unsigned char*>(at);
  for (size_t i = 0; i < width; ++i)
    bytes[little ? i : width - 1 - i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

inline void StoreLittle32(void* at, uint32_t value) { StoreBytes(at, value, 4, true); }
inline void StoreBig32(void* at, uint32_t value) { StoreBytes(at, value, 4, false); }

inline uint32_t LoadLittle32(const void* at) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline uint32_t LoadBig32(const void* at) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

inline void AppendLittle16(std::string& out, uint16_t value) {
  char bytes[2];
  StoreBytes(bytes, value, 2, true);
  out.append(bytes, 2);
}

inline void AppendLittle32(std::string& out, uint32_t value) {
  char bytes[4];
  StoreBytes(bytes, value, 4, true);
  out.append(bytes, 4);
}

#endif  // KOLM_KIT_BYTES_H_
