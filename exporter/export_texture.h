// The picture an export lays on its mesh: the PNG file that --texture
// names, read whole and checked before anything is written, or a map's
// relief as kolmview draws it.
#ifndef KOLM_EXPORTER_EXPORT_TEXTURE_H_
#define KOLM_EXPORTER_EXPORT_TEXTURE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "exporter/map_export.h"

enum class TextureEnd : uint8_t { kRead, kOpenFailed, kReadFailed };

std::string_view TextureEndMessage(TextureEnd end);

// The whole picture of that name, decoded once to check it; none (empty)
// without a name.
TextureEnd ReadTexture(const std::string& name, std::string& png);

// The relief picture of the job's samples (map) as a PNG. A tile's is drawn
// with the samples around it, so that the shade along its edges is the
// whole map's and neighbours' pictures meet without a seam; a map wider
// than 4096 samples is drawn narrowed. What failed, the tool's line, or
// empty.
std::string_view ReliefPng(const MapSource& source, const MapJob& job, const Map& map, std::string& png);

#endif  // KOLM_EXPORTER_EXPORT_TEXTURE_H_
