/*
 * Converts points, sizes and rectangles between three coordinate spaces. Image coordinates become
 * real ones through a TImageTransform (scale, rotation about a pivot, mirror, shift), and real
 * coordinates become canvas ones through a TRastView (scale about the centres, rotation about the
 * canvas centre, mirror). The RefreshView family stores the requested real rectangle and centre,
 * then FitToCanvas derives the canvas fields, the scale and the real rectangle the canvas actually
 * covers. The pan, zoom and limit calls move that covered rectangle through ViewAt. Every
 * conversion runs through the shared unrounded steps in the unnamed namespace, so the plain forms
 * and the _Quick forms (which take precomputed trigonometry and doubled centres) give identical
 * results.
 */
#include "rast/RastView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "geometry/M2d.h"
#include "platform/SingleInstance.h"

// The holder is a function-local static, built on the first call; every later call returns the
// same instance.
TRastViewControler& RastViewControler() {
  static SingleInstanceHolder<TRastViewControler> holder;
  return *holder;
}

namespace {
// The instance exists from program load on, like every service object.
[[maybe_unused]] const bool kCreatedAtLoad = (RastViewControler(), true);

// Coordinates are 32-bit. Integer sums and differences of coordinates are formed in 64 bits and
// saturated when stored, so that absurd rectangles give absurd but defined views instead of signed
// overflow. Every double that becomes a coordinate goes through RoundToInt32 (saturating, NaN -> 0).
int32_t Saturate(int64_t v) {
  // Example: 3000000000 is stored as 2147483647, and -3000000000 as INT32_MIN.
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Narrowing to a 32-bit float; a finite double beyond the float range would be undefined, so it is
// held at the largest float.
float ToFloat(double v) {
  // A NaN fails both tests and narrows to a float NaN; 1e39 becomes FLT_MAX, while an infinity
  // stays infinite.
  if (v > FLT_MAX) return std::isinf(v) ? static_cast<float>(v) : FLT_MAX;
  if (v < -FLT_MAX) return std::isinf(v) ? static_cast<float>(v) : -FLT_MAX;
  return static_cast<float>(v);
}

bool IsZero(double v) {
  // The single zero test for degrees and scales; any tolerance is the one IsEqual_Float applies.
  return IsEqual_Float(v, 0);
}

// A refreshed view never has a zero scale (the fit replaces it by 1), but a default-constructed
// record or a hand-filled one may. The conversions read such a scale as 1, so that they never
// divide by zero; a scale that is not a number is read the same way.
double ViewScale(const TRastView& v) {
  const double s = v.ScaleCanvasDivReal;
  // fabs of a NaN compares false, which is how a NaN scale also falls to 1. Example: 0.5 is kept,
  // 0 is read as 1.
  return std::fabs(s) > kFloatTolerance ? s : 1.0;
}

// Same for the image scales of a hand-filled transform (SetTransform1 never stores a zero scale).
double ImageScale(float s) {
  return std::fabs(static_cast<double>(s)) > kFloatTolerance ? s : 1.0;
}

// ---- the conversion steps, shared by the plain and the _Quick forms so that both agree bit for bit

// Real to canvas, unrounded: scale about the centres, rotate about the canvas centre, mirror.
void RealToCanvasF(const TRastView& v, double rlX, double rlY, double _2ViewCX, double cosT, double sinT,
                   double& fx, double& fy) {
  // Scaling maps the real centre (ZCX, ZCY) onto the canvas centre, so that point is fixed by the
  // rotation and the mirror that follow. Example: ZCX = 400, ZCnvCX = 400, s = 2, rlX = 410 gives
  // fx = 420.
  const double s = ViewScale(v);
  fx = v.ZCnvCX + (rlX - v.ZCX) * s;
  fy = v.ZCnvCY + (rlY - v.ZCY) * s;
  // At degree zero the rotation is skipped, so the cos and sin arguments are then unused.
  if (!IsZero(v.ViewDegree)) RotateXY(v.ZCnvCX, v.ZCnvCY, fx, fy, cosT, sinT, fx, fy);
  // Reflects about x = _2ViewCX / 2, which is the canvas centre when callers pass Twice(ZCnvCX).
  // Example: _2ViewCX = 800 and fx = 420 give 380.
  if (v.ViewMirrorX) fx = _2ViewCX - fx;
}

// Canvas to real, unrounded: the exact inverse order (un-mirror, rotate back, unscale).
void CanvasToRealF(const TRastView& v, double cnvX, double cnvY, double _2ViewCX, double rcosT, double rsinT,
                   double& fx, double& fy) {
  fx = cnvX;
  fy = cnvY;
  // The mirror was applied last, so it is undone first; a reflection is its own inverse.
  if (v.ViewMirrorX) fx = _2ViewCX - fx;
  // Callers pass the cos and sin of the negated view degree, which turns the point back.
  if (!IsZero(v.ViewDegree)) RotateXY(v.ZCnvCX, v.ZCnvCY, fx, fy, rcosT, rsinT, fx, fy);
  const double s = ViewScale(v);
  // Division undoes the forward multiplication. Example: cnvX = 420, ZCnvCX = 400, s = 2 and ZCX =
  // 400 give 410.
  fx = v.ZCX + (fx - v.ZCnvCX) / s;
  fy = v.ZCY + (fy - v.ZCnvCY) / s;
}

// Image to real, unrounded: scale, rotate about the pivot, mirror about the pivot's x, shift.
void ImageToRealF(const TImageTransform& t, double x, double y, double _2CX, double cosT, double sinT,
                  double& fx, double& fy) {
  // Scaling comes before the rotation, so the pivot (ImgRotMrCX, ImgRotMrCY) is read in scaled,
  // unshifted coordinates.
  fx = x * static_cast<double>(t.ImgScaleX);
  fy = y * static_cast<double>(t.ImgScaleY);
  if (!IsZero(t.ImgZRotateDegree)) RotateXY(t.ImgRotMrCX, t.ImgRotMrCY, fx, fy, cosT, sinT, fx, fy);
  // Reflects about x = ImgRotMrCX when callers pass Twice(ImgRotMrCX).
  if (t.ImgMirrorX) fx = _2CX - fx;
  // The shift is added last, so it is in real units and is not scaled.
  fx += t.ImgShiftX;
  fy += t.ImgShiftY;
}

// Real to image, unrounded: the inverse of ImageToRealF.
void RealToImageF(const TImageTransform& t, double x, double y, double _2CX, double rcosT, double rsinT,
                  double& fx, double& fy) {
  // Reverse order: unshift, unmirror, rotate back with the reverse trigonometry, and finally
  // unscale.
  fx = x - t.ImgShiftX;
  fy = y - t.ImgShiftY;
  if (t.ImgMirrorX) fx = _2CX - fx;
  if (!IsZero(t.ImgZRotateDegree)) RotateXY(t.ImgRotMrCX, t.ImgRotMrCY, fx, fy, rcosT, rsinT, fx, fy);
  // ImageScale keeps a hand-filled zero scale from dividing by zero.
  fx /= ImageScale(t.ImgScaleX);
  fy /= ImageScale(t.ImgScaleY);
}

// The trigonometry a caller of a _Quick form computes once.
struct TTrig {
  double Cos, Sin;
};
TTrig Trig(double aDegree) {
  // Cos and sin are computed together from one radian value; the _Quick callers keep the pair and
  // reuse it.
  const double r = DegreeToRadian(aDegree);
  return {std::cos(r), std::sin(r)};
}
TTrig ViewTrig(const TRastView& v) {
  return Trig(v.ViewDegree);
}
TTrig ViewReverseTrig(const TRastView& v) {
  // The reverse pair negates the angle in double, so the inverse steps rotate back by exactly the
  // same amount.
  return Trig(-static_cast<double>(v.ViewDegree));
}
TTrig ImageTrig(const TImageTransform& t) {
  return Trig(t.ImgZRotateDegree);
}
TTrig ImageReverseTrig(const TImageTransform& t) {
  return Trig(-static_cast<double>(t.ImgZRotateDegree));
}
double Twice(int32_t c) {
  // Doubles the centre in double arithmetic, so 2 * INT32_MAX cannot overflow.
  return 2.0 * c;
}

// Bounding box of four mapped corners: {Left = min x, Top = min y, Right = max x, Bottom = max y}.
template <class Map>
void CornerBox(const TRect& r, Map map, TRect& out) {
  // All four corners are mapped because, after a rotation, any corner can give the extreme x or y.
  const TPoint p[4] = {map(r.Left, r.Top), map(r.Right, r.Top), map(r.Right, r.Bottom),
                       map(r.Left, r.Bottom)};
  // Starting from the first corner avoids sentinel values; the loop then widens the box over all
  // four.
  out = {p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (const TPoint& q : p) {
    out.Left = std::min(out.Left, q.X);
    out.Top = std::min(out.Top, q.Y);
    out.Right = std::max(out.Right, q.X);
    out.Bottom = std::max(out.Bottom, q.Y);
  }
}

// The part of the fit shared by RefreshView1 and RefreshView1_FloatIn once the real rectangle,
// its size (vw, vh) and the real centre are stored: the canvas fields, the scale, the covered
// rectangle.
void FitToCanvas(TRastView& v, double vw, double vh, int32_t cnvMinX, int32_t cnvMinY, int32_t cnvMaxX,
                 int32_t cnvMaxY) {
  // Reversed canvas corners are swapped, so Min <= Max holds in every stored field.
  if (cnvMaxX < cnvMinX) std::swap(cnvMinX, cnvMaxX);
  if (cnvMaxY < cnvMinY) std::swap(cnvMinY, cnvMaxY);
  v.ZCnvMinX = cnvMinX;
  v.ZCnvMinY = cnvMinY;
  v.ZCnvMaxX = cnvMaxX;
  v.ZCnvMaxY = cnvMaxY;
  // Example: 0..799 gives a centre of 399, and -3..0 gives -1, because -1.5 truncates toward zero.
  v.ZCnvCX = static_cast<int32_t>((int64_t{cnvMinX} + cnvMaxX) / 2);  // truncating, as C++ division
  v.ZCnvCY = static_cast<int32_t>((int64_t{cnvMinY} + cnvMaxY) / 2);
  // Inclusive size, at least 1: 0..799 gives 800. A huge span saturates instead of overflowing.
  v.ZCnvW = std::max(Saturate(int64_t{cnvMaxX} - cnvMinX + 1), 1);
  v.ZCnvH = std::max(Saturate(int64_t{cnvMaxY} - cnvMinY + 1), 1);

  // The whole requested rectangle fits, the aspect ratio kept; on equal ratios the width decides.
  const double cw = v.ZCnvW, ch = v.ZCnvH;
  // Example: canvas 800x600 and real 1000x500. 800/600 = 1.33 is not > 2, so scale = 800/1000 =
  // 0.8, and 500 * 0.8 = 400 fits in 600.
  const double scale = cw / ch > vw / vh ? ch / vh : cw / vw;
  v.ScaleCanvasDivReal = ToFloat(scale);
  // A double that narrows to a float zero or a NaN is replaced by 1, so later divisions by s are
  // defined.
  if (!(std::fabs(static_cast<double>(v.ScaleCanvasDivReal)) > kFloatTolerance)) v.ScaleCanvasDivReal = 1;

  // Reads back the stored float, so ZMin and ZMax agree with what the conversions later compute.
  const double s = v.ScaleCanvasDivReal;
  // The canvas edges are mapped back through the centres. With ZCX = 500, ZCnvCX = 399, ZCnvMinX =
  // 0 and s = 0.8, this gives 500 - 498.75 before rounding, and ZMaxX = 500 + 400 / 0.8 = 1000.
  v.ZMinX = RoundToInt32(v.ZCX - (double(v.ZCnvCX) - v.ZCnvMinX) / s);
  v.ZMaxX = RoundToInt32(v.ZCX + (double(v.ZCnvMaxX) - v.ZCnvCX) / s);
  v.ZMinY = RoundToInt32(v.ZCY - (double(v.ZCnvCY) - v.ZCnvMinY) / s);
  v.ZMaxY = RoundToInt32(v.ZCY + (double(v.ZCnvMaxY) - v.ZCnvCY) / s);
  // The covered size is inclusive and taken as an absolute value, like the canvas size.
  v.ZW = Saturate(std::abs(int64_t{v.ZMaxX} - v.ZMinX) + 1);
  v.ZH = Saturate(std::abs(int64_t{v.ZMaxY} - v.ZMinY) + 1);
}

// CanvasToRealSize on a double size, so that CanvasToRealDXY can take |INT32_MIN|.
int32_t CanvasToRealSizeF(const TRastView& v, double cnvSize) {
  return RoundToInt32(cnvSize / ViewScale(v));
}
}  // namespace

// ---- setting up a view ---------------------------------------------------------------------------

void TRastViewControler::InitialView(TRastView& aView) const {
  // Resets every field, then fits real 0..800 onto canvas 0..800; equal aspect ratios give a scale
  // of 801 / 801 = 1.
  aView = TRastView{};
  RefreshView1(aView, 0, 0, 800, 600, 0, 0, 800, 600);
}

void TRastViewControler::RefreshView1(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX,
                                      int32_t aVMaxY, int32_t aCnvMinX, int32_t aCnvMinY, int32_t aCnvMaxX,
                                      int32_t aCnvMaxY) const {
  // The corners are ordered first, so vw and vh below are at least 1.
  if (aVMaxX < aVMinX) std::swap(aVMinX, aVMaxX);
  if (aVMaxY < aVMinY) std::swap(aVMinY, aVMaxY);
  // The difference is formed in 64 bits before the +1, so INT32_MIN..INT32_MAX does not overflow.
  const double vw = double(int64_t{aVMaxX} - aVMinX) + 1;
  const double vh = double(int64_t{aVMaxY} - aVMinY) + 1;
  aView.VMinX = aVMinX;
  aView.VMinY = aVMinY;
  aView.VMaxX = aVMaxX;
  aView.VMaxY = aVMaxY;
  // The real centre truncates in the same way as the canvas centre in FitToCanvas.
  aView.ZCX = static_cast<int32_t>((int64_t{aVMinX} + aVMaxX) / 2);
  aView.ZCY = static_cast<int32_t>((int64_t{aVMinY} + aVMaxY) / 2);
  FitToCanvas(aView, vw, vh, aCnvMinX, aCnvMinY, aCnvMaxX, aCnvMaxY);
}

void TRastViewControler::RefreshView1(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX,
                                      int32_t aVMaxY, float aCnvMinX, float aCnvMinY, float aCnvMaxX,
                                      float aCnvMaxY) const {
  // The float canvas corners are rounded with RoundToInt32, which saturates and maps NaN to 0.
  RefreshView1(aView, aVMinX, aVMinY, aVMaxX, aVMaxY, RoundToInt32(aCnvMinX), RoundToInt32(aCnvMinY),
               RoundToInt32(aCnvMaxX), RoundToInt32(aCnvMaxY));
}

void TRastViewControler::RefreshView1_FloatIn(TRastView& aView, double aVMinX, double aVMinY, double aVMaxX,
                                              double aVMaxY, int32_t aCnvMinX, int32_t aCnvMinY,
                                              int32_t aCnvMaxX, int32_t aCnvMaxY) const {
  if (aVMaxX < aVMinX) std::swap(aVMinX, aVMaxX);
  if (aVMaxY < aVMinY) std::swap(aVMinY, aVMaxY);
  // The centre and the sizes stay in double until the stored fields are rounded.
  const double cx = (aVMinX + aVMaxX) / 2, cy = (aVMinY + aVMaxY) / 2;
  double vw = std::fabs(aVMaxX - aVMinX) + 1, vh = std::fabs(aVMaxY - aVMinY) + 1;
  if (vw <= 0) vw = 1;
  if (vh <= 0) vh = 1;
  // The stored rectangle is rebuilt at half the size on each side of the centre. Example:
  // 10.2..19.6 gives cx = 14.9 and vw = 10.4, so about 9.7..20.1 before rounding.
  aView.VMinX = RoundToInt32(cx - vw / 2);
  aView.VMaxX = RoundToInt32(cx + vw / 2);
  aView.VMinY = RoundToInt32(cy - vh / 2);
  aView.VMaxY = RoundToInt32(cy + vh / 2);
  // The centre is rounded here, whereas the integer form truncates it.
  aView.ZCX = RoundToInt32(cx);
  aView.ZCY = RoundToInt32(cy);
  FitToCanvas(aView, vw, vh, aCnvMinX, aCnvMinY, aCnvMaxX, aCnvMaxY);
}

void TRastViewControler::RefreshView2(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX,
                                      int32_t aVMaxY) const {
  // Keeps the stored canvas rectangle and replaces the requested real rectangle.
  RefreshView1(aView, aVMinX, aVMinY, aVMaxX, aVMaxY, aView.ZCnvMinX, aView.ZCnvMinY, aView.ZCnvMaxX,
               aView.ZCnvMaxY);
}

void TRastViewControler::RefreshView3(TRastView& aView, int32_t aCnvMinX, int32_t aCnvMinY, int32_t aCnvMaxX,
                                      int32_t aCnvMaxY) const {
  // Keeps the requested V* rectangle, not the covered Z* one, and fits it onto a new canvas.
  RefreshView1(aView, aView.VMinX, aView.VMinY, aView.VMaxX, aView.VMaxY, aCnvMinX, aCnvMinY, aCnvMaxX,
               aCnvMaxY);
}

void TRastViewControler::RefreshView4(TRastView& aView, double aCnvDivRealScale) const {
  // A zero scale would leave a view that divides by zero; like RefreshView5, nothing happens.
  if (!(std::fabs(aCnvDivRealScale) > kFloatTolerance)) return;
  // Half the real extent the canvas shows at this scale. Example: canvas 0..799 at scale 2 gives
  // 800 / 2 / 2 = 200, so the real rectangle is ZCX ± 200.
  const int64_t hw = RoundToInt32((double(aView.ZCnvMaxX) - aView.ZCnvMinX + 1) / aCnvDivRealScale / 2);
  const int64_t hh = RoundToInt32((double(aView.ZCnvMaxY) - aView.ZCnvMinY + 1) / aCnvDivRealScale / 2);
  // The fit that follows yields a scale close to the requested one, but not equal to it. Example:
  // 401 real units on an 800x600 canvas fit at about 1.99.
  RefreshView2(aView, Saturate(aView.ZCX - hw), Saturate(aView.ZCY - hh), Saturate(aView.ZCX + hw),
               Saturate(aView.ZCY + hh));
  aView.ScaleCanvasDivReal = ToFloat(aCnvDivRealScale);  // the given scale wins over the fit's
}

void TRastViewControler::RefreshView5(TRastView& aView, double aCnvDivRealScale, int32_t aCnvW, int32_t aCnvH,
                                      const TPoint* PViewCXY) const {
  // A zero or NaN scale returns before any field changes.
  const double s = aCnvDivRealScale;
  if (!(std::fabs(s) > kFloatTolerance)) return;
  int32_t minX = 0, minY = 0, maxX, maxY;
  if (PViewCXY != nullptr) {
    const double cx = PViewCXY->X, cy = PViewCXY->Y;
    // Centres the real rectangle on the given point. Example: cx = 100, aCnvW = 800 and s = 2 give
    // -100..300.
    minX = RoundToInt32(cx - aCnvW / s / 2);
    minY = RoundToInt32(cy - aCnvH / s / 2);
    maxX = RoundToInt32(cx + aCnvW / s / 2);
    maxY = RoundToInt32(cy + aCnvH / s / 2);
  } else {
    // With no centre, the real rectangle starts at the origin: 0..aCnvW/s by 0..aCnvH/s.
    maxX = RoundToInt32(aCnvW / s);
    maxY = RoundToInt32(aCnvH / s);
  }
  // The canvas becomes 0..W-1, so ZCnvW equals aCnvW. The 64-bit subtraction keeps INT32_MIN from
  // wrapping.
  RefreshView1(aView, minX, minY, maxX, maxY, 0, 0, Saturate(int64_t{aCnvW} - 1),
               Saturate(int64_t{aCnvH} - 1));
  // The requested scale replaces the fitted one; ZMin and ZMax remain those of the fit.
  aView.ScaleCanvasDivReal = ToFloat(s);
}

void TRastViewControler::RefreshView6(TRastView& aView, const TRastView& aRefView) const {
  // Takes the reference view's centre and scale but keeps this view's canvas size.
  const TPoint centre = aRefView.ZCXY();
  RefreshView5(aView, aRefView.ScaleCanvasDivReal, aView.ZCnvW, aView.ZCnvH, &centre);
}

// ---- moving a view -------------------------------------------------------------------------------

void TRastViewControler::ViewAt(TRastView& aView, TPoint rlXY) const {
  // Keeps ZW and ZH, moves the covered rectangle and copies it into V*. The canvas fields and the
  // scale are left untouched.
  aView.ZCX = rlXY.X;
  aView.ZCY = rlXY.Y;
  // Example: ZW = 801 gives hw = 400, so ZMinX..ZMaxX = ZCX - 400..ZCX + 400.
  const int64_t hw = aView.ZW / 2, hh = aView.ZH / 2;
  aView.ZMinX = Saturate(rlXY.X - hw);
  aView.ZMinY = Saturate(rlXY.Y - hh);
  aView.ZMaxX = Saturate(rlXY.X + hw);
  aView.ZMaxY = Saturate(rlXY.Y + hh);
  aView.VMinX = aView.ZMinX;
  aView.VMinY = aView.ZMinY;
  aView.VMaxX = aView.ZMaxX;
  aView.VMaxY = aView.ZMaxY;
}

void TRastViewControler::ViewLeft(TRastView& aView, double aStepRatio) const {
  // The step is a fraction of the covered width. Example: ZW = 801 and ratio 0.1 give a rounded
  // 80.1 subtracted from ZCX.
  ViewAt(aView, {Saturate(int64_t{aView.ZCX} - RoundToInt32(aView.ZW * aStepRatio)), aView.ZCY});
}

void TRastViewControler::ViewRight(TRastView& aView, double aStepRatio) const {
  ViewAt(aView, {Saturate(int64_t{aView.ZCX} + RoundToInt32(aView.ZW * aStepRatio)), aView.ZCY});
}

void TRastViewControler::ViewUp(TRastView& aView, double aStepRatio) const {
  // Up subtracts from Y and down adds to it, with the step taken as a fraction of ZH.
  ViewAt(aView, {aView.ZCX, Saturate(int64_t{aView.ZCY} - RoundToInt32(aView.ZH * aStepRatio))});
}

void TRastViewControler::ViewDown(TRastView& aView, double aStepRatio) const {
  ViewAt(aView, {aView.ZCX, Saturate(int64_t{aView.ZCY} + RoundToInt32(aView.ZH * aStepRatio))});
}

namespace {
void Zoom(const TRastViewControler& c, TRastView& v, double factor) {
  // A view under 5 real units wide or high is left unchanged, for zooming both in and out.
  if (v.ZW < 5 || v.ZH < 5) return;
  // The scale changes first, because the CanvasToReal calls below read it.
  v.ScaleCanvasDivReal = ToFloat(static_cast<double>(v.ScaleCanvasDivReal) * factor);
  // The rectangle the canvas would show at the new scale; the fit then recomputes the scale.
  v.ZMinX = c.CanvasToRealX(v, 0);
  v.ZMinY = c.CanvasToRealY(v, 0);
  v.ZMaxX = c.CanvasToRealX(v, Saturate(int64_t{v.ZCnvW} - 1));
  v.ZMaxY = c.CanvasToRealY(v, Saturate(int64_t{v.ZCnvH} - 1));
  // The fit then recomputes ZMin, ZMax and the scale from this rectangle, so the final scale is
  // near, but not exactly, the multiplied one.
  c.RefreshView2(v, v.ZMinX, v.ZMinY, v.ZMaxX, v.ZMaxY);
}
}  // namespace

void TRastViewControler::ViewZoomIn(TRastView& aView) const {
  // 1.2 followed by 0.8 gives 0.96, so zooming in and then out does not return to the original
  // scale.
  Zoom(*this, aView, 1.2);
}

void TRastViewControler::ViewZoomOut(TRastView& aView) const {
  Zoom(*this, aView, 0.8);
}

void TRastViewControler::ViewLimit(TRastView& aView, int32_t aMinX, int32_t aMinY, int32_t aMaxX,
                                   int32_t aMaxY) const {
  // Only the centre is clamped; the covered rectangle can still extend past the bounds by up to
  // half its size.
  if (aMaxX < aMinX) std::swap(aMinX, aMaxX);
  if (aMaxY < aMinY) std::swap(aMinY, aMaxY);
  TPoint p = aView.ZCXY();
  if (p.X > aMaxX) p.X = aMaxX;
  if (p.X < aMinX) p.X = aMinX;
  if (p.Y > aMaxY) p.Y = aMaxY;
  if (p.Y < aMinY) p.Y = aMinY;
  ViewAt(aView, p);
}

// ---- image transform -----------------------------------------------------------------------------

void TRastViewControler::InitialTransform(TImageTransform& aImgTransform) const {
  aImgTransform = TImageTransform{};
  // Both scales start at 1, because ImageToRealF multiplies by them.
  aImgTransform.ImgScaleX = 1;
  aImgTransform.ImgScaleY = 1;
}

void TRastViewControler::SetTransform1(TImageTransform& aImgTransform, double aScaleX, double aScaleY,
                                       double aRotDegree, bool aMirrorX, int32_t aShiftX, int32_t aShiftY,
                                       int32_t aRotMrCX, int32_t aRotMrCY) const {
  // Narrowing happens before the zero test, so a double too small for a float also becomes 1.
  aImgTransform.ImgScaleX = ToFloat(aScaleX);
  aImgTransform.ImgScaleY = ToFloat(aScaleY);
  if (IsZero(aImgTransform.ImgScaleX)) aImgTransform.ImgScaleX = 1;
  if (IsZero(aImgTransform.ImgScaleY)) aImgTransform.ImgScaleY = 1;
  aImgTransform.ImgZRotateDegree = ToFloat(aRotDegree);
  aImgTransform.ImgMirrorX = aMirrorX;
  aImgTransform.ImgShiftX = aShiftX;
  aImgTransform.ImgShiftY = aShiftY;
  aImgTransform.ImgRotMrCX = aRotMrCX;
  aImgTransform.ImgRotMrCY = aRotMrCY;
}

void TRastViewControler::SetTransform2(TImageTransform& aImgTransform, int32_t aRotMrDatumnX,
                                       int32_t aRotMrDatumnY) const {
  // Only the pivot of the rotation and the mirror changes.
  aImgTransform.ImgRotMrCX = aRotMrDatumnX;
  aImgTransform.ImgRotMrCY = aRotMrDatumnY;
}

bool TRastViewControler::HasTransformData(const TImageTransform& aImgTransform) const {
  const TImageTransform& t = aImgTransform;
  // The pivot is not tested, because it only matters when a rotation or a mirror is present.
  const bool none = IsZero(t.ImgZRotateDegree) && !t.ImgMirrorX && IsEqual_Float(t.ImgScaleX, 1) &&
                    IsEqual_Float(t.ImgScaleY, 1) && t.ImgShiftX == 0 && t.ImgShiftY == 0;
  return !none;
}

TRastView TRastViewControler::Merge_TRastView_TImageTransForm0(const TImageTransform& aImgTransform,
                                                               const TRastView& aView) const {
  const TImageTransform& t = aImgTransform;
  TRastView r = aView;
  // Without transform data, the result is an unchanged copy of aView.
  if (!HasTransformData(t)) return r;

  // Each degree is normalised by RegularDegree_Float, and so is their sum.
  double viewDeg = aView.ViewDegree, imgDeg = t.ImgZRotateDegree;
  RegularDegree_Float(viewDeg);
  RegularDegree_Float(imgDeg);
  double deg = viewDeg + imgDeg;
  RegularDegree_Float(deg);
  r.ViewDegree = ToFloat(deg);

  double sx = t.ImgShiftX, sy = t.ImgShiftY;
  // A mirror toggles the view mirror and reflects the shift's x about 2 * ZCX.
  if (t.ImgMirrorX) {
    r.ViewMirrorX = !aView.ViewMirrorX;
    sx = 2.0 * aView.ZCX - sx;
  }
  // The shift is turned by the negated combined degree about the view centre.
  if (!IsZero(r.ViewDegree))
    RotateXY_Degree(aView.ZCX, aView.ZCY, sx, sy, -static_cast<double>(r.ViewDegree), sx, sy);

  // The new centre is the view centre minus the rounded shift.
  const TPoint p{Saturate(int64_t{aView.ZCX} - RoundToInt32(sx)),
                 Saturate(int64_t{aView.ZCY} - RoundToInt32(sy))};
  ViewAt(r, p);

  // Only ImgScaleX enters here; ImgScaleY takes no part.
  const bool noScale = IsZero(t.ImgScaleX);
  const double k = noScale ? 1.0 : static_cast<double>(t.ImgScaleX);
  const double scale = noScale ? static_cast<double>(aView.ScaleCanvasDivReal)
                               : static_cast<double>(aView.ScaleCanvasDivReal) * k;
  // Example: k = 2 and p = (100, 50) give q = (50, 25).
  TPoint q{RoundToInt32(p.X / k), RoundToInt32(p.Y / k)};

  // Refits r around its new centre at the combined scale, keeping aView's canvas.
  RefreshView4(r, scale);

  // When the original view is rotated, q turns about the origin by aView's degree before the final
  // move.
  if (!IsZero(aView.ViewDegree)) {
    double qx, qy;
    RotateXY_Degree(0, 0, q.X, q.Y, aView.ViewDegree, qx, qy);
    q = TFPoint_To_TPoint(FPoint(qx, qy));
  }
  ViewAt(r, q);
  return r;
}

// ---- conversions ---------------------------------------------------------------------------------

TPoint TRastViewControler::RealToCanvasXY(const TRastView& aView, int32_t rlX, int32_t rlY) const {
  // The double result is rounded only once, here, so the integer and TFPoint forms agree.
  return TFPoint_To_TPoint(RealToCanvasXY_TFPoint(aView, rlX, rlY));
}

TFPoint TRastViewControler::RealToCanvasXY_TFPoint(const TRastView& aView, double rlX, double rlY) const {
  const TTrig vt = ViewTrig(aView);
  TFPoint f;
  // The trigonometry is recomputed on every call; a loop that needs speed should use the _Quick
  // form with ViewTrig computed once.
  RealToCanvasF(aView, rlX, rlY, Twice(aView.ZCnvCX), vt.Cos, vt.Sin, f.X, f.Y);
  return f;
}

TPoint TRastViewControler::RealToCanvasXY_Quick(const TRastView& aView, double rlX, double rlY,
                                                double _2ViewCX, double ViewCosTheta,
                                                double ViewSinTheta) const {
  TFPoint f;
  // The caller must pass Twice(ZCnvCX) and the cos and sin of ViewDegree to match RealToCanvasXY
  // bit for bit.
  RealToCanvasF(aView, rlX, rlY, _2ViewCX, ViewCosTheta, ViewSinTheta, f.X, f.Y);
  return TFPoint_To_TPoint(f);
}

int32_t TRastViewControler::RealToCanvasX(const TRastView& aView, int32_t rlX) const {
  // Applies the scale along one axis only, with no rotation or mirror; it matches RealToCanvasXY
  // only for an unrotated, unmirrored view.
  return RoundToInt32(aView.ZCnvCX + (double(rlX) - aView.ZCX) * ViewScale(aView));
}

int32_t TRastViewControler::RealToCanvasY(const TRastView& aView, int32_t rlY) const {
  return RoundToInt32(aView.ZCnvCY + (double(rlY) - aView.ZCY) * ViewScale(aView));
}

int32_t TRastViewControler::RealToCanvasSize(const TRastView& aView, int32_t rlSize) const {
  // The sign is kept. Example: at s = 0.8, 100 gives 80.
  return RoundToInt32(ViewScale(aView) * rlSize);
}

void TRastViewControler::RealToCanvasMinMax(const TRastView& aView, const TRect& rlMinMax,
                                            TRect& cnvMinMax) const {
  // In a rotated view, the box around the mapped corners can be larger than the mapped rectangle.
  CornerBox(
      rlMinMax, [&](int32_t x, int32_t y) { return RealToCanvasXY(aView, x, y); }, cnvMinMax);
}

TPoint TRastViewControler::CanvasToRealXY(const TRastView& aView, int32_t cnvX, int32_t cnvY) const {
  return TFPoint_To_TPoint(CanvasToRealXY_TFPoint(aView, cnvX, cnvY));
}

TFPoint TRastViewControler::CanvasToRealXY_TFPoint(const TRastView& aView, double cnvX, double cnvY) const {
  // Takes the cos and sin of -ViewDegree, as CanvasToRealF requires.
  const TTrig vt = ViewReverseTrig(aView);
  TFPoint f;
  CanvasToRealF(aView, cnvX, cnvY, Twice(aView.ZCnvCX), vt.Cos, vt.Sin, f.X, f.Y);
  return f;
}

TPoint TRastViewControler::CanvasToRealXY_Quick(const TRastView& aView, double cnvX, double cnvY,
                                                double _2ViewCX, double ViewReverseCosTheta,
                                                double ViewReverseSinTheta) const {
  TFPoint f;
  // The caller must pass the reverse trigonometry and Twice(ZCnvCX).
  CanvasToRealF(aView, cnvX, cnvY, _2ViewCX, ViewReverseCosTheta, ViewReverseSinTheta, f.X, f.Y);
  return TFPoint_To_TPoint(f);
}

int32_t TRastViewControler::CanvasToRealX(const TRastView& aView, int32_t cnvX) const {
  // Single-axis inverse of RealToCanvasX; it ignores rotation and mirror as well.
  return RoundToInt32(aView.ZCX + (double(cnvX) - aView.ZCnvCX) / ViewScale(aView));
}

int32_t TRastViewControler::CanvasToRealY(const TRastView& aView, int32_t cnvY) const {
  return RoundToInt32(aView.ZCY + (double(cnvY) - aView.ZCnvCY) / ViewScale(aView));
}

int32_t TRastViewControler::CanvasToRealSize(const TRastView& aView, int32_t cnvSize) const {
  // The int is widened to double before the division. Example: at s = 2, 10 gives 5.
  return CanvasToRealSizeF(aView, cnvSize);
}

TPoint TRastViewControler::CanvasToRealDXY(const TRastView& aView, int32_t cnvDX, int32_t cnvDY) const {
  const auto component = [&](int32_t d) {
    // The magnitude is converted first and the sign reapplied afterwards, so -3 and 3 give
    // opposite results, and INT32_MIN becomes 2147483648.0 without overflow.
    const int64_t size = CanvasToRealSizeF(aView, std::fabs(double(d)));
    return Saturate(d < 0 ? -size : d > 0 ? size : 0);
  };
  return {component(cnvDX), component(cnvDY)};
}

void TRastViewControler::CanvasToRealMinMax(const TRastView& aView, const TRect& cnvMinMax,
                                            TRect& rlMinMax) const {
  CornerBox(
      cnvMinMax, [&](int32_t x, int32_t y) { return CanvasToRealXY(aView, x, y); }, rlMinMax);
}

TPoint TRastViewControler::ImageToRealXY(const TImageTransform& aImgTransform, TPoint imgXY) const {
  const TTrig it = ImageTrig(aImgTransform);
  TFPoint f;
  // Rotation and mirror use the transform's pivot, with the trigonometry of ImgZRotateDegree.
  ImageToRealF(aImgTransform, imgXY.X, imgXY.Y, Twice(aImgTransform.ImgRotMrCX), it.Cos, it.Sin, f.X, f.Y);
  return TFPoint_To_TPoint(f);
}

TPoint TRastViewControler::RealToImageXY(const TImageTransform& aImgTransform, TPoint rlXY) const {
  const TTrig it = ImageReverseTrig(aImgTransform);
  TFPoint f;
  // The cos and sin of the negated image degree undo the forward rotation.
  RealToImageF(aImgTransform, rlXY.X, rlXY.Y, Twice(aImgTransform.ImgRotMrCX), it.Cos, it.Sin, f.X, f.Y);
  return TFPoint_To_TPoint(f);
}

TPoint TRastViewControler::ImageToCanvasXY(const TImageTransform& aImgTransform, const TRastView& aView,
                                           TPoint imgXY) const {
  return TFPoint_To_TPoint(ImageToCanvasXY_TFPoint(aImgTransform, aView, FPoint(imgXY.X, imgXY.Y)));
}

TFPoint TRastViewControler::ImageToCanvasXY_TFPoint(const TImageTransform& aImgTransform,
                                                    const TRastView& aView, TFPoint imgXY) const {
  const TTrig it = ImageTrig(aImgTransform), vt = ViewTrig(aView);
  TFPoint r, c;
  // The real point stays unrounded between the two stages, so only the final result is rounded.
  ImageToRealF(aImgTransform, imgXY.X, imgXY.Y, Twice(aImgTransform.ImgRotMrCX), it.Cos, it.Sin, r.X, r.Y);
  RealToCanvasF(aView, r.X, r.Y, Twice(aView.ZCnvCX), vt.Cos, vt.Sin, c.X, c.Y);
  return c;
}

TPoint TRastViewControler::ImageToCanvasXY_Quick(const TImageTransform& aImgTransform, const TRastView& aView,
                                                 double rlX, double rlY, double _2CX, double CosTheta,
                                                 double SinTheta, double _2ViewCX, double ViewCosTheta,
                                                 double ViewSinTheta) const {
  TFPoint r, c;
  // rlX and rlY are used as the image point. The image pair and the view pair must be the forward
  // trigonometry of each.
  ImageToRealF(aImgTransform, rlX, rlY, _2CX, CosTheta, SinTheta, r.X, r.Y);
  RealToCanvasF(aView, r.X, r.Y, _2ViewCX, ViewCosTheta, ViewSinTheta, c.X, c.Y);
  return TFPoint_To_TPoint(c);
}

void TRastViewControler::ImageToCanvasMinMax(const TImageTransform& aImgTransform, const TRastView& aView,
                                             const TRect& imgMinMax, TRect& cnvMinMax) const {
  // The trigonometry and the doubled centres are computed once and shared by all four corners.
  const TTrig it = ImageTrig(aImgTransform), vt = ViewTrig(aView);
  const double twoCX = Twice(aImgTransform.ImgRotMrCX), twoViewCX = Twice(aView.ZCnvCX);
  CornerBox(
      imgMinMax,
      [&](int32_t x, int32_t y) {
        return ImageToCanvasXY_Quick(aImgTransform, aView, x, y, twoCX, it.Cos, it.Sin, twoViewCX, vt.Cos,
                                     vt.Sin);
      },
      cnvMinMax);
}

TPoint TRastViewControler::CanvasToImageXY(const TRastView& aView, const TImageTransform& aImgTransform,
                                           TPoint cnvXY) const {
  const TTrig it = ImageReverseTrig(aImgTransform), vt = ViewReverseTrig(aView);
  // Forwards to the _Quick form with the reverse trigonometry of both the image and the view.
  return CanvasToImageXY_Quick(aView, aImgTransform, cnvXY.X, cnvXY.Y, Twice(aImgTransform.ImgRotMrCX),
                               it.Cos, it.Sin, Twice(aView.ZCnvCX), vt.Cos, vt.Sin);
}

TPoint TRastViewControler::CanvasToImageXY_Quick(const TRastView& aView, const TImageTransform& aImgTransform,
                                                 double cnvX, double cnvY, double _2CX,
                                                 double ReverseCosTheta, double ReverseSinTheta,
                                                 double _2ViewCX, double ViewReverseCosTheta,
                                                 double ViewReverseSinTheta) const {
  TFPoint r, i;
  // The exact inverse path of ImageToCanvasXY: canvas to real, then real to image, rounded only at
  // the end.
  CanvasToRealF(aView, cnvX, cnvY, _2ViewCX, ViewReverseCosTheta, ViewReverseSinTheta, r.X, r.Y);
  RealToImageF(aImgTransform, r.X, r.Y, _2CX, ReverseCosTheta, ReverseSinTheta, i.X, i.Y);
  return TFPoint_To_TPoint(i);
}

void TRastViewControler::CanvasToImageMinMax(const TRastView& aView, const TImageTransform& aImgTransform,
                                             const TRect& cnvMinMax, TRect& imgMinMax) const {
  // Reverse trigonometry and doubled centres, computed once for the four corners.
  const TTrig it = ImageReverseTrig(aImgTransform), vt = ViewReverseTrig(aView);
  const double twoCX = Twice(aImgTransform.ImgRotMrCX), twoViewCX = Twice(aView.ZCnvCX);
  CornerBox(
      cnvMinMax,
      [&](int32_t x, int32_t y) {
        return CanvasToImageXY_Quick(aView, aImgTransform, x, y, twoCX, it.Cos, it.Sin, twoViewCX, vt.Cos,
                                     vt.Sin);
      },
      imgMinMax);
}
