#include "pipeline/MotionPipeline.h"

#include <algorithm>
#include <cstdio>

#include "geometry/M2d.h"
#include "rast/RastManage.h"
#include "rast/RastPaintFit.h"
#include "rast/RastProcess.h"

namespace {
constexpr TAlphaColor kBlack = 0xFF000000;
constexpr size_t kInfoCapacity = 64;  // status texts are short; reserved once so frames never allocate
}  // namespace

TMotionPipeline::TMotionPipeline(IMotionPipelineHost& host) : host_(host) {
  info1_.reserve(kInfoCapacity);
  info2_.reserve(kInfoCapacity);
}

void TMotionPipeline::SetMotionBmpSize(int32_t& aWidth, int32_t& aHeight) {
  const TMotionSize capture = host_.CaptureSize();
  appliedCapture_ = capture;
  aWidth = std::min(aWidth, capture.Width);
  aHeight = std::min(aHeight, capture.Height);
  FMotionDetectBmp1.SetSize(aWidth, aHeight);
  FMotionDetectBmp2.SetSize(aWidth, aHeight);
  PPriBmp = &FMotionDetectBmp1;
  PCurBmp = &FMotionDetectBmp2;
  // The product in 32-bit integers (wrapping; only sizes beyond any camera's could wrap), the division in
  // floating point, so a tenth of an odd count keeps its fraction.
  const auto pixels = static_cast<int32_t>(static_cast<uint32_t>(aWidth) * static_cast<uint32_t>(aHeight));
  progressMin_ = 0;
  progressMax_ = static_cast<float>(static_cast<double>(pixels) / 10.0);
  thresholdMin_ = progressMin_;
  thresholdMax_ = progressMax_;
  threshold_ = thresholdMax_ / 2;
}

void TMotionPipeline::ApplyMotionBmpSize(TMotionSize requested) {
  CurMotionBmpSize_ = requested;
  SetMotionBmpSize(CurMotionBmpSize_.Width, CurMotionBmpSize_.Height);
}

void TMotionPipeline::ReleaseBitmaps() {
  FMotionDetectBmp1 = TBitmap();
  FMotionDetectBmp2 = TBitmap();
  PPriBmp = &FMotionDetectBmp1;
  PCurBmp = &FMotionDetectBmp2;
}

bool TMotionPipeline::FollowCaptureSize(TMotionSize requested) {
  const TMotionSize capture = host_.CaptureSize();
  if (capture == appliedCapture_) return false;
  // A threshold the user could set (the range was not empty) survives the re-size while it still
  // lies in the new range; a source that only now learns its size starts from the middle.
  const bool hadRange = thresholdMax_ > thresholdMin_;
  const float kept = threshold_;
  ApplyMotionBmpSize(requested);
  if (hadRange && kept >= thresholdMin_ && kept <= thresholdMax_) threshold_ = kept;
  return true;
}

void TMotionPipeline::SetDifferPixels(uint32_t value) {
  FDifferPixels = value;
  if (FAlarmOn) {
    const float threshold = threshold_;
    if (static_cast<double>(value) > static_cast<double>(threshold) && !FFirstMotionDiffer) {
      const int64_t position = host_.PlayerPosition();
      if (position == 0) {
        host_.PlaySound();
      } else if (position >= host_.PlayerDuration()) {
        host_.PlaySound();
      }
      // Otherwise the sound is still playing and is not restarted.
    }
  }
  FFirstMotionDiffer = false;
}

void TMotionPipeline::SetAlarmOn(bool value) {
  FAlarmOn = value;
  host_.AlarmOnChanged(value);
  if (value) {
    SetImageProcesses(FImageProcesses.With(TRgbEditMode::smMotionDiffer));
  } else {
    host_.StopSound();
  }
}

void TMotionPipeline::SetImageProcesses(TRgbEditModes value) {
  const TRgbEditModes old = FImageProcesses;
  FImageProcesses = value;
  host_.ImageProcessesChanged(value);
  if (value.Has(TRgbEditMode::smMotionDiffer) && !old.Has(TRgbEditMode::smMotionDiffer))
    FFirstMotionDiffer = true;
  host_.Render();
}

void TMotionPipeline::SwapBitmaps() {
  std::swap(PPriBmp, PCurBmp);
}

void TMotionPipeline::PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight,
                                      uint8_t aAlpha, TAlphaColor aColor) {
  ::PaintFitTBitmap(ImgBmp, CnvBmp, aWidth, aHeight, aAlpha, aColor);
}

TFrameNeed TMotionPipeline::FrameNeed(int32_t canvasWidth, int32_t canvasHeight) const {
  if (!FImageProcesses.Empty()) return {CurMotionBmpSize_.Width, CurMotionBmpSize_.Height};
  if (settings_.Options.DirectRender) return {};
  if (settings_.Options.FitImage) return {canvasWidth, canvasHeight};
  return {640, 320};
}

