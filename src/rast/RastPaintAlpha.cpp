// Alpha-blended painting: the multiplication table, the blend of one pixel, and the blending paints.
// They map canvas pixels to image pixels exactly like the copy paints (same walkers) and mix the
// mapped image pixel into the canvas pixel instead of copying it.
#include <cmath>
#include <cstdio>
#include <string>

#include "rast/RastManage.h"
#include "rast/RastPaint.h"
#include "rast/RastPaintEngine.h"

namespace {

constexpr TAlphaMulTable BuildAlphaMulTable() {
  TAlphaMulTable t{};
  // i * j / 255 is never exactly halfway between two integers (255 is odd), so adding a half and
  // truncating rounds to the nearest.
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j)
      t[i][j] = static_cast<uint8_t>((2 * i * j + 255) / 510);
  }
  return t;
}

}  // namespace

// Computed by the compiler: the table is in place before any code of the program runs.
constinit const TAlphaMulTable AlphaMulTable = BuildAlphaMulTable();

void BlendBGR(TBGR24& aCnv, const TBGR24& aImg, uint8_t aAlpha) {
  const auto& T = AlphaMulTable;
  const auto na = static_cast<uint8_t>(255 - aAlpha);
  aCnv.B = static_cast<uint8_t>(T[aImg.B][aAlpha] + T[aCnv.B][na]);
  aCnv.G = static_cast<uint8_t>(T[aImg.G][aAlpha] + T[aCnv.G][na]);
  aCnv.R = static_cast<uint8_t>(T[aImg.R][aAlpha] + T[aCnv.R][na]);
}

void BlendBGR(TBGR24& aCnv, const TBGR24& aImg, uint8_t aAlpha, const TBGR24& aTransparentColor) {
  if (aImg.B == aTransparentColor.B && aImg.G == aTransparentColor.G && aImg.R == aTransparentColor.R) return;
  BlendBGR(aCnv, aImg, aAlpha);
}

void BlendBGR(TBGR32& aCnv, uint32_t aImg, uint8_t aAlpha) {
  const auto& T = AlphaMulTable;
  const auto na = static_cast<uint8_t>(255 - aAlpha);
  // A 4-byte pixel read as a little-endian value has the byte order of a TAlphaColor.
  aCnv.rgbBlue = static_cast<uint8_t>(T[BlueOf(aImg)][aAlpha] + T[aCnv.rgbBlue][na]);
  aCnv.rgbGreen = static_cast<uint8_t>(T[GreenOf(aImg)][aAlpha] + T[aCnv.rgbGreen][na]);
  aCnv.rgbRed = static_cast<uint8_t>(T[RedOf(aImg)][aAlpha] + T[aCnv.rgbRed][na]);
}

void BlendBGR(TBGR32& aCnv, uint32_t aImg, uint8_t aAlpha, const TBGR24& aTransparentColor) {
  if ((aImg & 0xFFFFFFu) == rast_paint::PackBGR(aTransparentColor)) return;
  BlendBGR(aCnv, aImg, aAlpha);
}

namespace qx::scalar {

void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t /*srcWidth*/,
                uint8_t alpha, const TBGR24* trans) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* s = src + 4 * static_cast<ptrdiff_t>(cols != nullptr ? cols[i] : i);
    auto& d = *reinterpret_cast<TBGR32*>(dst + 4 * static_cast<ptrdiff_t>(i));
    if (trans != nullptr) {
      BlendBGR(d, rast_paint::Load32(s), alpha, *trans);
    } else {
      BlendBGR(d, rast_paint::Load32(s), alpha);
    }
  }
}

}  // namespace qx::scalar

