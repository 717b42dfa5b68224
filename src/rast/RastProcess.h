// TRastProcessor: the image operations of the raster library. Each family comes as an entry point
// that checks the bitmap and dispatches on its pixel-format family (_TBitmap), one routine per
// family that maps the bitmap and builds its row table (_TBitmap24/_TBitmap32/_TBitmap8), and the
// row routines that do the pixel work (_Scanline24/_Scanline32/_Scanline8). Every routine returns
// false on refusal and then leaves its bitmaps byte for byte as they were.
//
// Row routines refuse a null (empty) row table, one with fewer entries than ImageHeight, and an
// ImageWidth above kMaxRowPixels. The routines of the 32-bit family use SSE2 or AVX2 (see
// platform/Simd.h) with results identical to the scalar code.
#pragma once

#include <cstdint>

#include "rast/RastTypeDefine.h"

class TAbstractRastProcessor {
 public:
  virtual ~TAbstractRastProcessor() = default;
};

class TRastProcessor : public TAbstractRastProcessor {
 public:
  // --- frame difference ------------------------------------------------------------------------
  // Compares srcBmp (read only) with dstBmp and overwrites dstBmp with the difference image: a
  // changed pixel (any of red, green, blue differing by more than its tolerance) becomes the marker
  // (when pDifferenceRGB is given; else it is left as it was), an unchanged one becomes black.
  // aDifferPxls receives the number of changed pixels (0 on refusal). pValidRect, when given,
  // restricts the work to its intersection with the image (Right and Bottom inclusive).
  bool Difference_TBitmap(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls, uint8_t tolR, uint8_t tolG,
                          uint8_t tolB, const TAlphaColor* pDifferenceRGB, const TRect* pValidRect);
  bool Difference_TBitmap24(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls, uint8_t tolR,
                            uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                            const TRect* pValidRect);
  bool Difference_TBitmap32(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls, uint8_t tolR,
                            uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                            const TRect* pValidRect);
  bool Difference_TBitmap8(TBitmap* srcBmp, TBitmap* dstBmp, uint32_t& aDifferPxls, uint8_t tolR,
                           uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                           const TRect* pValidRect);
  bool Difference_Scanline24(const TPConstBGR24sArray& srcScanLines, const TPConstBGR24sArray& dstScanLines,
                             int ImageWidth, int ImageHeight, uint32_t& aDifferPxls, uint8_t tolR,
                             uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                             const TRect* pValidRect);
  bool Difference_Scanline32(const TPConstBGR32sArray& srcScanLines, const TPConstBGR32sArray& dstScanLines,
                             int ImageWidth, int ImageHeight, uint32_t& aDifferPxls, uint8_t tolR,
                             uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                             const TRect* pValidRect);
  bool Difference_Scanline8(const TPConstRGB8sArray& srcScanLines, const TPConstRGB8sArray& dstScanLines,
                            int ImageWidth, int ImageHeight, uint32_t& aDifferPxls,
                            const TColorTable& srcColorTable, const TColorTable& dstColorTable, uint8_t tolR,
                            uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                            const TRect* pValidRect);
  // The _01 forms leave dstBmp as it is: nBmp takes a copy of dstBmp and receives the difference.
  bool Difference_TBitmap01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp, uint32_t& aDifferPxls,
                            uint8_t tolR, uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                            const TRect* pValidRect);
  bool Difference_TBitmap24_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp, uint32_t& aDifferPxls,
                               uint8_t tolR, uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                               const TRect* pValidRect);
  bool Difference_TBitmap32_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp, uint32_t& aDifferPxls,
                               uint8_t tolR, uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                               const TRect* pValidRect);
  bool Difference_TBitmap8_01(TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* nBmp, uint32_t& aDifferPxls,
                              uint8_t tolR, uint8_t tolG, uint8_t tolB, const TAlphaColor* pDifferenceRGB,
                              const TRect* pValidRect);

  // --- dilation and erosion (3 x 3, in place, aCount passes; below 1 counts as 1) ----------------
  bool Dilation_TBitmap(TBitmap* aBmp, int aCount);
  bool Dilation_TBitmap24(TBitmap* aBmp, int aCount);
  bool Dilation_TBitmap32(TBitmap* aBmp, int aCount);
  bool Dilation_TBitmap8(TBitmap* aBmp, int aCount);
  bool Erosion_TBitmap(TBitmap* aBmp, int aCount);
  bool Erosion_TBitmap24(TBitmap* aBmp, int aCount);
  bool Erosion_TBitmap32(TBitmap* aBmp, int aCount);
  bool Erosion_TBitmap8(TBitmap* aBmp, int aCount);
  // One pass each.
  bool Dilation_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight);
  bool Dilation_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight);
  bool Dilation_Scanline8(const TPConstRGB8sArray& aScanLines, int ImageWidth, int ImageHeight);
  bool Erosion_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight);
  bool Erosion_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight);
  bool Erosion_Scanline8(const TPConstRGB8sArray& aScanLines, int ImageWidth, int ImageHeight);

  // --- colour extraction: keep pixels strictly inside the window around (aR, aG, aB) -------------
  bool ExtractRGB_TBitmap(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG,
                          uint8_t tolB);
  bool ExtractRGB_TBitmap24(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG,
                            uint8_t tolB);
  bool ExtractRGB_TBitmap32(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG,
                            uint8_t tolB);
  bool ExtractRGB_TBitmap8(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG,
                           uint8_t tolB);
  bool ExtractRGB_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight,
                             uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG, uint8_t tolB);
  bool ExtractRGB_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight,
                             uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG, uint8_t tolB);
  bool ExtractRGB_TColorTable(TColorTable& aColorTable, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                              uint8_t tolG, uint8_t tolB);

  // --- add a signed amount to each colour channel, clamped to 0..255 -----------------------------
  bool AddRGB_TBitmap(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB);
  bool AddRGB_TBitmap24(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB);
  bool AddRGB_TBitmap32(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB);
  bool AddRGB_TBitmap8(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB);
  bool AddRGB_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight, int16_t dR,
                         int16_t dG, int16_t dB);
  bool AddRGB_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight, int16_t dR,
                         int16_t dG, int16_t dB);
  bool AddRGB_TColorTable(TColorTable& aColorTable, int16_t dR, int16_t dG, int16_t dB);

  // --- brightness: AddRGB with the same amount, limited to -255..255, on all three channels ------
  bool Brightness_TBitmap(TBitmap* aBmp, int16_t incDecValue);
  bool Brightness_TBitmap24(TBitmap* aBmp, int16_t incDecValue);
  bool Brightness_TBitmap32(TBitmap* aBmp, int16_t incDecValue);
  bool Brightness_TBitmap8(TBitmap* aBmp, int16_t incDecValue);
  bool Brightness_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight,
                             int16_t incDecValue);
  bool Brightness_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight,
                             int16_t incDecValue);
  bool Brightness_TColorTable(TColorTable& aColorTable, int16_t incDecValue);
};

TRastProcessor& RastProcessor();
