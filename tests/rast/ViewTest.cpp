#include "rast/RastView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "geometry/M2d.h"
#include "platform/SingleInstance.h"

// Found by argument lookup from inside the gtest macros; static so that no other test unit clashes.
static bool operator==(const TPoint& a, const TPoint& b) {
  return a.X == b.X && a.Y == b.Y;
}
static std::ostream& operator<<(std::ostream& o, const TPoint& p) {
  return o << "(" << p.X << ", " << p.Y << ")";
}

namespace {

TRastViewControler& C() {
  return RastViewControler();
}

auto Fields(const TRastView& v) {
  return std::make_tuple(v.ViewDegree, v.ViewMirrorX, v.ScaleCanvasDivReal, v.VMinX, v.VMaxY, v.VMaxX,
                         v.VMinY, v.ZMinX, v.ZMaxY, v.ZMaxX, v.ZMinY, v.ZW, v.ZH, v.ZCX, v.ZCY, v.ZCnvMinX,
                         v.ZCnvMaxY, v.ZCnvMaxX, v.ZCnvMinY, v.ZCnvW, v.ZCnvH, v.ZCnvCX, v.ZCnvCY);
}

// How the application fits a srcW x srcH picture into a w x h box centred on a dstW x dstH bitmap.
TRastView FitBox(int srcW, int srcH, int dstW, int dstH, int w, int h) {
  TRastView v;
  C().InitialView(v);
  C().RefreshView1(v, 0, 0, srcW - 1, srcH - 1, dstW / 2 - w / 2, dstH / 2 - h / 2, dstW / 2 + w / 2,
                   dstH / 2 + h / 2);
  return v;
}

// A view with a random real rectangle, canvas rectangle, rotation and mirror.
TRastView RandomView(std::mt19937& rng, bool rotate = true) {
  std::uniform_int_distribution<int> coord(-300, 300), size(1, 900);
  TRastView v;
  C().InitialView(v);
  const int vx = coord(rng), vy = coord(rng), cx = coord(rng), cy = coord(rng);
  C().RefreshView1(v, vx, vy, vx + size(rng), vy + size(rng), cx, cy, cx + size(rng), cy + size(rng));
  if (rotate) {
    switch (rng() % 4) {
      case 0:
        v.ViewDegree = 0;
        break;
      case 1:
        v.ViewDegree = 90;
        break;
      case 2:
        v.ViewDegree = 5e-9f;
        break;  // zero within the tolerance: no rotation at all
      default:
        v.ViewDegree = std::uniform_real_distribution<float>(-400, 400)(rng);
    }
  }
  v.ViewMirrorX = rng() % 2;
  return v;
}

TImageTransform RandomTransform(std::mt19937& rng) {
  std::uniform_int_distribution<int> coord(-200, 200);
  std::uniform_real_distribution<double> scale(0.3, 3), degree(-400, 400);
  TImageTransform t;
  const double deg = rng() % 3 == 0 ? 0.0 : degree(rng);
  C().SetTransform1(t, scale(rng), scale(rng), deg, rng() % 2, coord(rng), coord(rng), coord(rng),
                    coord(rng));
  return t;
}

double Rad(double degree) {
  return DegreeToRadian(degree);
}

}  // namespace

TEST(ViewInstance, OneSharedControllerExistsFromLoad) {
  EXPECT_NE(SingleInstance<TRastViewControler>::Get(), nullptr);
  EXPECT_GE(SingleInstance<TRastViewControler>::RefCount(), 1);
  EXPECT_EQ(&RastViewControler(), SingleInstance<TRastViewControler>::Get());
}

TEST(ViewSetup, InitialViewDefaults) {
  TRastView v;
  v.ViewDegree = 33;  // InitialView starts from all zero
  v.ViewMirrorX = true;
  C().InitialView(v);
  EXPECT_EQ(v.ViewDegree, 0);
  EXPECT_FALSE(v.ViewMirrorX);
  EXPECT_EQ(v.ScaleCanvasDivReal, 1.0f);
  EXPECT_EQ(v.ZCnvW, 801);
  EXPECT_EQ(v.ZCnvH, 601);
  EXPECT_EQ(v.ZCnvCXY(), (TPoint{400, 300}));
  EXPECT_EQ(v.ZCXY(), (TPoint{400, 300}));
  EXPECT_EQ(v.ZWH(), (TPoint{801, 601}));
  const TRect z = v.ZMinMax(), cnv = v.ZCnvMinMax(), req = v.VMinMax();
  for (const TRect& r : {z, cnv, req}) {
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Bottom, 0);  // Top holds the larger y
    EXPECT_EQ(r.Right, 800);
    EXPECT_EQ(r.Top, 600);
  }
}