namespace rast_paint {

namespace {

// How a row painter reads the image pixel it blends.
enum class Src {
  Bit1,     // 1-bit image: set bit black, clear bit white
  Indexed,  // 8-bit image through the colour table
  Bgr3,     // 3-byte pixels
  Wide,     // 4 or more bytes: the first three, and the fourth as the image's own alpha
};

// The row painters of the blending paints, one pixel at a time. The effective alpha is a table
// entry: the alpha bitmap's first byte or the constant alpha for the narrow sources; for wide ones
// T[a0][t] with t = T[alpha bitmap byte][image alpha], or the image alpha (or 255) without a bitmap.
template <Src K, int CnvBpp>
struct BlendSink {
  const PConstRGB8s* rows8 = nullptr;
  const PConstBGR24s* rows24 = nullptr;
  const PConstBGR32s* rows32 = nullptr;
  const PConstBGR24s* alpha24 = nullptr;  // alpha bitmap read with 3 bytes per pixel
  const PConstBGR32s* alpha32 = nullptr;  // ... with 4; both nil without an alpha bitmap
  int32_t imgBpp = 0;
  int32_t imgW = 0;
  uint8_t a0 = 255;
  bool wideAlphaWithoutBitmap = true;  // Wide: t is the image's fourth byte (else 255) without a bitmap
  const TColorTable* table = nullptr;
  const TBGR24* trans = nullptr;

  const uint8_t* ImgRow(int32_t sy) const {
    if constexpr (K == Src::Bit1 || K == Src::Indexed) {
      return rows8[sy];
    } else if constexpr (K == Src::Bgr3) {
      return reinterpret_cast<const uint8_t*>(rows24[sy]);
    } else {
      return reinterpret_cast<const uint8_t*>(rows32[sy]);
    }
  }
  // The first (blue) byte of the alpha bitmap's pixel sx, or -1 without an alpha bitmap.
  int AlphaAt(int32_t sy, int32_t sx) const {
    if (alpha24 != nullptr)
      return reinterpret_cast<const uint8_t*>(alpha24[sy])[3 * static_cast<ptrdiff_t>(sx)];
    if (alpha32 != nullptr)
      return reinterpret_cast<const uint8_t*>(alpha32[sy])[4 * static_cast<ptrdiff_t>(sx)];
    return -1;
  }

  void Pixel(uint8_t* row, int32_t x, int32_t sx, int32_t sy) const {
    const auto& T = AlphaMulTable;
    const uint8_t* img = ImgRow(sy);
    const int bmpAlpha = AlphaAt(sy, sx);
    uint8_t* px = row + static_cast<ptrdiff_t>(x) * CnvBpp;
    if constexpr (K == Src::Wide) {
      const uint8_t* p = img + static_cast<ptrdiff_t>(sx) * imgBpp;
      const uint8_t t = bmpAlpha >= 0 ? T[bmpAlpha][p[3]] : (wideAlphaWithoutBitmap ? p[3] : uint8_t{255});
      const uint8_t a = T[a0][t];
      if constexpr (CnvBpp == 4) {
        auto& c = *reinterpret_cast<TBGR32*>(px);
        if (trans != nullptr) {
          BlendBGR(c, Load32(p), a, *trans);
        } else {
          BlendBGR(c, Load32(p), a);
        }
      } else {
        Blend3(px, TBGR24{p[0], p[1], p[2]}, a);
      }
    } else {
      TBGR24 s;
      if constexpr (K == Src::Bit1) {
        const bool set = ((img[sx >> 3] >> (7 - (sx & 7))) & 1) != 0;
        s = set ? TBGR24{0, 0, 0} : TBGR24{255, 255, 255};
      } else if constexpr (K == Src::Indexed) {
        const TRGBQuad& q = (*table)[img[sx]];
        s = TBGR24{q.rgbBlue, q.rgbGreen, q.rgbRed};
      } else {
        const uint8_t* p = img + 3 * static_cast<ptrdiff_t>(sx);
        s = TBGR24{p[0], p[1], p[2]};
      }
      Blend3(px, s, bmpAlpha >= 0 ? static_cast<uint8_t>(bmpAlpha) : a0);
    }
  }

  void Blend3(uint8_t* px, const TBGR24& s, uint8_t a) const {
    auto& c = *reinterpret_cast<TBGR24*>(px);
    if (trans != nullptr) {
      BlendBGR(c, s, a, *trans);
    } else {
      BlendBGR(c, s, a);
    }
  }

