/*
 * Gives libpng the same two handlers for reading and writing, so that both fail in the same way.
 */
#include "kit/quiet_png.h"

namespace {

// libpng does not allow an error handler to return, so this one jumps; the caller must have called
// setjmp on png_jmpbuf(png) before.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

png_structp NewQuietPngReader() {
  return png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
}

png_structp NewQuietPngWriter() {
  return png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
}
