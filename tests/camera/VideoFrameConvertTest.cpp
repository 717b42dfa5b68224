// Conversion of Qt video frames into BGRA bitmaps: every 32-bit layout copied directly, the YUV
// layouts in their colour spaces, odd sizes, bottom-up frames, bitmaps of another size or format,
// and the latest-frame holder.
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "camera/VideoFrameConvert.h"
#include "platform/Bitmap.h"

namespace {

struct Bgra {
  uint8_t b, g, r, a;
};

// A colour that differs in every channel and from pixel to pixel.
Bgra PatternAt(int x, int y) {
  // Each channel is a different linear function of x and y, and the cast wraps modulo 256, so wide
  // frames stay valid. For example, (0,0) gives {10,60,200,40}, (1,0) gives {17,65,191,53}, and
  // the alpha at (16,1) is 265, which wraps to 9.
  return {static_cast<uint8_t>(10 + 7 * x + 3 * y), static_cast<uint8_t>(60 + 5 * x + 11 * y),
          static_cast<uint8_t>(200 - 9 * x - 2 * y), static_cast<uint8_t>(40 + 13 * x + 17 * y)};
}

// Reads the four bytes of pixel x in row y in memory order, so callers must first check that the
// bitmap is BGRA, as ExpectPattern does.
Bgra PixelOf(const TBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.ScanLine(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// Byte positions of blue, green, red and alpha (-1: padding, the pixel is opaque) in each layout.
struct Layout {
  QVideoFrameFormat::PixelFormat format;
  int b, g, r, a;
  const char* name;
};

// The later tests pick entries by position: kLayouts[0] is BGRA8888 and kLayouts[2] is ARGB8888.
const Layout kLayouts[] = {
    {QVideoFrameFormat::Format_BGRA8888, 0, 1, 2, 3, "BGRA8888"},
    {QVideoFrameFormat::Format_BGRX8888, 0, 1, 2, -1, "BGRX8888"},
    {QVideoFrameFormat::Format_ARGB8888, 3, 2, 1, 0, "ARGB8888"},
    {QVideoFrameFormat::Format_XRGB8888, 3, 2, 1, -1, "XRGB8888"},
    {QVideoFrameFormat::Format_ABGR8888, 1, 2, 3, 0, "ABGR8888"},
    {QVideoFrameFormat::Format_XBGR8888, 1, 2, 3, -1, "XBGR8888"},
    {QVideoFrameFormat::Format_RGBA8888, 2, 1, 0, 3, "RGBA8888"},
    {QVideoFrameFormat::Format_RGBX8888, 2, 1, 0, -1, "RGBX8888"},
};

// A frame of the layout whose pixel (x, y) is PatternAt(x, y); the row padding holds junk.
QVideoFrame MakePackedFrame(const Layout& layout, int width, int height,
                            QVideoFrameFormat::Direction direction = QVideoFrameFormat::TopToBottom) {
  QVideoFrameFormat format(QSize(width, height), layout.format);
  format.setScanLineDirection(direction);
  QVideoFrame frame(format);
  EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
  // Filling the whole plane with 0xAB first leaves junk in row padding and in the padding byte of
  // the X layouts, so a converter that copies that byte as alpha instead of making the pixel
  // opaque fails ExpectPattern.
  std::memset(frame.bits(0), 0xAB, static_cast<size_t>(frame.mappedBytes(0)));
  for (int y = 0; y < height; ++y) {
    // For bottom-up frames, logical row y is stored at physical row height-1-y; with height 3, row
    // 0 of the pattern lands in the last stored row.
    const int row = direction == QVideoFrameFormat::BottomToTop ? height - 1 - y : y;
    // Rows are stepped by bytesPerLine, not width*4, because the frame may pad each line.
    uint8_t* p = frame.bits(0) + static_cast<ptrdiff_t>(row) * frame.bytesPerLine(0);
    for (int x = 0; x < width; ++x, p += 4) {
      const Bgra c = PatternAt(x, y);
      p[layout.b] = c.b;
      p[layout.g] = c.g;
      p[layout.r] = c.r;
      if (layout.a >= 0) p[layout.a] = c.a;
    }
  }
  // The frame is unmapped before it is returned, so the converter can map it again for reading.
  frame.unmap();
  return frame;
}

// ASSERT_* inside this void helper returns only from the helper; the failure is still recorded,
// but the calling test carries on with the next case.
void ExpectPattern(const TBitmap& bmp, int width, int height, bool opaque, const char* what) {
  ASSERT_EQ(bmp.PixelFormat(), TPixelFormat::BGRA) << what;
  ASSERT_EQ(bmp.Width(), width) << what;
  ASSERT_EQ(bmp.Height(), height) << what;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Bgra want = PatternAt(x, y);
      const Bgra got = PixelOf(bmp, x, y);
      ASSERT_EQ(got.b, want.b) << what << " at " << x << "," << y;
      ASSERT_EQ(got.g, want.g) << what << " at " << x << "," << y;
      ASSERT_EQ(got.r, want.r) << what << " at " << x << "," << y;
      ASSERT_EQ(got.a, opaque ? 0xFF : want.a) << what << " at " << x << "," << y;
    }
  }
}

uint8_t Clamp255(double v) {
  // std::lround rounds halves away from zero and returns long, hence the 0L and 255L bounds for
  // std::clamp.
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// YCbCr to RGB straight from the definition: Kr, Kb and the range.
Bgra YuvToBgra(int yy, int u, int v, double kr, double kb, bool full) {
  // In limited range, luma 16..235 is stretched by 255/219 and chroma around 128 by 255/224. For
  // the grey case (luma 20, u = v = 128), l = 4*255/219 ≈ 4.66, cb = cr = 0, so every channel
  // rounds to 5.
  const double kg = 1 - kr - kb;
  const double l = full ? yy : (yy - 16) * 255.0 / 219.0;
  const double cb = (u - 128) * (full ? 1.0 : 255.0 / 224.0);
  const double cr = (v - 128) * (full ? 1.0 : 255.0 / 224.0);
  return {Clamp255(l + 2 * (1 - kb) * cb),
          Clamp255(l - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr),
          Clamp255(l + 2 * (1 - kr) * cr), 0xFF};
}

int LumaAt(int x, int y) {
  // For every frame size used below, the largest value is 188 (5x5 at (4,4)), so the uint8_t casts
  // in MakeYuvFrame never wrap.
  return 20 + 19 * x + 23 * y;
}

// A YUV frame whose luma varies from pixel to pixel and whose chroma is (u, v) everywhere, so that
// subsampling cannot blur the expected colour.
QVideoFrame MakeYuvFrame(QVideoFrameFormat::PixelFormat pf, int width, int height, int u, int v,
                         QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range) {
  QVideoFrameFormat format(QSize(width, height), pf);
  format.setColorSpace(space);
  format.setColorRange(range);
  QVideoFrame frame(format);
  EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
  const auto fill = [&](int plane, uint8_t value) {
    // Sets the whole plane, padding included, to one chroma value.
    std::memset(frame.bits(plane), value, static_cast<size_t>(frame.mappedBytes(plane)));
  };
  const auto pairs = [&](int plane, int first, int second) {
    // Writes interleaved two-byte chroma samples across the plane; the i + 1 bound stops before a
    // lone trailing byte.
    for (int i = 0; i + 1 < frame.mappedBytes(plane); i += 2) {
      frame.bits(plane)[i] = static_cast<uint8_t>(first);
      frame.bits(plane)[i + 1] = static_cast<uint8_t>(second);
    }
  };
  const bool packed = pf == QVideoFrameFormat::Format_YUYV || pf == QVideoFrameFormat::Format_UYVY;
  if (packed) {
    // YUYV: Y0 U Y1 V; UYVY: U Y0 V Y1.
    const bool yFirst = pf == QVideoFrameFormat::Format_YUYV;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = frame.bits(0) + static_cast<ptrdiff_t>(y) * frame.bytesPerLine(0);
      for (int x = 0; x < width; ++x) {
        // Each four-byte group holds two pixels sharing one U and one V. In YUYV, x = 3 lands in
        // the group at byte 4, with its luma at offset 2.
        uint8_t* pair = row + (x / 2) * 4;
        pair[(yFirst ? 0 : 1) + (x % 2) * 2] = static_cast<uint8_t>(LumaAt(x, y));
        pair[yFirst ? 1 : 0] = static_cast<uint8_t>(u);
        pair[yFirst ? 3 : 2] = static_cast<uint8_t>(v);
      }
    }
  } else {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.bits(0)[static_cast<ptrdiff_t>(y) * frame.bytesPerLine(0) + x] =
            static_cast<uint8_t>(LumaAt(x, y));
    // The planar layouts place chroma differently: YUV420P and YUV422P keep U in plane 1 and V in
    // plane 2, YV12 swaps them, NV12 interleaves U then V in plane 1, and NV21 interleaves V then
    // U. Y8 has only luma and falls to default.
    switch (pf) {
      case QVideoFrameFormat::Format_YUV420P:
      case QVideoFrameFormat::Format_YUV422P:
        fill(1, u), fill(2, v);
        break;
      case QVideoFrameFormat::Format_YV12:
        fill(1, v), fill(2, u);
        break;
      case QVideoFrameFormat::Format_NV12:
        pairs(1, u, v);
        break;
      case QVideoFrameFormat::Format_NV21:
        pairs(1, v, u);
        break;
      default:
        break;
    }
  }
  frame.unmap();
  return frame;
}

}  // namespace

