// SSE2 form of the 32-bit extraction kernel, four pixels per step.
//
// A byte v is strictly above low when the saturating v - low is not zero, and strictly below high
// when high - v is not zero; the minimum of the two is not zero exactly when both hold. The fourth
// byte of each pixel is forced to pass, so a pixel is removed when any of its colour bytes fails.
#include <emmintrin.h>

#include "rast/RastExtractKernels.h"

namespace qx::sse2 {
namespace {

struct Sse2Window {
  __m128i low, high, fourth, black;
};

inline uint32_t PackBGR(uint8_t b, uint8_t g, uint8_t r, uint8_t fourth) {
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(fourth) << 24;
}

inline __m128i Filter(__m128i v, const Sse2Window& k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pass =
      _mm_or_si128(_mm_min_epu8(_mm_subs_epu8(v, k.low), _mm_subs_epu8(k.high, v)), k.fourth);
  const __m128i failBytes = _mm_cmpeq_epi8(pass, zero);
  const __m128i keep = _mm_cmpeq_epi32(failBytes, zero);
  return _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, k.black));
}

void ExtractRow32(TBGR32* row, int width, const ExtractWindow& w) {
  const Sse2Window k{
      _mm_set1_epi32(static_cast<int>(PackBGR(w.lowB, w.lowG, w.lowR, 0))),
      _mm_set1_epi32(static_cast<int>(PackBGR(w.highB, w.highG, w.highR, 0))),
      _mm_set1_epi32(static_cast<int>(0xFF000000u)),
      _mm_set1_epi32(static_cast<int>(0xFF000000u)),
  };
  auto* p = reinterpret_cast<uint8_t*>(row);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    auto* a = reinterpret_cast<__m128i*>(p + 4 * x);
    const __m128i v0 = _mm_loadu_si128(a);
    const __m128i v1 = _mm_loadu_si128(a + 1);
    _mm_storeu_si128(a, Filter(v0, k));
    _mm_storeu_si128(a + 1, Filter(v1, k));
  }
  for (; x + 4 <= width; x += 4) {
    auto* a = reinterpret_cast<__m128i*>(p + 4 * x);
    _mm_storeu_si128(a, Filter(_mm_loadu_si128(a), k));
  }
  scalar::ExtractRow32(row + x, width - x, w);
}

}  // namespace

const ExtractKernels kExtractKernels{ExtractRow32};

}  // namespace qx::sse2
