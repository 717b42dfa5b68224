#include "app/SourceKeeper.h"

#include "camera/MjpegStreamCamera.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

TSourceKeeperSettings TSourceKeeperSettings::ForWindow(const ProgramOptions& options) {
  TSourceKeeperSettings settings;
  settings.retry = true;
  settings.source.slideRate = options.slideRate;
  return settings;
}

TSourceKeeperSettings TSourceKeeperSettings::ForHeadless(const ProgramOptions& options) {
  TSourceKeeperSettings settings;
  settings.retry = options.reconnect;
  settings.source.slideRate = 0;
  return settings;
}

TSourceKeeper::TSourceKeeper(SourceSpec spec, TSourceKeeperSettings settings, TQxCameraManager& manager,
                             TGetTBitmap onFrame, QObject* parent)
    : QObject(parent),
      spec_(std::move(spec)),
      settings_(std::move(settings)),
      manager_(manager),
      onFrame_(std::move(onFrame)) {
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &TSourceKeeper::Retry);
}

TSourceKeeper::~TSourceKeeper() {
  Stop();
}

int TSourceKeeper::RetryDelayMs(int attempt, int baseMs, int capMs) {
  const long long cap = std::max(capMs, 0);
  long long delay = std::max(baseMs, 0);
  for (int i = 0; i < attempt && delay < cap; ++i)
    delay *= 2;
  return static_cast<int>(std::min(delay, cap));
}

bool TSourceKeeper::Retries() const {
  if (!settings_.retry) return false;
  switch (spec_.kind) {
    case SourceSpec::Kind::Url:
    case SourceSpec::Kind::Camera:
      return true;
    case SourceSpec::Kind::DefaultCamera:
      return !demoFallback_;
    default:
      return false;
  }
}

bool TSourceKeeper::Open(QString* error) {
  if (component_) return true;
  QString why;
  bool demo = false;
  component_ = CreateCameraSource(spec_, settings_.source, why, &demo);
  if (!component_) {
    if (error) *error = why;
    return false;
  }
  demoFallback_ = demo;
  return true;
}

bool TSourceKeeper::Start(QString* error) {
  if (!Open(error)) return false;
  retryTimer_.stop();
  lost_ = false;
  ended_ = false;
  attempts_ = 0;
  Attach();
  return true;
}

void TSourceKeeper::Stop() {
  retryTimer_.stop();
  ++generation_;
  if (attachedToManager_) {
    attachedToManager_ = false;
    if (manager_.CameraComponent() == component_.get()) manager_.Finalize();
    manager_.OnSourceFailed = nullptr;
    manager_.SetOnGetBitmap(nullptr);
  }
  component_.reset();
  lost_ = false;
  ended_ = false;
  attempts_ = 0;
  failurePending_ = false;
}

void TSourceKeeper::Attach() {
  ++generation_;
  manager_.OnSourceFailed = [this](const QString& reason) { OnManagerFailure(reason); };
  attaching_ = true;
  failurePending_ = false;
  manager_.Initial(component_.get(), [this](QObject* sender, const QString& name, TCameraFrame& bmp) {
    OnFrame(sender, name, bmp);
  });
  attaching_ = false;
  attachedToManager_ = true;
  if (failurePending_) {
    failurePending_ = false;
    OnManagerFailure(pendingReason_);
  }
}

void TSourceKeeper::OnManagerFailure(const QString& reason) {
  // Initial may process events while it settles the camera: the failure waits until it is done.
  if (attaching_) {
    failurePending_ = true;
    pendingReason_ = reason;
    return;
  }
  // The report may come from deep inside the component (a frame handler on this thread): the
  // component is dropped on the next turn of the event loop, never under its own feet.
  const uint64_t generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation, reason] {
        if (generation == generation_) HandleFailure(reason);
      },
      Qt::QueuedConnection);
}

void TSourceKeeper::HandleFailure(const QString& reason) {
  if (!component_) return;
  // An http address that answered with something other than MJPEG (a video file, HLS) is the media
  // player's to play: switch to it at once, for this source from now on, without calling it a loss.
  const auto* mjpeg = dynamic_cast<const TMjpegStreamCamera*>(component_.get());
  if (mjpeg != nullptr && mjpeg->NotMjpeg() && !settings_.source.httpThroughPlayer) {
    settings_.source.httpThroughPlayer = true;
    Drop();
    QString why;
    component_ = CreateCameraSource(spec_, settings_.source, why);
    if (component_) {
      const QSignalBlocker quiet(&manager_);
      Attach();
      return;
    }
    if (ended_) return;
    ended_ = true;
    emit sourceEnded(why, false);
    return;
  }
  const bool normal = component_->EndedNormally();
  if (normal || !Retries()) {
    if (ended_) return;
    ended_ = true;
    // The failed component stays attached: it delivers nothing more, and the manager keeps its
    // last picture.
    emit sourceEnded(reason, normal);
    return;
  }
  const bool firstFailure = !lost_;
  lost_ = true;
  Drop();
  if (firstFailure) {
    attempts_ = 0;
    emit sourceLost(reason);
  }
  ScheduleRetry();
}

void TSourceKeeper::Drop() {
  ++generation_;
  if (attachedToManager_) {
    attachedToManager_ = false;
    if (manager_.CameraComponent() == component_.get()) manager_.Finalize();
  }
  component_.reset();
}

void TSourceKeeper::ScheduleRetry() {
  const int delayMs = RetryDelayMs(attempts_, settings_.retryBaseMs, settings_.retryCapMs);
  ++attempts_;
  emit sourceRetrying(delayMs / 1000.0);
  retryTimer_.start(delayMs);
}

void TSourceKeeper::Retry() {
  if (!lost_) return;
  // The first camera stands for "whatever camera there is" only at the start: once it was lost,
  // it is that camera that comes back, not the demo scene in its place.
  SourceSpec spec = spec_;
  if (spec.kind == SourceSpec::Kind::DefaultCamera) {
    spec.kind = SourceSpec::Kind::Camera;
    spec.cameraIndex = 0;
  }
  QString why;
  component_ = CreateCameraSource(spec, settings_.source, why);
  // A camera that is unplugged cannot even be opened: that is one more failed attempt.
  if (!component_) {
    ScheduleRetry();
    return;
  }
  // Reopening says nothing of its own: the loss and the return are what the user hears about.
  const QSignalBlocker quiet(&manager_);
  Attach();
}

void TSourceKeeper::OnFrame(QObject* sender, const QString& name, TCameraFrame& bmp) {
  if (lost_) {
    lost_ = false;
    attempts_ = 0;
    emit sourceRestored();
  }
  if (onFrame_) onFrame_(sender, name, bmp);
}
