#include "camera/QxCameraManager.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "geometry/M2d.h"
#include "platform/TickCount.h"
#include "util/MscUtility.h"
#include "util/UiThread.h"
#include "words/WordTables.h"

// What the failure handler needs to reach the manager safely from the camera's thread. The handler
// holds a reference, so this outlives the manager when a camera thread is still inside it.
struct TQxCameraManager::THandOver {
  // Guards `owner` against destruction while a camera thread posts a delivery to it.
  std::mutex mutex;
  TQxCameraManager* owner = nullptr;  // null once the manager is being destroyed
  std::atomic<bool> alive{true};
  // Counts the components attached by Initial: a failure raised by a component attached earlier
  // (still on its way from another thread) is not taken for the current one's.
  std::atomic<uint64_t> attachment{0};
  // The current component's failure has been posted to the UI thread (reported once per Initial).
  std::atomic<bool> failurePosted{false};

  // Posts the report of the failure of attachment `id` to the manager's thread, once.
  static void PostFailure(const std::shared_ptr<THandOver>& ho, uint64_t id) {
    if (!ho->alive || ho->attachment.load() != id) return;
    std::lock_guard<std::mutex> lock(ho->mutex);
    TQxCameraManager* owner = ho->owner;
    if (owner == nullptr || ho->attachment.load() != id || ho->failurePosted.exchange(true)) return;
    QMetaObject::invokeMethod(
        owner,
        [owner, ho, id] {
          if (ho->attachment.load() == id) owner->ReportFailure();
        },
        Qt::QueuedConnection);
  }
};

// The hand-over of frames from one attached sample handler to the UI thread. Its guard is closed when
// the handler is detached (a switch begins, the component is let go of) or the manager goes: a
// camera thread waiting for a delivery is released at once, and a delivery still queued does not
// run. The next attachment gets a new one.
struct TQxCameraManager::TFrameHandOver {
  THandOverGuard guard;
  // A delivery is on its way: further samples are dropped, so frames never queue up behind a slow
  // UI thread.
  std::atomic<bool> busy{false};
};

// The program's instance lives from program load to program end.
static SingleInstanceHolder<TQxCameraManager> gQxCameraManagerHolder;

TQxCameraManager& QxCameraManager() {
  TQxCameraManager* mgr = SingleInstance<TQxCameraManager>::Get();
  // Only reached when another unit's load-time code asks before this unit has been initialised.
  if (mgr == nullptr) mgr = SingleInstance<TQxCameraManager>::Acquire();
  return *mgr;
}

QString CaptureSettingText(const TVideoCaptureSetting& setting) {
  return QString::asprintf("%dx%dx%d fps", setting.Width, setting.Height, RoundToInt32(setting.FrameRate));
}

TQxCameraManager::TQxCameraManager()
    : FCameraBitmap(std::make_unique<TCameraFrame>()), handOver_(std::make_shared<THandOver>()) {
  handOver_->owner = this;
  ResponsiveWait = [](uint32_t ms) { DelayWithMessages(ms); };
  Tick = [] { return TickCount(); };
}

TQxCameraManager::~TQxCameraManager() {
  // Stop every hand-over first: a camera thread waiting for us is released at once.
  if (frames_) frames_->guard.Close();
  {
    std::lock_guard<std::mutex> lock(handOver_->mutex);
    handOver_->alive = false;
    handOver_->owner = nullptr;
  }
  if (FCameraComponent != nullptr) {
    DetachSampleHandler();
    FCameraComponent->SetOnFailed(nullptr);
    // At program end there is nobody left to read a notice: switch off quietly.
    if (FCameraComponent->Active()) FCameraComponent->SetActive(false);
    FCameraComponent = nullptr;
  }
}

// --- attachment -------------------------------------------------------------------------------

void TQxCameraManager::Initial(TCameraComponent* aCameraComponent, TGetTBitmap pOnGetCameraImg) {
  if (pOnGetCameraImg) FOnGetBitmap = std::move(pOnGetCameraImg);
  if (aCameraComponent == nullptr) return;
  if (FCameraComponent != nullptr) {
    DetachSampleHandler();
    FCameraComponent->SetOnFailed(nullptr);
  }
  FCameraComponent = aCameraComponent;
  failureReported_ = false;
  handOver_->attachment.fetch_add(1);
  handOver_->failurePosted = false;
  AttachSampleHandler();
  AttachFailureHandler();
  SelectDefaultResolution();
  SetCameraActive(true);
}

