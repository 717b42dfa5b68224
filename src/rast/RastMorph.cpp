// Dilation and erosion of TRastProcessor: 3 x 3 neighbourhoods, in place, one bitwise rule per
// colour byte (OR thickens, AND thins). The scalar two-phase pass below is the reference for all
// three families and the scalar entry of the 32-bit family's kernel table (RastMorphKernels.h),
// whose SSE2 and AVX2 passes give the same image.
#include <cstring>
#include <vector>

#include "rast/RastDispatch.h"
#include "rast/RastManage.h"
#include "rast/RastMorphKernels.h"
#include "rast/RastProcess.h"
#include "rast/RastQuery.h"
#include "rast/RastScratch.h"

namespace {

// Dilation ORs the colour bytes of the neighbourhood, erosion ANDs them.
enum class MorphRule { Or, And };

// --- the reference pass, on the pixels of any family -------------------------------------------

template <MorphRule R>
constexpr uint8_t kSeedByte = R == MorphRule::Or ? 0x00 : 0xFF;

template <MorphRule R>
inline uint8_t CombineByte(uint8_t a, uint8_t b) {
  return R == MorphRule::Or ? static_cast<uint8_t>(a | b) : static_cast<uint8_t>(a & b);
}

template <MorphRule R>
inline void Fold(TBGR24& acc, const TBGR24& p) {
  acc.B = CombineByte<R>(acc.B, p.B);
  acc.G = CombineByte<R>(acc.G, p.G);
  acc.R = CombineByte<R>(acc.R, p.R);
}

template <MorphRule R>
inline void Fold(TBGR32& acc, const TBGR32& p) {
  acc.rgbBlue = CombineByte<R>(acc.rgbBlue, p.rgbBlue);
  acc.rgbGreen = CombineByte<R>(acc.rgbGreen, p.rgbGreen);
  acc.rgbRed = CombineByte<R>(acc.rgbRed, p.rgbRed);
}

template <MorphRule R>
inline void Fold(uint8_t& acc, uint8_t p) {
  acc = CombineByte<R>(acc, p);
}

template <class Px, MorphRule R>
inline Px Seed() {
  Px px;
  std::memset(&px, kSeedByte<R>, sizeof px);
  return px;
}

// A 32-bit result keeps the fourth byte of the pixel it replaces.
inline void StoreResult(TBGR24& dst, const TBGR24& v) {
  dst = v;
}
inline void StoreResult(uint8_t& dst, uint8_t v) {
  dst = v;
}
inline void StoreResult(TBGR32& dst, const TBGR32& v) {
  dst.rgbBlue = v.rgbBlue;
  dst.rgbGreen = v.rgbGreen;
  dst.rgbRed = v.rgbRed;
}

// Phase 2: every pixel from row 1, column 1 on takes the value its upper-left neighbour had, bottom
// row first so that each row is read before it is overwritten.
template <class Px>
void MoveBack(Px* const* rows, int width, int height) {
  if (width < 2) return;
  for (int y = height - 1; y >= 1; --y) {
    std::memmove(rows[y] + 1, rows[y - 1], static_cast<size_t>(width - 1) * sizeof(Px));
  }
}

// Phase 1 stores the result for the neighbourhood of (x+1, y) at (x, y-1): that pixel has then been
// read for the last time, so every neighbourhood sees the image as it was before the pass.
template <MorphRule R, class Px>
void ReferencePass(Px* const* rows, int width, int height) {
  for (int y = 1; y <= height - 2; ++y) {
    Px* above = rows[y - 1];
    const Px* row = rows[y];
    const Px* below = rows[y + 1];
    for (int x = 0; x <= width - 3; ++x) {
      Px acc = Seed<Px, R>();
      for (int dx = 0; dx < 3; ++dx) {
        Fold<R>(acc, above[x + dx]);
        Fold<R>(acc, row[x + dx]);
        Fold<R>(acc, below[x + dx]);
      }
      StoreResult(above[x], acc);
    }
  }
  MoveBack(rows, width, height);
}

template <MorphRule R, class Table>
bool ScalarPass(const Table& rows, int width, int height) {
  if (!RowTableUsable(rows, width, height)) return false;
  ReferencePass<R>(rows.data(), width, height);
  return true;
}

}  // namespace

