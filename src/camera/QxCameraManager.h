// The camera manager: attaches to one camera component, chooses its default capture setting,
// switches it on and off safely, hands every sample to one frame callback on the UI thread, and
// offers the lists that let the user choose resolution, quality and torch (captions, items and the
// appliers of a choice), and the front/back switch. It shows nothing itself: whoever presents it
// shows the lists and hears the confirmations through `notice`. One instance per process
// (QxCameraManager()); every camera choice lasts for the run only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "camera/CameraComponent.h"
#include "platform/Bitmap.h"
#include "platform/SingleInstance.h"

// The frame callback: Sender is the manager, sName "Camera Image", getBmp the frame bitmap. The
// frame bitmap is a camera frame: the sample as the component delivered it (BGRA, or YUV planes
// converted only where the callback reads them), valid until the callback returns.
using TGetTBitmap = std::function<void(QObject* Sender, const QString& sName, TCameraFrame& getBmp)>;

// The abstract manager declares no state of its own; it names the service.
class TAbstractQxCameraManager : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~TAbstractQxCameraManager() override = default;
};

class TQxCameraManager : public TAbstractQxCameraManager {
  Q_OBJECT

 public:
  // Public so that tests can own private managers; the program uses QxCameraManager().
  TQxCameraManager();
  ~TQxCameraManager() override;
  TQxCameraManager(const TQxCameraManager&) = delete;
  TQxCameraManager& operator=(const TQxCameraManager&) = delete;

  // Attaches to aCameraComponent (not owned), chooses the default capture setting and switches the
  // camera on. A null component leaves the manager without a camera (only the callback is stored).
  // Calling it again with another component first detaches from the previous one.
  void Initial(TCameraComponent* aCameraComponent, TGetTBitmap pOnGetCameraImg);
  // Switches the camera off if it is on (with the "Stop Camera." notice), then forgets the
  // component: its owner may free it right after this. Later operations are no-ops until the
  // next Initial.
  void Finalize();

  // Whether a camera component is attached; without one every operation does nothing.
  bool HasCamera() const { return FCameraComponent != nullptr; }
  bool CameraActive() const;
  // Switches and waits, then notices the state reached: "Start Camera." or "Stop Camera.".
  void SetCameraActive(bool value);

  // Front to back, anything else to front; notices the kind the camera now reports.
  void SwitchSide();

  // --- the three setting lists -------------------------------------------------------------------
  // Each list is a caption and its items, shown by the caller as a modal single-choice list whose
  // chosen index goes to the matching applier. An index outside the list applies nothing.
  //
  // "Select Camera Resolution.", and one "%dx%dx%d fps" per available capture setting in the
  // camera's order (empty without a camera). The camera must be off while the user chooses:
  // SuspendForChoice before the items are read and the list is shown, ResumeAfterChoice after.
  static QString ResolutionCaption();
  QStringList ResolutionItems() const;
  // Applies capture setting aVal (with the camera off meanwhile) and notices its text.
  void OnResolutionSelected(QObject* Sender, int32_t aVal);
  // "Select Camera Quality." and the five quality names in their order; the camera stays on.
  static QString QualityCaption();
  static QStringList QualityItems();
  // Applies quality aVal (0..4) and notices its name.
  void OnQualitySelected(QObject* Sender, int32_t aVal);
  // "Select Camera Torch." and the three torch mode names in their order.
  static QString TorchCaption();
  static QStringList TorchItems();
  // Sets torch mode aVal (0..2) on a camera that has a torch; no notice.
  void OnTorchSelected(QObject* Sender, int32_t aVal);

  // Switches the camera off (and waits) for a choice the user makes in a modal list, during which
  // events flow; returns the state to come back to. ResumeAfterChoice switches back to it, waits
  // and then does the responsive wait. A window closed while the list was open has run Finalize:
  // there is no camera to switch back then.
  bool SuspendForChoice();
  void ResumeAfterChoice(bool wasActive);

  int32_t CameraImageWidth() const;
  int32_t CameraImageHeight() const;
  int32_t CameraResolutionIndex() const { return FCameraResolutionIndex; }
  void SetCameraResolutionIndex(int32_t value);
  void SetCameraQuality(TVideoCaptureQuality value);
  void SetOnGetBitmap(TGetTBitmap callback) { FOnGetBitmap = std::move(callback); }
  TCameraFrame* CameraBitmap() const { return FCameraBitmap.get(); }
  // What the frame callback will do with the next frame (asked before each one is read), so that a
  // source able to decode at several scales decodes no more than that. Unset: the whole frame.
  std::function<TFrameNeed()> FrameNeed;
  TCameraComponent* CameraComponent() const { return FCameraComponent; }

  // Picks the capture setting whose width is nearest to 480 (the first of equals wins), keeping
  // the camera's on/off state.
  void SelectDefaultResolution();
  // Stops deliveries (a delivery already queued for the UI thread is cancelled), switches the
  // component to `value` and waits (without processing events) until it reports that state or the
  // switch timeout has passed; then re-attaches the handler.
  void SetCameraActiveWait(bool value);

  // --- hooks; each defaults to the program's own service ---------------------------------------
  // The short responsive wait after a setting change (DelayWithMessages).
  std::function<void(uint32_t ms)> ResponsiveWait;
  // The millisecond clock of the switch wait (TickCount).
  std::function<uint32_t()> Tick;
  // How long a switch waits for the component to reach the requested state.
  uint32_t SwitchTimeoutMs = 2000;
  // Called once per Initial, on the UI thread, soon after the attached component has failed or
  // ended (with its ErrorText): the component's failure event, a sample raised after the failure,
  // or a component that had already failed when it was attached all lead here.
  std::function<void(const QString& errorText)> OnSourceFailed;

  // Number of deliveries that reached the frame callback (for diagnostics and tests).
  uint64_t DeliveredFrames() const { return deliveredFrames_; }

 signals:
  // A short confirmation for the user, to be shown as a toast: "Start Camera." or "Stop Camera."
  // (the state a switch reached), the camera kind after SwitchSide, the chosen resolution's text or
  // quality's name. Emitted on the UI thread by the operation it confirms, before that returns.
  // A QSignalBlocker on the manager keeps an operation quiet.
  void notice(const QString& text);

 private:
  struct THandOver;       // state shared with the failure handler, which may outlive the manager
  struct TFrameHandOver;  // the frames' hand-over of one attachment of the sample handler

  void AttachSampleHandler();
  void DetachSampleHandler();
  void AttachFailureHandler();
  void Deliver();
  // For a component whose sample event must not wait: queues one delivery unless one is on its way.
  void PostDelivery(const std::shared_ptr<TFrameHandOver>& frames, TCameraComponent* comp);
  void DeliverPosted(const std::shared_ptr<TFrameHandOver>& frames, TCameraComponent* comp);
  void ReportFailure();
  void ApplyCaptureSetting(int32_t index, bool withNotice);
  void DoResponsiveWait();

  std::unique_ptr<TCameraFrame> FCameraBitmap;
  TCameraComponent* FCameraComponent = nullptr;
  TGetTBitmap FOnGetBitmap;
  int32_t FCameraResolutionIndex = 0;

  std::shared_ptr<THandOver> handOver_;
  std::shared_ptr<TFrameHandOver> frames_;
  uint64_t deliveredFrames_ = 0;
  bool failureReported_ = false;
};

// The program's one camera manager, created when the program loads.
TQxCameraManager& QxCameraManager();

// "%dx%dx%d fps" of a capture setting, the frame rate rounded to the nearest (halves to even).
QString CaptureSettingText(const TVideoCaptureSetting& setting);
