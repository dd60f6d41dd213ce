// The masks of a run's map (--masks DIR): one plan a mask, the map's own
// plan named in DIR (DIR/flow.tif, or a block of tiles in DIR/flow/), of
// the masks' depth; their files written from the map's heights before and
// after the erosion, computed on the whole map, whose drainage each
// sample needs, so that a tile's mask is that part of the whole's. DIR is
// made with the first mask; a run that does not end whole takes it back
// with the masks in it.
#ifndef KOLM_WORLD_MASK_JOBS_H_
#define KOLM_WORLD_MASK_JOBS_H_

#include <string>
#include <string_view>
#include <vector>

#include "erosion/erode_map.h"
#include "erosion/masks.h"
#include "world/map_writer.h"
#include "world/world_plan.h"

// The samples a run erodes: its jobs', or, with masks, the whole map's.
Area ErodedArea(const Options& options, const std::vector<Job>& jobs);

// The masks' depth: the map's 8 or 16 bits; 16 for a map of floats, or
// 32f where the format holds nothing else (an .exr, whose masks run from
// 0 to 1 in steps of 1/4096).
Depth MaskDepth(const Options& options);

// The plan of one mask of a plan with masks.
Plan MaskPlan(const Plan& plan, Mask mask);

// Every file the masks of the plan write, none without masks.
std::vector<std::string> MaskOutputNames(const Plan& plan);

// "Error opening output file!" when the masks cannot be written where DIR
// names them; else empty.
std::string_view MasksProblem(const Plan& plan);

// Every file a run of the plan writes, and what stands in the way of any:
// its maps' and its masks'.
std::vector<std::string> OutputNamesWithMasks(const Plan& plan);
std::string_view OutputsWithMasksProblem(const Plan& plan);

// What a run made for its masks, to take back: the folders, and the files
// that were not there before it. Runs that write masks into one DIR take
// turns, each holding it from its first mask until its folders go.
struct MaskFolders {
  MaskFolders() = default;
  MaskFolders(const MaskFolders&) = delete;
  MaskFolders& operator=(const MaskFolders&) = delete;
  ~MaskFolders();
  bool folder = false;               // DIR
  std::vector<std::string> blocks;   // DIR/flow/ ... of blocks of tiles
  std::vector<std::string> files;
  int turn = -1;                     // DIR open and locked
};

// Every mask of the plan into its files, from the whole map's heights
// before and after its erosion; a failure takes back what it made.
JobEnd WriteMasks(const Plan& plan, const FixedArea& before, const FixedArea& after, MaskFolders& made);

// The masks that were not there before the run taken back, with the
// folders it made, when it does not end whole after the masks were
// written; masks it wrote over stay.
void TakeBackMasks(const Plan& plan, const MaskFolders& made);

#endif  // KOLM_WORLD_MASK_JOBS_H_
