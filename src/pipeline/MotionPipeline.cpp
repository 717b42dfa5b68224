#include "pipeline/MotionPipeline.h"

#include <algorithm>
#include <cstdio>

#include "rast/RastManage.h"
#include "rast/RastPaintFit.h"
#include "rast/RastProcess.h"

namespace {
constexpr TAlphaColor kBlack = 0xFF000000;
constexpr size_t kInfoCapacity = 64;  // status texts are short; reserved once so frames never allocate
}  // namespace

TMotionPipeline::TMotionPipeline() {
  info1_.reserve(kInfoCapacity);
  info2_.reserve(kInfoCapacity);
}

void TMotionPipeline::SetMotionBmpSize(int32_t& aWidth, int32_t& aHeight) {
  const TMotionSize capture = CaptureSize ? CaptureSize() : TMotionSize{};
  appliedCapture_ = capture;
  aWidth = std::min(aWidth, capture.Width);
  aHeight = std::min(aHeight, capture.Height);
  FMotionDetectBmp1.SetSize(aWidth, aHeight);
  FMotionDetectBmp2.SetSize(aWidth, aHeight);
  PPriBmp = &FMotionDetectBmp1;
  PCurBmp = &FMotionDetectBmp2;
  // The product in 32-bit integers (wrapping like the original), the division in floating point.
  const auto pixels = static_cast<int32_t>(static_cast<uint32_t>(aWidth) * static_cast<uint32_t>(aHeight));
  progressMin_ = 0;
  progressMax_ = static_cast<float>(static_cast<double>(pixels) / 10.0);
  thresholdMin_ = progressMin_;
  thresholdMax_ = progressMax_;
  threshold_ = thresholdMax_ / 2;
}

bool TMotionPipeline::FollowCaptureSize(TMotionSize requested) {
  const TMotionSize capture = CaptureSize ? CaptureSize() : TMotionSize{};
  if (capture == appliedCapture_) return false;
  // A threshold the user could set (the range was not empty) survives the re-size while it still
  // lies in the new range; a source that only now learns its size starts from the middle.
  const bool hadRange = thresholdMax_ > thresholdMin_;
  const float kept = threshold_;
  CurMotionBmpSize = requested;
  ApplyMotionBmpSize();
  if (hadRange && kept >= thresholdMin_ && kept <= thresholdMax_) threshold_ = kept;
  return true;
}

void TMotionPipeline::SetDifferPixels(uint32_t value) {
  FDifferPixels = value;
  if (FAlarmOn) {
    const float threshold = threshold_;
    if (static_cast<double>(value) > static_cast<double>(threshold) && !FFirstMotionDiffer) {
      const int64_t position = PlayerPosition ? PlayerPosition() : 0;
      if (position == 0) {
        if (PlaySound) PlaySound();
      } else if (position >= (PlayerDuration ? PlayerDuration() : 0)) {
        if (PlaySound) PlaySound();
      }
      // Otherwise the sound is still playing and is not restarted.
    }
  }
  FFirstMotionDiffer = false;
}

void TMotionPipeline::SetAlarmOn(bool value) {
  FAlarmOn = value;
  if (AlarmOnChanged) AlarmOnChanged(value);
  if (value) {
    SetImageProcesses(FImageProcesses.With(TRgbEditMode::smMotionDiffer));
  } else if (StopSound) {
    StopSound();
  }
}

void TMotionPipeline::SetImageProcesses(TRgbEditModes value) {
  const TRgbEditModes old = FImageProcesses;
  FImageProcesses = value;
  if (ImageProcessesChanged) ImageProcessesChanged(value);
  if (value.Has(TRgbEditMode::smMotionDiffer) && !old.Has(TRgbEditMode::smMotionDiffer))
    FFirstMotionDiffer = true;
  if (Render) Render();
}

void TMotionPipeline::SwapBitmaps() {
  std::swap(PPriBmp, PCurBmp);
}

