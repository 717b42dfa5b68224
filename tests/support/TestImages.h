// Helpers the raster tests share: deterministic random images, byte snapshots of a bitmap's pixels
// and pixel access by (x, y).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rast/RastTypeDefine.h"

namespace testimg {

// Every pixel byte of the bitmap (padding excluded), row after row.
inline std::vector<uint8_t> Snapshot(const TBitmap& bmp) {
  std::vector<uint8_t> out;
  const int rowBytes = bmp.Width() * PixelFormatStorageBytes(bmp.PixelFormat());
  if (bmp.IsEmpty()) return out;
  out.resize(static_cast<size_t>(rowBytes) * bmp.Height());
  for (int y = 0; y < bmp.Height(); ++y)
    std::memcpy(&out[static_cast<size_t>(y) * rowBytes], bmp.ScanLine(y), rowBytes);
  return out;
}

// Fills every pixel byte with random values from a seeded generator.
inline void FillRandom(TBitmap& bmp, uint32_t seed) {
  std::mt19937 rng(seed);
  const int rowBytes = bmp.Width() * PixelFormatStorageBytes(bmp.PixelFormat());
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int i = 0; i < rowBytes; ++i)
      row[i] = static_cast<uint8_t>(rng());
  }
}

inline TBGR32& Px32(TBitmap& bmp, int x, int y) {
  return reinterpret_cast<TBGR32*>(bmp.ScanLine(y))[x];
}
inline TBGR24& Px24(TBitmap& bmp, int x, int y) {
  return reinterpret_cast<TBGR24*>(bmp.ScanLine(y))[x];
}
inline uint8_t& Px8(TBitmap& bmp, int x, int y) {
  return bmp.ScanLine(y)[x];
}

inline uint32_t Get32(const TBitmap& bmp, int x, int y) {
  uint32_t v;
  std::memcpy(&v, bmp.ScanLine(y) + 4 * x, 4);
  return v;
}
inline void Set32(TBitmap& bmp, int x, int y, uint32_t v) {
  std::memcpy(bmp.ScanLine(y) + 4 * x, &v, 4);
}

// A row table over a bitmap's buffer without mapping it; for calling row routines directly.
template <class Row>
std::vector<Row> Rows(TBitmap& bmp) {
  std::vector<Row> rows(static_cast<size_t>(bmp.Height()));
  for (int y = 0; y < bmp.Height(); ++y)
    rows[y] = reinterpret_cast<Row>(bmp.ScanLine(y));
  return rows;
}

}  // namespace testimg
