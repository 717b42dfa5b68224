#include "camera/MediaCamera.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QVideoFrameFormat>

namespace {

constexpr int kWatchdogIntervalMs = 250;

double FrameRateOf(const QVideoFrame& frame) {
  const double rate = frame.surfaceFormat().frameRate();
  if (rate > 0) return rate;
  // Some sources leave the rate out of the format; a frame's own duration still tells it.
  const qint64 durationUs = frame.endTime() - frame.startTime();
  return frame.startTime() >= 0 && durationUs > 0 ? 1e6 / static_cast<double>(durationUs) : 0.0;
}

}  // namespace

TMediaCamera::TMediaCamera(TMediaSourceKind kind, const QString& location, QObject* parent)
    : QObject(parent), kind_(kind) {
  player_.setVideoOutput(&sink_);
  // The sink may emit on a thread of the media backend: the handler runs right there (frames are
  // kept under a lock and handed on from the thread they arrive on).
  connect(&sink_, &QVideoSink::videoFrameChanged, this, &TMediaCamera::OnVideoFrame, Qt::DirectConnection);
  connect(&player_, &QMediaPlayer::mediaStatusChanged, this, &TMediaCamera::OnMediaStatus);
  connect(&player_, &QMediaPlayer::errorOccurred, this, &TMediaCamera::OnPlayerError);
  watchdog_.setInterval(kWatchdogIntervalMs);
  connect(&watchdog_, &QTimer::timeout, this, &TMediaCamera::OnWatchdog);

  if (kind_ == TMediaSourceKind::File) {
    const QFileInfo info(location);
    if (location.isEmpty()) {
      Fail(QStringLiteral("No video file was given."));
    } else if (!info.exists()) {
      Fail(QStringLiteral("The video file does not exist: %1").arg(location));
    } else if (!info.isFile() || !info.isReadable()) {
      Fail(QStringLiteral("The video file cannot be read: %1").arg(location));
    } else {
      url_ = QUrl::fromLocalFile(info.absoluteFilePath());
      player_.setLoops(QMediaPlayer::Infinite);
    }
  } else {
    url_ = QUrl::fromUserInput(location);
    if (location.isEmpty() || !url_.isValid())
      Fail(QStringLiteral("Not a stream address: %1").arg(location));
    else
      player_.setLoops(1);
  }
  if (!Failed()) player_.setSource(url_);
}

TMediaCamera::~TMediaCamera() {
  requested_ = false;
  watchdog_.stop();
  disconnect(&sink_, nullptr, this, nullptr);
  player_.stop();
}

bool TMediaCamera::Active() const {
  return requested_.load() && !failed_.load();
}

void TMediaCamera::SetActive(bool value) {
  requested_ = value;
  ScheduleApply();
}

TVideoCaptureSetting TMediaCamera::CaptureSetting() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return videoSetting_.Width > 0 ? videoSetting_ : storedSetting_;
}

void TMediaCamera::SetCaptureSetting(const TVideoCaptureSetting& setting) {
  std::lock_guard<std::mutex> lock(infoMutex_);
  storedSetting_ = setting;
}

std::vector<TVideoCaptureSetting> TMediaCamera::AvailableCaptureSettings() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  if (videoSetting_.Width <= 0) return {};
  return {videoSetting_};
}

bool TMediaCamera::SampleBufferToBitmap(TBitmap& bmp) {
  return latest_.CopyTo(bmp);
}

bool TMediaCamera::ReadFrame(TCameraFrame& frame, const TFrameNeed&) {
  return latest_.ReadTo(frame);
}

std::string TMediaCamera::ErrorText() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return errorText_;
}

void TMediaCamera::OnVideoFrame(const QVideoFrame& frame) {
  // The player hands over an empty frame when it stops; frames after SetActive(false) are not
  // wanted any more.
  if (!frame.isValid() || !requested_.load() || failed_.load()) return;
  if (latest_.Store(frame)) {
    std::lock_guard<std::mutex> lock(infoMutex_);
    videoSetting_ = {frame.width(), frame.height(), FrameRateOf(frame)};
  }
  lastFrameTicks_ = TClock::now().time_since_epoch().count();
  NotifySampleReady();
}

void TMediaCamera::OnMediaStatus(QMediaPlayer::MediaStatus status) {
  if (failed_.load()) return;
  switch (status) {
    case QMediaPlayer::InvalidMedia: {
      const QString text = player_.errorString();
      Fail(text.isEmpty() ? QStringLiteral("The video cannot be played: %1").arg(url_.toString()) : text);
      break;
    }
    case QMediaPlayer::EndOfMedia:
      if (kind_ == TMediaSourceKind::Stream) {
        Fail(QStringLiteral("The stream has ended: %1").arg(url_.toString()));
      } else if (requested_.load()) {
        // A file loops; the player does that itself, this is for a backend that stops instead.
        player_.setPosition(0);
        player_.play();
      }
      break;
    case QMediaPlayer::LoadedMedia:
      // A file whose container opened but holds no video (for example one cut off right after its
      // header) would play on without a frame ever coming.
      if (kind_ == TMediaSourceKind::File && player_.playbackState() == QMediaPlayer::PlayingState &&
          !player_.hasVideo())
        Fail(QStringLiteral("The file has no video that can be played: %1").arg(url_.toLocalFile()));
      break;
    default:
      break;
  }
}

void TMediaCamera::OnPlayerError(QMediaPlayer::Error error, const QString& text) {
  if (error == QMediaPlayer::NoError) return;
  Fail(text.isEmpty() ? QStringLiteral("The video cannot be played: %1").arg(url_.toString()) : text);
}

void TMediaCamera::OnWatchdog() {
  if (!requested_.load() || failed_.load()) return;
  const auto last = TClock::time_point(TClock::duration(lastFrameTicks_.load()));
  const auto quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - last).count();
  if (quietMs > stallLimitMs_)
    Fail(QStringLiteral("No video frame for %1 s: the source has stalled (%2).")
             .arg(stallLimitMs_ / 1000.0, 0, 'f', 1)
             .arg(url_.toString()));
}

void TMediaCamera::ScheduleApply() {
  if (applyPending_.exchange(true)) return;
  // Queued, also on the object's own thread: see SetActive. The context object drops the call if
  // the component is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        applyPending_ = false;
        ApplyRequestedState();
      },
      Qt::QueuedConnection);
}

void TMediaCamera::ApplyRequestedState() {
  if (requested_.load() && !failed_.load()) {
    if (player_.playbackState() != QMediaPlayer::PlayingState) {
      lastFrameTicks_ = TClock::now().time_since_epoch().count();
      player_.play();
    }
    if (!watchdog_.isActive()) watchdog_.start();
  } else {
    watchdog_.stop();
    if (player_.playbackState() != QMediaPlayer::StoppedState) player_.stop();
  }
}

void TMediaCamera::Fail(const QString& text) {
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (failed_.load()) return;
    errorText_ = text.toStdString();
    failed_ = true;
  }
  // The player is stopped on the next turn of the event loop, not from inside its own signal.
  ScheduleApply();
  // Whoever listens learns it now: no frame will come any more to carry the news.
  NotifyFailed();
}
