// AVX2 form of the 32-bit extraction kernel, eight pixels per step; the same byte tests as the SSE2
// form (see RastExtractSse2.cpp). Compiled with -mavx2 and called only when the processor has AVX2.
#include <immintrin.h>

#include "rast/RastExtractKernels.h"

namespace qx::avx2 {
namespace {

struct Avx2Window {
  __m256i low, high, fourth, black;
};

inline uint32_t PackBGR(uint8_t b, uint8_t g, uint8_t r) {
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
}

inline __m256i Filter(__m256i v, const Avx2Window& k) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pass =
      _mm256_or_si256(_mm256_min_epu8(_mm256_subs_epu8(v, k.low), _mm256_subs_epu8(k.high, v)), k.fourth);
  const __m256i failBytes = _mm256_cmpeq_epi8(pass, zero);
  const __m256i keep = _mm256_cmpeq_epi32(failBytes, zero);
  return _mm256_blendv_epi8(k.black, v, keep);
}

void ExtractRow32(TBGR32* row, int width, const ExtractWindow& w) {
  const Avx2Window k{
      _mm256_set1_epi32(static_cast<int>(PackBGR(w.lowB, w.lowG, w.lowR))),
      _mm256_set1_epi32(static_cast<int>(PackBGR(w.highB, w.highG, w.highR))),
      _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
      _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
  };
  auto* p = reinterpret_cast<uint8_t*>(row);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    auto* a = reinterpret_cast<__m256i*>(p + 4 * x);
    const __m256i v0 = _mm256_loadu_si256(a);
    const __m256i v1 = _mm256_loadu_si256(a + 1);
    _mm256_storeu_si256(a, Filter(v0, k));
    _mm256_storeu_si256(a + 1, Filter(v1, k));
  }
  for (; x + 8 <= width; x += 8) {
    auto* a = reinterpret_cast<__m256i*>(p + 4 * x);
    _mm256_storeu_si256(a, Filter(_mm256_loadu_si256(a), k));
  }
  if (x + 4 <= width) {
    // One half-width step so that at most three pixels are left for the scalar tail.
    auto* a = reinterpret_cast<__m128i*>(p + 4 * x);
    const __m128i v = _mm_loadu_si128(a);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pass = _mm_or_si128(_mm_min_epu8(_mm_subs_epu8(v, _mm256_castsi256_si128(k.low)),
                                                   _mm_subs_epu8(_mm256_castsi256_si128(k.high), v)),
                                      _mm256_castsi256_si128(k.fourth));
    const __m128i keep = _mm_cmpeq_epi32(_mm_cmpeq_epi8(pass, zero), zero);
    _mm_storeu_si128(a, _mm_blendv_epi8(_mm256_castsi256_si128(k.black), v, keep));
    x += 4;
  }
  scalar::ExtractRow32(row + x, width - x, w);
}

}  // namespace

const ExtractKernels kExtractKernels{ExtractRow32};

}  // namespace qx::avx2
