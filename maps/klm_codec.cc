// The family's map (.klm): 64000 bytes, 320 x 200 samples of depth 8, no
// header and no units.
#include "kit/output_file.h"
#include "kit/plane.h"
#include "maps/map_codec.h"

namespace {

std::string_view KlmFitProblem(Depth depth, int width, int height) {
  // The file has no header to record a shape, so any other depth or size is refused.
  if (depth != Depth::k8 || width != kMapWidth || height != kMapHeight)
    return "A .klm file holds only 320x200 at depth 8!";
  return {};
}

ReadEnd ReadKlm(const std::string& name, const ReadHints&, Map& map) {
  std::string bytes;
  if (!ReadWholeFile(name, bytes)) return ReadEnd::kCannotOpen;
  // With no header, the length is the only check: 320 x 200 one-byte samples make 64000, and a
  // shorter or longer file is damaged.
  if (bytes.size() != kMapBytes) return ReadEnd::kDamaged;
  // The units already in map are handed on, since the file gives none.
  map = FamilyMap(reinterpret_cast<const uint8_t*>(bytes.data()), map.units);
  return ReadEnd::kRead;
}

}  // namespace

extern const MapCodec kKlmCodec = {
    .endings = {".klm", ""},
    .default_depth = Depth::k8,
    .places = BandPlaces::kFixed,
    .fit_problem = KlmFitProblem,
    .encode_band = CopyBand,
    .begin = BeginInFile,
    .write_band = WriteBandToFile,
    .end = EndInFile,
    .read = ReadKlm,
};
