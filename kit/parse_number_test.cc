#include "kit/parse_number.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ParseNumber, DigitsAloneWithinTheRange) {
  uint64_t value = 0;
  EXPECT_TRUE(ParseNumber("4097", 2, 65537, value));
  EXPECT_EQ(value, 4097u);
  // "1" and "65538" are well formed but miss the range by one; the last text is over 20 characters
  // and is refused before conversion.
  for (const char* text : {"", "+5", "-5", " 5", "5 ", "0x10", "1", "65538", "99999999999999999999999"})
    EXPECT_FALSE(ParseNumber(text, 2, 65537, value)) << text;
  uint64_t a = 0, b = 0;
  EXPECT_TRUE(ParsePair("320x200", "x", 2, 65537, a, b));
  EXPECT_EQ(a, 320u);
  EXPECT_EQ(b, 200u);
  EXPECT_FALSE(ParsePair("320x", "x", 2, 65537, a, b));
}

TEST(ParseReal, FiniteDecimalsOnly) {
  double value = 0;
  EXPECT_TRUE(ParseReal("-12.5e1", value));
  EXPECT_EQ(value, -125);
  // "1e999" fails as out of range for a double, while "0x1p3" is read as 0 and refused because
  // reading stops at the x.
  for (const char* text : {"", "nan", "inf", "1e999", "10m", " 1", "0x1p3"}) EXPECT_FALSE(ParseReal(text, value)) << text;
  double low = 0, high = 0;
  EXPECT_TRUE(ParseRealPair("-100..900", "..", low, high));
  EXPECT_EQ(low, -100);
  EXPECT_EQ(high, 900);
  EXPECT_FALSE(ParseRealPair("5", "..", low, high));
}

// A float is rounded once: halfway between 1 and the next float and a
// little more is the next float, where a double's rounding first would
// give 1; beyond a float's range is refused, though a double holds it.
TEST(ParseReal, FloatsRoundedOnce) {
  float value = 0;
  EXPECT_TRUE(ParseReal("1.0000000596046447753906251", value));
  EXPECT_EQ(value, std::nextafter(1.0f, 2.0f));
  EXPECT_TRUE(ParseReal("-3.4e38", value));
  EXPECT_EQ(value, -3.4e38f);
  for (const char* text : {"", "nan", "1e39", "1e-50", "10m", " 1"}) EXPECT_FALSE(ParseReal(text, value)) << text;
}
