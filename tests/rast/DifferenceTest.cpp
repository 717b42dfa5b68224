/*
 * Tests the difference routines. Each pixel of a destination is compared with the source, channel
 * by channel, against that channel's tolerance. A pixel whose difference is strictly greater in
 * any channel is counted and becomes the marker colour, or keeps its bytes when there is no
 * marker; every other compared pixel becomes black. Reference32 states the 32-bit rule pixel by
 * pixel for whole-image checks, and NearCopy builds destinations that sit exactly on or just past
 * the tolerances. The file covers the bitmap entry points, the per-family and per-row routines,
 * the _01 forms that write a third bitmap, the refusals (count zeroed, all bitmaps untouched), and
 * the SIMD levels measured against the first level ForEachSimdLevel runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastProcess.h"
#include "rast/RastScratch.h"

using testimg::Get32;
using testimg::Set32;
using testimg::Snapshot;

namespace {

// Short name for the processor instance RastProcessor returns by reference.
TRastProcessor& P() {
  return RastProcessor();
}

// The word an unchanged 32-bit pixel receives: all colour bytes zero, fourth byte 0xFF.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr TAlphaColor kRed = TAlphaColors::Red;

// Makes a bitmap whose every pixel is the word v. It is BGRA unless another format is given.
TBitmap Filled32(int w, int h, uint32_t v, TPixelFormat pf = TPixelFormat::BGRA) {
  TBitmap b(w, h, pf);
  b.Clear(v);
  return b;
}

// An independent per-pixel statement of the 32-bit difference, for checking whole images.
struct Expected32 {
  uint32_t count = 0;
  std::vector<uint32_t> dst;
};

// Only pixels inside the inclusive rectangle are compared; the rest keep dst's word. For example,
// source 0xFF102030 against 0x7F10204F has a blue difference of 0x4F-0x30 = 31. With tolerance 30
// that pixel is changed, and with kRed it becomes 0x00FF0000.
Expected32 Reference32(const TBitmap& src, const TBitmap& dst, uint8_t tolR, uint8_t tolG, uint8_t tolB,
                       const TAlphaColor* marker, int left, int top, int right, int bottom) {
  Expected32 e;
  for (int y = 0; y < dst.Height(); ++y)
    for (int x = 0; x < dst.Width(); ++x) {
      uint32_t d = Get32(dst, x, y);
      if (x >= left && x <= right && y >= top && y <= bottom) {
        const uint32_t s = Get32(src, x, y);
        // Absolute difference of the byte at the given shift. Shift 16 is red, 8 is green and 0 is
        // blue, as Get32 packs them.
        auto delta = [&](int shift) { return std::abs(int((s >> shift) & 255) - int((d >> shift) & 255)); };
        if (delta(16) > tolR || delta(8) > tolG || delta(0) > tolB) {
          ++e.count;
          // With a marker, a changed pixel takes its three colour bytes and a zero fourth byte;
          // without one, d keeps all four bytes.
          if (marker) d = *marker & 0x00FFFFFFu;
        } else {
          d = kBlack;
        }
      }
      e.dst.push_back(d);
    }
  return e;
}

// Flattens the image row-major, so whole images compare with vector equality and failures print
// pixel words.
std::vector<uint32_t> Pixels32(const TBitmap& b) {
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      v.push_back(Get32(b, x, y));
  return v;
}

// A destination for src whose pixels mostly differ by exactly the tolerance in some channels (not
// changed) and, for about one pixel in ten, by more than the tolerance in one channel (changed).
// The fourth byte is random throughout.
TBitmap NearCopy(const TBitmap& src, uint8_t tolR, uint8_t tolG, uint8_t tolB, uint32_t seed) {
  std::mt19937 rng(seed);
  TBitmap dst(src);
  // Tolerances in memory order, because px[0] is blue in a BGRA pixel.
  const int tol[3] = {tolB, tolG, tolR};  // in byte order
  for (int y = 0; y < dst.Height(); ++y)
    for (int x = 0; x < dst.Width(); ++x) {
      uint8_t* px = dst.ScanLine(y) + 4 * x;
      // Both values are drawn for every pixel, so the random sequence does not depend on which
      // pixels go beyond.
      const bool beyond = rng() % 10 == 0;
      const int beyondChannel = static_cast<int>(rng() % 3);
      for (int c = 0; c < 3; ++c) {
        // A pixel within tolerance moves each channel with even odds. A beyond pixel moves all
        // three channels: its chosen channel by tol+1 to tol+3, the others by exactly tol.
        if (!beyond && rng() % 2) continue;
        const int by = tol[c] + (beyond && c == beyondChannel ? 1 + static_cast<int>(rng() % 3) : 0);
        const int up = px[c] + by, down = px[c] - by;
        const bool preferUp = rng() % 2;
        // The move is tried upward first when preferUp is drawn, and otherwise downward first. If
        // neither direction fits, as with tol 200 on a value of 100, the channel stays unchanged.
        // A "beyond" pixel may then not differ at all, which is why results are checked against
        // Reference32 rather than assumed.
        if (preferUp && up <= 255)
          px[c] = static_cast<uint8_t>(up);
        else if (down >= 0)
          px[c] = static_cast<uint8_t>(down);
        else if (up <= 255)
          px[c] = static_cast<uint8_t>(up);
      }
      // A random fourth byte, which the comparison must ignore.
      px[3] = static_cast<uint8_t>(rng());
    }
  return dst;
}

}  // namespace

// --- 32-bit through the entry point ------------------------------------------------------------------

TEST(Difference32, IdenticalColoursGiveAnAllBlackImageWhateverTheFourthByte) {
  // Each case runs without a marker and with kRed.
  for (const TAlphaColor* marker : {static_cast<const TAlphaColor*>(nullptr), &kRed}) {
    TBitmap src(7, 5);
    testimg::FillRandom(src, 11);
    TBitmap dst(src);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        testimg::Px32(dst, x, y).rgbReserved ^= 0x5A;  // only the fourth byte differs
    const auto srcBefore = Snapshot(src);
    // Preset to 77: the routine must overwrite the count, not add to it.
    uint32_t count = 77;
    ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, 0, 0, 0, marker, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Pixels32(dst), std::vector<uint32_t>(35, kBlack));
    EXPECT_EQ(Snapshot(src), srcBefore);
    EXPECT_EQ(src.MapCount(), 0);
    EXPECT_EQ(dst.MapCount(), 0);
  }
}

TEST(Difference32, ChangedPixelTakesTheMarkerWithFourthByteZeroOrKeepsItsBytes) {
  TBitmap src = Filled32(4, 3, 0xFF102030);
  TBitmap dst = Filled32(4, 3, 0xFF102030);
  Set32(dst, 2, 1, 0x7F10204F);  // blue differs by 31 > 30

  TBitmap withMarker(dst);
  uint32_t count = 0;
  ASSERT_TRUE(P().Difference_TBitmap(&src, &withMarker, count, 30, 30, 30, &kRed, nullptr));
  EXPECT_EQ(count, 1u);
  std::vector<uint32_t> expected(12, kBlack);
  // kRed's colour bytes give red 255; the marker's fourth byte is dropped to 0.
  expected[1 * 4 + 2] = 0x00FF0000;  // blue 0, green 0, red 255, fourth byte 0
  EXPECT_EQ(Pixels32(withMarker), expected);

  TBitmap noMarker(dst);
  // count still holds 1 from the last call and is again 1, so each call sets it afresh.
  ASSERT_TRUE(P().Difference_TBitmap(&src, &noMarker, count, 30, 30, 30, nullptr, nullptr));
  EXPECT_EQ(count, 1u);
  expected[1 * 4 + 2] = 0x7F10204F;  // all four bytes kept
  EXPECT_EQ(Pixels32(noMarker), expected);
}

// Tolerances are compared with "greater than": a difference equal to the tolerance keeps a pixel
// unchanged. Because a byte difference is at most 255, tolerance 255 can never be exceeded.
TEST(Difference32, EachChannelAgainstItsOwnToleranceStrictlyGreater) {
  struct Case {
    const char* what;
    uint8_t tolR, tolG, tolB;
    uint32_t s, d;
    bool changed;
  } cases[] = {
      {"red exactly tol", 30, 30, 30, 0xFF506070, 0xFF6E6070, false},
      {"red tol + 1", 30, 30, 30, 0xFF506070, 0xFF6F6070, true},
      {"green exactly tol, below", 30, 30, 30, 0xFF506070, 0xFF504270, false},
      {"green tol + 1, below", 30, 30, 30, 0xFF506070, 0xFF504170, true},
      {"blue exactly tol", 30, 30, 30, 0xFF506070, 0xFF50608E, false},
      {"blue tol + 1", 30, 30, 30, 0xFF506070, 0xFF50608F, true},
      {"tolerance 255 never changes", 255, 255, 255, 0xFF000000, 0x00FFFFFF, false},
      {"tolerance 0, one step", 0, 0, 0, 0xFF506070, 0xFF506071, true},
      {"tolerance 0, identical", 0, 0, 0, 0xFF506070, 0xFF506070, false},
      {"tolerance 0, fourth byte only", 0, 0, 0, 0xFF506070, 0x00506070, false},
      {"blue diff within blue tol, red tol 0", 0, 255, 255, 0xFF5060FF, 0xFF506000, false},
      {"red diff beyond red tol only", 10, 255, 255, 0xFF006070, 0xFF0B6070, true},
      {"green tol is green's", 255, 4, 255, 0xFF506070, 0xFF505570, true},
      {"blue tol is blue's", 255, 255, 4, 0xFF506070, 0xFF506075, true},
  };
  for (const auto& c : cases) {
    TBitmap src = Filled32(3, 2, c.s), dst = Filled32(3, 2, c.d);
    uint32_t count = 0;
    ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, c.tolR, c.tolG, c.tolB, &kRed, nullptr)) << c.what;
    // All 6 pixels of the 3 by 2 image are alike, so the count is either 6 or 0, and pixel (1,1)
    // stands for them all.
    EXPECT_EQ(count, c.changed ? 6u : 0u) << c.what;
    EXPECT_EQ(Get32(dst, 1, 1), c.changed ? 0x00FF0000u : kBlack) << c.what;
  }
}

// An RGBA pair is accepted. The low byte differs by 255 and, with no marker, the changed pixel
// keeps its bytes.
TEST(Difference32, RgbaPairIsCompared) {
  TBitmap src = Filled32(3, 3, 0xFF000000, TPixelFormat::RGBA),
          dst = Filled32(3, 3, 0xFF000000, TPixelFormat::RGBA);
  Set32(dst, 0, 0, 0xFF0000FF);
  uint32_t count = 0;
  ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, 30, 30, 30, nullptr, nullptr));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Get32(dst, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Get32(dst, 1, 0), kBlack);
}

// Flipping bit 0x80 of green makes every green differ by exactly 128, more than 30. So the count
// must equal the area of the clipped rectangle.
TEST(Difference32, RegionLimitsWhatIsComparedCountedAndWritten) {
  TBitmap src(10, 10);
  testimg::FillRandom(src, 3);
  TBitmap dst(src);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      testimg::Px32(dst, x, y).rgbGreen ^= 0x80;  // every pixel changed
  struct Case {
    TRect rect;
    // Rectangles are inclusive and are clipped to the image. For example, {-5,7,100,100} covers
    // columns 0..9 and rows 7..9. A rectangle that clips to a single column or row, or to nothing,
    // is refused.
    std::optional<TRect> covered;  // inclusive; none: refused
  } cases[] = {
      {{2, 2, 4, 4}, TRect{2, 2, 4, 4}},   {{-5, 7, 100, 100}, TRect{0, 7, 9, 9}},
      {{8, -3, 12, 1}, TRect{8, 0, 9, 1}}, {{3, 2, 3, 6}, std::nullopt},  // Right == Left
      {{2, 5, 6, 5}, std::nullopt},                                       // Bottom == Top
      {{6, 2, 4, 6}, std::nullopt},                                       // Right < Left
      {{10, 0, 20, 9}, std::nullopt},                                     // beyond the right edge
      {{-9, -9, -1, 4}, std::nullopt},                                    // before the left edge
  };
  for (const auto& c : cases) {
    TBitmap out(dst);
    // A refusal must reset the preset 55 to 0 as well as leave the image alone.
    uint32_t count = 55;
    const bool ok = P().Difference_TBitmap(&src, &out, count, 30, 30, 30, &kRed, &c.rect);
    const std::string what = std::to_string(c.rect.Left) + "," + std::to_string(c.rect.Top) + "," +
                             std::to_string(c.rect.Right) + "," + std::to_string(c.rect.Bottom);
    if (!c.covered) {
      EXPECT_FALSE(ok) << what;
      EXPECT_EQ(count, 0u) << what;
      EXPECT_EQ(Snapshot(out), Snapshot(dst)) << what;
      continue;
    }
    ASSERT_TRUE(ok) << what;
    const TRect r = *c.covered;
    const auto e = Reference32(src, dst, 30, 30, 30, &kRed, r.Left, r.Top, r.Right, r.Bottom);
    // For example, {2,2,4,4} covers 3 by 3, so 9 pixels must be counted.
    EXPECT_EQ(count, static_cast<uint32_t>((r.Right - r.Left + 1) * (r.Bottom - r.Top + 1))) << what;
    EXPECT_EQ(count, e.count) << what;
    EXPECT_EQ(Pixels32(out), e.dst) << what;
  }
}

// --- refusals ----------------------------------------------------------------------------------------

TEST(DifferenceRefusal, BitmapArgumentsAreCheckedBeforeAnythingIsTouched) {
  struct Side {
    int w, h;
    TPixelFormat pf;
  };
  struct Case {
    const char* what;
    // An empty optional stands for a null pointer passed for that side.
    std::optional<Side> src, dst;  // none: absent
  } cases[] = {
      {"widths differ", Side{5, 4, TPixelFormat::BGRA}, Side{6, 4, TPixelFormat::BGRA}},
      {"heights differ", Side{5, 4, TPixelFormat::BGRA}, Side{5, 3, TPixelFormat::BGRA}},
      {"RGBA and BGRA", Side{5, 4, TPixelFormat::RGBA}, Side{5, 4, TPixelFormat::BGRA}},
      {"BGR and BGRA", Side{5, 4, TPixelFormat::BGR}, Side{5, 4, TPixelFormat::BGRA}},
      {"RGB pair", Side{5, 4, TPixelFormat::RGB}, Side{5, 4, TPixelFormat::RGB}},
      {"L pair", Side{5, 4, TPixelFormat::L}, Side{5, 4, TPixelFormat::L}},
      {"absent source", std::nullopt, Side{5, 4, TPixelFormat::BGRA}},
      {"absent destination", Side{5, 4, TPixelFormat::BGRA}, std::nullopt},
      {"empty pair", Side{0, 0, TPixelFormat::BGRA}, Side{0, 0, TPixelFormat::BGRA}},
      {"no columns", Side{0, 4, TPixelFormat::BGRA}, Side{0, 4, TPixelFormat::BGRA}},
  };
  using Plain = bool (TRastProcessor::*)(TBitmap*, TBitmap*, uint32_t&, uint8_t, uint8_t, uint8_t,
                                         const TAlphaColor*, const TRect*);
  // The generic entry and every family routine share one signature, so each case is tried on all
  // four.
  const Plain routines[] = {&TRastProcessor::Difference_TBitmap, &TRastProcessor::Difference_TBitmap32,
                            &TRastProcessor::Difference_TBitmap24, &TRastProcessor::Difference_TBitmap8};
  for (const auto& c : cases)
    for (Plain routine : routines) {
      // An absent side stays a default TBitmap, so its snapshot can still be compared.
      TBitmap src, dst;
      if (c.src) src = TBitmap(c.src->w, c.src->h, c.src->pf);
      if (c.dst) dst = TBitmap(c.dst->w, c.dst->h, c.dst->pf);
      testimg::FillRandom(src, 1);
      testimg::FillRandom(dst, 2);
      const auto srcBefore = Snapshot(src), dstBefore = Snapshot(dst);
      uint32_t count = 99;
      EXPECT_FALSE(
          (P().*routine)(c.src ? &src : nullptr, c.dst ? &dst : nullptr, count, 0, 0, 0, &kRed, nullptr))
          << c.what;
      // The count is reset to 0 even though the call is refused.
      EXPECT_EQ(count, 0u) << c.what;
      EXPECT_EQ(Snapshot(src), srcBefore) << c.what;
      EXPECT_EQ(Snapshot(dst), dstBefore) << c.what;
      // No refused call may leave a mapping open on either bitmap.
      EXPECT_EQ(src.MapCount() + dst.MapCount(), 0) << c.what;
    }
}

// Without a rectangle the whole image is compared, however narrow; only a clipped region of a single
// column or row is refused.
TEST(Difference32, NarrowImagesAreComparedWhole) {
  // 1x4, 5x1 and 1x1 images are accepted whole. The last pixel's green differs by 255 and must
  // become the marker; any first pixel that is not also the last one becomes black.
  for (auto [w, h] : {std::pair{1, 4}, std::pair{5, 1}, std::pair{1, 1}}) {
    TBitmap src(w, h), dst(w, h);
    testimg::Set32(dst, w - 1, h - 1, 0xFF00FF00);
    uint32_t count = 9;
    EXPECT_TRUE(P().Difference_TBitmap(&src, &dst, count, 30, 30, 30, &kRed, nullptr)) << w << "x" << h;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(testimg::Get32(dst, w - 1, h - 1), 0x00FF0000u);
    if (w * h > 1) {
      EXPECT_EQ(testimg::Get32(dst, 0, 0), 0xFF000000u);
    }
  }
}

TEST(DifferenceRefusal, RowRoutinesRefuseUnusableTablesAndTooWideRows) {
  TBitmap a32(4, 3), b32(4, 3);
  TBitmap a24(4, 3, TPixelFormat::BGR), b24(4, 3, TPixelFormat::BGR);
  TBitmap a8(4, 3, TPixelFormat::A), b8(4, 3, TPixelFormat::A);
  for (TBitmap* b : {&a32, &b32, &a24, &b24, &a8, &b8})
    testimg::FillRandom(*b, 7);
  // Zeroed colour tables for the 8-bit row routine.
  const TColorTable table{};
  const auto rows32 = testimg::Rows<PConstBGR32s>(a32);
  const auto rows24 = testimg::Rows<PConstBGR24s>(a24);
  const auto rows8 = testimg::Rows<PConstRGB8s>(a8);
  const auto before32 = Snapshot(b32), before24 = Snapshot(b24), before8 = Snapshot(b8);

  // A 5,000,000-pixel row is allowed; a region of four columns keeps the test on the small buffer.
  const TRect firstColumns{0, 0, 3, 2};
  // shortSrc drops the last source row pointer, and emptyDst passes no destination rows. Height 0
  // or a negative height is accepted with nothing done.
  struct Case {
    const char* what;
    bool shortSrc, emptyDst;
    int width, height;
    const TRect* region;
    bool ok;
  } cases[] = {
      {"usable", false, false, 4, 3, nullptr, true},
      {"widest row", false, false, kMaxRowPixels, 3, &firstColumns, true},
      {"row too wide", false, false, kMaxRowPixels + 1, 3, &firstColumns, false},
      {"table shorter than the height", true, false, 4, 3, nullptr, false},
      {"empty table", false, true, 4, 3, nullptr, false},
      {"empty table, no rows", false, true, 4, 0, nullptr, false},
      {"no rows", false, false, 4, 0, nullptr, true},
      {"negative height", false, false, 4, -2, nullptr, true},
      {"one column", false, false, 1, 3, nullptr, true},
  };
  for (const auto& c : cases) {
    auto s32 = rows32;
    auto s24 = rows24;
    auto s8 = rows8;
    if (c.shortSrc) {
      s32.pop_back();
      s24.pop_back();
      s8.pop_back();
    }
    // Work on copies so that an accepted case does not disturb the next one.
    TBitmap w32(b32), w24(b24), w8(b8);
    TPConstBGR32sArray d32;
    TPConstBGR24sArray d24;
    TPConstRGB8sArray d8;
    if (!c.emptyDst) {
      d32 = testimg::Rows<PConstBGR32s>(w32);
      d24 = testimg::Rows<PConstBGR24s>(w24);
      d8 = testimg::Rows<PConstRGB8s>(w8);
    }
    // Preset to 9 so that a refusal or an empty height shows as a reset to 0.
    uint32_t n32 = 9, n24 = 9, n8 = 9;
    EXPECT_EQ(P().Difference_Scanline32(s32, d32, c.width, c.height, n32, 0, 0, 0, &kRed, c.region), c.ok)
        << c.what;
    EXPECT_EQ(P().Difference_Scanline24(s24, d24, c.width, c.height, n24, 0, 0, 0, &kRed, c.region), c.ok)
        << c.what;
    EXPECT_EQ(P().Difference_Scanline8(s8, d8, c.width, c.height, n8, table, table, 0, 0, 0, &kRed, c.region),
              c.ok)
        << c.what;
    // Refused calls, and accepted ones with no rows, must leave every count at 0 and every
    // destination as it was.
    if (!c.ok || c.height <= 0) {
      EXPECT_EQ(n32 + n24 + n8, 0u) << c.what;
      EXPECT_EQ(Snapshot(w32), before32) << c.what;
      EXPECT_EQ(Snapshot(w24), before24) << c.what;
      EXPECT_EQ(Snapshot(w8), before8) << c.what;
    }
  }
}

// --- 24-bit and 8-bit families -----------------------------------------------------------------------

TEST(Difference24, BgrPairGetsMarkerBlackOrKeepsTheChangedPixel) {
  TBitmap src(5, 3, TPixelFormat::BGR), dst(5, 3, TPixelFormat::BGR);
  testimg::FillRandom(src, 21);
  dst.Assign(src);
  TBGR24& changed = testimg::Px24(dst, 3, 2);
  // Adding 128 with wrap makes red differ by exactly 128 either way, well past 30. The G^1 below
  // differs by 1 and stays within.
  changed.R = static_cast<uint8_t>(changed.R + 128);
  const TBGR24 changedBefore = changed;
  testimg::Px24(dst, 1, 0).G = static_cast<uint8_t>(testimg::Px24(dst, 1, 0).G ^ 1);  // within the tolerance

  for (bool marker : {true, false}) {
    TBitmap out(dst);
    uint32_t count = 0;
    const TAlphaColor colour = 0x80123456;
    ASSERT_TRUE(P().Difference_TBitmap(&src, &out, count, 30, 30, 30, marker ? &colour : nullptr, nullptr));
    EXPECT_EQ(count, 1u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const TBGR24 px = testimg::Px24(out, x, y);
        TBGR24 want{0, 0, 0};
        // In 24 bits, a changed pixel takes the marker's low three bytes: 0x80123456 gives blue
        // 0x56, green 0x34, red 0x12. Unchanged pixels are all zero.
        if (x == 3 && y == 2) want = marker ? TBGR24{0x56, 0x34, 0x12} : changedBefore;
        EXPECT_EQ(px.B, want.B) << x << "," << y;
        EXPECT_EQ(px.G, want.G) << x << "," << y;
        EXPECT_EQ(px.R, want.R) << x << "," << y;
      }
  }
}

TEST(Difference8, AlphaBitmapsAreComparedAsGreyLevelsAndTheMarkerIsIgnored) {
  // Grey levels compare equally in red, green and blue, so the smallest tolerance decides.
  TBitmap src(4, 2, TPixelFormat::A), dst(4, 2, TPixelFormat::A);
  const uint8_t s[8] = {100, 100, 100, 100, 0, 255, 7, 200};
  // With the smallest tolerance 10: 110 and 90 (diff 10) become 0, while 111, 89 and 211 (diff 11)
  // keep their values. 255 against 0 is changed both ways; the destination 0 keeps its value,
  // which looks like black but is counted. 7 against 7 becomes 0, giving 5 changes.
  const uint8_t d[8] = {110, 111, 89, 90, 255, 0, 7, 211};
  for (int i = 0; i < 8; ++i) {
    testimg::Px8(src, i % 4, i / 4) = s[i];
    testimg::Px8(dst, i % 4, i / 4) = d[i];
  }
  uint32_t count = 0;
  ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, 40, 10, 25, &kRed, nullptr));
  // The marker is ignored in 8 bits: changed pixels keep their grey level, unchanged ones become
  // 0.
  const uint8_t want[8] = {0, 111, 89, 0, 255, 0, 0, 211};
  EXPECT_EQ(count, 5u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(testimg::Px8(dst, i % 4, i / 4), want[i]) << i;
  EXPECT_EQ(src.MapCount() + dst.MapCount(), 0);
}

TEST(Difference8, RowRoutineComparesTableColoursNotIndices) {
  TColorTable srcTable{}, dstTable{};
  srcTable[1] = TRGBQuad{10, 20, 30, 0};
  dstTable[7] = TRGBQuad{10, 20, 30, 255};  // same colour under another index
  // Entries are blue, green, red, fourth. Index 8 differs from source index 1 only by one step of
  // red, and red's tolerance is 0.
  dstTable[8] = TRGBQuad{10, 20, 31, 255};  // red one step away
  dstTable[1] = TRGBQuad{200, 200, 200, 0};
  const TColorTable srcBefore = srcTable;
  uint8_t srcRow[2][3] = {{1, 1, 1}, {1, 1, 1}};
  // Row 0: index 7 matches the colour, so it becomes 0. Indices 8 and 1 differ in red and keep
  // their indices. Row 1 is all index 7 and becomes 0, giving a count of 2.
  uint8_t dstRow[2][3] = {{7, 8, 1}, {7, 7, 7}};
  TPConstRGB8sArray s{srcRow[0], srcRow[1]}, d{dstRow[0], dstRow[1]};
  uint32_t count = 0;
  ASSERT_TRUE(P().Difference_Scanline8(s, d, 3, 2, count, srcTable, dstTable, 0, 255, 255, nullptr, nullptr));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(dstRow[0][0], 0);
  EXPECT_EQ(dstRow[0][1], 8);
  EXPECT_EQ(dstRow[0][2], 1);
  EXPECT_EQ(dstRow[1][2], 0);
  EXPECT_EQ(std::memcmp(&srcTable, &srcBefore, sizeof srcTable), 0);
}

// --- the _01 forms -----------------------------------------------------------------------------------

namespace {
using Form01 = bool (TRastProcessor::*)(TBitmap*, TBitmap*, TBitmap*, uint32_t&, uint8_t, uint8_t, uint8_t,
                                        const TAlphaColor*, const TRect*);
// One _01 routine and the pixel format to test it on.
struct Case01 {
  const char* what;
  Form01 form;
  TPixelFormat pf;
};
// The generic _01 entry is tried once per accepted family, and each family's own _01 routine once.
const Case01 kForms01[] = {
    {"generic BGRA", &TRastProcessor::Difference_TBitmap01, TPixelFormat::BGRA},
    {"generic BGR", &TRastProcessor::Difference_TBitmap01, TPixelFormat::BGR},
    {"generic A", &TRastProcessor::Difference_TBitmap01, TPixelFormat::A},
    {"32-bit", &TRastProcessor::Difference_TBitmap32_01, TPixelFormat::RGBA},
    {"24-bit", &TRastProcessor::Difference_TBitmap24_01, TPixelFormat::BGR},
    {"8-bit", &TRastProcessor::Difference_TBitmap8_01, TPixelFormat::A},
};
}  // namespace

TEST(Difference01, DestinationStaysAndTheCopyReceivesTheDifference) {
  for (const auto& c : kForms01) {
    TBitmap src(9, 6, c.pf), dst(9, 6, c.pf);
    testimg::FillRandom(src, 5);
    testimg::FillRandom(dst, 6);
    const TRect region{1, 1, 7, 4};
    // What the plain form makes of a copy of dst.
    TBitmap expected(dst);
    uint32_t expectedCount = 0;
    ASSERT_TRUE(P().Difference_TBitmap(&src, &expected, expectedCount, 60, 60, 60, &kRed, &region)) << c.what;

    TBitmap n(2, 3, TPixelFormat::L);  // takes size, format and content from dst
    const auto srcBefore = Snapshot(src), dstBefore = Snapshot(dst);
    uint32_t count = 0;
    ASSERT_TRUE((P().*c.form)(&src, &dst, &n, count, 60, 60, 60, &kRed, &region)) << c.what;
    EXPECT_EQ(count, expectedCount) << c.what;
    // Random src and dst with tolerance 60 must give at least one change, so matching counts are
    // not trivially 0.
    EXPECT_GT(count, 0u) << c.what;
    EXPECT_EQ(n.Width(), 9);
    EXPECT_EQ(n.Height(), 6);
    EXPECT_EQ(n.PixelFormat(), c.pf);
    EXPECT_EQ(Snapshot(n), Snapshot(expected)) << c.what;
    // The _01 forms must leave both the source and the destination untouched.
    EXPECT_EQ(Snapshot(dst), dstBefore) << c.what;
    EXPECT_EQ(Snapshot(src), srcBefore) << c.what;
  }
}

TEST(Difference01, RefusalsLeaveAllThreeBitmapsAlone) {
  for (const auto& c : kForms01) {
    TBitmap src(6, 4, c.pf), dst(6, 4, c.pf), n(3, 3, TPixelFormat::BGRA), wrongSize(6, 5, c.pf);
    testimg::FillRandom(src, 1);
    testimg::FillRandom(dst, 2);
    testimg::FillRandom(n, 3);
    testimg::FillRandom(wrongSize, 4);
    // Rectangles the difference refuses: one column, one row, outside the image.
    const TRect oneColumn{2, 0, 2, 3}, oneRow{0, 1, 5, 1}, outside{10, 10, 20, 20};
    struct Call {
      const char* what;
      TBitmap *s, *d, *out;
      const TRect* rect = nullptr;
    } calls[] = {
        {"absent nBmp", &src, &dst, nullptr},
        {"absent dstBmp", &src, nullptr, &n},
        {"absent srcBmp", nullptr, &dst, &n},
        {"nBmp is srcBmp", &src, &dst, &src},
        {"nBmp is dstBmp", &src, &dst, &dst},
        {"sizes differ", &src, &wrongSize, &n},
        {"one-column rectangle", &src, &dst, &n, &oneColumn},
        {"one-row rectangle", &src, &dst, &n, &oneRow},
        {"rectangle outside", &src, &dst, &n, &outside},
    };
    for (const auto& call : calls) {
      // Snapshots of all four bitmaps, including wrongSize, are taken before each call and
      // compared after it.
      const auto before = std::vector{Snapshot(src), Snapshot(dst), Snapshot(n), Snapshot(wrongSize)};
      uint32_t count = 42;
      EXPECT_FALSE((P().*c.form)(call.s, call.d, call.out, count, 0, 0, 0, &kRed, call.rect))
          << c.what << ": " << call.what;
      EXPECT_EQ(count, 0u) << c.what << ": " << call.what;
      EXPECT_EQ(before, (std::vector{Snapshot(src), Snapshot(dst), Snapshot(n), Snapshot(wrongSize)}))
          << c.what << ": " << call.what;
      // A refused call must not resize the third bitmap either.
      EXPECT_EQ(n.Width(), 3) << c.what << ": " << call.what;
    }
  }
  // A pair of the wrong family for the routine is refused too.
  TBitmap rgb1(4, 4, TPixelFormat::RGB), rgb2(4, 4, TPixelFormat::RGB), n(2, 2);
  uint32_t count = 0;
  // RGB is no accepted family, so both the generic and the 24-bit _01 forms refuse it and n keeps
  // its width.
  EXPECT_FALSE(P().Difference_TBitmap01(&rgb1, &rgb2, &n, count, 0, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(P().Difference_TBitmap24_01(&rgb1, &rgb2, &n, count, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(n.Width(), 2);
}

// --- frame and vector paths --------------------------------------------------------------------------

TEST(DifferenceFrame, TablesAreEmptiedAndTheirStorageKeptBetweenCalls) {
  TBitmap src(33, 17), dst(33, 17);
  uint32_t count = 0;
  // The first call sizes the thread's scratch tables; their storage addresses are recorded after
  // it.
  ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, 1, 1, 1, nullptr, nullptr));
  RastScratch& scratch = ThreadRastScratch();
  const auto* srcStorage = scratch.bgr32[0].data();
  const auto* dstStorage = scratch.bgr32[1].data();
  ASSERT_TRUE(P().Difference_TBitmap(&src, &dst, count, 1, 1, 1, nullptr, nullptr));
  // After the second call both tables are empty again but keep the same storage. So a repeated
  // call of the same size reuses the memory.
  EXPECT_TRUE(scratch.bgr32[0].empty());
  EXPECT_TRUE(scratch.bgr32[1].empty());
  EXPECT_EQ(scratch.bgr32[0].data(), srcStorage);
  EXPECT_EQ(scratch.bgr32[1].data(), dstStorage);
}

TEST(DifferenceSimd, VectorPathsMatchScalarByteForByte) {
  struct Tol {
    uint8_t r, g, b;
  } tols[] = {{30, 30, 30}, {0, 0, 0}, {5, 200, 17}, {255, 255, 255}};
  const int widths[] = {1, 2, 3, 15, 157};
  const int heights[] = {1, 2, 7, 33};
  const TAlphaColor marker = 0x12ABCDEF;
  uint32_t seed = 1;
  uint32_t totalChanged = 0;
  for (int w : widths)
    for (int h : heights)
      for (const Tol& t : tols) {
        TBitmap src(w, h);
        testimg::FillRandom(src, seed++);
        const TBitmap dst = NearCopy(src, t.r, t.g, t.b, seed++);
        // Regions: none, an inner one (degenerate at widths or heights of 1 or 2, so refused), one
        // larger than the image to be clipped, and {3,0,9,2}, which for narrow widths falls partly
        // or wholly outside.
        const std::optional<TRect> regions[] = {std::nullopt, TRect{1, 1, w - 2, h - 2},
                                                TRect{-3, -3, w + 5, h + 5}, TRect{3, 0, 9, 2}};
        for (const auto& region : regions)
          for (const TAlphaColor* mk : {static_cast<const TAlphaColor*>(nullptr), &marker}) {
            const TRect* rect = region ? &*region : nullptr;
            std::optional<std::vector<uint8_t>> scalarBytes;
            uint32_t scalarCount = 0;
            bool scalarOk = false;
            ForEachSimdLevel([&](SimdLevel level) {
              TBitmap out(dst);
              auto s = testimg::Rows<PConstBGR32s>(src);
              auto d = testimg::Rows<PConstBGR32s>(out);
              uint32_t count = 0;
              const bool ok = P().Difference_Scanline32(s, d, w, h, count, t.r, t.g, t.b, mk, rect);
              const std::string what = std::string(SimdLevelName(level)) + " " + std::to_string(w) + "x" +
                                       std::to_string(h) + " tol " + std::to_string(t.r) + "/" +
                                       std::to_string(t.g) + "/" + std::to_string(t.b) +
                                       (rect ? " region" : "") + (mk ? " marker" : "");
              // The first level run gives the baseline. If it accepted the call, its result is
              // checked against Reference32 with the region clipped as the routine clips it.
              if (!scalarBytes) {
                scalarBytes = Snapshot(out);
                scalarCount = count;
                scalarOk = ok;
                if (ok) {
                  const int l = rect ? std::max(0, rect->Left) : 0, tp = rect ? std::max(0, rect->Top) : 0;
                  const int r = rect ? std::min(w - 1, rect->Right) : w - 1;
                  const int b = rect ? std::min(h - 1, rect->Bottom) : h - 1;
                  const auto e = Reference32(src, dst, t.r, t.g, t.b, mk, l, tp, r, b);
                  EXPECT_EQ(count, e.count) << what;
                  EXPECT_EQ(Pixels32(out), e.dst) << what;
                  totalChanged += count;
                }
                return;
              }
              // Every later level must agree with the baseline on acceptance, count and every
              // byte.
              EXPECT_EQ(ok, scalarOk) << what;
              EXPECT_EQ(count, scalarCount) << what;
              EXPECT_EQ(Snapshot(out), *scalarBytes) << what;
            });
          }
      }
  // Guards against NearCopy producing no changes, which would make the comparisons above trivial.
  EXPECT_GT(totalChanged, 0u);
}

TEST(DifferenceSimd, TenPercentChangedOnAFrameSizedImage) {
  // The application's largest motion bitmap, run through the bitmap routine at every level.
  TBitmap src(1400, 1050);
  testimg::FillRandom(src, 2024);
  const TBitmap dst = NearCopy(src, 30, 30, 30, 2025);
  std::optional<std::vector<uint8_t>> scalarBytes;
  uint32_t scalarCount = 0;
  ForEachSimdLevel([&](SimdLevel level) {
    TBitmap out(dst);
    uint32_t count = 0;
    ASSERT_TRUE(P().Difference_TBitmap(&src, &out, count, 30, 30, 30, &kRed, nullptr));
    if (!scalarBytes) {
      scalarBytes = Snapshot(out);
      scalarCount = count;
      // 1400 by 1050 is 1,470,000 pixels. At one beyond pixel in ten that is about 147,000. With
      // tolerance 30, a move of 31..33 always fits in one direction, so every beyond pixel counts.
      EXPECT_NEAR(count, 147000, 3000);  // about one pixel in ten
      return;
    }
    EXPECT_EQ(count, scalarCount) << SimdLevelName(level);
    // Compared with == inside EXPECT_TRUE, so a failure does not print two 5.88 MB snapshots.
    EXPECT_TRUE(Snapshot(out) == *scalarBytes) << SimdLevelName(level);
  });
}
