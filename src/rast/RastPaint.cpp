// The painter's fills, the mapped copy paints (byte copy, colour table, 1-bit) and the pieces of the
// mapping engine they share with the blended paints.
#include "rast/RastPaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/M2d.h"
#include "platform/SingleInstance.h"
#include "rast/RastDispatch.h"
#include "rast/RastManage.h"
#include "rast/RastPaintEngine.h"

// The holder is a function-local static, so the instance is made on the first call. The load-time
// flag below makes that call at program load.
TRastPainter& RastPainter() {
  static SingleInstanceHolder<TRastPainter> holder;
  return *holder;
}

namespace {
// The instance exists from program load on, like every service object.
[[maybe_unused]] const bool kCreatedAtLoad = (RastPainter(), true);

// No coordinate table grows beyond this many entries; a turned range that would need more belongs
// to a view no canvas can show.
constexpr int64_t kMaxSpan = int64_t{1} << 26;

// Only these four formats are accepted as canvases for a 32-bit image in PaintScan0_A.
bool IsFamilyFormat(TPixelFormat pf) {
  return pf == TPixelFormat::RGB || pf == TPixelFormat::RGBA || pf == TPixelFormat::BGR ||
         pf == TPixelFormat::BGRA;
}

}  // namespace

namespace rast_paint {

// The result is the intersection of the view's canvas range, the canvas bounds, and the image's
// bounding box on the canvas. That box comes through the transform when one is given and through
// the plain view mapping otherwise. All bounds are inclusive, and the strict comparisons make a
// range one row tall or one column wide return false as well.
bool ClipPaintRange(const TRastView& v, int32_t cnvW, int32_t cnvH, int32_t imgW, int32_t imgH,
                    const TImageTransform* t, Range& r) {
  r.minX = std::max(0, v.ZCnvMinX);
  r.minY = std::max(0, v.ZCnvMinY);
  r.maxX = std::min(cnvW - 1, v.ZCnvMaxX);
  r.maxY = std::min(cnvH - 1, v.ZCnvMaxY);
  const TRect picture{0, 0, imgW - 1, imgH - 1};
  TRect extent;
  if (t != nullptr) {
    RastViewControler().ImageToCanvasMinMax(*t, v, picture, extent);
  } else {
    RastViewControler().RealToCanvasMinMax(v, picture, extent);
  }
  r.minX = std::max(r.minX, extent.Left);
  r.minY = std::max(r.minY, extent.Top);
  r.maxX = std::min(r.maxX, extent.Right);
  r.maxY = std::min(r.maxY, extent.Bottom);
  return r.minY < r.maxY && r.minX < r.maxX;
}

// cols[i] is the image column for canvas column minX+i. A column is inside when 0 <= cols[i] <
// imgW. For cols {-1,4,5,6,-1}, lo is minX+1, hi is minX+3, and the run is dense and plain. For
// {3,3,4} it is dense but not plain.
ColumnRun AnalyzeColumns(const int32_t* cols, int32_t n, int32_t minX, int32_t imgW) {
  ColumnRun run;
  int32_t lo = -1, hi = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (cols[i] >= 0 && cols[i] < imgW) {
      if (lo < 0) lo = i;
      hi = i;
    }
  }
  // No column falls inside the image, so the run is returned as constructed.
  if (lo < 0) return run;
  run.lo = minX + lo;
  run.hi = minX + hi;
  run.dense = true;
  run.plain = true;
  for (int32_t i = lo; i <= hi; ++i) {
    if (cols[i] < 0 || cols[i] >= imgW) run.dense = false;
    if (i > lo && cols[i] != cols[i - 1] + 1) run.plain = false;
  }
  // A run with holes is never plain, even if its inside columns happen to step by one.
  run.plain = run.plain && run.dense;
  return run;
}

