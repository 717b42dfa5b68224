// AVX2 forms of the painter's row kernels, eight pixels per step: the 4-byte gather copy, the 4-byte
// blend row (the same exact rounding as the SSE2 form, see RastPaintSse2.cpp) and the 4-byte fill.
// Image pixels named by the column table are fetched with one gather. Compiled with -mavx2 and
// called only when the processor has AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rast/RastPaintKernels.h"

namespace qx::avx2 {
namespace {

inline uint32_t PackBGR(const TBGR24& c) {
  return static_cast<uint32_t>(c.B) | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.R) << 16;
}

inline __m256i MulDiv255(__m256i x, __m256i f) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, f), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

inline __m256i Gather(const uint8_t* src, const int32_t* cols) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols)), 4);
}

void CopyGather32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * static_cast<ptrdiff_t>(i)),
                        Gather(src, cols + i));
  }
  if (i < n) scalar::CopyGather32(dst + 4 * static_cast<ptrdiff_t>(i), src, cols + i, n - i);
}

void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, uint8_t alpha,
                const TBGR24* trans) {
  const __m256i a = _mm256_set1_epi16(alpha);
  const __m256i na = _mm256_set1_epi16(static_cast<short>(255 - alpha));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i tr = _mm256_set1_epi32(trans != nullptr ? static_cast<int>(PackBGR(*trans)) : 0);
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s =
        cols != nullptr
            ? Gather(src, cols + i)
            : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * static_cast<ptrdiff_t>(i)));
    auto* dp = reinterpret_cast<__m256i*>(dst + 4 * static_cast<ptrdiff_t>(i));
    const __m256i d = _mm256_loadu_si256(dp);
    // Unpacking and packing both work within 128-bit lanes, so the pixels come back in order.
    const __m256i lo = _mm256_add_epi16(MulDiv255(_mm256_unpacklo_epi8(s, zero), a),
                                        MulDiv255(_mm256_unpacklo_epi8(d, zero), na));
    const __m256i hi = _mm256_add_epi16(MulDiv255(_mm256_unpackhi_epi8(s, zero), a),
                                        MulDiv255(_mm256_unpackhi_epi8(d, zero), na));
    __m256i out = _mm256_blendv_epi8(d, _mm256_packus_epi16(lo, hi), rgb);
    if (trans != nullptr) out = _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(_mm256_and_si256(s, rgb), tr));
    _mm256_storeu_si256(dp, out);
  }
  if (i < n) {
    scalar::BlendRow32(dst + 4 * static_cast<ptrdiff_t>(i),
                       cols != nullptr ? src : src + 4 * static_cast<ptrdiff_t>(i),
                       cols != nullptr ? cols + i : nullptr, n - i, alpha, trans);
  }
}

void Fill32(uint8_t* dst, int32_t n, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    auto* p = reinterpret_cast<__m256i*>(dst + 4 * static_cast<ptrdiff_t>(i));
    _mm256_storeu_si256(p, v);
    _mm256_storeu_si256(p + 1, v);
    _mm256_storeu_si256(p + 2, v);
    _mm256_storeu_si256(p + 3, v);
  }
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * static_cast<ptrdiff_t>(i)), v);
  if (i + 4 <= n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * static_cast<ptrdiff_t>(i)),
                     _mm256_castsi256_si128(v));
    i += 4;
  }
  for (; i < n; ++i)
    std::memcpy(dst + 4 * static_cast<ptrdiff_t>(i), &value, 4);
}

}  // namespace

const PaintKernels kPaintKernels{CopyGather32, BlendRow32, Fill32, true};

}  // namespace qx::avx2