// The reference as the scalar entry of the 32-bit table; it needs no scratch.
namespace qx::scalar {
namespace {
void Dilate32(TBGR32* const* rows, int width, int height, TBGR32* /*scratch*/) {
  ReferencePass<MorphRule::Or>(rows, width, height);
}
void Erode32(TBGR32* const* rows, int width, int height, TBGR32* /*scratch*/) {
  ReferencePass<MorphRule::And>(rows, width, height);
}
}  // namespace
const MorphKernels kMorphKernels{Dilate32, Erode32, 0};
}  // namespace qx::scalar

namespace {

// --- the 32-bit pass: the family's table ---------------------------------------------------------

// Per-thread rows for the vector passes; grown to the widest image seen and kept.
TBGR32* VectorScratch(int width, int rows) {
  thread_local std::vector<TBGR32> scratch;
  const size_t need = static_cast<size_t>(rows) * static_cast<size_t>(width);
  if (scratch.size() < need) scratch.resize(need);
  return scratch.data();
}

const qx::MorphKernels& ActiveMorphKernels() {
  return qx::SelectKernels(qx::scalar::kMorphKernels, qx::sse2::kMorphKernels, qx::avx2::kMorphKernels);
}

template <MorphRule R>
bool Pass32(const TPConstBGR32sArray& rows, int width, int height) {
  if (!RowTableUsable(rows, width, height)) return false;
  // Below 3 x 3 the pass is only the move back, which the reference does with memmove anyway.
  if (width < 3 || height < 3) {
    ReferencePass<R>(rows.data(), width, height);
    return true;
  }
  const qx::MorphKernels& kernels = ActiveMorphKernels();
  TBGR32* scratch = kernels.scratchRows > 0 ? VectorScratch(width, kernels.scratchRows) : nullptr;
  (R == MorphRule::Or ? kernels.dilate32 : kernels.erode32)(rows.data(), width, height, scratch);
  return true;
}

// --- family routines ----------------------------------------------------------------------------

// The operation frame: map once, run the passes on the same table, free and unmap whatever happens.
// A pass only fails on a table or width it refuses, and would refuse it again, so the passes stop at
// the first failure with the result the last pass would have given.
template <class Table, class Create, class Free, class Pass>
bool RunPasses(TBitmap* bmp, int aCount, Table& table, Create create, Free release, Pass pass) {
  const int passes = aCount >= 1 ? aCount : 1;
  TBitmapData data{};
  if (!create(bmp, table, data)) return false;  // nothing mapped, table empty
  bool result = false;
  for (int i = 0; i < passes; ++i) {
    result = pass(table, bmp->Width(), bmp->Height());
    if (!result) break;
  }
  release(table);
  bmp->Unmap(data);
  return result;
}

bool Present(const TBitmap* bmp) {
  return !TRastQueryer::IsEmpty_TBitmap(bmp);
}

template <MorphRule R>
bool Morph24(TRastProcessor& p, TBitmap* bmp, int aCount) {
  if (!Present(bmp)) return false;
  const TPixelFormat pf = bmp->PixelFormat();
  // RGB passes this check, but the table builder takes BGR only, so an RGB bitmap is refused there.
  if (pf != TPixelFormat::RGB && pf != TPixelFormat::BGR) return false;
  return RunPasses(
      bmp, aCount, ThreadRastScratch().bgr24[0],
      [](TBitmap* b, TPConstBGR24sArray& t, TBitmapData& d) {
        return RastManager().CreateBGR24Scanlines_TBitmap(b, t, d, TMapAccess::ReadWrite);
      },
      [](TPConstBGR24sArray& t) { RastManager().FreeBGR24Scanlines(t); },
      [&p](const TPConstBGR24sArray& t, int w, int h) {
        return R == MorphRule::Or ? p.Dilation_Scanline24(t, w, h) : p.Erosion_Scanline24(t, w, h);
      });
}

template <MorphRule R>
bool Morph32(TRastProcessor& p, TBitmap* bmp, int aCount) {
  if (!Present(bmp)) return false;
  const TPixelFormat pf = bmp->PixelFormat();
  if (pf != TPixelFormat::RGBA && pf != TPixelFormat::BGRA) return false;
  return RunPasses(
      bmp, aCount, ThreadRastScratch().bgr32[0],
      [](TBitmap* b, TPConstBGR32sArray& t, TBitmapData& d) {
        return RastManager().CreateBGR32Scanlines_TBitmap(b, t, d, TMapAccess::ReadWrite);
      },
      [](TPConstBGR32sArray& t) { RastManager().FreeBGR32Scanlines(t); },
      [&p](const TPConstBGR32sArray& t, int w, int h) {
        return R == MorphRule::Or ? p.Dilation_Scanline32(t, w, h) : p.Erosion_Scanline32(t, w, h);
      });
}

// The rule works on the index bytes; the colour table is not involved.
template <MorphRule R>
bool Morph8(TRastProcessor& p, TBitmap* bmp, int aCount) {
  if (!Present(bmp) || bmp->PixelFormat() != TPixelFormat::A) return false;
  return RunPasses(
      bmp, aCount, ThreadRastScratch().rgb8[0],
      [](TBitmap* b, TPConstRGB8sArray& t, TBitmapData& d) {
        return RastManager().CreateRGB8Scanlines_TBitmap(b, t, d, TMapAccess::ReadWrite);
      },
      [](TPConstRGB8sArray& t) { RastManager().FreeRGB8Scanlines(t); },
      [&p](const TPConstRGB8sArray& t, int w, int h) {
        return R == MorphRule::Or ? p.Dilation_Scanline8(t, w, h) : p.Erosion_Scanline8(t, w, h);
      });
}

// The entry points' dispatch on the pixel-format family.
template <MorphRule R>
bool MorphAny(TRastProcessor& p, TBitmap* bmp, int aCount) {
  if (!Present(bmp)) return false;
  switch (RastFamilyOf(bmp->PixelFormat())) {
    case TRastFamily::Bits24:
      return Morph24<R>(p, bmp, aCount);
    case TRastFamily::Bits32:
      return Morph32<R>(p, bmp, aCount);
    case TRastFamily::Bits8:
      return Morph8<R>(p, bmp, aCount);
    case TRastFamily::None:
      break;
  }
  return false;
}

}  // namespace

