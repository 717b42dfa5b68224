/*
 * Wraps one Qt camera device as a camera component, mapping the device's formats, position and
 * torch onto the component's settings. The constructor validates the device index, wires the sink
 * and the device-list watcher, then lists the device's formats through OpenDevice; OpenDevice runs
 * again whenever SetKind switches devices. Frames arrive on the backend thread in OnVideoFrame and
 * are kept in latest_ for the readers. SetActive and Fail record state in atomics and leave the
 * actual start or stop to ApplyRequestedState, queued through ScheduleApply. Fail keeps only the
 * first error and stops the camera.
 */
#include "camera/DeviceCamera.h"

#include <QCameraFormat>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

TCameraKind KindOf(QCameraDevice::Position position) {
  switch (position) {
    case QCameraDevice::FrontFace:
      return TCameraKind::FrontCamera;
    case QCameraDevice::BackFace:
      return TCameraKind::BackCamera;
    default:
      return TCameraKind::Default;
  }
}

QCamera::TorchMode QtTorchMode(TTorchMode mode) {
  switch (mode) {
    case TTorchMode::ModeOn:
      return QCamera::TorchOn;
    case TTorchMode::ModeAuto:
      return QCamera::TorchAuto;
    default:
      return QCamera::TorchOff;
  }
}

TTorchMode TorchModeOf(QCamera::TorchMode mode) {
  switch (mode) {
    case QCamera::TorchOn:
      return TTorchMode::ModeOn;
    case QCamera::TorchAuto:
      return TTorchMode::ModeAuto;
    default:
      return TTorchMode::ModeOff;
  }
}

TVideoCaptureSetting SettingOf(const QCameraFormat& format) {
  return {format.resolution().width(), format.resolution().height(),
          static_cast<double>(format.maxFrameRate())};
}

// The half-frame tolerance merges rates a device reports slightly apart: 640x480 at 30 and at
// 29.97 differ by 0.03 and count as one setting.
bool SameSetting(const TVideoCaptureSetting& a, const TVideoCaptureSetting& b) {
  return a.Width == b.Width && a.Height == b.Height && std::abs(a.FrameRate - b.FrameRate) < 0.5;
}

}  // namespace

bool HasDeviceCamera() {
  return !QMediaDevices::videoInputs().isEmpty();
}

QList<QCameraDevice> TDeviceCamera::Devices() {
  return QMediaDevices::videoInputs();
}

TDeviceCamera::TDeviceCamera(int deviceIndex, QObject* parent) : QObject(parent) {
  session_.setVideoSink(&sink_);
  // The sink may emit on a thread of the media backend: the handler runs right there.
  connect(&sink_, &QVideoSink::videoFrameChanged, this, &TDeviceCamera::OnVideoFrame, Qt::DirectConnection);
  connect(&devices_, &QMediaDevices::videoInputsChanged, this, &TDeviceCamera::OnDevicesChanged);

  const QList<QCameraDevice> devices = Devices();
  if (devices.isEmpty()) {
    Fail(QStringLiteral("No camera device %1: this machine has no camera.").arg(deviceIndex));
    return;
  }
  if (deviceIndex < 0 || deviceIndex >= devices.size()) {
    Fail(QStringLiteral("No camera device %1: this machine has %2 camera(s), numbered from 0 to %3.")
             .arg(deviceIndex)
             .arg(devices.size())
             .arg(devices.size() - 1));
    return;
  }
  camera_ = std::make_unique<QCamera>(devices[deviceIndex]);
  connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
    if (error != QCamera::NoError)
      Fail(text.isEmpty() ? QStringLiteral("The camera reported an error.") : text);
  });
  session_.setCamera(camera_.get());
  OpenDevice(devices[deviceIndex]);
}

TDeviceCamera::~TDeviceCamera() {
  // Cleared first so that a frame still arriving during destruction is dropped by OnVideoFrame's
  // guard.
  requested_ = false;
  disconnect(&sink_, nullptr, this, nullptr);
  if (camera_) camera_->stop();
  // camera_ is declared after session_ and so is destroyed first; detaching it here keeps the
  // session from holding a pointer to a destroyed camera.
  session_.setCamera(nullptr);
}

void TDeviceCamera::OpenDevice(const QCameraDevice& device) {
  // One entry per size and highest rate; the device's order decides which format stands for it.
  std::vector<std::pair<TVideoCaptureSetting, QCameraFormat>> entries;
  for (const QCameraFormat& format : device.videoFormats()) {
    if (format.isNull() || format.resolution().isEmpty()) continue;
    const TVideoCaptureSetting setting = SettingOf(format);
    // Deduplication keeps the first format the device lists for each setting, so a YUYV and an
    // MJPEG entry of the same size and rate become one entry using whichever comes first.
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const auto& entry) { return SameSetting(entry.first, setting); });
    if (!known) entries.emplace_back(setting, format);
  }
  // stable_sort keeps the device's order among equal keys. Example: 640x480@30 sorts before
  // 640x480@15, and both sort before 1280x720@30.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first.Width != b.first.Width) return a.first.Width < b.first.Width;
    if (a.first.Height != b.first.Height) return a.first.Height < b.first.Height;
    return a.first.FrameRate > b.first.FrameRate;
  });
  settings_.clear();
  formats_.clear();
  for (auto& [setting, format] : entries) {
    settings_.push_back(setting);
    formats_.push_back(format);
  }
  // Reset so that CaptureSetting falls back to the camera's own format until a setting of this
  // device is chosen.
  chosen_ = {};
}