// The worked fits: every field the fit computes, on the application's box formula and on raw
// rectangles (reversed, swapped canvas, truncating centres, degenerate canvas).
TEST(ViewSetup, FitTable) {
  struct Case {
    const char* name;
    int vMinX, vMinY, vMaxX, vMaxY, cMinX, cMinY, cMaxX, cMaxY;
    double scale;  // as computed in double; stored as a 32-bit float
    int zcx, zcy, cnvCX, cnvCY, cnvW, cnvH, zMinX, zMinY, zMaxX, zMaxY;
  } cases[] = {
      {"640x480 into 160x120",
       0,
       0,
       639,
       479,
       0,
       0,
       160,
       120,  // 161/121 is not above 640/480
       161.0 / 640,
       319,
       239,
       80,
       60,
       161,
       121,
       1,
       0,
       637,
       478},
      {"same, real rectangle reversed",
       639,
       479,
       0,
       0,
       0,
       0,
       160,
       120,  //
       161.0 / 640,
       319,
       239,
       80,
       60,
       161,
       121,
       1,
       0,
       637,
       478},
      {"160x120 into 640x480",
       0,
       0,
       159,
       119,
       0,
       0,
       640,
       480,  //
       641.0 / 160,
       79,
       59,
       320,
       240,
       641,
       481,
       -1,
       -1,
       159,
       119},
      {"160x120 into a 640x320 box: height decides",
       0,
       0,
       159,
       119,
       0,
       0,
       640,
       320,  //
       321.0 / 120,
       79,
       59,
       320,
       160,
       641,
       321,
       -41,
       -1,
       199,
       119},
      {"canvas max = min - 5 is swapped: width 6",
       0,
       0,
       59,
       99,
       10,
       0,
       5,
       99,  //
       6.0 / 60,
       29,
       49,
       7,
       49,
       6,
       100,
       9,
       -441,
       59,
       549},
      {"truncating centres",
       -3,
       -3,
       0,
       0,
       0,
       0,
       639,
       479,  // (-3 + 0) div 2 = -1
       480.0 / 4,
       -1,
       -1,
       319,
       239,
       640,
       480,
       -4,
       -3,
       2,
       1},
      {"degenerate canvas",
       0,
       0,
       9,
       9,
       5,
       7,
       5,
       7,  //
       1.0 / 10,
       4,
       4,
       5,
       7,
       1,
       1,
       4,
       4,
       4,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRastView v;
    C().InitialView(v);
    C().RefreshView1(v, c.vMinX, c.vMinY, c.vMaxX, c.vMaxY, c.cMinX, c.cMinY, c.cMaxX, c.cMaxY);
    EXPECT_EQ(v.ScaleCanvasDivReal, static_cast<float>(c.scale));
    EXPECT_EQ(v.VMinX, std::min(c.vMinX, c.vMaxX));
    EXPECT_EQ(v.VMaxX, std::max(c.vMinX, c.vMaxX));
    EXPECT_EQ(v.VMinY, std::min(c.vMinY, c.vMaxY));
    EXPECT_EQ(v.VMaxY, std::max(c.vMinY, c.vMaxY));
    EXPECT_EQ(v.ZCnvMinX, std::min(c.cMinX, c.cMaxX));
    EXPECT_EQ(v.ZCnvMaxX, std::max(c.cMinX, c.cMaxX));
    EXPECT_EQ(v.ZCXY(), (TPoint{c.zcx, c.zcy}));
    EXPECT_EQ(v.ZCnvCXY(), (TPoint{c.cnvCX, c.cnvCY}));
    EXPECT_EQ(v.ZCnvWH(), (TPoint{c.cnvW, c.cnvH}));
    EXPECT_EQ(v.ZMinX, c.zMinX);
    EXPECT_EQ(v.ZMinY, c.zMinY);
    EXPECT_EQ(v.ZMaxX, c.zMaxX);
    EXPECT_EQ(v.ZMaxY, c.zMaxY);
    EXPECT_EQ(v.ZWH(), (TPoint{std::abs(c.zMaxX - c.zMinX) + 1, std::abs(c.zMaxY - c.zMinY) + 1}));
  }
}

TEST(ViewSetup, ApplicationBoxFitsPlaceThePicture) {
  // 640x480 shown on a 160x120 bitmap: the first canvas column shows real column 1, the first row row 0.
  const TRastView down = FitBox(640, 480, 160, 120, 160, 120);
  EXPECT_EQ(down.ScaleCanvasDivReal, 0.2515625f);
  EXPECT_EQ(C().CanvasToRealX(down, 0), 1);
  EXPECT_EQ(C().CanvasToRealY(down, 0), 0);

  // 160x120 on 640x480: columns and rows 0..3 lie left of and above the picture, column 159 lands
  // on 640, one beyond the last canvas column.
  const TRastView up = FitBox(160, 120, 640, 480, 640, 480);
  EXPECT_EQ(up.ScaleCanvasDivReal, static_cast<float>(641.0 / 160));
  EXPECT_EQ(C().RealToCanvasX(up, 0), 4);
  EXPECT_EQ(C().RealToCanvasY(up, 0), 4);
  EXPECT_EQ(C().RealToCanvasX(up, 159), 640);
  EXPECT_EQ(C().CanvasToRealX(up, 0), -1);  // round(79 - 320 / 4.00625)
  EXPECT_EQ(C().CanvasToRealX(up, 3), 0);   // nearest real column, though column 0 starts at 4

  // 160x120 into a 640x320 box: the picture covers x 109..534, y 2..320.
  const TRastView wide = FitBox(160, 120, 640, 320, 640, 320);
  TRect ext;
  C().RealToCanvasMinMax(wide, {0, 0, 159, 119}, ext);
  EXPECT_EQ(ext.Left, 109);
  EXPECT_EQ(ext.Top, 2);
  EXPECT_EQ(ext.Right, 534);
  EXPECT_EQ(ext.Bottom, 320);
}

TEST(ViewSetup, FloatCanvasCornersAreRoundedHalfEven) {
  TRastView a, b;
  C().InitialView(a);
  C().InitialView(b);
  C().RefreshView1(a, 0, 0, 639, 479, 0.5f, -0.5f, 160.5f, 119.6f);
  C().RefreshView1(b, 0, 0, 639, 479, 0, 0, 160, 120);
  EXPECT_EQ(Fields(a), Fields(b));
}

TEST(ViewSetup, FloatRealRectangle) {
  // cx = 0.5 -> ZCX 0 (halves to even), vw = 2 -> VMinX round(-0.5) = 0, VMaxX round(1.5) = 2;
  // cy = 1, vh = 3 -> VMinY round(-0.5) = 0, VMaxY round(2.5) = 2. Canvas 20 x 30: scale 10.
  TRastView v;
  C().InitialView(v);
  C().RefreshView1_FloatIn(v, 1.0, 2.0, 0.0, 0.0, 0, 0, 19, 29);
  EXPECT_EQ(v.VMinMax().Left, 0);
  EXPECT_EQ(v.VMaxX, 2);
  EXPECT_EQ(v.VMinY, 0);
  EXPECT_EQ(v.VMaxY, 2);
  EXPECT_EQ(v.ZCXY(), (TPoint{0, 1}));
  EXPECT_EQ(v.ScaleCanvasDivReal, 10.0f);
  EXPECT_EQ(v.ZCnvCXY(), (TPoint{9, 14}));
  EXPECT_EQ(v.ZMinX, -1);  // round(0 - 9/10)
  EXPECT_EQ(v.ZMaxX, 1);   // round(0 + 10/10)
  EXPECT_EQ(v.ZMinY, 0);   // round(1 - 14/10)
  EXPECT_EQ(v.ZMaxY, 2);   // round(1 + 15/10) = round(2.5)
  EXPECT_EQ(v.ZWH(), (TPoint{3, 3}));
}

TEST(ViewSetup, ZeroScaleBecomesOne) {
  // A 2^32 wide real rectangle on a one-pixel canvas computes a scale of 2.3e-10: zero, hence 1.
  TRastView v;
  C().InitialView(v);
  C().RefreshView1(v, std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 0, 3, 3, 3,
                   3);
  EXPECT_EQ(v.ScaleCanvasDivReal, 1.0f);
  EXPECT_EQ(v.ZCX, 0);  // (-2^31 + 2^31 - 1) div 2 truncates to 0
  EXPECT_EQ(v.ZMinMax().Left, 0);
  EXPECT_EQ(v.ZMaxX, 0);
}

TEST(ViewSetup, RefreshTwoAndThreeKeepTheOtherRectangle) {
  TRastView v, want;
  C().InitialView(v);
  C().RefreshView1(v, 0, 0, 99, 99, 10, 20, 209, 169);
  C().RefreshView2(v, 50, 40, -30, 300);
  C().InitialView(want);
  C().RefreshView1(want, 50, 40, -30, 300, 10, 20, 209, 169);
  EXPECT_EQ(Fields(v), Fields(want));

  v.ViewDegree = 30;  // left as it was by every refresh
  v.ViewMirrorX = true;
  C().RefreshView3(v, 0, 0, 63, 47);
  C().RefreshView1(want, -30, 40, 50, 300, 0, 0, 63, 47);
  want.ViewDegree = 30;
  want.ViewMirrorX = true;
  EXPECT_EQ(Fields(v), Fields(want));
}

TEST(ViewSetup, RefreshFourKeepsTheCentreAndForcesTheScale) {
  TRastView v;
  C().InitialView(v);
  C().RefreshView4(v, 2.0);
  // hw = round(801 / 2 / 2) = 200, hh = round(601 / 2 / 2) = 150; the fit would give 801/401.
  EXPECT_EQ(v.ScaleCanvasDivReal, 2.0f);
  EXPECT_EQ(v.ZCXY(), (TPoint{400, 300}));
  EXPECT_EQ(v.VMinX, 200);
  EXPECT_EQ(v.VMinY, 150);
  EXPECT_EQ(v.VMaxX, 600);
  EXPECT_EQ(v.VMaxY, 450);
  EXPECT_EQ(v.ZCnvW, 801);
  EXPECT_EQ(C().RealToCanvasX(v, 401), 402);

  // A zero scale would leave a view dividing by zero: nothing happens, as with RefreshView5.
  const auto before = Fields(v);
  C().RefreshView4(v, 0.0);
  C().RefreshView4(v, 5e-9);
  EXPECT_EQ(Fields(v), before);
}

TEST(ViewSetup, RefreshFiveAndSix) {
  TRastView v;
  C().InitialView(v);
  C().RefreshView5(v, 2.0, 100, 50, nullptr);  // real (0, 0)-(50, 25) on canvas (0, 0)-(99, 49)
  EXPECT_EQ(v.ScaleCanvasDivReal, 2.0f);
  EXPECT_EQ(v.VMinMax().Left, 0);
  EXPECT_EQ(v.VMaxX, 50);
  EXPECT_EQ(v.VMaxY, 25);
  EXPECT_EQ(v.ZCnvMaxX, 99);
  EXPECT_EQ(v.ZCnvMaxY, 49);

  const TPoint centre{10, 20};
  C().RefreshView5(v, 2.0, 100, 50, &centre);  // (-15, round(7.5) = 8)-(35, round(32.5) = 32)
  EXPECT_EQ(v.VMinX, -15);
  EXPECT_EQ(v.VMinY, 8);
  EXPECT_EQ(v.VMaxX, 35);
  EXPECT_EQ(v.VMaxY, 32);
  EXPECT_EQ(v.ZCXY(), centre);

  const auto before = Fields(v);
  C().RefreshView5(v, 0.0, 100, 50, &centre);
  EXPECT_EQ(Fields(v), before);

  TRastView ref;
  C().InitialView(ref);
  C().RefreshView5(ref, 3.0, 40, 40, nullptr);
  C().ViewAt(ref, {100, 50});
  TRastView w;
  C().InitialView(w);
  C().RefreshView3(w, 0, 0, 199, 99);
  C().RefreshView6(w, ref);  // (round(100 - 33.3), round(50 - 16.7))-(133, 67), scale 3
  EXPECT_EQ(w.ScaleCanvasDivReal, 3.0f);
  EXPECT_EQ(w.ZCXY(), (TPoint{100, 50}));
  EXPECT_EQ(w.VMinX, 67);
  EXPECT_EQ(w.VMinY, 33);
  EXPECT_EQ(w.VMaxX, 133);
  EXPECT_EQ(w.VMaxY, 67);
  EXPECT_EQ(w.ZCnvWH(), (TPoint{200, 100}));
}

TEST(ViewMove, ViewAtAndSteps) {
  TRastView v;
  C().InitialView(v);
  C().ViewAt(v, {10, 20});
  EXPECT_EQ(v.ZCXY(), (TPoint{10, 20}));
  EXPECT_EQ(v.ZMinX, -390);
  EXPECT_EQ(v.ZMinY, -280);
  EXPECT_EQ(v.ZMaxX, 410);
  EXPECT_EQ(v.ZMaxY, 320);
  EXPECT_EQ(v.VMinX, -390);
  EXPECT_EQ(v.VMinY, -280);
  EXPECT_EQ(v.VMaxX, 410);
  EXPECT_EQ(v.VMaxY, 320);
  EXPECT_EQ(v.ZWH(), (TPoint{801, 601}));
  EXPECT_EQ(v.ScaleCanvasDivReal, 1.0f);

  struct Case {
    void (TRastViewControler::*step)(TRastView&, double) const;
    double ratio;
    TPoint want;
  } cases[] = {
      {&TRastViewControler::ViewRight, 0.5, {410, 20}},  // round(400.5) = 400
      {&TRastViewControler::ViewLeft, 0.5, {-390, 20}},
      {&TRastViewControler::ViewDown, 0.5, {10, 320}},  // round(300.5) = 300
      {&TRastViewControler::ViewUp, 0.5, {10, -280}},
      {&TRastViewControler::ViewRight, 0.1, {90, 20}},  // round(80.1)
      {&TRastViewControler::ViewUp, 0.25, {10, -130}},  // round(150.25)
  };
  for (const auto& c : cases) {
    TRastView w = v;
    (C().*c.step)(w, c.ratio);
    EXPECT_EQ(w.ZCXY(), c.want);
    EXPECT_EQ(w.ZMinX, c.want.X - 400);
    EXPECT_EQ(w.VMaxY, c.want.Y + 300);
  }
}

TEST(ViewMove, ZoomRefitsTheCanvasRectangle) {
  TRastView v;
  C().InitialView(v);
  C().ViewZoomIn(v);
  // At 1.2 the canvas shows real (67, 50)-(733, 550); the fit of that rectangle gives 601/501.
  EXPECT_EQ(v.ScaleCanvasDivReal, static_cast<float>(601.0 / 501));
  EXPECT_EQ(v.VMinX, 67);
  EXPECT_EQ(v.VMinY, 50);
  EXPECT_EQ(v.VMaxX, 733);
  EXPECT_EQ(v.VMaxY, 550);
  EXPECT_EQ(v.ZCXY(), (TPoint{400, 300}));

  C().InitialView(v);
  C().ViewZoomOut(v);  // at 0.8: (-100, -75)-(900, 675); the width decides: 801/1001
  EXPECT_EQ(v.ScaleCanvasDivReal, static_cast<float>(801.0 / 1001));
  EXPECT_EQ(v.VMinX, -100);
  EXPECT_EQ(v.VMinY, -75);
  EXPECT_EQ(v.VMaxX, 900);
  EXPECT_EQ(v.VMaxY, 675);
}

TEST(ViewMove, ZoomIgnoresTinyVisibleRectangles) {
  TRastView v;
  C().InitialView(v);
  for (TPoint wh : {TPoint{4, 100}, TPoint{100, 4}}) {
    v.ZW = wh.X;
    v.ZH = wh.Y;
    const auto before = Fields(v);
    C().ViewZoomIn(v);
    EXPECT_EQ(Fields(v), before);
    C().ViewZoomOut(v);
    EXPECT_EQ(Fields(v), before);
  }
}

TEST(ViewMove, LimitOrdersThenClamps) {
  TRastView v;
  C().InitialView(v);  // centre (400, 300)
  C().ViewLimit(v, 500, 100, 450, 0);
  EXPECT_EQ(v.ZCXY(), (TPoint{450, 100}));
  EXPECT_EQ(v.VMinX, 50);
  C().ViewLimit(v, 0, 0, 1000, 1000);
  EXPECT_EQ(v.ZCXY(), (TPoint{450, 100}));
  C().ViewLimit(v, 600, 200, 700, 250);
  EXPECT_EQ(v.ZCXY(), (TPoint{600, 200}));
}

TEST(ViewTransform, SetAndHasData) {
  TImageTransform t;
  t.ImgShiftX = 9;
  C().InitialTransform(t);
  EXPECT_FALSE(C().HasTransformData(t));
  EXPECT_EQ(t.ImgScaleX, 1.0f);
  EXPECT_EQ(t.ImgScaleY, 1.0f);
  EXPECT_EQ(t.ImgShiftX, 0);

  C().SetTransform2(t, 17, -4);  // the pivot alone is no transform
  EXPECT_EQ(t.ImgRotMrCX, 17);
  EXPECT_EQ(t.ImgRotMrCY, -4);
  EXPECT_FALSE(C().HasTransformData(t));

  struct Case {
    double sx, sy, deg;
    bool mirror;
    int shx, shy;
    bool want;
  } cases[] = {
      {1, 1, 0, false, 0, 0, false},    {1, 1, 0, false, 1, 0, true},
      {1, 1, 0, false, 0, -1, true},    {1, 1, 0, true, 0, 0, true},
      {1, 1, 90, false, 0, 0, true},    {1, 1, 5e-9, false, 0, 0, false},
      {2, 1, 0, false, 0, 0, true},     {1, 0.5, 0, false, 0, 0, true},
      {0, 0, 0, false, 0, 0, false},  // 0 -> 1
      {1e-9, 1, 0, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    C().SetTransform1(t, c.sx, c.sy, c.deg, c.mirror, c.shx, c.shy, 3, 4);
    EXPECT_EQ(C().HasTransformData(t), c.want) << c.sx << " " << c.sy << " " << c.deg << " " << c.shx;
    EXPECT_EQ(t.ImgRotMrCX, 3);
    EXPECT_EQ(t.ImgRotMrCY, 4);
  }
  C().SetTransform1(t, 0, 2.5, 30, true, 5, 6, 7, 8);
  EXPECT_EQ(t.ImgScaleX, 1.0f);
  EXPECT_EQ(t.ImgScaleY, 2.5f);
  EXPECT_EQ(t.ImgZRotateDegree, 30.0f);
  EXPECT_TRUE(t.ImgMirrorX);
  EXPECT_EQ(t.ImgShiftX, 5);
  EXPECT_EQ(t.ImgShiftY, 6);
}

TEST(ViewConvert, RotationAndMirrorAboutTheCanvasCentre) {
  TRastView v;
  C().InitialView(v);  // scale 1, real centre = canvas centre = (400, 300)
  v.ViewDegree = 90;
  // (500, 310) is (100, 10) from the centre; a quarter turn gives (-10, 100): (390, 400); the
  // mirror about x = 400 gives (410, 400).
  EXPECT_EQ(C().RealToCanvasXY(v, 500, 310), (TPoint{390, 400}));
  v.ViewMirrorX = true;
  EXPECT_EQ(C().RealToCanvasXY(v, 500, 310), (TPoint{410, 400}));
  EXPECT_EQ(C().CanvasToRealXY(v, 410, 400), (TPoint{500, 310}));
  const TFPoint f = C().RealToCanvasXY_TFPoint(v, 500.5, 310);
  EXPECT_NEAR(f.X, 410, 1e-9);
  EXPECT_NEAR(f.Y, 400.5, 1e-9);
  // The single-axis forms ignore rotation and mirror.
  EXPECT_EQ(C().RealToCanvasX(v, 500), 500);
  EXPECT_EQ(C().CanvasToRealY(v, 310), 310);

  TRect box;
  C().RealToCanvasMinMax(v, {400, 300, 500, 310}, box);  // rotated: x 390..400, y 300..400; mirrored
  EXPECT_EQ(box.Left, 400);
  EXPECT_EQ(box.Right, 410);
  EXPECT_EQ(box.Top, 300);
  EXPECT_EQ(box.Bottom, 400);
  C().CanvasToRealMinMax(v, {400, 300, 410, 400}, box);
  EXPECT_EQ(box.Left, 400);
  EXPECT_EQ(box.Right, 500);
  EXPECT_EQ(box.Top, 300);
  EXPECT_EQ(box.Bottom, 310);
}

TEST(ViewConvert, SizesAndDisplacements) {
  TRastView v;
  C().InitialView(v);
  C().RefreshView4(v, 2.0);
  EXPECT_EQ(C().RealToCanvasSize(v, 3), 6);
  EXPECT_EQ(C().CanvasToRealSize(v, 5), 2);  // round(2.5)
  EXPECT_EQ(C().CanvasToRealSize(v, 7), 4);  // round(3.5)
  EXPECT_EQ(C().CanvasToRealDXY(v, -5, 7), (TPoint{-2, 4}));
  EXPECT_EQ(C().CanvasToRealDXY(v, 0, -7), (TPoint{0, -4}));
  v.ViewMirrorX = true;  // a displacement ignores mirror and rotation
  v.ViewDegree = 90;
  EXPECT_EQ(C().CanvasToRealDXY(v, -5, 7), (TPoint{-2, 4}));
  const int32_t lo = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(C().CanvasToRealDXY(v, lo, 0), (TPoint{lo / 2, 0}));
}

TEST(ViewConvert, ImageTransformWorkedPoint) {
  TImageTransform t;
  C().SetTransform1(t, 2, 2, 90, true, 5, 7, 10, 0);
  // (3, 4) -> scaled (6, 8) -> about (10, 0) a quarter turn: (2, -4) -> mirrored about x = 10: 18
  // -> shifted (23, 3).
  EXPECT_EQ(C().ImageToRealXY(t, {3, 4}), (TPoint{23, 3}));
  EXPECT_EQ(C().RealToImageXY(t, {23, 3}), (TPoint{3, 4}));
  TRastView v;
  C().InitialView(v);
  C().RefreshView4(v, 2.0);  // canvas = centre + 2 * (real - centre)
  EXPECT_EQ(C().ImageToCanvasXY(t, v, {3, 4}), (TPoint{400 + 2 * (23 - 400), 300 + 2 * (3 - 300)}));
  EXPECT_EQ(C().CanvasToImageXY(v, t, {400 + 2 * (23 - 400), 300 + 2 * (3 - 300)}), (TPoint{3, 4}));
  const TFPoint f = C().ImageToCanvasXY_TFPoint(t, v, FPoint(3.25, 4.0));
  EXPECT_NEAR(f.X, 400 + 2 * (23 - 400), 1e-9);  // the quarter turn moves the fraction to y
  EXPECT_NEAR(f.Y, 300 + 2 * (3.5 - 300), 1e-9);
}

// Canvas -> real -> canvas lands within a pixel when a canvas pixel is at most a real unit, and
// real -> canvas -> real within a unit when it is at least one: true for any rotation and mirror.
TEST(ViewConvert, RoundTripsStayWithinOnePixel) {
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    TRastView v = RandomView(rng);
    SCOPED_TRACE(testing::Message() << "view " << i << " scale " << v.ScaleCanvasDivReal << " deg "
                                    << v.ViewDegree << " mirror " << v.ViewMirrorX);
    for (int k = 0; k < 20; ++k) {
      const int x = int(rng() % 2001) - 1000, y = int(rng() % 2001) - 1000;
      if (v.ScaleCanvasDivReal <= 1) {
        const TPoint r = C().CanvasToRealXY(v, x, y);
        const TPoint c = C().RealToCanvasXY(v, r.X, r.Y);
        EXPECT_LE(std::abs(c.X - x), 1);
        EXPECT_LE(std::abs(c.Y - y), 1);
      } else {
        const TPoint c = C().RealToCanvasXY(v, x, y);
        const TPoint r = C().CanvasToRealXY(v, c.X, c.Y);
        EXPECT_LE(std::abs(r.X - x), 1);
        EXPECT_LE(std::abs(r.Y - y), 1);
      }
    }
  }
}

// Image -> canvas -> image returns the pixel (within one) whenever an image pixel covers at least a
// canvas pixel.
TEST(ViewConvert, ImageRoundTripsThroughTheCanvas) {
  std::mt19937 rng(11);
  int checked = 0;
  for (int i = 0; i < 400; ++i) {
    const TRastView v = RandomView(rng);
    const TImageTransform t = RandomTransform(rng);
    const double grow = v.ScaleCanvasDivReal * std::min(t.ImgScaleX, t.ImgScaleY);
    if (grow < 1) continue;
    ++checked;
    for (int k = 0; k < 20; ++k) {
      const TPoint img{int(rng() % 801) - 400, int(rng() % 801) - 400};
      const TPoint cnv = C().ImageToCanvasXY(t, v, img);
      const TPoint back = C().CanvasToImageXY(v, t, cnv);
      EXPECT_LE(std::abs(back.X - img.X), 1) << i;
      EXPECT_LE(std::abs(back.Y - img.Y), 1) << i;
      const TPoint real = C().ImageToRealXY(t, img);
      const TPoint img2 = C().RealToImageXY(t, real);
      if (std::min(t.ImgScaleX, t.ImgScaleY) >= 1) {
        EXPECT_LE(std::abs(img2.X - img.X), 1) << i;
        EXPECT_LE(std::abs(img2.Y - img.Y), 1) << i;
      }
    }
  }
  EXPECT_GT(checked, 50);
}

// The _Quick forms take the trigonometry and doubled centres from the caller and must agree with
// the plain forms bit for bit; so must the bounding boxes with the corners mapped one by one.
TEST(ViewConvert, QuickFormsEqualPlainForms) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-1500, 1500);
  for (int i = 0; i < 500; ++i) {
    const TRastView v = RandomView(rng);
    const TImageTransform t = RandomTransform(rng);
    const double vcx2 = 2.0 * v.ZCnvCX, icx2 = 2.0 * t.ImgRotMrCX;
    const double vc = std::cos(Rad(v.ViewDegree)), vs = std::sin(Rad(v.ViewDegree));
    const double vrc = std::cos(Rad(-v.ViewDegree)), vrs = std::sin(Rad(-v.ViewDegree));
    const double ic = std::cos(Rad(t.ImgZRotateDegree)), is = std::sin(Rad(t.ImgZRotateDegree));
    const double irc = std::cos(Rad(-t.ImgZRotateDegree)), irs = std::sin(Rad(-t.ImgZRotateDegree));
    for (int k = 0; k < 10; ++k) {
      const int x = int(std::lround(coord(rng))), y = int(std::lround(coord(rng)));
      EXPECT_EQ(C().RealToCanvasXY_Quick(v, x, y, vcx2, vc, vs), C().RealToCanvasXY(v, x, y));
      EXPECT_EQ(C().RealToCanvasXY_Quick(v, x, y, vcx2, vc, vs),
                TFPoint_To_TPoint(C().RealToCanvasXY_TFPoint(v, x, y)));
      EXPECT_EQ(C().CanvasToRealXY_Quick(v, x, y, vcx2, vrc, vrs), C().CanvasToRealXY(v, x, y));
      EXPECT_EQ(C().CanvasToRealXY_Quick(v, x, y, vcx2, vrc, vrs),
                TFPoint_To_TPoint(C().CanvasToRealXY_TFPoint(v, x, y)));
      EXPECT_EQ(C().ImageToCanvasXY_Quick(t, v, x, y, icx2, ic, is, vcx2, vc, vs),
                C().ImageToCanvasXY(t, v, {x, y}));
      EXPECT_EQ(C().CanvasToImageXY_Quick(v, t, x, y, icx2, irc, irs, vcx2, vrc, vrs),
                C().CanvasToImageXY(v, t, {x, y}));
    }
    const int x0 = int(coord(rng)), y0 = int(coord(rng)), x1 = int(coord(rng)), y1 = int(coord(rng));
    const TRect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    const auto box = [&](auto map) {
      const TPoint p[4] = {map(r.Left, r.Top), map(r.Right, r.Top), map(r.Right, r.Bottom),
                           map(r.Left, r.Bottom)};
      TRect b{p[0].X, p[0].Y, p[0].X, p[0].Y};
      for (const TPoint& q : p) {
        b.Left = std::min(b.Left, q.X);
        b.Top = std::min(b.Top, q.Y);
        b.Right = std::max(b.Right, q.X);
        b.Bottom = std::max(b.Bottom, q.Y);
      }
      return std::make_tuple(b.Left, b.Top, b.Right, b.Bottom);
    };
    const auto tup = [](const TRect& b) { return std::make_tuple(b.Left, b.Top, b.Right, b.Bottom); };
    TRect got;
    C().RealToCanvasMinMax(v, r, got);
    EXPECT_EQ(tup(got), box([&](int x, int y) { return C().RealToCanvasXY(v, x, y); }));
    C().CanvasToRealMinMax(v, r, got);
    EXPECT_EQ(tup(got), box([&](int x, int y) { return C().CanvasToRealXY(v, x, y); }));
    C().ImageToCanvasMinMax(t, v, r, got);
    EXPECT_EQ(tup(got), box([&](int x, int y) { return C().ImageToCanvasXY(t, v, {x, y}); }));
    C().CanvasToImageMinMax(v, t, r, got);
    EXPECT_EQ(tup(got), box([&](int x, int y) { return C().CanvasToImageXY(v, t, {x, y}); }));
  }
}

