// The painter's fills and mapped copy paints: the fill bytes and rectangles, the fits the application
// uses, the format dispatch, and every worker against a slow reference that maps each canvas pixel
// with the view controller's plain conversions. Canvases start with random bytes, so any write
// outside the paint range shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PaintPaths.h"
#include "TestImages.h"
#include "geometry/M2d.h"
#include "platform/Simd.h"
#include "rast/RastPaint.h"
#include "rast/RastView.h"

namespace {

using testimg::FillRandom;
using testimg::Get32;
using testimg::Snapshot;

// Shorthand for the view controller returned by RastViewControler(); every fit, mapping and range
// helper below goes through it.
TRastViewControler& VC() {
  return RastViewControler();
}

// The application's fit: the picture scaled into a box of the canvas's size centred on the canvas.
TRastView FitView(int srcW, int srcH, int dstW, int dstH) {
  TRastView v;
  VC().InitialView(v);
  // The canvas rectangle runs from 0 to twice half the canvas size, so for an even canvas it ends
  // one past the last pixel (160 gives 0..160) and for an odd one on the last pixel (9 gives
  // 0..8). The real rectangle always spans the whole picture, 0..srcW-1 by 0..srcH-1.
  VC().RefreshView1(v, 0, 0, srcW - 1, srcH - 1, dstW / 2 - dstW / 2, dstH / 2 - dstH / 2,
                    dstW / 2 + dstW / 2, dstH / 2 + dstH / 2);
  return v;
}

// --- the reference --------------------------------------------------------------------------------

struct RefRange {
  // Inclusive canvas coordinates. usable is false when the range is empty or degenerate.
  int minX, minY, maxX, maxY;
  bool usable;
};

// The paint range: the view's canvas rectangle cut to the canvas, intersected with the picture's
// canvas bounding box.
RefRange ReferenceRange(const TRastView& v, const TImageTransform* t, int cnvW, int cnvH, int imgW,
                        int imgH) {
  TRect box;
  const TRect picture{0, 0, imgW - 1, imgH - 1};
  if (t != nullptr) {
    VC().ImageToCanvasMinMax(*t, v, picture, box);
  } else {
    VC().RealToCanvasMinMax(v, picture, box);
  }
  // Each side takes the tightest of three limits: the canvas edge, the view's canvas rectangle and
  // the picture's canvas bounding box. For FitView(640, 480, 160, 120) the view rectangle reaches
  // 160, so maxX is cut to 159 by the canvas.
  RefRange r{std::max({0, v.ZCnvMinX, box.Left}), std::max({0, v.ZCnvMinY, box.Top}),
             std::min({cnvW - 1, v.ZCnvMaxX, box.Right}), std::min({cnvH - 1, v.ZCnvMaxY, box.Bottom}),
             false};
  // Strictly less: a range one pixel wide or tall counts as unusable and the reference paints
  // nothing. A 1x30 canvas gives minX == maxX == 0, which ThinRangesPaintNothing expects the
  // painter to match.
  r.usable = r.minX < r.maxX && r.minY < r.maxY;
  return r;
}

// The image pixel a canvas pixel shows, composed as the workers describe it: the view mirror and
// the reverse view rotation of the canvas point are rounded (both coordinates when there is no
// image transform, only x with one) and then mapped by an unturned copy of the view.
bool ReferenceMap(const TRastView& v, const TImageTransform* t, int imgW, int imgH, int x, int y, int& sx,
                  int& sy) {
  // With any view rotation or mirror, the workers map from a rounded, unturned point rather than
  // from the integer canvas pixel itself.
  const bool turned = !IsEqual_Float(v.ViewDegree, 0) || v.ViewMirrorX;
  double fx = x, fy = y;
  // Mirrors about the canvas centre: with ZCnvCX 20, canvas x 5 becomes 35.
  if (v.ViewMirrorX) fx = 2.0 * v.ZCnvCX - fx;
  if (!IsEqual_Float(v.ViewDegree, 0)) {
    // The point is turned back by the view's angle about the same centre, undoing the view
    // rotation before the flat mapping.
    RotateXY_Degree(v.ZCnvCX, v.ZCnvCY, fx, fy, -static_cast<double>(v.ViewDegree), fx, fy);
  }
  // Mirror and rotation are already applied to fx, fy, so the mapping that follows must use a copy
  // with both removed, or they would be applied twice.
  TRastView flat = v;
  flat.ViewDegree = 0;
  flat.ViewMirrorX = false;
  TPoint p;
  if (t == nullptr) {
    // No image transform: both coordinates are rounded to whole canvas pixels before the
    // real-space mapping.
    p = VC().CanvasToRealXY(flat, RoundToInt32(fx), RoundToInt32(fy));
  } else if (!turned) {
    // A transform on an unturned view maps the integer canvas pixel directly, through the original
    // view.
    p = VC().CanvasToImageXY(v, *t, TPoint{x, y});
  } else {
    // Turned with a transform: only x is rounded (NearestWhole) while fy stays fractional. The
    // quick mapping takes the cosine and sine of the reversed image rotation and the doubled
    // mirror centres precomputed.
    const double rad = DegreeToRadian(-static_cast<double>(t->ImgZRotateDegree));
    p = VC().CanvasToImageXY_Quick(flat, *t, NearestWhole(fx), fy, 2.0 * t->ImgRotMrCX, std::cos(rad),
                                   std::sin(rad), 2.0 * flat.ZCnvCX, 1, 0);
  }
  sx = p.X;
  sy = p.Y;
  // True only when the mapped pixel lies inside the picture; canvas pixels that map outside are
  // left as they were.
  return sx >= 0 && sx < imgW && sy >= 0 && sy < imgH;
}

// How one format pair turns an image pixel into canvas bytes.
enum class Conv { Copy, Table, Bits };

// Bits are packed most significant first: sx 10 reads byte 1, shifted right by 7 - 2 = 5.
bool ImageBit(const TBitmap& img, int sx, int sy) {
  return (img.ScanLine(sy)[sx >> 3] >> (7 - (sx & 7))) & 1;
}

void ReferenceWrite(Conv conv, const TBitmap& img, TBitmap& cnv, int x, int y, int sx, int sy) {
  // Storage bytes per pixel, which may be smaller than the format's nominal size.
  const int cb = PixelFormatStorageBytes(cnv.PixelFormat());
  const int ib = PixelFormatStorageBytes(img.PixelFormat());
  uint8_t* d = cnv.ScanLine(y);
  switch (conv) {
    case Conv::Copy:
      // Copies as many bytes as a canvas pixel holds, so a 4-byte image onto a 3-byte canvas takes
      // the first three bytes in their stored order.
      std::memcpy(d + x * cb, img.ScanLine(sy) + sx * ib, cb);
      break;
    case Conv::Table: {  // the grey ramp an `A` image gets without a palette
      const uint8_t i = img.ScanLine(sy)[sx];
      // The index byte is written to three bytes whatever the canvas's pixel size. The Table pairs
      // used here all have 3-byte canvases.
      std::memset(d + x * cb, i, 3);
      break;
    }
    case Conv::Bits: {
      const bool set = ImageBit(img, sx, sy);
      if (cnv.PixelFormat() == TPixelFormat::L) {
        // A one-bit canvas has its own bit set or cleared, most significant bit first, leaving the
        // other seven pixels of the byte alone.
        const uint8_t mask = 0x80 >> (x & 7);
        d[x >> 3] = set ? (d[x >> 3] | mask) : (d[x >> 3] & ~mask);
      } else if (cb == 1) {
        // Any other one-byte canvas gets 255 for a set bit and 0 for a clear one.
        d[x] = set ? 255 : 0;
      } else {
        // Wider canvases take the first cb bytes of this pattern for a clear bit and all zeros for
        // a set bit.
        const uint8_t clear[4] = {255, 255, 255, 127};
        if (set) {
          std::memset(d + x * cb, 0, cb);
        } else {
          std::memcpy(d + x * cb, clear, cb);
        }
      }
      break;
    }
  }
}

// Paints the reference onto `expected` (a copy of the canvas before the paint).
void ReferencePaint(Conv conv, const TRastView& v, const TImageTransform* t, const TBitmap& img,
                    TBitmap& expected) {
  // Passing the canvas and picture sizes here keeps the reference range identical to the one the
  // range tests check directly.
  const RefRange r = ReferenceRange(v, t, expected.Width(), expected.Height(), img.Width(), img.Height());
  if (!r.usable) return;
  // Both loops are inclusive, matching RefRange's inclusive maxima.
  for (int y = r.minY; y <= r.maxY; ++y) {
    for (int x = r.minX; x <= r.maxX; ++x) {
      int sx, sy;
      if (ReferenceMap(v, t, img.Width(), img.Height(), x, y, sx, sy))
        ReferenceWrite(conv, img, expected, x, y, sx, sy);
    }
  }
}

// The painter's merge switch, put back when a test ends.
struct MergeSwitch {
  // A default member initializer runs before the constructor body, so the old setting is saved
  // before the new one is written.
  bool saved = RastPainter().FMerge_View_Transform;
  explicit MergeSwitch(bool on) { RastPainter().FMerge_View_Transform = on; }
  ~MergeSwitch() { RastPainter().FMerge_View_Transform = saved; }
};

// --- fills ------------------------------------------------------------------------------------------

TEST(PaintFill, BitmapTakesTheColourBytesOfItsTruePixelSize) {
  // pixel holds the exact bytes one pixel must hold after the fill; its length is the format's
  // true storage size.
  struct Case {
    TPixelFormat pf;
    TAlphaColor color;
    std::vector<uint8_t> pixel;
  };
  // The colour's bytes land in memory lowest first, whatever the format's channel names:
  // 0xFFC58B6E gives 110, 139, 197 then alpha 255, even for RGBA.
  const Case cases[] = {
      {TPixelFormat::BGRA, 0xFF000000, {0, 0, 0, 255}},
      {TPixelFormat::BGRA, 0xFFC58B6E, {110, 139, 197, 255}},
      {TPixelFormat::RGBA, 0x80C58B6E, {110, 139, 197, 128}},
      {TPixelFormat::BGR, 0x00C58B6E, {110, 139, 197}},
      {TPixelFormat::A, 0xFFC58B6E, {110}},                                  // 1 byte, not the table's 8
      {TPixelFormat::BGR_565, 0xFFC58B6E, {110, 139}},                       // 2-byte pixels
      {TPixelFormat::RGBA16, 0xFFC58B6E, {110, 139, 197, 255, 0, 0, 0, 0}},  // wider than the colour
      {TPixelFormat::L, 0xFF000000, {0}},                                    // 1-bit: opaque black is 0 bits
      {TPixelFormat::L, 0xFE000000, {255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pf));
    TBitmap bmp(13, 3, c.pf);
    // Random prior content makes any byte the fill skips show up as a mismatch.
    FillRandom(bmp, 7);
    RastPainter().FillTBitmap(&bmp, c.color, nullptr);
    // The fill must release every mapping it made of the bitmap.
    EXPECT_EQ(bmp.MapCount(), 0);
    // The stride comes from the expected pixel, so each case checks the format's real pixel size
    // and not a table value.
    const size_t pb = c.pixel.size();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 13; ++x) {
        ASSERT_EQ(0, std::memcmp(bmp.ScanLine(y) + x * pb, c.pixel.data(), pb)) << x << "," << y;
      }
    }
  }
}

