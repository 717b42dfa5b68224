// Frame difference of TRastProcessor: compares a new frame (source, read only) with the previous one
// (destination) and turns the destination into the difference image, counting the changed pixels.
// This is the per-frame hot path of the motion alarm; the 32-bit row routine runs the difference
// family's kernel table (RastDifferenceKernels.h): the scalar reference here, SSE2 and AVX2 forms in
// RastDifferenceSse2.cpp and RastDifferenceAvx2.cpp that give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rast/RastDifferenceKernels.h"
#include "rast/RastDispatch.h"
#include "rast/RastManage.h"
#include "rast/RastProcess.h"
#include "rast/RastQuery.h"
#include "rast/RastScratch.h"

namespace {

inline int AbsDiff(uint8_t a, uint8_t b) {
  return a > b ? a - b : b - a;
}

// Red first, then green, then blue; strictly greater than the tolerance counts.
inline bool ChannelsChanged(uint8_t sR, uint8_t sG, uint8_t sB, uint8_t dR, uint8_t dG, uint8_t dB,
                            uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  return AbsDiff(sR, dR) > tolR || AbsDiff(sG, dG) > tolG || AbsDiff(sB, dB) > tolB;
}

// The part of the image the routine works on: columns left..right and rows top..bottom, inclusive.
struct Region {
  int left;
  int top;
  int right;
  int bottom;
};

// The image clipped by the optional rectangle (Right and Bottom inclusive). A clipped region whose
// right is not beyond its left, or whose bottom is not below its top, is refused, so a rectangle of a
// single column or row is refused too; without a rectangle the whole image is compared, however
// narrow. 64-bit arithmetic keeps extreme widths and rectangles from overflowing.
bool DifferenceRegion(int imageWidth, int imageHeight, const TRect* pValidRect, Region& region) {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = static_cast<int64_t>(imageWidth) - 1;
  int64_t bottom = static_cast<int64_t>(imageHeight) - 1;
  if (pValidRect != nullptr) {
    left = std::max<int64_t>(left, pValidRect->Left);
    top = std::max<int64_t>(top, pValidRect->Top);
    right = std::min<int64_t>(right, pValidRect->Right);
    bottom = std::min<int64_t>(bottom, pValidRect->Bottom);
    if (right <= left || bottom <= top) return false;
  }
  if (right < left || bottom < top) return false;
  region = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
  return true;
}

uint32_t PackBGR32(const TBGR32& px) {
  uint32_t v;
  std::memcpy(&v, &px, sizeof v);
  return v;
}

// The vector kernels' tolerance: the bytes in pixel order blue, green, red, and 255 for the fourth
// byte, whose difference then never exceeds it.
uint32_t PackTolerance(uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  return static_cast<uint32_t>(tolB) | static_cast<uint32_t>(tolG) << 8 | static_cast<uint32_t>(tolR) << 16 |
         0xFF000000u;
}

const qx::DifferenceKernels& ActiveDifferenceKernels() {
  return qx::SelectKernels(qx::scalar::kDifferenceKernels, qx::sse2::kDifferenceKernels,
                           qx::avx2::kDifferenceKernels);
}

// The checks the family routines make before mapping anything: both bitmaps present and not empty,
// both of the family, of one format and of one size. Requiring one format also for the 32-bit
// family keeps an RGBA bitmap from being compared with a BGRA one, red against blue.
bool PairAccepted(const TBitmap* srcBmp, const TBitmap* dstBmp, TPixelFormat a, TPixelFormat b) {
  if (TRastQueryer::IsEmpty_TBitmap(srcBmp) || TRastQueryer::IsEmpty_TBitmap(dstBmp)) return false;
  const TPixelFormat pf = srcBmp->PixelFormat();
  if ((pf != a && pf != b) || dstBmp->PixelFormat() != pf) return false;
  return srcBmp->Width() == dstBmp->Width() && srcBmp->Height() == dstBmp->Height();
}

bool Accepted32(const TBitmap* s, const TBitmap* d) {
  return PairAccepted(s, d, TPixelFormat::RGBA, TPixelFormat::BGRA);
}
bool Accepted24(const TBitmap* s, const TBitmap* d) {
  return PairAccepted(s, d, TPixelFormat::BGR, TPixelFormat::BGR);
}
bool Accepted8(const TBitmap* s, const TBitmap* d) {
  return PairAccepted(s, d, TPixelFormat::A, TPixelFormat::A);
}

// The entry point's own checks, before it dispatches on the family.
bool EntryAccepted(const TBitmap* srcBmp, const TBitmap* dstBmp) {
  if (TRastQueryer::IsEmpty_TBitmap(srcBmp) || TRastQueryer::IsEmpty_TBitmap(dstBmp)) return false;
  return srcBmp->PixelFormat() == dstBmp->PixelFormat() && srcBmp->Width() == dstBmp->Width() &&
         srcBmp->Height() == dstBmp->Height();
}

// Maps both bitmaps read-write into the two tables, runs the row routine and then, whatever it
// returned, empties the tables and unmaps the source and then the destination. A mapping that
// fails leaves its table empty, which the row routine refuses.
template <class Table, class Create, class Free, class Run>
bool RunMapped(TBitmap* srcBmp, TBitmap* dstBmp, Table& srcRows, Table& dstRows, Create create, Free free,
               Run run) {
  const TRastManager& manager = RastManager();
  TBitmapData srcData{};
  TBitmapData dstData{};
  (manager.*create)(srcBmp, srcRows, srcData, TMapAccess::ReadWrite);
  (manager.*create)(dstBmp, dstRows, dstData, TMapAccess::ReadWrite);
  const bool result = run();
  (manager.*free)(srcRows);
  (manager.*free)(dstRows);
  srcBmp->Unmap(srcData);
  dstBmp->Unmap(dstData);
  return result;
}

// The _01 forms write into nBmp, a copy of dstBmp. nBmp may not be the source (the copy would
// overwrite the frame being compared) nor the destination (which must stay as it was). The bitmap
// checks run before the copy, so those refusals leave nBmp as it was too.
bool PrepareCopy(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp, bool accepted, const TRect* pValidRect) {
  if (nBmp == nullptr || dstBmp == nullptr || nBmp == srcBmp || nBmp == dstBmp || !accepted) return false;
  if (dstBmp->Width() <= 0 || dstBmp->Height() <= 0) return false;  // nothing to map
  if (dstBmp->Width() > kMaxRowPixels) return false;                // the row routine refuses it
  // A rectangle the difference would refuse is refused before the copy is made: a refusal leaves
  // all three bitmaps as they were.
  Region region;
  if (!DifferenceRegion(dstBmp->Width(), dstBmp->Height(), pValidRect, region)) return false;
  nBmp->Assign(*dstBmp);
  return true;
}

}  // namespace

