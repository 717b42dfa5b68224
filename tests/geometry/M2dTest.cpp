#include "geometry/M2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(M2dFloat, ToleranceBoundsAreInclusive) {
  EXPECT_TRUE(IsEqual_Float(1e-8, 0));
  EXPECT_TRUE(IsEqual_Float(0, 1e-8));
  EXPECT_FALSE(IsEqual_Float(2e-8, 0));
  EXPECT_FALSE(IsEqual_Float(0, -2e-8));
  EXPECT_TRUE(IsEqual_Float(0.1f, 0.1f));
  EXPECT_FALSE(IsEqual_Float(std::nan(""), 0));
}

TEST(M2dRotate, QuarterTurnIsClockwiseOnScreen) {
  double x, y;
  RotateXY_Degree(0, 0, 1, 0, 90, x, y);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 1, 1e-12);
  // About a pivot: (12, 5) is 2 right of (10, 5); a quarter turn brings it 2 below.
  RotateXY_Degree(10, 5, 12, 5, 90, x, y);
  EXPECT_NEAR(x, 10, 1e-12);
  EXPECT_NEAR(y, 7, 1e-12);
  RotateXY_Radian(10, 5, 12, 5, -std::acos(-1.0) / 2, x, y);
  EXPECT_NEAR(x, 10, 1e-12);
  EXPECT_NEAR(y, 3, 1e-12);
  RotateXY(1, 1, 4, 5, 1, 0, x, y);  // identity keeps the point bit for bit
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 5);
  EXPECT_DOUBLE_EQ(DegreeToRadian(180), 3.141592653589793);
}

TEST(M2dDegree, RegularDegreeBringsIntoHalfOpenCircle) {
  struct Case {
    double in, want;
  } cases[] = {{-90, 270},
               {720, 0},
               {0, 0},
               {359.5, 359.5},
               {360, 0},
               {-360, 0},
               {-720.25, 359.75},
               {1e20, std::fmod(1e20, 360.0)},
               {-1e-300, 0}};
  for (const auto& c : cases) {
    double d = c.in;
    RegularDegree_Float(d);
    EXPECT_EQ(d, c.want) << c.in;
    EXPECT_TRUE(d >= 0 && d < 360) << c.in;
  }
  // Not a number and infinities have no place on the circle; they must not loop forever.
  for (double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    double d = bad;
    RegularDegree_Float(d);
    EXPECT_EQ(d, 0);
  }
}

TEST(M2dRect, RegularSwapsEachAxisAlone) {
  TRect r{5, 1, 2, 9};
  Regular_TRect(r);
  EXPECT_EQ(r.Left, 2);
  EXPECT_EQ(r.Right, 5);
  EXPECT_EQ(r.Top, 1);
  EXPECT_EQ(r.Bottom, 9);
  TRect s{0, 9, 4, -3};
  Regular_TRect(s);
  EXPECT_EQ(s.Left, 0);
  EXPECT_EQ(s.Right, 4);
  EXPECT_EQ(s.Top, -3);
  EXPECT_EQ(s.Bottom, 9);
}

TEST(M2dPoint, RoundsHalvesToEvenAndSaturates) {
  struct Case {
    double in;
    int32_t want;
  } cases[] = {{0.5, 0},
               {1.5, 2},
               {-0.5, 0},
               {-1.5, -2},
               {160.5, 160},
               {2.4999, 2},
               {-7.6, -8},
               {std::nan(""), 0},
               {1e300, std::numeric_limits<int32_t>::max()},
               {-1e300, std::numeric_limits<int32_t>::min()},
               {2147483647.4, 2147483647},
               {2147483648.0, std::numeric_limits<int32_t>::max()},
               {-2147483648.4, std::numeric_limits<int32_t>::min()},
               {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundToInt32(c.in), c.want) << c.in;
    const TPoint p = TFPoint_To_TPoint(FPoint(c.in, -c.in));
    EXPECT_EQ(p.X, c.want) << c.in;
  }
  const TPoint p = TFPoint_To_TPoint(FPoint(2.5, -3.5));
  EXPECT_EQ(p.X, 2);
  EXPECT_EQ(p.Y, -4);
  const TFPoint f = FPoint(3, -4);
  EXPECT_EQ(f.X, 3.0);
  EXPECT_EQ(f.Y, -4.0);
}

// The painter checks a rounded coordinate against the image before converting it, so the double
// form must round beyond the 32-bit range and keep NaN a NaN (which no range check accepts).
TEST(M2dPoint, NearestWholeRoundsHalvesToEvenWithoutSaturating) {
  struct Case {
    double in, want;
  } cases[] = {{0.5, 0}, {1.5, 2}, {-2.5, -2}, {-7.6, -8}, {6442450944.5, 6442450944.0}, {-1e300, -1e300}};
  for (const auto& c : cases)
    EXPECT_EQ(NearestWhole(c.in), c.want) << c.in;
  EXPECT_TRUE(std::isnan(NearestWhole(std::nan(""))));
}