TEST(PaintFill, RectangleIsOrderedClampedAndInclusive) {
  // Raw memory with spare bytes after each row, which no fill may touch.
  constexpr int W = 10, H = 9, Bpp = 3, Pitch = W * Bpp + 5;
  struct Case {
    TRect rect;
    int left, top, right, bottom;
  };
  // Cases in order: reversed corners get ordered, an oversized rectangle is clamped to the buffer,
  // a single corner pixel is filled, and a rectangle wholly right of the buffer expects left 1 >
  // right 0, an empty range.
  const Case cases[] = {
      {{5, 7, 2, 3}, 2, 3, 5, 7},
      {{-10, -10, 1000, 1000}, 0, 0, W - 1, H - 1},
      {{9, 8, 9, 8}, 9, 8, 9, 8},
      {{10, 0, 20, 3}, 1, 1, 0, 0},  // entirely to the right: nothing
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> mem(Pitch * H, 0xAA);
    // 0xFF030201 with 3 bytes per pixel writes 1, 2, 3, hence 1 + i % Bpp: byte i 7 is pixel 2,
    // byte 1, so 2.
    RastPainter().FillScan0(mem.data(), Pitch, W, H, 0xFF030201, Bpp, &c.rect);
    for (int y = 0; y < H; ++y) {
      for (int i = 0; i < Pitch; ++i) {
        const int x = i / Bpp;
        // i < W * Bpp keeps the spare bytes at the row's end out of every expected range.
        const bool in = i < W * Bpp && x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        const uint8_t want = in ? static_cast<uint8_t>(1 + i % Bpp) : 0xAA;
        ASSERT_EQ(mem[y * Pitch + i], want) << "rect " << c.rect.Left << " byte " << i << " row " << y;
      }
    }
  }
  // Refusals change nothing.
  std::vector<uint8_t> mem(Pitch * H, 0xAA);
  // Refusals in order: no memory, zero bytes per pixel, zero width, negative height.
  RastPainter().FillScan0(nullptr, Pitch, W, H, 0, Bpp, nullptr);
  RastPainter().FillScan0(mem.data(), Pitch, W, H, 0, 0, nullptr);
  RastPainter().FillScan0(mem.data(), Pitch, 0, H, 0, Bpp, nullptr);
  RastPainter().FillScan0(mem.data(), Pitch, W, -1, 0, Bpp, nullptr);
  EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xAA; }));
}

