/*
 * Reads the file in fixed blocks and feeds each to the scene reader, which carries a line cut by a
 * block's end over to the next one.
 */
#include "exporter/asc_file.h"

#include <cstdint>

namespace {

constexpr size_t kReadBlockBytes = 64 * 1024;

}  // namespace

bool ReadAscFile(BlockFile& input, AscScene& scene) {
  AscReader reader;
  StartAsc(reader, scene);
  uint8_t read_block[kReadBlockBytes];
  for (;;) {
    size_t transferred = 0;
    BlockRead(input, read_block, sizeof read_block, &transferred);
    if (TakeIoError() != 0) return false;
    if (transferred == 0) break;
    if (!FeedAsc(reader, read_block, transferred)) return false;
    if (reader.ended) break;
  }
  return FinishAsc(reader);
}
