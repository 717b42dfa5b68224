// How the raster library runs its vector kernels, one scheme for every family (difference,
// morphology, extraction, adjustment, painting):
//
//  - each family has one table of kernels, a struct of function pointers declared in its
//    Rast<Family>Kernels.h;
//  - every instruction set has its own copy of the table, defined in its own unit and namespace:
//    qx::scalar (in the family's unit, the reference), qx::sse2 (Rast<Family>Sse2.cpp) and
//    qx::avx2 (Rast<Family>Avx2.cpp, the only units compiled with -mavx2);
//  - the family's unit picks the table for the active SIMD level with SelectKernels, in one
//    function (Active<Family>Kernels) that every routine of the family calls.
//
// No inline function or template is shared between an -mavx2 unit and the rest: the linker keeps
// one copy of such a function, and it may keep the one compiled for AVX2 and run it on a processor
// without AVX2. The kernel headers therefore declare data and functions only; code that the SSE2
// and AVX2 units both need is either written in each of them inside its own namespace (so the names
// differ) or is a plain function of a baseline unit, like the scalar kernels that finish a row.
//
// This header is for the baseline units only: never include it from an -mavx2 unit.
#pragma once

#include "platform/Simd.h"

namespace qx {

template <class Kernels>
const Kernels& SelectKernels(const Kernels& scalar, const Kernels& sse2, const Kernels& avx2) {
  switch (ActiveSimdLevel()) {
    case SimdLevel::AVX2:
      return avx2;
    case SimdLevel::SSE2:
      return sse2;
    case SimdLevel::Scalar:
      break;
  }
  return scalar;
}

}  // namespace qx
