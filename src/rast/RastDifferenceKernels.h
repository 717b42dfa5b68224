// Row kernels of the 32-bit frame difference, one table per instruction set (the scheme is in
// RastDispatch.h; internal to the raster library). A kernel compares n pixels of a new frame s with
// the previous frame d, turns d into the difference image and returns how many pixels changed. The
// vector kernels finish the last n % 4 pixels with the scalar kernel, so every path shares one
// reference for the tail.
#pragma once

#include <cstdint>

#include "rast/RastPixel.h"

namespace qx {

struct Difference32Params {
  // Per-pixel tolerance bytes in memory order blue, green, red, 255: the 255 makes the fourth byte's
  // difference saturate to zero, so it never counts.
  uint32_t tolerance;
  // The marker pixel as stored (fourth byte 0); used only when hasMarker.
  uint32_t marker;
  bool hasMarker;
};

// The difference family's table.
struct DifferenceKernels {
  uint32_t (*row32)(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p);
};

namespace scalar {
// The reference: red first, then green, then blue; a difference above the tolerance counts.
uint32_t DifferenceRow32(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p);
extern const DifferenceKernels kDifferenceKernels;
}  // namespace scalar
namespace sse2 {
extern const DifferenceKernels kDifferenceKernels;
}  // namespace sse2
namespace avx2 {
extern const DifferenceKernels kDifferenceKernels;
}  // namespace avx2

}  // namespace qx
