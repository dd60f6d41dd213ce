// The logarithm and the arctangent of the masks, the same bits on every
// machine and for every build: the logarithm in whole numbers, the
// arctangent in IEEE +, -, *, / and sqrt in a fixed order (libm's log and
// atan differ in their last bits from one build of it to another).
#ifndef KOLM_EROSION_MASK_MATH_H_
#define KOLM_EROSION_MASK_MATH_H_

#include <cstdint>

// The binary logarithm's fraction bits.
constexpr int kLog2Bits = 24;

// log2(x) of a positive finite x in 1/2^kLog2Bits, within one unit below
// the true value: the exponent, then each fraction bit from the mantissa
// squared in 62-bit fixed point.
int64_t Log2Fixed(double x);

// ln 2 in 1/2^30.
constexpr int64_t kLn2Q30 = 744261118;

// atan(t) in radians of t >= 0 (infinity included), within a few units in
// the last place.
double Arctangent(double t);

#endif  // KOLM_EROSION_MASK_MATH_H_
