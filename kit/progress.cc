/*
 * Draws a one-line progress bar over itself on standard output. StartProgress decides once whether
 * there is a terminal and starts the clock; ShowProgress then reads done afresh at each call and
 * returns at once when a drawing is not yet due. ProgressLine only builds the text, and
 * EndProgress wipes the line if one was drawn.
 */
#include "kit/progress.h"

#include <unistd.h>

#include <cassert>
#include <charconv>
#include <cstdlib>

#include "kit/console.h"
#include "kit/files.h"

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr double kDelaySeconds = 0.5;
constexpr int kBarWidth = 20;

// One decimal, an exact half going to the even digit: 1.25 gives "1.2".
std::string Fixed(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, end.ptr);
}

}  // namespace

Progress StartProgress(uint64_t total, std::string_view units) {
  Progress progress;
  const char* const term = std::getenv("TERM");
  progress.terminal = isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' &&
                      std::string_view(term) != "dumb";
  progress.start = std::chrono::steady_clock::now();
  progress.total = total;
  // Only a view is kept, so the text behind units must outlive progress.
  progress.units = units;
  return progress;
}

std::string ProgressLine(uint64_t done, uint64_t total, double seconds, std::string_view units, int columns) {
  // With done above total, the unsigned total - done would wrap and the count of dots could turn
  // negative.
  assert(done <= total && columns >= 0);
  const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1;
  // Rounded down: 199 of 200 fills 19 places and shows 99%.
  const int filled = static_cast<int>(kBarWidth * part);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // Takes the average speed so far: 3 of 20 in 2 seconds is 1.5 a second, so 17 / 1.5 = 11.3
  // seconds are left.
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
  std::string line;
  line.append("[").append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(kBarWidth - filled), '.');
  line.append("] ").append(std::to_string(static_cast<int>(100 * part))).append("%  ");
  // Millions of samples or droplets, but a few steps one by one.
  if (total >= 1000000) {
    line.append(Fixed(static_cast<double>(done) / 1e6)).append(" of ").append(Fixed(static_cast<double>(total) / 1e6));
    line.append(" M ").append(units).append("  ").append(Fixed(rate / 1e6)).append(" M/s  ");
  } else {
    line.append(std::to_string(done)).append(" of ").append(std::to_string(total)).append(" ").append(units);
    line.append("  ").append(Fixed(rate)).append("/s  ");
  }
  line.append(Fixed(left)).append(" s left");
  // The last column stays free: a line that fills it wraps on some terminals.
  if (columns > 0 && line.size() >= static_cast<size_t>(columns)) line.resize(static_cast<size_t>(columns - 1));
  return line;
}

void ShowProgress(Progress& progress) {
  if (!progress.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - progress.start).count();
  if (elapsed < kDelaySeconds || now - progress.last < kInterval) return;
  progress.last = now;
  progress.shown = true;
  std::string line = "\r";
  // The escape clears to the line's end, where a longer earlier line would show through.
  line.append(ProgressLine(progress.done, progress.total, elapsed, progress.units, ConsoleColumns())).append("\x1b[K");
  WriteFully(STDOUT_FILENO, line.data(), line.size());
}

void EndProgress(Progress& progress) {
  if (!progress.shown) return;
  static constexpr char kClearLine[] = "\r\x1b[K";
  WriteFully(STDOUT_FILENO, kClearLine, sizeof kClearLine - 1);
  progress.shown = false;
}