TEST(ViewMerge, NoTransformGivesTheSameView) {
  TRastView v;
  C().InitialView(v);
  v.ViewDegree = 33;
  TImageTransform t;
  C().InitialTransform(t);
  C().SetTransform2(t, 50, 60);
  EXPECT_EQ(Fields(C().Merge_TRastView_TImageTransForm0(t, v)), Fields(v));
}

TEST(ViewMerge, ShiftMovesTheCentre) {
  TRastView v;
  C().InitialView(v);
  TImageTransform t;
  C().SetTransform1(t, 1, 1, 0, false, 10, -20, 0, 0);
  const TRastView m = C().Merge_TRastView_TImageTransForm0(t, v);
  EXPECT_EQ(m.ZCXY(), (TPoint{390, 320}));
  EXPECT_EQ(m.ScaleCanvasDivReal, 1.0f);
  EXPECT_EQ(m.ViewDegree, 0);
  EXPECT_FALSE(m.ViewMirrorX);
  EXPECT_EQ(C().RealToCanvasXY(m, 0, 0), C().ImageToCanvasXY(t, v, {0, 0}));

  C().SetTransform1(t, 1, 1, -90, true, 0, 0, 0, 0);  // angles are summed in [0, 360)
  v.ViewDegree = 100;
  const TRastView m2 = C().Merge_TRastView_TImageTransForm0(t, v);
  EXPECT_EQ(m2.ViewDegree, 10.0f);
  EXPECT_TRUE(m2.ViewMirrorX);
}

