// The camera component that plays a video: a file, looped (at its end it starts again), or a
// network stream, played once (when it ends or breaks the component has failed). A QMediaPlayer
// decodes into a QVideoSink; the latest frame is kept and converted when it is read. Every failure
// (an error of the player, the end of a stream, the stall watchdog) raises the failure event.
//
// Threads: the sample event is raised on the thread the sink delivers on. With Qt 6.4's GStreamer
// backend (Debian 12's default) that is the thread owning the component, the UI thread; the ffmpeg
// backend (QT_MEDIA_BACKEND=ffmpeg) delivers on a decoder thread, and also opens a stream address
// synchronously inside QMediaPlayer::setSource, which can hold up the UI thread on a slow server.
//
// What a video cannot do: it has no side, quality or torch (TControlFreeCamera), and one size (the
// single capture setting is the video's own; SetCaptureSetting is stored only and changes nothing).
#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <mutex>

#include "camera/CameraComponent.h"
#include "camera/VideoFrameConvert.h"

enum class TMediaSourceKind : uint8_t {
  File,    // a local video file, looped
  Stream,  // an address the player opens (http, rtsp, ...), played once
};

class TMediaCamera : public QObject, public TControlFreeCamera {
  Q_OBJECT

 public:
  // How long the component may be on without a new frame before the source counts as dead.
  static constexpr int kDefaultStallLimitMs = 10000;

  // A file is a path; a stream is an address. The player is prepared at once; a file that does not
  // exist or cannot be read fails here, everything else once the player has looked at it.
  TMediaCamera(TMediaSourceKind kind, const QString& location, QObject* parent = nullptr);
  ~TMediaCamera() override;

  TMediaSourceKind SourceKind() const { return kind_; }
  const QUrl& Source() const { return url_; }

  // The requested state, at once: the player itself is started or stopped on the next turn of this
  // object's event loop (see SetActive). False once the source has failed.
  bool Active() const override;
  // Records the request and lets the player follow on the next turn of the event loop, so the
  // caller never waits inside the media backend (whose threads may be waiting for a sample handler
  // that is waiting for the caller's thread). Frames that arrive after SetActive(false) are dropped
  // at once. Does nothing once the source has failed.
  void SetActive(bool value) override;

  // The video's size and frame rate once the first frame has shown them; before that the stored
  // setting (all zero unless one was set).
  TVideoCaptureSetting CaptureSetting() const override;
  void SetCaptureSetting(const TVideoCaptureSetting& setting) override;
  // One entry, the video's own, once known; empty before the first frame.
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

  bool SampleBufferToBitmap(TBitmap& bmp) override;
  // The latest frame as it came (a YUV view where it is one): only what the reader uses is converted.
  bool ReadFrame(TCameraFrame& frame, const TFrameNeed& need) override;

  bool Failed() const override { return failed_.load(); }
  std::string ErrorText() const override;

  // How long the component may be on without a frame before it fails ("the source has stalled").
  // Covers what the player does not report: a stream that goes quiet, a file that yields no frame.
  void SetStallLimitMs(int ms) { stallLimitMs_ = ms; }

 private:
  using TClock = std::chrono::steady_clock;

  void OnVideoFrame(const QVideoFrame& frame);
  void OnMediaStatus(QMediaPlayer::MediaStatus status);
  void OnPlayerError(QMediaPlayer::Error error, const QString& text);
  void OnWatchdog();
  void ScheduleApply();
  void ApplyRequestedState();
  void Fail(const QString& text);

  const TMediaSourceKind kind_;
  QUrl url_;
  QVideoSink sink_;
  QMediaPlayer player_;  // after the sink: destroyed first, while the sink still exists
  QTimer watchdog_;

  std::atomic<bool> requested_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> applyPending_{false};
  std::atomic<TClock::rep> lastFrameTicks_{0};
  int stallLimitMs_ = kDefaultStallLimitMs;

  TLatestVideoFrame latest_;
  mutable std::mutex infoMutex_;  // guards errorText_ and the settings
  std::string errorText_;
  TVideoCaptureSetting videoSetting_;   // from the frames
  TVideoCaptureSetting storedSetting_;  // what SetCaptureSetting was given
};