namespace qx::scalar {

uint32_t DifferenceRow32(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p) {
  // The packed tolerance has the byte order of a TAlphaColor.
  const uint8_t tolB = BlueOf(p.tolerance);
  const uint8_t tolG = GreenOf(p.tolerance);
  const uint8_t tolR = RedOf(p.tolerance);
  TBGR32 marker;
  std::memcpy(&marker, &p.marker, sizeof marker);
  uint32_t changed = 0;
  for (int x = 0; x < n; ++x) {
    if (ChannelsChanged(s[x].rgbRed, s[x].rgbGreen, s[x].rgbBlue, d[x].rgbRed, d[x].rgbGreen, d[x].rgbBlue,
                        tolR, tolG, tolB)) {
      ++changed;
      if (p.hasMarker) d[x] = marker;
    } else {
      d[x] = kOpaqueBlackBGR32;
    }
  }
  return changed;
}

const DifferenceKernels kDifferenceKernels{DifferenceRow32};

}  // namespace qx::scalar

// --- entry point and family routines ----------------------------------------------------------------

bool TRastProcessor::Difference_TBitmap(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls, uint8_t tolR,
                                        uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                                        const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!EntryAccepted(srcBmp, dstBmp)) return false;
  switch (RastFamilyOf(srcBmp->PixelFormat())) {
    case TRastFamily::Bits24:
      return Difference_TBitmap24(srcBmp, dstBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
    case TRastFamily::Bits32:
      return Difference_TBitmap32(srcBmp, dstBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
    case TRastFamily::Bits8:
      return Difference_TBitmap8(srcBmp, dstBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
    case TRastFamily::None:
      break;
  }
  return false;
}

bool TRastProcessor::Difference_TBitmap32(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls,
                                          uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                          const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!Accepted32(srcBmp, dstBmp)) return false;
  RastScratch& scratch = ThreadRastScratch();
  return RunMapped(srcBmp, dstBmp, scratch.bgr32[0], scratch.bgr32[1],
                   &TRastManager::CreateBGR32Scanlines_TBitmap, &TRastManager::FreeBGR32Scanlines, [&] {
                     return Difference_Scanline32(scratch.bgr32[0], scratch.bgr32[1], srcBmp->Width(),
                                                  srcBmp->Height(), aDifferPxls, tolR, tolG, tolB,
                                                  pDifferenceRGB, pValidRect);
                   });
}

bool TRastProcessor::Difference_TBitmap24(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls,
                                          uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                          const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!Accepted24(srcBmp, dstBmp)) return false;
  RastScratch& scratch = ThreadRastScratch();
  return RunMapped(srcBmp, dstBmp, scratch.bgr24[0], scratch.bgr24[1],
                   &TRastManager::CreateBGR24Scanlines_TBitmap, &TRastManager::FreeBGR24Scanlines, [&] {
                     return Difference_Scanline24(scratch.bgr24[0], scratch.bgr24[1], srcBmp->Width(),
                                                  srcBmp->Height(), aDifferPxls, tolR, tolG, tolB,
                                                  pDifferenceRGB, pValidRect);
                   });
}

