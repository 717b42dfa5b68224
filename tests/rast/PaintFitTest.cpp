// The one-pass paints against the separate calls they stand for, compared over every byte of the
// buffers, row padding included: PaintTBitmapOnColor against FillTBitmap + PaintTBitmap, and
// PaintTBitmapOnColorBlended against those + PaintTBitmap_AlphaBlend, on random fits at every vector
// level, at the program's sizes, and in the cases that fall back to the separate calls; no heap use
// once warmed up; and the fitted paints (PaintFitTBitmap, PaintFitTBitmapBlended) against the view,
// fill and paints they stand for.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "PaintPaths.h"
#include "SimdLevels.h"
#include "TestImages.h"
#include "platform/Simd.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintFit.h"
#include "rast/RastView.h"

namespace {

TRastViewControler& VC() {
  return RastViewControler();
}

TRastPainter& Painter() {
  return RastPainter();
}

// Random bytes over the whole buffer, padding included, so that a write past a row's pixels shows.
void FillBuffer(TBitmap& bmp, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bmp.ByteCount(); ++i)
    bmp.Bits()[i] = static_cast<uint8_t>(rng());
}

// Gives about a third of the pixels the colour's blue, green and red (the overlay's transparent
// pixels), keeping their other bytes.
void SprinkleColour(TBitmap& bmp, TAlphaColor color, uint32_t seed) {
  const int bpp = PixelFormatStorageBytes(bmp.PixelFormat());
  if (bpp < 3) return;
  std::mt19937 rng(seed);
  const uint8_t bgr[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (rng() % 3 == 0) std::memcpy(bmp.ScanLine(y) + x * bpp, bgr, 3);
    }
  }
}

std::vector<uint8_t> Buffer(const TBitmap& bmp) {
  return std::vector<uint8_t>(bmp.Bits(), bmp.Bits() + bmp.ByteCount());
}

// The view the fitted paints build: the whole image in a boxW x boxH box centred on the canvas.
TRastView BoxView(int imgW, int imgH, int cnvW, int cnvH, int boxW, int boxH) {
  TRastView v;
  VC().InitialView(v);
  VC().RefreshView1(v, 0, 0, imgW - 1, imgH - 1, cnvW / 2 - boxW / 2, cnvH / 2 - boxH / 2,
                    cnvW / 2 + boxW / 2, cnvH / 2 + boxH / 2);
  return v;
}

// What the one-pass forms must equal: the separate calls, at the active level.
void FillThenPaint(const TRastView& v, TBitmap* cnv, TBitmap* img, TAlphaColor color) {
  Painter().FillTBitmap(cnv, color, nullptr);
  Painter().PaintTBitmap(nullptr, v, cnv, img);
}

void FillPaintBlend(const TRastView& v, TBitmap* cnv, TBitmap* img, TBitmap* over, uint8_t alpha,
                    TAlphaColor color) {
  FillThenPaint(v, cnv, img, color);
  const TBGR24 transparent{BlueOf(color), GreenOf(color), RedOf(color)};
  Painter().PaintTBitmap_AlphaBlend(nullptr, v, cnv, over, nullptr, &alpha, &transparent);
}

// Sides from 1 pixel up, with more small ones (where edges and tails matter) than large ones (where
// the eight-pixel vector steps run).
int RandomSide(std::mt19937& rng) {
  const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
  return kind == 0   ? std::uniform_int_distribution<int>(1, 4)(rng)
         : kind == 3 ? std::uniform_int_distribution<int>(40, 170)(rng)
                     : std::uniform_int_distribution<int>(1, 40)(rng);
}

