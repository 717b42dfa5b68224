// Colour extraction: keep the pixels whose red, green and blue lie strictly inside the windows
// around a colour and paint every other pixel the family's black. Works in place. The 32-bit rows
// run the extraction family's kernel table (RastExtractKernels.h), whose scalar reference is here.
#include <algorithm>

#include "rast/RastDispatch.h"
#include "rast/RastExtractKernels.h"
#include "rast/RastManage.h"
#include "rast/RastProcess.h"
#include "rast/RastQuery.h"
#include "rast/RastScratch.h"

using qx::ExtractWindow;

namespace {

uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

ExtractWindow MakeWindow(uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  return ExtractWindow{ClampByte(aR - tolR), ClampByte(aR + tolR), ClampByte(aG - tolG),
                       ClampByte(aG + tolG), ClampByte(aB - tolB), ClampByte(aB + tolB)};
}

// Red first, then green, then blue, stopping at the first channel outside.
inline bool Inside(const ExtractWindow& w, uint8_t r, uint8_t g, uint8_t b) {
  return w.lowR < r && r < w.highR && w.lowG < g && g < w.highG && w.lowB < b && b < w.highB;
}

void ExtractRow24(TBGR24* row, int width, const ExtractWindow& w) {
  for (int x = 0; x < width; ++x) {
    TBGR24& p = row[x];
    if (!Inside(w, p.R, p.G, p.B)) p = kBlackBGR24;
  }
}

const qx::ExtractKernels& ActiveExtractKernels() {
  return qx::SelectKernels(qx::scalar::kExtractKernels, qx::sse2::kExtractKernels, qx::avx2::kExtractKernels);
}

}  // namespace

namespace qx::scalar {

void ExtractRow32(TBGR32* row, int width, const ExtractWindow& w) {
  for (int x = 0; x < width; ++x) {
    TBGR32& p = row[x];
    if (!Inside(w, p.rgbRed, p.rgbGreen, p.rgbBlue)) p = kOpaqueBlackBGR32;
  }
}

const ExtractKernels kExtractKernels{ExtractRow32};

}  // namespace qx::scalar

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
  // Only the colour table is filtered; the pixel indices stay as they are. Our bitmaps carry no
  // palette, so the table read is the zeroed one below and writing it back has no effect.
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
  const ExtractWindow w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  for (int y = 0; y < ImageHeight; ++y)
    ExtractRow24(aScanLines[y], ImageWidth, w);
  return true;
}

bool TRastProcessor::ExtractRGB_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth,
                                           int ImageHeight, uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR,
                                           uint8_t tolG, uint8_t tolB) {
  if (!RowTableUsable(aScanLines, ImageWidth, ImageHeight)) return false;
  const ExtractWindow w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  const qx::ExtractKernels& kernels = ActiveExtractKernels();
  for (int y = 0; y < ImageHeight; ++y)
    kernels.row32(aScanLines[y], ImageWidth, w);
  return true;
}

bool TRastProcessor::ExtractRGB_TColorTable(TColorTable& aColorTable, uint8_t aR, uint8_t aG, uint8_t aB,
                                            uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  const ExtractWindow w = MakeWindow(aR, aG, aB, tolR, tolG, tolB);
  for (TRGBQuad& e : aColorTable.Entries) {
    if (!Inside(w, e.rgbRed, e.rgbGreen, e.rgbBlue)) e = kColorTableBlack;
  }
  return true;
}