void TQxCameraManager::Finalize() {
  if (CameraActive()) SetCameraActive(false);
  if (FCameraComponent != nullptr) {
    // The window frees its component right after this; nothing may reach it any more.
    DetachSampleHandler();
    FCameraComponent->SetOnFailed(nullptr);
    handOver_->attachment.fetch_add(1);
    FCameraComponent = nullptr;
  }
}

void TQxCameraManager::AttachFailureHandler() {
  TCameraComponent* comp = FCameraComponent;
  if (comp == nullptr) return;
  std::shared_ptr<THandOver> ho = handOver_;
  const uint64_t id = ho->attachment.load();
  // Unlike the sample handler this one stays attached through switches: a source that breaks
  // while a setting is being changed is reported all the same.
  comp->SetOnFailed([ho, id] { THandOver::PostFailure(ho, id); });
  // A component that failed before it was attached raises nothing more.
  if (comp->Failed()) THandOver::PostFailure(ho, id);
}

void TQxCameraManager::AttachSampleHandler() {
  TCameraComponent* comp = FCameraComponent;
  if (comp == nullptr) return;
  // Re-attaching without a switch in between keeps the hand-over that is open.
  if (!frames_ || !frames_->guard.IsOpen()) frames_ = std::make_shared<TFrameHandOver>();
  std::shared_ptr<TFrameHandOver> frames = frames_;
  std::shared_ptr<THandOver> ho = handOver_;
  const uint64_t id = ho->attachment.load();
  // `this` is reached only through the hand-over, whose guard the manager closes before it goes.
  const bool mustNotWait = comp->SampleEventMustNotWait();
  comp->SetOnSampleBufferReady([this, frames, ho, id, comp, mustNotWait] {
    if (!frames->guard.IsOpen()) return;

    // A component without a failure event of its own may still say so with a sample.
    if (comp->Failed()) {
      THandOver::PostFailure(ho, id);
      return;
    }
    if (!comp->Active()) return;

    if (mustNotWait) {
      PostDelivery(frames, comp);
      return;
    }
    if (frames->busy.exchange(true)) return;
    // Waits for the UI thread (or runs at once on it), but never for good: a switch or the
    // manager's end closes the guard, which releases us and cancels the queued delivery.
    RunOnUiThreadAndWait(
        this, [this] { Deliver(); }, frames->guard);
    frames->busy = false;
  });
}

void TQxCameraManager::PostDelivery(const std::shared_ptr<TFrameHandOver>& frames, TCameraComponent* comp) {
  if (frames->busy.exchange(true)) return;
  if (!PostToUiThread(
          this, [this, frames, comp] { DeliverPosted(frames, comp); }, frames->guard))
    frames->busy = false;
}

void TQxCameraManager::DeliverPosted(const std::shared_ptr<TFrameHandOver>& frames, TCameraComponent* comp) {
  // Only the latest sample is read, and only one not read before: no frame is handed on twice.
  if (comp == FCameraComponent && comp->HasUnreadSample()) Deliver();
  frames->busy = false;
  // The delivery may have switched or let go of the component (which closes this hand-over).
  if (!frames->guard.IsOpen() || comp != FCameraComponent) return;
  // Without a receiver nothing is read: posting again would only spin.
  if (!FOnGetBitmap || !FCameraBitmap) return;
  // A sample that came while this delivery was on its way found it busy and was not posted: the
  // component's own record of what is unread decides. Whichever of the two sees the other first
  // posts, so nothing is left unread and only one delivery is ever on its way.
  if (comp->Active() && !comp->Failed() && comp->HasUnreadSample()) PostDelivery(frames, comp);
}

void TQxCameraManager::DetachSampleHandler() {
  if (frames_) frames_->guard.Close();
  if (FCameraComponent != nullptr) FCameraComponent->SetOnSampleBufferReady(nullptr);
}

// --- delivery (UI thread) ---------------------------------------------------------------------

