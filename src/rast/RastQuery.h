// TRastQueryer: row sizes, emptiness of a bitmap, the raster library's bytes-per-pixel table and
// pixel comparisons. One shared instance per process.
#pragma once

#include <cstdint>

#include "rast/RastTypeDefine.h"

class TAbstractRastQueryer {
 public:
  virtual ~TAbstractRastQueryer() = default;
};

class TRastQueryer : public TAbstractRastQueryer {
 public:
  // Bytes of a row of PixelsPerScanline pixels padded to Alignment bits (a power of two).
  static int32_t BytesPerScanline(int32_t PixelsPerScanline, int32_t BitsPerPixel, int32_t Alignment);

  // True for an absent bitmap or one whose width and height are both 0; one positive side is not
  // empty.
  static bool IsEmpty_TBitmap(const TBitmap* aBmp);
  static bool IsEmpty(const TBitmap* aBmp) { return IsEmpty_TBitmap(aBmp); }

  // The library's own table (not the storage size): RGB and BGR count 3, L/LA4/A count 8, ...
  // 0 for values outside the enumeration.
  static uint8_t GetPixelFormatBytes(TPixelFormat aPxlFmt);

  // Blue, green and red equal; the fourth byte of a 32-bit pixel is ignored.
  static bool IsEqual_TBGR24(const TBGR24& aBGR24, const TBGR24& bBGR24);
  static bool IsEqual_TBGR32(const TBGR32& aBGR32, const TBGR32& bBGR32);
  static bool IsEqual_TBGR24_32(const TBGR24& aBGR24, const TBGR32& bBGR32);
  // |delta| strictly below the tolerance in every channel; a tolerance of 0 never matches.
  static bool IsEqual_TBGR24_Tolerance(const TBGR24& aBGR24, const TBGR24& bBGR24, uint8_t tolR, uint8_t tolG,
                                       uint8_t tolB);
  static bool IsEqual_TBGR32_Tolerance(const TBGR32& aBGR32, const TBGR32& bBGR32, uint8_t tolR, uint8_t tolG,
                                       uint8_t tolB);
  // Squared RGB distance strictly below tolSqrRGB.
  static bool IsEqual_TBGR24_TolSquareRGB(const TBGR24& aBGR24, const TBGR24& bBGR24, int32_t tolSqrRGB);
  static bool IsEqual_TBGR32_TolSquareRGB(const TBGR32& aBGR32, const TBGR32& bBGR32, int32_t tolSqrRGB);
};

TRastQueryer& RastQueryer();
