// AddRGB and Brightness: add a signed amount to each colour channel, clamped to 0..255. Brightness
// is AddRGB with one amount, limited to -255..255, on all three channels. The 32-bit rows run the
// adjustment family's kernel table (RastAdjustKernels.h), whose scalar reference is here.
#include <algorithm>

#include "rast/RastAdjustKernels.h"
#include "rast/RastDispatch.h"
#include "rast/RastManage.h"
#include "rast/RastProcess.h"
#include "rast/RastQuery.h"
#include "rast/RastScratch.h"

namespace {

// The sum is done in int and clamped to 0..255. For example, 250 + 10 gives 255 and 5 - 20 gives
// 0.
inline uint8_t AddClamped(uint8_t v, int delta) {
  return static_cast<uint8_t>(std::clamp(v + delta, 0, 255));
}

// Out-of-range amounts collapse to the limits. For example, -1000 becomes -255, which already
// drives every channel to 0.
inline int16_t BrightnessAmount(int16_t incDecValue) {
  return static_cast<int16_t>(std::clamp<int>(incDecValue, -255, 255));
}

// This is looked up on each call, so a change of the active level or table applies from the next
// call onward.
const qx::AdjustKernels& ActiveAdjustKernels() {
  return qx::SelectKernels(qx::scalar::kAdjustKernels, qx::sse2::kAdjustKernels, qx::avx2::kAdjustKernels);
}

}  // namespace

namespace qx::scalar {

// Only red, green and blue change; any other byte of the pixel keeps its value.
void AddRow32(TBGR32* row, int width, int dR, int dG, int dB) {
  for (int x = 0; x < width; ++x) {
    TBGR32& p = row[x];
    p.rgbRed = AddClamped(p.rgbRed, dR);
    p.rgbGreen = AddClamped(p.rgbGreen, dG);
    p.rgbBlue = AddClamped(p.rgbBlue, dB);
  }
}

const AdjustKernels kAdjustKernels{AddRow32};

}  // namespace qx::scalar

// --- AddRGB ------------------------------------------------------------------------------------

bool TRastProcessor::AddRGB_TBitmap(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB) {
  // The bitmap is routed by pixel-format family. An empty bitmap or an unknown family returns
  // false and changes nothing.
  if (TRastQueryer::IsEmpty_TBitmap(aBmp)) return false;
  switch (RastFamilyOf(aBmp->PixelFormat())) {
    case TRastFamily::Bits24:
      return AddRGB_TBitmap24(aBmp, dR, dG, dB);
    case TRastFamily::Bits32:
      return AddRGB_TBitmap32(aBmp, dR, dG, dB);
    case TRastFamily::Bits8:
      return AddRGB_TBitmap8(aBmp, dR, dG, dB);
    case TRastFamily::None:
      break;
  }
  return false;
}

bool TRastProcessor::AddRGB_TBitmap24(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || RastFamilyOf(aBmp->PixelFormat()) != TRastFamily::Bits24) {
    return false;
  }
  // An RGB bitmap gets no table (the builder takes BGR only) and the row routine refuses it.
  TPConstBGR24sArray& rows = ThreadRastScratch().bgr24[0];
  TBitmapData data;
  // The pixels are mapped read-write and the rows are edited in place. The row table is freed
  // before the bitmap is unmapped, and the result is the scanline routine's answer.
  RastManager().CreateBGR24Scanlines_TBitmap(aBmp, rows, data, TMapAccess::ReadWrite);
  const bool result = AddRGB_Scanline24(rows, aBmp->Width(), aBmp->Height(), dR, dG, dB);
  RastManager().FreeBGR24Scanlines(rows);
  aBmp->Unmap(data);
  return result;
}

bool TRastProcessor::AddRGB_TBitmap32(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || RastFamilyOf(aBmp->PixelFormat()) != TRastFamily::Bits32) {
    return false;
  }
  // The row table comes from this thread's scratch slot 0, so no table is allocated per call.
  TPConstBGR32sArray& rows = ThreadRastScratch().bgr32[0];
  TBitmapData data;
  RastManager().CreateBGR32Scanlines_TBitmap(aBmp, rows, data, TMapAccess::ReadWrite);
  const bool result = AddRGB_Scanline32(rows, aBmp->Width(), aBmp->Height(), dR, dG, dB);
  RastManager().FreeBGR32Scanlines(rows);
  aBmp->Unmap(data);
  return result;
}

