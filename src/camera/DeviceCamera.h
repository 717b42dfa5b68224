// The camera component of a camera device (a webcam): QCamera in a QMediaCaptureSession that
// decodes into a QVideoSink; the latest frame is kept and converted when it is read.
//
// How the component's settings map onto Qt's camera:
// - Capture settings are the device's formats (QCameraDevice::videoFormats()), one entry per
//   width, height and highest frame rate, ordered by width, height and then by falling frame rate;
//   formats that differ only in their pixel format (YUYV and MJPEG of the same size and rate) are
//   one entry. Choosing an entry sets the first matching format on the camera.
// - Kind is the device's position (front, back; Default when the device does not say, as Linux
//   webcams do not). SetKind(FrontCamera/BackCamera) moves to the first device at that position;
//   when there is none, and for SetKind(Default), it does nothing.
// - Torch: whatever QCamera supports for the device (on a desktop usually none: HasTorch false,
//   and SetTorchMode then only stores the mode).
// - Quality: Qt's live camera has no quality of its own (only recorders and still captures do), so
//   the value is stored and reported, nothing else.
#pragma once

#include <QCamera>
#include <QCameraDevice>
#include <QList>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QObject>
#include <QString>
#include <QVideoSink>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/CameraComponent.h"
#include "camera/VideoFrameConvert.h"

// True when the machine has at least one camera device.
bool HasDeviceCamera();

class TDeviceCamera : public QObject, public TCameraComponent {
  Q_OBJECT

 public:
  // The camera devices, in the order `camera:N` counts them.
  static QList<QCameraDevice> Devices();

  // Opens device `deviceIndex` (0 = the first). Without such a device the component has failed at
  // once (Failed(), ErrorText() says why) and everything else does nothing.
  explicit TDeviceCamera(int deviceIndex = 0, QObject* parent = nullptr);
  ~TDeviceCamera() override;

  // The requested state, at once (false once failed); the camera itself starts or stops on the
  // next turn of this object's event loop, so the caller never waits inside the media backend.
  // Frames that arrive after SetActive(false) are dropped at once.
  bool Active() const override;
  void SetActive(bool value) override;

  TCameraKind Kind() const override;
  void SetKind(TCameraKind kind) override;
  TVideoCaptureQuality Quality() const override { return quality_.load(); }
  void SetQuality(TVideoCaptureQuality quality) override { quality_ = quality; }
  bool HasTorch() const override;
  TTorchMode TorchMode() const override;
  void SetTorchMode(TTorchMode mode) override;

  // The entry last chosen; before any choice the camera's own format, or the latest frame's size.
  TVideoCaptureSetting CaptureSetting() const override;
  // Applies the entry of AvailableCaptureSettings() with that width and height and a frame rate
  // within half a frame per second; a setting the device does not offer is ignored.
  void SetCaptureSetting(const TVideoCaptureSetting& setting) override;
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

  bool SampleBufferToBitmap(TBitmap& bmp) override;
  // The latest frame as it came (a YUV view where it is one): only what the reader uses is converted.
  bool ReadFrame(TCameraFrame& frame, const TFrameNeed& need) override;

  bool Failed() const override { return failed_.load(); }
  std::string ErrorText() const override;

  // The device in use (null when the component has failed to open one).
  QCameraDevice Device() const;

 private:
  void OpenDevice(const QCameraDevice& device);
  void OnVideoFrame(const QVideoFrame& frame);
  void OnDevicesChanged();
  void ScheduleApply();
  void ApplyRequestedState();
  void Fail(const QString& text);

  QMediaDevices devices_;
  QVideoSink sink_;
  QMediaCaptureSession session_;
  std::unique_ptr<QCamera> camera_;

  std::atomic<bool> requested_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> applyPending_{false};

  TLatestVideoFrame latest_;
  mutable std::mutex infoMutex_;  // guards errorText_ and frameSetting_
  std::string errorText_;
  TVideoCaptureSetting frameSetting_;  // the latest frame's size

  std::vector<TVideoCaptureSetting> settings_;  // the device's formats, deduplicated and ordered
  std::vector<QCameraFormat> formats_;          // the format applied for each entry
  TVideoCaptureSetting chosen_;                 // the entry last applied (all zero: none)

  std::atomic<TVideoCaptureQuality> quality_{TVideoCaptureQuality::PhotoQuality};
  std::atomic<TTorchMode> torch_{TTorchMode::ModeOff};
};
