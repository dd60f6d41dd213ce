/*
 * Runs a table of texts through ParseInteger and checks value and stopping place together, then
 * covers narrowing to 16 bits and bytes above 127.
 */
#include "kit/parse_integer.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  int32_t value;
  uint32_t error_position;
};

class ParseIntegerTable : public testing::TestWithParam<Case> {};

TEST_P(ParseIntegerTable, ReadsOrStopsAtTheRightPlace) {
  const Case& c = GetParam();
  const ParsedInteger parsed = ParseInteger(c.text);
  EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
  EXPECT_EQ(parsed.error_position, c.error_position) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseIntegerTable,
    testing::Values(Case{"123", 123, 0}, Case{"  42", 42, 0}, Case{"+7", 7, 0}, Case{"-5", -5, 0},
                    Case{"007", 7, 0}, Case{"$1F", 31, 0}, Case{"$1f", 31, 0},
                    Case{"-$10", -16, 0}, Case{"$FFFFFFFF", -1, 0},
                    Case{"$80000000", INT32_MIN, 0}, Case{"$000000000001", 1, 0},
                    Case{"2147483647", INT32_MAX, 0}, Case{"-2147483648", INT32_MIN, 0},
                    Case{"-0", 0, 0}, Case{"0", 0, 0}));

// Overflow is reported at two places. "2147483648" is read whole and then compared with the limit,
// so it gives its length plus one, 11; "99999999999" stops before its tenth digit, as 999999999 is
// already past 2^28, and gives 10.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseIntegerTable,
    testing::Values(Case{"", 0, 1}, Case{"   ", 0, 4}, Case{"-", 0, 2}, Case{"$", 0, 2},
                    Case{"x", 0, 1}, Case{"12a", 0, 3}, Case{"12 ", 0, 3}, Case{"0x10", 0, 2},
                    Case{"2147483648", 0, 11}, Case{"-2147483649", 0, 12},
                    Case{"99999999999", 0, 10}, Case{"$100000000", 0, 10}, Case{"\t5", 0, 1},
                    Case{"+-5", 0, 2}, Case{"- 5", 0, 2}, Case{"$-5", 0, 2}));

// The cast keeps the value modulo 65536: 70000 - 65536 = 4464, and -1 becomes 65535.
TEST(ParseInteger, KeepsItsLow16BitsForA16BitCaller) {
  EXPECT_EQ(static_cast<uint16_t>(ParseInteger("70000").value), 4464);
  EXPECT_EQ(static_cast<uint16_t>(ParseInteger("-1").value), 65535);
  EXPECT_EQ(static_cast<uint16_t>(ParseInteger("65537").value), 1);
}

// Such a byte is negative where char is signed and above 'f' where it is not, so the range checks
// refuse it either way.
TEST(ParseInteger, BytesAbove127AreNotDigits) {
  EXPECT_EQ(ParseInteger("1\xb2").error_position, 2u);
  EXPECT_EQ(ParseInteger("$\xc1").error_position, 2u);
}

}  // namespace
