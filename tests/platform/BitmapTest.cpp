/*
 * Checks that TBitmap allocates zeroed, 64-byte-aligned rows, and that it resizes, copies, maps
 * and clears as expected. It also checks that SingleInstance hands out one shared,
 * reference-counted object per type.
 */
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include "TestImages.h"
#include "platform/SingleInstance.h"

// Each wanted pitch is the row's byte count rounded up to a multiple of 64. For example, 17 BGRA
// pixels take 68 bytes and so 128, 22 BGR pixels take 66 and so 128, and 1400 BGRA pixels take
// 5600 and so 5632.
TEST(Bitmap, SizePitchAndZeroedPixels) {
  struct Case {
    int w, h;
    TPixelFormat pf;
    int wantPitch;
  } cases[] = {
      {1, 1, TPixelFormat::BGRA, 64},    {16, 2, TPixelFormat::BGRA, 64},
      {17, 3, TPixelFormat::BGRA, 128},  {5, 4, TPixelFormat::BGR, 64},
      {22, 1, TPixelFormat::BGR, 128},   {64, 2, TPixelFormat::A, 64},
      {3, 2, TPixelFormat::RGBA32F, 64}, {1400, 2, TPixelFormat::BGRA, 5632},
  };
  for (const auto& c : cases) {
    TBitmap bmp(c.w, c.h, c.pf);
    EXPECT_EQ(bmp.Width(), c.w);
    EXPECT_EQ(bmp.Height(), c.h);
    EXPECT_EQ(bmp.Pitch(), c.wantPitch) << c.w << "x" << c.h;
    // The first row must also start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bmp.Bits()) % 64, 0u);
    for (uint8_t b : testimg::Snapshot(bmp))
      ASSERT_EQ(b, 0);
  }
}

TEST(Bitmap, SetSizeDropsContentsAndClampsNegativeSides) {
  TBitmap bmp(4, 4);
  bmp.Clear(0xFF112233);
  bmp.SetSize(3, 5);
  // The pixel at (2, 4) exists only after the resize, and it must read zero.
  EXPECT_EQ(testimg::Get32(bmp, 2, 4), 0u);
  bmp.SetSize(-3, 2);
  EXPECT_EQ(bmp.Width(), 0);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_TRUE(bmp.IsEmpty());
}

TEST(Bitmap, AssignCopiesSizeFormatAndPixels) {
  TBitmap a(7, 3, TPixelFormat::BGR);
  testimg::FillRandom(a, 1);
  TBitmap b(2, 2);
  b.Assign(a);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::BGR);
  EXPECT_EQ(testimg::Snapshot(a), testimg::Snapshot(b));
  b.Assign(b);  // self-assignment keeps everything
  EXPECT_EQ(testimg::Snapshot(a), testimg::Snapshot(b));
}

TEST(Bitmap, MapGivesRowZeroAndPitchAndFailsWithoutPixels) {
  TBitmap bmp(5, 3);
  TBitmapData data;
  ASSERT_TRUE(bmp.Map(TMapAccess::ReadWrite, data));
  EXPECT_EQ(data.Data, bmp.Bits());
  EXPECT_EQ(data.Pitch, bmp.Pitch());
  EXPECT_EQ(data.GetScanline(2), bmp.ScanLine(2));
  EXPECT_EQ(bmp.MapCount(), 1);
  bmp.Unmap(data);
  EXPECT_EQ(bmp.MapCount(), 0);
  // Unmap also resets the caller's data pointer.
  EXPECT_EQ(data.Data, nullptr);

  // A bitmap with zero width has no pixels, so Map fails, leaves the data pointer null and counts
  // no mapping.
  TBitmap noPixels(0, 10);
  EXPECT_FALSE(noPixels.Map(TMapAccess::Read, data));
  EXPECT_EQ(data.Data, nullptr);
  EXPECT_EQ(noPixels.MapCount(), 0);
}

TEST(Bitmap, ClearWritesTheAlphaColorBytesInBgraOrder) {
  TBitmap bmp(3, 2);
  bmp.Clear(0xFF102030);
  const auto* p = bmp.ScanLine(1);
  // 0xFF102030 lands in memory as 30 20 10 FF: blue, green, red, then alpha.
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[1], 0x20);
  EXPECT_EQ(p[2], 0x10);
  EXPECT_EQ(p[3], 0xFF);
}

namespace {
// Counts live objects, so the tests can see when SingleInstance constructs and destroys its
// instance.
struct Counted {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  static inline int alive = 0;
};
}  // namespace

TEST(SingleInstance, SameObjectCountedAndFreedByTheLastRelease) {
  Counted* a = SingleInstance<Counted>::Acquire();
  Counted* b = SingleInstance<Counted>::Acquire();
  EXPECT_EQ(a, b);
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(SingleInstance<Counted>::RefCount(), 2);
  SingleInstance<Counted>::Release();
  EXPECT_EQ(Counted::alive, 1);
  SingleInstance<Counted>::Release();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(SingleInstance<Counted>::Get(), nullptr);
  SingleInstance<Counted>::Release();  // one release too many does nothing
  EXPECT_EQ(Counted::alive, 0);
}

namespace {
struct Pinned {};
}  // namespace

// Acquiring 300 times stops the count at 255. After 300 releases the instance still exists, so a
// full count pins it for the rest of the process.
TEST(SingleInstance, AFullOneByteCountPinsTheInstanceInsteadOfWrapping) {
  for (int i = 0; i < 300; ++i)
    SingleInstance<Pinned>::Acquire();
  EXPECT_EQ(SingleInstance<Pinned>::RefCount(), 255);
  for (int i = 0; i < 300; ++i)
    SingleInstance<Pinned>::Release();
  EXPECT_NE(SingleInstance<Pinned>::Get(), nullptr);
}
