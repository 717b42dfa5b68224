/*
 * Tests the static queries of TRastQueryer: bytes per aligned scanline, bitmap emptiness, the
 * bytes-per-pixel table for each pixel format, and exact, per-channel-tolerance and
 * squared-distance colour comparisons.
 */
#include "rast/RastQuery.h"

#include <gtest/gtest.h>

using Q = TRastQueryer;

TEST(RastQuery, BytesPerScanline) {
  struct Case {
    int32_t pixels, bits, align, want;
  } cases[] = {
      {5, 24, 32, 16}, {5, 32, 32, 20}, {1, 1, 32, 4},   {33, 1, 32, 8},
      {7, 8, 8, 7},    {0, 24, 32, 0},  {3, 24, 16, 10},
  };
  // Rows are padded to whole multiples of the alignment in bits: 5 pixels at 24 bits are 120 bits,
  // rounded up to 128, giving 16 bytes; 33 one-bit pixels round up to 64 bits, giving 8 bytes.
  for (const auto& c : cases)
    EXPECT_EQ(Q::BytesPerScanline(c.pixels, c.bits, c.align), c.want) << c.pixels;
}

TEST(RastQuery, EmptinessNeedsBothSidesZero) {
  TBitmap zeroWide(0, 10), none(0, 0), some(3, 1);
  EXPECT_TRUE(Q::IsEmpty_TBitmap(nullptr));
  EXPECT_TRUE(Q::IsEmpty_TBitmap(&none));
  // Zero width alone is not empty; only a null pointer or a bitmap with both sides zero is.
  EXPECT_FALSE(Q::IsEmpty_TBitmap(&zeroWide));
  EXPECT_FALSE(Q::IsEmpty(&some));
  EXPECT_TRUE(Q::IsEmpty(nullptr));
}

TEST(RastQuery, LibraryBytesPerPixelTable) {
  const uint8_t want[kPixelFormatCount] = {0, 3, 4, 3, 4, 8, 2, 2, 12, 2, 15, 4,
                                           4, 8, 2, 8, 2, 8, 2, 4, 8,  4, 8,  16};
  for (int i = 0; i < kPixelFormatCount; ++i)
    EXPECT_EQ(Q::GetPixelFormatBytes(static_cast<TPixelFormat>(i)), want[i]) << i;
  // A format value past the table yields 0 rather than a byte count.
  EXPECT_EQ(Q::GetPixelFormatBytes(static_cast<TPixelFormat>(99)), 0);
}

TEST(RastQuery, ExactComparisonsIgnoreTheFourthByte) {
  EXPECT_TRUE(Q::IsEqual_TBGR32(TBGR32{1, 2, 3, 0}, TBGR32{1, 2, 3, 255}));
  EXPECT_FALSE(Q::IsEqual_TBGR32(TBGR32{1, 2, 3, 0}, TBGR32{1, 2, 4, 0}));
  EXPECT_TRUE(Q::IsEqual_TBGR24(TBGR24{1, 2, 3}, TBGR24{1, 2, 3}));
  EXPECT_FALSE(Q::IsEqual_TBGR24(TBGR24{1, 2, 3}, TBGR24{0, 2, 3}));
  // The mixed comparison checks only blue, green and red, so the 32-bit side's fourth byte is
  // ignored.
  EXPECT_TRUE(Q::IsEqual_TBGR24_32(TBGR24{1, 2, 3}, TBGR32{1, 2, 3, 77}));
  EXPECT_FALSE(Q::IsEqual_TBGR24_32(TBGR24{1, 2, 3}, TBGR32{1, 9, 3, 77}));
}

TEST(RastQuery, ToleranceComparisonsAreStrict) {
  const TBGR32 a{100, 100, 100, 0};
  struct Case {
    TBGR32 b;
    uint8_t tolR, tolG, tolB;
    bool want;
  } cases[] = {
      {{100, 100, 100, 9}, 0, 0, 0, false},  // a tolerance of 0 never matches
      {{100, 100, 100, 9}, 1, 1, 1, true},  {{104, 100, 100, 0}, 5, 5, 5, true},
      {{105, 100, 100, 0}, 5, 5, 5, false},  // |delta| == tolerance is not equal
      {{100, 95, 100, 0}, 5, 5, 5, false},  {{100, 100, 96, 0}, 5, 5, 5, true},
      {{100, 100, 90, 0}, 11, 1, 1, true},  // red is compared with tolR
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Q::IsEqual_TBGR32_Tolerance(a, c.b, c.tolR, c.tolG, c.tolB), c.want);
    // The same cases are reordered into blue, green, red so the 24-bit form must agree with the
    // 32-bit one.
    const TBGR24 a24{a.rgbBlue, a.rgbGreen, a.rgbRed}, b24{c.b.rgbBlue, c.b.rgbGreen, c.b.rgbRed};
    EXPECT_EQ(Q::IsEqual_TBGR24_Tolerance(a24, b24, c.tolR, c.tolG, c.tolB), c.want);
  }
}

TEST(RastQuery, SquaredDistanceComparisons) {
  const TBGR32 a{10, 10, 10, 0}, b{13, 14, 10, 0};  // distance squared 25
  // Strict bound: a distance squared of 25 passes a bound of 26 but fails a bound of 25.
  EXPECT_TRUE(Q::IsEqual_TBGR32_TolSquareRGB(a, b, 26));
  EXPECT_FALSE(Q::IsEqual_TBGR32_TolSquareRGB(a, b, 25));
  // Black to white is 3 * 255 * 255 = 195075 squared, so only a larger bound passes.
  EXPECT_TRUE(Q::IsEqual_TBGR24_TolSquareRGB(TBGR24{0, 0, 0}, TBGR24{255, 255, 255}, 195076));
  EXPECT_FALSE(Q::IsEqual_TBGR24_TolSquareRGB(TBGR24{0, 0, 0}, TBGR24{255, 255, 255}, 195075));
}
