/*
 * Checks the whole-number and real parsers on texts they must take and texts they must refuse,
 * singly and in pairs.
 */
#include "kit/parse_number.h"

#include <gtest/gtest.h>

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
