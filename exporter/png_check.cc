#include "exporter/png_check.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "kit/quiet_png.h"

namespace {

struct Source {
  std::string_view bytes;
  size_t at = 0;
};

void OnPngRead(png_structp png, png_bytep data, size_t length) {
  Source& source = *static_cast<Source*>(png_get_io_ptr(png));
  if (source.bytes.size() - source.at < length) png_error(png, "cut off");
  std::memcpy(data, source.bytes.data() + source.at, length);
  source.at += length;
}

// One row at a time, so that a large picture needs no more than a row.
bool ReadThrough(png_structp png, png_infop info, std::vector<png_byte>& row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
  png_read_end(png, info);
  return true;
}

}  // namespace

bool IsWholePng(std::string_view bytes) {
  png_structp png = NewQuietPngReader();
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // By default libpng skips an ancillary chunk whose CRC fails and only
  // warns of damage it calls benign, such as a bad check of the image data.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(png, 0);
  Source source{bytes};
  png_set_read_fn(png, &source, OnPngRead);
  std::vector<png_byte> row;
  const bool whole = ReadThrough(png, info, row);
  png_destroy_read_struct(&png, &info, nullptr);
  return whole;
}
