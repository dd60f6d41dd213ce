// The viewer pages of a web folder: index.html, CesiumJS with the terrain,
// the relief imagery and the 3D Tiles, and maplibre.html, MapLibre GL JS with
// the Terrarium tiles as 3D terrain and hillshade; both read everything from
// the folder, the libraries from its lib/, copied there from the folder that
// `npm install cesium maplibre-gl` makes.
#ifndef KOLM_WEB_VIEWER_PAGES_H_
#define KOLM_WEB_VIEWER_PAGES_H_

#include <string>
#include <string_view>

#include "viewer/map_picture.h"
#include "web/placement.h"
#include "web/terrain_plan.h"
#include "web/web_folder.h"

// The pages, for the map's place, the terrain's levels (the imagery's from
// the tileset's top one), and the Terrarium tiles' finest zoom with the
// heights that the relief's colours run over.
std::string CesiumPage(const Placement& placement, const TerrainPlan& plan);
std::string MapLibrePage(const Placement& placement, int dem_finest_zoom, const HeightSpan& span);

enum class LibsEnd : uint8_t { kCopied, kNoCesium, kNoMapLibre, kCopyFailed };

// The family's line for libraries not there or not copied.
std::string_view LibsEndMessage(LibsEnd end);

// Whether dir (node_modules, or the folder that holds it) has CesiumJS's
// built library and MapLibre's; the first that is missing.
LibsEnd CheckViewerLibs(const std::string& dir);

// Copies them into the folder's lib/cesium and lib/maplibre-gl, as hard
// links where the file system allows.
LibsEnd CopyViewerLibs(const std::string& dir, WebFolder& folder);

#endif  // KOLM_WEB_VIEWER_PAGES_H_