// The four corners of the range go through the turn, and their bounding box becomes one span per
// axis, widened by one pixel on each side. If NearestWhole gives 2 and 10 for x, xs becomes first
// 1, count 11.
bool TurnedSpans(const ViewTurn& turn, const Range& r, Span& xs, Span& ys) {
  const double cornerX[4] = {double(r.minX), double(r.maxX), double(r.maxX), double(r.minX)};
  const double cornerY[4] = {double(r.minY), double(r.minY), double(r.maxY), double(r.maxY)};
  double loX = std::numeric_limits<double>::infinity(), hiX = -loX, loY = loX, hiY = -loX;
  for (int i = 0; i < 4; ++i) {
    double fx, fy;
    turn.Apply(cornerX[i], cornerY[i], fx, fy);
    loX = std::min(loX, fx);
    hiX = std::max(hiX, fx);
    loY = std::min(loY, fy);
    hiY = std::max(hiY, fy);
  }
  auto make = [](double lo, double hi, Span& span) {
    lo = NearestWhole(lo) - 1;
    hi = NearestWhole(hi) + 1;
    // The negated tests also reject NaN bounds, which fail every comparison.
    if (!(lo >= std::numeric_limits<int32_t>::min() && hi <= std::numeric_limits<int32_t>::max()))
      return false;
    const double count = hi - lo + 1;
    // The count limit keeps coordinate tables at or below kMaxSpan entries and also rejects NaN.
    if (!(count <= static_cast<double>(kMaxSpan))) return false;
    span.first = static_cast<int32_t>(lo);
    span.count = static_cast<int64_t>(count);
    return true;
  };
  return make(loX, hiX, xs) && make(loY, hiY, ys);
}

// A run with holes goes pixel by pixel, and lastRow is cleared so the next row does not copy from
// it. A dense run either repeats the previous canvas row or gathers from the image row, choosing
// the copy by pixel sizes.
void CopySink::Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run) {
  if (!run.dense) {
    RowByPixels(*this, row, sy, minX, cols, run, img.width);
    lastRow = nullptr;
    return;
  }
  const int32_t n = run.hi - run.lo + 1;
  uint8_t* dst = row + static_cast<ptrdiff_t>(run.lo) * cnvBpp;
  const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(cnvBpp);
  if (sy == lastSy && lastRow != nullptr) {
    // Same image row as the canvas row just painted: the same bytes in the same columns.
    std::memmove(dst, lastRow + static_cast<ptrdiff_t>(run.lo) * cnvBpp, bytes);
    // This row becomes the source for a further repeat of the same image row.
    lastRow = row;
    return;
  }
  const uint8_t* src = img.Row(sy);
  const int32_t* c = cols + (run.lo - minX);
  // Consecutive columns with equal pixel sizes form one contiguous block that starts at image
  // column c[0].
  if (run.plain && cnvBpp == imgBpp) {
    std::memmove(dst, src + static_cast<ptrdiff_t>(c[0]) * imgBpp, bytes);
  } else if (cnvBpp == 4 && imgBpp == 4) {
    kernels->copyGather32(dst, src, c, n, img.width);
  } else if (cnvBpp == 3) {
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(dst + 3 * i, src + static_cast<ptrdiff_t>(c[i]) * imgBpp, 3);
  } else if (cnvBpp == 1) {
    for (int32_t i = 0; i < n; ++i)
      dst[i] = src[static_cast<ptrdiff_t>(c[i]) * imgBpp];
  } else {
    for (int32_t i = 0; i < n; ++i) {
      std::memcpy(dst + static_cast<ptrdiff_t>(i) * cnvBpp, src + static_cast<ptrdiff_t>(c[i]) * imgBpp,
                  static_cast<size_t>(cnvBpp));
    }
  }
  // Only a gathered dense row is remembered as a repeat source.
  lastSy = sy;
  lastRow = row;
}

