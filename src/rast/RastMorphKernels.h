// The 32-bit dilation/erosion passes, one table per instruction set (the scheme is in
// RastDispatch.h; internal to the raster library). A pass works in place over rows[0..height-1],
// needs width >= 3, height >= 3 and rows that do not overlap one another, and produces exactly the
// image of the reference pass in RastMorph.cpp (the scalar entry). The vector passes also need
// scratchRows rows of width pixels of scratch.
#pragma once

#include "rast/RastPixel.h"

namespace qx {

// The morphology family's table.
struct MorphKernels {
  void (*dilate32)(TBGR32* const* rows, int width, int height, TBGR32* scratch);  // OR of the 3 x 3 block
  void (*erode32)(TBGR32* const* rows, int width, int height, TBGR32* scratch);   // AND of the 3 x 3 block
  int scratchRows;  // rows of scratch the passes need (nil scratch when 0)
};

namespace scalar {
extern const MorphKernels kMorphKernels;
}  // namespace scalar
namespace sse2 {
extern const MorphKernels kMorphKernels;
}  // namespace sse2
namespace avx2 {
extern const MorphKernels kMorphKernels;
}  // namespace avx2

}  // namespace qx
