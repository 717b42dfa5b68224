// Dilation and erosion: the known shapes, the border rule against a model written from the image's
// expected layout (not from the two phases), the pass count, refusals, and the vector paths
// against the scalar one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastProcess.h"

namespace {

using testimg::Get32;
using testimg::Set32;
using testimg::Snapshot;

enum class Op { Dilation, Erosion };

const char* Name(Op op) {
  return op == Op::Dilation ? "dilation" : "erosion";
}

constexpr uint32_t kBlack = 0xFF000000;  // opaque black
constexpr uint32_t kRed = 0xFFFF0000;

bool RunBitmap(Op op, TBitmap* bmp, int count) {
  return op == Op::Dilation ? RastProcessor().Dilation_TBitmap(bmp, count)
                            : RastProcessor().Erosion_TBitmap(bmp, count);
}

bool RunRows32(Op op, TBitmap& bmp) {
  const auto rows = testimg::Rows<PConstBGR32s>(bmp);
  return op == Op::Dilation ? RastProcessor().Dilation_Scanline32(rows, bmp.Width(), bmp.Height())
                            : RastProcessor().Erosion_Scanline32(rows, bmp.Width(), bmp.Height());
}

// The image one pass must produce, written out place by place from O, the image before the pass. N(cx, cy) is
// the rule over O's 3 x 3 block centred on (cx, cy), applied to the colour bytes (blue, green, red, or the
// index byte); a pixel's other bytes are set separately.
TBitmap ExpectedPass(const TBitmap& o, Op op) {
  TBitmap e(o);
  const int w = o.Width();
  const int h = o.Height();
  const int bpp = PixelFormatStorageBytes(o.PixelFormat());
  const int colourBytes = bpp < 3 ? bpp : 3;
  auto in = [&](int x, int y) { return o.ScanLine(y) + x * bpp; };
  auto out = [&](int x, int y) { return e.ScanLine(y) + x * bpp; };
  auto copyFrom = [&](int x, int y, int sx, int sy) { std::memcpy(out(x, y), in(sx, sy), bpp); };
  auto setN = [&](int x, int y, int cx, int cy) {
    for (int c = 0; c < colourBytes; ++c) {
      uint8_t acc = op == Op::Dilation ? 0x00 : 0xFF;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const uint8_t v = in(cx + dx, cy + dy)[c];
          acc = op == Op::Dilation ? (acc | v) : (acc & v);
        }
      }
      out(x, y)[c] = acc;
    }
  };

  if (w < 3 || h < 3) {  // only the shift down and right by one
    for (int y = 1; y < h; ++y)
      for (int x = 1; x < w; ++x)
        copyFrom(x, y, x - 1, y - 1);
    return e;
  }
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      copyFrom(x, y, x - 1, y - 1);  // a 32-bit pixel's fourth byte comes from up and to the left
      setN(x, y, x, y);
    }
  }
  // The top row and the left column keep their own fourth byte.
  for (int x = 0; x <= w - 3; ++x)
    setN(x, 0, x + 1, 1);
  for (int y = 1; y <= h - 3; ++y)
    setN(0, y, 1, y + 1);
  for (int y = 1; y <= h - 1; ++y)
    copyFrom(w - 1, y, w - 2, y - 1);
  for (int x = 1; x <= w - 2; ++x)
    copyFrom(x, h - 1, x - 1, h - 2);
  return e;
}

TBitmap RandomImage(int w, int h, TPixelFormat pf, uint32_t seed) {
  TBitmap bmp(w, h, pf);
  testimg::FillRandom(bmp, seed);
  return bmp;
}

// Random bytes are mostly 1s after an OR of nine and 0s after an AND; these keep some of both in
// the results by setting few bits (for dilation) or many (for erosion).
TBitmap SparseImage(int w, int h, TPixelFormat pf, Op op, uint32_t seed) {
  TBitmap a = RandomImage(w, h, pf, seed);
  const TBitmap b = RandomImage(w, h, pf, seed + 1000);
  const TBitmap c = RandomImage(w, h, pf, seed + 2000);
  const int rowBytes = w * PixelFormatStorageBytes(pf);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < rowBytes; ++i) {
      uint8_t& v = a.ScanLine(y)[i];
      const uint8_t few = v & b.ScanLine(y)[i] & c.ScanLine(y)[i];
      v = op == Op::Dilation ? few : static_cast<uint8_t>(~few);
    }
  }
  return a;
}