// The AVX2 table with hardware gather is chosen only when FastGather() is true; otherwise the
// plain AVX2 table is used.
const qx::PaintKernels& ActivePaintKernels() {
  return qx::SelectKernels(qx::scalar::kPaintKernels, qx::sse2::kPaintKernels,
                           FastGather() ? qx::avx2::kPaintKernelsHwGather : qx::avx2::kPaintKernels);
}

// A grey ramp: index i gets i in its first three members and 255 in the fourth.
void DefaultColorTable(TColorTable& table) {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    table[i] = TRGBQuad{v, v, v, 255};
  }
}

// The reported size is capped by the storage size when that size is known (above 0). For example,
// reported 8 with storage 1 gives 1, while unknown storage keeps the reported value.
int32_t TrueBytesPerPixel(TPixelFormat pf, int32_t reported) {
  const int32_t storage = PixelFormatStorageBytes(pf);
  return storage > 0 ? std::min(reported, storage) : reported;
}

}  // namespace rast_paint

namespace qx::scalar {

// Copies 4 bytes per column. srcWidth is not needed here, because CopySink calls this only for
// dense runs, whose columns all lie in the image.
void CopyGather32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t /*srcWidth*/) {
  for (int32_t i = 0; i < n; ++i)
    std::memcpy(dst + 4 * static_cast<ptrdiff_t>(i), src + 4 * static_cast<ptrdiff_t>(cols[i]), 4);
}

// One pixel, then the row by doubling: plain memcpy calls, without an instruction set of its own.
void Fill32(uint8_t* dst, int32_t n, uint32_t value) {
  // For n = 5 (20 bytes), the first pixel is written, then copies of 4, 8 and 4 bytes follow. Each
  // chunk is at most what is already written, so source and destination never overlap.
  if (n <= 0) return;
  std::memcpy(dst, &value, 4);
  const size_t total = 4 * static_cast<size_t>(n);
  for (size_t done = 4; done < total;) {
    const size_t chunk = std::min(done, total - done);
    std::memcpy(dst + done, dst, chunk);
    done += chunk;
  }
}

// BlendRow32 is in RastPaintAlpha.cpp, beside the table it computes.
const PaintKernels kPaintKernels{CopyGather32, BlendRow32, Fill32, false};

}  // namespace qx::scalar

using namespace rast_paint;

// Merging the image transform into the view is on by default. Three line tables start with 768
// entries each.
TRastPainter::TRastPainter() {
  FMerge_View_Transform = true;
  FPImgLines8.resize(768);
  FPImgLines24.resize(768);
  FPAlphaLines24.resize(768);
}

// clear() empties the tables without releasing their capacity.
TRastPainter::~TRastPainter() {
  FPImgLines32.clear();
  FPImgLines24.clear();
  FPAlphaLines24.clear();
  FPImgLines8.clear();
}

// Swapping with empty vectors releases the capacity of these three tables.
void TRastPainter::ReturnMemory() {
  TPConstRGB8sArray().swap(FPImgLines8);
  TPConstBGR24sArray().swap(FPImgLines24);
  TPConstBGR24sArray().swap(FPAlphaLines24);
}

// --- fills --------------------------------------------------------------------------------------------

void FillScan0_A(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, TAlphaColor aColor,
                 int32_t cnvBytesPerPixel, const TRect* pFillRect) {
  // Forwards to the shared painter instance.
  RastPainter().FillScan0(CnvScan0, cnvRowBytes, CnvWidth, CnvHeight, aColor, cnvBytesPerPixel, pFillRect);
}

