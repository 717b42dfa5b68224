// TRastPainter: fills a bitmap with one colour and paints one bitmap (the image) onto another (the
// canvas) through a TRastView: every canvas pixel of the paint range takes the image pixel the view
// maps it to, nearest neighbour. An optional TImageTransform places the image rotated, mirrored,
// scaled or shifted. The alpha-blended paints mix the mapped image pixel into the canvas pixel with a
// constant alpha, the image's alpha channel or an alpha bitmap, skipping an optional transparent
// colour. One shared instance per process; not re-entrant (the column tables and row tables are
// shared by all paints).
//
// Bytes per pixel: the painter works with the true size of a pixel in memory. A format-aware entry
// point (PaintTBitmap, PaintScan0_A, the TScan0Param forms, PaintTBitmap_AlphaBlend) never lets a
// worker step through a bitmap with more bytes per pixel than its storage holds: an `A` image is
// painted with 1 byte per pixel (copied as one byte onto an `A` canvas, through the colour table onto
// a 24-bit canvas), and an `L` bitmap is a 1-bit image (0 bytes per pixel for the 1-bit workers),
// whatever the library's bytes-per-pixel table reports for them.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "rast/RastTypeDefine.h"
#include "rast/RastView.h"

// An internal check of the painter failed; what() is the check's message. The painter raises it
// before it paints anything.
struct ERastAssertion : std::runtime_error {
  explicit ERastAssertion(const std::string& message) : std::runtime_error(message) {}
  // The unit that raised it.
  static const char* Unit() { return "RastPaint"; }
};

// Entry [i][j] = i * j / 255 rounded to the nearest integer. Built when the program loads and only
// read afterwards.
using TAlphaMulTable = std::array<std::array<uint8_t, 256>, 256>;
extern const TAlphaMulTable AlphaMulTable;

// Blend of the first three bytes (blue, green, red) of a canvas pixel with an image pixel:
// c = T[s][a] + T[c][255 - a] per channel. A fourth canvas byte is never changed. The forms with a
// transparent colour leave the canvas pixel alone when the image pixel's blue, green and red equal
// the transparent colour's (a fourth image byte is ignored).
void BlendBGR(TBGR24& aCnv, const TBGR24& aImg, uint8_t aAlpha);
void BlendBGR(TBGR24& aCnv, const TBGR24& aImg, uint8_t aAlpha, const TBGR24& aTransparentColor);
// The image pixel as a 32-bit value whose low three bytes are blue, green, red (4-byte canvases).
void BlendBGR(TBGR32& aCnv, uint32_t aImg, uint8_t aAlpha);
void BlendBGR(TBGR32& aCnv, uint32_t aImg, uint8_t aAlpha, const TBGR24& aTransparentColor);

class TAbstractRastPainter {
 public:
  virtual ~TAbstractRastPainter() = default;
};

// The painter's reusable coordinate tables. They grow on demand and are never shrunk by a paint, so
// a warmed-up paint allocates nothing; every paint overwrites the entries it reads.
struct TRastPaintTables {
  std::vector<int32_t> Columns;  // real column of a canvas column, indexed from the span's first column
  std::vector<int32_t> Rows;     // real row of a canvas row (rotated workers), likewise
  std::vector<double> RealX;     // real x before the inverse image rotation (transformed workers)
  std::vector<uint32_t> Pixels;  // one gathered image row (blending)
};

class TRastPainter : public TAbstractRastPainter {
 public:
  TRastPainter();
  ~TRastPainter() override;
  TRastPainter(const TRastPainter&) = delete;
  TRastPainter& operator=(const TRastPainter&) = delete;

  // Row tables of the blending workers.
  TPConstBGR32sArray FPImgLines32;
  TPConstBGR24sArray FPImgLines24;
  TPConstBGR24sArray FPAlphaLines24;
  TPConstRGB8sArray FPImgLines8;
  // True after construction: a transform handed to PaintScan0 or PaintScan0_AlphaBlend is first
  // folded into the view.
  bool FMerge_View_Transform = true;