bool TRastProcessor::Dilation_TBitmap(TBitmap* aBmp, int aCount) {
  return MorphAny<MorphRule::Or>(*this, aBmp, aCount);
}
bool TRastProcessor::Dilation_TBitmap24(TBitmap* aBmp, int aCount) {
  return Morph24<MorphRule::Or>(*this, aBmp, aCount);
}
bool TRastProcessor::Dilation_TBitmap32(TBitmap* aBmp, int aCount) {
  return Morph32<MorphRule::Or>(*this, aBmp, aCount);
}
bool TRastProcessor::Dilation_TBitmap8(TBitmap* aBmp, int aCount) {
  return Morph8<MorphRule::Or>(*this, aBmp, aCount);
}

bool TRastProcessor::Erosion_TBitmap(TBitmap* aBmp, int aCount) {
  return MorphAny<MorphRule::And>(*this, aBmp, aCount);
}
bool TRastProcessor::Erosion_TBitmap24(TBitmap* aBmp, int aCount) {
  return Morph24<MorphRule::And>(*this, aBmp, aCount);
}
bool TRastProcessor::Erosion_TBitmap32(TBitmap* aBmp, int aCount) {
  return Morph32<MorphRule::And>(*this, aBmp, aCount);
}
bool TRastProcessor::Erosion_TBitmap8(TBitmap* aBmp, int aCount) {
  return Morph8<MorphRule::And>(*this, aBmp, aCount);
}

bool TRastProcessor::Dilation_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth,
                                         int ImageHeight) {
  return ScalarPass<MorphRule::Or>(aScanLines, ImageWidth, ImageHeight);
}
bool TRastProcessor::Dilation_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth,
                                         int ImageHeight) {
  return Pass32<MorphRule::Or>(aScanLines, ImageWidth, ImageHeight);
}
bool TRastProcessor::Dilation_Scanline8(const TPConstRGB8sArray& aScanLines, int ImageWidth,
                                        int ImageHeight) {
  return ScalarPass<MorphRule::Or>(aScanLines, ImageWidth, ImageHeight);
}

bool TRastProcessor::Erosion_Scanline24(const TPConstBGR24sArray& aScanLines, int ImageWidth,
                                        int ImageHeight) {
  return ScalarPass<MorphRule::And>(aScanLines, ImageWidth, ImageHeight);
}
bool TRastProcessor::Erosion_Scanline32(const TPConstBGR32sArray& aScanLines, int ImageWidth,
                                        int ImageHeight) {
  return Pass32<MorphRule::And>(aScanLines, ImageWidth, ImageHeight);
}
bool TRastProcessor::Erosion_Scanline8(const TPConstRGB8sArray& aScanLines, int ImageWidth, int ImageHeight) {
  return ScalarPass<MorphRule::And>(aScanLines, ImageWidth, ImageHeight);
}