// L bitmaps go to the 1-bit fill. Other bitmaps are filled only when they report at least 8 bits
// per pixel; any other format is left untouched.
void TRastPainter::FillTBitmap(TBitmap* aBmp, TAlphaColor aColor, const TRect* pFillRect) {
  if (aBmp == nullptr || aBmp->Width() <= 0 || aBmp->Height() <= 0) return;
  MappedScan0 m(aBmp, TMapAccess::Write);
  if (aBmp->PixelFormat() == TPixelFormat::L) {
    FillScan0_1Bit(m.scan0, m.rowBytes, aBmp->Width(), aBmp->Height(), aColor, pFillRect);
  } else if (m.bits > 7) {
    // The library's table over-reports some formats (an `A` pixel counts 8 bytes): fill the true size.
    FillScan0_A(m.scan0, m.rowBytes, aBmp->Width(), aBmp->Height(), aColor,
                TrueBytesPerPixel(aBmp->PixelFormat(), m.bits / 8), pFillRect);
  }
}

namespace {

// The inclusive rectangle to fill: the whole area, or the given one ordered and clamped. False when
// nothing is left.
bool FillArea(int32_t width, int32_t height, const TRect* pFillRect, TRect& area) {
  // The default is the whole bitmap as an inclusive rectangle.
  area = TRect{0, 0, width - 1, height - 1};
  if (pFillRect == nullptr) return true;
  TRect r = *pFillRect;
  // Ordered first, so a rectangle given with its corners swapped still clamps correctly.
  Regular_TRect(r);
  area.Left = std::max(r.Left, 0);
  area.Top = std::max(r.Top, 0);
  area.Right = std::min(r.Right, width - 1);
  area.Bottom = std::min(r.Bottom, height - 1);
  return area.Left <= area.Right && area.Top <= area.Bottom;
}

}  // namespace

void TRastPainter::FillScan0(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                             TAlphaColor aColor, int32_t cnvBytesPerPixel, const TRect* pFillRect) {
  // Nothing is written for a null buffer, a pixel size below 1, or an empty canvas.
  if (CnvScan0 == nullptr || cnvBytesPerPixel <= 0 || CnvWidth <= 0 || CnvHeight <= 0) return;
  TRect area;
  if (!FillArea(CnvWidth, CnvHeight, pFillRect, area)) return;
  // The memory order is blue, green, red, alpha. A 3-byte pixel gets the first three bytes, and a
  // 1-byte pixel gets only blue.
  const uint8_t color[4] = {BlueOf(aColor), GreenOf(aColor), RedOf(aColor), AlphaOf(aColor)};
  const auto bpp = static_cast<size_t>(cnvBytesPerPixel);
  // The byte length of one filled row. For Left 2, Right 5 and bpp 3, this is 12.
  const size_t total = static_cast<size_t>(area.Right - area.Left + 1) * bpp;
  auto* base = static_cast<uint8_t*>(CnvScan0) + static_cast<ptrdiff_t>(area.Left) * cnvBytesPerPixel;
  uint8_t* first = base + static_cast<ptrdiff_t>(area.Top) * cnvRowBytes;
  // One pixel, then the row by doubling, then every further row as a copy of the first.
  std::memcpy(first, color, std::min<size_t>(bpp, 4));
  // Bytes beyond the fourth are set to zero.
  if (bpp > 4) std::memset(first + 4, 0, bpp - 4);
  // For bpp 3 and a total of 12, copies of 3 bytes (done 6) and then 6 bytes (done 12) finish the
  // row.
  for (size_t done = bpp; done < total;) {
    const size_t n = std::min(done, total - done);
    std::memcpy(first + done, first, n);
    done += n;
  }
  // Every further row is a copy of the finished first row at the same left offset.
  for (int32_t y = area.Top + 1; y <= area.Bottom; ++y) {
    std::memmove(base + static_cast<ptrdiff_t>(y) * cnvRowBytes, first, total);
  }
}

