#include "viewer/png_file.h"

#include <png.h>
#include <zlib.h>

#include <cassert>
#include <csetjmp>
#include <new>

#include "kit/break_request.h"
#include "kit/files.h"
#include "kit/quiet_png.h"

namespace {

void OnWriteToFile(png_structp png, png_bytep data, size_t length) {
  const int fd = *static_cast<const int*>(png_get_io_ptr(png));
  if (WriteFully(fd, data, length) != length) png_error(png, "write");
}

// No exception may pass through libpng.
void OnWriteToMemory(png_structp png, png_bytep data, size_t length) {
  bool appended = true;
  try {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "memory");
}

// Every byte goes out as libpng hands it over.
void OnFlush(png_structp) {}

// The picture through libpng into write's sink; false when libpng or the
// sink refuses, or when a break is requested between two rows.
bool Encode(const Picture& picture, PngEffort effort, png_rw_ptr write, void* sink) {
  assert(picture.width > 0 && picture.height > 0 && picture.channels >= 1 && picture.channels <= 4);
  assert((picture.bits == 8 || (picture.bits == 16 && picture.channels <= 2)) &&
         picture.pixels.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) *
                                      static_cast<size_t>(picture.channels) * static_cast<size_t>(picture.bits / 8));
  png_structp png = NewQuietPngWriter();
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, write, OnFlush);
  // zlib's fastest level: a map's picture is large, and level 6 takes
  // about four times as long for files a fifth smaller.
  if (effort != PngEffort::kDefault) png_set_compression_level(png, 1);
  // The row above predicts a picture of the ground about as well as the
  // best of the five filters libpng tries on each row; zlib's runs alone
  // are faster still, for files a little larger.
  if (effort == PngEffort::kTile) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
  }
  static constexpr int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                         PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), picture.bits, kColourTypes[picture.channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row_bytes = static_cast<size_t>(picture.width) * picture.channels * (picture.bits / 8);
  for (int y = 0; y < picture.height; ++y) {
    if (BreakRequest != kNoBreak) png_error(png, "break");
    png_write_row(png, picture.pixels.data() + row_bytes * y);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(int fd, const Picture& picture, PngEffort effort) {
  int sink = fd;
  return Encode(picture, effort, OnWriteToFile, &sink);
}

std::string PngBytes(const Picture& picture, PngEffort effort) {
  std::string png;
  if (!Encode(picture, effort, OnWriteToMemory, &png)) png.clear();
  return png;
}
