// Row tables, colour tables and the enumerations of the raster library; the pixel records are in
// RastPixel.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"
#include "rast/RastPixel.h"

// Entry i is the colour of index i.
struct TColorTable {
  TRGBQuad Entries[256];
  TRGBQuad& operator[](int i) { return Entries[i]; }
  const TRGBQuad& operator[](int i) const { return Entries[i]; }
};
static_assert(sizeof(TColorTable) == 1024);

// No row may hold more pixels than this; every row routine refuses a wider ImageWidth.
constexpr int kMaxRowPixels = 5000000;

// A row is reached through a pointer to its first pixel.
using PConstBGR24s = TBGR24*;
using PConstBGR32s = TBGR32*;
using PConstRGB8s = uint8_t*;

// Row tables: entry i points at image row i (row 0 is the top row). A table never owns pixels.
// A table with no entries is the "null" table that row routines refuse. Freeing a table empties it
// but keeps its storage, so building it again for the next frame allocates nothing.
using TPConstBGR24sArray = std::vector<PConstBGR24s>;
using TPConstBGR32sArray = std::vector<PConstBGR32s>;
using TPConstRGB8sArray = std::vector<PConstRGB8s>;

// Description of a mapped bitmap.
struct TScan0Param {
  TBitmap* spBmp = nullptr;
  TPixelFormat spPxlFormat = TPixelFormat::None;
  uint8_t* spScan0 = nullptr;
  int32_t spRowBytes = 0;
  int32_t spBytesPerPixel = 0;
  int32_t spBitsPerPixel = 0;
  int32_t spDIBUpWard = 0;  // a 32-bit boolean; always false for our bitmaps (stored top-down)
  TBitmapData spBitData{};
};

// Fixed colours of the image operations.
constexpr TBGR24 kBlackBGR24{0, 0, 0};
constexpr TBGR32 kOpaqueBlackBGR32{0, 0, 0, 255};  // the 32-bit value $FF000000
constexpr TRGBQuad kColorTableBlack{0, 0, 0, 255};

enum class TEroDilationMode { edErosion, edDilation };

enum class TRGBChannel { chRed, chGreen, chBlue };
enum class TGrayScaleMethod { gsRGB, gsHSV };
enum class TColorSegmentMode { csRgbTol, csSqrRgbTol };
enum class TLogicMode { lmOr, lmAnd, lmXor, lmNot };
enum class TMeanMedianMode { mmMean, mmMedian, mmMin, mmMax };
enum class TImageProcessMode {
  ipNone,
  ipFilterBox,
  ipGray,
  ipSetRGB,
  ipColorLevel,
  ipBriCtrSat,
  ipReduceColor,
  ipMeanMedian,
  ipPixel,
  ipEroDilation,
  ipInvert,
  ipBlur,
  ipSFX,
  ipDifference,
  ipDetectSkin,
  ipFillHole,
  ipPixelFormat,
  ipRgbSegment,
  ipAlphaValue,
};

// The pixel-format families of the image operations.
enum class TRastFamily { None, Bits24, Bits32, Bits8 };

constexpr TRastFamily RastFamilyOf(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::RGB:
    case TPixelFormat::BGR:
      return TRastFamily::Bits24;
    case TPixelFormat::RGBA:
    case TPixelFormat::BGRA:
      return TRastFamily::Bits32;
    case TPixelFormat::A:
      return TRastFamily::Bits8;
    default:
      return TRastFamily::None;
  }
}
