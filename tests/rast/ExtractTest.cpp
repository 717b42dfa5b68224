// Colour extraction: the window bounds (strict, clamped), the blacks of each family, the refusals,
// and the vector paths against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastProcess.h"
#include "rast/RastScratch.h"

namespace {

using testimg::Get32;
using testimg::Px24;
using testimg::Px32;
using testimg::Snapshot;

// Written from the definition: low = a - tol and high = a + tol clamped to 0..255, and a channel is
// kept only when strictly between them.
bool RefInside(int v, int a, int tol) {
  // Both bounds are dropped because the comparisons are strict. For example, a=10 and tol=20 gives
  // low=max(0,-10)=0 and high=30, so 1..29 pass while 0 and 30 fail; tol=0 makes low equal high,
  // so no value passes.
  const int low = std::max(0, a - tol);
  const int high = std::min(255, a + tol);
  return low < v && v < high;
}

// Target colour and per-channel tolerance in red, green, blue order, the same order the extract
// calls take them in, even though the pixels are stored blue first.
struct Params {
  uint8_t r, g, b, tolR, tolG, tolB;
};

// A pixel survives only when all three channels are inside their windows; one channel outside
// drops the whole pixel.
bool RefKept(const Params& p, int r, int g, int b) {
  return RefInside(r, p.r, p.tolR) && RefInside(g, p.g, p.tolG) && RefInside(b, p.b, p.tolB);
}

constexpr Params kTracking{197, 139, 110, 60, 60, 60};

// One window, one pixel and the expected outcome, written out by hand rather than taken from
// RefKept, so the table also checks the reference rule.
struct WindowCase {
  Params p;
  uint8_t r, g, b;
  bool kept;
};

// Boundaries of the default tracking colour (red 138..254, green 80..198, blue 51..169 kept) and
// windows clamped at 0 and 255.
const WindowCase kWindowCases[] = {
    {kTracking, 197, 139, 110, true},
    {kTracking, 137, 139, 110, false},
    {kTracking, 138, 139, 110, true},
    {kTracking, 254, 139, 110, true},
    {kTracking, 255, 139, 110, false},
    {kTracking, 197, 79, 110, false},
    {kTracking, 197, 80, 110, true},
    {kTracking, 197, 198, 110, true},
    {kTracking, 197, 199, 110, false},
    {kTracking, 197, 139, 50, false},
    {kTracking, 197, 139, 51, true},
    {kTracking, 197, 139, 169, true},
    {kTracking, 197, 139, 170, false},
    {kTracking, 138, 80, 51, true},
    {kTracking, 254, 198, 169, true},
    // Low bound clamped to 0: a 0 is never kept, a 1 is.
    {{10, 128, 128, 20, 10, 10}, 0, 128, 128, false},
    {{10, 128, 128, 20, 10, 10}, 1, 128, 128, true},
    {{10, 128, 128, 20, 10, 10}, 29, 128, 128, true},
    {{10, 128, 128, 20, 10, 10}, 30, 128, 128, false},
    // High bound clamped to 255: a 255 is never kept, a 254 is.
    {{128, 250, 128, 10, 20, 10}, 128, 255, 128, false},
    {{128, 250, 128, 10, 20, 10}, 128, 254, 128, true},
    {{128, 250, 128, 10, 20, 10}, 128, 230, 128, false},
    {{128, 250, 128, 10, 20, 10}, 128, 231, 128, true},
    // Tolerance 255 keeps 1..254 only.
    {{128, 128, 0, 10, 10, 255}, 128, 128, 0, false},
    {{128, 128, 0, 10, 10, 255}, 128, 128, 1, true},
    {{128, 128, 255, 10, 10, 255}, 128, 128, 254, true},
    {{128, 128, 255, 10, 10, 255}, 128, 128, 255, false},
    // Tolerance 0: an empty window, even the colour itself goes.
    {{128, 128, 128, 0, 10, 10}, 128, 128, 128, false},
    {{128, 128, 128, 10, 10, 1}, 128, 128, 128, true},
    {{128, 128, 128, 10, 10, 1}, 128, 128, 129, false},
};

// Each case fills a whole row, wide enough for the vector loops and their tails.
constexpr int kCaseWidth = 21;

// Each row repeats one colour, but alpha is x*12 (0..240), so a kept pixel must keep its own
// alpha. A dropped pixel must become 0xFF000000, which is black with alpha 255 in the B | G<<8 |
// R<<16 | A<<24 layout built below.
TEST(ExtractWindow, Bitmap32AtEveryLevel) {
  ForEachSimdLevel([&](SimdLevel level) {
    for (const WindowCase& c : kWindowCases) {
      // The unary plus prints the uint8_t values as numbers instead of characters.
      SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " pixel " << +c.r << "," << +c.g << ","
                                      << +c.b << " colour " << +c.p.r << "," << +c.p.g << "," << +c.p.b);
      // Two rows, so a routine that handled only the first row would fail.
      TBitmap bmp(kCaseWidth, 2, TPixelFormat::BGRA);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseWidth; ++x)
          Px32(bmp, x, y) = TBGR32{c.b, c.g, c.r, static_cast<uint8_t>(x * 12)};
      }
      ASSERT_TRUE(
          RastProcessor().ExtractRGB_TBitmap(&bmp, c.p.r, c.p.g, c.p.b, c.p.tolR, c.p.tolG, c.p.tolB));
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
          const uint32_t kept = c.b | c.g << 8 | c.r << 16 | static_cast<uint32_t>(x * 12) << 24;
          ASSERT_EQ(Get32(bmp, x, y), c.kept ? kept : 0xFF000000u) << "x " << x;
        }
      }
      // After the call the bitmap must be back at a map count of 0.
      EXPECT_EQ(bmp.MapCount(), 0);
    }
  });
}

