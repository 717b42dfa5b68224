// The camera manager: attaches to one camera component, chooses its default capture setting,
// switches it on and off safely, hands every sample to one frame callback on the UI thread, and
// offers the lists that let the user choose resolution, quality and torch, and the front/back
// switch. One instance per process (QxCameraManager()); every camera choice lasts for the run only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "camera/CameraComponent.h"
#include "platform/Bitmap.h"
#include "platform/SingleInstance.h"

// The frame callback: Sender is the manager, sName "Camera Image", getBmp the frame bitmap.
using TGetTBitmap = std::function<void(QObject* Sender, const QString& sName, TBitmap& getBmp)>;

// The list dialog's chosen-item callback (the same type as in ui/FmxListBoxForm.h).
using TSetIntegerProc = std::function<void(QObject* sender, int32_t aVal)>;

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
  // Switches the camera off if it is on (with the "Stop Camera." toast), then forgets the
  // component: its owner may free it right after this. Later operations are no-ops until the
  // next Initial.
  void Finalize();

  bool CameraActive() const;
  // Switches and waits, then toasts the state reached: "Start Camera." or "Stop Camera.".
  void SetCameraActive(bool value);

  void SwitchSide();
  void Select_CameraResolution();
  void Select_CameraQuality();
  void Select_CameraTorch();

  // The list dialog's callbacks; an index outside the list applies nothing.
  void OnResolutionSelected(QObject* Sender, int32_t aVal);
  void OnQualitySelected(QObject* Sender, int32_t aVal);
  void OnTorchSelected(QObject* Sender, int32_t aVal);

  int32_t CameraImageWidth() const;
  int32_t CameraImageHeight() const;
  int32_t CameraResolutionIndex() const { return FCameraResolutionIndex; }
  void SetCameraResolutionIndex(int32_t value);
  void SetCameraQuality(TVideoCaptureQuality value);
  void SetOnGetBitmap(TGetTBitmap callback) { FOnGetBitmap = std::move(callback); }
  TBitmap* CameraBitmap() const { return FCameraBitmap.get(); }
  TCameraComponent* CameraComponent() const { return FCameraComponent; }

  // Picks the capture setting whose width is nearest to 480 (the first of equals wins), keeping
  // the camera's on/off state.
  void SelectDefaultResolution();
  // Stops deliveries (a delivery already queued for the UI thread is cancelled), switches the
  // component to `value` and waits (without processing events) until it reports that state or the
  // switch timeout has passed; then re-attaches the handler.
  void SetCameraActiveWait(bool value);

  // --- hooks; each defaults to the program's own service ---------------------------------------
  // The modal list dialog (ShowListBoxDialog with multi-select off and no click callback).
  std::function<int32_t(const QString& caption, const QStringList& items, TSetIntegerProc onOk)> ListDialog;
  // The toast (Toast); every caller passes 1000 ms.
  std::function<void(const QString& msg, uint32_t ms)> Toast;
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

 private:
  struct THandOver;       // state shared with the failure handler, which may outlive the manager
  struct TFrameHandOver;  // the frames' hand-over of one attachment of the sample handler

  void AttachSampleHandler();
  void DetachSampleHandler();
  void AttachFailureHandler();
  void Deliver();
  void ReportFailure();
  void ApplyCaptureSetting(int32_t index, bool withToast);
  void DoToast(const QString& msg);
  void DoResponsiveWait();
  QStringList ResolutionItems() const;

  std::unique_ptr<TBitmap> FCameraBitmap;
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
