/*
 * Fills two HTML templates with a map's bounds, levels, heights and colours, and finds and copies
 * the JavaScript libraries that they load. CesiumPage and MapLibrePage return text and leave its
 * writing to the caller. CopyViewerLibs runs CheckViewerLibs first, and both go through ModulesIn,
 * so the folder tested is the one copied. The copies go to lib/cesium and lib/maplibre-gl, names
 * that also stand in the templates' script and link tags: a change of one needs the other.
 */
#include "web/viewer_pages.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "maps/map_units.h"
#include "web/tileset.h"

namespace {

namespace fs = std::filesystem;

// The pages' text, its @NAME@ words replaced by the map's values.
constexpr std::string_view kCesiumPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>kolm: the world in CesiumJS</title>
<script>window.CESIUM_BASE_URL = "lib/cesium/";</script>
<script src="lib/cesium/Cesium.js"></script>
<link rel="stylesheet" href="lib/cesium/Widgets/widgets.css">
<style>
html, body, #globe { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
#layers { position: absolute; top: 8px; left: 8px; padding: 4px 8px; border-radius: 4px;
          background: rgba(32, 32, 32, 0.75); color: #eee; font: 13px sans-serif; }
#layers a { color: #9cf; }
</style>
</head>
<body>
<div id="globe"></div>
<div id="layers">
<label><input type="checkbox" id="show-terrain" checked> terrain</label>
<label><input type="checkbox" id="show-tiles" checked> 3D Tiles</label>
&middot; <a href="maplibre.html">MapLibre</a>
</div>
<script>
"use strict";
window.world = { ready: false };
(async () => {
  const bounds = Cesium.Rectangle.fromDegrees(@WEST@, @SOUTH@, @EAST@, @NORTH@);
  const terrain = await Cesium.CesiumTerrainProvider.fromUrl("terrain/", { requestVertexNormals: true });
  // The relief pictures on the terrain's own grid, each tile's from its level's samples.
  const relief = new Cesium.UrlTemplateImageryProvider({
    url: "imagery/{z}/{x}/{reverseY}.png",
    tilingScheme: new Cesium.GeographicTilingScheme(),
    tileWidth: @PIXELS@,
    tileHeight: @PIXELS@,
    minimumLevel: @TOP@,
    maximumLevel: @FINEST@,
    rectangle: bounds,
    credit: "kolm",
  });
  const viewer = new Cesium.Viewer("globe", {
    terrainProvider: terrain,
    baseLayer: new Cesium.ImageryLayer(relief),
    baseLayerPicker: false,
    geocoder: false,
    homeButton: false,
    sceneModePicker: false,
    navigationHelpButton: false,
    animation: false,
    timeline: false,
    fullscreenButton: false,
    infoBox: false,
    selectionIndicator: false,
  });
  viewer.scene.globe.baseColor = Cesium.Color.fromCssColorString("#30506e");
  const tileset = await Cesium.Cesium3DTileset.fromUrl("tiles/tileset.json");
  viewer.scene.primitives.add(tileset);
  document.getElementById("show-terrain").onchange = (event) => (viewer.scene.globe.show = event.target.checked);
  document.getElementById("show-tiles").onchange = (event) => (tileset.show = event.target.checked);
  // From the south, looking down at the middle of the map.
  const middle = Cesium.Rectangle.center(bounds);
  middle.height = @MIDDLE_HEIGHT@;
  const size = Cesium.Cartesian3.distance(
    Cesium.Cartographic.toCartesian(Cesium.Rectangle.southwest(bounds)),
    Cesium.Cartographic.toCartesian(Cesium.Rectangle.northeast(bounds)));
  viewer.camera.lookAt(Cesium.Cartographic.toCartesian(middle),
                       new Cesium.HeadingPitchRange(0, Cesium.Math.toRadians(-40), 0.9 * size));
  viewer.camera.lookAtTransform(Cesium.Matrix4.IDENTITY);
  window.world = { viewer, tileset, ready: true };
})();
</script>
</body>
</html>
)";