// Width and height come from the bitmap; pointer, pitch, format and pixel size come from the
// parameters.
void TRastPainter::FillScan0_TScan0Param(TBitmap* cnvBmp, const TScan0Param& cnvScan0Param,
                                         TAlphaColor aColor, const TRect* pFillRect) {
  if (cnvBmp == nullptr) return;
  if (cnvScan0Param.spPxlFormat == TPixelFormat::L) {
    FillScan0_1Bit(cnvScan0Param.spScan0, cnvScan0Param.spRowBytes, cnvBmp->Width(), cnvBmp->Height(), aColor,
                   pFillRect);
    return;
  }
  FillScan0_A(cnvScan0Param.spScan0, cnvScan0Param.spRowBytes, cnvBmp->Width(), cnvBmp->Height(), aColor,
              TrueBytesPerPixel(cnvScan0Param.spPxlFormat, cnvScan0Param.spBytesPerPixel), pFillRect);
}

// Black clears the bits and any other colour sets them. Pixel x is bit 7-(x&7) of byte x>>3, so
// the leftmost pixel is the high bit.
void TRastPainter::FillScan0_1Bit(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                                  TAlphaColor aColor, const TRect* pFillRect) {
  if (CnvScan0 == nullptr || CnvWidth <= 0 || CnvHeight <= 0) return;
  const uint8_t fill = aColor == TAlphaColors::Black ? 0 : 255;
  auto* base = static_cast<uint8_t*>(CnvScan0);
  if (pFillRect == nullptr) {
    // The whole row, padding included; a row pitch of 0 or less still gets the bytes of its pixels.
    const size_t rowBytes =
        cnvRowBytes > 0 ? static_cast<size_t>(cnvRowBytes) : (static_cast<size_t>(CnvWidth) + 7) / 8;
    for (int32_t y = 0; y < CnvHeight; ++y)
      std::memset(base + static_cast<ptrdiff_t>(y) * cnvRowBytes, fill, rowBytes);
    return;
  }
  TRect area;
  if (!FillArea(CnvWidth, CnvHeight, pFillRect, area)) return;
  // For Left 3 and Right 12: firstByte is 0 and lastByte is 1. firstMask 0x1F covers pixels 3 to
  // 7, and lastMask 0xF8 covers pixels 8 to 12.
  const int32_t firstByte = area.Left >> 3, lastByte = area.Right >> 3;
  const auto firstMask = static_cast<uint8_t>(0xFFu >> (area.Left & 7));
  const auto lastMask = static_cast<uint8_t>(0xFFu << (7 - (area.Right & 7)));
  // Bits outside the mask keep their value, so pixels next to the rectangle are not touched.
  auto put = [fill](uint8_t& b, uint8_t mask) { b = static_cast<uint8_t>((b & ~mask) | (fill & mask)); };
  for (int32_t y = area.Top; y <= area.Bottom; ++y) {
    uint8_t* row = base + static_cast<ptrdiff_t>(y) * cnvRowBytes;
    // Both ends fall in one byte, so the two masks intersect. Left 2 and Right 4 give 0x3F & 0xF8
    // = 0x38.
    if (firstByte == lastByte) {
      put(row[firstByte], static_cast<uint8_t>(firstMask & lastMask));
      continue;
    }
    put(row[firstByte], firstMask);
    if (lastByte - firstByte > 1)
      std::memset(row + firstByte + 1, fill, static_cast<size_t>(lastByte - firstByte - 1));
    put(row[lastByte], lastMask);
  }
}

// --- mapped paints ------------------------------------------------------------------------------------

void TRastPainter::PaintTBitmap(PImageTransform pImgTransform, const TRastView& aView, TBitmap* CnvBmp,
                                TBitmap* ImgBmp) {
  if (CnvBmp == nullptr || ImgBmp == nullptr) return;
  if (CnvBmp->Width() <= 0 || CnvBmp->Height() <= 0 || ImgBmp->Width() <= 0 || ImgBmp->Height() <= 0) return;
  MappedScan0 cnv(CnvBmp, TMapAccess::ReadWrite);
  MappedScan0 img(ImgBmp, TMapAccess::ReadWrite);
  // A canvas reporting fewer than 8 bits per pixel is not painted through this entry.
  if (cnv.bits < 8) return;
  // The reported sizes go on; the dispatch below brings them down to the formats' true sizes.
  PaintScan0_A(pImgTransform, aView, CnvBmp, ImgBmp, cnv.scan0, cnv.rowBytes, CnvBmp->Width(),
               CnvBmp->Height(), CnvBmp->PixelFormat(), img.scan0, img.rowBytes, ImgBmp->Width(),
               ImgBmp->Height(), ImgBmp->PixelFormat(), cnv.bits / 8, img.bits / 8, cnv.upward, img.upward);
}

