// TRastManager: row tables over mapped bitmaps or plain buffers, colour tables, colour conversions
// and the RGB/HSV conversions of the raster library. One shared instance per process.
#pragma once

#include <cstdint>

#include "geometry/M2d.h"
#include "rast/RastTypeDefine.h"

class TAbstractRastManager {
 public:
  virtual ~TAbstractRastManager() = default;
};

class TRastManager : public TAbstractRastManager {
 public:
  // --- row tables -------------------------------------------------------------------------------
  // Entry i = ImgScan0 + i * ImgRowBytes (top-down), or counted from the last row in memory when
  // ImgDIBUpWard. The table grows to ImgHeight entries and is never shrunk here.
  void CreateBGR24Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                            TPConstBGR24sArray& aScanLines) const;
  bool CreateBGR32Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                            TPConstBGR32sArray& aScanLines) const;
  void CreateRGB8Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                           TPConstRGB8sArray& aScanLines) const;

  // Map a bitmap of the family and build its table. On success the bitmap stays mapped: the caller
  // unmaps it with aBitData. On refusal the table is empty and nothing is mapped.
  bool CreateBGR24Scanlines_TBitmap(TBitmap* aBmp, TPConstBGR24sArray& aScanLines, TBitmapData& aBitData,
                                    TMapAccess aReadWrite) const;
  bool CreateBGR32Scanlines_TBitmap(TBitmap* aBmp, TPConstBGR32sArray& aScanLines, TBitmapData& aBitData,
                                    TMapAccess aReadWrite) const;
  bool CreateRGB8Scanlines_TBitmap(TBitmap* aBmp, TPConstRGB8sArray& aScanLines, TBitmapData& aBitData,
                                   TMapAccess aReadWrite) const;

  // Empty the table (its storage is kept for the next build).
  void FreeBGR24Scanlines(TPConstBGR24sArray& aScanLines) const { aScanLines.clear(); }
  void FreeBGR32Scanlines(TPConstBGR32sArray& aScanLines) const { aScanLines.clear(); }
  void FreeRGB8Scanlines(TPConstRGB8sArray& aScanLines) const { aScanLines.clear(); }

  // Maps the bitmap and reports row 0, the pitch and the bits per pixel. False for an absent bitmap
  // or one with a side of 0; true with ImgScan0 null when a bitmap with pixels could not be mapped.
  bool GetTBitmapScan0Data(TBitmap* aBmp, uint8_t*& ImgScan0, int& ImgRowBytes, int& aBitsPerPixel,
                           bool& ImgDIBUpWard, TBitmapData& aBitData, TMapAccess aReadWrite) const;
  bool GetTBitmapScan0Param(TBitmap* aBmp, TScan0Param& aScan0Param) const;

  // The toolkit keeps no palettes: the query leaves the table as the caller filled it and reports
  // 256 colours, and writing a table back does nothing.
  void GetTColorTable(uint32_t aCanvasHandle, TColorTable& aColorTable, int& aColorCount) const;
  void AssignPalette_TColorTable(TBitmap* aBmp, const TColorTable& aColorTable) const;

  // --- colour conversions (byte n counts from the lowest byte) ----------------------------------
  static uint32_t TColorToIntTBGR24(TAlphaColor aColor) { return aColor; }
  static void TColorToRGB(TAlphaColor aColor, uint8_t& aR, uint8_t& aG, uint8_t& aB);
  static TBGR24 TColorToTBGR24(TAlphaColor aColor);
  static TBGR32 TColorToTBGR32(TAlphaColor aColor);
  static TRGBQuad TColorToTRGBQuad(TAlphaColor aColor);
  static TAlphaColor TBGR24ToTColor(const TBGR24& aBGR24);
  static TAlphaColor TBGR32ToTColor(const TBGR32& aBGR32);
  static uint32_t TBGR24ToInteger(const TBGR24& aBGR24);
  static uint32_t TBGR32ToInteger(const TBGR32& aBGR32);
  static TBGR24 IntegerToTBGR24(uint32_t aColor);
  static TBGR32 IntegerToTBGR32(uint32_t aColor);
  static void RGBToTBGR24(uint8_t r, uint8_t g, uint8_t b, TBGR24& aBGR24);
  static void RGBToTColor(uint8_t r, uint8_t g, uint8_t b, TAlphaColor& aColor);
  static void TRGBQuadToTColor(const TRGBQuad& rgbquad, TAlphaColor& aColor);
  static void TRGBQuadToTBGr24(const TRGBQuad& rgbquad, TBGR24& bgr24);

  // --- HSV: hue in degrees 0..359, saturation and value on 0..255 --------------------------------
  static void ColorRGB2HSV(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint8_t& S, uint8_t& V);
  static void ColorRGB2HS(uint8_t R, uint8_t G, uint8_t B, uint8_t V, uint16_t& H, uint8_t& S);
  static void ColorHSV2RGB(uint16_t H, uint8_t S, uint8_t V, uint8_t& R, uint8_t& G, uint8_t& B);
  static void Regular_HSV(uint16_t& h, uint8_t s, uint8_t v);
};

// The process-wide instance.
TRastManager& RastManager();