// @RELIEF@ stands inside a JavaScript array behind a comma, so its value must be bare pairs of
// height and colour with no comma in front. dem() is called twice so that the terrain and the
// shading layers each have their own source.
constexpr std::string_view kMapLibrePage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>kolm: the world in MapLibre</title>
<link rel="stylesheet" href="lib/maplibre-gl/maplibre-gl.css">
<style>
html, body, #map { margin: 0; width: 100%; height: 100%; overflow: hidden; }
#links { position: absolute; top: 8px; left: 8px; padding: 4px 8px; border-radius: 4px;
         background: rgba(32, 32, 32, 0.75); color: #eee; font: 13px sans-serif; }
#links a { color: #9cf; }
</style>
</head>
<body>
<div id="map"></div>
<div id="links"><a href="index.html">CesiumJS</a></div>
<script type="module">
import * as maplibregl from "./lib/maplibre-gl/maplibre-gl.mjs";
window.world = { ready: false };
const bounds = [@WEST@, @SOUTH@, @EAST@, @NORTH@];
const dem = () => ({
  type: "raster-dem",
  tiles: [new URL("dem/", document.baseURI).href + "{z}/{x}/{y}.png"],
  encoding: "terrarium",
  tileSize: 256,
  minzoom: 0,
  maxzoom: @DEM_FINEST@,
  bounds,
});
const map = new maplibregl.Map({
  container: "map",
  style: {
    version: 8,
    sources: { terrain: dem(), shade: dem() },
    layers: [
      { id: "ground", type: "background", paint: { "background-color": "#30506e" } },
      { id: "relief", type: "color-relief", source: "shade",
        paint: { "color-relief-color": ["interpolate", ["linear"], ["elevation"], @RELIEF@] } },
      { id: "hillshade", type: "hillshade", source: "shade",
        paint: { "hillshade-exaggeration": 0.8, "hillshade-shadow-color": "#2a241c" } },
    ],
    terrain: { source: "terrain", exaggeration: 1 },
  },
  bounds,
  fitBoundsOptions: { padding: 40 },
  maxPitch: 85,
});
map.addControl(new maplibregl.NavigationControl({ visualizePitch: true }));
map.addControl(new maplibregl.TerrainControl({ source: "terrain", exaggeration: 1 }));
map.on("load", () => {
  map.setPitch(55);
  window.world = { map, maxzoom: @DEM_FINEST@, ready: true };
});
</script>
</body>
</html>
)";

// The search goes on behind the value just put in, so a value that holds the word itself is not
// replaced again and the loop ends. A word that the text lacks changes nothing.
void Replace(std::string& text, std::string_view word, const std::string& value) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size()))
    text.replace(at, word.size(), value);
}

// Cesium's fromDegrees and MapLibre's bounds both take degrees in the order west, south, east,
// north, so one set of values serves both templates.
std::string WithBounds(std::string_view page, const Placement& placement) {
  std::string text(page);
  Replace(text, "@WEST@", ShortestReal(placement.bounds.west));
  Replace(text, "@SOUTH@", ShortestReal(placement.bounds.south));
  Replace(text, "@EAST@", ShortestReal(placement.bounds.east));
  Replace(text, "@NORTH@", ShortestReal(placement.bounds.north));
  return text;
}

// The libraries' folders in dir, as npm lays them out.
fs::path CesiumIn(const fs::path& dir) { return dir / "cesium" / "Build" / "Cesium"; }
fs::path MapLibreIn(const fs::path& dir) { return dir / "maplibre-gl" / "dist"; }

// dir itself, or the node_modules in it.
fs::path ModulesIn(const std::string& dir) {
  std::error_code error;
  // Cesium's folder alone decides: a project folder app gives app/node_modules, while
  // app/node_modules itself comes back as given. When neither test helps, dir comes back unchanged
  // and CheckViewerLibs reports what is missing.
  if (!fs::is_directory(CesiumIn(dir), error) && fs::is_directory(fs::path(dir) / "node_modules", error))
    return fs::path(dir) / "node_modules";
  return dir;
}

// Hard links where the file system has them, copies where not.
bool CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
  if (!error) return true;
  // The first try may have left part of the tree, and a plain copy reports an error for a file
  // that already exists. The copy below sets error anew, so the result tells of that copy alone.
  fs::remove_all(to, error);
  fs::copy(from, to, fs::copy_options::recursive, error);
  return !error;
}

}  // namespace

