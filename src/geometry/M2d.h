// The rotation and tolerance helpers of the 2D geometry library that view mapping and painting use.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/Types.h"

// Tolerance of every float comparison of the geometry and view code.
constexpr double kFloatTolerance = 1e-8;

// -1e-8 <= a - b <= 1e-8, both bounds inclusive.
inline bool IsEqual_Float(double Val1, double Val2) {
  const double d = Val1 - Val2;
  return d >= -kFloatTolerance && d <= kFloatTolerance;
}

inline double DegreeToRadian(double aDegree) {
  return aDegree * 0.017453292519943295;
}

// Rotates (aX, aY) about (cX, cY). Positive angles turn x toward y: clockwise on a screen whose y
// grows downwards.
inline void RotateXY(double cX, double cY, double aX, double aY, double aCos, double aSin, double& nX,
                     double& nY) {
  const double dx = aX - cX;
  const double dy = aY - cY;
  nX = dx * aCos - dy * aSin + cX;
  nY = dy * aCos + dx * aSin + cY;
}

inline void RotateXY_Radian(double cX, double cY, double aX, double aY, double aRadian, double& nX,
                            double& nY) {
  RotateXY(cX, cY, aX, aY, std::cos(aRadian), std::sin(aRadian), nX, nY);
}

inline void RotateXY_Degree(double cX, double cY, double aX, double aY, double aDegree, double& nX,
                            double& nY) {
  RotateXY_Radian(cX, cY, aX, aY, DegreeToRadian(aDegree), nX, nY);
}

// Brings an angle into [0, 360).
void RegularDegree_Float(double& aDegree);

// Swaps Left/Right when Right < Left and Top/Bottom when Bottom < Top.
void Regular_TRect(TRect& aRect);

inline TFPoint FPoint(double x, double y) {
  return TFPoint{x, y};
}
inline TFPoint FPoint(int x, int y) {
  return TFPoint{static_cast<double>(x), static_cast<double>(y)};
}

// The core's one halves-to-even rounding: the nearest whole number, a half going to the even
// neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2), still as a double so that a caller can check a range
// before it converts. Views, painting, colour conversion and status texts all round this way, so a
// coordinate or value computed in two places agrees. It is the processor's own rounding in the
// default floating-point mode, which the program never changes.
inline double NearestWhole(double v) {
  return std::nearbyint(v);
}

// NearestWhole saturated to the 32-bit range; NaN gives 0. Coordinates are 32-bit: a NaN or a huge
// scale must end as some coordinate, never as a double to int conversion out of range, which C++
// leaves undefined.
inline int32_t RoundToInt32(double v) {
  if (!(v == v)) return 0;
  const double r = NearestWhole(v);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Both coordinates through RoundToInt32.
TPoint TFPoint_To_TPoint(const TFPoint& xy);