TEST(PaintFit, OnePassEqualsTheSeparateCallsOnRandomFits) {
  const TPixelFormat formats[] = {TPixelFormat::BGRA, TPixelFormat::RGBA, TPixelFormat::BGR};
  const uint8_t alphas[] = {0, 1, 100, 254, 255};
  int reduced = 0, enlarged = 0, onePass = 0, repeatedRows = 0;
  uint32_t seed = 0xF17u;
  ForEachPaintPath([&](const PaintPath& path) {
    std::mt19937 rng(seed++);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 400; ++iter) {
      const int imgW = RandomSide(rng), imgH = RandomSide(rng), cnvW = RandomSide(rng),
                cnvH = RandomSide(rng);
      TRastView v;
      if (iter % 4 != 3) {
        // A fitted box from a sliver to twice the canvas (the painter clips what lies outside).
        v = BoxView(imgW, imgH, cnvW, cnvH, uni(0, 2 * cnvW), uni(0, 2 * cnvH));
      } else {
        // Any unturned view: real and canvas rectangles reaching past the picture and the canvas, so
        // that rows and columns of the range map outside the image.
        VC().InitialView(v);
        VC().RefreshView1(v, uni(-imgW, imgW / 2), uni(-imgH, imgH / 2), uni(imgW / 2, 2 * imgW),
                          uni(imgH / 2, 2 * imgH), uni(-cnvW, cnvW / 2), uni(-cnvH, cnvH / 2),
                          uni(cnvW / 2, 2 * cnvW), uni(cnvH / 2, 2 * cnvH));
      }
      const TPixelFormat imgFormat = formats[uni(0, 2)], cnvFormat = formats[uni(0, 2)];
      const TPixelFormat overFormat = formats[uni(0, 3) == 0 ? 2 : uni(0, 1)];
      // Mostly the image's size (the one-pass case), now and then another.
      const bool sameSize = iter % 6 != 5;
      const int overW = sameSize ? imgW : RandomSide(rng), overH = sameSize ? imgH : RandomSide(rng);
      TBitmap img(imgW, imgH, imgFormat), over(overW, overH, overFormat), base(cnvW, cnvH, cnvFormat);
      FillBuffer(img, rng());
      FillBuffer(over, rng());
      FillBuffer(base, rng());
      const auto color = static_cast<TAlphaColor>(iter % 2 ? rng() : TAlphaColors::Black);
      SprinkleColour(over, color, rng());
      const uint8_t alpha = iter % 6 == 0 ? static_cast<uint8_t>(rng()) : alphas[uni(0, 4)];
      const auto imgBefore = Buffer(img), overBefore = Buffer(over);
      const auto where = [&] {
        return ::testing::Message() << path.Name() << " iteration " << iter << ": " << imgW << "x" << imgH
                                    << " (overlay " << overW << "x" << overH << ") onto " << cnvW << "x"
                                    << cnvH << ", formats " << int(imgFormat) << "/" << int(overFormat) << "/"
                                    << int(cnvFormat) << ", alpha " << int(alpha);
      };

      // The separate calls on the scalar reference kernels.
      TBitmap expected = base, expectedBlended = base, cnv = base;
      {
        SimdLevelGuard reference(SimdLevel::Scalar);
        FillThenPaint(v, &expected, &img, color);
        FillPaintBlend(v, &expectedBlended, &img, &over, alpha, color);
      }
      Painter().PaintTBitmapOnColor(v, &cnv, &img, color);
      ASSERT_TRUE(Buffer(cnv) == Buffer(expected)) << where();

      expected = expectedBlended;
      cnv = base;
      Painter().PaintTBitmapOnColorBlended(v, &cnv, &img, &over, alpha, color);
      ASSERT_TRUE(Buffer(cnv) == Buffer(expected)) << where() << " (blended)";

      ASSERT_TRUE(Buffer(img) == imgBefore && Buffer(over) == overBefore) << where();
      ASSERT_EQ(img.MapCount() + over.MapCount() + cnv.MapCount(), 0) << where();

      onePass += imgFormat != TPixelFormat::BGR && cnvFormat != TPixelFormat::BGR;
      const float scale = v.ScaleCanvasDivReal;
      reduced += scale < 1;
      enlarged += scale > 1;
      repeatedRows += scale > 1 && VC().CanvasToRealY(v, cnvH / 2) == VC().CanvasToRealY(v, cnvH / 2 + 1);
    }
  });
  EXPECT_GT(onePass, 400);
  EXPECT_GT(reduced, 200);
  EXPECT_GT(enlarged, 200);
  EXPECT_GT(repeatedRows, 50);
}

