// AVX2 row kernel of the byte gather: each planned block of 16 outputs is up to four 16-byte loads,
// each shuffled by its precomputed mask, or-ed together; a row shorter than a block goes byte by
// byte. Compiled with -mavx2 and called only when the processor has AVX2. See
// RastYuvGatherKernels.h.
#include <immintrin.h>

#include <cstddef>

#include "rast/RastYuvGatherKernels.h"

namespace qx::avx2 {
namespace {

inline __m128i Segment(const uint8_t* src, const uint8_t* mask) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

void YuvGatherRow(const uint8_t* row, const int32_t* at, int32_t n, const YuvGatherPlan& plan, uint8_t* out) {
  const int32_t blocks = YuvGatherBlocks(n);
  if (blocks == 0) {
    scalar::YuvGatherRow(row, at, n, plan, out);
    return;
  }
  for (int32_t b = 0; b < blocks; ++b) {
    const YuvGatherBlock block = plan.blocks[b];
    const uint8_t* src = row + block.base;
    const uint8_t* mask = plan.masks + static_cast<std::ptrdiff_t>(b) * kYuvGatherMaskBytes;
    const int32_t first = YuvGatherBlockStart(b, n);
    uint8_t* dst = out + first;
    __m128i v;
    switch (block.segments) {
      case 1:
        v = Segment(src, mask);
        break;
      case 2:
        v = _mm_or_si128(Segment(src, mask), Segment(src + 16, mask + 16));
        break;
      case 3:
        v = _mm_or_si128(_mm_or_si128(Segment(src, mask), Segment(src + 16, mask + 16)),
                         Segment(src + 32, mask + 32));
        break;
      case 4:
        v = _mm_or_si128(_mm_or_si128(Segment(src, mask), Segment(src + 16, mask + 16)),
                         _mm_or_si128(Segment(src + 32, mask + 32), Segment(src + 48, mask + 48)));
        break;
      default:
        scalar::YuvGatherRow(row, at + first, kYuvGatherBlock, plan, dst);
        continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  }
}

}  // namespace

const YuvGatherKernels kYuvGatherKernels{YuvGatherRow};

}  // namespace qx::avx2