// Forwards to the shared painter instance.
void PaintScan0_A(PImageTransform pImgTransform, const TRastView& aView, TBitmap* cnvBmp, TBitmap* imgBmp,
                  void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                  TPixelFormat cnvPxlFormat, void* ImgScan0, int32_t ImgRowBytes, int32_t ImgWidth,
                  int32_t ImgHeight, TPixelFormat imgPxlFormat, int32_t cnvBytesPerPixel,
                  int32_t imgBytesPerPixel, bool cnvDIBUpWard, bool ImgDIBUpWard) {
  RastPainter().PaintScan0_A(pImgTransform, aView, cnvBmp, imgBmp, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight,
                             cnvPxlFormat, ImgScan0, ImgRowBytes, ImgWidth, ImgHeight, imgPxlFormat,
                             cnvBytesPerPixel, imgBytesPerPixel, cnvDIBUpWard, ImgDIBUpWard);
}

// The sizes handed to the workers are the formats' true sizes, whatever the caller reports (the
// library's table reports 8 bytes for `L` and `A`): an `A` image is copied one byte per pixel onto an
// `A` canvas and reaches the colour-table paint with exactly 1; an `L` image goes to the 1-bit paint,
// which takes 0 for an `L` canvas (bits) and the canvas's true size otherwise.
void TRastPainter::PaintScan0_A(PImageTransform pImgTransform, const TRastView& aView, TBitmap* cnvBmp,
                                TBitmap* imgBmp, void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth,
                                int32_t CnvHeight, TPixelFormat cnvPxlFormat, void* ImgScan0,
                                int32_t ImgRowBytes, int32_t ImgWidth, int32_t ImgHeight,
                                TPixelFormat imgPxlFormat, int32_t cnvBytesPerPixel, int32_t imgBytesPerPixel,
                                bool cnvDIBUpWard, bool ImgDIBUpWard) {
  (void)cnvBmp;
  // Reported sizes must be at least 1 before they are brought down to the true sizes.
  if (cnvBytesPerPixel < 1 || imgBytesPerPixel < 1) return;
  const int32_t cnvBpp = TrueBytesPerPixel(cnvPxlFormat, cnvBytesPerPixel);
  const int32_t imgBpp = TrueBytesPerPixel(imgPxlFormat, imgBytesPerPixel);
  switch (imgPxlFormat) {
    case TPixelFormat::RGB:
    case TPixelFormat::BGR:
      // A 24-bit image is painted only onto a BGR canvas, as a byte copy without reordering
      // channels.
      if (cnvPxlFormat == TPixelFormat::BGR) {
        PaintScan0(pImgTransform, aView, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight, ImgScan0, ImgRowBytes,
                   ImgWidth, ImgHeight, cnvBpp, imgBpp, cnvDIBUpWard, ImgDIBUpWard);
      }
      break;
    case TPixelFormat::RGBA:
    case TPixelFormat::BGRA:
      // A 32-bit image may go onto any 24- or 32-bit canvas. CopyPaint then refuses a canvas pixel
      // larger than the image pixel.
      if (IsFamilyFormat(cnvPxlFormat)) {
        PaintScan0(pImgTransform, aView, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight, ImgScan0, ImgRowBytes,
                   ImgWidth, ImgHeight, cnvBpp, imgBpp, cnvDIBUpWard, ImgDIBUpWard);
      }
      break;
    case TPixelFormat::L:
      // A canvas size of 0 tells the 1-bit paint that the canvas is itself 1-bit.
      PaintScan0_1Bit(pImgTransform, aView, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight,
                      cnvPxlFormat == TPixelFormat::L ? 0 : cnvBpp, ImgScan0, ImgRowBytes, ImgWidth,
                      ImgHeight, cnvDIBUpWard, ImgDIBUpWard);
      break;
    case TPixelFormat::A:
      if (cnvPxlFormat == TPixelFormat::RGB || cnvPxlFormat == TPixelFormat::BGR) {
        // The grey ramp is written first, so it stands for any entries GetTColorTable leaves
        // unset. Handle 0 is passed when there is no image bitmap.
        TColorTable table;
        DefaultColorTable(table);
        int count = 0;
        RastManager().GetTColorTable(imgBmp != nullptr ? imgBmp->Handle() : 0, table, count);
        PaintScan0_TColorTable(pImgTransform, aView, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight, ImgScan0,
                               ImgRowBytes, ImgWidth, ImgHeight, table, cnvBpp, imgBpp, cnvDIBUpWard,
                               ImgDIBUpWard);
      } else if (cnvPxlFormat == TPixelFormat::A) {
        PaintScan0(pImgTransform, aView, CnvScan0, cnvRowBytes, CnvWidth, CnvHeight, ImgScan0, ImgRowBytes,
                   ImgWidth, ImgHeight, cnvBpp, imgBpp, cnvDIBUpWard, ImgDIBUpWard);
      }
      break;
    default:
      break;
  }
}