// Same table on 24-bit pixels at the current SIMD level only; with no alpha byte, a dropped pixel
// is three zero bytes.
TEST(ExtractWindow, Bitmap24) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(testing::Message() << "pixel " << +c.r << "," << +c.g << "," << +c.b);
    TBitmap bmp(kCaseWidth, 1, TPixelFormat::BGR);
    for (int x = 0; x < kCaseWidth; ++x)
      Px24(bmp, x, 0) = TBGR24{c.b, c.g, c.r};
    ASSERT_TRUE(RastProcessor().ExtractRGB_TBitmap(&bmp, c.p.r, c.p.g, c.p.b, c.p.tolR, c.p.tolG, c.p.tolB));
    for (int x = 0; x < kCaseWidth; ++x) {
      const TBGR24 p = Px24(bmp, x, 0);
      const TBGR24 want = c.kept ? TBGR24{c.b, c.g, c.r} : TBGR24{0, 0, 0};
      ASSERT_TRUE(p.B == want.B && p.G == want.G && p.R == want.R) << "x " << x;
    }
    EXPECT_EQ(bmp.MapCount(), 0);
  }
}

// The fourth byte of each of the 256 entries holds its index, so a kept entry must keep that byte
// while a dropped one becomes 0,0,0,255. memcmp over 4 bytes compares the whole quad.
TEST(ExtractWindow, ColorTable) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(testing::Message() << "pixel " << +c.r << "," << +c.g << "," << +c.b);
    TColorTable table;
    for (int i = 0; i < 256; ++i)
      table[i] = TRGBQuad{c.b, c.g, c.r, static_cast<uint8_t>(i)};
    ASSERT_TRUE(
        RastProcessor().ExtractRGB_TColorTable(table, c.p.r, c.p.g, c.p.b, c.p.tolR, c.p.tolG, c.p.tolB));
    for (int i = 0; i < 256; ++i) {
      const TRGBQuad e = table[i];
      const TRGBQuad want =
          c.kept ? TRGBQuad{c.b, c.g, c.r, static_cast<uint8_t>(i)} : TRGBQuad{0, 0, 0, 255};
      ASSERT_EQ(std::memcmp(&e, &want, 4), 0) << "entry " << i;
    }
  }
}