TEST(PaintFill, OneBitRectangleSetsOnlyItsBits) {
  // 37 pixels need 5 bytes, so bits 37..39 of byte 4 and the whole sixth byte lie outside the
  // image.
  constexpr int W = 37, H = 4, Pitch = 6;
  // Includes reversed corners with a negative right edge, which must be ordered and clamped like
  // the others.
  const TRect rects[] = {{3, 1, 13, 2}, {8, 0, 15, 3}, {2, 0, 5, 0}, {30, 3, -4, 1}, {0, 0, 36, 3}};
  for (const TAlphaColor color : {TAlphaColors::Black, TAlphaColors::White, 0x00000000u}) {
    // Only exact opaque black clears bits; white and fully transparent zero both set them.
    const bool bit = color != TAlphaColors::Black;
    for (const TRect& rect : rects) {
      // Reseeding per rectangle gives each case the same starting bytes.
      std::mt19937 rng(5);
      std::vector<uint8_t> mem(Pitch * H);
      for (auto& b : mem)
        b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> want = mem;
      TRect r = rect;
      // The expectation orders a copy of the rectangle the same way, then clamps it to the image,
      // so bytes past bit 36 are never expected to change.
      Regular_TRect(r);
      for (int y = std::max(r.Top, 0); y <= std::min(r.Bottom, H - 1); ++y) {
        for (int x = std::max(r.Left, 0); x <= std::min(r.Right, W - 1); ++x) {
          uint8_t& b = want[y * Pitch + x / 8];
          const uint8_t mask = 0x80 >> (x % 8);
          b = bit ? (b | mask) : (b & ~mask);
        }
      }
      RastPainter().FillScan0_1Bit(mem.data(), Pitch, W, H, color, &rect);
      EXPECT_EQ(mem, want) << rect.Left << "," << rect.Top << "-" << rect.Right << "," << rect.Bottom;
    }
    // Without a rectangle every row is filled over its full row bytes.
    std::vector<uint8_t> mem(Pitch * H, 0x5A);
    RastPainter().FillScan0_1Bit(mem.data(), Pitch, W, H, color, nullptr);
    // With no rectangle even the padding bits and the spare sixth byte become all ones or all
    // zeros.
    EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [&](uint8_t b) { return b == (bit ? 255 : 0); }));
  }
}

