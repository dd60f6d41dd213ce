// Writing a picture as a PNG file through libpng.
#ifndef KOLM_VIEWER_PNG_FILE_H_
#define KOLM_VIEWER_PNG_FILE_H_

#include <cstdint>
#include <string>

#include "viewer/picture.h"

// How hard zlib works: the family's pictures keep their bytes (libpng's
// defaults); a map's, which may be thousands of pixels wide, are made fast;
// small tiles made by the thousand, faster still, with one filter for
// every row and zlib's runs alone.
enum class PngEffort : uint8_t { kDefault, kFast, kTile };

// Writes the picture as an 8-bit gray or RGB or a 16-bit gray PNG, each with
// or without alpha, at the current position of the open file fd, which stays
// open, through the file layer (a FIFO's wait ends on a break). False when
// libpng or the system refuses any part of it, or when a break is requested
// before the last row; some of the bytes may then have reached the file.
bool WritePng(int fd, const Picture& picture, PngEffort effort = PngEffort::kDefault);

// The picture's PNG file in memory; empty when libpng refuses, memory runs
// out or a break is requested before the last row.
std::string PngBytes(const Picture& picture, PngEffort effort = PngEffort::kDefault);

#endif  // KOLM_VIEWER_PNG_FILE_H_