TEST(VideoFrameConvert, PackedLayoutsOfOddSizesAreCopiedExactly) {
  // The odd widths and heights include a single pixel and a 17-pixel row, so no layout can rely on
  // even sizes.
  const QSize sizes[] = {{3, 5}, {1, 1}, {17, 2}};
  for (const Layout& layout : kLayouts) {
    for (const QSize size : sizes) {
      // A bitmap of another format and size must come out as a BGRA bitmap of the frame's size.
      TBitmap bmp(40, 30, TPixelFormat::RGB);
      ASSERT_TRUE(VideoFrameToBitmap(MakePackedFrame(layout, size.width(), size.height()), bmp))
          << layout.name;
      ExpectPattern(bmp, size.width(), size.height(), layout.a < 0, layout.name);
    }
  }
}

TEST(VideoFrameConvert, BottomUpFramesComeOutUpright) {
  // One layout with real alpha at byte 3 and one with alpha at byte 0 are enough to check the row
  // flip.
  for (const Layout& layout : {kLayouts[0], kLayouts[2]}) {
    TBitmap bmp;
    ASSERT_TRUE(VideoFrameToBitmap(MakePackedFrame(layout, 5, 3, QVideoFrameFormat::BottomToTop), bmp));
    ExpectPattern(bmp, 5, 3, false, layout.name);
  }
}