std::vector<uint8_t> WholeBuffer(const TBitmap& bmp) {
  return std::vector<uint8_t>(bmp.Bits(), bmp.Bits() + bmp.ByteCount());
}

// --- known shapes -------------------------------------------------------------------------------

TEST(MorphShapes, SingleRedPixelGrowsToBlockAndShrinksBack) {
  TBitmap bmp(7, 7, TPixelFormat::BGRA);
  bmp.Clear(kBlack);
  Set32(bmp, 3, 3, kRed);
  ForEachSimdLevel([&](SimdLevel level) {
    TBitmap work(bmp);
    ASSERT_TRUE(RastProcessor().Dilation_TBitmap(&work, 1));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool inBlock = x >= 2 && x <= 4 && y >= 2 && y <= 4;
        EXPECT_EQ(Get32(work, x, y), inBlock ? kRed : kBlack) << "dilated x=" << x << " y=" << y;
      }
    ASSERT_TRUE(RastProcessor().Erosion_TBitmap(&work, 1));
    EXPECT_EQ(Snapshot(work), Snapshot(bmp)) << SimdLevelName(level);
  });
}

TEST(MorphShapes, BorderRuleSpreadsIntoTopRowAndLeftColumn) {
  TBitmap bmp(5, 5, TPixelFormat::BGRA);
  bmp.Clear(kBlack);
  Set32(bmp, 2, 2, kRed);
  ForEachSimdLevel([&](SimdLevel level) {
    TBitmap work(bmp);
    ASSERT_TRUE(RastProcessor().Dilation_TBitmap(&work, 1));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const bool red =
            (x >= 1 && x <= 3 && y >= 1 && y <= 3) || (y == 0 && x <= 2) || (x == 0 && (y == 1 || y == 2));
        EXPECT_EQ(Get32(work, x, y), red ? kRed : kBlack) << SimdLevelName(level) << " x=" << x << " y=" << y;
      }
  });
}

TEST(MorphShapes, UniformImageStaysUniform) {
  for (Op op : {Op::Dilation, Op::Erosion}) {
    ForEachSimdLevel([&](SimdLevel level) {
      TBitmap bmp(19, 11, TPixelFormat::BGRA);
      bmp.Clear(kRed);
      const auto before = Snapshot(bmp);
      ASSERT_TRUE(RunBitmap(op, &bmp, 2));
      EXPECT_EQ(Snapshot(bmp), before) << Name(op) << " " << SimdLevelName(level);
    });
  }
}

// An inner pixel carries the fourth byte its upper-left neighbour had, whatever the colours do.
TEST(MorphShapes, InnerPixelTakesFourthByteFromUpperLeft) {
  TBitmap bmp(5, 4, TPixelFormat::BGRA);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      Set32(bmp, x, y, static_cast<uint32_t>(10 * y + x) << 24 | 0x00123456u);
  const TBitmap before(bmp);
  ForEachSimdLevel([&](SimdLevel) {
    TBitmap work(before);
    ASSERT_TRUE(RastProcessor().Dilation_TBitmap(&work, 1));
    for (int y = 1; y <= 2; ++y)
      for (int x = 1; x <= 3; ++x) {
        EXPECT_EQ(AlphaOf(Get32(work, x, y)), AlphaOf(Get32(before, x - 1, y - 1)))
            << "x=" << x << " y=" << y;
        EXPECT_EQ(Get32(work, x, y) & 0xFFFFFFu, 0x123456u);
      }
  });
}