bool TRastProcessor::AddRGB_TBitmap8(TBitmap* aBmp, int16_t dR, int16_t dG, int16_t dB) {
  // The Bits8 family reaches here from AddRGB_TBitmap, but only format A passes this check; other
  // 8-bit formats return false.
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || aBmp->PixelFormat() != TPixelFormat::A) return false;
  // Our bitmaps carry no palette: the table read is the zeroed one below and writing it back has
  // no effect, so the bitmap is left as it was.
  TColorTable table{};
  int colorCount = 0;
  // colorCount is not used; the whole table is adjusted.
  RastManager().GetTColorTable(aBmp->Handle(), table, colorCount);
  const bool result = AddRGB_TColorTable(table, dR, dG, dB);
  RastManager().AssignPalette_TColorTable(aBmp, table);
  return result;
}

bool TRastProcessor::AddRGB_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth, int ImageHeight,
                                       int16_t dR, int16_t dG, int16_t dB) {
  // When the row table cannot be used, the function returns false before touching any pixel.
  if (!RowTableUsable(aScanLines, ImageWidth, ImageHeight)) return false;
  for (int y = 0; y < ImageHeight; ++y) {
    TBGR24* row = aScanLines[y];
    for (int x = 0; x < ImageWidth; ++x) {
      TBGR24& p = row[x];
      // The 24-bit rows use this scalar loop on every SIMD level; only the 32-bit rows have a
      // kernel table.
      p.R = AddClamped(p.R, dR);
      p.G = AddClamped(p.G, dG);
      p.B = AddClamped(p.B, dB);
    }
  }
  return true;
}

bool TRastProcessor::AddRGB_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth, int ImageHeight,
                                       int16_t dR, int16_t dG, int16_t dB) {
  if (!RowTableUsable(aScanLines, ImageWidth, ImageHeight)) return false;
  // The kernel table is fetched once per call, so every row of one call runs at the same level.
  const qx::AdjustKernels& kernels = ActiveAdjustKernels();
  for (int y = 0; y < ImageHeight; ++y)
    kernels.addRow32(aScanLines[y], ImageWidth, dR, dG, dB);
  return true;
}

bool TRastProcessor::AddRGB_TColorTable(TColorTable& aColorTable, int16_t dR, int16_t dG, int16_t dB) {
  // Every entry of the table is adjusted, however many colours are in use, and the function always
  // returns true.
  for (TRGBQuad& e : aColorTable.Entries) {
    e.rgbBlue = AddClamped(e.rgbBlue, dB);
    e.rgbGreen = AddClamped(e.rgbGreen, dG);
    e.rgbRed = AddClamped(e.rgbRed, dR);
  }
  return true;
}

// --- Brightness --------------------------------------------------------------------------------

bool TRastProcessor::Brightness_TBitmap(TBitmap* aBmp, int16_t incDecValue) {
  // For example, 300 is limited to 255, so a channel of 100 becomes 255 in all three channels.
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_TBitmap(aBmp, d, d, d);
}

bool TRastProcessor::Brightness_TBitmap24(TBitmap* aBmp, int16_t incDecValue) {
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_TBitmap24(aBmp, d, d, d);
}

bool TRastProcessor::Brightness_TBitmap32(TBitmap* aBmp, int16_t incDecValue) {
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_TBitmap32(aBmp, d, d, d);
}

bool TRastProcessor::Brightness_TBitmap8(TBitmap* aBmp, int16_t incDecValue) {
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_TBitmap8(aBmp, d, d, d);
}

bool TRastProcessor::Brightness_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth,
                                           int ImageHeight, int16_t incDecValue) {
  // The scanline forms do no bitmap checks; they rely on the row-table check in AddRGB_Scanline24
  // and AddRGB_Scanline32.
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_Scanline24(aScanLines, ImageWidth, ImageHeight, d, d, d);
}

bool TRastProcessor::Brightness_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth,
                                           int ImageHeight, int16_t incDecValue) {
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_Scanline32(aScanLines, ImageWidth, ImageHeight, d, d, d);
}

bool TRastProcessor::Brightness_TColorTable(TColorTable& aColorTable, int16_t incDecValue) {
  // The same clamped amount is added to each of the table's three channels.
  const int16_t d = BrightnessAmount(incDecValue);
  return AddRGB_TColorTable(aColorTable, d, d, d);
}
