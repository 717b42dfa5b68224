/*
 * Ties a camera source to the detection pipeline and the alarm sound, and reports through signals.
 * A source given in the setup is wrapped in a TSourceKeeper; otherwise a component given directly
 * is attached to the manager. After OpenSource, each frame passes through OnFrame into the
 * pipeline and onto the canvas the caller supplies. CloseSource stops rendering and detaches the
 * manager, and the destructor runs it and ReleaseSound, so both happen even if the caller never
 * called them.
 */
#include "app/MotionAlarm.h"

#include <chrono>

#include "app/AlarmSound.h"
#include "camera/CameraComponent.h"
#include "camera/QxCameraManager.h"
#include "platform/TickCount.h"

#include <utility>

// manager_ reads setup_ after setup_ has been moved in, so setup_ must stay declared before
// manager_ and pipeline_.
TMotionAlarm::TMotionAlarm(TMotionAlarmSetup setup, QObject* parent)
    : QObject(parent),
      setup_(std::move(setup)),
      manager_(setup_.CameraManager != nullptr ? *setup_.CameraManager : QxCameraManager()),
      pipeline_(*this) {
  setObjectName(QStringLiteral("MotionAlarm"));
  // Moved out, so setup_.Component is empty from here on; Component() reads component_ or the
  // keeper's.
  component_ = std::move(setup_.Component);
  if (setup_.WithSound) sound_ = new TAlarmSound(this);
  requestedMotionSize_ = setup_.Settings.MotionSize;
  threshold_ = setup_.Settings.Threshold;
  pipeline_.SetSettings(setup_.Settings.Pipeline);
  if (setup_.Source) {
    keeper_ = std::make_unique<TSourceKeeper>(
        *setup_.Source, setup_.SourceSettings, manager_,
        [this](QObject*, const QString&, TCameraFrame& frame) { OnFrame(frame); });
  }
}

TMotionAlarm::~TMotionAlarm() {
  CloseSource();
  ReleaseSound();
}

TCameraComponent* TMotionAlarm::Component() const {
  return keeper_ ? keeper_->Component() : component_.get();
}

void TMotionAlarm::AskForFrameNeed() {
  // A source that can decode at several scales decodes what the pipeline will sample, no more.
  manager_.FrameNeed = [this] {
    const TBitmap* canvas = canvas_ ? canvas_() : nullptr;
    return pipeline_.FrameNeed(canvas ? canvas->Width() : 0, canvas ? canvas->Height() : 0);
  };
}

bool TMotionAlarm::OpenSource(QString* error) {
  AskForFrameNeed();
  // The keeper reports its own start result; the direct path always returns true, and failures
  // arrive later through sourceFailed.
  if (keeper_) return keeper_->Start(error);
  const TGetTBitmap onFrame = [this](QObject*, const QString&, TCameraFrame& frame) { OnFrame(frame); };
  // A component given directly is attached as it is; its failure is said once and not retried.
  manager_.OnSourceFailed = [this](const QString& text) {
    TCameraComponent* c = component_.get();
    emit sourceFailed(text, c != nullptr && c->EndedNormally());
  };
  manager_.Initial(component_.get(), onFrame);
  // Lets CloseSource finalize only what was attached, and makes a second CloseSource do nothing.
  componentAttached_ = true;
  return true;
}

void TMotionAlarm::CloseSource() {
  // Set first, so frames arriving during shutdown leave OnFrame at once.
  pipeline_.SetStopRender(true);
  manager_.FrameNeed = nullptr;
  if (keeper_) {
    keeper_->Stop();  // Finalize, and the component freed
  } else if (componentAttached_) {
    manager_.Finalize();
    manager_.SetOnGetBitmap(nullptr);
    manager_.OnSourceFailed = nullptr;
    componentAttached_ = false;
  }
}

void TMotionAlarm::ReleaseSound() {
  if (sound_ == nullptr) return;
  // Cleared before the delete, so a second call, such as the destructor's after FreeObjects,
  // returns early.
  TAlarmSound* sound = std::exchange(sound_, nullptr);
  sound->StopAlarmSound();
  sound->Clear();
  delete sound;
}

void TMotionAlarm::SetRequestedMotionSize(TMotionSize size) {
  requestedMotionSize_ = size;
  pipeline_.ApplyMotionBmpSize(size);
}

void TMotionAlarm::ApplySettings(const TMotionAlarmSettings& settings) {
  pipeline_.SetSettings(settings.Pipeline);
  // The size before the threshold, since sizing the motion bitmaps resets the threshold.
  SetRequestedMotionSize(settings.MotionSize);
  threshold_ = settings.Threshold;
  if (threshold_) pipeline_.SetThreshold(*threshold_);
  pipeline_.SetImageProcesses(settings.Processes);
  pipeline_.SetAlarmOn(settings.AlarmOn);
}

void TMotionAlarm::OnFrame(TCameraFrame& bmp) {
  // While rendering is stopped nothing is counted or emitted.
  if (pipeline_.StopRender()) return;
  // A source that learns or changes its size (a video's first frame, another resolution) gets the
  // motion bitmaps sized again from the size last asked for; a threshold asked for is kept.
  if (pipeline_.FollowCaptureSize(requestedMotionSize_)) {
    if (threshold_) pipeline_.SetThreshold(*threshold_);
    emit motionSizeFollowed();
  }
  TBitmap* canvas = canvas_ ? canvas_() : nullptr;
  // Without a canvas the frame is dropped uncounted.
  if (canvas == nullptr) return;
  pipeline_.OnGetCameraImg(bmp, *canvas);
  ++framesProcessed_;
  if (bmp.ArrivalNs > 0) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Nanoseconds to whole milliseconds: a gap of 25,000,000 gives 25.
    latency_.Add((now - bmp.ArrivalNs) / 1000000);
  }
  emit frameProcessed();
}

TMotionSize TMotionAlarm::CaptureSize() const {
  return TMotionSize{manager_.CameraImageWidth(), manager_.CameraImageHeight()};
}

void TMotionAlarm::PlaySound() {
  // Counted and emitted even without a sound object, so listeners still see every request.
  ++alarmRequests_;
  emit alarmRequested(alarmRequests_);
  if (sound_ != nullptr) sound_->Thread_PlaySound();
}

void TMotionAlarm::StopSound() {
  if (sound_ != nullptr) sound_->StopAlarmSound();
}

int64_t TMotionAlarm::PlayerPosition() const {
  // Without a player the sound is always idle: every frame over the threshold requests it.
  return sound_ != nullptr ? sound_->Position() : 0;
}

int64_t TMotionAlarm::PlayerDuration() const {
  return sound_ != nullptr ? sound_->Duration() : 0;
}

void TMotionAlarm::Render() {
  emit renderRequested();
}

uint32_t TMotionAlarm::Tick() const {
  // A tick function in the setup replaces the system tick count.
  return setup_.Tick ? setup_.Tick() : TickCount();
}

void TMotionAlarm::ImageProcessesChanged(TRgbEditModes processes) {
  emit imageProcessesChanged(processes);
}

void TMotionAlarm::AlarmOnChanged(bool armed) {
  emit alarmOnChanged(armed);
}