// Images narrower or lower than 3: only the shift; 1 wide or 1 high stays as it is.
TEST(MorphShapes, SmallImagesOnlyShift) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{2, 2}, Case{10, 1}, Case{1, 10}, Case{1, 1}, Case{2, 6}, Case{7, 2}}) {
    for (Op op : {Op::Dilation, Op::Erosion}) {
      const TBitmap before = RandomImage(c.w, c.h, TPixelFormat::BGRA, 7u + c.w * 31u + c.h);
      TBitmap bmp(before);
      ASSERT_TRUE(RunBitmap(op, &bmp, 1)) << c.w << "x" << c.h;
      EXPECT_EQ(Snapshot(bmp), Snapshot(ExpectedPass(before, op))) << Name(op) << " " << c.w << "x" << c.h;
      if (c.w == 1 || c.h == 1) {
        EXPECT_EQ(Snapshot(bmp), Snapshot(before));
      }
      if (c.w == 2 && c.h == 2) {
        EXPECT_EQ(Get32(bmp, 1, 1), Get32(before, 0, 0));
        EXPECT_EQ(Get32(bmp, 0, 0), Get32(before, 0, 0));
        EXPECT_EQ(Get32(bmp, 1, 0), Get32(before, 1, 0));
        EXPECT_EQ(Get32(bmp, 0, 1), Get32(before, 0, 1));
      }
    }
  }
}

// --- the border table, every family -------------------------------------------------------------

TEST(MorphBorderTable, OnePassMatchesModelOnRandomImages) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{3, 3}, {4, 5}, {9, 7}, {17, 3}, {3, 12}, {33, 20}};
  uint32_t seed = 100;
  for (TPixelFormat pf : {TPixelFormat::BGRA, TPixelFormat::RGBA, TPixelFormat::BGR, TPixelFormat::A}) {
    for (Op op : {Op::Dilation, Op::Erosion}) {
      for (const Size s : sizes) {
        const TBitmap before = SparseImage(s.w, s.h, pf, op, ++seed);
        const auto expected = Snapshot(ExpectedPass(before, op));
        ForEachSimdLevel([&](SimdLevel level) {
          TBitmap bmp(before);
          ASSERT_TRUE(RunBitmap(op, &bmp, 1));
          EXPECT_EQ(Snapshot(bmp), expected) << Name(op) << " format " << static_cast<int>(pf) << " " << s.w
                                             << "x" << s.h << " " << SimdLevelName(level);
        });
      }
    }
  }
}

// The index bytes are combined and nothing else: the colour table plays no part.
TEST(MorphBorderTable, EightBitCombinesIndexBytes) {
  TBitmap bmp(5, 5, TPixelFormat::A);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      testimg::Px8(bmp, x, y) = 0x10;
  testimg::Px8(bmp, 2, 2) = 0x03;
  ASSERT_TRUE(RastProcessor().Dilation_TBitmap8(&bmp, 1));
  EXPECT_EQ(testimg::Px8(bmp, 2, 2), 0x13);
  EXPECT_EQ(testimg::Px8(bmp, 4, 4), 0x10);
  ASSERT_TRUE(RastProcessor().Erosion_TBitmap(&bmp, 1));
  EXPECT_EQ(testimg::Px8(bmp, 2, 2), 0x13);  // its neighbourhood is all 0x13 now
  EXPECT_EQ(testimg::Px8(bmp, 3, 3), 0x10);  // the 0x10 of the bottom row and right column reach it
}

// --- pass count ---------------------------------------------------------------------------------

TEST(MorphCount, BelowOneIsOnePassAndThreeIsThreePasses) {
  for (Op op : {Op::Dilation, Op::Erosion}) {
    const TBitmap before = SparseImage(23, 14, TPixelFormat::BGRA, op, 55);
    TBitmap once(before);
    ASSERT_TRUE(RunRows32(op, once));
    TBitmap thrice(once);
    ASSERT_TRUE(RunRows32(op, thrice));
    ASSERT_TRUE(RunRows32(op, thrice));
    ASSERT_NE(Snapshot(once), Snapshot(thrice));  // the check below can tell one pass from three

    for (int count : {0, -1, -1000, 1}) {
      TBitmap bmp(before);
      ASSERT_TRUE(RunBitmap(op, &bmp, count));
      EXPECT_EQ(Snapshot(bmp), Snapshot(once)) << Name(op) << " count " << count;
    }
    TBitmap bmp(before);
    ASSERT_TRUE(RunBitmap(op, &bmp, 3));
    EXPECT_EQ(Snapshot(bmp), Snapshot(thrice)) << Name(op);
    EXPECT_EQ(bmp.MapCount(), 0);
  }
}