  void Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run) {
    RowByPixels(*this, row, sy, minX, cols, run, imgW);
  }
};

// The application's path: a 4-byte image on a 4-byte canvas, scaled, no alpha bitmap, so one alpha
// for every pixel; whole runs of a row go to the vector row kernel. An enlarged picture shows each
// image row on several canvas rows: with a scratch row its pixels are gathered once and blended
// from there.
struct Blend32ConstSink {
  const PConstBGR32s* rows32 = nullptr;
  int32_t imgW = 0;
  uint8_t alpha = 255;
  const TBGR24* trans = nullptr;
  const qx::PaintKernels* kernels = nullptr;
  std::vector<uint32_t>* scratch = nullptr;  // nil: gather straight from the image row
  int32_t scratchSy = -1;

  void Pixel(uint8_t* row, int32_t x, int32_t sx, int32_t sy) const {
    qx::scalar::BlendRow32(row + 4 * static_cast<ptrdiff_t>(x),
                           reinterpret_cast<const uint8_t*>(rows32[sy]) + 4 * static_cast<ptrdiff_t>(sx),
                           nullptr, 1, 0, alpha, trans);
  }
  void Row(uint8_t* row, int32_t sy, int32_t minX, const int32_t* cols, const ColumnRun& run) {
    if (!run.dense) {
      RowByPixels(*this, row, sy, minX, cols, run, imgW);
      return;
    }
    const int32_t n = run.hi - run.lo + 1;
    uint8_t* dst = row + 4 * static_cast<ptrdiff_t>(run.lo);
    const auto* src = reinterpret_cast<const uint8_t*>(rows32[sy]);
    const int32_t* c = cols + (run.lo - minX);
    if (run.plain) {
      kernels->blendRow32(dst, src + 4 * static_cast<ptrdiff_t>(c[0]), nullptr, n, 0, alpha, trans);
    } else if (scratch != nullptr) {
      Grow(*scratch, n);
      auto* row32 = reinterpret_cast<uint8_t*>(scratch->data());
      if (sy != scratchSy) {
        kernels->copyGather32(row32, src, c, n, imgW);
        scratchSy = sy;
      }
      kernels->blendRow32(dst, row32, nullptr, n, 0, alpha, trans);
    } else {
      kernels->blendRow32(dst, src, c, n, imgW, alpha, trans);
    }
  }
};

std::string AssertionText(const char* format, int64_t value, int64_t limit) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<long long>(value), static_cast<long long>(limit));
  return text;
}

bool IsFamilyFormat(TPixelFormat pf) {
  return pf == TPixelFormat::RGB || pf == TPixelFormat::RGBA || pf == TPixelFormat::BGR ||
         pf == TPixelFormat::BGRA;
}

}  // namespace

}  // namespace rast_paint

using namespace rast_paint;

void TRastPainter::PaintTBitmap_AlphaBlend(PImageTransform pImgTransform, const TRastView& aView,
                                           TBitmap* CnvBmp, TBitmap* ImgBmp, TBitmap* AlphaBmp,
                                           const uint8_t* pAlphaValue, const TBGR24* pTransparentColor) {
  auto noPixels = [](const TBitmap* b) { return b == nullptr || (b->Width() <= 0 && b->Height() <= 0); };
  if (noPixels(CnvBmp) || noPixels(ImgBmp)) return;
  if (!IsFamilyFormat(CnvBmp->PixelFormat())) return;
  if (AlphaBmp != nullptr &&
      (!IsFamilyFormat(AlphaBmp->PixelFormat()) || AlphaBmp->Width() != ImgBmp->Width() ||
       AlphaBmp->Height() != ImgBmp->Height())) {
    return;
  }
  // Each mapping is released when this call ends, also when a check below throws.
  MappedScan0 cnv(CnvBmp, TMapAccess::ReadWrite);
  MappedScan0 img(ImgBmp, TMapAccess::ReadWrite);
  MappedScan0 alpha(AlphaBmp, TMapAccess::ReadWrite);
  if (cnv.bits < 24) return;
  // The library's table reports 8 bytes for `L` and `A`; the blend reads them as the 1-bit (0) and
  // indexed (1) images they are.
  int32_t imgBpp = img.bits / 8;
  if (ImgBmp->PixelFormat() == TPixelFormat::L) imgBpp = 0;
  if (ImgBmp->PixelFormat() == TPixelFormat::A) imgBpp = 1;
  void* alphaScan0 = AlphaBmp != nullptr ? alpha.scan0 : nullptr;
  const int32_t alphaW = AlphaBmp != nullptr ? AlphaBmp->Width() : 0;
  const int32_t alphaH = AlphaBmp != nullptr ? AlphaBmp->Height() : 0;
  const TColorTable* pTable = nullptr;
  TColorTable table;
  switch (ImgBmp->PixelFormat()) {
    case TPixelFormat::RGB:
    case TPixelFormat::RGBA:
    case TPixelFormat::BGR:
    case TPixelFormat::BGRA:
    case TPixelFormat::L:
      break;
    case TPixelFormat::A: {
      DefaultColorTable(table);
      int count = 0;
      RastManager().GetTColorTable(ImgBmp->Handle(), table, count);
      pTable = &table;
      break;
    }
    default:
      return;
  }
  PaintScan0_AlphaBlend(pImgTransform, aView, cnv.scan0, cnv.rowBytes, CnvBmp->Width(), CnvBmp->Height(),
                        img.scan0, img.rowBytes, ImgBmp->Width(), ImgBmp->Height(), alphaScan0,
                        alpha.rowBytes, alphaW, alphaH, pAlphaValue, pTransparentColor, cnv.bits / 8, imgBpp,
                        alpha.bits / 8, cnv.upward, img.upward, pTable);
}