bool TRastProcessor::Difference_TBitmap8(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls,
                                         uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                         const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!Accepted8(srcBmp, dstBmp)) return false;
  // Our bitmaps carry no palette and the palette query leaves a table as it was given, so both
  // tables start as the grey ramp: an A bitmap is compared as 8-bit grey levels.
  TColorTable srcTable;
  TColorTable dstTable;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    srcTable[i] = TRGBQuad{v, v, v, 255};
  }
  dstTable = srcTable;
  RastScratch& scratch = ThreadRastScratch();
  return RunMapped(srcBmp, dstBmp, scratch.rgb8[0], scratch.rgb8[1],
                   &TRastManager::CreateRGB8Scanlines_TBitmap, &TRastManager::FreeRGB8Scanlines, [&] {
                     int colorCount = 0;
                     RastManager().GetTColorTable(srcBmp->Handle(), srcTable, colorCount);
                     RastManager().GetTColorTable(dstBmp->Handle(), dstTable, colorCount);
                     return Difference_Scanline8(scratch.rgb8[0], scratch.rgb8[1], srcBmp->Width(),
                                                 srcBmp->Height(), aDifferPxls, srcTable, dstTable, tolR,
                                                 tolG, tolB, pDifferenceRGB, pValidRect);
                   });
}

// --- the _01 forms -----------------------------------------------------------------------------------

bool TRastProcessor::Difference_TBitmap01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp,
                                          uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                          const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  const bool accepted =
      EntryAccepted(srcBmp, dstBmp) &&
      (Accepted32(srcBmp, dstBmp) || Accepted24(srcBmp, dstBmp) || Accepted8(srcBmp, dstBmp));
  if (!PrepareCopy(srcBmp, dstBmp, nBmp, accepted, pValidRect)) return false;
  return Difference_TBitmap(srcBmp, nBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
}

bool TRastProcessor::Difference_TBitmap24_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp,
                                             uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                             const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!PrepareCopy(srcBmp, dstBmp, nBmp, Accepted24(srcBmp, dstBmp), pValidRect)) return false;
  return Difference_TBitmap24(srcBmp, nBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
}

bool TRastProcessor::Difference_TBitmap32_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp,
                                             uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                             const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!PrepareCopy(srcBmp, dstBmp, nBmp, Accepted32(srcBmp, dstBmp), pValidRect)) return false;
  return Difference_TBitmap32(srcBmp, nBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
}

bool TRastProcessor::Difference_TBitmap8_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp,
                                            uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG, uint8_t tolB,
                                            const TAlphaColor* pDifferenceRGB, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!PrepareCopy(srcBmp, dstBmp, nBmp, Accepted8(srcBmp, dstBmp), pValidRect)) return false;
  return Difference_TBitmap8(srcBmp, nBmp, aDifferPxls, tolR, tolG, tolB, pDifferenceRGB, pValidRect);
}

// --- row routines ------------------------------------------------------------------------------------

