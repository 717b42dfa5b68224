// AVX2 forms of the painter's row kernels, eight pixels per step: the 4-byte gather copy, the 4-byte
// blend row (the same exact rounding as the SSE2 form, see RastPaintSse2.cpp) and the 4-byte fill.
// How the image pixels a column table names are fetched, and why there are two tables, is in
// RastPaintKernels.h. Compiled with -mavx2 and called only when the processor has AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rast/RastPaintKernels.h"

namespace qx::avx2 {
namespace {

inline int Load32(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint32_t PackBGR(const TBGR24& c) {
  return static_cast<uint32_t>(c.B) | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.R) << 16;
}

inline __m256i MulDiv255(__m256i x, __m256i f) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, f), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

inline const uint8_t* PixelAt(const uint8_t* src, int32_t col) {
  return src + 4 * static_cast<ptrdiff_t>(col);
}

// The eight pixels cols[0..7] names when they lie within one block of 16 consecutive pixels of the
// row: the block's two halves loaded whole and each lane picked by vpermd (which reads the low three
// bits of its index) from the half its offset falls in. The block starts at cols[0], or earlier
// where the row ends sooner; blockMax is the last start that keeps it inside the row (srcWidth - 16),
// negative for a row shorter than a block or a table too steep for one. False, with nothing read, when the
// eight spread wider, lie before the block (a mirrored table), or the row is too short.
inline bool FetchBlock(const uint8_t* src, const int32_t* cols, int32_t blockMax, __m256i& out) {
  const int32_t base = cols[0] < blockMax ? cols[0] : blockMax;
  if (base < 0) return false;
  const __m256i offsets =
      _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols)), _mm256_set1_epi32(base));
  // Offsets compared unsigned, so one test refuses both negative ones and those beyond 15.
  const __m256i last = _mm256_set1_epi32(15);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(offsets, last), last)) != -1) return false;
  const auto* block = reinterpret_cast<const __m256i*>(PixelAt(src, base));
  const __m256i lo = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(block), offsets);
  const __m256i hi = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(block + 1), offsets);
  out = _mm256_blendv_epi8(lo, hi, _mm256_cmpgt_epi32(offsets, _mm256_set1_epi32(7)));
  return true;
}

// Whether a table's columns climb so steeply (by more than 16 / 7 per pixel on average, a reduction
// by more than about 2.3) that eight of them never fit in a block: such a row skips the block test.
inline int32_t BlockMaxOf(const int32_t* cols, int32_t n, int32_t srcWidth) {
  const bool steep = n > 8 && 7 * (int64_t{cols[n - 1]} - cols[0]) > 16 * int64_t{n - 1};
  return steep ? -1 : srcWidth - 16;
}

// Eight pixels spread too wide for a block: the gather instruction where it is fast, else eight
// loads.
template <bool kHwGather>
inline __m256i FetchSpread(const uint8_t* src, const int32_t* cols) {
  if constexpr (kHwGather) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols)), 4);
  } else {
    return _mm256_setr_epi32(Load32(PixelAt(src, cols[0])), Load32(PixelAt(src, cols[1])),
                             Load32(PixelAt(src, cols[2])), Load32(PixelAt(src, cols[3])),
                             Load32(PixelAt(src, cols[4])), Load32(PixelAt(src, cols[5])),
                             Load32(PixelAt(src, cols[6])), Load32(PixelAt(src, cols[7])));
  }
}

template <bool kHwGather>
void CopyGather32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth) {
  const int32_t blockMax = BlockMaxOf(cols, n, srcWidth);
  if (!kHwGather && blockMax < 0) {
    // No block anywhere in the row and no fast gather: the scalar copy is all there is to do.
    scalar::CopyGather32(dst, src, cols, n, srcWidth);
    return;
  }
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8_t* out = dst + 4 * static_cast<ptrdiff_t>(i);
    __m256i v;
    if (FetchBlock(src, cols + i, blockMax, v)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    } else if constexpr (kHwGather) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), FetchSpread<true>(src, cols + i));
    } else {
      // Straight to the destination: assembling a vector first would only add work.
      for (int k = 0; k < 8; ++k)
        std::memcpy(out + 4 * k, PixelAt(src, cols[i + k]), 4);
    }
  }
  if (i < n) scalar::CopyGather32(dst + 4 * static_cast<ptrdiff_t>(i), src, cols + i, n - i, srcWidth);
}

template <bool kHwGather>
void BlendRow32(uint8_t* dst, const uint8_t* src, const int32_t* cols, int32_t n, int32_t srcWidth,
                uint8_t alpha, const TBGR24* trans) {
  const __m256i a = _mm256_set1_epi16(alpha);
  const __m256i na = _mm256_set1_epi16(static_cast<short>(255 - alpha));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i tr = _mm256_set1_epi32(trans != nullptr ? static_cast<int>(PackBGR(*trans)) : 0);
  const __m256i zero = _mm256_setzero_si256();
  const int32_t blockMax = cols != nullptr ? BlockMaxOf(cols, n, srcWidth) : -1;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s;
    if (cols == nullptr) {
      s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PixelAt(src, i)));
    } else if (!FetchBlock(src, cols + i, blockMax, s)) {
      s = FetchSpread<kHwGather>(src, cols + i);
    }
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
    scalar::BlendRow32(dst + 4 * static_cast<ptrdiff_t>(i), cols != nullptr ? src : PixelAt(src, i),
                       cols != nullptr ? cols + i : nullptr, n - i, srcWidth, alpha, trans);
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

const PaintKernels kPaintKernels{CopyGather32<false>, BlendRow32<false>, Fill32, true};
const PaintKernels kPaintKernelsHwGather{CopyGather32<true>, BlendRow32<true>, Fill32, true};

}  // namespace qx::avx2
