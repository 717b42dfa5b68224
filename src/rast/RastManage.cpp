/*
 * Implements the shared raster manager: row-pointer tables over raw buffers or mapped bitmaps, a
 * palette interface that stores nothing, and byte-level colour and HSV conversions. A bitmap table
 * is built only after mapping the bitmap, and the bitmap stays mapped: the caller frees the table
 * and then unmaps with the TBitmapData it got back. The conversions are static and share no state.
 */
#include "rast/RastManage.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "geometry/M2d.h"
#include "platform/SingleInstance.h"
#include "rast/RastQuery.h"

// The holder is a function-local static, so the instance is made on the first call; the constant
// below makes that call during load.
TRastManager& RastManager() {
  static SingleInstanceHolder<TRastManager> holder;
  return *holder;
}

namespace {
// The instance exists from program load on, like every service object.
[[maybe_unused]] const bool kCreatedAtLoad = (RastManager(), true);

template <class Row, class Table>
void BuildTable(void* scan0, int rowBytes, int height, bool upward, Table& table) {
  // The table only grows; entries past height keep whatever they held. A height of 0 or less skips
  // both the resize and the loop.
  if (height > 0 && static_cast<int>(table.size()) < height) table.resize(static_cast<size_t>(height));
  auto* base = static_cast<uint8_t*>(scan0);
  for (int i = 0; i < height; ++i) {
    // Upward buffers are read in reverse: with height 3, entry 0 points at memory row 2 and entry
    // 2 at memory row 0.
    const int memRow = upward ? height - 1 - i : i;
    // The row offset is computed in ptrdiff_t so that row times pitch does not overflow int on
    // tall images.
    table[static_cast<size_t>(i)] = reinterpret_cast<Row>(base + static_cast<ptrdiff_t>(memRow) * rowBytes);
  }
}

template <class Row, class Table>
bool BuildTableForBitmap(TBitmap* bmp, Table& table, TBitmapData& data, TMapAccess access, bool formatOk) {
  // The table is cleared before any check, so every refusal leaves it empty, and the row routines
  // reject an empty table.
  table.clear();
  if (TRastQueryer::IsEmpty_TBitmap(bmp) || !formatOk) return false;
  data = TBitmapData{};
  if (!bmp->Map(access, data)) return false;
  // Mapped bitmaps are always laid out top-down here, so upward is false.
  BuildTable<Row>(data.Data, data.Pitch, bmp->Height(), false, table);
  return true;
}

}  // namespace

void TRastManager::CreateBGR24Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                                        TPConstBGR24sArray& aScanLines) const {
  BuildTable<PConstBGR24s>(ImgScan0, ImgRowBytes, ImgHeight, ImgDIBUpWard, aScanLines);
}

bool TRastManager::CreateBGR32Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                                        TPConstBGR32sArray& aScanLines) const {
  BuildTable<PConstBGR32s>(ImgScan0, ImgRowBytes, ImgHeight, ImgDIBUpWard, aScanLines);
  // Reports true whatever the input.
  return true;
}

void TRastManager::CreateRGB8Scanlines(void* ImgScan0, int ImgRowBytes, int ImgHeight, bool ImgDIBUpWard,
                                       TPConstRGB8sArray& aScanLines) const {
  BuildTable<PConstRGB8s>(ImgScan0, ImgRowBytes, ImgHeight, ImgDIBUpWard, aScanLines);
}

bool TRastManager::CreateBGR24Scanlines_TBitmap(TBitmap* aBmp, TPConstBGR24sArray& aScanLines,
                                                TBitmapData& aBitData, TMapAccess aReadWrite) const {
  // Only BGR: an RGB bitmap has its red and blue the other way round from TBGR24.
  const bool ok = aBmp != nullptr && aBmp->PixelFormat() == TPixelFormat::BGR;
  return BuildTableForBitmap<PConstBGR24s>(aBmp, aScanLines, aBitData, aReadWrite, ok);
}

bool TRastManager::CreateBGR32Scanlines_TBitmap(TBitmap* aBmp, TPConstBGR32sArray& aScanLines,
                                                TBitmapData& aBitData, TMapAccess aReadWrite) const {
  // Both 32-bit orders are accepted, and the bytes are read through TBGR32 as they lie in memory.
  const bool ok = aBmp != nullptr &&
                  (aBmp->PixelFormat() == TPixelFormat::RGBA || aBmp->PixelFormat() == TPixelFormat::BGRA);
  return BuildTableForBitmap<PConstBGR32s>(aBmp, aScanLines, aBitData, aReadWrite, ok);
}