// --- the application's fits --------------------------------------------------------------------------

TEST(PaintScaled, ShrinkingFitCoversTheCanvas) {
  TBitmap img(640, 480), cnv(160, 120);
  FillRandom(img, 1);
  FillRandom(cnv, 2);
  TBitmap expected = cnv;
  const TRastView v = FitView(640, 480, 160, 120);
  RastPainter().PaintTBitmap(nullptr, v, &cnv, &img);
  EXPECT_EQ(img.MapCount() + cnv.MapCount(), 0);
  // The canvas corner shows image column 1, not 0, because the shrink samples from rounded
  // centres.
  EXPECT_EQ(Get32(cnv, 0, 0), Get32(img, 1, 0));
  EXPECT_EQ(Get32(cnv, 80, 57), Get32(img, 319, VC().CanvasToRealY(v, 57)));
  // The fit covers the whole canvas: the view rectangle 0..160 by 0..120 is clipped to 159 by 119.
  const RefRange r = ReferenceRange(v, nullptr, 160, 120, 640, 480);
  EXPECT_EQ(r.minX, 0);
  EXPECT_EQ(r.minY, 0);
  EXPECT_EQ(r.maxX, 159);
  EXPECT_EQ(r.maxY, 119);
  ReferencePaint(Conv::Copy, v, nullptr, img, expected);
  EXPECT_EQ(Snapshot(cnv), Snapshot(expected));
}

