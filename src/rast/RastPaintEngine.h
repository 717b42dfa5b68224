// The painter's mapping engine, shared by the copy paints and the blended paints: the paint range,
// the four ways of mapping canvas pixels to image pixels (scaled, view rotated, transformed,
// transformed with a rotated view) and the sinks that receive them. The row kernels the sinks use
// are the paint family's table (RastPaintKernels.h). For the baseline units only: this header is
// full of inline code and must never be included by an -mavx2 unit.
//
// A walker visits every canvas pixel of the paint range once and hands each one whose image pixel
// lies inside the image to a sink:
//   sink.Pixel(canvasRow, x, sx, sy)                      one canvas pixel (x, row) <- image (sx, sy)
//   sink.Row(canvasRow, sy, minX, cols, run)              the scaled walker: a whole canvas row, whose
//                                                         image columns are cols[x - minX]
// Every canvas row is reached at its own address; rows whose image row lies outside the image are
// never handed over.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/M2d.h"
#include "rast/RastManage.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintKernels.h"
#include "rast/RastView.h"

namespace rast_paint {

// Canvas memory as the workers address it: row y at scan0 + y * rowBytes (top-down) or
// scan0 + (height - 1 - y) * rowBytes (bottom-up).
struct Canvas {
  uint8_t* scan0 = nullptr;
  int32_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool upward = false;
  uint8_t* Row(int32_t y) const {
    return scan0 + static_cast<ptrdiff_t>(upward ? height - 1 - y : y) * rowBytes;
  }
};

// Image memory, addressed like the canvas.
struct Image {
  const uint8_t* scan0 = nullptr;
  int32_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool upward = false;
  const uint8_t* Row(int32_t r) const {
    return scan0 + static_cast<ptrdiff_t>(upward ? height - 1 - r : r) * rowBytes;
  }
};

// The inclusive canvas rectangle a worker visits.
struct Range {
  int32_t minX = 0, minY = 0, maxX = -1, maxY = -1;
};

enum class Worker { Scaled, ViewRotated, Transformed, TransformedViewRotated };

inline bool ViewTurned(const TRastView& v) {
  return !IsEqual_Float(v.ViewDegree, 0) || v.ViewMirrorX;
}

// t is the transform left after any merge; it only counts when it carries transform data.
inline Worker ChooseWorker(const TRastView& v, const TImageTransform* t) {
  const bool transformed = t != nullptr && RastViewControler().HasTransformData(*t);
  if (transformed) return ViewTurned(v) ? Worker::TransformedViewRotated : Worker::Transformed;
  return ViewTurned(v) ? Worker::ViewRotated : Worker::Scaled;
}

// A scale that is zero (or not a number) in a hand-filled record is read as 1, as the view
// controller's conversions read it, so that no conversion divides by zero.
inline double UsableScale(double s) {
  return std::fabs(s) > kFloatTolerance ? s : 1.0;
}

// The view's canvas rectangle cut to the canvas, intersected with the canvas bounding box of the
// image (through the transform when t is given). Usable only when minX < maxX and minY < maxY.
bool ClipPaintRange(const TRastView& v, int32_t cnvW, int32_t cnvH, int32_t imgW, int32_t imgH,
                    const TImageTransform* t, Range& r);

// What the scaled walker learns once per paint about the column table of the range.
struct ColumnRun {
  int32_t lo = 0, hi = -1;  // first and last canvas column whose image column is inside the image
  bool dense = false;       // every column lo..hi maps inside the image
  bool plain = false;       // dense, and the image columns are consecutive (a scale of 1)
};

ColumnRun AnalyzeColumns(const int32_t* cols, int32_t n, int32_t minX, int32_t imgW);

template <class T>
inline void Grow(std::vector<T>& table, int64_t n) {
  if (static_cast<int64_t>(table.size()) < n) table.resize(static_cast<size_t>(n));
}

// The view mirror and the reverse view rotation of a canvas point.
struct ViewTurn {
  bool mirror = false, rotate = false;
  double twoCX = 0, cx = 0, cy = 0, c = 1, s = 0;
  explicit ViewTurn(const TRastView& v)
      : mirror(v.ViewMirrorX),
        rotate(!IsEqual_Float(v.ViewDegree, 0)),
        twoCX(2.0 * v.ZCnvCX),
        cx(v.ZCnvCX),
        cy(v.ZCnvCY) {
    if (rotate) {
      const double rad = DegreeToRadian(-static_cast<double>(v.ViewDegree));
      c = std::cos(rad);
      s = std::sin(rad);
    }
  }
  void Apply(double x, double y, double& fx, double& fy) const {
    if (mirror) x = twoCX - x;
    if (rotate) {
      RotateXY(cx, cy, x, y, c, s, fx, fy);
    } else {
      fx = x;
      fy = y;
    }
  }
};

// The integer columns (and rows) the turned range reaches: from the rounded smallest to the rounded
// largest coordinate of its four turned corners, widened by one on each side so that a pixel whose
// turned coordinate lands an ulp beyond a corner's still has an entry. False for spans no table
// could hold.
struct Span {
  int32_t first = 0;
  int64_t count = 0;
};
bool TurnedSpans(const ViewTurn& turn, const Range& r, Span& xs, Span& ys);

// The inverse image rotation about the pivot and the image scale; false when the image pixel falls
// outside the image.
struct ImageUnturn {
  bool rotate = false;
  double px = 0, py = 0, c = 1, s = 0, scaleX = 1, scaleY = 1;
  explicit ImageUnturn(const TImageTransform& t)
      : rotate(!IsEqual_Float(t.ImgZRotateDegree, 0)),
        px(t.ImgRotMrCX),
        py(t.ImgRotMrCY),
        scaleX(UsableScale(t.ImgScaleX)),
        scaleY(UsableScale(t.ImgScaleY)) {
    if (rotate) {
      const double rad = DegreeToRadian(-static_cast<double>(t.ImgZRotateDegree));
      c = std::cos(rad);
      s = std::sin(rad);
    }
  }
  bool Map(double rx, double ry, int32_t imgW, int32_t imgH, int32_t& sx, int32_t& sy) const {
    double fx = rx, fy = ry;
    if (rotate) RotateXY(px, py, rx, ry, c, s, fx, fy);
    const double y = NearestWhole(fy / scaleY);
    if (!(y >= 0 && y < imgH)) return false;
    const double x = NearestWhole(fx / scaleX);
    if (!(x >= 0 && x < imgW)) return false;
    sx = static_cast<int32_t>(x);
    sy = static_cast<int32_t>(y);
    return true;
  }
};

// Real x of canvas column x before the inverse image rotation: the view's scale, the shift, the
// image mirror.
inline double TransformedRealX(const TRastView& v, const TImageTransform& t, double x) {
  double rx = v.ZCX + (x - v.ZCnvCX) / UsableScale(v.ScaleCanvasDivReal) - t.ImgShiftX;
  if (t.ImgMirrorX) rx = 2.0 * t.ImgRotMrCX - rx;
  return rx;
}

inline double TransformedRealY(const TRastView& v, const TImageTransform& t, double y) {
  return v.ZCY + (y - v.ZCnvCY) / UsableScale(v.ScaleCanvasDivReal) - t.ImgShiftY;
}

// Index of a rounded coordinate in a span, or -1 outside it.
inline int64_t SpanIndex(const Span& span, double f) {
  const double i = NearestWhole(f) - span.first;
  return (i >= 0 && i < static_cast<double>(span.count)) ? static_cast<int64_t>(i) : -1;
}

// A sink's Row done pixel by pixel over the columns that map inside the image.
template <class Sink>
inline void RowByPixels(Sink& sink, uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols,
                        const ColumnRun& run, int32_t imgW) {
  for (int32_t x = run.lo; x <= run.hi; ++x) {
    const int32_t sx = cols[x - minX];
    if (run.dense || (sx >= 0 && sx < imgW)) sink.Pixel(row, x, sx, sy);
  }
}

// --- the four walkers -----------------------------------------------------------------------------

template <class Sink>
void WalkScaled(TRastPaintTables& tb, const TRastView& v, const Canvas& cnv, int32_t imgW, int32_t imgH,
                Sink& sink) {
  Range r;
  if (!ClipPaintRange(v, cnv.width, cnv.height, imgW, imgH, nullptr, r)) return;
  const TRastViewControler& vc = RastViewControler();
  const int32_t n = r.maxX - r.minX + 1;
  Grow(tb.Columns, n);
  int32_t* cols = tb.Columns.data();
  for (int32_t i = 0; i < n; ++i)
    cols[i] = vc.CanvasToRealX(v, r.minX + i);
  const ColumnRun run = AnalyzeColumns(cols, n, r.minX, imgW);
  if (run.hi < run.lo) return;
  for (int32_t y = r.minY; y <= r.maxY; ++y) {
    const int32_t sy = vc.CanvasToRealY(v, y);
    if (sy < 0 || sy >= imgH) continue;
    sink.Row(cnv.Row(y), sy, r.minX, cols, run);
  }
}

template <class Sink>
void WalkViewRotated(TRastPaintTables& tb, const TRastView& v, const Canvas& cnv, int32_t imgW, int32_t imgH,
                     Sink& sink) {
  Range r;
  if (!ClipPaintRange(v, cnv.width, cnv.height, imgW, imgH, nullptr, r)) return;
  const ViewTurn turn(v);
  Span xs, ys;
  if (!TurnedSpans(turn, r, xs, ys)) return;
  const TRastViewControler& vc = RastViewControler();
  Grow(tb.Columns, xs.count);
  Grow(tb.Rows, ys.count);
  int32_t* cols = tb.Columns.data();
  int32_t* rows = tb.Rows.data();
  for (int64_t i = 0; i < xs.count; ++i)
    cols[i] = vc.CanvasToRealX(v, static_cast<int32_t>(xs.first + i));
  for (int64_t i = 0; i < ys.count; ++i)
    rows[i] = vc.CanvasToRealY(v, static_cast<int32_t>(ys.first + i));
  for (int32_t y = r.minY; y <= r.maxY; ++y) {
    uint8_t* row = cnv.Row(y);
    for (int32_t x = r.minX; x <= r.maxX; ++x) {
      double fx, fy;
      turn.Apply(x, y, fx, fy);
      const int64_t iy = SpanIndex(ys, fy);
      const int64_t ix = SpanIndex(xs, fx);
      if (iy < 0 || ix < 0) continue;
      const int32_t sy = rows[iy];
      if (sy < 0 || sy >= imgH) continue;
      const int32_t sx = cols[ix];
      if (sx < 0 || sx >= imgW) continue;
      sink.Pixel(row, x, sx, sy);
    }
  }
}

template <class Sink>
void WalkTransformed(TRastPaintTables& tb, const TRastView& v, const TImageTransform& t, const Canvas& cnv,
                     int32_t imgW, int32_t imgH, Sink& sink) {
  Range r;
  if (!ClipPaintRange(v, cnv.width, cnv.height, imgW, imgH, &t, r)) return;
  const int32_t n = r.maxX - r.minX + 1;
  Grow(tb.RealX, n);
  double* realX = tb.RealX.data();
  for (int32_t i = 0; i < n; ++i)
    realX[i] = TransformedRealX(v, t, r.minX + i);
  const ImageUnturn unturn(t);
  for (int32_t y = r.minY; y <= r.maxY; ++y) {
    const double ry = TransformedRealY(v, t, y);
    uint8_t* row = cnv.Row(y);
    for (int32_t x = r.minX; x <= r.maxX; ++x) {
      int32_t sx, sy;
      if (unturn.Map(realX[x - r.minX], ry, imgW, imgH, sx, sy)) sink.Pixel(row, x, sx, sy);
    }
  }
}

template <class Sink>
void WalkTransformedViewRotated(TRastPaintTables& tb, const TRastView& v, const TImageTransform& t,
                                const Canvas& cnv, int32_t imgW, int32_t imgH, Sink& sink) {
  Range r;
  if (!ClipPaintRange(v, cnv.width, cnv.height, imgW, imgH, &t, r)) return;
  const ViewTurn turn(v);
  Span xs, ys;
  if (!TurnedSpans(turn, r, xs, ys)) return;
  Grow(tb.RealX, xs.count);
  double* realX = tb.RealX.data();
  for (int64_t i = 0; i < xs.count; ++i)
    realX[i] = TransformedRealX(v, t, static_cast<double>(xs.first + i));
  const ImageUnturn unturn(t);
  for (int32_t y = r.minY; y <= r.maxY; ++y) {
    uint8_t* row = cnv.Row(y);
    for (int32_t x = r.minX; x <= r.maxX; ++x) {
      double fx, fy;
      turn.Apply(x, y, fx, fy);
      const int64_t ix = SpanIndex(xs, fx);
      if (ix < 0) continue;
      int32_t sx, sy;
      if (unturn.Map(realX[ix], TransformedRealY(v, t, fy), imgW, imgH, sx, sy)) sink.Pixel(row, x, sx, sy);
    }
  }
}

// Runs the chosen walker. The transformed walkers need t.
template <class Sink>
void Walk(Worker w, TRastPaintTables& tb, const TRastView& v, const TImageTransform* t, const Canvas& cnv,
          int32_t imgW, int32_t imgH, Sink& sink) {
  switch (w) {
    case Worker::Scaled:
      WalkScaled(tb, v, cnv, imgW, imgH, sink);
      break;
    case Worker::ViewRotated:
      WalkViewRotated(tb, v, cnv, imgW, imgH, sink);
      break;
    case Worker::Transformed:
      WalkTransformed(tb, v, *t, cnv, imgW, imgH, sink);
      break;
    case Worker::TransformedViewRotated:
      WalkTransformedViewRotated(tb, v, *t, cnv, imgW, imgH, sink);
      break;
  }
}

// --- copy sinks ------------------------------------------------------------------------------------

// Byte copy of cnvBpp bytes (cnvBpp <= imgBpp). On the scaled walker a canvas row whose image row is
// the one just painted (an enlarged picture) is copied from that canvas row.
struct CopySink {
  Image img;
  int32_t cnvBpp = 0, imgBpp = 0;
  const qx::PaintKernels* kernels = nullptr;
  int32_t lastSy = -1;
  const uint8_t* lastRow = nullptr;