TEST(PaintFit, ProgramSizesEqualTheSeparateCalls) {
  // The program's own fits: a camera frame into the motion bitmaps, the motion bitmaps into canvases
  // with the motion image (black but for a few marker pixels) blended at the default alpha.
  struct Case {
    int imgW, imgH, cnvW, cnvH;
  };
  const Case cases[] = {{1920, 1080, 480, 320},   {1920, 1080, 1400, 1050}, {480, 320, 1920, 1080},
                        {1400, 1050, 2560, 1440}, {1400, 1050, 1400, 1050}, {640, 480, 700, 300}};
  for (const Case& c : cases) {
    TBitmap img(c.imgW, c.imgH), motion(c.imgW, c.imgH), base(c.cnvW, c.cnvH);
    FillBuffer(img, c.imgW);
    motion.Clear(TAlphaColors::Black);
    std::mt19937 rng(c.imgH);
    for (int i = 0; i < c.imgW * c.imgH / 10; ++i)
      testimg::Set32(motion, static_cast<int>(rng() % c.imgW), static_cast<int>(rng() % c.imgH), 0x00FF0000);
    FillBuffer(base, c.cnvW);
    const TRastView v = BoxView(c.imgW, c.imgH, c.cnvW, c.cnvH, c.cnvW, c.cnvH);
    TBitmap expected = base, expectedBlended = base;
    {
      SimdLevelGuard reference(SimdLevel::Scalar);
      FillThenPaint(v, &expected, &img, TAlphaColors::Black);
      FillPaintBlend(v, &expectedBlended, &img, &motion, 100, TAlphaColors::Black);
    }
    ForEachPaintPath([&](const PaintPath& path) {
      TBitmap cnv = base;
      Painter().PaintTBitmapOnColor(v, &cnv, &img, TAlphaColors::Black);
      ASSERT_TRUE(Buffer(cnv) == Buffer(expected))
          << c.imgW << "x" << c.imgH << " onto " << c.cnvW << "x" << c.cnvH << " " << path.Name();
      cnv = base;
      Painter().PaintTBitmapOnColorBlended(v, &cnv, &img, &motion, 100, TAlphaColors::Black);
      ASSERT_TRUE(Buffer(cnv) == Buffer(expectedBlended))
          << c.imgW << "x" << c.imgH << " onto " << c.cnvW << "x" << c.cnvH << " blended " << path.Name();
    });
  }
}

