// Row kernels of the painter, one table per instruction set (the scheme is in RastDispatch.h;
// internal to the raster library). The mapping engine that feeds them is in RastPaintEngine.h.
//
// Fetching the image pixels a column table names is the heart of every scaled paint. The AVX2
// tables fetch eight at a time: where the eight lie within 16 consecutive pixels of the row (every
// enlargement, every reduction by less than about 2) they load that block with two plain loads and
// pick the eight with vpermd; farther apart they either use the gather instruction or eight
// separate loads, whichever the processor runs faster (FastGather, platform/Simd.h): vpgatherdd is
// one instruction on Intel since Skylake but a slow sequence of single loads on AMD Zen, where it
// loses to the scalar loads. Hence two AVX2 tables, chosen per processor by ActivePaintKernels.
#pragma once

#include <cstdint>

#include "rast/RastPixel.h"

namespace qx {

// The paint family's table. srcWidth is the number of pixels of the image row at src: every cols[i]
// lies in [0, srcWidth), and a kernel may read any pixel of that row, not only the ones it names.
struct PaintKernels {
  // n 4-byte image pixels copied to dst: pixel i from src + 4 * cols[i].
  void (*copyGather32)(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth);
  // Blend of n 4-byte image pixels into n 4-byte canvas pixels with one alpha: blue, green, red take
  // T[s][a] + T[d][255 - a] (T = AlphaMulTable), the fourth canvas byte is kept, and with trans
  // given a pixel whose blue, green, red equal trans is left alone. Image pixel i is at
  // src + 4 * cols[i], or src + 4 * i when cols is nil (srcWidth is then not read). The vector
  // forms compute T[x][y] as ((p + 128) * 257) >> 16 with p = x * y, which is exactly the rounded
  // x * y / 255 for every pair of bytes.
  void (*blendRow32)(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth,
                     uint8_t alpha, const TBGR24* trans);
  // n 4-byte pixels of dst take value (its bytes in memory order).
  void (*fill32)(uint8_t* dst, int32_t n, uint32_t value);
  // Whether gathering an image row once and blending from the copy pays when a row is shown on
  // several canvas rows: where fetching eight pixels costs more than plain loads (the vector
  // fetches) it does; where every pixel is a load of its own anyway it does not.
  bool gatherOnce;
};

namespace scalar {
void CopyGather32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth);
void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth,
                uint8_t alpha, const TBGR24* trans);
void Fill32(uint8_t* dst, int32_t n, uint32_t value);
extern const PaintKernels kPaintKernels;
}  // namespace scalar
namespace sse2 {
extern const PaintKernels kPaintKernels;
}  // namespace sse2
namespace avx2 {
// Eight pixels too far apart for one block are fetched with eight loads...
extern const PaintKernels kPaintKernels;
// ... or with the gather instruction, where it is fast.
extern const PaintKernels kPaintKernelsHwGather;
}  // namespace avx2

}  // namespace qx
