// The 32-bit dilation/erosion pass with SSE2: four pixels per step. See RastMorphFused.h.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "rast/RastMorphKernels.h"

namespace qx::sse2 {
namespace {

#include "rast/RastMorphFused.h"

// Applies the rule to all 16 bytes, the fourth byte of each pixel included. Horizontal then
// replaces that byte with the one from the upper-left pre-pass pixel.
template <MorphRule R>
inline __m128i CombineV(__m128i a, __m128i b) {
  if constexpr (R == MorphRule::Or) {
    return _mm_or_si128(a, b);
  } else {
    return _mm_and_si128(a, b);
  }
}

// Unaligned load and store, so no alignment of rows or scratch is required.
inline __m128i Load4(const TBGR32* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(TBGR32* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct Steps {
  template <MorphRule R>
  static void Vertical(const TBGR32* above, const TBGR32* row, const TBGR32* below, TBGR32* saved,
                       TBGR32* vert, int width) {
    int x = 0;
    // Runs while four whole pixels remain. For width 10, x takes 0 and 4, and VerticalTail does
    // columns 8 and 9.
    for (; x + 4 <= width; x += 4) {
      const __m128i m = Load4(row + x);
      Store4(saved + x, m);
      // saved keeps the unmodified row y for the next iteration's above. vert is the column-wise
      // rule of rows y-1, y and y+1.
      Store4(vert + x, CombineV<R>(CombineV<R>(Load4(above + x), m), Load4(below + x)));
    }
    VerticalTail<R>(above, row, below, saved, vert, x, width);
  }

  template <MorphRule R>
  static void Horizontal(const TBGR32* vert, const TBGR32* above, TBGR32* out, int width) {
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourBits));
    int x = 1;
    // The block reads vert up to x+4, which must not pass width-1. For width 7, x = 1 covers
    // columns 1 to 4, and the tail does column 5.
    for (; x + 4 <= width - 1; x += 4) {
      const __m128i v = CombineV<R>(CombineV<R>(Load4(vert + x - 1), Load4(vert + x)), Load4(vert + x + 1));
      // Colour bytes come from the neighbourhood and the fourth byte from above[x-1].
      Store4(out + x, _mm_or_si128(_mm_and_si128(v, colour), _mm_andnot_si128(colour, Load4(above + x - 1))));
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

// Three scratch rows: above, saved and vert in FusedPass32.
const MorphKernels kMorphKernels{Dilate32, Erode32, 3};

}  // namespace qx::sse2
