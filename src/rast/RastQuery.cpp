/*
 * Hands out the one queryer, held in a function-local static and created at load by the
 * namespace-scope constant, and answers small questions about bitmaps and pixels: row sizes in
 * bytes, emptiness, bytes per pixel format from a fixed table indexed by the format's value, and
 * colour equality, either exact or within per-channel or squared-distance tolerances.
 */
#include "rast/RastQuery.h"

#include <cstdlib>

#include "platform/SingleInstance.h"

TRastQueryer& RastQueryer() {
  static SingleInstanceHolder<TRastQueryer> holder;
  return *holder;
}

namespace {
[[maybe_unused]] const bool kCreatedAtLoad = (RastQueryer(), true);

constexpr uint8_t kLibraryBytes[kPixelFormatCount] = {
    0, 3, 4, 3, 4, 8, 2, 2, 12, 2, 15, 4, 4, 8, 2, 8, 2, 8, 2, 4, 8, 4, 8, 16,
};

inline int AbsDiff(uint8_t a, uint8_t b) {
  return a > b ? a - b : b - a;
}
inline int Sq(int v) {
  return v * v;
}
}  // namespace

int32_t TRastQueryer::BytesPerScanline(int32_t PixelsPerScanline, int32_t BitsPerPixel, int32_t Alignment) {
  // The row size is a 32-bit quantity, so an absurd width wraps as 32-bit arithmetic does; unsigned
  // operations keep the wrap defined instead of a signed overflow the compiler may assume away.
  const auto bits = static_cast<uint32_t>(PixelsPerScanline) * static_cast<uint32_t>(BitsPerPixel) +
                    static_cast<uint32_t>(Alignment) - 1u;
  // Alignment is in bits and must be a power of two for the mask to round up: for 10 pixels of 24
  // bits at alignment 32, 240 + 31 = 271 masks to 256 bits, which is 32 bytes.
  const auto aligned = static_cast<int32_t>(bits & ~(static_cast<uint32_t>(Alignment) - 1u));
  return aligned / 8;
}

bool TRastQueryer::IsEmpty_TBitmap(const TBitmap* aBmp) {
  // A bitmap counts as empty when it is null, or when both its width and its height are at most
  // zero.
  return aBmp == nullptr || (aBmp->Width() <= 0 && aBmp->Height() <= 0);
}

uint8_t TRastQueryer::GetPixelFormatBytes(TPixelFormat aPxlFmt) {
  const auto i = static_cast<unsigned>(aPxlFmt);
  // A format value past the table's end yields 0.
  return i < kPixelFormatCount ? kLibraryBytes[i] : 0;
}

bool TRastQueryer::IsEqual_TBGR24(const TBGR24& a, const TBGR24& b) {
  return a.B == b.B && a.G == b.G && a.R == b.R;
}

bool TRastQueryer::IsEqual_TBGR32(const TBGR32& a, const TBGR32& b) {
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

bool TRastQueryer::IsEqual_TBGR24_32(const TBGR24& a, const TBGR32& b) {
  return a.B == b.rgbBlue && a.G == b.rgbGreen && a.R == b.rgbRed;
}

bool TRastQueryer::IsEqual_TBGR24_Tolerance(const TBGR24& a, const TBGR24& b, uint8_t tolR, uint8_t tolG,
                                            uint8_t tolB) {
  // The test is strictly less than, so a tolerance of 0 never matches, not even for identical
  // channels.
  return AbsDiff(a.B, b.B) < tolB && AbsDiff(a.G, b.G) < tolG && AbsDiff(a.R, b.R) < tolR;
}

bool TRastQueryer::IsEqual_TBGR32_Tolerance(const TBGR32& a, const TBGR32& b, uint8_t tolR, uint8_t tolG,
                                            uint8_t tolB) {
  return AbsDiff(a.rgbBlue, b.rgbBlue) < tolB && AbsDiff(a.rgbGreen, b.rgbGreen) < tolG &&
         AbsDiff(a.rgbRed, b.rgbRed) < tolR;
}

bool TRastQueryer::IsEqual_TBGR24_TolSquareRGB(const TBGR24& a, const TBGR24& b, int32_t tolSqrRGB) {
  return Sq(a.R - b.R) + Sq(a.G - b.G) + Sq(a.B - b.B) < tolSqrRGB;
}

bool TRastQueryer::IsEqual_TBGR32_TolSquareRGB(const TBGR32& a, const TBGR32& b, int32_t tolSqrRGB) {
  return Sq(a.rgbRed - b.rgbRed) + Sq(a.rgbGreen - b.rgbGreen) + Sq(a.rgbBlue - b.rgbBlue) < tolSqrRGB;
}
