#include "geometry/M2d.h"

#include <utility>

void RegularDegree_Float(double& aDegree) {
  if (!std::isfinite(aDegree)) {
    aDegree = 0;  // an angle that is not a number has no place on the circle; never loop on it
    return;
  }
  if (aDegree >= 0) {
    if (aDegree >= 360) aDegree = std::fmod(aDegree, 360.0);
  } else {
    aDegree = std::fmod(aDegree, 360.0);
    if (aDegree < 0) aDegree += 360;
    if (aDegree >= 360) aDegree = 0;  // -1e-300 + 360 rounds to 360
  }
}

void Regular_TRect(TRect& aRect) {
  if (aRect.Right < aRect.Left) std::swap(aRect.Left, aRect.Right);
  if (aRect.Bottom < aRect.Top) std::swap(aRect.Top, aRect.Bottom);
}

TPoint TFPoint_To_TPoint(const TFPoint& xy) {
  return TPoint{RoundToInt32(xy.X), RoundToInt32(xy.Y)};
}