// --- refusals -----------------------------------------------------------------------------------

using FamilyRoutine = bool (TRastProcessor::*)(TBitmap*, int);

struct RoutineCase {
  const char* name;
  FamilyRoutine routine;
};

const RoutineCase kAllRoutines[] = {
    {"Dilation_TBitmap", &TRastProcessor::Dilation_TBitmap},
    {"Dilation_TBitmap24", &TRastProcessor::Dilation_TBitmap24},
    {"Dilation_TBitmap32", &TRastProcessor::Dilation_TBitmap32},
    {"Dilation_TBitmap8", &TRastProcessor::Dilation_TBitmap8},
    {"Erosion_TBitmap", &TRastProcessor::Erosion_TBitmap},
    {"Erosion_TBitmap24", &TRastProcessor::Erosion_TBitmap24},
    {"Erosion_TBitmap32", &TRastProcessor::Erosion_TBitmap32},
    {"Erosion_TBitmap8", &TRastProcessor::Erosion_TBitmap8},
};

TEST(MorphRefusal, AbsentOrEmptyBitmap) {
  for (const RoutineCase& r : kAllRoutines) {
    EXPECT_FALSE((RastProcessor().*r.routine)(nullptr, 1)) << r.name;
    TBitmap empty;
    EXPECT_FALSE((RastProcessor().*r.routine)(&empty, 1)) << r.name;
    TBitmap noRows(10, 0, TPixelFormat::BGRA);  // not empty by the library's rule, but has no pixels
    EXPECT_FALSE((RastProcessor().*r.routine)(&noRows, 1)) << r.name;
  }
}

// Formats a routine does not take: L and RGB everywhere (the 24-bit check lets RGB through, the
// table builder then refuses it), and the other families' formats for each family routine.
TEST(MorphRefusal, FormatsOutsideTheFamilyLeaveBitmapUnchanged) {
  struct Case {
    const char* name;
    FamilyRoutine routine;
    TPixelFormat pf;
  };
  std::vector<Case> cases;
  for (const RoutineCase& r : kAllRoutines) {
    cases.push_back({r.name, r.routine, TPixelFormat::L});
    cases.push_back({r.name, r.routine, TPixelFormat::RGB});
    cases.push_back({r.name, r.routine, TPixelFormat::RGBA16});
  }
  cases.push_back({"Dilation_TBitmap24", &TRastProcessor::Dilation_TBitmap24, TPixelFormat::BGRA});
  cases.push_back({"Erosion_TBitmap24", &TRastProcessor::Erosion_TBitmap24, TPixelFormat::A});
  cases.push_back({"Dilation_TBitmap32", &TRastProcessor::Dilation_TBitmap32, TPixelFormat::BGR});
  cases.push_back({"Erosion_TBitmap32", &TRastProcessor::Erosion_TBitmap32, TPixelFormat::A});
  cases.push_back({"Dilation_TBitmap8", &TRastProcessor::Dilation_TBitmap8, TPixelFormat::BGRA});
  cases.push_back({"Erosion_TBitmap8", &TRastProcessor::Erosion_TBitmap8, TPixelFormat::BGR});
  uint32_t seed = 900;
  for (const Case& c : cases) {
    TBitmap bmp = RandomImage(6, 5, c.pf, ++seed);
    const auto before = WholeBuffer(bmp);
    EXPECT_FALSE((RastProcessor().*c.routine)(&bmp, 2)) << c.name << " format " << static_cast<int>(c.pf);
    EXPECT_EQ(WholeBuffer(bmp), before) << c.name << " format " << static_cast<int>(c.pf);
    EXPECT_EQ(bmp.MapCount(), 0);
  }
}