// plan.levels must not be empty, as its last level is read for @FINEST@.
std::string CesiumPage(const Placement& placement, const TerrainPlan& plan) {
  std::string text = WithBounds(kCesiumPage, placement);
  Replace(text, "@PIXELS@", std::to_string(kTileSamples));
  // TilesetTopLevel gives a place in plan.levels, not a level number, so the number is read from
  // the level found there. The imagery has no tiles above it, which minimumLevel tells Cesium.
  Replace(text, "@TOP@", std::to_string(plan.levels[TilesetTopLevel(plan)].level));
  Replace(text, "@FINEST@", std::to_string(plan.levels.back().level));
  // The height that the camera looks at, in whole metres: 120 and 431 give 275.5, which rounds to
  // 276.
  Replace(text, "@MIDDLE_HEIGHT@", ShortestReal(std::round((plan.lowest + plan.highest) / 2)));
  return text;
}

std::string MapLibrePage(const Placement& placement, int dem_finest_zoom, const HeightSpan& span) {
  std::string text = WithBounds(kMapLibrePage, placement);
  Replace(text, "@DEM_FINEST@", std::to_string(dem_finest_zoom));
  // kolmview's relief colours over the map's heights, without its shade.
  // The sea round the map, at 0 m, in none of them.
  std::string stops;
  // MapLibre's interpolate needs its stops in rising order and uses the first stop's colour for
  // whatever lies below. With a lowest height of 500 a transparent stop goes in at 499.9995, so 0
  // m is left clear. At or below zero the stop is left out: -100 would give -99.9999, which lies
  // above the lowest height and breaks the order.
  if (span.low > 0) stops = ShortestReal(span.low * (1 - 1e-6)) + ", \"rgba(0,0,0,0)\"";
  constexpr int kStops = 12;
  // Both ends count, so 12 steps make 13 stops. Over heights from 0 to 2400, i = 3 gives 600 m
  // with the colour at 0.25 of the scale.
  for (int i = 0; i <= kStops; ++i) {
    uint8_t rgb[3];
    ReliefColour(static_cast<double>(i) / kStops, rgb);
    if (!stops.empty()) stops += ", ";
    stops += ShortestReal(span.low + (span.high - span.low) * i / kStops) + ", \"rgb(" + std::to_string(rgb[0]) +
             "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + ")\"";
  }
  Replace(text, "@RELIEF@", stops);
  return text;
}

std::string_view LibsEndMessage(LibsEnd end) {
  switch (end) {
    case LibsEnd::kCopied:
      return "";
    case LibsEnd::kNoCesium:
      return "--viewer-libs names no folder with cesium/Build/Cesium (npm install cesium)!";
    case LibsEnd::kNoMapLibre:
      return "--viewer-libs names no folder with maplibre-gl/dist (npm install maplibre-gl)!";
    case LibsEnd::kCopyFailed:
      return "The viewer's libraries cannot be copied into OUTDIR!";
  }
  return "";
}

// One file stands for each library: the script that its page loads. Cesium is looked for first, so
// when both are missing the answer is kNoCesium. kCopied here means only that both were found.
LibsEnd CheckViewerLibs(const std::string& dir) {
  const fs::path modules = ModulesIn(dir);
  std::error_code error;
  if (!fs::is_regular_file(CesiumIn(modules) / "Cesium.js", error)) return LibsEnd::kNoCesium;
  if (!fs::is_regular_file(MapLibreIn(modules) / "maplibre-gl.mjs", error)) return LibsEnd::kNoMapLibre;
  return LibsEnd::kCopied;
}

// BeginWebFolder must have run, since the libraries go into the temporary folder and appear in
// OUTDIR only with CommitWebFolder. On failure what was copied stays there until the folder is
// abandoned.
LibsEnd CopyViewerLibs(const std::string& dir, WebFolder& folder) {
  const LibsEnd check = CheckViewerLibs(dir);
  if (check != LibsEnd::kCopied) return check;
  const fs::path modules = ModulesIn(dir);
  const fs::path lib = InWebFolder(folder, "lib");
  std::error_code error;
  // fs::copy makes the target folder but not its parents, so lib must be there first.
  fs::create_directories(lib, error);
  if (error || !CopyTree(CesiumIn(modules), lib / "cesium") || !CopyTree(MapLibreIn(modules), lib / "maplibre-gl"))
    return LibsEnd::kCopyFailed;
  return LibsEnd::kCopied;
}
