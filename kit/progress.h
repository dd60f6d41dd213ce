// The progress bar of a long run, on a terminal that can overprint a line:
// shown once the work has taken half a second, at most ten times a second,
// drawn straight onto the terminal so that it never holds up the work, and
// cut to the terminal's width as it is at each drawing. Off a terminal it
// shows nothing.
#ifndef KOLM_KIT_PROGRESS_H_
#define KOLM_KIT_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct Progress {
  bool terminal = false;
  bool shown = false;
  std::chrono::steady_clock::time_point start, last;
  uint64_t total = 0, done = 0;  // in units
  std::string_view units;        // what is counted, as "samples"
};

Progress StartProgress(uint64_t total, std::string_view units);

// Draws the bar when it is due.
void ShowProgress(Progress& progress);

// Clears the bar's line, if it was drawn.
void EndProgress(Progress& progress);

// The bar's line for that much done after that many seconds, at most
// columns wide (no limit when columns is 0).
std::string ProgressLine(uint64_t done, uint64_t total, double seconds, std::string_view units, int columns);

#endif  // KOLM_KIT_PROGRESS_H_
