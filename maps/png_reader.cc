#include "maps/png_reader.h"

#include <csetjmp>
#include <cstring>

#include "kit/output_file.h"
#include "kit/quiet_png.h"

namespace {

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  PngRows& rows = *static_cast<PngRows*>(png_get_io_ptr(png));
  if (rows.fd >= 0) {
    if (ReadAllAt(rows.fd, data, length, static_cast<off_t>(rows.at)) != length) png_error(png, "cut off");
  } else {
    if (rows.bytes.size() - rows.at < length) png_error(png, "cut off");
    std::memcpy(data, rows.bytes.data() + rows.at, length);
  }
  rows.at += length;
}

}  // namespace

bool BeginPngRowsOfFile(PngRows& rows, int fd) {
  rows.fd = fd;
  return BeginPngRows(rows, {});
}

bool BeginPngRows(PngRows& rows, std::string_view bytes) {
  rows.bytes = bytes;
  rows.at = 0;
  rows.png = NewQuietPngReader();
  if (rows.png == nullptr) return false;
  rows.info = png_create_info_struct(rows.png);
  if (rows.info == nullptr) return false;
  if (setjmp(png_jmpbuf(rows.png))) return false;
  // By default libpng skips an ancillary chunk whose CRC fails and only
  // warns of damage it calls benign, such as a bad check of the image data.
  png_set_crc_action(rows.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(rows.png, 0);
  png_set_read_fn(rows.png, &rows, OnPngRead);
  png_read_info(rows.png, rows.info);
  const int bits = png_get_bit_depth(rows.png, rows.info);
  rows.gray = png_get_color_type(rows.png, rows.info) == PNG_COLOR_TYPE_GRAY && (bits == 8 || bits == 16);
  png_color_16p transparent = nullptr;
  if (rows.gray && png_get_tRNS(rows.png, rows.info, nullptr, nullptr, &transparent) != 0 && transparent != nullptr)
    rows.transparent = transparent->gray;
  // Sixteen-bit samples in the machine's order.
  if (bits == 16) png_set_swap(rows.png);
  rows.passes = png_set_interlace_handling(rows.png);
  png_read_update_info(rows.png, rows.info);
  rows.width = static_cast<int>(png_get_image_width(rows.png, rows.info));
  rows.height = static_cast<int>(png_get_image_height(rows.png, rows.info));
  rows.bits = bits;
  rows.row.resize(png_get_rowbytes(rows.png, rows.info));
  return true;
}

bool NextPngRow(PngRows& rows) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  png_read_row(rows.png, rows.row.data(), nullptr);
  return true;
}

bool ReadPngImage(PngRows& rows, uint8_t* image) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  for (int pass = 0; pass < rows.passes; ++pass)
    for (int y = 0; y < rows.height; ++y) png_read_row(rows.png, image + rows.row.size() * static_cast<size_t>(y), nullptr);
  return true;
}

bool EndPngRows(PngRows& rows) {
  if (setjmp(png_jmpbuf(rows.png))) return false;
  png_read_end(rows.png, rows.info);
  return true;
}

void FreePngRows(PngRows& rows) {
  if (rows.png != nullptr) png_destroy_read_struct(&rows.png, rows.info != nullptr ? &rows.info : nullptr, nullptr);
  rows.png = nullptr;
  rows.info = nullptr;
}

bool IsWholePng(std::string_view bytes) {
  PngRows rows;
  bool whole = BeginPngRows(rows, bytes);
  for (int pass = 0; whole && pass < rows.passes; ++pass)
    for (int y = 0; whole && y < rows.height; ++y) whole = NextPngRow(rows);
  whole = whole && EndPngRows(rows);
  FreePngRows(rows);
  return whole;
}
