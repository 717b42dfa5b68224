// SSE2 row kernel of the 32-bit frame difference: four pixels per step. See RastDifferenceKernels.h.
#include <emmintrin.h>

#include "rast/RastDifferenceKernels.h"

namespace qx::sse2 {
namespace {

template <bool kMarker>
uint32_t Run(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p) {
  const __m128i tol = _mm_set1_epi32(static_cast<int>(p.tolerance));
  const __m128i black = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i marker = _mm_set1_epi32(static_cast<int>(p.marker));
  const __m128i zero = _mm_setzero_si128();
  // Each lane adds -1 for every unchanged pixel it sees; a lane meets at most n / 4 pixels, far
  // below the int32 range for rows of at most kMaxRowPixels.
  __m128i unchangedNeg = zero;
  const int blocks = n / 4;
  for (int b = 0; b < blocks; ++b) {
    auto* sp = reinterpret_cast<const __m128i*>(s + 4 * b);
    auto* dp = reinterpret_cast<__m128i*>(d + 4 * b);
    const __m128i sv = _mm_loadu_si128(sp);
    const __m128i dv = _mm_loadu_si128(dp);
    const __m128i absDiff = _mm_or_si128(_mm_subs_epu8(sv, dv), _mm_subs_epu8(dv, sv));
    const __m128i exceed = _mm_subs_epu8(absDiff, tol);
    const __m128i same = _mm_cmpeq_epi32(exceed, zero);
    unchangedNeg = _mm_add_epi32(unchangedNeg, same);
    const __m128i changedValue = kMarker ? marker : dv;
    _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(same, black), _mm_andnot_si128(same, changedValue)));
  }
  __m128i sum = _mm_add_epi32(unchangedNeg, _mm_shuffle_epi32(unchangedNeg, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t unchanged = 0u - static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
  const int done = blocks * 4;
  return static_cast<uint32_t>(done) - unchanged + scalar::DifferenceRow32(s + done, d + done, n - done, p);
}

uint32_t DifferenceRow32(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p) {
  return p.hasMarker ? Run<true>(s, d, n, p) : Run<false>(s, d, n, p);
}

}  // namespace

const DifferenceKernels kDifferenceKernels{DifferenceRow32};

}  // namespace qx::sse2