TEST(PaintScaled, EnlargingFitLeavesTheLowEdges) {
  TBitmap img(160, 120), cnv(640, 480);
  FillRandom(img, 3);
  FillRandom(cnv, 4);
  const TBitmap before = cnv;
  TBitmap expected = cnv;
  const TRastView v = FitView(160, 120, 640, 480);
  RastPainter().PaintTBitmap(nullptr, v, &cnv, &img);
  // At four times the picture size, columns 0..3 and rows 0..3 map before the picture and must
  // keep their old bytes.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 480; ++k) {
      ASSERT_EQ(Get32(cnv, i, k), Get32(before, i, k));  // columns 0..3
      ASSERT_EQ(Get32(cnv, k, i), Get32(before, k, i));  // rows 0..3
    }
  }
  // The enlarged picture starts at canvas (4, 4) and its last pixel reaches the canvas's last
  // pixel.
  EXPECT_EQ(Get32(cnv, 4, 4), Get32(img, 0, 0));
  EXPECT_EQ(Get32(cnv, 639, 479), Get32(img, 159, 119));
  ReferencePaint(Conv::Copy, v, nullptr, img, expected);
  EXPECT_EQ(Snapshot(cnv), Snapshot(expected));
}

TEST(PaintScaled, CopyRowsAreTheSameAtEverySimdLevel) {
  // Widths that leave tails after the eight-pixel steps; scales above, at and below 1.
  for (const int w : {1, 2, 3, 15, 157}) {
    // Canvas widths equal to the picture, enlarged to 2w + 1, shrunk to w / 2 but never below 2,
    // and a fixed 200.
    for (const int cw : {w, 2 * w + 1, std::max(2, w / 2), 200}) {
      TBitmap img(w, 7), base(cw, 9);
      FillRandom(img, w);
      FillRandom(base, cw);
      TBitmap expected = base;
      const TRastView v = FitView(w, 7, cw, 9);
      // Computed once, outside the path loop: every SIMD level and gather choice must give exactly
      // this result.
      ReferencePaint(Conv::Copy, v, nullptr, img, expected);
      ForEachPaintPath([&](const PaintPath& path) {
        // Each path starts from a fresh copy of the same random canvas.
        TBitmap cnv = base;
        RastPainter().PaintTBitmap(nullptr, v, &cnv, &img);
        ASSERT_EQ(Snapshot(cnv), Snapshot(expected)) << w << "->" << cw << " " << path.Name();
      });
    }
  }
}

TEST(PaintScaled, ThinRangesPaintNothing) {
  TBitmap img(20, 20);
  FillRandom(img, 5);
  // One-pixel-wide or one-pixel-tall canvases give an unusable range, so the canvas must stay
  // untouched.
  for (const auto& [w, h] : {std::pair{1, 30}, std::pair{30, 1}}) {
    TBitmap cnv(w, h);
    FillRandom(cnv, 6);
    const auto before = Snapshot(cnv);
    RastPainter().PaintTBitmap(nullptr, FitView(20, 20, w, h), &cnv, &img);
    EXPECT_EQ(Snapshot(cnv), before);
  }
}

