// OpenEXR maps: one 32-bit float channel "Y" of heights in metres, as Godot,
// Blender and Houdini read a height map, ZIP-compressed in scanline blocks.
// OpenEXR reports failures by exceptions; none leaves these functions.
#ifndef KOLM_MAPS_EXR_FILE_H_
#define KOLM_MAPS_EXR_FILE_H_

#include <memory>
#include <string>

struct ExrWriter;
struct ExrWriterDeleter {
  void operator()(ExrWriter* writer) const;
};
using ExrOutput = std::unique_ptr<ExrWriter, ExrWriterDeleter>;

// OpenEXR compresses and decompresses the blocks of a file on up to threads
// threads (1: on the calling one).
void UseExrThreads(int threads);

// Creates the file of that name for a map of width x height, compressed on
// up to threads threads; null when OpenEXR refuses.
ExrOutput BeginExr(const std::string& name, int width, int height, int threads);

// The next rows, from the top, width floats each.
bool WriteExrRows(ExrWriter& writer, const float* heights, int rows);

// Writes what is left, closes the file and checks, by reading it back, that
// it is whole.
bool EndExr(ExrOutput& output, const std::string& name);

#endif  // KOLM_MAPS_EXR_FILE_H_
