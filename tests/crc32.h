// CRC-32 of the gzip and PNG formats (reflected polynomial 0xEDB88320).
#ifndef KOLM_TESTS_CRC32_H_
#define KOLM_TESTS_CRC32_H_

#include <cstddef>
#include <cstdint>

inline uint32_t Crc32(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

#endif  // KOLM_TESTS_CRC32_H_
