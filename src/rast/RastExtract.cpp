// Colour extraction: keep the pixels whose red, green and blue lie strictly inside the windows
// around a colour and paint every other pixel the family's black. Works in place.
#include "platform/Simd.h"
#include "rast/RastExtractKernels.h"
#include "rast/RastManage.h"
#include "rast/RastProcess.h"
#include "rast/RastQuery.h"
#include "rast/RastScratch.h"

using rast_extract::MakeWindow;
using rast_extract::Window;

bool TRastProcessor::ExtractRGB_TBitmap(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                        uint8_t tolG, uint8_t tolB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp)) return false;
  switch (RastFamilyOf(aBmp->PixelFormat())) {
    case TRastFamily::Bits24:
      return ExtractRGB_TBitmap24(aBmp, aR, aG, aB, tolR, tolG, tolB);
    case TRastFamily::Bits32:
      return ExtractRGB_TBitmap32(aBmp, aR, aG, aB, tolR, tolG, tolB);
    case TRastFamily::Bits8:
      return ExtractRGB_TBitmap8(aBmp, aR, aG, aB, tolR, tolG, tolB);
    case TRastFamily::None:
      break;
  }
  return false;
}

bool TRastProcessor::ExtractRGB_TBitmap24(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                          uint8_t tolG, uint8_t tolB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || RastFamilyOf(aBmp->PixelFormat()) != TRastFamily::Bits24) {
    return false;
  }
  // The table builder takes BGR only: an RGB bitmap ends with an empty table, which the row
  // routine refuses, so it is left as it was.
  TPConstBGR24sArray& rows = ThreadRastScratch().bgr24[0];
  TBitmapData data;
  RastManager().CreateBGR24Scanlines_TBitmap(aBmp, rows, data, TMapAccess::ReadWrite);
  const bool result =
      ExtractRGB_Scanline24(rows, aBmp->Width(), aBmp->Height(), aR, aG, aB, tolR, tolG, tolB);
  RastManager().FreeBGR24Scanlines(rows);
  aBmp->Unmap(data);
  return result;
}

bool TRastProcessor::ExtractRGB_TBitmap32(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                          uint8_t tolG, uint8_t tolB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || RastFamilyOf(aBmp->PixelFormat()) != TRastFamily::Bits32) {
    return false;
  }
  TPConstBGR32sArray& rows = ThreadRastScratch().bgr32[0];
  TBitmapData data;
  RastManager().CreateBGR32Scanlines_TBitmap(aBmp, rows, data, TMapAccess::ReadWrite);
  const bool result =
      ExtractRGB_Scanline32(rows, aBmp->Width(), aBmp->Height(), aR, aG, aB, tolR, tolG, tolB);
  RastManager().FreeBGR32Scanlines(rows);
  aBmp->Unmap(data);
  return result;
}

bool TRastProcessor::ExtractRGB_TBitmap8(TBitmap* aBmp, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                         uint8_t tolG, uint8_t tolB) {
  if (TRastQueryer::IsEmpty_TBitmap(aBmp) || aBmp->PixelFormat() != TPixelFormat::A) return false;
  // Only the colour table is filtered; the pixel indices stay as they are. The toolkit keeps no
  // palettes, so the table read is the zeroed one below and writing it back has no effect.
  TColorTable table{};
  int colorCount = 0;
  RastManager().GetTColorTable(aBmp->Handle(), table, colorCount);
  const bool result = ExtractRGB_TColorTable(table, aR, aG, aB, tolR, tolG, tolB);
  RastManager().AssignPalette_TColorTable(aBmp, table);
  return result;
}

bool TRastProcessor::ExtractRGB_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth,
                                           int ImageHeight, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                           uint8_t tolG, uint8_t tolB) {
  if (!RowTableUsable(aScanLines, ImageWidth, ImageHeight)) return false;
  const Window w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  for (int y = 0; y < ImageHeight; ++y)
    rast_extract::ExtractRow24Scalar(aScanLines[y], ImageWidth, w);
  return true;
}

bool TRastProcessor::ExtractRGB_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth,
                                           int ImageHeight, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                           uint8_t tolG, uint8_t tolB) {
  if (!RowTableUsable(aScanLines, ImageWidth, ImageHeight)) return false;
  const Window w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  void (*row)(TBGR32*, int, const Window&) = rast_extract::ExtractRow32Scalar;
  switch (ActiveSimdLevel()) {
    case SimdLevel::AVX2:
      row = rast_extract::ExtractRow32Avx2;
      break;
    case SimdLevel::SSE2:
      row = rast_extract::ExtractRow32Sse2;
      break;
    case SimdLevel::Scalar:
      break;
  }
  for (int y = 0; y < ImageHeight; ++y)
    row(aScanLines[y], ImageWidth, w);
  return true;
}

bool TRastProcessor::ExtractRGB_TColorTable(TColorTable& aColorTable, uint8_t aR, uint8_t aG, uint8_t aB,
                                            uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  const Window w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  for (TRGBQuad& e : aColorTable.Entries) {
    if (!rast_extract::Inside(w, e.rgbRed, e.rgbGreen, e.rgbBlue)) e = kColorTableBlack;
  }
  return true;
}
