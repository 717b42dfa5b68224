// Row kernels of AddRGB on 32-bit pixels, one table per instruction set (the scheme is in
// RastDispatch.h; internal to the raster library): add a signed amount to red, green and blue,
// clamped to 0..255; the fourth byte stays as it was. The vector kernels finish a row with the scalar
// one.
#pragma once

#include "rast/RastPixel.h"

namespace qx {

// The adjustment family's table.
struct AdjustKernels {
  void (*addRow32)(TBGR32* row, int width, int dR, int dG, int dB);
};

namespace scalar {
void AddRow32(TBGR32* row, int width, int dR, int dG, int dB);
extern const AdjustKernels kAdjustKernels;
}  // namespace scalar
namespace sse2 {
extern const AdjustKernels kAdjustKernels;
}  // namespace sse2
namespace avx2 {
extern const AdjustKernels kAdjustKernels;
}  // namespace avx2

}  // namespace qx