void TMotionPipeline::PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight,
                                      uint8_t aAlpha, TAlphaColor aColor) {
  ::PaintFitTBitmap(ImgBmp, CnvBmp, aWidth, aHeight, aAlpha, aColor);
}

void TMotionPipeline::OnGetCameraImg(TBitmap& getBmp, TBitmap& canvas) {
  if (FStopRender) return;
  const uint32_t t0 = Now();
  if (!windowStarted_) {
    windowStart_ = t0;
    windowStarted_ = true;
  }
  lastFrameDiffered_ = false;
  if (!FImageProcesses.Empty()) {
    ProcessMotionImage(getBmp, canvas);
  } else if (Options.DirectRender) {
    canvas.Assign(getBmp);
  } else {
    RenderFitFrame(getBmp, canvas);
  }
  UpdateStatistics(Now() - t0);
}

void TMotionPipeline::RenderFitFrame(TBitmap& Frame, TBitmap& Canvas) {
  if (Options.FitImage) {
    PaintFitTBitmap(Frame, Canvas, Canvas.Width(), Canvas.Height(), 255, kBlack);
  } else {
    PaintFitTBitmap(Frame, Canvas, 640, 320, 255, kBlack);
  }
}

void TMotionPipeline::ProcessMotionImage(TBitmap& Frame, TBitmap& Canvas) {
  PaintFitTBitmap(Frame, *PCurBmp, CurMotionBmpSize.Width, CurMotionBmpSize.Height, 255, kBlack);
  TRastProcessor& processor = RastProcessor();
  if (FImageProcesses.Has(TRgbEditMode::smExtractColor)) {
    processor.ExtractRGB_TBitmap(PCurBmp, RedOf(FExtractColor), GreenOf(FExtractColor), BlueOf(FExtractColor),
                                 FExtractRGBTol[0], FExtractRGBTol[1], FExtractRGBTol[2]);
  }
  const int32_t w = Options.FitImage ? Canvas.Width() : CurMotionBmpSize.Width;
  const int32_t h = Options.FitImage ? Canvas.Height() : CurMotionBmpSize.Height;
  if (!FImageProcesses.Has(TRgbEditMode::smMotionDiffer)) {
    PaintFitTBitmap(*PCurBmp, Canvas, w, h, 255, kBlack);
    return;
  }
  processor.Difference_TBitmap(PCurBmp, PPriBmp, FDifferPixels, FDiffRGBTol[0], FDiffRGBTol[1],
                               FDiffRGBTol[2], Options.SetDiffClr ? &FSetDiffClr : nullptr, nullptr);
  if (Options.Dilation) processor.Dilation_TBitmap(PPriBmp, 1);
  if (Options.Erosion) processor.Erosion_TBitmap(PPriBmp, 1);
  if (Options.RenderDifferOnly) {
    PaintFitTBitmap(*PPriBmp, Canvas, w, h, 255, kBlack);
  } else {
    // The reduced frame shown, then the motion image blended over it (its black, unchanged pixels
    // are transparent), in one pass over the canvas.
    PaintFitTBitmapBlended(*PCurBmp, *PPriBmp, Canvas, w, h, FAlphaValue, kBlack);
  }
  SwapBitmaps();
  lastFrameDiffered_ = true;
}

void TMotionPipeline::UpdateStatistics(uint32_t ElapsedMSec) {
  if (Render) Render();
  frameCounter_ = (frameCounter_ + 1) % 100;
  char text[kInfoCapacity];
  int n = std::snprintf(text, sizeof text, "%d", frameCounter_);
  if (frameCounter_ == 0) {
    windowStart_ = Now();
  } else {
    // Two frames within one tick would divide by zero: the elapsed time counts as at least 1 ms, so
    // the F part then shows the highest rate the clock can tell.
    const uint32_t elapsed = std::max<uint32_t>(Now() - windowStart_, 1u);
    const int32_t frames = frameCounter_ * 1000;
    const float fps = static_cast<float>(static_cast<double>(frames) / static_cast<double>(elapsed));
    n += std::snprintf(text + n, sizeof text - n, " : F%d", RoundHalfEven(fps));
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
