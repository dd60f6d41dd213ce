#include "kit/bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

TEST(Bytes, LittleEndianPutsTheLowByteFirst) {
  std::string out;
  AppendLittle16(out, 0x0102);
  AppendLittle32(out, 0x04034B50);
  EXPECT_EQ(out, std::string("\x02\x01\x50\x4B\x03\x04", 6));
  EXPECT_EQ(LoadLittle32(out.data() + 2), 0x04034B50u);
  StoreLittle32(out.data(), 0xFFFEFDFC);
  EXPECT_EQ(out.substr(0, 4), "\xFC\xFD\xFE\xFF");
  EXPECT_EQ(LoadLittle32(out.data()), 0xFFFEFDFCu);
}

TEST(Bytes, BigEndianPutsTheHighByteFirst) {
  unsigned char out[5] = {9, 9, 9, 9, 9};
  StoreBig32(out, 0x49444154);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 5), "IDAT\x09");
}

// A float goes as the bits of its single-precision value, as STL and PLY
// hold it.
TEST(Bytes, AFloatGoesAsItsBits) {
  std::string out;
  AppendLittle32(out, std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(out, std::string("\x00\x00\x80\x3F", 4));
}

}  // namespace
