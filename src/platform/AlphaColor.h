// TAlphaColor: a colour as $AARRGGBB. Stored little-endian its bytes are blue, green, red, alpha,
// the byte order of a 32-bit BGRA pixel.
#pragma once

#include <cstdint>

using TAlphaColor = uint32_t;

constexpr uint8_t AlphaOf(TAlphaColor c) {
  return static_cast<uint8_t>(c >> 24);
}
constexpr uint8_t RedOf(TAlphaColor c) {
  return static_cast<uint8_t>(c >> 16);
}
constexpr uint8_t GreenOf(TAlphaColor c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(TAlphaColor c) {
  return static_cast<uint8_t>(c);
}

constexpr TAlphaColor MakeAlphaColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (TAlphaColor(a) << 24) | (TAlphaColor(r) << 16) | (TAlphaColor(g) << 8) | TAlphaColor(b);
}

namespace TAlphaColors {
constexpr TAlphaColor Null = 0x00000000;
constexpr TAlphaColor Black = 0xFF000000;
constexpr TAlphaColor White = 0xFFFFFFFF;
constexpr TAlphaColor Red = 0xFFFF0000;
constexpr TAlphaColor Lime = 0xFF00FF00;
constexpr TAlphaColor Blue = 0xFF0000FF;
}  // namespace TAlphaColors