TEST(PaintFit, OtherCasesEqualTheSeparateCalls) {
  // Everything the one pass does not take, and the edges of what it takes.
  struct Case {
    const char* name;
    TPixelFormat imgFormat, cnvFormat, overFormat;
    int imgW, imgH, cnvW, cnvH;
    float degree;
    bool mirror;
    int shiftY;  // moves the view's real centre so that the first rows map above the image
  };
  constexpr TPixelFormat BGRA = TPixelFormat::BGRA, RGBA = TPixelFormat::RGBA, BGR = TPixelFormat::BGR;
  const Case cases[] = {
      {"rotated view", BGRA, BGRA, BGRA, 23, 17, 31, 29, 33.0f, false, 0},
      {"quarter turn", BGRA, BGRA, BGRA, 23, 17, 31, 29, 90.0f, false, 0},
      {"mirrored view", RGBA, BGRA, BGRA, 23, 17, 31, 29, 0.0f, true, 0},
      {"3-byte canvas", BGRA, BGR, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"3-byte image and canvas", BGR, BGR, BGR, 23, 17, 31, 29, 0.0f, false, 0},
      {"3-byte image, 4-byte canvas", BGR, BGRA, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"3-byte overlay", BGRA, BGRA, BGR, 23, 17, 31, 29, 0.0f, false, 0},
      {"1-bit overlay", BGRA, BGRA, TPixelFormat::L, 23, 17, 31, 29, 0.0f, false, 0},
      {"indexed overlay", BGRA, BGRA, TPixelFormat::A, 23, 17, 31, 29, 0.0f, false, 0},
      {"1-byte canvas", TPixelFormat::A, TPixelFormat::A, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"indexed image", TPixelFormat::A, BGR, BGR, 23, 17, 31, 29, 0.0f, false, 0},
      {"1-bit image", TPixelFormat::L, BGRA, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"1-bit canvas", TPixelFormat::L, TPixelFormat::L, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"4-byte image, 1-bit canvas", BGRA, TPixelFormat::L, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"16-bit canvas", BGRA, TPixelFormat::L16, BGRA, 23, 17, 31, 29, 0.0f, false, 0},
      {"one-pixel-wide canvas", BGRA, BGRA, BGRA, 23, 17, 1, 29, 0.0f, false, 0},
      {"one-row canvas", BGRA, BGRA, BGRA, 23, 17, 31, 1, 0.0f, false, 0},
      {"one-pixel image", BGRA, BGRA, BGRA, 1, 1, 31, 29, 0.0f, false, 0},
      {"rows above the image", BGRA, BGRA, BGRA, 23, 17, 31, 29, 0.0f, false, -5},
      {"rows below the image", BGRA, BGRA, BGRA, 23, 17, 31, 29, 0.0f, false, 9},
  };
  const TAlphaColor color = 0xFFC58B6E;
  for (const Case& c : cases) {
    TBitmap img(c.imgW, c.imgH, c.imgFormat), over(c.imgW, c.imgH, c.overFormat),
        base(c.cnvW, c.cnvH, c.cnvFormat);
    FillBuffer(img, 1);
    FillBuffer(over, 2);
    SprinkleColour(over, color, 3);
    FillBuffer(base, 4);
    TRastView v = BoxView(c.imgW, c.imgH, c.cnvW, c.cnvH, c.cnvW, c.cnvH);
    v.ViewDegree = c.degree;
    v.ViewMirrorX = c.mirror;
    v.ZCY += c.shiftY;
    TBitmap expected = base, cnv = base;
    FillThenPaint(v, &expected, &img, color);
    Painter().PaintTBitmapOnColor(v, &cnv, &img, color);
    EXPECT_TRUE(Buffer(cnv) == Buffer(expected)) << c.name;
    expected = base;
    cnv = base;
    FillPaintBlend(v, &expected, &img, &over, 100, color);
    Painter().PaintTBitmapOnColorBlended(v, &cnv, &img, &over, 100, color);
    EXPECT_TRUE(Buffer(cnv) == Buffer(expected)) << c.name << " (blended)";
    EXPECT_EQ(img.MapCount() + over.MapCount() + cnv.MapCount(), 0) << c.name;
  }
}

