// PNG pictures read through libpng from bytes in memory, every chunk's CRC
// checked (ancillary chunks too) and no damage taken as benign: a row at a
// time, so that a large picture needs no more than a row, or whole.
#ifndef KOLM_MAPS_PNG_READER_H_
#define KOLM_MAPS_PNG_READER_H_

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct PngRows {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view bytes;
  int fd = -1;  // read from this file instead of bytes where it is open
  size_t at = 0;
  int width = 0, height = 0;
  int bits = 0;        // of a sample: 8 or 16 (in the machine's order) for gray
  bool gray = false;   // one channel, no alpha, no palette
  int passes = 1;      // 7 for an interlaced picture
  int transparent = -1;  // the gray a tRNS chunk makes transparent; -1: none
  std::vector<uint8_t> row;
};

// Reads the signature and the header; false when they are not a PNG's.
bool BeginPngRows(PngRows& rows, std::string_view bytes);
// The same from the open file fd, read as the rows need it, from its start.
bool BeginPngRowsOfFile(PngRows& rows, int fd);

// The next row into rows.row, for a picture of one pass.
bool NextPngRow(PngRows& rows);

// Every row of every pass into image, height rows of rows.row's size.
bool ReadPngImage(PngRows& rows, uint8_t* image);

// The image data of a picture of one pass begun from a file, when its
// deflate stream is cut at IDAT chunks into pieces that each begin a block
// on a byte boundary and refer to nothing before them (a sync flush ends
// the piece before; the map library writes its bands so): the pieces
// inflated and the rows unfiltered on `threads` threads into
// image, sized here, as ReadPngImage puts them, every chunk's CRC, the
// stream's check and IEND read. False when the stream is not so cut or
// anything does not hold, image then holding anything; ReadPngImage and
// EndPngRows then read the picture from where it was.
bool ReadPngImageInPieces(PngRows& rows, int threads, std::vector<uint8_t>& image);

// The chunks after the image data, through IEND; false on any damage.
bool EndPngRows(PngRows& rows);

void FreePngRows(PngRows& rows);

// True when libpng reads the whole picture: the signature, every chunk with
// its CRC, every row of every pass, and the chunks after the image data
// through IEND. What follows IEND is not read.
bool IsWholePng(std::string_view bytes);

#endif  // KOLM_MAPS_PNG_READER_H_