// The merged view shows, without a transform, what the view shows of the transformed image. The
// merge ignores the pivot and ImgScaleY, and composes a transform mirror correctly only on an
// unrotated view; within those bounds every image point must land where the transform puts it, up
// to the rounding of the intermediate centres.
TEST(ViewMerge, MergedViewShowsTheTransformedImage) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> scale(0.5, 3), degree(-400, 400);
  std::uniform_int_distribution<int> shift(-300, 300);
  for (int i = 0; i < 300; ++i) {
    TRastView v = RandomView(rng);
    const bool mirror = rng() % 2;
    if (mirror) v.ViewDegree = 0;
    const double k = scale(rng);
    TImageTransform t;
    C().SetTransform1(t, k, k, rng() % 3 ? degree(rng) : 0.0, mirror, shift(rng), shift(rng), 0, 0);
    const TRastView m = C().Merge_TRastView_TImageTransForm0(t, v);
    const double s = v.ScaleCanvasDivReal;
    // Per axis: both final roundings (1), p rounded in old real units (0.71 s), p' rounded in new
    // real units and, on a rotated view, rounded again after its rotation (2 x 0.71 k s).
    const double tol = 1 + 0.75 * s + 1.5 * k * s;
    for (int n = 0; n < 10; ++n) {
      const TPoint img{int(rng() % 601) - 300, int(rng() % 601) - 300};
      const TPoint want = C().ImageToCanvasXY(t, v, img);
      const TPoint got = C().RealToCanvasXY(m, img.X, img.Y);
      EXPECT_LE(std::max(std::abs(got.X - want.X), std::abs(got.Y - want.Y)), tol)
          << "case " << i << " k " << k << " s " << s << " deg " << v.ViewDegree << "+" << t.ImgZRotateDegree;
    }
  }
}

