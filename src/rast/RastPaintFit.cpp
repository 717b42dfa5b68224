// The fitted paints, and the painter's one-pass forms of the sequences they run every frame.
//
// Clearing a canvas and then painting a picture over it writes the picture's area twice; blending a
// motion image over that picture reads and writes it a third and a fourth time. On the program's
// display path that area is most of the canvas, every frame. The one-pass forms write each canvas row
// once: the colour over the columns the paint leaves alone, the mapped image pixels (blended with the
// overlay's, when there is one) over the others. A canvas row's bytes depend only on the image row it
// shows, so an enlarged picture's repeated rows are copies of the row above. The one-pass forms take
// only the application's case (no transform, an unturned view, 4-byte pixels everywhere); anything
// else goes through the separate calls, which they equal byte for byte.
#include "rast/RastPaintFit.h"

#include <algorithm>
#include <cstring>

#include "rast/RastFitSampling.h"
#include "rast/RastManage.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintEngine.h"
#include "rast/RastView.h"

namespace rast_paint {
namespace {

bool IsFourByteFormat(TPixelFormat pf) {
  return pf == TPixelFormat::RGBA || pf == TPixelFormat::BGRA;
}

bool HasPixels(const TBitmap* b) {
  return b != nullptr && !b->IsEmpty();
}

// The transparent colour of a blend over a colour: the colour's blue, green and red.
TBGR24 TransparentOf(TAlphaColor color) {
  return TRastManager::TColorToTBGR24(color);
}

// The overlay of the blended form: its image row, the one alpha of every pixel and the colour it
// leaves out.
struct Overlay {
  Image img;
  uint8_t alpha = 255;
  TBGR24 transparent{};
};

// An enlarged picture's overlay, blended at the image's resolution. A canvas pixel's bytes depend
// only on its image pixel and its overlay pixel, so blending the overlay over the image row once and
// spreading the mix over the canvas row gives the bytes that spreading and then blending give, with
// one blend per image pixel instead of one per canvas pixel. The canvas row reaches image columns
// [first, last]; mixed is a scratch row of the image's width (nil: blend at the canvas's resolution,
// which is less work for a reduced picture).
struct EarlyBlend {
  int32_t first = 0, last = -1;
  uint8_t* mixed = nullptr;
};

// Columns [run.lo, run.hi] of a canvas row showing image row sy, every one of them mapping into the
// image: what CopySink::Row writes for 4-byte pixels, then what Blend32ConstSink::Row blends over it.
inline void PaintColumns32(const qx::PaintKernels& k, uint8_t* row, const Image& img, const Overlay* over,
                           const EarlyBlend& early, int32_t sy, int32_t minX, const int32_t* cols,
                           const ColumnRun& run) {
  const int32_t n = run.hi - run.lo + 1;
  uint8_t* dst = row + 4 * static_cast<ptrdiff_t>(run.lo);
  const int32_t* c = cols + (run.lo - minX);
  const uint8_t* src = img.Row(sy);
  if (over != nullptr && early.mixed != nullptr) {
    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(early.first);
    const int32_t span = early.last - early.first + 1;
    std::memcpy(early.mixed + at, src + at, 4 * static_cast<size_t>(span));
    k.blendRow32(early.mixed + at, over->img.Row(sy) + at, nullptr, span, 0, over->alpha, &over->transparent);
    k.copyGather32(dst, early.mixed, c, n, img.width);
    return;
  }
  if (run.plain) {
    std::memcpy(dst, src + 4 * static_cast<ptrdiff_t>(c[0]), 4 * static_cast<size_t>(n));
  } else {
    k.copyGather32(dst, src, c, n, img.width);
  }
  if (over == nullptr) return;
  const uint8_t* top = over->img.Row(sy);
  if (run.plain) {
    k.blendRow32(dst, top + 4 * static_cast<ptrdiff_t>(c[0]), nullptr, n, 0, over->alpha, &over->transparent);
  } else {
    k.blendRow32(dst, top, c, n, over->img.width, over->alpha, &over->transparent);
  }
}

// The one-pass forms on mapped memory: the canvas cleared to color, img painted, and over (when
// given, of img's size) blended. False, with nothing written, when a mapping is not the plain
// top-down 4-byte memory they are written for.
bool PaintOnColor32(TRastPaintTables& tb, const TRastView& v, TBitmap* cnvBmp, TBitmap* imgBmp,
                    TBitmap* overBmp, uint8_t alpha, TAlphaColor color) {
  // Mapped as the separate calls map them: canvas first.
  MappedScan0 cm(cnvBmp, TMapAccess::ReadWrite);
  MappedScan0 im(imgBmp, TMapAccess::ReadWrite);
  MappedScan0 om(overBmp, TMapAccess::ReadWrite);
  auto plain32 = [](const MappedScan0& m) {
    return m.scan0 != nullptr && !m.upward && TrueBytesPerPixel(m.bmp->PixelFormat(), m.bits / 8) == 4;
  };
  if (!plain32(cm) || !plain32(im) || (overBmp != nullptr && !plain32(om))) return false;
  const Canvas cnv{cm.scan0, cm.rowBytes, cnvBmp->Width(), cnvBmp->Height(), false};
  const Image img{im.scan0, im.rowBytes, imgBmp->Width(), imgBmp->Height(), false};
  Overlay overlay;
  if (overBmp != nullptr) {
    overlay.img = Image{om.scan0, om.rowBytes, overBmp->Width(), overBmp->Height(), false};
    overlay.alpha = AlphaMulTable[alpha][255];
    overlay.transparent = TransparentOf(color);
  }
  const qx::PaintKernels& k = ActivePaintKernels();
  const Overlay* over = overBmp != nullptr ? &overlay : nullptr;
  // A TAlphaColor stored little-endian is its bytes blue, green, red, alpha: the fill's pixel.
  const uint32_t value = color;

  // The scaled walker's range and column table; rows outside it are the colour alone.
  FitSampling s;
  if (!SampleFit(v, cnv.width, cnv.height, img.width, img.height, tb.Columns, s)) return false;
  const ColumnRun& run = s.run;
  EarlyBlend early;
  if (over != nullptr && run.hi >= run.lo && !run.plain) {
    const int32_t* c = s.cols + (run.lo - s.range.minX);
    const auto [lo, hi] = std::minmax_element(c, c + (run.hi - run.lo + 1));
    if (*hi - *lo < run.hi - run.lo) {
      Grow(tb.Pixels, img.width);
      early = EarlyBlend{*lo, *hi, reinterpret_cast<uint8_t*>(tb.Pixels.data())};
    }
  }

  s.WriteRows(k, cnv, value, [&](uint8_t* dst, int32_t sy) {
    PaintColumns32(k, dst - 4 * static_cast<ptrdiff_t>(run.lo), img, over, early, sy, s.range.minX, s.cols,
                   run);
  });
  return true;
}

// The view of the fitted paints: the whole image in an aWidth x aHeight box centred on the canvas.
TRastView FitView(const TBitmap& img, const TBitmap& cnv, int32_t aWidth, int32_t aHeight) {
  return FittedView(img.Width(), img.Height(), cnv.Width(), cnv.Height(), aWidth, aHeight);
}

}  // namespace
}  // namespace rast_paint

