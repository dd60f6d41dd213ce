// The smoother's result worked out cell by cell from the loaded map alone,
// the reference that the engine and the built tool are held against.
#ifndef KOLM_TESTS_SMOOTHING_MODEL_H_
#define KOLM_TESTS_SMOOTHING_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// V is the map after the vertical pass, each column a running average from
// the top (row 0 kept, the row below 199 zero); S the saved result, each row
// a running average from the left (column 0 kept), where the last cell of a
// row takes column 0 of the next row, and the very last E, the off-screen
// cell (0, 200).
struct Smoothed {
  std::vector<uint8_t> map;
  uint8_t off_screen;
};

inline Smoothed SmoothedByFormulas(const std::vector<uint8_t>& h) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  auto at = [](int x, int y) { return static_cast<size_t>(kWidth * y + x); };
  auto avg = [](int a, int b) { return static_cast<uint8_t>((a + b) >> 1); };
  std::vector<uint8_t> v(kWidth * kHeight), s(kWidth * kHeight);
  for (int x = 0; x < kWidth; ++x) {
    v[at(x, 0)] = h[at(x, 0)];
    for (int y = 1; y <= 198; ++y) v[at(x, y)] = avg(h[at(x, y + 1)], v[at(x, y - 1)]);
    v[at(x, 199)] = avg(0, v[at(x, 198)]);
  }
  const uint8_t e = avg(0, v[at(0, 199)]);
  for (int y = 0; y < kHeight; ++y) {
    s[at(0, y)] = v[at(0, y)];
    for (int x = 1; x <= 318; ++x) s[at(x, y)] = avg(v[at(x + 1, y)], s[at(x - 1, y)]);
    const uint8_t right = y < 199 ? v[at(0, y + 1)] : e;
    s[at(319, y)] = avg(right, s[at(318, y)]);
  }
  return {s, e};
}

#endif  // KOLM_TESTS_SMOOTHING_MODEL_H_