  void Pixel(uint8_t* row, int32_t x, int32_t sx, int32_t sy) const {
    std::memcpy(row + static_cast<ptrdiff_t>(x) * cnvBpp, img.Row(sy) + static_cast<ptrdiff_t>(sx) * imgBpp,
                static_cast<size_t>(cnvBpp));
  }
  void Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run);
};

// A 1-bit image (bit sx mod 8 of byte sx div 8, most significant first). cnvBpp 0: a 1-bit canvas.
struct Bit1Sink {
  Image img;
  int32_t cnvBpp = 0;
  void Pixel(uint8_t* row, int32_t x, int32_t sx, int32_t sy) const {
    static constexpr uint8_t kSet[4] = {0, 0, 0, 0};
    static constexpr uint8_t kClear[4] = {255, 255, 255, 127};
    const bool set = ((img.Row(sy)[sx >> 3] >> (7 - (sx & 7))) & 1) != 0;
    if (cnvBpp == 0) {
      const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
      uint8_t& b = row[x >> 3];
      b = set ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    } else if (cnvBpp == 1) {
      row[x] = set ? 255 : 0;
    } else {
      std::memcpy(row + static_cast<ptrdiff_t>(x) * cnvBpp, set ? kSet : kClear,
                  static_cast<size_t>(std::min(cnvBpp, 4)));
    }
  }
  void Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run) {
    RowByPixels(*this, row, sy, minX, cols, run, img.width);
  }
};

