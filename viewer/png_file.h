// Writing a picture as a PNG file through libpng.
#ifndef KOLM_VIEWER_PNG_FILE_H_
#define KOLM_VIEWER_PNG_FILE_H_

#include "viewer/picture.h"

// Writes the picture as an 8-bit gray or RGB or a 16-bit gray PNG at the current position of
// the open file fd, which stays open. False when libpng or the system refuses
// any part of it, the last flush included; some of the bytes may then have
// reached the file.
bool WritePng(int fd, const Picture& picture);

#include <string>

// The picture's PNG file in memory; empty when libpng refuses.
std::string PngBytes(const Picture& picture);

#endif  // KOLM_VIEWER_PNG_FILE_H_