// Width and height come from the bitmaps; everything else comes from the two parameter sets. A
// nonzero spDIBUpWard counts as upward.
void TRastPainter::PaintScan0_TScan0Param(PImageTransform pImgTransform, const TRastView& aView,
                                          TBitmap* cnvBmp, TBitmap* imgBmp, const TScan0Param& cnvScan0Param,
                                          const TScan0Param& imgScan0Param) {
  if (cnvBmp == nullptr || imgBmp == nullptr) return;
  PaintScan0_A(pImgTransform, aView, cnvBmp, imgBmp, cnvScan0Param.spScan0, cnvScan0Param.spRowBytes,
               cnvBmp->Width(), cnvBmp->Height(), cnvScan0Param.spPxlFormat, imgScan0Param.spScan0,
               imgScan0Param.spRowBytes, imgBmp->Width(), imgBmp->Height(), imgScan0Param.spPxlFormat,
               cnvScan0Param.spBytesPerPixel, imgScan0Param.spBytesPerPixel, cnvScan0Param.spDIBUpWard != 0,
               imgScan0Param.spDIBUpWard != 0);
}

namespace rast_paint {

// The sink copies bytes for the canvas rows that the chosen worker walks. A canvas pixel larger
// than the image pixel is refused, so each copy stays inside one image pixel.
void CopyPaint(TRastPaintTables& tb, const TRastView& v, const TImageTransform* t, const Canvas& cnv,
               const Image& img, int32_t cnvBpp, int32_t imgBpp) {
  if (cnv.scan0 == nullptr || img.scan0 == nullptr || cnvBpp <= 0 || imgBpp <= 0) return;
  if (cnv.width <= 0 || cnv.height <= 0 || img.width <= 0 || img.height <= 0) return;
  if (cnvBpp > imgBpp) return;  // the copy would read past the image pixel
  CopySink sink;
  sink.img = img;
  sink.cnvBpp = cnvBpp;
  sink.imgBpp = imgBpp;
  sink.kernels = &ActivePaintKernels();
  Walk(ChooseWorker(v, t), tb, v, t, cnv, img.width, img.height, sink);
}

}  // namespace rast_paint

