#include "erosion/mask_math.h"

#include <cassert>
#include <cmath>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

int64_t Log2Fixed(double x) {
  assert(x > 0 && x <= 1.7976931348623157e308);
  int exponent;
  // frexp and ldexp only move the exponent: exact.
  const double mantissa = std::frexp(x, &exponent);  // [0.5, 1)
  uint64_t m = static_cast<uint64_t>(std::ldexp(mantissa, 63));  // [1, 2) in 2^-62
  int64_t log = int64_t{exponent - 1} * (int64_t{1} << kLog2Bits);
  for (int bit = kLog2Bits - 1; bit >= 0; --bit) {
    m = static_cast<uint64_t>((Wide{m} * m) >> 62);  // [1, 4)
    if (m >= uint64_t{1} << 63) {
      log += int64_t{1} << bit;
      m >>= 1;
    }
  }
  return log;
}

double Arctangent(double t) {
  assert(t >= 0);
  if (t > 1) return kHalfPi - Arctangent(1 / t);
  // Three halvings of the angle, atan t = 2 atan(t / (1 + sqrt(1 + t^2))),
  // bring t within 0.1, where the series' terms fall past t^17 below a
  // double's last place.
  for (int halving = 0; halving < 3; ++halving) t = t / (1 + std::sqrt(1 + t * t));
  const double square = t * t;
  double sum = 0;
  for (int power = 17; power >= 3; power -= 2) sum = (power / 2 % 2 == 0 ? 1.0 : -1.0) / power + square * sum;
  return 8 * (t + t * square * sum);
}
