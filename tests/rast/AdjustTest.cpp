// AddRGB and Brightness: clamped channel arithmetic in every form, the fourth byte left alone, the
// brightness limit, the refusals, and the vector path against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastProcess.h"

namespace {

using testimg::Get32;
using testimg::Px24;
using testimg::Px32;
using testimg::Snapshot;

// Reference for one channel: the sum is taken in int and then clamped. So RefAdd(200, 100) gives
// 255, RefAdd(10, -21) gives 0, and no delta in the int16 range can wrap.
uint8_t RefAdd(int v, int d) {
  return static_cast<uint8_t>(std::clamp(v + d, 0, 255));
}

// One test pixel: its colour, a signed delta per channel over the whole int16 range, and the
// clamped colour expected back.
struct AddCase {
  uint8_t r, g, b;
  int16_t dR, dG, dB;
  uint8_t wantR, wantG, wantB;
};

// Each row is checked by hand. 200+100 saturates to 255 and 30-100 to 0. 10+245, 20+234 and 30-29
// give 255, 254 and 1, just inside the limits. The last two rows use ±32767/-32768, so a delta cut
// to a byte or overflowing a 16-bit sum would fail. For example, 1+32767 must give 255 and
// 254-32768 must give 0.
const AddCase kAddCases[] = {
    {200, 50, 30, 100, 0, -100, 255, 50, 0},        {0, 128, 255, 0, 0, 0, 0, 128, 255},
    {10, 20, 30, -10, -21, 225, 0, 0, 255},         {10, 20, 30, 245, 234, -29, 255, 254, 1},
    {1, 254, 128, 32767, -32768, 127, 255, 0, 255}, {254, 1, 128, -32768, 32767, -128, 0, 255, 0},
};

// 19 is not a multiple of 2, 4, 8 or 16, so any pass that works in blocks of pixels leaves a
// remainder the tail code must handle.
constexpr int kCaseWidth = 19;

// The same cases run at every SIMD level. The fourth byte is set to x*13, which differs per
// column, so an addition that leaks into it shows up at a known column.
TEST(AdjustAddRGB, Bitmap32AtEveryLevelKeepsTheFourthByte) {
  ForEachSimdLevel([&](SimdLevel level) {
    for (const AddCase& c : kAddCases) {
      SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " " << c.dR << "," << c.dG << "," << c.dB);
      TBitmap bmp(kCaseWidth, 2, TPixelFormat::BGRA);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseWidth; ++x)
          Px32(bmp, x, y) = TBGR32{c.b, c.g, c.r, static_cast<uint8_t>(x * 13)};
      }
      // AddRGB_TBitmap dispatches on the format; a BGRA bitmap takes the 32-bit path.
      ASSERT_TRUE(RastProcessor().AddRGB_TBitmap(&bmp, c.dR, c.dG, c.dB));
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
          // Builds the expected word with blue in the low byte and the fourth byte in the top one.
          // x*13 is cast to uint32_t before the shift by 24: an int value such as 234 shifted by
          // 24 would not fit in int.
          const uint32_t want = c.wantB | c.wantG << 8 | c.wantR << 16 | static_cast<uint32_t>(x * 13) << 24;
          ASSERT_EQ(Get32(bmp, x, y), want) << "x " << x;
        }
      }
      // The call must leave no mapping of the bitmap open.
      EXPECT_EQ(bmp.MapCount(), 0);
    }
  });
}