using namespace rast_paint;

void TRastPainter::PaintTBitmapOnColor(const TRastView& aView, TBitmap* CnvBmp, TBitmap* ImgBmp,
                                       TAlphaColor aColor) {
  // The one pass reads the image while it writes the canvas, so the two must be distinct bitmaps (a
  // bitmap painted onto itself after the fill shows the colour alone).
  const bool onePass = HasPixels(CnvBmp) && HasPixels(ImgBmp) && CnvBmp != ImgBmp &&
                       IsFourByteFormat(CnvBmp->PixelFormat()) && IsFourByteFormat(ImgBmp->PixelFormat()) &&
                       !ViewTurned(aView);
  if (onePass && PaintOnColor32(FTables, aView, CnvBmp, ImgBmp, nullptr, 255, aColor)) return;
  FillTBitmap(CnvBmp, aColor, nullptr);
  PaintTBitmap(nullptr, aView, CnvBmp, ImgBmp);
}

void TRastPainter::PaintTBitmapOnColorBlended(const TRastView& aView, TBitmap* CnvBmp, TBitmap* ImgBmp,
                                              TBitmap* OverBmp, uint8_t aAlpha, TAlphaColor aColor) {
  const bool onePass = HasPixels(CnvBmp) && HasPixels(ImgBmp) && HasPixels(OverBmp) && CnvBmp != ImgBmp &&
                       CnvBmp != OverBmp && IsFourByteFormat(CnvBmp->PixelFormat()) &&
                       IsFourByteFormat(ImgBmp->PixelFormat()) && IsFourByteFormat(OverBmp->PixelFormat()) &&
                       OverBmp->Width() == ImgBmp->Width() && OverBmp->Height() == ImgBmp->Height() &&
                       OverBmp->Width() <= kMaxRowPixels && !ViewTurned(aView);
  if (onePass && PaintOnColor32(FTables, aView, CnvBmp, ImgBmp, OverBmp, aAlpha, aColor)) return;
  PaintTBitmapOnColor(aView, CnvBmp, ImgBmp, aColor);
  const TBGR24 transparent = TransparentOf(aColor);
  PaintTBitmap_AlphaBlend(nullptr, aView, CnvBmp, OverBmp, nullptr, &aAlpha, &transparent);
}

void PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight, uint8_t aAlpha,
                     TAlphaColor aColor) {
  const TRastView view = FitView(ImgBmp, CnvBmp, aWidth, aHeight);
  TRastPainter& painter = RastPainter();
  if (aAlpha == 255) {
    painter.PaintTBitmapOnColor(view, &CnvBmp, &ImgBmp, aColor);
  } else {
    const TBGR24 transparent = TransparentOf(aColor);
    painter.PaintTBitmap_AlphaBlend(nullptr, view, &CnvBmp, &ImgBmp, nullptr, &aAlpha, &transparent);
  }
}

void PaintFitTBitmapBlended(TBitmap& ImgBmp, TBitmap& OverBmp, TBitmap& CnvBmp, int32_t aWidth,
                            int32_t aHeight, uint8_t aAlpha, TAlphaColor aColor) {
  // Both fits use one view only when the two images have one size; an opaque overlay is a fit of
  // its own over a fresh fill.
  if (aAlpha == 255 || OverBmp.Width() != ImgBmp.Width() || OverBmp.Height() != ImgBmp.Height()) {
    PaintFitTBitmap(ImgBmp, CnvBmp, aWidth, aHeight, 255, aColor);
    PaintFitTBitmap(OverBmp, CnvBmp, aWidth, aHeight, aAlpha, aColor);
    return;
  }
  const TRastView view = FitView(ImgBmp, CnvBmp, aWidth, aHeight);
  RastPainter().PaintTBitmapOnColorBlended(view, &CnvBmp, &ImgBmp, &OverBmp, aAlpha, aColor);
}