TEST(PaintFit, MissingEmptyAndSharedBitmaps) {
  const TAlphaColor color = 0x80102030;
  TBitmap img(12, 9), over(12, 9), noPixels;
  FillBuffer(img, 3);
  FillBuffer(over, 4);
  const TRastView v = BoxView(12, 9, 20, 16, 20, 16);
  TBitmap base(20, 16);
  FillBuffer(base, 5);

  // No image or an empty one: the fill alone; no overlay or an empty one: no blend.
  for (TBitmap* image : {static_cast<TBitmap*>(nullptr), &noPixels, &img}) {
    for (TBitmap* overlay : {static_cast<TBitmap*>(nullptr), &noPixels, &over}) {
      TBitmap expected = base, cnv = base;
      FillPaintBlend(v, &expected, image, overlay, 100, color);
      Painter().PaintTBitmapOnColorBlended(v, &cnv, image, overlay, 100, color);
      EXPECT_TRUE(Buffer(cnv) == Buffer(expected));
      EXPECT_EQ(Buffer(cnv)[0], 0x30);
      if (overlay == nullptr) {
        cnv = base;
        Painter().PaintTBitmapOnColor(v, &cnv, image, color);
        EXPECT_TRUE(Buffer(cnv) == Buffer(expected));
      }
    }
  }

  // No canvas or an empty one: nothing happens.
  Painter().PaintTBitmapOnColor(v, nullptr, &img, color);
  Painter().PaintTBitmapOnColorBlended(v, nullptr, &img, &over, 100, color);
  TBitmap empty;
  Painter().PaintTBitmapOnColor(v, &empty, &img, color);
  Painter().PaintTBitmapOnColorBlended(v, &empty, &img, &over, 100, color);
  EXPECT_TRUE(empty.IsEmpty());

  // The image as its own overlay, and the canvas as the image or the overlay: the fill comes first,
  // so a canvas painted onto itself shows the colour.
  const TRastView selfView = BoxView(12, 9, 12, 9, 12, 9);
  struct Roles {
    const char* name;
    int image, overlay;  // 0: the canvas, 1: img, 2: over
  };
  for (const Roles& r : {Roles{"image over itself", 1, 1}, Roles{"canvas as the image", 0, 2},
                         Roles{"canvas as the overlay", 1, 0}, Roles{"canvas as both", 0, 0}}) {
    TBitmap expectedSet[3] = {TBitmap(12, 9), img, over}, actualSet[3] = {TBitmap(12, 9), img, over};
    FillBuffer(expectedSet[0], 6);
    FillBuffer(actualSet[0], 6);
    FillPaintBlend(selfView, &expectedSet[0], &expectedSet[r.image], &expectedSet[r.overlay], 100, color);
    Painter().PaintTBitmapOnColorBlended(selfView, &actualSet[0], &actualSet[r.image], &actualSet[r.overlay],
                                         100, color);
    EXPECT_TRUE(Buffer(actualSet[0]) == Buffer(expectedSet[0])) << r.name;
  }
  TBitmap self(12, 9), expected(12, 9);
  FillBuffer(self, 7);
  expected = self;
  FillThenPaint(selfView, &expected, &expected, color);
  Painter().PaintTBitmapOnColor(selfView, &self, &self, color);
  EXPECT_TRUE(Buffer(self) == Buffer(expected));
  EXPECT_EQ(testimg::Get32(self, 6, 4), color);
}

TEST(PaintFit, TooWideOverlayFailsAfterThePicture) {
  // The blend refuses an image wider than its row tables allow, after the picture is painted; the
  // one-pass form must fail the same way, leaving the same canvas.
  TBitmap img(kMaxRowPixels + 1, 1), over(kMaxRowPixels + 1, 1), expected(40, 30), cnv(40, 30);
  img.Clear(0xFF336699);
  FillBuffer(expected, 8);
  cnv = expected;
  const TRastView v = BoxView(img.Width(), 1, 40, 30, 40, 30);
  EXPECT_THROW(FillPaintBlend(v, &expected, &img, &over, 100, TAlphaColors::Black), ERastAssertion);
  EXPECT_THROW(Painter().PaintTBitmapOnColorBlended(v, &cnv, &img, &over, 100, TAlphaColors::Black),
               ERastAssertion);
  EXPECT_TRUE(Buffer(cnv) == Buffer(expected));
  EXPECT_EQ(img.MapCount() + over.MapCount() + cnv.MapCount(), 0);
}

#if QX_COUNTS_ALLOCATIONS
TEST(PaintFit, WarmedUpFitsAllocateNothing) {
  TBitmap frame(640, 360), motion(480, 320), previous(480, 320), canvas(900, 600);
  FillBuffer(frame, 6);
  FillBuffer(previous, 7);
  auto fits = [&] {
    PaintFitTBitmap(frame, motion, 480, 320, 255, TAlphaColors::Black);
    PaintFitTBitmapBlended(motion, previous, canvas, 900, 600, 100, TAlphaColors::Black);
  };
  fits();  // warm up the column table
  const long before = AllocationCount();
  for (int i = 0; i < 5; ++i)
    fits();
  EXPECT_EQ(AllocationCount() - before, 0);
}
#endif

