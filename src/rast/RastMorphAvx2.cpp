// The 32-bit dilation/erosion pass with AVX2: eight pixels per step. See RastMorphFused.h.
// Compiled with -mavx2 and called only when the processor has AVX2.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "rast/RastMorphKernels.h"

namespace qx::avx2 {
namespace {

#include "rast/RastMorphFused.h"

// Applies the rule to all 32 bytes at once, so the fourth byte of each pixel is combined too.
// Horizontal later overwrites that byte with the fourth byte of the upper-left pixel before the
// pass.
template <MorphRule R>
inline __m256i CombineV(__m256i a, __m256i b) {
  if constexpr (R == MorphRule::Or) {
    return _mm256_or_si256(a, b);
  } else {
    return _mm256_and_si256(a, b);
  }
}

// Unaligned load and store, so rows and scratch may start at any address.
inline __m256i Load8(const TBGR32* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store8(TBGR32* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

struct Steps {
  template <MorphRule R>
  static void Vertical(const TBGR32* above, const TBGR32* row, const TBGR32* below, TBGR32* saved,
                       TBGR32* vert, int width) {
    int x = 0;
    // Runs while eight whole pixels remain. For width 21, x takes 0 and 8, and VerticalTail does
    // columns 16 to 20.
    for (; x + 8 <= width; x += 8) {
      const __m256i m = Load8(row + x);
      Store8(saved + x, m);
      // saved keeps row y before Horizontal overwrites it. vert holds the column-wise rule of the
      // three rows.
      Store8(vert + x, CombineV<R>(CombineV<R>(Load8(above + x), m), Load8(below + x)));
    }
    VerticalTail<R>(above, row, below, saved, vert, x, width);
  }

  template <MorphRule R>
  static void Horizontal(const TBGR32* vert, const TBGR32* above, TBGR32* out, int width) {
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(kColourBits));
    int x = 1;
    // The last block reads vert up to x+8, which must stay at or below width-1. For width 10, only
    // x = 1 runs (columns 1 to 8), and the tail has nothing left.
    for (; x + 8 <= width - 1; x += 8) {
      const __m256i v = CombineV<R>(CombineV<R>(Load8(vert + x - 1), Load8(vert + x)), Load8(vert + x + 1));
      // Keeps the colour bytes of v and takes the fourth byte from above[x-1], which is the
      // pre-pass pixel up and to the left.
      Store8(out + x,
             _mm256_or_si256(_mm256_and_si256(v, colour), _mm256_andnot_si256(colour, Load8(above + x - 1))));
    }
    HorizontalTail<R>(vert, above, out, x, width);
  }
};

void Dilate32(TBGR32* const* rows, int width, int height, TBGR32* scratch) {
  FusedPass32<MorphRule::Or, Steps>(rows, width, height, scratch);
}

void Erode32(TBGR32* const* rows, int width, int height, TBGR32* scratch) {
  FusedPass32<MorphRule::And, Steps>(rows, width, height, scratch);
}

}  // namespace

// Three scratch rows: FusedPass32's above, saved and vert.
const MorphKernels kMorphKernels{Dilate32, Erode32, 3};

}  // namespace qx::avx2
