/*
 * Feeds literal byte strings to DecodeKey and compares the status, length, code and scan that come
 * back. A table of complete sequences goes through one parameterized test, which also demands that
 * the whole string is taken. The separate tests cover what the table does not: the zero byte,
 * prefixes with more input to come, bytes of a following key, sequences of no key, and one without
 * an end.
 */
#include "kit/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DecodedKey Decode(const std::string& bytes, bool at_end = true) {
  return DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_end);
}

// bytes ends at its first zero byte, so Ctrl-@ cannot be a row here and has a test of its own.
struct Case {
  const char* bytes;
  uint8_t code;
  uint8_t scan;
};

class KeySequences : public testing::TestWithParam<Case> {};

TEST_P(KeySequences, GiveThePcCodes) {
  const Case& c = GetParam();
  const std::string bytes = c.bytes;
  const DecodedKey key = Decode(bytes);
  EXPECT_EQ(key.status, DecodedKey::kKey);
  EXPECT_EQ(key.length, bytes.size());
  EXPECT_EQ(key.code, c.code);
  EXPECT_EQ(key.scan, c.scan);
}

// In Esc [18;5~ the 18 is F7 and the 5 is 1 plus Ctrl's 4, which gives 94 + 7 - 1 = 100. Literals
// such as "\x1b" "a" are split because a hex escape would take the following digit or letter a to
// f into itself.
INSTANTIATE_TEST_SUITE_P(
    Terminal, KeySequences,
    testing::Values(Case{"y", 'y', 0}, Case{"\r", 13, 0}, Case{"\x7f", 127, 0},
                    Case{"\x08", 8, 0}, Case{"\x1b", 27, 0}, Case{"\xc3", 0xc3, 0},
                    Case{"\x1bOP", 0, 59}, Case{"\x1b[11~", 0, 59}, Case{"\x1b[[A", 0, 59},
                    Case{"\x1bOS", 0, 62}, Case{"\x1b[15~", 0, 63}, Case{"\x1b[21~", 0, 68},
                    Case{"\x1b[23~", 0, 133}, Case{"\x1b[24~", 0, 134},
                    Case{"\x1b[17;2~", 0, 89}, Case{"\x1b[1;2P", 0, 84},
                    Case{"\x1b[18;3~", 0, 110}, Case{"\x1b[18;5~", 0, 100},
                    Case{"\x1b[24;3~", 0, 140}, Case{"\x1b[A", 0, 72}, Case{"\x1bOB", 0, 80},
                    Case{"\x1b[1;5D", 0, 115}, Case{"\x1b[1;3C", 0, 157}, Case{"\x1b[H", 0, 71},
                    Case{"\x1b[4~", 0, 79}, Case{"\x1b[2~", 0, 82}, Case{"\x1b[3;5~", 0, 147},
                    Case{"\x1b[6~", 0, 81}, Case{"\x1b[1;2A", 0, 72}, Case{"\x1b[Z", 0, 15},
                    Case{"\x1bx", 0, 45}, Case{"\x1bQ", 0, 16}, Case{"\x1b" "a", 0, 30},
                    Case{"\x1bm", 0, 50}, Case{"\x1b" "1", 0, 120}, Case{"\x1b" "0", 0, 129}));

TEST(DecodeKey, CtrlAtIsZeroWithTheScanCodeOfItsKey) {
  const DecodedKey key = Decode(std::string(1, '\0'));
  EXPECT_EQ(key.status, DecodedKey::kKey);
  EXPECT_EQ(key.code, 0);
  EXPECT_EQ(key.scan, 3);
}

TEST(DecodeKey, WaitsForTheRestOfASequence) {
  // With at_end true these would not wait: a lone Esc would be code 27. Printing prefix + 1 keeps
  // the raw Esc out of a failure message.
  for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[17;", "\x1bO", "\x1b[["})
    EXPECT_EQ(Decode(prefix, false).status, DecodedKey::kNeedMore) << prefix + 1;
}

TEST(DecodeKey, TakesOneKeyAtATime) {
  const DecodedKey key = Decode("\x1bOPyes");
  EXPECT_EQ(key.length, 3u);
  EXPECT_EQ(key.scan, 59);
  EXPECT_EQ(Decode("ab").length, 1u);
  // Esc before Esc is the Esc key; the second starts the next key.
  const DecodedKey esc = Decode("\x1b\x1bOP");
  EXPECT_EQ(esc.code, 27);
  EXPECT_EQ(esc.length, 1u);
}

TEST(DecodeKey, SkipsSequencesOfNoPcKey) {
  for (const char* bytes : {"\x1b[99~", "\x1b[?1;2c", "\x1b[200~", "\x1b[M"}) {
    const DecodedKey key = Decode(bytes);
    EXPECT_EQ(key.status, DecodedKey::kUnknown) << bytes + 1;
    EXPECT_EQ(key.length, std::string(bytes).size()) << bytes + 1;
  }
}

TEST(DecodeKey, EndsARunawaySequence) {
  // The decoder gives up after 16 of these 42 bytes, even though more input may come.
  const std::string runaway = "\x1b[" + std::string(40, '1');
  const DecodedKey key = Decode(runaway, false);
  EXPECT_EQ(key.status, DecodedKey::kUnknown);
  EXPECT_GT(key.length, 0u);
  EXPECT_LE(key.length, runaway.size());
}

}  // namespace