TEST(PaintFit, FittedPaintsAreTheViewFillAndPaints) {
  // PaintFitTBitmap: opaque, the box view with the fill and the paint; otherwise the blend over the
  // canvas as it is, leaving out the image pixels of the colour. PaintFitTBitmapBlended: the two fits
  // one after the other, whatever the overlay's size and alpha.
  std::mt19937 rng(91);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int blendedSomething = 0;
  for (int iter = 0; iter < 90; ++iter) {
    const int imgW = uni(1, 60), imgH = uni(1, 60), cnvW = uni(1, 70), cnvH = uni(1, 70);
    const int boxW = uni(0, 2 * cnvW), boxH = uni(0, 2 * cnvH);
    const uint8_t alpha = iter % 3 == 0 ? 255 : iter % 3 == 1 ? 100 : 0;
    const bool sameSize = iter % 5 != 0;
    TBitmap img(imgW, imgH), over(sameSize ? imgW : uni(1, 60), sameSize ? imgH : uni(1, 60)),
        base(cnvW, cnvH);
    FillBuffer(img, rng());
    FillBuffer(over, rng());
    FillBuffer(base, rng());
    SprinkleColour(img, TAlphaColors::Black, rng());
    SprinkleColour(over, TAlphaColors::Black, rng());

    TBitmap expected = base, cnv = base;
    const TRastView v = BoxView(imgW, imgH, cnvW, cnvH, boxW, boxH);
    if (alpha == 255) {
      FillThenPaint(v, &expected, &img, TAlphaColors::Black);
    } else {
      const TBGR24 transparent{0, 0, 0};
      Painter().PaintTBitmap_AlphaBlend(nullptr, v, &expected, &img, nullptr, &alpha, &transparent);
      blendedSomething += alpha != 0 && Buffer(expected) != Buffer(base);
    }
    PaintFitTBitmap(img, cnv, boxW, boxH, alpha, TAlphaColors::Black);
    ASSERT_TRUE(Buffer(cnv) == Buffer(expected)) << "iteration " << iter << " alpha " << int(alpha);

    expected = base;
    cnv = base;
    PaintFitTBitmap(img, expected, boxW, boxH, 255, TAlphaColors::Black);
    PaintFitTBitmap(over, expected, boxW, boxH, alpha, TAlphaColors::Black);
    PaintFitTBitmapBlended(img, over, cnv, boxW, boxH, alpha, TAlphaColors::Black);
    ASSERT_TRUE(Buffer(cnv) == Buffer(expected))
        << "iteration " << iter << " alpha " << int(alpha) << " blended";
  }
  EXPECT_GT(blendedSomething, 5);
}

TEST(PaintFit, FrameLetterboxedIntoMotionBitmap) {
  // A wide frame into a 4:3 bitmap: black bands above and below, the picture between them.
  TBitmap frame(64, 36), motion(32, 24);
  FillBuffer(frame, 7);
  FillBuffer(motion, 8);
  PaintFitTBitmap(frame, motion, 32, 24, 255, TAlphaColors::Black);
  const TRastView v = BoxView(64, 36, 32, 24, 32, 24);
  for (int y = 0; y < 24; ++y) {
    const int sy = VC().CanvasToRealY(v, y);
    const bool band = sy < 0 || sy >= 36;
    EXPECT_EQ(band, y < 3 || y > 21) << y;
    for (int x = 0; x < 32; ++x) {
      const uint32_t expected =
          band ? TAlphaColors::Black : testimg::Get32(frame, VC().CanvasToRealX(v, x), sy);
      ASSERT_EQ(testimg::Get32(motion, x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace
