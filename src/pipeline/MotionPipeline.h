// The per-frame work of the motion alarm, without any widget: reduce each camera frame into the
// current motion bitmap, optionally keep only the pixels near a tracking colour, compare it with the
// previous motion bitmap, thicken and thin the motion image, composite it into the render canvas,
// count the changed pixels, keep the statistics and make the alarm decision. The main window and
// headless mode both own one; they copy the states of their controls into it and show what it
// reports (ranges, values, texts).
//
// Everything here runs on the UI thread, one frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"

// The main window's edit mode, and the set of active image processes (one byte: bit 1 = smNone,
// 2 = smMotionDiffer, 4 = smExtractColor).
enum class TRgbEditMode : uint8_t { smNone = 0, smMotionDiffer = 1, smExtractColor = 2 };

class TRgbEditModes {
 public:
  constexpr TRgbEditModes() = default;
  constexpr TRgbEditModes(std::initializer_list<TRgbEditMode> modes) {
    for (TRgbEditMode m : modes)
      bits_ |= Bit(m);
  }
  static constexpr TRgbEditModes FromByte(uint8_t b) {
    TRgbEditModes s;
    s.bits_ = b & 7;
    return s;
  }
  constexpr uint8_t Byte() const { return bits_; }
  constexpr bool Has(TRgbEditMode m) const { return (bits_ & Bit(m)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TRgbEditModes With(TRgbEditMode m) const { return FromByte(bits_ | Bit(m)); }
  constexpr TRgbEditModes Without(TRgbEditMode m) const { return FromByte(bits_ & ~Bit(m)); }
  constexpr bool operator==(const TRgbEditModes&) const = default;

 private:
  static constexpr uint8_t Bit(TRgbEditMode m) { return static_cast<uint8_t>(1u << static_cast<uint8_t>(m)); }
  uint8_t bits_ = 0;
};

struct TMotionSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TMotionSize&) const = default;
};

// The sizes the user can pick for the motion bitmaps, smallest first.
inline constexpr std::array<TMotionSize, 10> MotionBmpSizes = {{{100, 64},
                                                                {200, 132},
                                                                {280, 160},
                                                                {320, 240},
                                                                {480, 320},
                                                                {640, 480},
                                                                {800, 600},
                                                                {1024, 768},
                                                                {1280, 1024},
                                                                {1400, 1050}}};
inline constexpr TMotionSize kDefaultMotionBmpSize{480, 320};

// What the option check boxes say; read on every frame.
struct TPipelineOptions {
  bool SetDiffClr = true;         // "Assign Motion Color": changed pixels take the marker colour
  bool DirectRender = false;      // "Direct Render": show the frame pixel for pixel
  bool FitImage = true;           // "Fit": fit into the whole canvas (else a centred 640 x 320 box)
  bool Dilation = false;          // "Dilation"
  bool Erosion = false;           // "Erosion"
  bool RenderDifferOnly = false;  // "Motion Image Only"
};

class TMotionPipeline {
 public:
  TMotionPipeline();

  // --- what the owner plugs in -----------------------------------------------------------------
  // The camera's capture size (0 x 0 without a camera).
  std::function<TMotionSize()> CaptureSize;
  // The alarm sound: request it (returns at once), stop and rewind it, and read the player's
  // current position and the clip's duration (media time units).
  std::function<void()> PlaySound;
  std::function<void()> StopSound;
  std::function<int64_t()> PlayerPosition;
  std::function<int64_t()> PlayerDuration;
  // Repaint the render box (its render bitmap is the canvas).
  std::function<void()> Render;
  // The processes or the armed state changed: update the check boxes and the alarm button.
  std::function<void(TRgbEditModes)> ImageProcessesChanged;
  std::function<void(bool)> AlarmOnChanged;
  // The millisecond tick count (steady, wrapping).
  std::function<uint32_t()> Tick;

  // --- settings (defaults as at window creation) -------------------------------------------------
  TPipelineOptions Options;
  uint8_t FDiffRGBTol[3] = {30, 30, 30};  // R, G, B
  TAlphaColor FSetDiffClr = 0xFFFF0000;
  TAlphaColor FExtractColor = 0xFFC58B6E;
  uint8_t FExtractRGBTol[3] = {60, 60, 60};  // R, G, B
  uint8_t FAlphaValue = 100;
  bool FStopRender = false;  // while true, arriving frames are ignored completely
  TMotionSize CurMotionBmpSize = kDefaultMotionBmpSize;

  // --- sizing ------------------------------------------------------------------------------------
  // Clamps the requested size to the capture size (written back), sizes both motion bitmaps, resets
  // their roles and the ranges of the progress bar and the threshold (the threshold goes to the
  // middle of its range).
  void SetMotionBmpSize(int32_t& aWidth, int32_t& aHeight);
  // SetMotionBmpSize on CurMotionBmpSize.
  void ApplyMotionBmpSize() { SetMotionBmpSize(CurMotionBmpSize.Width, CurMotionBmpSize.Height); }
  // Sizes the motion bitmaps again from `requested` when the capture size is no longer the one they
  // were last sized for (a video learns its size with its first frame; a camera changes resolution).
  // True when it did: the ranges were reset as by SetMotionBmpSize; the threshold is kept when it
  // lies inside the new range of a source that had one before, else reset to the middle.
  bool FollowCaptureSize(TMotionSize requested);

  // --- the alarm and the processes ---------------------------------------------------------------
  uint32_t DifferPixels() const { return FDifferPixels; }
  // The alarm decision: stores the count and, when armed and the count is strictly above the
  // threshold (and this is not the first comparison), requests the sound unless it is playing.
  void SetDifferPixels(uint32_t value);
  bool AlarmOn() const { return FAlarmOn; }
  void SetAlarmOn(bool value);
  TRgbEditModes ImageProcesses() const { return FImageProcesses; }
  void SetImageProcesses(TRgbEditModes value);
  bool FirstMotionDiffer() const { return FFirstMotionDiffer; }

  // The threshold slider and the progress bar (single precision, as the controls keep them).
  float ThresholdMin() const { return thresholdMin_; }
  float ThresholdMax() const { return thresholdMax_; }
  float Threshold() const { return threshold_; }
  void SetThreshold(float value) { threshold_ = value; }
  float ProgressMin() const { return progressMin_; }
  float ProgressMax() const { return progressMax_; }
  float ProgressValue() const { return progressValue_; }

  // --- the frame ---------------------------------------------------------------------------------
  // The frame callback: shows the frame directly, fitted, or processed, into the canvas, then the
  // statistics.
  void OnGetCameraImg(TBitmap& getBmp, TBitmap& canvas);
  // Fits the whole image into a aWidth x aHeight box centred on the canvas: opaque over a canvas
  // filled with aColor, or blended with aAlpha leaving aColor pixels of the image out. The raster
  // library's PaintFitTBitmap (rast/RastPaintFit.h) does the work.
  static void PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight,
                              uint8_t aAlpha, TAlphaColor aColor);
  void RenderFitFrame(TBitmap& Frame, TBitmap& Canvas);
  void ProcessMotionImage(TBitmap& Frame, TBitmap& Canvas);
  void UpdateStatistics(uint32_t ElapsedMSec);
  void SwapBitmaps();

  // The status texts: "37 : F25 : D1234" and "T:3".
  const std::string& Info1() const { return info1_; }
  const std::string& Info2() const { return info2_; }
  // True when the last frame ran the difference stage.
  bool LastFrameDiffered() const { return lastFrameDiffered_; }
  // The motion image of the last frame that ran the difference stage, as composited (after the swap
  // it sits in PCurBmp until the next frame overwrites it).
  const TBitmap& MotionImage() const { return *PCurBmp; }

  TBitmap FMotionDetectBmp1;
  TBitmap FMotionDetectBmp2;
  TBitmap* PCurBmp = &FMotionDetectBmp2;
  TBitmap* PPriBmp = &FMotionDetectBmp1;

 private:
  uint32_t Now() const { return Tick ? Tick() : 0; }

  TMotionSize appliedCapture_{-1, -1};  // the capture size the motion bitmaps were sized for
  uint32_t FDifferPixels = 0;
  bool FFirstMotionDiffer = true;
  TRgbEditModes FImageProcesses{TRgbEditMode::smMotionDiffer};
  bool FAlarmOn = false;

  float progressMin_ = 0, progressMax_ = 0, progressValue_ = 0;
  float thresholdMin_ = 0, thresholdMax_ = 0, threshold_ = 0;

  int32_t frameCounter_ = 0;
  uint32_t windowStart_ = 0;
  bool windowStarted_ = false;
  bool lastFrameDiffered_ = false;
  std::string info1_;
  std::string info2_;
};