  // Empties the 8-bit and both 24-bit row tables and releases their storage.
  void ReturnMemory();

  // --- fills ------------------------------------------------------------------------------------
  // The whole bitmap, or the inclusive rectangle (ordered, then clamped to the bitmap).
  void FillTBitmap(TBitmap* aBmp, TAlphaColor aColor, const TRect* pFillRect = nullptr);
  // Each pixel takes the first cnvBytesPerPixel bytes of the colour in memory order (blue, green,
  // red, alpha). Pixels wider than 4 bytes take the four colour bytes followed by zeros. Rows are
  // counted from CnvScan0 whatever the orientation.
  void FillScan0(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, TAlphaColor aColor,
                 int32_t cnvBytesPerPixel, const TRect* pFillRect);
  // FillScan0 with the record's mapping and the bitmap's size (a 1-bit `L` record gets the 1-bit fill).
  void FillScan0_TScan0Param(TBitmap* cnvBmp, const TScan0Param& cnvScan0Param, TAlphaColor aColor,
                             const TRect* pFillRect);
  // 1-bit memory: 0 bits for exactly opaque black ($FF000000), 1 bits for any other colour.
  void FillScan0_1Bit(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                      TAlphaColor aColor, const TRect* pFillRect);

  // --- mapped paints ----------------------------------------------------------------------------
  void PaintTBitmap(PImageTransform pImgTransform, const TRastView& aView, TBitmap* CnvBmp, TBitmap* ImgBmp);
  // FillTBitmap(CnvBmp, aColor, nullptr) followed by PaintTBitmap(nullptr, aView, CnvBmp, ImgBmp), with
  // the same result byte for byte, in one pass where it can: a 4-byte image (RGBA or BGRA) through a
  // view neither rotated nor mirrored onto a 4-byte canvas, the fit the application paints every
  // frame, writes each canvas row once (the colour around the painted columns and on the rows the
  // picture does not reach, the mapped pixels inside). Every other case fills and then paints.
  void PaintTBitmapOnColor(const TRastView& aView, TBitmap* CnvBmp, TBitmap* ImgBmp, TAlphaColor aColor);
  // PaintTBitmapOnColor(aView, CnvBmp, ImgBmp, aColor) followed by PaintTBitmap_AlphaBlend(nullptr,
  // aView, CnvBmp, OverBmp, nullptr, &aAlpha, &t), t being aColor's blue, green and red, with the same
  // result byte for byte (an assertion failure of the blend included). One pass where the one-pass
  // paint takes the case and OverBmp is a 4-byte image of ImgBmp's size: the picture with the
  // overlay blended over it; otherwise the two calls.
  void PaintTBitmapOnColorBlended(const TRastView& aView, TBitmap* CnvBmp, TBitmap* ImgBmp, TBitmap* OverBmp,
                                  uint8_t aAlpha, TAlphaColor aColor);
  // Chooses the paint by the two pixel formats.
  void PaintScan0_A(PImageTransform pImgTransform, const TRastView& aView, TBitmap* cnvBmp, TBitmap* imgBmp,
                    void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                    TPixelFormat cnvPxlFormat, void* ImgScan0, int32_t ImgRowBytes, int32_t ImgWidth,
                    int32_t ImgHeight, TPixelFormat imgPxlFormat, int32_t cnvBytesPerPixel,
                    int32_t imgBytesPerPixel, bool cnvDIBUpWard, bool ImgDIBUpWard);
  void PaintScan0_TScan0Param(PImageTransform pImgTransform, const TRastView& aView, TBitmap* cnvBmp,
                              TBitmap* imgBmp, const TScan0Param& cnvScan0Param,
                              const TScan0Param& imgScan0Param);
  // Byte copy: each painted canvas pixel takes the first cnvBytesPerPixel bytes of its image pixel.
  // A canvas pixel wider than the image pixel is never painted (it would read past the pixel).
  void PaintScan0(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0, int32_t cnvRowBytes,
                  int32_t CnvWidth, int32_t CnvHeight, void* ImgScan0, int32_t ImgRowBytes, int32_t ImgWidth,
                  int32_t ImgHeight, int32_t cnvBytesPerPixel, int32_t imgBytesPerPixel, bool cnvDIBUpWard,
                  bool ImgDIBUpWard);
  // A 1-bit image (most significant bit first). CnvBytesPerPixel 0 is a 1-bit canvas; 1 byte takes
  // 255 or 0; wider canvases take 0,0,0,0 (set) or 255,255,255,127 (clear), at most those 4 bytes.
  void PaintScan0_1Bit(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0,
                       int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, int32_t CnvBytesPerPixel,
                       void* ImgScan0, int32_t ImgRowBytes, int32_t ImgWidth, int32_t ImgHeight,
                       bool cnvDIBUpWard, bool ImgDIBUpWard);
  // An 8-bit indexed image (exactly 1 byte per pixel) onto a canvas of 3 or more bytes per pixel:
  // the first cnvBytesPerPixel bytes (at most 4) of the colour table entry.
  void PaintScan0_TColorTable(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0,
                              int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, void* ImgScan0,
                              int32_t ImgRowBytes, int32_t ImgWidth, int32_t ImgHeight,
                              const TColorTable& ImgColorTable, int32_t cnvBytesPerPixel,
                              int32_t imgBytesPerPixel, bool cnvDIBUpWard, bool ImgDIBUpWard);

