// Row kernels of the painter, one table per instruction set (the scheme is in RastDispatch.h;
// internal to the raster library). The mapping engine that feeds them is in RastPaintEngine.h.
#pragma once

#include <cstdint>

#include "rast/RastPixel.h"

namespace qx {

// The paint family's table.
struct PaintKernels {
  // n 4-byte image pixels copied to dst: pixel i from src + 4 * cols[i].
  void (*copyGather32)(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n);
  // Blend of n 4-byte image pixels into n 4-byte canvas pixels with one alpha: blue, green, red take
  // T[s][a] + T[d][255 - a] (T = AlphaMulTable), the fourth canvas byte is kept, and with trans
  // given a pixel whose blue, green, red equal trans is left alone. Image pixel i is at
  // src + 4 * cols[i], or src + 4 * i when cols is nil. The vector forms compute T[x][y] as
  // ((p + 128) * 257) >> 16 with p = x * y, which is exactly the rounded x * y / 255 for every pair
  // of bytes.
  void (*blendRow32)(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, uint8_t alpha,
                     const TBGR24* trans);
  // n 4-byte pixels of dst take value (its bytes in memory order).
  void (*fill32)(uint8_t* dst, int32_t n, uint32_t value);
  // Whether gathering an image row once and blending from the copy pays when a row is shown on
  // several canvas rows: where the gather is one instruction it is the expensive part of a blend;
  // elsewhere the loads are cheap beside the arithmetic.
  bool gatherOnce;
};

namespace scalar {
void CopyGather32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n);
void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, uint8_t alpha,
                const TBGR24* trans);
void Fill32(uint8_t* dst, int32_t n, uint32_t value);
extern const PaintKernels kPaintKernels;
}  // namespace scalar
namespace sse2 {
extern const PaintKernels kPaintKernels;
}  // namespace sse2
namespace avx2 {
extern const PaintKernels kPaintKernels;
}  // namespace avx2

}  // namespace qx