// A default-constructed view has scale 0, and hand-filled records may hold anything: the
// conversions read a zero scale as 1 and saturate instead of overflowing.
TEST(ViewSafety, ZeroAndAbsurdScalesStayDefined) {
  const TRastView zero;
  EXPECT_EQ(C().CanvasToRealX(zero, 10), 10);
  EXPECT_EQ(C().CanvasToRealY(zero, -7), -7);
  EXPECT_EQ(C().CanvasToRealSize(zero, 5), 5);
  EXPECT_EQ(C().RealToCanvasXY(zero, 3, 4), (TPoint{3, 4}));
  EXPECT_EQ(C().CanvasToRealXY(zero, 3, 4), (TPoint{3, 4}));
  TImageTransform t;
  t.ImgScaleX = 0;
  t.ImgScaleY = 0;
  EXPECT_EQ(C().RealToImageXY(t, {6, 8}), (TPoint{6, 8}));

  const int32_t hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
  TRastView v;
  C().InitialView(v);
  C().RefreshView4(v, 1e300);  // beyond the float range: held at the largest float
  EXPECT_EQ(v.ScaleCanvasDivReal, FLT_MAX);
  EXPECT_EQ(C().RealToCanvasX(v, v.ZCX + 1), hi);
  EXPECT_EQ(C().RealToCanvasX(v, v.ZCX - 1), lo);
  EXPECT_EQ(C().RealToCanvasSize(v, 2), hi);
  C().ViewZoomIn(v);

  TRastView n;
  C().InitialView(n);
  n.ScaleCanvasDivReal = std::nanf("");
  EXPECT_EQ(C().CanvasToRealX(n, 410), 410);  // not a number reads as 1, like zero
  n.ScaleCanvasDivReal = 1;
  n.ViewDegree = std::nanf("");
  EXPECT_EQ(C().RealToCanvasXY(n, 5, 5), (TPoint{0, 0}));

  // Extreme rectangles: sizes and centres computed without overflow.
  TRastView e;
  C().InitialView(e);
  C().RefreshView1(e, lo, lo, hi, hi, hi, lo, lo, hi);
  EXPECT_EQ(e.ZCnvW, hi);
  EXPECT_EQ(e.ZCnvCX, 0);
  EXPECT_EQ(e.ZCX, 0);
  C().ViewAt(e, {hi, lo});
  EXPECT_EQ(e.ZMaxX, hi);
  EXPECT_EQ(e.ZMinY, lo);
  C().ViewRight(e, 1e10);
  C().ViewDown(e, -1e10);
  C().RefreshView5(e, 1e-3, hi, lo, nullptr);
  C().RefreshView1_FloatIn(e, std::nan(""), 1e300, -1e300, 0, 0, 0, 10, 10);
  EXPECT_EQ(e.ScaleCanvasDivReal, 1.0f);
  EXPECT_EQ(e.ZCX, 0);
  TImageTransform big;
  C().SetTransform1(big, 1e300, -1e300, 1e300, false, hi, lo, hi, lo);
  EXPECT_EQ(big.ImgScaleX, FLT_MAX);
  C().ImageToCanvasXY(big, e, {hi, lo});
  C().CanvasToImageXY(e, big, {hi, lo});
  TRect box;
  C().CanvasToImageMinMax(e, big, {lo, lo, hi, hi}, box);
}
