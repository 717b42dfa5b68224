// AVX2 row kernel of the 32-bit frame difference: eight pixels per step, then one step of four.
// Compiled with -mavx2 and called only when the processor has AVX2. See RastDifferenceKernels.h.
#include <immintrin.h>

#include "rast/RastDifferenceKernels.h"

namespace qx::avx2 {
namespace {

template <bool kMarker>
uint32_t Run(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p) {
  const __m256i tol = _mm256_set1_epi32(static_cast<int>(p.tolerance));
  const __m256i black = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i marker = _mm256_set1_epi32(static_cast<int>(p.marker));
  const __m256i zero = _mm256_setzero_si256();
  // Each lane adds -1 for every unchanged pixel (see the SSE2 kernel).
  __m256i unchangedNeg = zero;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* sp = reinterpret_cast<const __m256i*>(s + i);
    auto* dp = reinterpret_cast<__m256i*>(d + i);
    const __m256i sv = _mm256_loadu_si256(sp);
    const __m256i dv = _mm256_loadu_si256(dp);
    const __m256i absDiff = _mm256_or_si256(_mm256_subs_epu8(sv, dv), _mm256_subs_epu8(dv, sv));
    // Subtracting the tolerance with saturation leaves 0 in a byte within tolerance, so the 32-bit
    // compare gives -1 only when all four bytes are 0; for example, a difference of 5 against a
    // tolerance of 3 leaves 2, and the pixel counts as changed.
    const __m256i same = _mm256_cmpeq_epi32(_mm256_subs_epu8(absDiff, tol), zero);
    // Each lane adds -1 per unchanged pixel, so the negated total is the unchanged count.
    unchangedNeg = _mm256_add_epi32(unchangedNeg, same);
    const __m256i changedValue = kMarker ? marker : dv;
    // Blend takes black where same is all ones, else the marker or d's old pixel, as the scalar
    // kernel does.
    _mm256_storeu_si256(dp, _mm256_blendv_epi8(changedValue, black, same));
  }
  // The upper half is folded into the lower one so the step of four shares one accumulator.
  __m128i sum =
      _mm_add_epi32(_mm256_castsi256_si128(unchangedNeg), _mm256_extracti128_si256(unchangedNeg, 1));
  if (i + 4 <= n) {
    auto* sp = reinterpret_cast<const __m128i*>(s + i);
    auto* dp = reinterpret_cast<__m128i*>(d + i);
    const __m128i sv = _mm_loadu_si128(sp);
    const __m128i dv = _mm_loadu_si128(dp);
    const __m128i absDiff = _mm_or_si128(_mm_subs_epu8(sv, dv), _mm_subs_epu8(dv, sv));
    const __m128i same =
        _mm_cmpeq_epi32(_mm_subs_epu8(absDiff, _mm256_castsi256_si128(tol)), _mm_setzero_si128());
    sum = _mm_add_epi32(sum, same);
    const __m128i changedValue = kMarker ? _mm256_castsi256_si128(marker) : dv;
    _mm_storeu_si128(dp, _mm_blendv_epi8(changedValue, _mm256_castsi256_si128(black), same));
    i += 4;
  }
  // These two shuffles and adds put the sum of all four lanes in every lane.
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t unchanged = 0u - static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
  // Of the i pixels done, the changed ones are i minus unchanged; the scalar kernel counts the
  // last n - i (under four).
  return static_cast<uint32_t>(i) - unchanged + scalar::DifferenceRow32(s + i, d + i, n - i, p);
}

uint32_t DifferenceRow32(const TBGR32* s, TBGR32* d, int n, const Difference32Params& p) {
  // The marker choice is fixed once per row, not tested per pixel.
  return p.hasMarker ? Run<true>(s, d, n, p) : Run<false>(s, d, n, p);
}

}  // namespace

const DifferenceKernels kDifferenceKernels{DifferenceRow32};

}  // namespace qx::avx2