bool TRastManager::CreateRGB8Scanlines_TBitmap(TBitmap* aBmp, TPConstRGB8sArray& aScanLines,
                                               TBitmapData& aBitData, TMapAccess aReadWrite) const {
  // Only the single-channel format A gets an 8-bit table.
  const bool ok = aBmp != nullptr && aBmp->PixelFormat() == TPixelFormat::A;
  return BuildTableForBitmap<PConstRGB8s>(aBmp, aScanLines, aBitData, aReadWrite, ok);
}

bool TRastManager::GetTBitmapScan0Data(TBitmap* aBmp, uint8_t*& ImgScan0, int& ImgRowBytes,
                                       int& aBitsPerPixel, bool& ImgDIBUpWard, TBitmapData& aBitData,
                                       TMapAccess aReadWrite) const {
  ImgScan0 = nullptr;
  ImgRowBytes = 0;
  aBitsPerPixel = 0;
  aBitData = TBitmapData{};
  if (aBmp == nullptr || aBmp->Width() <= 0 || aBmp->Height() <= 0) return false;
  if (!aBmp->Map(aReadWrite, aBitData)) return true;  // callers test ImgScan0
  // Bits come from the format's byte size; a 4-byte format gives 32.
  aBitsPerPixel = 8 * TRastQueryer::GetPixelFormatBytes(aBmp->PixelFormat());
  ImgRowBytes = aBitData.Pitch;
  ImgScan0 = aBitData.Data;
  // Mapped data is always top-down.
  ImgDIBUpWard = false;
  return true;
}

bool TRastManager::GetTBitmapScan0Param(TBitmap* aBmp, TScan0Param& aScan0Param) const {
  aScan0Param.spBmp = aBmp;
  aScan0Param.spPxlFormat = aBmp != nullptr ? aBmp->PixelFormat() : TPixelFormat::None;
  bool upward = false;
  const bool result =
      GetTBitmapScan0Data(aBmp, aScan0Param.spScan0, aScan0Param.spRowBytes, aScan0Param.spBitsPerPixel,
                          upward, aScan0Param.spBitData, TMapAccess::ReadWrite);
  aScan0Param.spDIBUpWard = upward ? 1 : 0;
  // For 32 bits this is 4; it is 0 when the bitmap was refused or could not be mapped.
  aScan0Param.spBytesPerPixel = aScan0Param.spBitsPerPixel / 8;
  return result;
}

void TRastManager::GetTColorTable(uint32_t /*aCanvasHandle*/, TColorTable& /*aColorTable*/,
                                  int& aColorCount) const {
  // Only the count is set; the table is left exactly as the caller filled it.
  aColorCount = 256;
}

void TRastManager::AssignPalette_TColorTable(TBitmap* /*aBmp*/, const TColorTable& /*aColorTable*/) const {}

void TRastManager::TColorToRGB(TAlphaColor aColor, uint8_t& aR, uint8_t& aG, uint8_t& aB) {
  aR = RedOf(aColor);
  aG = GreenOf(aColor);
  aB = BlueOf(aColor);
}

TBGR24 TRastManager::TColorToTBGR24(TAlphaColor aColor) {
  return {BlueOf(aColor), GreenOf(aColor), RedOf(aColor)};
}

TBGR32 TRastManager::TColorToTBGR32(TAlphaColor aColor) {
  // The fourth byte is 0 here, while TBGR32ToInteger puts 0xFF there.
  return {BlueOf(aColor), GreenOf(aColor), RedOf(aColor), 0};
}

TRGBQuad TRastManager::TColorToTRGBQuad(TAlphaColor aColor) {
  return {BlueOf(aColor), GreenOf(aColor), RedOf(aColor), 0};
}

TAlphaColor TRastManager::TBGR24ToTColor(const TBGR24& p) {
  return MakeAlphaColor(0xFF, p.R, p.G, p.B);
}

TAlphaColor TRastManager::TBGR32ToTColor(const TBGR32& p) {
  return MakeAlphaColor(0xFF, p.rgbRed, p.rgbGreen, p.rgbBlue);
}

uint32_t TRastManager::TBGR24ToInteger(const TBGR24& p) {
  // Red goes to the lowest byte and blue to byte 2, the reverse of RGBToTColor, which puts red in
  // byte 2.
  return uint32_t(p.R) | (uint32_t(p.G) << 8) | (uint32_t(p.B) << 16);
}

uint32_t TRastManager::TBGR32ToInteger(const TBGR32& p) {
  return uint32_t(p.rgbRed) | (uint32_t(p.rgbGreen) << 8) | (uint32_t(p.rgbBlue) << 16) | 0xFF000000u;
}