TEST(PaintScaled, BottomUpRowsAreHonoured) {
  // Painting bottom-up memory must give the top-down result with the rows of both buffers reversed;
  // a rotated view makes every pixel find its own row.
  constexpr int IW = 23, IH = 17, CW = 31, CH = 29, Bpp = 4;
  TBitmap img(IW, IH), cnv(CW, CH);
  FillRandom(img, 8);
  FillRandom(cnv, 9);
  // Reverses row order by copying whole pitches, so padding bytes move with their rows.
  auto flipped = [](const TBitmap& b) {
    TBitmap f(b.Width(), b.Height(), b.PixelFormat());
    for (int y = 0; y < b.Height(); ++y)
      std::memcpy(f.ScanLine(y), b.ScanLine(b.Height() - 1 - y), b.Pitch());
    return f;
  };
  TBitmap imgUp = flipped(img), cnvUp = flipped(cnv);
  for (const float degree : {0.0f, 33.0f}) {
    TRastView v = FitView(IW, IH, CW, CH);
    v.ViewDegree = degree;
    TBitmap down = cnv, up = cnvUp;
    // Top-down buffers with both upward flags false; the next call passes the row-reversed buffers
    // with both flags true.
    RastPainter().PaintScan0(nullptr, v, down.Bits(), down.Pitch(), CW, CH, img.Bits(), img.Pitch(), IW, IH,
                             Bpp, Bpp, false, false);
    RastPainter().PaintScan0(nullptr, v, up.Bits(), up.Pitch(), CW, CH, imgUp.Bits(), imgUp.Pitch(), IW, IH,
                             Bpp, Bpp, true, true);
    // Guards against a vacuous pass in which neither call paints anything.
    EXPECT_NE(Snapshot(down), Snapshot(cnv));
    // The rotated run at 33 degrees sends each canvas pixel to its own image row, so any mistake
    // in reading or writing bottom-up rows shows.
    EXPECT_EQ(Snapshot(flipped(up)), Snapshot(down)) << degree;
  }
}

// --- the format dispatch -------------------------------------------------------------------------------

TEST(PaintDispatch, FormatPairs) {
  struct Case {
    TPixelFormat img, cnv;
    bool painted;
    Conv conv;
  };
  // painted false marks pairs the painter must refuse; their expected image is the untouched
  // canvas.
  const Case cases[] = {
      {TPixelFormat::BGRA, TPixelFormat::BGRA, true, Conv::Copy},
      {TPixelFormat::RGBA, TPixelFormat::BGRA, true, Conv::Copy},  // bytes as they are: red and blue swap
      {TPixelFormat::BGRA, TPixelFormat::BGR, true, Conv::Copy},   // the fourth byte dropped
      {TPixelFormat::RGBA, TPixelFormat::RGB, true, Conv::Copy},
      {TPixelFormat::BGR, TPixelFormat::BGR, true, Conv::Copy},
      {TPixelFormat::RGB, TPixelFormat::BGR, true, Conv::Copy},
      {TPixelFormat::A, TPixelFormat::A, true, Conv::Copy},  // one byte per pixel
      {TPixelFormat::A, TPixelFormat::BGR, true, Conv::Table},
      {TPixelFormat::A, TPixelFormat::RGB, true, Conv::Table},
      {TPixelFormat::L, TPixelFormat::BGRA, true, Conv::Bits},
      {TPixelFormat::L, TPixelFormat::BGR, true, Conv::Bits},
      {TPixelFormat::L, TPixelFormat::A, true, Conv::Bits},
      {TPixelFormat::L, TPixelFormat::L, true, Conv::Bits},
      {TPixelFormat::BGR, TPixelFormat::BGRA, false, Conv::Copy},  // would read past a 3-byte pixel
      {TPixelFormat::RGB, TPixelFormat::RGB, false, Conv::Copy},
      {TPixelFormat::BGRA, TPixelFormat::A, false, Conv::Copy},
      {TPixelFormat::BGRA, TPixelFormat::BGR_565, false, Conv::Copy},
      {TPixelFormat::A, TPixelFormat::BGRA, false, Conv::Copy},
      {TPixelFormat::RGBA16, TPixelFormat::RGBA16, false, Conv::Copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.img) << " onto " << static_cast<int>(c.cnv));
    // 64 canvas pixels of one byte fill a row pitch exactly: an 8-byte copy would run off the buffer.
    TBitmap img(45, 26, c.img), cnv(64, 40, c.cnv);
    FillRandom(img, 10);
    FillRandom(cnv, 11);
    TBitmap expected = cnv;
    const auto before = Snapshot(cnv);
    TRastView v = FitView(45, 26, 64, 40);
    v.ViewDegree = 10;  // every pixel mapped on its own
    // Refused pairs skip the reference, so expected stays equal to the original canvas and any
    // write fails the check below.
    if (c.painted) ReferencePaint(c.conv, v, nullptr, img, expected);
    RastPainter().PaintTBitmap(nullptr, v, &cnv, &img);
    EXPECT_EQ(img.MapCount() + cnv.MapCount(), 0);
    EXPECT_EQ(Snapshot(cnv), Snapshot(expected));
    if (c.painted) {
      // A painted pair must really change the canvas, not match the reference by leaving both
      // unchanged.
      EXPECT_NE(Snapshot(cnv), before);
    }
  }
}