  // --- alpha-blended paints ---------------------------------------------------------------------
  // pAlphaValue nil counts as 255; pTransparentColor nil skips nothing; AlphaBmp nil for none. Raises
  // ERastAssertion (after unmapping everything, with nothing painted) for an image wider than
  // 5,000,000 pixels.
  void PaintTBitmap_AlphaBlend(PImageTransform pImgTransform, const TRastView& aView, TBitmap* CnvBmp,
                               TBitmap* ImgBmp, TBitmap* AlphaBmp, const uint8_t* pAlphaValue,
                               const TBGR24* pTransparentColor);
  // Image bytes per pixel 0 is a 1-bit image, 1 an indexed image (pImgColorTable). The alpha bitmap
  // (AlphaScan0 nil for none) has the image's size and orientation; it is read with its own pixel
  // size when alphaBytesPerPixel is 3 or 4. Raises ERastAssertion for an alpha bitmap whose size
  // differs from the image's and for an image or alpha bitmap wider than 5,000,000 pixels.
  void PaintScan0_AlphaBlend(PImageTransform pImgTransform, const TRastView& aView, void* CnvScan0,
                             int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, void* ImgScan0,
                             int32_t ImgRowBytes, int32_t ImgWidth, int32_t ImgHeight, void* AlphaScan0,
                             int32_t AlphaRowBytes, int32_t AlphaWidth, int32_t AlphaHeight,
                             const uint8_t* pImgAlpha, const TBGR24* pTransparentColor,
                             int32_t cnvBytesPerPixel, int32_t imgBytesPerPixel, int32_t alphaBytesPerPixel,
                             bool cnvDIBUpward, bool imgDIBUpward, const TColorTable* pImgColorTable);

 private:
  TRastPaintTables FTables;
  TPConstBGR32sArray FPAlphaLines32;  // a 4-byte alpha bitmap on the 4-byte canvas path
};

// The process-wide instance.
TRastPainter& RastPainter();

// FillScan0 and PaintScan0_A on the single painter instance.
void FillScan0_A(void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight, TAlphaColor aColor,
                 int32_t cnvBytesPerPixel, const TRect* pFillRect);
void PaintScan0_A(PImageTransform pImgTransform, const TRastView& aView, TBitmap* cnvBmp, TBitmap* imgBmp,
                  void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth, int32_t CnvHeight,
                  TPixelFormat cnvPxlFormat, void* ImgScan0, int32_t ImgRowBytes, int32_t ImgWidth,
                  int32_t ImgHeight, TPixelFormat imgPxlFormat, int32_t cnvBytesPerPixel,
                  int32_t imgBytesPerPixel, bool cnvDIBUpWard, bool ImgDIBUpWard);
