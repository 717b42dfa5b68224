// Small value types the toolkit layer shares with the raster library: rectangles and points.
#pragma once

#include <cstdint>

// A rectangle of the raster library: inclusive on all four sides unless a caller says otherwise.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

// A point of two doubles.
struct TFPoint {
  double X = 0;
  double Y = 0;
};
