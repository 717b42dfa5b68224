// The per-frame work of the motion alarm, without any widget: reduce each camera frame into the
// current motion bitmap, optionally keep only the pixels near a tracking colour, compare it with the
// previous motion bitmap, thicken and thin the motion image, composite it into the render canvas,
// count the changed pixels, keep the statistics and make the alarm decision. The motion alarm
// (app/MotionAlarm) owns one for the window and for headless mode; its owner is its host (the capture
// size, the sound, the repaint, the clock) and reads what it reports (ranges, values, texts).
//
// Everything here runs on the UI thread, one frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "rast/RastFrame.h"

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
  bool operator==(const TPipelineOptions&) const = default;
};

// The pipeline's settings, read on every frame. The defaults here are the program's defaults: the
// window starts from them, the command line overrides them and its help shows them.
struct TPipelineSettings {
  TPipelineOptions Options;
  std::array<uint8_t, 3> DiffRGBTol{30, 30, 30};     // R, G, B tolerance of the difference
  TAlphaColor SetDiffClr = 0xFFFF0000;               // the marker colour of changed pixels
  TAlphaColor ExtractColor = 0xFFC58B6E;             // the tracking colour
  std::array<uint8_t, 3> ExtractRGBTol{60, 60, 60};  // R, G, B tolerance of the tracking
  uint8_t AlphaValue = 100;                          // opacity of the motion image over the picture
  bool operator==(const TPipelineSettings&) const = default;
};

// Everything a motion alarm starts with: the pipeline's settings and the state around them. One
// table of defaults for the window, headless mode, the command line and its help.
struct TMotionAlarmSettings {
  TPipelineSettings Pipeline;
  TMotionSize MotionSize = kDefaultMotionBmpSize;  // requested; clamped to the capture size
  TRgbEditModes Processes{TRgbEditMode::smMotionDiffer};
  std::optional<float> Threshold;  // none: the middle of the range
  bool AlarmOn = false;
};

// What the pipeline needs from its owner: the capture size, the alarm sound, the repaint, the clock,
// and where to say that the processes or the armed state changed. Called on the UI thread.
class IMotionPipelineHost {
 public:
  virtual ~IMotionPipelineHost() = default;
  // The camera's capture size (0 x 0 without a camera).
  virtual TMotionSize CaptureSize() const = 0;
  // The alarm sound: request it (returns at once), stop and rewind it, and read the player's
  // position and the clip's duration (milliseconds).
  virtual void PlaySound() = 0;
  virtual void StopSound() = 0;
  virtual int64_t PlayerPosition() const = 0;
  virtual int64_t PlayerDuration() const = 0;
  // Repaint the canvas.
  virtual void Render() = 0;
  // The millisecond tick count (steady, wrapping).
  virtual uint32_t Tick() const = 0;
  // The processes or the armed state changed: show them (check boxes, alarm button).
  virtual void ImageProcessesChanged(TRgbEditModes) {}
  virtual void AlarmOnChanged(bool) {}
};

class TMotionPipeline {
 public:
  explicit TMotionPipeline(IMotionPipelineHost& host);
  // The roles point into the object's own bitmaps: a copy would point into the original.
  TMotionPipeline(const TMotionPipeline&) = delete;
  TMotionPipeline& operator=(const TMotionPipeline&) = delete;

  const TPipelineSettings& Settings() const { return settings_; }
  void SetSettings(const TPipelineSettings& settings) { settings_ = settings; }

  // While true, arriving frames are ignored completely (the side panel moves, the window closes).
  bool StopRender() const { return FStopRender; }
  void SetStopRender(bool value) { FStopRender = value; }

  // --- sizing ------------------------------------------------------------------------------------
  // Clamps the requested size to the capture size (written back), sizes both motion bitmaps, resets
  // their roles and the ranges of the progress bar and the threshold (the threshold goes to the
  // middle of its range).
  void SetMotionBmpSize(int32_t& aWidth, int32_t& aHeight);
  // The size in use (the last size applied, after clamping).
  TMotionSize CurMotionBmpSize() const { return CurMotionBmpSize_; }
  // SetMotionBmpSize on `requested`, which becomes the size in use.
  void ApplyMotionBmpSize(TMotionSize requested);
  // SetMotionBmpSize on the size in use.
  void ApplyMotionBmpSize() { ApplyMotionBmpSize(CurMotionBmpSize_); }
  // Sizes the motion bitmaps again from `requested` when the capture size is no longer the one they
  // were last sized for (a video learns its size with its first frame; a camera changes resolution).
  // True when it did: the ranges were reset as by SetMotionBmpSize; the threshold is kept when it
  // lies inside the new range of a source that had one before, else reset to the middle.
  bool FollowCaptureSize(TMotionSize requested);
  // Lets go of the motion bitmaps' pixels (the window closes).
  void ReleaseBitmaps();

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
  void OnGetCameraImg(TCameraFrame& getBmp, TBitmap& canvas);
  void OnGetCameraImg(TBitmap& getBmp, TBitmap& canvas) {
    TCameraFrame frame(getBmp);
    OnGetCameraImg(frame, canvas);
  }
  // What the next frame is used for with the settings and processes now: fitted into the motion
  // bitmap, fitted into the canvas (or the centred 640 x 320 box), or shown whole (Direct Render).
  TFrameNeed FrameNeed(int32_t canvasWidth, int32_t canvasHeight) const;
  // Fits the whole image into a aWidth x aHeight box centred on the canvas: opaque over a canvas
  // filled with aColor, or blended with aAlpha leaving aColor pixels of the image out. The raster
  // library's PaintFitTBitmap (rast/RastPaintFit.h) does the work.
  static void PaintFitTBitmap(TBitmap& ImgBmp, TBitmap& CnvBmp, int32_t aWidth, int32_t aHeight,
                              uint8_t aAlpha, TAlphaColor aColor);
  // Exchanges the roles of the two motion bitmaps.
  void SwapBitmaps();

  // The status texts: "37 : F25 : D1234" and "T:3".
  const std::string& Info1() const { return info1_; }
  const std::string& Info2() const { return info2_; }
  // True when the last frame ran the difference stage.
  bool LastFrameDiffered() const { return lastFrameDiffered_; }
  // The motion image of the last frame that ran the difference stage, as composited (after the swap
  // it sits in the current bitmap until the next frame overwrites it).
  const TBitmap& MotionImage() const { return *PCurBmp; }

  // The two motion bitmaps and their roles: the current one receives the next frame, the prior one
  // holds the previous frame (and, after the difference, the motion image).
  const TBitmap& MotionDetectBmp1() const { return FMotionDetectBmp1; }
  const TBitmap& MotionDetectBmp2() const { return FMotionDetectBmp2; }
  const TBitmap& CurBmp() const { return *PCurBmp; }
  const TBitmap& PriBmp() const { return *PPriBmp; }

 private:
  void RenderFitFrame(TCameraFrame& Frame, TBitmap& Canvas);
  void ProcessMotionImage(TCameraFrame& Frame, TBitmap& Canvas);
  void UpdateStatistics(uint32_t ElapsedMSec);

  IMotionPipelineHost& host_;
  TPipelineSettings settings_;
  bool FStopRender = false;
  TMotionSize CurMotionBmpSize_ = kDefaultMotionBmpSize;

  TBitmap FMotionDetectBmp1;
  TBitmap FMotionDetectBmp2;
  TBitmap* PCurBmp = &FMotionDetectBmp2;
  TBitmap* PPriBmp = &FMotionDetectBmp1;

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