bool TDeviceCamera::Active() const {
  return requested_.load() && !failed_.load();
}

void TDeviceCamera::SetActive(bool value) {
  requested_ = value;
  ScheduleApply();
}

TCameraKind TDeviceCamera::Kind() const {
  return camera_ ? KindOf(camera_->cameraDevice().position()) : TCameraKind::Default;
}

void TDeviceCamera::SetKind(TCameraKind kind) {
  // Kind() is Default when the current device reports no position, so a request for Front or Back
  // still searches the device list.
  if (!camera_ || kind == TCameraKind::Default || kind == Kind()) return;
  for (const QCameraDevice& device : Devices()) {
    if (KindOf(device.position()) != kind) continue;
    camera_->setCameraDevice(device);
    // Rebuilds settings_ and formats_ for the new device and clears chosen_, since the old
    // device's formats no longer apply.
    OpenDevice(device);
    return;
  }
}

bool TDeviceCamera::HasTorch() const {
  return camera_ && camera_->isTorchModeSupported(QCamera::TorchOn);
}

TTorchMode TDeviceCamera::TorchMode() const {
  // Without torch support the stored mode is reported, so a set mode reads back unchanged.
  return camera_ && HasTorch() ? TorchModeOf(camera_->torchMode()) : torch_.load();
}

void TDeviceCamera::SetTorchMode(TTorchMode mode) {
  torch_ = mode;
  if (camera_ && camera_->isTorchModeSupported(QtTorchMode(mode))) camera_->setTorchMode(QtTorchMode(mode));
}

TVideoCaptureSetting TDeviceCamera::CaptureSetting() const {
  // A positive width marks chosen_ as set; zero means no setting has been applied since the last
  // OpenDevice.
  if (chosen_.Width > 0) return chosen_;
  if (camera_ && !camera_->cameraFormat().isNull()) return SettingOf(camera_->cameraFormat());
  std::lock_guard<std::mutex> lock(infoMutex_);
  return frameSetting_;
}

void TDeviceCamera::SetCaptureSetting(const TVideoCaptureSetting& setting) {
  if (!camera_) return;
  for (size_t i = 0; i < settings_.size(); ++i) {
    if (!SameSetting(settings_[i], setting)) continue;
    // settings_ and formats_ are parallel vectors built together in OpenDevice, so index i selects
    // the format behind entry i.
    camera_->setCameraFormat(formats_[i]);
    chosen_ = settings_[i];
    return;
  }
}

std::vector<TVideoCaptureSetting> TDeviceCamera::AvailableCaptureSettings() const {
  return settings_;
}

bool TDeviceCamera::SampleBufferToBitmap(TBitmap& bmp) {
  return latest_.CopyTo(bmp);
}

bool TDeviceCamera::ReadFrame(TCameraFrame& frame, const TFrameNeed&) {
  return latest_.ReadTo(frame);
}

std::string TDeviceCamera::ErrorText() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return errorText_;
}

QCameraDevice TDeviceCamera::Device() const {
  return camera_ ? camera_->cameraDevice() : QCameraDevice();
}

void TDeviceCamera::OnVideoFrame(const QVideoFrame& frame) {
  if (!frame.isValid() || !requested_.load() || failed_.load()) return;
  // frameSetting_ is updated under the mutex only when Store reports true; the readiness notice is
  // sent for every frame that passes the guard.
  if (latest_.Store(frame)) {
    std::lock_guard<std::mutex> lock(infoMutex_);
    frameSetting_ = {frame.width(), frame.height(), frame.surfaceFormat().frameRate()};
  }
  NotifySampleReady();
}

void TDeviceCamera::OnDevicesChanged() {
  if (!camera_ || failed_.load()) return;
  // Devices are matched by id, so unplugging a camera fails the component even when another camera
  // takes its place in the list.
  const QByteArray id = camera_->cameraDevice().id();
  const QList<QCameraDevice> devices = Devices();
  const bool present =
      std::any_of(devices.begin(), devices.end(), [&](const QCameraDevice& d) { return d.id() == id; });
  if (!present)
    Fail(QStringLiteral("The camera was disconnected: %1").arg(camera_->cameraDevice().description()));
}

void TDeviceCamera::ScheduleApply() {
  // exchange coalesces requests: while one call is queued, further calls add nothing, and the
  // queued call reads the latest requested_ and failed_.
  if (applyPending_.exchange(true)) return;
  // Queued, also on the object's own thread: see Active(). The context object drops the call if the
  // component is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before applying, so a request made during ApplyRequestedState queues a fresh
        // call.
        applyPending_ = false;
        ApplyRequestedState();
      },
      Qt::QueuedConnection);
}

void TDeviceCamera::ApplyRequestedState() {
  if (!camera_) return;
  const bool on = requested_.load() && !failed_.load();
  if (on && !camera_->isActive())
    camera_->start();
  else if (!on && camera_->isActive())
    camera_->stop();
}

void TDeviceCamera::Fail(const QString& text) {
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    // The check and the set happen under one lock, so only the first failure's text is kept even
    // when two threads fail at the same time.
    if (failed_.load()) return;
    errorText_ = text.toStdString();
    failed_ = true;
  }
  // ScheduleApply then stops the camera, because failed_ is now set.
  ScheduleApply();
  NotifyFailed();
}
