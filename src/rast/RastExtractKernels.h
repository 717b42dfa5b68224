// Row kernels of colour extraction: keep a pixel when each of its red, green and blue bytes lies
// strictly inside its window, paint every other pixel black. One scalar kernel per pixel size is the
// reference; the 32-bit kernel also has SSE2 and AVX2 forms that give the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "rast/RastTypeDefine.h"

namespace rast_extract {

// A channel is inside when low < value < high. The bounds are computed once per call.
struct Window {
  uint8_t lowR, highR, lowG, highG, lowB, highB;
};

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline Window MakeWindow(uint8_t aR, uint8_t aG, uint8_t aB, uint8_t tolR, uint8_t tolG, uint8_t tolB) {
  return Window{ClampByte(aR - tolR), ClampByte(aR + tolR), ClampByte(aG - tolG),
                ClampByte(aG + tolG), ClampByte(aB - tolB), ClampByte(aB + tolB)};
}

// Red first, then green, then blue, stopping at the first channel outside.
inline bool Inside(const Window& w, uint8_t r, uint8_t g, uint8_t b) {
  return w.lowR < r && r < w.highR && w.lowG < g && g < w.highG && w.lowB < b && b < w.highB;
}

inline void ExtractRow24Scalar(TBGR24* row, int width, const Window& w) {
  for (int x = 0; x < width; ++x) {
    TBGR24& p = row[x];
    if (!Inside(w, p.R, p.G, p.B)) p = kBlackBGR24;
  }
}

// Kept pixels are not written at all, so their fourth byte stays as it was.
inline void ExtractRow32Scalar(TBGR32* row, int width, const Window& w) {
  for (int x = 0; x < width; ++x) {
    TBGR32& p = row[x];
    if (!Inside(w, p.rgbRed, p.rgbGreen, p.rgbBlue)) p = kOpaqueBlackBGR32;
  }
}

// Vector forms of ExtractRow32Scalar. The AVX2 one may only be called when the processor has AVX2.
void ExtractRow32Sse2(TBGR32* row, int width, const Window& w);
void ExtractRow32Avx2(TBGR32* row, int width, const Window& w);

}  // namespace rast_extract