TEST(VideoFrameConvert, YuvLayoutsOfOddSizesAreConvertedInTheirColourSpace) {
  using F = QVideoFrameFormat;
  struct Case {
    F::PixelFormat format;
    int width, height;
    int u, v;
    F::ColorSpace space;
    F::ColorRange range;
    double kr, kb;
    bool full;
    const char* name;
  };
  // The table's expectations: undefined space with unknown range is treated as limited-range
  // BT.601, while AdobeRgb with unknown range is expected as full-range BT.601 coefficients.
  const Case cases[] = {
      // Unnamed colour space and range: limited-range BT.601.
      {F::Format_YUV420P, 3, 5, 128, 128, F::ColorSpace_Undefined, F::ColorRange_Unknown, 0.299, 0.114, false,
       "I420 3x5 grey"},
      {F::Format_YUV420P, 7, 3, 90, 200, F::ColorSpace_BT601, F::ColorRange_Video, 0.299, 0.114, false,
       "I420 7x3 reddish"},
      {F::Format_YUV420P, 1, 2, 200, 60, F::ColorSpace_BT709, F::ColorRange_Video, 0.2126, 0.0722, false,
       "I420 1x2 BT.709"},
      {F::Format_YV12, 5, 3, 90, 200, F::ColorSpace_Undefined, F::ColorRange_Unknown, 0.299, 0.114, false,
       "YV12 5x3"},
      {F::Format_YUV422P, 5, 4, 170, 70, F::ColorSpace_AdobeRgb, F::ColorRange_Unknown, 0.299, 0.114, true,
       "422P 5x4 JPEG"},
      {F::Format_NV12, 5, 5, 180, 100, F::ColorSpace_BT601, F::ColorRange_Full, 0.299, 0.114, true,
       "NV12 5x5 full"},
      {F::Format_NV21, 3, 3, 180, 100, F::ColorSpace_Undefined, F::ColorRange_Unknown, 0.299, 0.114, false,
       "NV21 3x3"},
      {F::Format_YUYV, 5, 2, 60, 190, F::ColorSpace_BT2020, F::ColorRange_Video, 0.2627, 0.0593, false,
       "YUYV 5x2 BT.2020"},
      {F::Format_UYVY, 3, 4, 140, 110, F::ColorSpace_Undefined, F::ColorRange_Unknown, 0.299, 0.114, false,
       "UYVY 3x4"},
      {F::Format_Y8, 3, 2, 128, 128, F::ColorSpace_Undefined, F::ColorRange_Unknown, 0.299, 0.114, false,
       "Y8 3x2"},
  };
  for (const Case& c : cases) {
    // A 64x1 luminance bitmap must be replaced by a BGRA bitmap of the frame's size.
    TBitmap bmp(64, 1, TPixelFormat::L);
    ASSERT_TRUE(
        VideoFrameToBitmap(MakeYuvFrame(c.format, c.width, c.height, c.u, c.v, c.space, c.range), bmp))
        << c.name;
    ASSERT_EQ(bmp.PixelFormat(), TPixelFormat::BGRA) << c.name;
    ASSERT_EQ(bmp.Width(), c.width) << c.name;
    ASSERT_EQ(bmp.Height(), c.height) << c.name;
    // Every pixel, the last column and the last row included.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const Bgra want = YuvToBgra(LumaAt(x, y), c.u, c.v, c.kr, c.kb, c.full);
        const Bgra got = PixelOf(bmp, x, y);
        // One step of tolerance covers the difference between the exact double formula and the
        // converter's own rounding.
        ASSERT_NEAR(got.b, want.b, 1) << c.name << " at " << x << "," << y;
        ASSERT_NEAR(got.g, want.g, 1) << c.name << " at " << x << "," << y;
        ASSERT_NEAR(got.r, want.r, 1) << c.name << " at " << x << "," << y;
        ASSERT_EQ(got.a, 0xFF) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(VideoFrameConvert, InvalidFrameLeavesTheBitmapAlone) {
  TBitmap bmp(4, 2);
  bmp.Clear(0xFF102030);
  // A default-constructed QVideoFrame is invalid, so the call must return false and leave the
  // bitmap untouched.
  EXPECT_FALSE(VideoFrameToBitmap(QVideoFrame(), bmp));
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.Height(), 2);
  // Clear stored 0xFF102030 as a 32-bit value; this test expects the red byte to read back as
  // 0x10.
  EXPECT_EQ(PixelOf(bmp, 3, 1).r, 0x10);
}

TEST(VideoFrameConvert, LatestFrameHolderReportsSizeChangesAndConvertsOnRead) {
  TLatestVideoFrame latest;
  TBitmap bmp;
  EXPECT_FALSE(latest.HasFrame());
  EXPECT_FALSE(latest.CopyTo(bmp));

  // Store returns true only for the first frame or when the size differs from the last stored one.
  EXPECT_TRUE(latest.Store(MakePackedFrame(kLayouts[0], 3, 5)));   // first frame
  // A change of pixel layout at the same 3x5 size is not reported.
  EXPECT_FALSE(latest.Store(MakePackedFrame(kLayouts[2], 3, 5)));  // same size
  EXPECT_TRUE(latest.Store(MakePackedFrame(kLayouts[2], 6, 2)));   // new size
  // CopyTo converts the held frame only now, on read, giving the last stored 6x2 frame.
  ASSERT_TRUE(latest.CopyTo(bmp));
  ExpectPattern(bmp, 6, 2, false, "latest");

  latest.Clear();
  EXPECT_FALSE(latest.HasFrame());
  // After Clear, the next Store counts as a first frame even at the previous size.
  EXPECT_TRUE(latest.Store(MakePackedFrame(kLayouts[0], 6, 2)));  // first again after Clear
}
