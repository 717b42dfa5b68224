// YUV frames: the whole-frame conversion against a slow per-pixel formula written from the colour
// standards, crops against the frame they are cut from, the fitted paint of a YUV frame against
// the whole conversion followed by the BGRA fit (byte for byte, every layout and odd geometry, at
// every vector level), the views that are refused, the camera frame over both kinds of pixels, and
// the scale a scalable decoder is asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "SimdLevels.h"
#include "rast/RastFrame.h"
#include "rast/RastPaintFit.h"
#include "rast/RastYuv.h"

namespace {

enum class Layout { I420, YV12, I422, I444, I440, NV12, NV21, YUYV, UYVY, Gray };

constexpr Layout kLayouts[] = {Layout::I420, Layout::YV12, Layout::I422, Layout::I444, Layout::I440,
                               Layout::NV12, Layout::NV21, Layout::YUYV, Layout::UYVY, Layout::Gray};

const char* NameOf(Layout l) {
  static const char* const kNames[] = {"I420", "YV12", "I422", "I444", "I440",
                                       "NV12", "NV21", "YUYV", "UYVY", "Gray"};
  return kNames[static_cast<int>(l)];
}

// The six matrices: colour space index * 2 + full range.
constexpr int kMatrices = 6;
void SetMatrix(TYuvImage& img, int matrix) {
  img.ColorSpace = static_cast<TYuvColorSpace>(matrix / 2);
  img.FullRange = matrix % 2 == 1;
}

// Where a w x h frame sits in its planes: crop offsets, row order, a chroma plane one row short
// (the 4:2:0 and 4:4:0 layouts), and bytes of padding after each plane row (0: rows end exactly
// where the frame's samples do, and the planes end with the last row, so a read past it shows
// under the sanitizers).
struct Shape {
  int w, h, cropX, cropY;
  bool bottomUp;
  bool shortChroma;
  int pad;
};

std::string Describe(Layout l, const Shape& s, int matrix) {
  return std::string(NameOf(l)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " crop " +
         std::to_string(s.cropX) + "," + std::to_string(s.cropY) + (s.bottomUp ? " bottom-up" : "") +
         (s.shortChroma ? " short chroma" : "") + " matrix " + std::to_string(matrix);
}

// A frame of random samples in planes it owns.
struct YuvFrame {
  std::vector<uint8_t> mem[3];
  TYuvImage img;
};

YuvFrame MakeFrame(Layout layout, const Shape& s, int matrix, uint32_t seed) {
  YuvFrame f;
  TYuvImage& img = f.img;
  img.Width = s.w;
  img.Height = s.h;
  img.CropX = s.cropX;
  img.CropY = s.cropY;
  img.BottomUp = s.bottomUp;
  SetMatrix(img, matrix);
  const int end = s.cropX + s.w;       // plane columns reached
  const int rows = s.cropY + s.h;      // plane rows reached
  const int half = (end - 1) / 2 + 1;  // chroma columns of a horizontally subsampled layout
  const int halfRows = (rows - 1) / 2 + 1;
  int chromaRows = rows;
  int chromaBytes = 0;  // bytes of a chroma row
  int planes = 1;
  int lumaBytes = end;
  switch (layout) {
    case Layout::I420:
    case Layout::YV12:
      img.Packing = TYuvPacking::Planar;
      img.ChromaShiftX = img.ChromaShiftY = 1;
      chromaBytes = half, chromaRows = halfRows, planes = 3;
      break;
    case Layout::I422:
      img.Packing = TYuvPacking::Planar;
      img.ChromaShiftX = 1, img.ChromaShiftY = 0;
      chromaBytes = half, planes = 3;
      break;
    case Layout::I444:
      img.Packing = TYuvPacking::Planar;
      img.ChromaShiftX = img.ChromaShiftY = 0;
      chromaBytes = end, planes = 3;
      break;
    case Layout::I440:
      img.Packing = TYuvPacking::Planar;
      img.ChromaShiftX = 0, img.ChromaShiftY = 1;
      chromaBytes = end, chromaRows = halfRows, planes = 3;
      break;
    case Layout::NV12:
    case Layout::NV21:
      img.Packing = layout == Layout::NV12 ? TYuvPacking::SemiPlanarUV : TYuvPacking::SemiPlanarVU;
      chromaBytes = 2 * half, chromaRows = halfRows, planes = 2;
      break;
    case Layout::YUYV:
    case Layout::UYVY:
      img.Packing = layout == Layout::YUYV ? TYuvPacking::PackedYUYV : TYuvPacking::PackedUYVY;
      lumaBytes = 4 * half;
      break;
    case Layout::Gray:
      img.Packing = TYuvPacking::Gray;
      break;
  }
  const bool subsampledRows = planes > 1 && chromaRows == halfRows && halfRows < rows;
  if (s.shortChroma && subsampledRows && chromaRows > 1) {
    --chromaRows;
    img.ChromaRows = chromaRows;
  }
  std::mt19937 rng(seed);
  auto plane = [&](std::vector<uint8_t>& mem, int bytes, int count) {
    const int stride = bytes + s.pad;
    mem.resize(static_cast<size_t>(stride) * count);
    for (uint8_t& b : mem)
      b = static_cast<uint8_t>(rng());
    return stride;
  };
  img.Stride[0] = plane(f.mem[0], lumaBytes, rows);
  img.Plane[0] = f.mem[0].data();
  if (layout == Layout::YV12) {
    // One buffer as YV12 stores it, Y then V then U; the view names U and V by their places.
    const int stride = plane(f.mem[1], chromaBytes, 2 * chromaRows);
    const size_t vSize = static_cast<size_t>(stride) * chromaRows;
    img.Plane[2] = f.mem[1].data();
    img.Plane[1] = f.mem[1].data() + vSize;
    img.Stride[1] = img.Stride[2] = stride;
  } else {
    for (int p = 1; p < planes; ++p) {
      img.Stride[p] = plane(f.mem[p], chromaBytes, chromaRows);
      img.Plane[p] = f.mem[p].data();
    }
  }
  return f;
}

// The Y, U and V of frame pixel (x, y), read as the view describes its planes.
void SamplesAt(const TYuvImage& img, int x, int y, int& Y, int& U, int& V) {
  const int r = img.CropY + (img.BottomUp ? img.Height - 1 - y : y);
  const int px = img.CropX + x;
  auto at = [&](int p, int row, int col) {
    return img.Plane[p][static_cast<size_t>(row) * img.Stride[p] + col];
  };
  auto chromaRow = [&](int shift) {
    const int c = r >> shift;
    return img.ChromaRows > 0 && c >= img.ChromaRows ? img.ChromaRows - 1 : c;
  };
  Y = 0, U = V = 128;
  switch (img.Packing) {
    case TYuvPacking::Planar:
      Y = at(0, r, px);
      U = at(1, chromaRow(img.ChromaShiftY), px >> img.ChromaShiftX);
      V = at(2, chromaRow(img.ChromaShiftY), px >> img.ChromaShiftX);
      break;
    case TYuvPacking::SemiPlanarUV:
    case TYuvPacking::SemiPlanarVU: {
      const int first = at(1, chromaRow(1), 2 * (px / 2)), second = at(1, chromaRow(1), 2 * (px / 2) + 1);
      Y = at(0, r, px);
      U = img.Packing == TYuvPacking::SemiPlanarUV ? first : second;
      V = img.Packing == TYuvPacking::SemiPlanarUV ? second : first;
      break;
    }
    case TYuvPacking::PackedYUYV:
      Y = at(0, r, 4 * (px / 2) + 2 * (px % 2));
      U = at(0, r, 4 * (px / 2) + 1);
      V = at(0, r, 4 * (px / 2) + 3);
      break;
    case TYuvPacking::PackedUYVY:
      Y = at(0, r, 4 * (px / 2) + 1 + 2 * (px % 2));
      U = at(0, r, 4 * (px / 2));
      V = at(0, r, 4 * (px / 2) + 2);
      break;
    case TYuvPacking::Gray:
      Y = at(0, r, px);
      break;
  }
}

// Y'CbCr to R'G'B' from the standards' luma weights, in floating point.
void SlowBgr(TYuvColorSpace space, bool full, int Y, int U, int V, double bgr[3]) {
  const double kr = space == TYuvColorSpace::BT709    ? 0.2126
                    : space == TYuvColorSpace::BT2020 ? 0.2627
                                                      : 0.299;
  const double kb = space == TYuvColorSpace::BT709    ? 0.0722
                    : space == TYuvColorSpace::BT2020 ? 0.0593
                                                      : 0.114;
  const double kg = 1 - kr - kb;
  const double y = full ? Y : (Y - 16) * 255.0 / 219.0;
  const double cb = full ? U - 128 : (U - 128) * 255.0 / 224.0;
  const double cr = full ? V - 128 : (V - 128) * 255.0 / 224.0;
  bgr[0] = y + 2 * (1 - kb) * cb;
  bgr[1] = y - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr;
  bgr[2] = y + 2 * (1 - kr) * cr;
  for (int i = 0; i < 3; ++i)
    bgr[i] = std::fmin(255.0, std::fmax(0.0, bgr[i]));
}

// Every byte of the buffer, row padding included.
std::vector<uint8_t> Buffer(const TBitmap& bmp) {
  return std::vector<uint8_t>(bmp.Bits(), bmp.Bits() + bmp.ByteCount());
}

void FillRandom(TBitmap& bmp, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bmp.ByteCount(); ++i)
    bmp.Bits()[i] = static_cast<uint8_t>(rng());
}

// The geometry every layout is tried at.
constexpr Shape kShapes[] = {
    {97, 61, 0, 0, false, false, 0}, {97, 61, 1, 1, false, false, 5}, {97, 61, 3, 3, true, false, 3},
    {97, 61, 1, 3, false, true, 0},  {1, 1, 0, 0, false, false, 0},   {1, 1, 1, 1, true, false, 2},
    {3, 2, 1, 0, false, false, 1},   {3, 2, 3, 1, true, true, 0},     {641, 479, 1, 1, true, true, 7},
};

// Each layout meets every matrix across the shapes.
int MatrixFor(size_t layoutIndex, size_t shapeIndex) {
  return static_cast<int>((layoutIndex + shapeIndex) % kMatrices);
}

TEST(RastYuv, WholeFrameMatchesTheStandardsFormula) {
  for (size_t li = 0; li < std::size(kLayouts); ++li) {
    for (size_t si = 0; si < std::size(kShapes); ++si) {
      const Shape& s = kShapes[si];
      if (s.w > 100) continue;  // the small shapes carry every geometry
      for (int matrix = 0; matrix < kMatrices; ++matrix) {
        const YuvFrame f = MakeFrame(kLayouts[li], s, matrix, static_cast<uint32_t>(100 * li + si));
        SCOPED_TRACE(Describe(kLayouts[li], s, matrix));
        TBitmap bmp(5, 5, TPixelFormat::RGB);
        ASSERT_TRUE(YuvToBitmap(f.img, bmp));
        ASSERT_EQ(bmp.PixelFormat(), TPixelFormat::BGRA);
        ASSERT_EQ(bmp.Width(), s.w);
        ASSERT_EQ(bmp.Height(), s.h);
        int worst = 0;
        for (int y = 0; y < s.h; ++y) {
          for (int x = 0; x < s.w; ++x) {
            int Y, U, V;
            SamplesAt(f.img, x, y, Y, U, V);
            double want[3];
            // Limited-range BT.709 and BT.2020 are stretched to full range before converting:
            // chroma codes beyond 16..240 clip there (in range the stretch is exact to half a level).
            const bool stretched = !f.img.FullRange && f.img.ColorSpace != TYuvColorSpace::BT601;
            if (stretched) {
              const auto clip = [](long v) { return static_cast<int>(std::clamp(v, 0L, 255L)); };
              const bool inRange = U >= 16 && U <= 240 && V >= 16 && V <= 240 && Y >= 16 && Y <= 235;
              if (!inRange) {
                Y = clip(std::lround((Y - 16) * 255.0 / 219.0));
                U = clip(128 + std::lround((U - 128) * 255.0 / 224.0));
                V = clip(128 + std::lround((V - 128) * 255.0 / 224.0));
              }
              SlowBgr(f.img.ColorSpace, inRange ? false : true, Y, U, V, want);
            } else {
              SlowBgr(f.img.ColorSpace, f.img.FullRange, Y, U, V, want);
            }
            const uint8_t* got = bmp.ScanLine(y) + 4 * x;
            for (int c = 0; c < 3; ++c) {
              const double off = std::fabs(got[c] - want[c]);
              worst = std::max(worst, static_cast<int>(std::ceil(off - 0.5)));
            }
            ASSERT_EQ(got[3], 255) << x << "," << y;
          }
        }
        // libyuv's coefficients have 6 fraction bits and hold blue's gain at 2 (limited BT.601 needs
        // 2.02), and the stretch rounds to half a level: 3 at the extreme codes, 2 elsewhere.
        EXPECT_LE(worst, 3);
      }
    }
  }
}

TEST(RastYuv, AnchorColours) {
  struct Anchor {
    TYuvColorSpace space;
    bool full;
    uint8_t y, u, v;
    uint8_t b, g, r;
  };
  const Anchor anchors[] = {
      {TYuvColorSpace::BT601, false, 16, 128, 128, 0, 0, 0},         // limited black
      {TYuvColorSpace::BT601, false, 235, 128, 128, 255, 255, 255},  // limited white
      {TYuvColorSpace::BT601, true, 0, 128, 128, 0, 0, 0},           // full black
      {TYuvColorSpace::BT601, true, 255, 128, 128, 255, 255, 255},   // full white
      {TYuvColorSpace::BT709, false, 235, 128, 128, 255, 255, 255},
      {TYuvColorSpace::BT2020, true, 255, 128, 128, 255, 255, 255},
      {TYuvColorSpace::BT601, false, 81, 90, 240, 0, 0, 255},  // red as BT.601 codes it
      {TYuvColorSpace::BT601, true, 76, 85, 255, 0, 0, 254},   // red in each full-range code
      {TYuvColorSpace::BT709, true, 54, 99, 255, 0, 0, 254},
      {TYuvColorSpace::BT2020, true, 67, 92, 255, 0, 0, 254},
  };
  for (const Anchor& a : anchors) {
    uint8_t y = a.y, u = a.u, v = a.v;
    TYuvImage img;
    img.Width = img.Height = 1;
    img.Plane[0] = &y, img.Plane[1] = &u, img.Plane[2] = &v;
    img.Stride[0] = img.Stride[1] = img.Stride[2] = 1;
    img.ColorSpace = a.space;
    img.FullRange = a.full;
    TBitmap bmp;
    ASSERT_TRUE(YuvToBitmap(img, bmp));
    const uint8_t* px = bmp.ScanLine(0);
    SCOPED_TRACE(testing::Message() << int(a.y) << "," << int(a.u) << "," << int(a.v));
    EXPECT_NEAR(px[0], a.b, 2);
    EXPECT_NEAR(px[1], a.g, 2);
    EXPECT_NEAR(px[2], a.r, 2);
    EXPECT_EQ(px[3], 255);
  }
  // The same codes read as another standard are another colour: the matrix follows the view.
  uint8_t y = 81, u = 90, v = 240;
  TYuvImage img;
  img.Width = img.Height = 1;
  img.Plane[0] = &y, img.Plane[1] = &u, img.Plane[2] = &v;
  img.Stride[0] = img.Stride[1] = img.Stride[2] = 1;
  img.ColorSpace = TYuvColorSpace::BT709;
  TBitmap bmp;
  ASSERT_TRUE(YuvToBitmap(img, bmp));
  EXPECT_GT(bmp.ScanLine(0)[1], 15);  // BT.709 gives this red a clear green share (about 24)
}

// A crop converts to the pixels of the frame's region it shows: in every layout, at even and odd
// offsets, in both row orders.
TEST(RastYuv, CropIsTheRegionOfTheWholeFrame) {
  struct Cut {
    int x, y, w, h;
  };
  const Cut cuts[] = {{0, 0, 17, 9}, {1, 1, 17, 9}, {3, 2, 1, 1}, {2, 3, 20, 10}, {5, 7, 35, 23}};
  for (size_t li = 0; li < std::size(kLayouts); ++li) {
    for (const bool bottomUp : {false, true}) {
      const Shape whole{40, 30, 0, 0, bottomUp, false, 3};
      const YuvFrame f = MakeFrame(kLayouts[li], whole, static_cast<int>(li % kMatrices), 7u + li);
      TBitmap full;
      ASSERT_TRUE(YuvToBitmap(f.img, full));
      for (const Cut& c : cuts) {
        SCOPED_TRACE(std::string(NameOf(kLayouts[li])) + (bottomUp ? " bottom-up" : "") + " cut " +
                     std::to_string(c.x) + "," + std::to_string(c.y));
        TYuvImage crop = f.img;
        crop.CropX = c.x, crop.CropY = c.y, crop.Width = c.w, crop.Height = c.h;
        TBitmap part;
        ASSERT_TRUE(YuvToBitmap(crop, part));
        // Bottom-up, the crop's top row is the plane row furthest from the planes' start.
        const int top = bottomUp ? whole.h - c.y - c.h : c.y;
        for (int y = 0; y < c.h; ++y)
          ASSERT_EQ(0, std::memcmp(part.ScanLine(y), full.ScanLine(top + y) + 4 * c.x, 4 * size_t(c.w))) << y;
      }
    }
  }
}

// The fitted paint of a YUV frame is the whole conversion followed by the BGRA fit, byte for byte.
TEST(RastYuv, PaintFitEqualsConvertThenFit) {
  struct Fit {
    int cnvW, cnvH, boxW, boxH;
    TPixelFormat format;
    TAlphaColor color;
  };
  const Fit fits[] = {
      {480, 320, 480, 320, TPixelFormat::BGRA, 0xFF000000},   // the motion bitmap: box = canvas
      {640, 480, 640, 320, TPixelFormat::BGRA, 0xFF102030},   // the centred 640 x 320 box
      {53, 37, 53, 37, TPixelFormat::BGRA, 0x80402010},       // reduced
      {300, 200, 1000, 700, TPixelFormat::BGRA, 0xFF000000},  // a box beyond the canvas: clipped
      {120, 90, 40, 30, TPixelFormat::RGBA, 0xFFFFFFFF},      // a small box on a larger canvas
      {97, 61, 97, 61, TPixelFormat::BGRA, 0xFF00FF00},       // one to one for the 97 x 61 frames
      {64, 48, 64, 48, TPixelFormat::BGR, 0xFF123456},        // a 3-byte canvas: the separate paints
  };
  // What each canvas holds before the paint: random bytes, so that a byte left unwritten shows.
  std::vector<TBitmap> stale;
  for (const Fit& fit : fits) {
    stale.emplace_back(fit.cnvW, fit.cnvH, fit.format);
    FillRandom(stale.back(), static_cast<uint32_t>(fit.cnvW));
  }
  for (size_t li = 0; li < std::size(kLayouts); ++li) {
    for (size_t si = 0; si < std::size(kShapes); ++si) {
      const Shape& s = kShapes[si];
      const int matrix = MatrixFor(li, si);
      const YuvFrame f = MakeFrame(kLayouts[li], s, matrix, static_cast<uint32_t>(31 * li + si));
      TBitmap whole;
      ASSERT_TRUE(YuvToBitmap(f.img, whole));
      ForEachSimdLevel([&](SimdLevel level) {
        for (size_t fi = 0; fi < std::size(fits); ++fi) {
          const Fit& fit = fits[fi];
          SCOPED_TRACE(Describe(kLayouts[li], s, matrix) + " canvas " + std::to_string(fit.cnvW) + "x" +
                       std::to_string(fit.cnvH) + " box " + std::to_string(fit.boxW) + "x" +
                       std::to_string(fit.boxH) + " " + SimdLevelName(level));
          TBitmap want(stale[fi]), got(stale[fi]);
          PaintFitTBitmap(whole, want, fit.boxW, fit.boxH, 255, fit.color);
          ASSERT_TRUE(PaintFitYuv(f.img, got, fit.boxW, fit.boxH, fit.color));
          ASSERT_EQ(Buffer(got), Buffer(want));
        }
      });
      if (HasFatalFailure()) return;
    }
  }
}

// The sampled paint, once warmed up, converts into the canvas without a whole-frame bitmap or any
// other allocation.
TEST(RastYuv, WarmedUpPaintFitAllocatesNothing) {
  if (!QX_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer build does not count allocations";
  const YuvFrame f = MakeFrame(Layout::I420, {641, 479, 1, 1, false, false, 3}, 0, 5);
  TBitmap cnv(480, 320, TPixelFormat::BGRA);
  ASSERT_TRUE(PaintFitYuv(f.img, cnv, 480, 320, 0xFF000000));
  const long before = AllocationCount();
  ASSERT_TRUE(PaintFitYuv(f.img, cnv, 480, 320, 0xFF000000));
  EXPECT_EQ(AllocationCount(), before);
}

TEST(RastYuv, IncompleteViewsAreRefusedAndTouchNothing) {
  // A valid 5 x 3 I420 view at crop (1, 0) with the smallest strides it allows.
  static uint8_t planes[3][64] = {};
  TYuvImage base;
  base.Width = 5, base.Height = 3, base.CropX = 1;
  base.Plane[0] = planes[0], base.Plane[1] = planes[1], base.Plane[2] = planes[2];
  base.Stride[0] = 6, base.Stride[1] = 3, base.Stride[2] = 3;
  ASSERT_TRUE(YuvImageValid(base));

  struct Case {
    const char* what;
    void (*spoil)(TYuvImage&);
  };
  const Case cases[] = {
      {"no width", [](TYuvImage& i) { i.Width = 0; }},
      {"negative height", [](TYuvImage& i) { i.Height = -3; }},
      {"no luma plane", [](TYuvImage& i) { i.Plane[0] = nullptr; }},
      {"no V plane", [](TYuvImage& i) { i.Plane[2] = nullptr; }},
      {"luma stride short of the crop", [](TYuvImage& i) { i.Stride[0] = 5; }},
      {"chroma stride short", [](TYuvImage& i) { i.Stride[1] = 2; }},
      {"negative stride", [](TYuvImage& i) { i.Stride[0] = -6; }},
      {"negative crop", [](TYuvImage& i) { i.CropY = -1; }},
      {"negative chroma rows", [](TYuvImage& i) { i.ChromaRows = -1; }},
      {"4:1:1", [](TYuvImage& i) { i.ChromaShiftX = 2; }},
      {"semi-planar without its chroma plane",
       [](TYuvImage& i) {
         i.Packing = TYuvPacking::SemiPlanarUV;
         i.Plane[1] = nullptr;
       }},
      {"semi-planar chroma stride short of a pair",
       [](TYuvImage& i) {
         i.Packing = TYuvPacking::SemiPlanarVU;
         i.Stride[0] = 6, i.Stride[1] = 5;
       }},
      {"packed stride short of the last macropixel",
       [](TYuvImage& i) {
         i.Packing = TYuvPacking::PackedYUYV;
         i.Stride[0] = 11;
       }},
      {"crop beyond any offset", [](TYuvImage& i) { i.CropX = 0x7FFFFFF0; }},
  };
  // The boundaries just inside.
  TYuvImage packed = base;
  packed.Packing = TYuvPacking::PackedUYVY;
  packed.Stride[0] = 12;
  EXPECT_TRUE(YuvImageValid(packed));
  TYuvImage semi = base;
  semi.Packing = TYuvPacking::SemiPlanarUV;
  semi.Plane[2] = nullptr, semi.Stride[1] = 6;
  EXPECT_TRUE(YuvImageValid(semi));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TYuvImage img = base;
    c.spoil(img);
    EXPECT_FALSE(YuvImageValid(img));
    TBitmap bmp(7, 4, TPixelFormat::RGB);
    FillRandom(bmp, 1);
    const TBitmap bmpBefore(bmp);
    EXPECT_FALSE(YuvToBitmap(img, bmp));
    EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::RGB);
    EXPECT_EQ(bmp.Width(), 7);
    EXPECT_EQ(Buffer(bmp), Buffer(bmpBefore));
    TBitmap cnv(9, 6, TPixelFormat::BGRA);
    FillRandom(cnv, 2);
    const TBitmap cnvBefore(cnv);
    EXPECT_FALSE(PaintFitYuv(img, cnv, 9, 6, 0xFF000000));
    EXPECT_EQ(Buffer(cnv), Buffer(cnvBefore));
  }
}