TEST(PaintDispatch, ColourTableAndOneBitRefusals) {
  TBitmap img(8, 8, TPixelFormat::A), cnv(8, 8, TPixelFormat::BGRA);
  FillRandom(img, 12);
  FillRandom(cnv, 13);
  const auto before = Snapshot(cnv);
  TColorTable table{};
  const TRastView v = FitView(8, 8, 8, 8);
  // The colour table paint needs exactly one image byte and at least three canvas bytes.
  RastPainter().PaintScan0_TColorTable(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, img.Bits(), img.Pitch(), 8,
                                       8, table, 4, 8, false, false);
  // Each colour-table call breaks one of the rules above, so neither may write.
  RastPainter().PaintScan0_TColorTable(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, img.Bits(), img.Pitch(), 8,
                                       8, table, 2, 1, false, false);
  // The one-bit paint is refused for a negative canvas pixel size and for a null canvas.
  RastPainter().PaintScan0_1Bit(nullptr, v, cnv.Bits(), cnv.Pitch(), 8, 8, -1, img.Bits(), img.Pitch(), 8, 8,
                                false, false);
  RastPainter().PaintScan0_1Bit(nullptr, v, nullptr, cnv.Pitch(), 8, 8, 4, img.Bits(), img.Pitch(), 8, 8,
                                false, false);
  EXPECT_EQ(Snapshot(cnv), before);
}

// --- every worker against the reference -------------------------------------------------------------------

struct RandomScene {
  TRastView view;
  TImageTransform transform;
  bool hasTransform;
};

RandomScene MakeScene(std::mt19937& rng, int imgW, int imgH, int cnvW, int cnvH) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  RandomScene s;
  VC().InitialView(s.view);
  // Real and canvas rectangles that may reach past the picture and the canvas on any side.
  VC().RefreshView1(s.view, uni(-imgW / 2, imgW / 2), uni(-imgH / 2, imgH / 2),
                    uni(imgW / 2, imgW + imgW / 2), uni(imgH / 2, imgH + imgH / 2), uni(-cnvW / 2, cnvW / 3),
                    uni(-cnvH / 2, cnvH / 3), uni(cnvW / 2, cnvW + cnvW / 2), uni(cnvH / 2, cnvH + cnvH / 2));
  // Five equally likely choices: 0, 90, 180, or, for the remaining two, any angle in -400..400,
  // which can exceed a full turn.
  const int angle = uni(0, 4);
  s.view.ViewDegree = angle == 0   ? 0.0f
                      : angle == 1 ? 90.0f
                      : angle == 2 ? 180.0f
                                   : static_cast<float>(real(-400, 400));
  // Mirroring in about one scene in three; a transform in about two in three.
  s.view.ViewMirrorX = uni(0, 2) == 0;
  s.hasTransform = uni(0, 2) != 0;
  VC().InitialTransform(s.transform);
  if (s.hasTransform) {
    // The transform's rotation is 0 in about one case in three, otherwise any angle in -360..360.
    VC().SetTransform1(s.transform, real(0.4, 2.5), real(0.4, 2.5), uni(0, 2) == 0 ? 0.0 : real(-360, 360),
                       uni(0, 1) == 1, uni(-imgW / 3, imgW / 3), uni(-imgH / 3, imgH / 3), uni(0, imgW),
                       uni(0, imgH));
  }
  return s;
}