// A tolerance of 0 on any one channel empties that channel's window. Every pixel is then dropped,
// including the exact colour placed at (3,2), even though the other two windows are 255 wide.
TEST(ExtractWindow, ZeroToleranceBlacksOutEveryPixel) {
  ForEachSimdLevel([&](SimdLevel) {
    for (int channel = 0; channel < 3; ++channel) {
      TBitmap bmp(37, 5, TPixelFormat::BGRA);
      testimg::FillRandom(bmp, 7 + channel);
      Px32(bmp, 3, 2) = TBGR32{110, 139, 197, 0};  // the colour itself
      // Slots 0, 1 and 2 go to the red, green and blue tolerance arguments in that order.
      uint8_t tol[3] = {255, 255, 255};
      tol[channel] = 0;
      ASSERT_TRUE(RastProcessor().ExtractRGB_TBitmap(&bmp, 197, 139, 110, tol[0], tol[1], tol[2]));
      for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x)
          ASSERT_EQ(Get32(bmp, x, y), 0xFF000000u) << x << "," << y;
      }
    }
  });
}

// Pixels spread around the colour so that both outcomes and the exact bounds occur often.
void FillAround(TBitmap& bmp, const Params& p, std::mt19937& rng) {
  // Bytes 0..2 of each pixel are blue, green, red, matching the BGR and BGRA layouts. The fourth
  // byte of a 32-bit pixel gets random alpha, which a kept pixel must carry through.
  const int bpp = PixelFormatStorageBytes(bmp.PixelFormat());
  const uint8_t centre[3] = {p.b, p.g, p.r};
  const uint8_t tol[3] = {p.tolB, p.tolG, p.tolR};
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        // Offsets span tol+2 either side, so values land on the dropped bounds a-tol and a+tol and
        // just beyond. For example, centre 197 with tol 60 draws 135..259, which the clamp turns
        // into 135..255.
        std::uniform_int_distribution<int> off(-tol[c] - 2, tol[c] + 2);
        row[x * bpp + c] = static_cast<uint8_t>(std::clamp(centre[c] + off(rng), 0, 255));
      }
      if (bpp == 4) row[x * bpp + 3] = static_cast<uint8_t>(rng());
    }
  }
}

// Every level against the reference, on odd sizes, with a few columns to the right of the processed
// width that must stay untouched.
TEST(ExtractVector, MatchesReferenceAtOddSizes) {
  // A fixed seed makes every failure reproducible.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  // Round 0 draws tolerances from these edge values (empty window, very narrow windows, windows
  // clamped at both ends); rounds 1..3 take any byte.
  const uint8_t tolerances[] = {0, 1, 2, 60, 127, 254, 255};
  // The bitmap is kSpare columns wider than the width passed in, so those columns must come out
  // unchanged.
  constexpr int kSpare = 3;
  // Widths just below, at and above 4, 8 and 16, and larger ones, give each vector loop a run with
  // and without a tail.
  for (int width : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 157}) {
    for (int height : {1, 3, 6}) {
      for (int round = 0; round < 4; ++round) {
        const auto pick = [&] {
          return round == 0 ? tolerances[rng() % std::size(tolerances)] : static_cast<uint8_t>(byte(rng));
        };
        const Params p{static_cast<uint8_t>(byte(rng)),
                       static_cast<uint8_t>(byte(rng)),
                       static_cast<uint8_t>(byte(rng)),
                       pick(),
                       pick(),
                       pick()};
        // The source is filled once and copied for each level. Every level therefore starts from
        // the same pixels and is compared against the untouched source.
        TBitmap source(width + kSpare, height, TPixelFormat::BGRA);
        FillAround(source, p, rng);
        ForEachSimdLevel([&](SimdLevel level) {
          SCOPED_TRACE(testing::Message()
                       << SimdLevelName(level) << " " << width << "x" << height << " colour " << +p.r << ","
                       << +p.g << "," << +p.b << " tol " << +p.tolR << "," << +p.tolG << "," << +p.tolB);
          TBitmap bmp = source;
          const auto rows = testimg::Rows<PConstBGR32s>(bmp);
          ASSERT_TRUE(RastProcessor().ExtractRGB_Scanline32(rows, width, height, p.r, p.g, p.b, p.tolR,
                                                            p.tolG, p.tolB));
          for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width + kSpare; ++x) {
              const uint32_t before = Get32(source, x, y);
              const TBGR32 px = Px32(source, x, y);
              // Columns at or past width are the spare ones, so they must equal their original
              // value.
              const bool kept = x >= width || RefKept(p, px.rgbRed, px.rgbGreen, px.rgbBlue);
              ASSERT_EQ(Get32(bmp, x, y), kept ? before : 0xFF000000u) << x << "," << y;
            }
          }
        });
      }
    }
  }
}

// The 24-bit scanline routine at the current SIMD level only, with tolerances below 80 and one
// spare column per row that must stay unchanged.
TEST(ExtractVector, Scanline24MatchesReference) {
  std::mt19937 rng(99);
  for (int width : {1, 2, 3, 15, 157}) {
    const Params p{static_cast<uint8_t>(rng()),      static_cast<uint8_t>(rng()),
                   static_cast<uint8_t>(rng()),      static_cast<uint8_t>(rng() % 80),
                   static_cast<uint8_t>(rng() % 80), static_cast<uint8_t>(rng() % 80)};
    // Four rows, matching the height of 4 passed to the call.
    TBitmap source(width + 1, 4, TPixelFormat::BGR);
    FillAround(source, p, rng);
    TBitmap bmp = source;
    ASSERT_TRUE(RastProcessor().ExtractRGB_Scanline24(testimg::Rows<PConstBGR24s>(bmp), width, 4, p.r, p.g,
                                                      p.b, p.tolR, p.tolG, p.tolB));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x <= width; ++x) {
        const TBGR24 s = Px24(source, x, y);
        const TBGR24 d = Px24(bmp, x, y);
        const bool kept = x == width || RefKept(p, s.R, s.G, s.B);
        const TBGR24 want = kept ? s : TBGR24{0, 0, 0};
        ASSERT_TRUE(d.B == want.B && d.G == want.G && d.R == want.R) << x << "," << y;
      }
    }
  }
}

// For the single-channel A format, both the generic routine and the 8-bit one report success and
// change no pixel. That holds even with zero tolerance, which blacks out every pixel of a colour
// format.
TEST(ExtractBitmap, Format8KeepsPixelsAndSucceeds) {
  TBitmap bmp(13, 4, TPixelFormat::A);
  testimg::FillRandom(bmp, 5);
  const auto before = Snapshot(bmp);
  EXPECT_TRUE(RastProcessor().ExtractRGB_TBitmap(&bmp, 197, 139, 110, 60, 60, 60));
  EXPECT_TRUE(RastProcessor().ExtractRGB_TBitmap8(&bmp, 197, 139, 110, 0, 0, 0));
  EXPECT_EQ(Snapshot(bmp), before);
  EXPECT_EQ(bmp.MapCount(), 0);
}

struct RefusalCase {
  const char* name;
  TPixelFormat format;
  int width, height;
};

