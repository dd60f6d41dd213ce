// Whether the bytes given with --texture are a PNG picture that a reader
// decodes whole, checked through libpng before any file is touched.
#ifndef KOLM_EXPORTER_PNG_CHECK_H_
#define KOLM_EXPORTER_PNG_CHECK_H_

#include <string_view>

// True when libpng reads the whole picture: the signature, every chunk with
// its CRC (ancillary chunks too), every row of every pass, and the chunks
// after the image data through IEND. What follows IEND is not read.
bool IsWholePng(std::string_view bytes);

#endif  // KOLM_EXPORTER_PNG_CHECK_H_