TEST(MorphRefusal, RowRoutinesRefuseUnusableTables) {
  TBitmap bmp = RandomImage(6, 5, TPixelFormat::BGRA, 3);
  const auto before = WholeBuffer(bmp);
  const auto rows = testimg::Rows<PConstBGR32s>(bmp);
  const TPConstBGR32sArray shortTable(rows.begin(), rows.begin() + 4);
  struct Case {
    const char* what;
    const TPConstBGR32sArray* table;
    int w, h;
  };
  const TPConstBGR32sArray none;
  for (const Case& c :
       {Case{"empty table", &none, 6, 5}, Case{"table shorter than height", &shortTable, 6, 5},
        Case{"width above the limit", &rows, kMaxRowPixels + 1, 5}}) {
    ForEachSimdLevel([&](SimdLevel) {
      EXPECT_FALSE(RastProcessor().Dilation_Scanline32(*c.table, c.w, c.h)) << c.what;
      EXPECT_FALSE(RastProcessor().Erosion_Scanline32(*c.table, c.w, c.h)) << c.what;
    });
  }
  EXPECT_EQ(WholeBuffer(bmp), before);

  TBitmap bmp24 = RandomImage(6, 5, TPixelFormat::BGR, 4);
  TBitmap bmp8 = RandomImage(6, 5, TPixelFormat::A, 5);
  const auto before24 = WholeBuffer(bmp24);
  const auto before8 = WholeBuffer(bmp8);
  EXPECT_FALSE(RastProcessor().Dilation_Scanline24({}, 6, 5));
  EXPECT_FALSE(RastProcessor().Erosion_Scanline8({}, 6, 5));
  EXPECT_FALSE(RastProcessor().Erosion_Scanline24(testimg::Rows<PConstBGR24s>(bmp24), kMaxRowPixels + 1, 5));
  EXPECT_FALSE(RastProcessor().Dilation_Scanline8(testimg::Rows<PConstRGB8s>(bmp8), kMaxRowPixels + 1, 5));
  EXPECT_EQ(WholeBuffer(bmp24), before24);
  EXPECT_EQ(WholeBuffer(bmp8), before8);
}

// --- vector paths against the scalar one --------------------------------------------------------

// Whole buffers are compared, so the row padding must stay untouched as well.
TEST(MorphSimd, VectorPathsMatchScalarAtOddSizes) {
  uint32_t seed = 4000;
  for (Op op : {Op::Dilation, Op::Erosion}) {
    for (int w : {1, 2, 3, 4, 5, 8, 9, 10, 15, 17, 157}) {
      for (int h : {1, 2, 3, 4, 17}) {
        const TBitmap before = SparseImage(w, h, TPixelFormat::BGRA, op, ++seed);
        std::vector<uint8_t> scalar;
        ForEachSimdLevel([&](SimdLevel level) {
          TBitmap out(before);
          ASSERT_TRUE(RunRows32(op, out));
          ASSERT_TRUE(RunRows32(op, out));
          if (level == SimdLevel::Scalar) {
            scalar = WholeBuffer(out);
            return;
          }
          EXPECT_EQ(WholeBuffer(out), scalar)
              << Name(op) << " " << w << "x" << h << " " << SimdLevelName(level);
        });
      }
    }
  }
}

// A wide image after a narrow one reuses the per-thread rows, grown; a narrow one after it must not
// see leftovers.
TEST(MorphSimd, ScratchRowsFollowTheImageWidth) {
  ForEachSimdLevel([&](SimdLevel level) {
    if (level == SimdLevel::Scalar) return;  // the reference itself
    for (int w : {12, 300, 7}) {
      const TBitmap before = SparseImage(w, 9, TPixelFormat::BGRA, Op::Dilation, 77u + w);
      TBitmap scalar(before);
      {
        SimdLevelGuard scope(SimdLevel::Scalar);
        ASSERT_TRUE(RunRows32(Op::Dilation, scalar));
      }
      TBitmap vec(before);
      ASSERT_TRUE(RunRows32(Op::Dilation, vec));
      EXPECT_EQ(WholeBuffer(vec), WholeBuffer(scalar)) << w << " " << SimdLevelName(level);
    }
  });
}

}  // namespace