TEST(RastFrame, BitmapAndYuvFrames) {
  const YuvFrame f = MakeFrame(Layout::NV12, {33, 21, 1, 1, false, false, 2}, 1, 9);
  TBitmap canvasWant(80, 60, TPixelFormat::BGRA), canvasGot(80, 60, TPixelFormat::BGRA);

  TCameraFrame frame;
  EXPECT_TRUE(frame.Empty());
  TBitmap out;
  EXPECT_FALSE(frame.ToBitmap(out));

  // A YUV frame: its size is the view's, and it reads as the view converts.
  auto keeper = std::make_shared<int>(0);
  std::weak_ptr<int> watch = keeper;
  frame.SetYuv(f.img, std::move(keeper));
  EXPECT_TRUE(frame.IsYuv());
  EXPECT_EQ(frame.Width(), 33);
  EXPECT_EQ(frame.Height(), 21);
  ASSERT_TRUE(frame.ToBitmap(out));
  TBitmap whole;
  ASSERT_TRUE(YuvToBitmap(f.img, whole));
  EXPECT_EQ(Buffer(out), Buffer(whole));
  PaintFitTBitmap(whole, canvasWant, 60, 40, 255, 0xFF203040);
  frame.PaintFit(canvasGot, 60, 40, 0xFF203040);
  EXPECT_EQ(Buffer(canvasGot), Buffer(canvasWant));
  EXPECT_FALSE(watch.expired());

  // Becoming a BGRA frame lets the planes go.
  TBitmap& bmp = frame.SetBitmap();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(frame.IsYuv());
  bmp.Assign(whole);
  EXPECT_EQ(frame.Width(), 33);
  ASSERT_TRUE(frame.ToBitmap(out));
  EXPECT_EQ(Buffer(out), Buffer(whole));
  FillRandom(canvasGot, 3);
  frame.PaintFit(canvasGot, 60, 40, 0xFF203040);
  EXPECT_EQ(Buffer(canvasGot), Buffer(canvasWant));

  // Cleared, a YUV frame lets its planes go and is no longer YUV.
  TCameraFrame fresh;
  keeper = std::make_shared<int>(0);
  watch = keeper;
  fresh.SetYuv(f.img, std::move(keeper));
  fresh.Clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(fresh.IsYuv());
  EXPECT_TRUE(fresh.Empty());
  EXPECT_FALSE(fresh.ToBitmap(out));

  // A frame over a borrowed bitmap fills that one.
  TBitmap borrowed;
  TCameraFrame over(borrowed);
  EXPECT_EQ(&over.SetBitmap(), &borrowed);
}

