// Keeps a source going: owns the camera component made from a --source, attaches it to the camera
// manager with the frame callback, and when the source fails decides what comes next. A stream or a
// device camera that is lost is dropped and opened again after a growing wait (1, 2, 4, 8, 16, 30,
// 30 ... s) until frames flow again; a file, a folder of images or the demo scene that fails or
// ends is reported as ended and left alone (video files loop, so they end only by breaking).
//
// Everything happens on the thread that owns the keeper (the UI thread): the waits are timers,
// nothing blocks. The window and headless mode both use it; they show its signals their own way.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "app/ProgramOptions.h"
#include "app/SourceFactory.h"
#include "camera/QxCameraManager.h"

struct TSourceKeeperSettings {
  // Open a lost stream or device camera again (the window always does; headless mode with
  // --reconnect). Off: a lost stream or camera ends like any other source.
  bool retry = true;
  // The first wait before opening again; each further wait doubles, up to retryCapMs.
  int retryBaseMs = 1000;
  int retryCapMs = 30000;
  // How the component is made: the slide show of still images, the stall limit of videos.
  TSourceOptions source;

  // The window's settings: always retrying, a folder of images as a slide show at --slide-rate.
  static TSourceKeeperSettings ForWindow(const ProgramOptions& options);
  // Headless mode's: retrying with --reconnect only, images once each as fast as they are taken.
  static TSourceKeeperSettings ForHeadless(const ProgramOptions& options);
};

class TSourceKeeper : public QObject {
  Q_OBJECT

 public:
  // Nothing is opened yet: see Open and Start. `onFrame` is the frame callback the manager calls on
  // the UI thread for every frame; the keeper takes over the manager's OnSourceFailed while it is
  // attached.
  TSourceKeeper(SourceSpec spec, TSourceKeeperSettings settings, TQxCameraManager& manager,
                TGetTBitmap onFrame, QObject* parent = nullptr);
  // Stop().
  ~TSourceKeeper() override;
  TSourceKeeper(const TSourceKeeper&) = delete;
  TSourceKeeper& operator=(const TSourceKeeper&) = delete;

  // Makes the component (once). False when the source cannot be opened at all (a missing file or
  // folder, no such camera, not an address): `error` says why, and nothing is retried.
  bool Open(QString* error = nullptr);
  // Open() if not done yet, then attaches the component to the manager (Initial: the default
  // capture setting, camera on). False as for Open.
  bool Start(QString* error = nullptr);
  // Cancels a pending retry, detaches from the manager (Finalize: the camera is switched off) and
  // frees the component. The keeper may be started again.
  void Stop();

  // The component attached now; null before Open, after Stop, and while a lost source waits to be
  // opened again.
  TCameraComponent* Component() const { return component_.get(); }
  // Without a --source there was no camera and the demo scene stands in.
  bool UsedDemoFallback() const { return demoFallback_; }
  // A failure of this source is retried (retry is on and the source is a stream or a camera).
  bool Retries() const;
  // Between sourceLost and sourceRestored.
  bool Lost() const { return lost_; }
  // Reopening attempts of the current loss so far.
  int Attempts() const { return attempts_; }
  const SourceSpec& Spec() const { return spec_; }
  const TSourceKeeperSettings& Settings() const { return settings_; }

  // The wait before reopening attempt `attempt` (0 = the first): base x 2^attempt, at most cap.
  static int RetryDelayMs(int attempt, int baseMs, int capMs);

 signals:
  // A stream or camera that is retried has failed; the component is dropped. Once per loss.
  void sourceLost(const QString& reason);
  // The next reopening comes in `seconds` (one signal per wait).
  void sourceRetrying(double seconds);
  // The first frame after a loss has arrived.
  void sourceRestored();
  // A source that is not retried has failed (`normal` false) or come to its end (`normal` true: the
  // last still image was shown). No more frames will come.
  void sourceEnded(const QString& reason, bool normal);

 private:
  void Attach();
  void OnManagerFailure(const QString& reason);
  void HandleFailure(const QString& reason);
  void Drop();
  void ScheduleRetry();
  void Retry();
  void OnFrame(QObject* sender, const QString& name, TCameraFrame& bmp);

  const SourceSpec spec_;
  TSourceKeeperSettings settings_;  // httpThroughPlayer may turn on once a stream shows it is not MJPEG
  TQxCameraManager& manager_;
  const TGetTBitmap onFrame_;

  std::unique_ptr<TCameraComponent> component_;
  bool demoFallback_ = false;
  bool attachedToManager_ = false;
  bool attaching_ = false;       // inside manager Initial, which may process events
  bool failurePending_ = false;  // a failure reported while attaching, handled afterwards
  QString pendingReason_;
  bool lost_ = false;
  bool ended_ = false;
  int attempts_ = 0;
  // Bumped whenever the component is attached, dropped or stopped: a failure handed on for an
  // earlier one is ignored.
  uint64_t generation_ = 0;
  QTimer retryTimer_;
};