TEST(PaintWorkers, EveryWorkerMatchesTheReference) {
  MergeSwitch noMerge(false);  // reach the transformed workers
  struct Pair {
    TPixelFormat img, cnv;
    Conv conv;
  };
  const Pair pairs[] = {
      {TPixelFormat::BGRA, TPixelFormat::BGRA, Conv::Copy},
      {TPixelFormat::BGRA, TPixelFormat::BGR, Conv::Copy},
      {TPixelFormat::BGR, TPixelFormat::BGR, Conv::Copy},
      {TPixelFormat::A, TPixelFormat::A, Conv::Copy},
      {TPixelFormat::A, TPixelFormat::BGR, Conv::Table},
      {TPixelFormat::L, TPixelFormat::BGRA, Conv::Bits},
      {TPixelFormat::L, TPixelFormat::L, Conv::Bits},
  };
  std::mt19937 rng(2024);
  int transformedTurned = 0, painted = 0;
  for (int iter = 0; iter < 240; ++iter) {
    // Format pairs are cycled, so each of the seven is used 34 or 35 times across the 240
    // iterations.
    const Pair& p = pairs[iter % std::size(pairs)];
    const int imgW = std::uniform_int_distribution<int>(3, 40)(rng);
    const int imgH = std::uniform_int_distribution<int>(3, 40)(rng);
    const int cnvW = std::uniform_int_distribution<int>(3, 48)(rng);
    const int cnvH = std::uniform_int_distribution<int>(3, 48)(rng);
    const RandomScene s = MakeScene(rng, imgW, imgH, cnvW, cnvH);
    const TImageTransform* t = s.hasTransform ? &s.transform : nullptr;
    // Counts scenes with both a transform and a view rotation, the case with the most complex
    // reference path.
    if (t != nullptr && s.view.ViewDegree != 0) ++transformedTurned;
    TBitmap img(imgW, imgH, p.img), cnv(cnvW, cnvH, p.cnv);
    FillRandom(img, iter);
    FillRandom(cnv, iter + 1000);
    TBitmap expected = cnv;
    // The painter always gets the transform, but the reference gets it only when HasTransformData
    // reports data, so a transform carrying none must paint as the plain view.
    ReferencePaint(p.conv, s.view, VC().HasTransformData(s.transform) ? t : nullptr, img, expected);
    // Counts iterations in which the reference changed something.
    painted += Snapshot(expected) != Snapshot(cnv);
    RastPainter().PaintTBitmap(t, s.view, &cnv, &img);
    ASSERT_EQ(Snapshot(cnv), Snapshot(expected))
        << "iteration " << iter << " degree " << s.view.ViewDegree << " mirror " << s.view.ViewMirrorX
        << " transform " << s.hasTransform;
  }
  // Both floors fail the test if the random scenes stop exercising turned transforms or stop
  // painting at all.
  EXPECT_GT(transformedTurned, 20);
  EXPECT_GT(painted, 200);
}

TEST(PaintWorkers, MergedTransformPaintsLikeTheMergedView) {
  std::mt19937 rng(77);
  for (int iter = 0; iter < 40; ++iter) {
    RandomScene s = MakeScene(rng, 30, 20, 40, 36);
    // Only scenes with a transform have anything to merge.
    if (!s.hasTransform) continue;
    TBitmap img(30, 20), a(40, 36);
    FillRandom(img, iter);
    FillRandom(a, iter + 1);
    TBitmap b = a;
    RastPainter().PaintTBitmap(&s.transform, s.view, &a, &img);
    // The painter's run with the separate transform must match, byte for byte, a plain paint of
    // the view merged with that transform.
    const TRastView merged = VC().Merge_TRastView_TImageTransForm0(s.transform, s.view);
    RastPainter().PaintTBitmap(nullptr, merged, &b, &img);
    ASSERT_EQ(Snapshot(a), Snapshot(b)) << iter;
  }
}

}  // namespace
