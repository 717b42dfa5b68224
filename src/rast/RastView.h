// View mapping: where each pixel of an image lands on a canvas. Three spaces, all with y growing
// downwards: image space (pixels of the source bitmap), real space (the image placed by an optional
// TImageTransform) and canvas space (pixels of the destination). A TRastView says which rectangle of
// real space is shown in which rectangle of the canvas, with one uniform scale, an optional rotation
// about the canvas centre and an optional horizontal mirror. TRastViewControler keeps no state: every
// operation fills or reads the caller's records.
//
// Rounding is to the nearest integer with halves to even; "div" truncates toward zero; a float is
// zero when it is within 1e-8 of 0.
#pragma once

#include <cstdint>

#include "platform/Types.h"

struct TRastView {
  float ViewDegree = 0;           // view rotation in degrees about the canvas centre
  bool ViewMirrorX = false;       // mirror the canvas horizontally about x = ZCnvCX
  float ScaleCanvasDivReal = 0;   // canvas pixels per real unit
  int32_t VMinX = 0, VMaxY = 0, VMaxX = 0, VMinY = 0;  // requested real rectangle, inclusive
  int32_t ZMinX = 0, ZMaxY = 0, ZMaxX = 0, ZMinY = 0;  // real rectangle covering the canvas rectangle
  int32_t ZW = 0, ZH = 0;
  int32_t ZCX = 0, ZCY = 0;                                    // real point at the canvas centre
  int32_t ZCnvMinX = 0, ZCnvMaxY = 0, ZCnvMaxX = 0, ZCnvMinY = 0;  // canvas rectangle, inclusive
  int32_t ZCnvW = 0, ZCnvH = 0;                                // never below 1 after a refresh
  int32_t ZCnvCX = 0, ZCnvCY = 0;                              // canvas centre

  // Rectangle and point views of the same fields. In these rectangles Top holds the larger y.
  TRect VMinMax() const { return {VMinX, VMaxY, VMaxX, VMinY}; }
  void SetVMinMax(const TRect& r) { VMinX = r.Left, VMaxY = r.Top, VMaxX = r.Right, VMinY = r.Bottom; }
  TRect ZMinMax() const { return {ZMinX, ZMaxY, ZMaxX, ZMinY}; }
  void SetZMinMax(const TRect& r) { ZMinX = r.Left, ZMaxY = r.Top, ZMaxX = r.Right, ZMinY = r.Bottom; }
  TPoint ZWH() const { return {ZW, ZH}; }
  TPoint ZCXY() const { return {ZCX, ZCY}; }
  TRect ZCnvMinMax() const { return {ZCnvMinX, ZCnvMaxY, ZCnvMaxX, ZCnvMinY}; }
  void SetZCnvMinMax(const TRect& r) {
    ZCnvMinX = r.Left, ZCnvMaxY = r.Top, ZCnvMaxX = r.Right, ZCnvMinY = r.Bottom;
  }
  TPoint ZCnvWH() const { return {ZCnvW, ZCnvH}; }
  TPoint ZCnvCXY() const { return {ZCnvCX, ZCnvCY}; }
};

struct TImageTransform {
  int32_t ImgRotMrCX = 0, ImgRotMrCY = 0;  // rotation pivot; ImgRotMrCX is also the mirror axis
  float ImgScaleX = 1, ImgScaleY = 1;
  float ImgZRotateDegree = 0;  // rotation about the pivot
  bool ImgMirrorX = false;     // mirror about x = ImgRotMrCX
  int32_t ImgShiftX = 0, ImgShiftY = 0;  // added last
};
using PImageTransform = const TImageTransform*;  // null: no transform

// The min/max rectangles of the bounding-box conversions are {Left = min x, Top = min y,
// Right = max x, Bottom = max y}.
class TAbstractRastViewControler {
 public:
  virtual ~TAbstractRastViewControler() = default;
};

class TRastViewControler : public TAbstractRastViewControler {
 public:
  // --- setting up a view ------------------------------------------------------------------------
  void InitialView(TRastView& aView) const;
  void RefreshView1(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX, int32_t aVMaxY,
                    int32_t aCnvMinX, int32_t aCnvMinY, int32_t aCnvMaxX, int32_t aCnvMaxY) const;
  void RefreshView1(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX, int32_t aVMaxY,
                    float aCnvMinX, float aCnvMinY, float aCnvMaxX, float aCnvMaxY) const;
  void RefreshView1_FloatIn(TRastView& aView, double aVMinX, double aVMinY, double aVMaxX, double aVMaxY,
                            int32_t aCnvMinX, int32_t aCnvMinY, int32_t aCnvMaxX, int32_t aCnvMaxY) const;
  void RefreshView2(TRastView& aView, int32_t aVMinX, int32_t aVMinY, int32_t aVMaxX, int32_t aVMaxY) const;
  void RefreshView3(TRastView& aView, int32_t aCnvMinX, int32_t aCnvMinY, int32_t aCnvMaxX,
                    int32_t aCnvMaxY) const;
  void RefreshView4(TRastView& aView, double aCnvDivRealScale) const;
  void RefreshView5(TRastView& aView, double aCnvDivRealScale, int32_t aCnvW, int32_t aCnvH,
                    const TPoint* PViewCXY) const;
  void RefreshView6(TRastView& aView, const TRastView& aRefView) const;