// Each unsupported format or empty size must return false, leave every byte as the snapshot has
// it, and leave the map count at 0.
TEST(ExtractBitmap, RefusalsLeaveTheBitmapAlone) {
  const RefusalCase cases[] = {
      {"RGB, which the 24-bit table builder does not take", TPixelFormat::RGB, 9, 3},
      {"L", TPixelFormat::L, 9, 3},
      {"RGBA16", TPixelFormat::RGBA16, 4, 2},
      {"0 by 0", TPixelFormat::BGRA, 0, 0},
      {"0 wide", TPixelFormat::BGRA, 0, 4},
      {"0 high", TPixelFormat::BGR, 5, 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp(c.width, c.height, c.format);
    testimg::FillRandom(bmp, 11);
    const auto before = Snapshot(bmp);
    // A wide-open window: any pixel touched would show.
    EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap(&bmp, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Snapshot(bmp), before);
    EXPECT_EQ(bmp.MapCount(), 0);
  }
  // Every entry point returns false on a null bitmap.
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap(nullptr, 1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap24(nullptr, 1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap32(nullptr, 1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap8(nullptr, 1, 2, 3, 4, 5, 6));
}

// Each family routine checks the format itself: given a bitmap of another family it returns false
// and writes nothing.
TEST(ExtractBitmap, FamilyRoutinesCheckTheFormatAgain) {
  TBitmap bgra(6, 2, TPixelFormat::BGRA);
  TBitmap bgr(6, 2, TPixelFormat::BGR);
  TBitmap a8(6, 2, TPixelFormat::A);
  for (TBitmap* bmp : {&bgra, &bgr, &a8})
    testimg::FillRandom(*bmp, 3);
  const auto sBgra = Snapshot(bgra), sBgr = Snapshot(bgr);
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap24(&bgra, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap8(&bgra, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap32(&bgr, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_TBitmap32(&a8, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(Snapshot(bgra), sBgra);
  EXPECT_EQ(Snapshot(bgr), sBgr);
  // RGBA belongs to the 32-bit family.
  TBitmap rgba(6, 2, TPixelFormat::RGBA);
  // The rgba bitmap is never filled, but zero tolerance drops every pixel whatever it held, so the
  // last pixel must read 0xFF000000.
  EXPECT_TRUE(RastProcessor().ExtractRGB_TBitmap32(&rgba, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(Get32(rgba, 5, 1), 0xFF000000u);
}

// Refused inputs: an empty row table, a width above kMaxRowPixels, and a height larger than the
// number of rows supplied. None of them may touch the pixels.
TEST(ExtractScanline, RefusesUnusableTables) {
  TBitmap bmp(4, 3, TPixelFormat::BGRA);
  testimg::FillRandom(bmp, 2);
  TBitmap bmp24(4, 3, TPixelFormat::BGR);
  testimg::FillRandom(bmp24, 2);
  const auto before = Snapshot(bmp);
  const auto before24 = Snapshot(bmp24);
  const auto rows = testimg::Rows<PConstBGR32s>(bmp);
  const auto rows24 = testimg::Rows<PConstBGR24s>(bmp24);
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline32({}, 4, 3, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline32(rows, kMaxRowPixels + 1, 3, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline32(rows, 4, 4, 0, 0, 0, 0, 0, 0));  // one row short
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline24({}, 4, 3, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline24(rows24, kMaxRowPixels + 1, 3, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(RastProcessor().ExtractRGB_Scanline24(rows24, 4, 4, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(Snapshot(bmp), before);
  EXPECT_EQ(Snapshot(bmp24), before24);
  // The limit itself is accepted (no rows are visited at height 0).
  EXPECT_TRUE(RastProcessor().ExtractRGB_Scanline32(rows, kMaxRowPixels, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(RastProcessor().ExtractRGB_Scanline24(rows24, kMaxRowPixels, 0, 0, 0, 0, 0, 0, 0));
}

// The bitmap routines borrow the thread's scratch tables, so a warmed-up frame allocates no table.
TEST(ExtractBitmap, UsesAndFreesTheThreadScratchTable) {
  // The table is emptied and shrunk first, so any capacity seen afterwards was reserved by the
  // call itself.
  TPConstBGR32sArray& scratch = ThreadRastScratch().bgr32[0];
  scratch.clear();
  scratch.shrink_to_fit();
  TBitmap bmp(8, 50, TPixelFormat::BGRA);
  ASSERT_TRUE(RastProcessor().ExtractRGB_TBitmap(&bmp, 1, 2, 3, 4, 5, 6));
  EXPECT_TRUE(scratch.empty());
  // After the call the table is empty again but keeps room for the 50 rows it held.
  EXPECT_GE(scratch.capacity(), 50u);
  const auto* storage = scratch.data();
  ASSERT_TRUE(RastProcessor().ExtractRGB_TBitmap(&bmp, 1, 2, 3, 4, 5, 6));
  // The second call reuses the same storage, so no new table was allocated.
  EXPECT_EQ(scratch.data(), storage);
}

}  // namespace
