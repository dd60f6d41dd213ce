// The mosaic (.vrt): a GDAL VRT that shows a block of tiles as one map,
// written as its text beside the tiles and read by GDAL.
#include "kit/xml_text.h"
#include "maps/map_codec.h"

namespace {

const char* GdalTypeName(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return "Byte";
    case Depth::k16:
      return "UInt16";
    case Depth::k32f:
      return "Float32";
  }
  return "";
}

// A mosaic is written as its text alone, never a band at a time.
MapEnd BeginMosaic(MapOutput&, const std::string&, int64_t, int64_t, int, const MapUnits&) { return MapEnd::kFailed; }
MapEnd WriteMosaicBand(MapOutput&, const EncodedBand&, int) { return MapEnd::kFailed; }
MapEnd EndMosaic(MapOutput&) { return MapEnd::kFailed; }

}  // namespace

// Builds the whole XML in memory, opening no tile: size, type and placement come from the
// arguments, and every tile is taken to be a square of tile_samples in the same depth.
std::string MosaicText(Depth depth, int64_t width, int64_t height, int tile_samples,
                       int64_t origin_x, int64_t origin_y, const std::vector<MosaicTile>& tiles,
                       const MapUnits& units) {
  const std::string type = GdalTypeName(depth);
  const std::string side = std::to_string(tile_samples);
  const double cell = units.cell_size, row = RowSpacing(units);
  const SamplePlace place = PlaceOfSample(units, origin_x, origin_y);
  std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                     std::to_string(height) + "\">\n";
  // The mapping keeps x as the first axis, whatever order the CRS itself declares. The CRS text is
  // escaped because quotes or ampersands would break the XML.
  text += "  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + XmlEscaped(CrsOf(units)) + "</SRS>\n";
  // The transform starts at the outer corner of the first cell, half a cell west and north of its
  // sample: a sample at (100, 50) with both spacings 2 gives 99 and 51. The last term is negative
  // because lines run south.
  text += "  <GeoTransform>" + ShortestReal(place.x - cell / 2) + ", " + ShortestReal(cell) + ", 0, " + ShortestReal(place.y + row / 2) +
          ", 0, " + ShortestReal(-row) + "</GeoTransform>\n";
  text += "  <Metadata>\n    <MDI key=\"AREA_OR_POINT\">Point</MDI>\n  </Metadata>\n";
  text += "  <VRTRasterBand dataType=\"" + type + "\" band=\"1\">\n";
  text += "    <ColorInterp>Gray</ColorInterp>\n";
  if (units.has_nodata)
    text += std::string("    <NoDataValue>") + (depth == Depth::k32f ? "nan" : "0") + "</NoDataValue>\n";
  // Integer samples stand for offset + scale * sample: with low -100 and a step of 0.5, sample 10
  // is -95 m. Floats carry no such pair.
  if (depth != Depth::k32f) {
    text += "    <Offset>" + ShortestReal(units.low) + "</Offset>\n";
    text += "    <Scale>" + ShortestReal(SampleStep(units, depth)) + "</Scale>\n";
  }
  text += "    <UnitType>m</UnitType>\n";
  for (const MosaicTile& tile : tiles) {
    text += "    <SimpleSource>\n";
    // Resolved from the folder of the .vrt, so mosaic and tiles can be moved together.
    text += "      <SourceFilename relativeToVRT=\"1\">" + XmlEscaped(tile.file) + "</SourceFilename>\n";
    text += "      <SourceBand>1</SourceBand>\n";
    text += "      <SourceProperties RasterXSize=\"" + side + "\" RasterYSize=\"" + side +
            "\" DataType=\"" + type + "\"/>\n";
    text += "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + side + "\" ySize=\"" + side + "\"/>\n";
    // The tile's column and row are offsets in samples here, not tile numbers. Both rectangles
    // have the same size, so nothing is resampled.
    text += "      <DstRect xOff=\"" + std::to_string(tile.column) + "\" yOff=\"" + std::to_string(tile.row) +
            "\" xSize=\"" + side + "\" ySize=\"" + side + "\"/>\n";
    text += "    </SimpleSource>\n";
  }
  text += "  </VRTRasterBand>\n</VRTDataset>\n";
  return text;
}

extern const MapCodec kMosaicCodec = {
    .endings = {".vrt", ""},
    .default_depth = Depth::k32f,
    .alone = false,
    .encode_band = CopyBand,
    .begin = BeginMosaic,
    .write_band = WriteMosaicBand,
    .end = EndMosaic,
    .read = ReadWithGdal,
    .read_narrowed = ReadNarrowedWithGdal,
    .windows = true,
};
