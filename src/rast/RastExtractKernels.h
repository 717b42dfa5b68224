// Row kernels of colour extraction, one table per instruction set (the scheme is in RastDispatch.h;
// internal to the raster library): keep a pixel when each of its red, green and blue bytes lies
// strictly inside its window, paint every other pixel opaque black. Kept pixels are not written at
// all, so their fourth byte stays as it was. The vector kernels finish a row with the scalar one.
#pragma once

#include <cstdint>

#include "rast/RastPixel.h"

namespace qx {

// A channel is inside when low < value < high. The bounds are computed once per call.
struct ExtractWindow {
  uint8_t lowR, highR, lowG, highG, lowB, highB;
};

// The extraction family's table.
struct ExtractKernels {
  void (*row32)(TBGR32* row, int width, const ExtractWindow& w);
};

namespace scalar {
// The reference: red first, then green, then blue, stopping at the first channel outside.
void ExtractRow32(TBGR32* row, int width, const ExtractWindow& w);
extern const ExtractKernels kExtractKernels;
}  // namespace scalar
namespace sse2 {
extern const ExtractKernels kExtractKernels;
}  // namespace sse2
namespace avx2 {
extern const ExtractKernels kExtractKernels;
}  // namespace avx2

}  // namespace qx