// The 24-bit form and the colour table share the cases but are not run per SIMD level. Each table
// entry's fourth byte holds its own index, so one that changed is easy to spot.
TEST(AdjustAddRGB, Bitmap24AndColorTable) {
  for (const AddCase& c : kAddCases) {
    SCOPED_TRACE(testing::Message() << c.dR << "," << c.dG << "," << c.dB);
    TBitmap bmp(kCaseWidth, 1, TPixelFormat::BGR);
    for (int x = 0; x < kCaseWidth; ++x)
      Px24(bmp, x, 0) = TBGR24{c.b, c.g, c.r};
    ASSERT_TRUE(RastProcessor().AddRGB_TBitmap(&bmp, c.dR, c.dG, c.dB));
    for (int x = 0; x < kCaseWidth; ++x) {
      const TBGR24 p = Px24(bmp, x, 0);
      ASSERT_TRUE(p.B == c.wantB && p.G == c.wantG && p.R == c.wantR) << "x " << x;
    }

    TColorTable table;
    for (int i = 0; i < 256; ++i)
      table[i] = TRGBQuad{c.b, c.g, c.r, static_cast<uint8_t>(i)};
    ASSERT_TRUE(RastProcessor().AddRGB_TColorTable(table, c.dR, c.dG, c.dB));
    for (int i = 0; i < 256; ++i) {
      const TRGBQuad want{c.wantB, c.wantG, c.wantR, static_cast<uint8_t>(i)};
      // memcmp over all 4 bytes checks the fourth byte as well as the three colours.
      ASSERT_EQ(std::memcmp(&table[i], &want, 4), 0) << "entry " << i;
    }
  }
}

// Every level against the reference on odd sizes; columns right of the processed width stay as
// they were.
TEST(AdjustVector, AddRGBMatchesReferenceAtOddSizes) {
  // A fixed seed makes every run use the same deltas and images.
  std::mt19937 rng(77);
  // Includes ±256 and the int16 limits, which do not fit in a byte, next to 0 and ±1.
  const int16_t extremes[] = {0, 1, -1, 255, -255, 256, -256, 32767, -32768};
  // The bitmap is 3 columns wider than the width passed in, so writes past the processed width can
  // be seen.
  constexpr int kSpare = 3;
  for (int width : {1, 2, 3, 4, 5, 15, 157}) {
    for (int height : {1, 4}) {
      for (int round = 0; round < 3; ++round) {
        // Round 0 draws from the extremes; rounds 1 and 2 draw evenly from -300..300. rng()%601 is
        // unsigned, and after subtracting 300 the cast to int16_t brings it back to the signed
        // value, e.g. 5 gives -295.
        auto pick = [&] {
          return round == 0 ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng() % 601 - 300);
        };
        const int16_t dR = pick(), dG = pick(), dB = pick();
        // The source is filled once per size and delta set. Each level then works on its own copy,
        // so all levels start from the same bytes.
        TBitmap source(width + kSpare, height, TPixelFormat::BGRA);
        testimg::FillRandom(source, static_cast<uint32_t>(rng()));
        ForEachSimdLevel([&](SimdLevel level) {
          SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " " << width << "x" << height << " d "
                                          << dR << "," << dG << "," << dB);
          TBitmap bmp = source;
          ASSERT_TRUE(
              RastProcessor().AddRGB_Scanline32(testimg::Rows<PConstBGR32s>(bmp), width, height, dR, dG, dB));
          for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width + kSpare; ++x) {
              const TBGR32 s = Px32(source, x, y);
              // Only columns below width get the clamped channels. The fourth byte and the spare
              // columns must equal the source.
              const TBGR32 want = x < width ? TBGR32{RefAdd(s.rgbBlue, dB), RefAdd(s.rgbGreen, dG),
                                                     RefAdd(s.rgbRed, dR), s.rgbReserved}
                                            : s;
              ASSERT_EQ(std::memcmp(&Px32(bmp, x, y), &want, 4), 0) << x << "," << y;
            }
          }
        });
      }
    }
  }
}

