// libpng's read and write structures with handlers that print nothing: an
// error jumps back to the caller's setjmp(png_jmpbuf(png)) and a warning is
// dropped, so that a picture that fails is one message of the tool's. A
// unit of its own over libpng: the rest of the kit needs no libpng.
#ifndef KOLM_KIT_QUIET_PNG_H_
#define KOLM_KIT_QUIET_PNG_H_

#include <png.h>

// Null when libpng has no memory for it.
png_structp NewQuietPngReader();
png_structp NewQuietPngWriter();

#endif  // KOLM_KIT_QUIET_PNG_H_