void TQxCameraManager::Deliver() {
  if (FCameraComponent == nullptr || !FOnGetBitmap || !FCameraBitmap) return;
  if (FCameraComponent->Failed()) {
    ReportFailure();
    return;
  }
  // No sample yet (or one of a superseded setting): there is nothing to hand on.
  const TFrameNeed need = FrameNeed ? FrameNeed() : TFrameNeed{};
  if (!FCameraComponent->ReadFrame(*FCameraBitmap, need)) return;
  ++deliveredFrames_;
  // Copy the callback: it may replace itself while it runs.
  TGetTBitmap callback = FOnGetBitmap;
  callback(this, QStringLiteral("Camera Image"), *FCameraBitmap);
}

void TQxCameraManager::ReportFailure() {
  if (FCameraComponent == nullptr || failureReported_ || !FCameraComponent->Failed()) return;
  failureReported_ = true;
  if (OnSourceFailed) OnSourceFailed(QString::fromStdString(FCameraComponent->ErrorText()));
}

// --- switching --------------------------------------------------------------------------------

bool TQxCameraManager::CameraActive() const {
  return FCameraComponent != nullptr && FCameraComponent->Active();
}

void TQxCameraManager::SetCameraActiveWait(bool value) {
  TCameraComponent* comp = FCameraComponent;
  if (comp == nullptr) return;
  if (value != comp->Active()) {
    // Closing the frames' hand-over first keeps every delivery out of the switch, including one
    // that is already queued for the UI thread.
    DetachSampleHandler();
    comp->SetActive(value);
  }
  // No events are processed here, so a delivery waiting for the UI thread cannot slip in.
  const uint32_t start = Tick ? Tick() : TickCount();
  while (comp->Active() != value) {
    const uint32_t now = Tick ? Tick() : TickCount();
    if (static_cast<uint32_t>(now - start) >= SwitchTimeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  AttachSampleHandler();
}

void TQxCameraManager::SetCameraActive(bool value) {
  if (FCameraComponent == nullptr) return;
  SetCameraActiveWait(value);
  // The text reports the state reached, not the one asked for.
  const bool active = FCameraComponent->Active();
  emit notice(
      QStringLiteral("%1 %2.").arg(WordText(TWordTable::Action, active ? 15 : 14), QStringLiteral("Camera")));
}

void TQxCameraManager::SelectDefaultResolution() {
  if (FCameraComponent == nullptr) return;
  const bool wasActive = FCameraComponent->Active();
  SetCameraActiveWait(false);
  const std::vector<TVideoCaptureSetting> settings = FCameraComponent->AvailableCaptureSettings();
  if (!settings.empty()) {
    size_t best = settings.size() - 1;
    int64_t smallest = INT32_MAX;
    for (size_t i = 0; i < settings.size(); ++i) {
      const int64_t d = std::llabs(static_cast<int64_t>(settings[i].Width) - 480);
      if (d < smallest) {
        smallest = d;
        best = i;
      }
    }
    FCameraComponent->SetCaptureSetting(settings[best]);
  }
  SetCameraActiveWait(wasActive);
  DoResponsiveWait();
}

void TQxCameraManager::SwitchSide() {
  if (FCameraComponent == nullptr) return;
  const TCameraKind next = FCameraComponent->Kind() == TCameraKind::FrontCamera ? TCameraKind::BackCamera
                                                                                : TCameraKind::FrontCamera;
  FCameraComponent->SetKind(next);
  emit notice(QString::fromLatin1(CameraKindName(FCameraComponent->Kind())));
}

// --- capture setting --------------------------------------------------------------------------

int32_t TQxCameraManager::CameraImageWidth() const {
  return FCameraComponent != nullptr ? FCameraComponent->CaptureSetting().Width : 0;
}

int32_t TQxCameraManager::CameraImageHeight() const {
  return FCameraComponent != nullptr ? FCameraComponent->CaptureSetting().Height : 0;
}

QString TQxCameraManager::ResolutionCaption() {
  return QStringLiteral("%1 %2 %3.")
      .arg(WordText(TWordTable::Action, 8), QStringLiteral("Camera"), QStringLiteral("Resolution"));
}

QStringList TQxCameraManager::ResolutionItems() const {
  QStringList items;
  if (FCameraComponent == nullptr) return items;
  for (const TVideoCaptureSetting& s : FCameraComponent->AvailableCaptureSettings())
    items << CaptureSettingText(s);
  return items;
}

bool TQxCameraManager::SuspendForChoice() {
  if (FCameraComponent == nullptr) return false;
  const bool wasActive = FCameraComponent->Active();
  SetCameraActiveWait(false);
  return wasActive;
}

void TQxCameraManager::ResumeAfterChoice(bool wasActive) {
  // Finalize may have run while the list was open (the window closed under it): then there is no
  // camera to switch back.
  SetCameraActiveWait(wasActive);
  DoResponsiveWait();
}

void TQxCameraManager::ApplyCaptureSetting(int32_t index, bool withNotice) {
  if (FCameraComponent == nullptr) return;
  const bool wasActive = FCameraComponent->Active();
  SetCameraActiveWait(false);
  const std::vector<TVideoCaptureSetting> settings = FCameraComponent->AvailableCaptureSettings();
  if (!settings.empty() && index >= 0 && static_cast<size_t>(index) < settings.size()) {
    FCameraComponent->SetCaptureSetting(settings[static_cast<size_t>(index)]);
    if (withNotice) emit notice(CaptureSettingText(settings[static_cast<size_t>(index)]));
  }
  SetCameraActiveWait(wasActive);
  DoResponsiveWait();
}

void TQxCameraManager::OnResolutionSelected(QObject* /*Sender*/, int32_t aVal) {
  ApplyCaptureSetting(aVal, true);
}

void TQxCameraManager::SetCameraResolutionIndex(int32_t value) {
  FCameraResolutionIndex = value;
  ApplyCaptureSetting(value, false);
}

// --- quality and torch ------------------------------------------------------------------------

QString TQxCameraManager::QualityCaption() {
  return QStringLiteral("%1 %2 %3.")
      .arg(WordText(TWordTable::Action, 8), QStringLiteral("Camera"), QStringLiteral("Quality"));
}

QStringList TQxCameraManager::QualityItems() {
  QStringList items;
  for (int q = 0; q <= static_cast<int>(TVideoCaptureQuality::CaptureSettings); ++q)
    items << QString::fromLatin1(VideoCaptureQualityName(static_cast<TVideoCaptureQuality>(q)));
  return items;
}

void TQxCameraManager::OnQualitySelected(QObject* /*Sender*/, int32_t aVal) {
  if (FCameraComponent == nullptr) return;
  if (aVal < 0 || aVal > static_cast<int32_t>(TVideoCaptureQuality::CaptureSettings)) return;
  const auto quality = static_cast<TVideoCaptureQuality>(aVal);
  SetCameraQuality(quality);
  emit notice(QString::fromLatin1(VideoCaptureQualityName(quality)));
}

void TQxCameraManager::SetCameraQuality(TVideoCaptureQuality value) {
  if (FCameraComponent == nullptr) return;
  const bool wasActive = FCameraComponent->Active();
  SetCameraActiveWait(false);
  FCameraComponent->SetQuality(value);
  SetCameraActiveWait(wasActive);
  DoResponsiveWait();
}

QString TQxCameraManager::TorchCaption() {
  return QStringLiteral("%1 %2 %3.")
      .arg(WordText(TWordTable::Action, 8), QStringLiteral("Camera"), QStringLiteral("Torch"));
}

QStringList TQxCameraManager::TorchItems() {
  QStringList items;
  for (int m = 0; m <= static_cast<int>(TTorchMode::ModeAuto); ++m)
    items << QString::fromLatin1(TorchModeName(static_cast<TTorchMode>(m)));
  return items;
}

void TQxCameraManager::OnTorchSelected(QObject* /*Sender*/, int32_t aVal) {
  if (FCameraComponent == nullptr || !FCameraComponent->HasTorch()) return;
  if (aVal < 0 || aVal > static_cast<int32_t>(TTorchMode::ModeAuto)) return;
  const bool wasActive = FCameraComponent->Active();
  SetCameraActiveWait(false);
  FCameraComponent->SetTorchMode(static_cast<TTorchMode>(aVal));
  SetCameraActiveWait(wasActive);
  DoResponsiveWait();
}

// --- calls out --------------------------------------------------------------------------------

void TQxCameraManager::DoResponsiveWait() {
  if (ResponsiveWait) ResponsiveWait(30);
}