// With a transform and merging on, the transform is folded into a copy of the view and the walk
// runs untransformed. Otherwise the view is copied and the transform goes to the worker.
void TRastPainter::PaintScan0(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0,
                              int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, void* ImgScan0,
                              int32_t ImgRowBytes, int32_t ImgWidth, int32_t ImgHeight,
                              int32_t cnvBytesPerPixel, int32_t imgBytesPerPixel, bool cnvDIBUpWard,
                              bool ImgDIBUpWard) {
  const Canvas cnv{static_cast<uint8_t*>(CnvScan0), cnvRowBytes, CnvWidth, CnvHeight, cnvDIBUpWard};
  const Image img{static_cast<const uint8_t*>(ImgScan0), ImgRowBytes, ImgWidth, ImgHeight, ImgDIBUpWard};
  if (pImgTransform != nullptr && FMerge_View_Transform) {
    const TRastView merged = RastViewControler().Merge_TRastView_TImageTransForm0(*pImgTransform, aView);
    CopyPaint(FTables, merged, nullptr, cnv, img, cnvBytesPerPixel, imgBytesPerPixel);
  } else {
    const TRastView v = aView;
    CopyPaint(FTables, v, pImgTransform, cnv, img, cnvBytesPerPixel, imgBytesPerPixel);
  }
}

void TRastPainter::PaintScan0_1Bit(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0,
                                   int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                                   int32_t CnvBytesPerPixel, void* ImgScan0, int32_t ImgRowBytes,
                                   int32_t ImgWidth, int32_t ImgHeight, bool cnvDIBUpWard,
                                   bool ImgDIBUpWard) {
  // CnvBytesPerPixel 0 is allowed; PaintScan0_A passes it for a 1-bit canvas.
  if (CnvScan0 == nullptr || ImgScan0 == nullptr || CnvBytesPerPixel < 0) return;
  if (CnvWidth <= 0 || CnvHeight <= 0 || ImgWidth <= 0 || ImgHeight <= 0) return;
  Bit1Sink sink;
  sink.img = Image{static_cast<const uint8_t*>(ImgScan0), ImgRowBytes, ImgWidth, ImgHeight, ImgDIBUpWard};
  sink.cnvBpp = CnvBytesPerPixel;
  const Canvas cnv{static_cast<uint8_t*>(CnvScan0), cnvRowBytes, CnvWidth, CnvHeight, cnvDIBUpWard};
  const TRastView v = aView;
  Walk(ChooseWorker(v, pImgTransform), FTables, v, pImgTransform, cnv, ImgWidth, ImgHeight, sink);
}

void TRastPainter::PaintScan0_TColorTable(PImageTransform pImgTransform, const TRastView& aView,
                                          void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth,
                                          int32_t CnvHeight, void* ImgScan0, int32_t ImgRowBytes,
                                          int32_t ImgWidth, int32_t ImgHeight,
                                          const TColorTable& ImgColorTable, int32_t cnvBytesPerPixel,
                                          int32_t imgBytesPerPixel, bool cnvDIBUpWard, bool ImgDIBUpWard) {
  // The table paint needs a canvas of at least 3 bytes per pixel and an image of exactly one index
  // byte per pixel.
  if (CnvScan0 == nullptr || ImgScan0 == nullptr || cnvBytesPerPixel < 3 || imgBytesPerPixel != 1) return;
  if (CnvWidth <= 0 || CnvHeight <= 0 || ImgWidth <= 0 || ImgHeight <= 0) return;
  ColorTableSink sink;
  sink.img = Image{static_cast<const uint8_t*>(ImgScan0), ImgRowBytes, ImgWidth, ImgHeight, ImgDIBUpWard};
  sink.table = &ImgColorTable;
  sink.cnvBpp = cnvBytesPerPixel;
  const Canvas cnv{static_cast<uint8_t*>(CnvScan0), cnvRowBytes, CnvWidth, CnvHeight, cnvDIBUpWard};
  const TRastView v = aView;
  Walk(ChooseWorker(v, pImgTransform), FTables, v, pImgTransform, cnv, ImgWidth, ImgHeight, sink);
}