void TMotionPipeline::OnGetCameraImg(TCameraFrame& getBmp, TBitmap& canvas) {
  if (FStopRender) return;
  const uint32_t t0 = host_.Tick();
  if (!windowStarted_) {
    windowStart_ = t0;
    windowStarted_ = true;
  }
  lastFrameDiffered_ = false;
  if (!FImageProcesses.Empty()) {
    ProcessMotionImage(getBmp, canvas);
  } else if (settings_.Options.DirectRender) {
    getBmp.ToBitmap(canvas);
  } else {
    RenderFitFrame(getBmp, canvas);
  }
  UpdateStatistics(host_.Tick() - t0);
}

void TMotionPipeline::RenderFitFrame(TCameraFrame& Frame, TBitmap& Canvas) {
  if (settings_.Options.FitImage) {
    Frame.PaintFit(Canvas, Canvas.Width(), Canvas.Height(), kBlack);
  } else {
    Frame.PaintFit(Canvas, 640, 320, kBlack);
  }
}

void TMotionPipeline::ProcessMotionImage(TCameraFrame& Frame, TBitmap& Canvas) {
  // The frame's pixels are read here only, where the fit samples them (a YUV frame is converted
  // at those pixels alone).
  Frame.PaintFit(*PCurBmp, CurMotionBmpSize_.Width, CurMotionBmpSize_.Height, kBlack);
  TRastProcessor& processor = RastProcessor();
  if (FImageProcesses.Has(TRgbEditMode::smExtractColor)) {
    processor.ExtractRGB_TBitmap(PCurBmp, RedOf(settings_.ExtractColor), GreenOf(settings_.ExtractColor),
                                 BlueOf(settings_.ExtractColor), settings_.ExtractRGBTol[0],
                                 settings_.ExtractRGBTol[1], settings_.ExtractRGBTol[2]);
  }
  const int32_t w = settings_.Options.FitImage ? Canvas.Width() : CurMotionBmpSize_.Width;
  const int32_t h = settings_.Options.FitImage ? Canvas.Height() : CurMotionBmpSize_.Height;
  if (!FImageProcesses.Has(TRgbEditMode::smMotionDiffer)) {
    PaintFitTBitmap(*PCurBmp, Canvas, w, h, 255, kBlack);
    return;
  }
  processor.Difference_TBitmap(PCurBmp, PPriBmp, FDifferPixels, settings_.DiffRGBTol[0],
                               settings_.DiffRGBTol[1], settings_.DiffRGBTol[2],
                               settings_.Options.SetDiffClr ? &settings_.SetDiffClr : nullptr, nullptr);
  if (settings_.Options.Dilation) processor.Dilation_TBitmap(PPriBmp, 1);
  if (settings_.Options.Erosion) processor.Erosion_TBitmap(PPriBmp, 1);
  if (settings_.Options.RenderDifferOnly) {
    PaintFitTBitmap(*PPriBmp, Canvas, w, h, 255, kBlack);
  } else {
    // The reduced frame shown, then the motion image blended over it (its black, unchanged pixels
    // are transparent), in one pass over the canvas.
    PaintFitTBitmapBlended(*PCurBmp, *PPriBmp, Canvas, w, h, settings_.AlphaValue, kBlack);
  }
  SwapBitmaps();
  lastFrameDiffered_ = true;
}

void TMotionPipeline::UpdateStatistics(uint32_t ElapsedMSec) {
  host_.Render();
  frameCounter_ = (frameCounter_ + 1) % 100;
  char text[kInfoCapacity];
  int n = std::snprintf(text, sizeof text, "%d", frameCounter_);
  if (frameCounter_ == 0) {
    windowStart_ = host_.Tick();
  } else {
    // Two frames within one tick would divide by zero: the elapsed time counts as at least 1 ms, so
    // the F part then shows the highest rate the clock can tell.
    const uint32_t elapsed = std::max<uint32_t>(host_.Tick() - windowStart_, 1u);
    const int32_t frames = frameCounter_ * 1000;
    const float fps = static_cast<float>(static_cast<double>(frames) / static_cast<double>(elapsed));
    n += std::snprintf(text + n, sizeof text - n, " : F%d", RoundToInt32(fps));
  }
  if (FImageProcesses.Has(TRgbEditMode::smMotionDiffer)) {
    SetDifferPixels(FDifferPixels);
    std::snprintf(text + n, sizeof text - n, " : D%u", FDifferPixels);
  }
  info1_.assign(text);
  std::snprintf(text, sizeof text, "T:%u", ElapsedMSec);
  info2_.assign(text);
  progressValue_ = std::min(static_cast<float>(FDifferPixels), progressMax_);
}
