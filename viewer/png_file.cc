#include "viewer/png_file.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "kit/quiet_png.h"

namespace {

bool Encode(FILE* stream, const Picture& picture, PngEffort effort) {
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
  png_init_io(png, stream);
  // zlib's fastest level: a map's picture is large, and level 6 takes
  // about four times as long for files a fifth smaller.
  if (effort == PngEffort::kFast) png_set_compression_level(png, 1);
  static constexpr int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                         PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), picture.bits, kColourTypes[picture.channels - 1],
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row_bytes = static_cast<size_t>(picture.width) * picture.channels * (picture.bits / 8);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels.data() + row_bytes * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(int fd, const Picture& picture, PngEffort effort) {
  const int own_fd = dup(fd);
  if (own_fd < 0) return false;
  FILE* const stream = fdopen(own_fd, "wb");
  if (stream == nullptr) {
    close(own_fd);
    return false;
  }
  const bool encoded = Encode(stream, picture, effort);
  // The close writes out what stdio still holds; its failure loses data too.
  const bool closed = std::fclose(stream) == 0;
  return encoded && closed;
}

std::string PngBytes(const Picture& picture, PngEffort effort) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* const stream = open_memstream(&bytes, &size);
  if (stream == nullptr) return {};
  const bool encoded = Encode(stream, picture, effort);
  const bool closed = std::fclose(stream) == 0;
  std::string png;
  if (encoded && closed) png.assign(bytes, size);
  std::free(bytes);
  return png;
}