// ±300 is cut to ±255, and even 255 saturates every channel value. So whatever the random start,
// white has all colour bytes 0xFF and black has all colour bytes 0, and only the fourth byte
// survives.
TEST(AdjustBrightness, LimitedTo255EitherWay) {
  ForEachSimdLevel([&](SimdLevel level) {
    SCOPED_TRACE(SimdLevelName(level));
    TBitmap source(23, 3, TPixelFormat::BGRA);
    testimg::FillRandom(source, 8);
    TBitmap white = source;
    ASSERT_TRUE(RastProcessor().Brightness_TBitmap(&white, 300));
    TBitmap black = source;
    ASSERT_TRUE(RastProcessor().Brightness_TBitmap(&black, -300));
    for (int y = 0; y < source.Height(); ++y) {
      for (int x = 0; x < source.Width(); ++x) {
        const uint32_t fourth = Get32(source, x, y) & 0xFF000000u;
        ASSERT_EQ(Get32(white, x, y), fourth | 0x00FFFFFFu) << x << "," << y;
        ASSERT_EQ(Get32(black, x, y), fourth) << x << "," << y;
      }
    }
  });
}

// A large amount is cut to 255 before AddRGB sees it: that shows on a colour table, where the
// amount is not folded into saturating byte arithmetic.
TEST(AdjustBrightness, EveryFormIsAddRGBWithTheLimitedAmount) {
  for (int16_t value :
       {int16_t{-32768}, int16_t{-300}, int16_t{-40}, int16_t{0}, int16_t{77}, int16_t{300}}) {
    SCOPED_TRACE(value);
    // The limit the test expects Brightness to apply. For example, -32768 becomes -255, 300
    // becomes 255, and 77 stays 77.
    const int16_t d = static_cast<int16_t>(std::clamp<int>(value, -255, 255));

    TBitmap b32(15, 3, TPixelFormat::BGRA), b24(15, 3, TPixelFormat::BGR);
    testimg::FillRandom(b32, 4);
    testimg::FillRandom(b24, 5);
    // r32/r24 become the AddRGB references. s32/s24 go through the scanline forms, which must
    // match the same references.
    TBitmap r32 = b32, r24 = b24, s32 = b32, s24 = b24;
    ASSERT_TRUE(RastProcessor().Brightness_TBitmap(&b32, value));
    ASSERT_TRUE(RastProcessor().AddRGB_TBitmap32(&r32, d, d, d));
    EXPECT_EQ(Snapshot(b32), Snapshot(r32));
    ASSERT_TRUE(RastProcessor().Brightness_TBitmap24(&b24, value));
    ASSERT_TRUE(RastProcessor().AddRGB_TBitmap24(&r24, d, d, d));
    EXPECT_EQ(Snapshot(b24), Snapshot(r24));
    ASSERT_TRUE(RastProcessor().Brightness_Scanline32(testimg::Rows<PConstBGR32s>(s32), 15, 3, value));
    EXPECT_EQ(Snapshot(s32), Snapshot(r32));
    ASSERT_TRUE(RastProcessor().Brightness_Scanline24(testimg::Rows<PConstBGR24s>(s24), 15, 3, value));
    EXPECT_EQ(Snapshot(s24), Snapshot(r24));

    TColorTable table, want;
    for (int i = 0; i < 256; ++i)
      table[i] = want[i] = TRGBQuad{static_cast<uint8_t>(i), 0, 255, 9};
    ASSERT_TRUE(RastProcessor().Brightness_TColorTable(table, value));
    ASSERT_TRUE(RastProcessor().AddRGB_TColorTable(want, d, d, d));
    EXPECT_EQ(std::memcmp(&table, &want, sizeof(table)), 0);
  }
}

// 8-bit alpha bitmaps are accepted but unchanged. Even a +300 blue delta or a ±100 brightness
// returns true and leaves every byte as it was.
TEST(AdjustBitmap, Format8KeepsPixelsAndSucceeds) {
  TBitmap bmp(11, 3, TPixelFormat::A);
  testimg::FillRandom(bmp, 6);
  const auto before = Snapshot(bmp);
  EXPECT_TRUE(RastProcessor().AddRGB_TBitmap(&bmp, 50, -50, 300));
  EXPECT_TRUE(RastProcessor().Brightness_TBitmap(&bmp, 100));
  EXPECT_TRUE(RastProcessor().Brightness_TBitmap8(&bmp, -100));
  EXPECT_EQ(Snapshot(bmp), before);
  EXPECT_EQ(bmp.MapCount(), 0);
}