// An 8-bit indexed image: the first cnvBpp bytes (at most 4) of the colour table entry.
struct ColorTableSink {
  Image img;
  const TColorTable* table = nullptr;
  int32_t cnvBpp = 0;
  void Pixel(uint8_t* row, int32_t x, int32_t sx, int32_t sy) const {
    std::memcpy(row + static_cast<ptrdiff_t>(x) * cnvBpp, &(*table)[img.Row(sy)[sx]],
                static_cast<size_t>(std::min(cnvBpp, 4)));
  }
  void Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run) {
    RowByPixels(*this, row, sy, minX, cols, run, img.width);
  }
};

// The byte-copy paint with the view and the transform already settled (no merge here). Refuses a
// canvas pixel wider than the image pixel.
void CopyPaint(TRastPaintTables& tb, const TRastView& v, const TImageTransform* t, const Canvas& cnv,
               const Image& img, int32_t cnvBpp, int32_t imgBpp);

// The colour table an `A` image gets when the platform reports no palette: a grey ramp.
void DefaultColorTable(TColorTable& table);

// The size a format-aware entry point lets a worker step by: never more than the format's storage.
int32_t TrueBytesPerPixel(TPixelFormat pf, int32_t reported);

// Maps a bitmap (Part of every _TBitmap entry point) and unmaps it when it goes out of scope, also
// when a paint throws.
struct MappedScan0 {
  TBitmap* bmp = nullptr;
  TBitmapData data{};
  uint8_t* scan0 = nullptr;
  int rowBytes = 0;
  int bits = 0;
  bool upward = false;
  MappedScan0(TBitmap* b, TMapAccess access) : bmp(b) {
    if (b != nullptr) RastManager().GetTBitmapScan0Data(b, scan0, rowBytes, bits, upward, data, access);
  }
  ~MappedScan0() {
    if (bmp != nullptr && data.Bitmap != nullptr) bmp->Unmap(data);
  }
  MappedScan0(const MappedScan0&) = delete;
  MappedScan0& operator=(const MappedScan0&) = delete;
};

// The paint family's kernel table for the active SIMD level.
const qx::PaintKernels& ActivePaintKernels();

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint32_t PackBGR(const TBGR24& c) {
  return static_cast<uint32_t>(c.B) | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.R) << 16;
}

}  // namespace rast_paint
