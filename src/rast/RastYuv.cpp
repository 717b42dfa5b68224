// YUV frames to BGRA through libyuv's row converters, which compute every pixel from its own Y, U and
// V alone, the same way in every layout's converter (the I444 converter of three gathered rows gives
// the very bytes the I420, I422, NV12, NV21 and packed converters give; the tests hold them to it).
// That lets the fitted paint convert just the pixels it samples and still equal the whole-frame
// conversion byte for byte.
//
// Both conversions go one frame row at a time: each row finds its own plane row (crop, bottom-up
// order) and chroma row (subsampling, a chroma plane short by a row), so no layout needs a special
// case beyond an odd crop column in a horizontally subsampled layout, where a row's first pixel
// starts in the middle of a chroma pair.
#include "rast/RastYuv.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "rast/RastFitSampling.h"
#include "rast/RastPaintEngine.h"
#include "rast/RastPaintFit.h"
#include "rast/RastYuvGather.h"

namespace {

using rast_paint::FitSampling;

// Per-thread buffers, kept between calls so that a warmed-up frame loop allocates nothing.
struct YuvScratch {
  std::vector<int32_t> columns;            // the fit's column table
  std::vector<int32_t> yAt, uAt, vAt;      // byte offsets of a sampled pixel's Y, U, V in their rows
  qx::YuvGatherTable yPlan, uPlan, vPlan;  // the vector gather's plans for those offsets
  std::vector<uint8_t> y, u, v;            // one gathered row, or one unpacked 4:2:2 row
  std::vector<uint8_t> argb;               // one converted row (odd crop columns)
};

YuvScratch& Scratch() {
  thread_local YuvScratch scratch;
  return scratch;
}

template <class T>
T* Room(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// libyuv's vector converters hold blue's gain from U at 2: limited-range BT.709 needs 2.11 and
// BT.2020 2.14, so their own constants for those two leave saturated blues up to 16 levels short.
// Those frames are stretched to full range first (one table per plane, on the gathered bytes) and
// converted with the full-range constants, whose gains all fit: within a level or two of the
// standard everywhere.
bool StretchedToFullRange(const TYuvImage& img) {
  return !img.FullRange && img.ColorSpace != TYuvColorSpace::BT601;
}

const libyuv::YuvConstants* MatrixOf(const TYuvImage& img) {
  switch (img.ColorSpace) {
    case TYuvColorSpace::BT709:
      return &libyuv::kYuvF709Constants;  // limited range: stretched (see StretchedToFullRange)
    case TYuvColorSpace::BT2020:
      return &libyuv::kYuvV2020Constants;
    case TYuvColorSpace::BT601:
      break;
  }
  return img.FullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// Limited-range luma (16..235) and chroma (16..240 about 128) to full range, to the nearest level.
struct TRangeStretch {
  uint8_t luma[256];
  uint8_t chroma[256];
  TRangeStretch() {
    for (int v = 0; v < 256; ++v) {
      luma[v] = static_cast<uint8_t>(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
      chroma[v] = static_cast<uint8_t>(std::clamp(128 + std::lround((v - 128) * 255.0 / 224.0), 0L, 255L));
    }
  }
};

const TRangeStretch& RangeStretch() {
  static const TRangeStretch table;
  return table;
}

void Stretch(const uint8_t* table, uint8_t* row, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    row[i] = table[row[i]];
}

// Chroma subsampling shifts the layout really has.
int ShiftX(const TYuvImage& img) {
  switch (img.Packing) {
    case TYuvPacking::Planar:
      return img.ChromaShiftX;
    case TYuvPacking::Gray:
      return 0;
    default:
      return 1;
  }
}

int ShiftY(const TYuvImage& img) {
  switch (img.Packing) {
    case TYuvPacking::Planar:
      return img.ChromaShiftY;
    case TYuvPacking::SemiPlanarUV:
    case TYuvPacking::SemiPlanarVU:
      return 1;
    default:
      return 0;
  }
}

// The plane row holding frame row y.
int32_t PlaneRow(const TYuvImage& img, int32_t y) {
  return img.CropY + (img.BottomUp ? img.Height - 1 - y : y);
}

// The chroma row of plane row r; rows past the last one the buffer holds reuse it.
int32_t ChromaRow(const TYuvImage& img, int32_t r) {
  const int32_t c = r >> ShiftY(img);
  return img.ChromaRows > 0 ? std::min(c, img.ChromaRows - 1) : c;
}

inline const uint8_t* RowOf(const TYuvImage& img, int plane, int32_t row) {
  return img.Plane[plane] + static_cast<ptrdiff_t>(row) * img.Stride[plane];
}

// One frame row: n pixels whose luma starts at plane column x0 (even when the layout subsamples
// horizontally), converted into dst.
void ConvertRow(const TYuvImage& img, const libyuv::YuvConstants* m, int32_t planeRow, int32_t x0, int32_t n,
                uint8_t* dst, YuvScratch& s) {
  const uint8_t* luma = RowOf(img, 0, planeRow);
  switch (img.Packing) {
    case TYuvPacking::Planar: {
      const int32_t c = ChromaRow(img, planeRow);
      const uint8_t* u = RowOf(img, 1, c) + (x0 >> img.ChromaShiftX);
      const uint8_t* v = RowOf(img, 2, c) + (x0 >> img.ChromaShiftX);
      if (img.ChromaShiftX == 0) {
        libyuv::I444ToARGBMatrix(luma + x0, 0, u, 0, v, 0, dst, 0, m, n, 1);
      } else {
        libyuv::I422ToARGBMatrix(luma + x0, 0, u, 0, v, 0, dst, 0, m, n, 1);
      }
      break;
    }
    case TYuvPacking::SemiPlanarUV:
      libyuv::NV12ToARGBMatrix(luma + x0, 0, RowOf(img, 1, ChromaRow(img, planeRow)) + x0, 0, dst, 0, m, n,
                               1);
      break;
    case TYuvPacking::SemiPlanarVU:
      libyuv::NV21ToARGBMatrix(luma + x0, 0, RowOf(img, 1, ChromaRow(img, planeRow)) + x0, 0, dst, 0, m, n,
                               1);
      break;
    case TYuvPacking::PackedYUYV:
    case TYuvPacking::PackedUYVY: {
      // No packed converter takes a matrix: unpack to one 4:2:2 row first.
      const size_t half = (static_cast<size_t>(n) + 1) / 2;
      uint8_t* y = Room(s.y, static_cast<size_t>(n));
      uint8_t* u = Room(s.u, half);
      uint8_t* v = Room(s.v, half);
      const uint8_t* packed = luma + 2 * static_cast<ptrdiff_t>(x0);
      if (img.Packing == TYuvPacking::PackedYUYV) {
        libyuv::YUY2ToI422(packed, 0, y, 0, u, 0, v, 0, n, 1);
      } else {
        libyuv::UYVYToI422(packed, 0, y, 0, u, 0, v, 0, n, 1);
      }
      libyuv::I422ToARGBMatrix(y, 0, u, 0, v, 0, dst, 0, m, n, 1);
      break;
    }
    case TYuvPacking::Gray:
      libyuv::I400ToARGBMatrix(luma + x0, 0, dst, 0, m, n, 1);
      break;
  }
}

// Bytes a plane row must hold for plane columns [0, end) of samples that are `bytes` wide, in
// groups of 1 << shift columns.
int64_t RowBytes(int64_t end, int shift, int64_t bytes) {
  return (((end - 1) >> shift) + 1) * bytes;
}

bool PlaneHolds(const TYuvImage& img, int plane, int64_t bytes) {
  return img.Plane[plane] != nullptr && img.Stride[plane] >= bytes;
}

// Where each sampled pixel's Y, U and V sit in their plane rows, for the image columns of the fit.
void SampleOffsets(const TYuvImage& img, const int32_t* cols, int32_t n, YuvScratch& s) {
  int32_t* yAt = Room(s.yAt, static_cast<size_t>(n));
  int32_t* uAt = Room(s.uAt, static_cast<size_t>(n));
  int32_t* vAt = Room(s.vAt, static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = img.CropX + cols[i];
    switch (img.Packing) {
      case TYuvPacking::Planar:
        yAt[i] = x;
        uAt[i] = vAt[i] = x >> img.ChromaShiftX;
        break;
      case TYuvPacking::SemiPlanarUV:
        yAt[i] = x;
        uAt[i] = x & ~1;
        vAt[i] = uAt[i] + 1;
        break;
      case TYuvPacking::SemiPlanarVU:
        yAt[i] = x;
        vAt[i] = x & ~1;
        uAt[i] = vAt[i] + 1;
        break;
      case TYuvPacking::PackedYUYV:
        yAt[i] = 2 * x;
        uAt[i] = 2 * (x & ~1) + 1;
        vAt[i] = uAt[i] + 2;
        break;
      case TYuvPacking::PackedUYVY:
        yAt[i] = 2 * x + 1;
        uAt[i] = 2 * (x & ~1);
        vAt[i] = uAt[i] + 2;
        break;
      case TYuvPacking::Gray:
        yAt[i] = x;
        uAt[i] = vAt[i] = 0;
        break;
    }
  }
  qx::PlanYuvGather(yAt, n, s.yPlan);
  if (img.Packing != TYuvPacking::Gray) {
    qx::PlanYuvGather(uAt, n, s.uPlan);
    qx::PlanYuvGather(vAt, n, s.vPlan);
  }
}

// Frame row sy's n sampled pixels (offsets from SampleOffsets) converted into dst.
void ConvertSampledRow(const TYuvImage& img, const libyuv::YuvConstants* m, int32_t sy, int32_t n,
                       uint8_t* dst, YuvScratch& s) {
  const int32_t r = PlaneRow(img, sy);
  const uint8_t* luma = RowOf(img, 0, r);
  const qx::YuvGatherKernels& gather = qx::ActiveYuvGatherKernels();
  uint8_t* y = s.y.data();
  gather.gather(luma, s.yAt.data(), n, s.yPlan.Plan(), y);
  const bool stretch = StretchedToFullRange(img);
  if (stretch) Stretch(RangeStretch().luma, y, n);
  if (img.Packing == TYuvPacking::Gray) {
    libyuv::I400ToARGBMatrix(y, 0, dst, 0, m, n, 1);
    return;
  }
  const uint8_t* uRow = luma;  // packed: the chroma is in the luma row
  const uint8_t* vRow = luma;
  if (img.Packing == TYuvPacking::Planar) {
    const int32_t c = ChromaRow(img, r);
    uRow = RowOf(img, 1, c);
    vRow = RowOf(img, 2, c);
  } else if (img.Packing == TYuvPacking::SemiPlanarUV || img.Packing == TYuvPacking::SemiPlanarVU) {
    uRow = vRow = RowOf(img, 1, ChromaRow(img, r));
  }
  uint8_t* u = s.u.data();
  uint8_t* v = s.v.data();
  gather.gather(uRow, s.uAt.data(), n, s.uPlan.Plan(), u);
  gather.gather(vRow, s.vAt.data(), n, s.vPlan.Plan(), v);
  if (stretch) {
    Stretch(RangeStretch().chroma, u, n);
    Stretch(RangeStretch().chroma, v, n);
  }
  libyuv::I444ToARGBMatrix(y, 0, u, 0, v, 0, dst, 0, m, n, 1);
}

bool FourByteFormat(TPixelFormat pf) {
  return pf == TPixelFormat::BGRA || pf == TPixelFormat::RGBA;
}

// The one-pass fitted paint of PaintOnColor32 with the image pixels converted as they are sampled.
// False, with nothing written, where the one-pass paint would not run.
bool PaintSampled(const TYuvImage& img, TBitmap& cnv, int32_t aWidth, int32_t aHeight, TAlphaColor aColor) {
  using namespace rast_paint;
  if (cnv.IsEmpty() || !FourByteFormat(cnv.PixelFormat())) return false;
  const TRastView v = FittedView(img.Width, img.Height, cnv.Width(), cnv.Height(), aWidth, aHeight);
  if (ViewTurned(v)) return false;
  MappedScan0 cm(&cnv, TMapAccess::ReadWrite);
  if (cm.scan0 == nullptr || cm.upward || TrueBytesPerPixel(cnv.PixelFormat(), cm.bits / 8) != 4)
    return false;
  const Canvas canvas{cm.scan0, cm.rowBytes, cnv.Width(), cnv.Height(), false};

  YuvScratch& s = Scratch();
  FitSampling fit;
  if (!SampleFit(v, canvas.width, canvas.height, img.Width, img.Height, s.columns, fit)) return false;
  const ColumnRun& run = fit.run;
  const int32_t n = run.hi - run.lo + 1;
  if (n > 0) {
    SampleOffsets(img, fit.cols + (run.lo - fit.range.minX), n, s);
    Room(s.y, static_cast<size_t>(n));
    Room(s.u, static_cast<size_t>(n));
    Room(s.v, static_cast<size_t>(n));
  }

  const libyuv::YuvConstants* m = MatrixOf(img);
  const qx::PaintKernels& k = ActivePaintKernels();
  const uint32_t value = aColor;
  fit.WriteRows(k, canvas, value,
                [&](uint8_t* dst, int32_t sy) { ConvertSampledRow(img, m, sy, n, dst, s); });
  return true;
}

}  // namespace

bool YuvImageValid(const TYuvImage& img) {
  if (img.Width <= 0 || img.Height <= 0 || img.CropX < 0 || img.CropY < 0 || img.ChromaRows < 0) return false;
  // The plane columns and rows the frame reaches, kept clear of int overflow in every offset taken.
  const int64_t end = int64_t{img.CropX} + img.Width;
  if (4 * end + 4 > INT32_MAX || int64_t{img.CropY} + img.Height > INT32_MAX) return false;
  if (img.Plane[0] == nullptr) return false;
  switch (img.Packing) {
    case TYuvPacking::Planar:
      if (img.ChromaShiftX > 1 || img.ChromaShiftY > 1) return false;
      return PlaneHolds(img, 0, end) && PlaneHolds(img, 1, RowBytes(end, img.ChromaShiftX, 1)) &&
             PlaneHolds(img, 2, RowBytes(end, img.ChromaShiftX, 1));
    case TYuvPacking::SemiPlanarUV:
    case TYuvPacking::SemiPlanarVU:
      return PlaneHolds(img, 0, end) && PlaneHolds(img, 1, RowBytes(end, 1, 2));
    case TYuvPacking::PackedYUYV:
    case TYuvPacking::PackedUYVY:
      return PlaneHolds(img, 0, RowBytes(end, 1, 4));
    case TYuvPacking::Gray:
      return PlaneHolds(img, 0, end);
  }
  return false;
}

bool YuvToBitmap(const TYuvImage& img, TBitmap& bmp) {
  if (!YuvImageValid(img)) return false;
  if (bmp.PixelFormat() != TPixelFormat::BGRA) bmp.SetPixelFormat(TPixelFormat::BGRA);
  if (bmp.Width() != img.Width || bmp.Height() != img.Height) bmp.SetSize(img.Width, img.Height);
  const libyuv::YuvConstants* m = MatrixOf(img);
  YuvScratch& s = Scratch();
  if (StretchedToFullRange(img)) {
    // Through the sampled rows' own path, every column sampled once: the stretch is applied to
    // gathered bytes, and the fitted paint then equals this conversion byte for byte.
    int32_t* cols = Room(s.columns, static_cast<size_t>(img.Width));
    for (int32_t x = 0; x < img.Width; ++x)
      cols[x] = x;
    SampleOffsets(img, cols, img.Width, s);
    Room(s.y, static_cast<size_t>(img.Width));
    Room(s.u, static_cast<size_t>(img.Width));
    Room(s.v, static_cast<size_t>(img.Width));
    for (int32_t y = 0; y < img.Height; ++y)
      ConvertSampledRow(img, m, y, img.Width, bmp.ScanLine(y), s);
    return true;
  }
  // An odd first column in a horizontally subsampled layout: convert from the even column before it
  // (so that chroma pairs line up) into a scratch row, and keep all but its first pixel.
  const bool odd = (img.CropX & 1) != 0 && ShiftX(img) != 0;
  const int32_t x0 = odd ? img.CropX - 1 : img.CropX;
  const int32_t n = odd ? img.Width + 1 : img.Width;
  uint8_t* wide = odd ? Room(s.argb, 4 * static_cast<size_t>(n)) : nullptr;
  for (int32_t y = 0; y < img.Height; ++y) {
    uint8_t* dst = bmp.ScanLine(y);
    ConvertRow(img, m, PlaneRow(img, y), x0, n, odd ? wide : dst, s);
    if (odd) std::memcpy(dst, wide + 4, 4 * static_cast<size_t>(img.Width));
  }
  return true;
}

bool PaintFitYuv(const TYuvImage& img, TBitmap& cnv, int32_t aWidth, int32_t aHeight, TAlphaColor aColor) {
  if (!YuvImageValid(img)) return false;
  if (PaintSampled(img, cnv, aWidth, aHeight, aColor)) return true;
  // A canvas or a mapping the one-pass paint leaves to the separate paints: the whole frame.
  TBitmap whole;
  YuvToBitmap(img, whole);
  PaintFitTBitmap(whole, cnv, aWidth, aHeight, 255, aColor);
  return true;
}