// Formats outside the accepted families and bitmaps with no pixels are refused. A refusal must
// leave the pixels and map count as they were.
TEST(AdjustBitmap, RefusalsLeaveTheBitmapAlone) {
  struct Case {
    const char* name;
    TPixelFormat format;
    int width, height;
  };
  const Case cases[] = {
      {"L", TPixelFormat::L, 7, 2},
      {"RGB, which the 24-bit table builder does not take", TPixelFormat::RGB, 7, 2},
      {"BGR_565", TPixelFormat::BGR_565, 7, 2},
      {"0 by 0", TPixelFormat::BGRA, 0, 0},
      {"0 wide", TPixelFormat::BGRA, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp(c.width, c.height, c.format);
    testimg::FillRandom(bmp, 12);
    const auto before = Snapshot(bmp);
    EXPECT_FALSE(RastProcessor().AddRGB_TBitmap(&bmp, 10, 20, 30));
    EXPECT_FALSE(RastProcessor().Brightness_TBitmap(&bmp, 40));
    EXPECT_EQ(Snapshot(bmp), before);
    EXPECT_EQ(bmp.MapCount(), 0);
  }
  // A null bitmap is refused rather than dereferenced.
  EXPECT_FALSE(RastProcessor().AddRGB_TBitmap(nullptr, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().Brightness_TBitmap(nullptr, 1));

  // The family routines check the format again.
  TBitmap bgra(5, 2, TPixelFormat::BGRA);
  TBitmap bgr(5, 2, TPixelFormat::BGR);
  // Each family routine refuses a bitmap of another family even when called directly.
  EXPECT_FALSE(RastProcessor().AddRGB_TBitmap24(&bgra, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().AddRGB_TBitmap8(&bgra, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().AddRGB_TBitmap32(&bgr, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().Brightness_TBitmap32(&bgr, 1));
  // The two bitmaps were never filled. A first pixel still reading zero shows the refused calls
  // wrote nothing there.
  EXPECT_EQ(Get32(bgra, 0, 0), 0u);
  EXPECT_EQ(Px24(bgr, 0, 0).R, 0);
}

TEST(AdjustScanline, RefusesUnusableTables) {
  TBitmap bmp(4, 3, TPixelFormat::BGRA);
  TBitmap bmp24(4, 3, TPixelFormat::BGR);
  testimg::FillRandom(bmp, 1);
  testimg::FillRandom(bmp24, 1);
  const auto before = Snapshot(bmp);
  const auto before24 = Snapshot(bmp24);
  const auto rows = testimg::Rows<PConstBGR32s>(bmp);
  const auto rows24 = testimg::Rows<PConstBGR24s>(bmp24);
  // An empty row table is refused even though width and height are valid.
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline32({}, 4, 3, 1, 1, 1));
  // One pixel wider than kMaxRowPixels is refused before any row is touched.
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline32(rows, kMaxRowPixels + 1, 3, 1, 1, 1));
  // Height 4 asks for one row more than the 3 row pointers in the table.
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline32(rows, 4, 4, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().Brightness_Scanline32(rows, kMaxRowPixels + 1, 3, 1));
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline24({}, 4, 3, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline24(rows24, kMaxRowPixels + 1, 3, 1, 1, 1));
  EXPECT_FALSE(RastProcessor().AddRGB_Scanline24(rows24, 4, 4, 1, 1, 1));
  // The brightness wrapper refuses an empty table as AddRGB does; the snapshots below show neither
  // bitmap changed.
  EXPECT_FALSE(RastProcessor().Brightness_Scanline24({}, 4, 3, 1));
  EXPECT_EQ(Snapshot(bmp), before);
  EXPECT_EQ(Snapshot(bmp24), before24);
}

}  // namespace
