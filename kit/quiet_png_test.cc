/*
 * Feeds the quiet reader bytes that are no PNG and checks that the error comes back through setjmp
 * with nothing printed, then that a writer can be made.
 */
#include "kit/quiet_png.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

namespace {

// Bytes that are no PNG: the reader's error comes back to the setjmp.
void FeedJunk(png_structp, png_bytep data, size_t length) {
  // Each request is filled completely, so reading fails on the PNG signature and not for want of
  // data.
  for (size_t i = 0; i < length; ++i) data[i] = 'j';
}

bool ReadsJunk(png_structp png, png_infop info) {
  // setjmp gives 0 at first and 1 after the jump from OnPngError. It stands in the function that
  // calls png_read_info because its frame must still be live when the jump comes.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

TEST(QuietPng, AnErrorComesBackWithoutAWord) {
  png_structp png = NewQuietPngReader();
  ASSERT_NE(png, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_NE(info, nullptr);
  png_set_read_fn(png, nullptr, FeedJunk);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Raised while both streams are captured, so that the warning handler's silence is tested along
  // with the error handler's.
  png_warning(png, "a warning");
  EXPECT_FALSE(ReadsJunk(png, info));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  png_destroy_read_struct(&png, &info, nullptr);
}

TEST(QuietPng, AWriterIsMade) {
  png_structp png = NewQuietPngWriter();
  ASSERT_NE(png, nullptr);
  png_destroy_write_struct(&png, nullptr);
}

}  // namespace
