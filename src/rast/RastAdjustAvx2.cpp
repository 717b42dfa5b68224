// AVX2 form of the 32-bit AddRGB row, eight pixels per step, then one step of four; the same
// saturating add and subtract as the SSE2 form (see RastAdjustSse2.cpp). Compiled with -mavx2 and
// called only when the processor has AVX2.
#include <immintrin.h>

#include <cstdint>

#include "rast/RastAdjustKernels.h"

namespace qx::avx2 {
namespace {

uint32_t Up(int d) {
  return d <= 0 ? 0u : d >= 255 ? 255u : static_cast<uint32_t>(d);
}

uint32_t Down(int d) {
  return Up(-d);
}

void AddRow32(TBGR32* row, int width, int dR, int dG, int dB) {
  const __m256i add = _mm256_set1_epi32(static_cast<int>(Up(dB) | Up(dG) << 8 | Up(dR) << 16));
  const __m256i sub = _mm256_set1_epi32(static_cast<int>(Down(dB) | Down(dG) << 8 | Down(dR) << 16));
  auto* p = reinterpret_cast<uint8_t*>(row);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    auto* a = reinterpret_cast<__m256i*>(p + 4 * x);
    _mm256_storeu_si256(a, _mm256_subs_epu8(_mm256_adds_epu8(_mm256_loadu_si256(a), add), sub));
  }
  if (x + 4 <= width) {
    auto* a = reinterpret_cast<__m128i*>(p + 4 * x);
    _mm_storeu_si128(a, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(a), _mm256_castsi256_si128(add)),
                                      _mm256_castsi256_si128(sub)));
    x += 4;
  }
  scalar::AddRow32(row + x, width - x, dR, dG, dB);
}

}  // namespace

const AdjustKernels kAdjustKernels{AddRow32};

}  // namespace qx::avx2
