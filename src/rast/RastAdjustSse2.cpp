// SSE2 form of the 32-bit AddRGB row, four pixels per step.
//
// Any amount beyond +-255 saturates a byte just as +-255 does, so the amount is split into a byte
// to add and a byte to subtract, one of them 0, each applied with unsigned saturation. The fourth
// byte gets 0 and 0 and stays as it was.
#include <emmintrin.h>

#include <cstdint>

#include "rast/RastAdjustKernels.h"

namespace qx::sse2 {
namespace {

uint32_t Up(int d) {
  return d <= 0 ? 0u : d >= 255 ? 255u : static_cast<uint32_t>(d);
}

uint32_t Down(int d) {
  return Up(-d);
}

void AddRow32(TBGR32* row, int width, int dR, int dG, int dB) {
  const __m128i add = _mm_set1_epi32(static_cast<int>(Up(dB) | Up(dG) << 8 | Up(dR) << 16));
  const __m128i sub = _mm_set1_epi32(static_cast<int>(Down(dB) | Down(dG) << 8 | Down(dR) << 16));
  auto* p = reinterpret_cast<uint8_t*>(row);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    auto* a = reinterpret_cast<__m128i*>(p + 4 * x);
    _mm_storeu_si128(a, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(a), add), sub));
  }
  scalar::AddRow32(row + x, width - x, dR, dG, dB);
}

}  // namespace

const AdjustKernels kAdjustKernels{AddRow32};

}  // namespace qx::sse2