void TRastPainter::PaintScan0_AlphaBlend(PImageTransform pImgTransform, const TRastView& aView,
                                         void* CnvScan0, int32_t cnvRowBytes, int32_t CnvWidth,
                                         int32_t CnvHeight, void* ImgScan0, int32_t ImgRowBytes,
                                         int32_t ImgWidth, int32_t ImgHeight, void* AlphaScan0,
                                         int32_t AlphaRowBytes, int32_t AlphaWidth, int32_t AlphaHeight,
                                         const uint8_t* pImgAlpha, const TBGR24* pTransparentColor,
                                         int32_t cnvBytesPerPixel, int32_t imgBytesPerPixel,
                                         int32_t alphaBytesPerPixel, bool cnvDIBUpward, bool imgDIBUpward,
                                         const TColorTable* pImgColorTable) {
  if (CnvScan0 == nullptr || ImgScan0 == nullptr || cnvBytesPerPixel < 3 || CnvWidth <= 0 || CnvHeight <= 0)
    return;
  const TRastViewControler& vc = RastViewControler();
  TRastView v = aView;
  PImageTransform t = pImgTransform;
  if (t != nullptr && FMerge_View_Transform) {
    v = vc.Merge_TRastView_TImageTransForm0(*t, aView);
    t = nullptr;
  }
  const Worker w = ChooseWorker(v, t);

  // --- the blending worker -----------------------------------------------------------------------
  const bool hasAlphaBmp = AlphaScan0 != nullptr;
  if (hasAlphaBmp && (AlphaWidth != ImgWidth || AlphaHeight != ImgHeight)) {
    throw ERastAssertion("Alpha Bitmap and Image Bimtap must be same size");
  }
  if (int64_t{ImgWidth} - 1 > kMaxRowPixels - 1) {
    throw ERastAssertion(AssertionText("%lld (ImageWidth-1) must <= %lld (High(TConstBGR24s))",
                                       int64_t{ImgWidth} - 1, kMaxRowPixels - 1));
  }
  if (int64_t{AlphaWidth} - 1 > kMaxRowPixels - 1) {
    throw ERastAssertion(AssertionText("%lld (AlphaWidth-1) must <= %lld )High(TConstBGR24s))",
                                       int64_t{AlphaWidth} - 1, kMaxRowPixels - 1));
  }
  if (ImgWidth <= 0 || ImgHeight <= 0) return;

  const Canvas cnv{static_cast<uint8_t*>(CnvScan0), cnvRowBytes, CnvWidth, CnvHeight, cnvDIBUpward};
  const int32_t cnvBpp = cnvBytesPerPixel;
  const int32_t imgBpp = imgBytesPerPixel;
  const bool narrowImage = imgBpp == 0 || imgBpp == 1;
  if (pImgAlpha == nullptr && !hasAlphaBmp && pTransparentColor == nullptr && !narrowImage) {
    // Nothing to mix: an opaque copy.
    const Image img{static_cast<const uint8_t*>(ImgScan0), ImgRowBytes, ImgWidth, ImgHeight, imgDIBUpward};
    CopyPaint(FTables, v, t, cnv, img, cnvBpp, imgBpp);
    return;
  }
  const uint8_t a0 = pImgAlpha != nullptr ? *pImgAlpha : 255;

  // The alpha bitmap is read with its own pixel size; a caller that does not give it gets the size
  // of the canvas path (3 bytes on a 3-byte canvas, 4 on a 4-byte one).
  const int32_t alphaStep =
      (alphaBytesPerPixel == 3 || alphaBytesPerPixel == 4) ? alphaBytesPerPixel : (cnvBpp == 4 ? 4 : 3);
  const PConstBGR24s* alpha24 = nullptr;
  const PConstBGR32s* alpha32 = nullptr;
  if (hasAlphaBmp) {
    if (alphaStep == 3) {
      RastManager().CreateBGR24Scanlines(AlphaScan0, AlphaRowBytes, ImgHeight, imgDIBUpward, FPAlphaLines24);
      alpha24 = FPAlphaLines24.data();
    } else {
      RastManager().CreateBGR32Scanlines(AlphaScan0, AlphaRowBytes, ImgHeight, imgDIBUpward, FPAlphaLines32);
      alpha32 = FPAlphaLines32.data();
    }
  }

  auto setUp = [&](auto& sink) {
    sink.alpha24 = alpha24;
    sink.alpha32 = alpha32;
    sink.imgBpp = imgBpp;
    sink.imgW = ImgWidth;
    sink.a0 = a0;
    sink.table = pImgColorTable;
    sink.trans = pTransparentColor;
  };
  auto run = [&](auto& sink) { Walk(w, FTables, v, t, cnv, ImgWidth, ImgHeight, sink); };

  if (cnvBpp == 3) {
    if (imgBpp == 0 || imgBpp == 1) {
      if (imgBpp == 1 && pImgColorTable == nullptr) return;  // an indexed image needs its colours
      RastManager().CreateRGB8Scanlines(ImgScan0, ImgRowBytes, ImgHeight, imgDIBUpward, FPImgLines8);
      if (imgBpp == 0) {
        BlendSink<Src::Bit1, 3> sink;
        setUp(sink);
        sink.rows8 = FPImgLines8.data();
        run(sink);
      } else {
        BlendSink<Src::Indexed, 3> sink;
        setUp(sink);
        sink.rows8 = FPImgLines8.data();
        run(sink);
      }
    } else if (imgBpp == 3) {
      RastManager().CreateBGR24Scanlines(ImgScan0, ImgRowBytes, ImgHeight, imgDIBUpward, FPImgLines24);
      BlendSink<Src::Bgr3, 3> sink;
      setUp(sink);
      sink.rows24 = FPImgLines24.data();
      run(sink);
    } else if (imgBpp >= 4) {
      RastManager().CreateBGR32Scanlines(ImgScan0, ImgRowBytes, ImgHeight, imgDIBUpward, FPImgLines32);
      BlendSink<Src::Wide, 3> sink;
      setUp(sink);
      sink.rows32 = FPImgLines32.data();
      run(sink);
    }
    // Any other image (2 bytes, negative) has no row painter: reading four bytes would overrun it.
  } else if (cnvBpp == 4 && imgBpp == 4) {
    RastManager().CreateBGR32Scanlines(ImgScan0, ImgRowBytes, ImgHeight, imgDIBUpward, FPImgLines32);
    if (w == Worker::Scaled && !hasAlphaBmp) {
      Blend32ConstSink sink;
      sink.rows32 = FPImgLines32.data();
      sink.imgW = ImgWidth;
      sink.alpha = AlphaMulTable[a0][255];
      sink.trans = pTransparentColor;
      sink.kernels = &ActivePaintKernels();
      // An enlarged picture shows each image row on several canvas rows.
      if (sink.kernels->gatherOnce && std::fabs(static_cast<double>(v.ScaleCanvasDivReal)) > 1) {
        sink.scratch = &FTables.Pixels;
      }
      run(sink);
    } else {
      BlendSink<Src::Wide, 4> sink;
      setUp(sink);
      sink.rows32 = FPImgLines32.data();
      sink.wideAlphaWithoutBitmap = w != Worker::Scaled;
      run(sink);
    }
  }
}