bool TRastProcessor::Difference_Scanline32(const TPConstBGR32sArray& srcScanLines,
                                           const TPConstBGR32sArray& dstScanLines, int ImageWidth,
                                           int ImageHeight, uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG,
                                           uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                                           const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!RowTableUsable(srcScanLines, ImageWidth, ImageHeight) ||
      !RowTableUsable(dstScanLines, ImageWidth, ImageHeight))
    return false;
  if (ImageHeight <= 0) return true;
  Region region;
  if (!DifferenceRegion(ImageWidth, ImageHeight, pValidRect, region)) return false;

  TBGR32 marker{};
  if (pDifferenceRGB != nullptr) marker = TRastManager::TColorToTBGR32(*pDifferenceRGB);
  const qx::Difference32Params params{PackTolerance(tolR, tolG, tolB), PackBGR32(marker),
                                      pDifferenceRGB != nullptr};
  const qx::DifferenceKernels& kernels = ActiveDifferenceKernels();
  const int n = region.right - region.left + 1;

  uint32_t count = 0;
  for (int y = region.top; y <= region.bottom; ++y) {
    const TBGR32* s = srcScanLines[static_cast<size_t>(y)] + region.left;
    TBGR32* d = dstScanLines[static_cast<size_t>(y)] + region.left;
    count += kernels.row32(s, d, n, params);
  }
  aDifferPxls = count;
  return true;
}

bool TRastProcessor::Difference_Scanline24(const TPConstBGR24sArray& srcScanLines,
                                           const TPConstBGR24sArray& dstScanLines, int ImageWidth,
                                           int ImageHeight, uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG,
                                           uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                                           const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!RowTableUsable(srcScanLines, ImageWidth, ImageHeight) ||
      !RowTableUsable(dstScanLines, ImageWidth, ImageHeight))
    return false;
  if (ImageHeight <= 0) return true;
  Region region;
  if (!DifferenceRegion(ImageWidth, ImageHeight, pValidRect, region)) return false;

  TBGR24 marker{};
  if (pDifferenceRGB != nullptr) marker = TRastManager::TColorToTBGR24(*pDifferenceRGB);
  uint32_t count = 0;
  for (int y = region.top; y <= region.bottom; ++y) {
    const TBGR24* s = srcScanLines[static_cast<size_t>(y)];
    TBGR24* d = dstScanLines[static_cast<size_t>(y)];
    for (int x = region.left; x <= region.right; ++x) {
      if (ChannelsChanged(s[x].R, s[x].G, s[x].B, d[x].R, d[x].G, d[x].B, tolR, tolG, tolB)) {
        ++count;
        if (pDifferenceRGB != nullptr) d[x] = marker;
      } else {
        d[x] = kBlackBGR24;
      }
    }
  }
  aDifferPxls = count;
  return true;
}

bool TRastProcessor::Difference_Scanline8(
    const TPConstRGB8sArray& srcScanLines, const TPConstRGB8sArray& dstScanLines, int ImageWidth,
    int ImageHeight, uint32_t& aDifferPxls, const TColorTable& srcColorTable,
    const TColorTable& dstColorTable, uint8_t tolR, uint8_t tolG, uint8_t tolB,
    const TAlphaColor* /*pDifferenceRGB: 8-bit changes are only counted*/, const TRect* pValidRect) {
  aDifferPxls = 0;
  if (!RowTableUsable(srcScanLines, ImageWidth, ImageHeight) ||
      !RowTableUsable(dstScanLines, ImageWidth, ImageHeight))
    return false;
  if (ImageHeight <= 0) return true;
  Region region;
  if (!DifferenceRegion(ImageWidth, ImageHeight, pValidRect, region)) return false;

  uint32_t count = 0;
  for (int y = region.top; y <= region.bottom; ++y) {
    const uint8_t* s = srcScanLines[static_cast<size_t>(y)];
    uint8_t* d = dstScanLines[static_cast<size_t>(y)];
    for (int x = region.left; x <= region.right; ++x) {
      const TRGBQuad& sc = srcColorTable[s[x]];
      const TRGBQuad& dc = dstColorTable[d[x]];
      if (ChannelsChanged(sc.rgbRed, sc.rgbGreen, sc.rgbBlue, dc.rgbRed, dc.rgbGreen, dc.rgbBlue, tolR, tolG,
                          tolB))
        ++count;
      else
        d[x] = 0;
    }
  }
  aDifferPxls = count;
  return true;
}
