// A landscape's evolution over years in steps: uplift, the flow graph with
// its depressions routed through, rivers by stream power with what they
// carry laid down in the lakes, and hillslope diffusion of the slopes
// between the channels. The whole map at once, since drainage reaches
// across all of it; the heights stay whole fixed units throughout, so
// that the material is accounted for to the unit and the result is the
// same on any threads and any machine.
#ifndef KOLM_EROSION_LANDSCAPE_MODEL_H_
#define KOLM_EROSION_LANDSCAPE_MODEL_H_

#include <cstdint>
#include <vector>

#include "erosion/droplets.h"
#include "kit/ordered_work.h"
#include "kit/progress.h"

struct LandscapeParams {
  double years = 1e6;           // how long it erodes
  double erodibility = 3e-6;    // K of the stream-power law, per year (m = 0.5, n = 1, A in m^2)
  double softness = 0.03;       // hillslope diffusivity, m^2 per year
  double uplift = 0.3;          // mm per year, of all but the base levels
};

// The longest step the model takes, in years.
constexpr double kLandscapeStepYears = 60000;

int LandscapeSteps(const LandscapeParams& params);

// In fixed units times samples: the change of the heights' sum is
// lifted - left.
struct LandscapeTally {
  int64_t cut = 0;     // taken by the rivers
  int64_t laid = 0;    // laid down in lakes
  int64_t left = 0;    // off the map at its base levels, by rivers and slopes
  int64_t lifted = 0;  // added by uplift
};

// Seconds in each stage of the steps, for measuring.
struct LandscapeTimes {
  double uplift = 0, route = 0, rivers = 0, hillslopes = 0;  // route: the flow graph and its drainage
};

// The width x height heights (kFixedHole: a hole) evolved; progress counts
// the steps. Not done when a break stopped it or memory ran out.
WorkEnd EvolveLandscape(std::vector<int32_t>& heights, int width, int height, CellSpacing cell,
                        const LandscapeParams& params, int threads, Progress& progress, LandscapeTally& tally,
                        LandscapeTimes* times = nullptr);

#endif  // KOLM_EROSION_LANDSCAPE_MODEL_H_
