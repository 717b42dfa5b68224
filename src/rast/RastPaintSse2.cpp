// SSE2 forms of the painter's row kernels: the 4-byte blend row, four pixels per step, and the
// 4-byte fill. The gather copy has no SSE2 form: four separate loads cost what the scalar copy costs.
//
// In the blend each channel becomes a 16-bit lane, and T[x][y] (x * y / 255 rounded) is computed
// exactly as ((p + 128) * 257) >> 16 with p = x * y, the high half of an unsigned 16-bit product:
// p + 128 stays below 65536, so the lanes never wrap.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rast/RastPaintKernels.h"

namespace qx::sse2 {
namespace {

inline int AsInt(uint32_t v) {
  return static_cast<int>(v);
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint32_t PackBGR(const TBGR24& c) {
  return static_cast<uint32_t>(c.B) | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.R) << 16;
}

inline __m128i MulDiv255(__m128i x, __m128i f) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, f), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

struct Blend {
  __m128i a, na, rgb, trans;
  bool useTrans;

  __m128i Apply(__m128i s, __m128i d) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        _mm_add_epi16(MulDiv255(_mm_unpacklo_epi8(s, zero), a), MulDiv255(_mm_unpacklo_epi8(d, zero), na));
    const __m128i hi =
        _mm_add_epi16(MulDiv255(_mm_unpackhi_epi8(s, zero), a), MulDiv255(_mm_unpackhi_epi8(d, zero), na));
    // Blue, green, red from the mix; the canvas keeps its fourth byte.
    __m128i out = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), rgb), _mm_andnot_si128(rgb, d));
    if (useTrans) {
      const __m128i skip = _mm_cmpeq_epi32(_mm_and_si128(s, rgb), trans);
      out = _mm_or_si128(_mm_and_si128(skip, d), _mm_andnot_si128(skip, out));
    }
    return out;
  }
};

void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth,
                uint8_t alpha, const TBGR24* trans) {
  const Blend k{_mm_set1_epi16(alpha), _mm_set1_epi16(static_cast<short>(255 - alpha)),
                _mm_set1_epi32(0x00FFFFFF), _mm_set1_epi32(trans != nullptr ? AsInt(PackBGR(*trans)) : 0),
                trans != nullptr};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s;
    if (cols != nullptr) {
      const int32_t* c = cols + i;
      s = _mm_setr_epi32(AsInt(Load32(src + 4 * static_cast<ptrdiff_t>(c[0]))),
                         AsInt(Load32(src + 4 * static_cast<ptrdiff_t>(c[1]))),
                         AsInt(Load32(src + 4 * static_cast<ptrdiff_t>(c[2]))),
                         AsInt(Load32(src + 4 * static_cast<ptrdiff_t>(c[3]))));
    } else {
      s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * static_cast<ptrdiff_t>(i)));
    }
    auto* d = reinterpret_cast<__m128i*>(dst + 4 * static_cast<ptrdiff_t>(i));
    _mm_storeu_si128(d, k.Apply(s, _mm_loadu_si128(d)));
  }
  if (i < n) {
    scalar::BlendRow32(dst + 4 * static_cast<ptrdiff_t>(i),
                       cols != nullptr ? src : src + 4 * static_cast<ptrdiff_t>(i),
                       cols != nullptr ? cols + i : nullptr, n - i, srcWidth, alpha, trans);
  }
}

void Fill32(uint8_t* dst, int32_t n, uint32_t value) {
  const __m128i v = _mm_set1_epi32(AsInt(value));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto* p = reinterpret_cast<__m128i*>(dst + 4 * static_cast<ptrdiff_t>(i));
    _mm_storeu_si128(p, v);
    _mm_storeu_si128(p + 1, v);
    _mm_storeu_si128(p + 2, v);
    _mm_storeu_si128(p + 3, v);
  }
  for (; i + 4 <= n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * static_cast<ptrdiff_t>(i)), v);
  for (; i < n; ++i)
    std::memcpy(dst + 4 * static_cast<ptrdiff_t>(i), &value, 4);
}

}  // namespace

const PaintKernels kPaintKernels{scalar::CopyGather32, BlendRow32, Fill32, false};

}  // namespace qx::sse2