TBGR24 TRastManager::IntegerToTBGR24(uint32_t c) {
  // This is the inverse of TBGR24ToInteger: byte 2 becomes blue and byte 0 becomes red.
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

TBGR32 TRastManager::IntegerToTBGR32(uint32_t c) {
  // Same byte order as IntegerToTBGR24, with a fourth byte of 0.
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
}

void TRastManager::RGBToTBGR24(uint8_t r, uint8_t g, uint8_t b, TBGR24& aBGR24) {
  aBGR24 = {b, g, r};
}

void TRastManager::RGBToTColor(uint8_t r, uint8_t g, uint8_t b, TAlphaColor& aColor) {
  // Red lands in byte 2 and blue in byte 0, under an alpha of 0xFF.
  aColor = 0xFF000000u + uint32_t(r) * 65536u + uint32_t(g) * 256u + uint32_t(b);
}

void TRastManager::TRGBQuadToTColor(const TRGBQuad& q, TAlphaColor& aColor) {
  // Blue goes to byte 2 and red to byte 0, with no alpha byte set, so the top byte of the result
  // is 0.
  aColor = uint32_t(q.rgbBlue) * 65536u + uint32_t(q.rgbGreen) * 256u + uint32_t(q.rgbRed);
}

void TRastManager::TRGBQuadToTBGr24(const TRGBQuad& q, TBGR24& bgr24) {
  bgr24 = {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

void TRastManager::ColorRGB2HSV(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint8_t& S, uint8_t& V) {
  uint8_t v = R;
  if (G > v) v = G;
  if (B > v) v = B;
  // V is the largest channel; the hue and saturation are then derived from it.
  V = v;
  ColorRGB2HS(R, G, B, V, H, S);
}

void TRastManager::ColorRGB2HS(uint8_t R, uint8_t G, uint8_t B, uint8_t V, uint16_t& H, uint8_t& S) {
  int mn = R;
  if (G < mn) mn = G;
  if (B < mn) mn = B;
  // For R 255, G 128, B 0: V is 255 and the minimum is 0, so delta is 255, S is 255, and since R
  // equals V the hue is round(128 * 60 / 255) = 30.
  const int delta = int(V) - mn;
  // A V below the smallest channel (only possible when called directly) counts as no saturation.
  int s = (V == 0 || delta <= 0) ? 0 : RoundToInt32(double(delta) * 255.0 / double(V));
  if (s > 255) s = 255;
  S = static_cast<uint8_t>(s);
  int h = 0;
  if (s != 0) {
    if (R == V)
      h = RoundToInt32(double((int(G) - int(B)) * 60) / double(delta));
    else if (G == V)
      h = 120 + RoundToInt32(double((int(B) - int(R)) * 60) / double(delta));
    else if (B == V)
      h = 240 + RoundToInt32(double((int(R) - int(G)) * 60) / double(delta));
    // A V that is none of the channels has no defined hue: 0.
    if (h < 0) h += 360;
    // Folds any value still outside 0..359 back into that range.
    if (h < 0 || h > 359) h = ((h % 360) + 360) % 360;
  }
  H = static_cast<uint16_t>(h);
}

void TRastManager::ColorHSV2RGB(uint16_t H, uint8_t S, uint8_t V, uint8_t& R, uint8_t& G, uint8_t& B) {
  // With no saturation the colour is grey: all three channels equal V.
  if (S == 0) {
    R = G = B = V;
    return;
  }
  // H of 360 is read as 0; H of 420 gives sector 7, which lands in the default case and yields
  // black.
  const int h = H == 360 ? 0 : H;
  const int f = h % 60;
  const int sector = h / 60;
  const int vs = int(V) * int(S);
  const auto p = static_cast<uint8_t>(int(V) - vs / 255);
  // 15300 is 255 times 60. For H 30, S 255, V 255: f is 30, p is 0, and t is 255 - 1950750 / 15300
  // = 255 - 127 = 128, so sector 0 gives R 255, G 128, B 0, reversing the RGB2HS example.
  const auto q = static_cast<uint8_t>(int(V) - (vs * f) / 15300);
  const auto t = static_cast<uint8_t>(int(V) - (vs * (60 - f)) / 15300);
  switch (sector) {
    case 0:
      R = V, G = t, B = p;
      break;
    case 1:
      R = q, G = V, B = p;
      break;
    case 2:
      R = p, G = V, B = t;
      break;
    case 3:
      R = p, G = q, B = V;
      break;
    case 4:
      R = t, G = p, B = V;
      break;
    case 5:
      R = V, G = p, B = q;
      break;
    default:
      R = G = B = 0;
      break;
  }
}

void TRastManager::Regular_HSV(uint16_t& h, uint8_t /*s*/, uint8_t /*v*/) {
  // Only the hue is clamped: 360 or more becomes 359, and s and v are ignored.
  if (h >= 360) h = 359;
}