TEST(RastFrame, UnreadableYuvFramePaintsTheColourAlone) {
  TYuvImage broken;  // no planes
  broken.Width = 10, broken.Height = 10;
  TCameraFrame frame;
  frame.SetYuv(broken, nullptr);
  TBitmap out;
  EXPECT_FALSE(frame.ToBitmap(out));
  TBitmap cnv(16, 8, TPixelFormat::BGRA);
  FillRandom(cnv, 4);
  frame.PaintFit(cnv, 16, 8, 0xFF112233);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint32_t px;
      std::memcpy(&px, cnv.ScanLine(y) + 4 * x, 4);
      ASSERT_EQ(px, 0xFF112233u) << x << "," << y;
    }
  }
}

TEST(RastFrame, CoveringEighths) {
  struct Case {
    int w, h, boxW, boxH, eighths;
  };
  const Case cases[] = {
      {1920, 1080, 480, 320, 2},  // the fitted picture is 480 x 270: exactly 2/8 of the frame
      {1280, 720, 480, 320, 3},   // 480 x 270 again, 3/8
      {640, 480, 480, 320, 6},    // 427 x 320 fitted: 5/8 (400 x 300) falls short, 6/8 covers it
      {1920, 1080, 0, 0, 8},      // the whole frame
      {1920, 1080, 480, 0, 8},     {64, 48, 480, 320, 8},  // a tiny frame is never reduced
      {1920, 1080, 1920, 1080, 8}, {1920, 1080, 1, 1, 1}, {3840, 2160, 1920, 1080, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoveringEighths(c.w, c.h, TFrameNeed{c.boxW, c.boxH}), c.eighths)
        << c.w << "x" << c.h << " into " << c.boxW << "x" << c.boxH;
  }
}

}  // namespace