  // --- moving a view ----------------------------------------------------------------------------
  void ViewAt(TRastView& aView, TPoint rlXY) const;
  void ViewLeft(TRastView& aView, double aStepRatio) const;
  void ViewRight(TRastView& aView, double aStepRatio) const;
  void ViewUp(TRastView& aView, double aStepRatio) const;
  void ViewDown(TRastView& aView, double aStepRatio) const;
  void ViewZoomIn(TRastView& aView) const;
  void ViewZoomOut(TRastView& aView) const;
  void ViewLimit(TRastView& aView, int32_t aMinX, int32_t aMinY, int32_t aMaxX, int32_t aMaxY) const;

  // --- image transform --------------------------------------------------------------------------
  void InitialTransform(TImageTransform& aImgTransform) const;
  void SetTransform1(TImageTransform& aImgTransform, double aScaleX, double aScaleY, double aRotDegree,
                     bool aMirrorX, int32_t aShiftX, int32_t aShiftY, int32_t aRotMrCX, int32_t aRotMrCY) const;
  void SetTransform2(TImageTransform& aImgTransform, int32_t aRotMrDatumnX, int32_t aRotMrDatumnY) const;
  bool HasTransformData(const TImageTransform& aImgTransform) const;
  TRastView Merge_TRastView_TImageTransForm0(const TImageTransform& aImgTransform, const TRastView& aView) const;

  // --- conversions ------------------------------------------------------------------------------
  TPoint RealToCanvasXY(const TRastView& aView, int32_t rlX, int32_t rlY) const;
  TFPoint RealToCanvasXY_TFPoint(const TRastView& aView, double rlX, double rlY) const;
  TPoint RealToCanvasXY_Quick(const TRastView& aView, double rlX, double rlY, double _2ViewCX,
                              double ViewCosTheta, double ViewSinTheta) const;
  int32_t RealToCanvasX(const TRastView& aView, int32_t rlX) const;
  int32_t RealToCanvasY(const TRastView& aView, int32_t rlY) const;
  int32_t RealToCanvasSize(const TRastView& aView, int32_t rlSize) const;
  void RealToCanvasMinMax(const TRastView& aView, const TRect& rlMinMax, TRect& cnvMinMax) const;

  TPoint CanvasToRealXY(const TRastView& aView, int32_t cnvX, int32_t cnvY) const;
  TFPoint CanvasToRealXY_TFPoint(const TRastView& aView, double cnvX, double cnvY) const;
  TPoint CanvasToRealXY_Quick(const TRastView& aView, double cnvX, double cnvY, double _2ViewCX,
                              double ViewReverseCosTheta, double ViewReverseSinTheta) const;
  // Scale only, no mirror or rotation: what the painters use for every column and row.
  int32_t CanvasToRealX(const TRastView& aView, int32_t cnvX) const;
  int32_t CanvasToRealY(const TRastView& aView, int32_t cnvY) const;
  int32_t CanvasToRealSize(const TRastView& aView, int32_t cnvSize) const;
  TPoint CanvasToRealDXY(const TRastView& aView, int32_t cnvDX, int32_t cnvDY) const;
  void CanvasToRealMinMax(const TRastView& aView, const TRect& cnvMinMax, TRect& rlMinMax) const;

  TPoint ImageToRealXY(const TImageTransform& aImgTransform, TPoint imgXY) const;
  TPoint RealToImageXY(const TImageTransform& aImgTransform, TPoint rlXY) const;
  TPoint ImageToCanvasXY(const TImageTransform& aImgTransform, const TRastView& aView, TPoint imgXY) const;
  TFPoint ImageToCanvasXY_TFPoint(const TImageTransform& aImgTransform, const TRastView& aView,
                                  TFPoint imgXY) const;
  TPoint ImageToCanvasXY_Quick(const TImageTransform& aImgTransform, const TRastView& aView, double rlX,
                               double rlY, double _2CX, double CosTheta, double SinTheta, double _2ViewCX,
                               double ViewCosTheta, double ViewSinTheta) const;
  void ImageToCanvasMinMax(const TImageTransform& aImgTransform, const TRastView& aView, const TRect& imgMinMax,
                           TRect& cnvMinMax) const;
  TPoint CanvasToImageXY(const TRastView& aView, const TImageTransform& aImgTransform, TPoint cnvXY) const;
  TPoint CanvasToImageXY_Quick(const TRastView& aView, const TImageTransform& aImgTransform, double cnvX,
                               double cnvY, double _2CX, double ReverseCosTheta, double ReverseSinTheta,
                               double _2ViewCX, double ViewReverseCosTheta, double ViewReverseSinTheta) const;
  void CanvasToImageMinMax(const TRastView& aView, const TImageTransform& aImgTransform, const TRect& cnvMinMax,
                           TRect& imgMinMax) const;
};

TRastViewControler& RastViewControler();
