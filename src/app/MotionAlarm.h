// The motion alarm as one object: the source (a keeper that reopens a lost stream or camera, or a
// component given by the caller), the camera manager it is attached to, the frame pipeline and the
// alarm sound, wired together. The window and headless mode each build one from the parsed options
// and differ only in how they show what it reports: the window on its controls, headless mode as
// lines of text.
//
// It is the pipeline's host: the capture size comes from the camera manager, the sound from the
// alarm player (or, without one, a player that is always idle), the clock from TickCount. Everything
// runs on the UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/ProgramOptions.h"
#include "app/SourceKeeper.h"
#include "pipeline/LatencyHistogram.h"
#include "pipeline/MotionPipeline.h"

class TAlarmSound;
class TCameraComponent;
class TQxCameraManager;

struct TMotionAlarmSetup {
  // What the alarm starts with (the program's defaults unless the command line said otherwise).
  TMotionAlarmSettings Settings;
  // Where frames come from: a source opened through a keeper ...
  std::optional<SourceSpec> Source;
  TSourceKeeperSettings SourceSettings;
  // ... or this component (owned; tests pass fakes). Neither: no camera.
  std::unique_ptr<TCameraComponent> Component;
  // The camera manager; null: the program's one manager.
  TQxCameraManager* CameraManager = nullptr;
  // Play the alarm clip (the window always does; headless mode with --sound).
  bool WithSound = true;
  // The millisecond clock; null: TickCount.
  std::function<uint32_t()> Tick;
};

class TMotionAlarm : public QObject, private IMotionPipelineHost {
  Q_OBJECT

 public:
  explicit TMotionAlarm(TMotionAlarmSetup setup, QObject* parent = nullptr);
  ~TMotionAlarm() override;
  TMotionAlarm(const TMotionAlarm&) = delete;
  TMotionAlarm& operator=(const TMotionAlarm&) = delete;

  TMotionPipeline& Pipeline() { return pipeline_; }
  const TMotionPipeline& Pipeline() const { return pipeline_; }
  // The alarm player; null without sound (or after ReleaseSound).
  TAlarmSound* Sound() const { return sound_; }
  TQxCameraManager& CameraManager() const { return manager_; }
  // The keeper of the source, when a source was given.
  TSourceKeeper* Keeper() const { return keeper_.get(); }
  // The component frames come from now (null while a lost source waits, or without a camera).
  TCameraComponent* Component() const;
  const TMotionAlarmSettings& InitialSettings() const { return setup_.Settings; }

  // Where frames are composited (the window's render bitmap, headless mode's canvas).
  void SetCanvas(std::function<TBitmap*()> canvas) { canvas_ = std::move(canvas); }

  // Opens the source and attaches it to the camera manager (with the default capture setting, the
  // camera on). False, with `error` saying why, when the source cannot be opened at all. A source
  // that fails later is reported through the keeper's signals or sourceFailed.
  bool OpenSource(QString* error = nullptr);
  // Detaches from the camera manager (the camera is switched off) and frees the component.
  void CloseSource();
  // The requested motion bitmap size, applied (clamped to the capture size); later capture size
  // changes apply it again.
  void SetRequestedMotionSize(TMotionSize size);
  TMotionSize RequestedMotionSize() const { return requestedMotionSize_; }
  // The settings' pipeline part, motion size, threshold, processes and armed state, applied in that
  // order (the threshold after the size, since sizing resets it).
  void ApplySettings(const TMotionAlarmSettings& settings);
  // Stops the sound and frees the player.
  void ReleaseSound();

  // Requests made by the alarm decision so far.
  uint64_t AlarmRequests() const { return alarmRequests_; }
  // Frames that went through the pipeline.
  uint64_t FramesProcessed() const { return framesProcessed_; }
  // From each frame's arrival (where its source stamps it) to its count.
  const TLatencyHistogram& Latency() const { return latency_; }

 signals:
  // A frame has gone through the pipeline into the canvas.
  void frameProcessed();
  // The motion bitmaps were sized again because the capture size changed (ranges reset).
  void motionSizeFollowed();
  // The alarm decision requested the sound (the N-th request).
  void alarmRequested(uint64_t count);
  // The pipeline asks for a repaint; the processes or the armed state changed.
  void renderRequested();
  void imageProcessesChanged(TRgbEditModes processes);
  void alarmOnChanged(bool armed);
  // A component given directly (no keeper) failed or ended.
  void sourceFailed(const QString& reason, bool endedNormally);

 private:
  void OnFrame(TCameraFrame& frame);
  void AskForFrameNeed();

  // IMotionPipelineHost
  TMotionSize CaptureSize() const override;
  void PlaySound() override;
  void StopSound() override;
  int64_t PlayerPosition() const override;
  int64_t PlayerDuration() const override;
  void Render() override;
  uint32_t Tick() const override;
  void ImageProcessesChanged(TRgbEditModes processes) override;
  void AlarmOnChanged(bool armed) override;

  TMotionAlarmSetup setup_;
  TQxCameraManager& manager_;
  std::unique_ptr<TSourceKeeper> keeper_;
  std::unique_ptr<TCameraComponent> component_;
  bool componentAttached_ = false;
  TAlarmSound* sound_ = nullptr;  // owned (child)
  TMotionPipeline pipeline_;
  std::function<TBitmap*()> canvas_;
  TMotionSize requestedMotionSize_ = kDefaultMotionBmpSize;
  std::optional<float> threshold_;  // the threshold asked for, applied again after a re-size
  uint64_t alarmRequests_ = 0;
  uint64_t framesProcessed_ = 0;
  TLatencyHistogram latency_;
};
