// The camera component the camera manager talks to: on/off, kind (front/back), quality, torch, the
// capture setting and the list of available ones, an event for each new sample, and a copy of the
// latest sample into a bitmap. Implementations: the device camera, a video file or network stream,
// the still images of a folder, and the built-in demo scene. A component may raise its sample event
// on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "rast/RastFrame.h"

enum class TCameraKind : uint8_t { Default, FrontCamera, BackCamera };
enum class TVideoCaptureQuality : uint8_t {
  PhotoQuality,
  HighQuality,
  MediumQuality,
  LowQuality,
  CaptureSettings
};
enum class TTorchMode : uint8_t { ModeOff, ModeOn, ModeAuto };

const char* CameraKindName(TCameraKind kind);                 // "Default", "FrontCamera", "BackCamera"
const char* VideoCaptureQualityName(TVideoCaptureQuality q);  // "PhotoQuality", ...
const char* TorchModeName(TTorchMode mode);                   // "ModeOff", "ModeOn", "ModeAuto"

struct TVideoCaptureSetting {
  int32_t Width = 0;
  int32_t Height = 0;
  double FrameRate = 0;
  bool operator==(const TVideoCaptureSetting&) const = default;
};

class TCameraComponent {
 public:
  virtual ~TCameraComponent() = default;

  virtual bool Active() const = 0;
  virtual void SetActive(bool value) = 0;
  virtual TCameraKind Kind() const = 0;
  virtual void SetKind(TCameraKind kind) = 0;
  virtual TVideoCaptureQuality Quality() const = 0;
  virtual void SetQuality(TVideoCaptureQuality quality) = 0;
  virtual bool HasTorch() const = 0;
  virtual TTorchMode TorchMode() const = 0;
  virtual void SetTorchMode(TTorchMode mode) = 0;
  virtual TVideoCaptureSetting CaptureSetting() const = 0;
  virtual void SetCaptureSetting(const TVideoCaptureSetting& setting) = 0;
  virtual std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const = 0;

  // Copies the latest sample into bmp as 32-bit BGRA, resizing bmp to the sample's size. False when
  // there is no sample yet.
  virtual bool SampleBufferToBitmap(TBitmap& bmp) = 0;

  // The latest sample as it came (BGRA, or YUV planes the frame keeps alive), decoded no larger than
  // `need` requires where the source can choose (a JPEG decodes at a reduced scale). The camera
  // manager reads frames this way; the default copies the sample as BGRA. False when there is no
  // sample yet.
  virtual bool ReadFrame(TCameraFrame& frame, const TFrameNeed& need) {
    (void)need;
    const bool ok = SampleBufferToBitmap(frame.SetBitmap());
    if (ok) frame.ArrivalNs = 0;
    return ok;
  }

  // A source that has ended for good (a file that cannot be read any more, a stream that is gone)
  // says so here; the text says why. Components that cannot fail keep the defaults.
  virtual bool Failed() const { return false; }
  virtual std::string ErrorText() const { return {}; }
  // True when Failed() means the source simply came to its end (the last still image was shown),
  // not that something went wrong.
  virtual bool EndedNormally() const { return false; }

  // The sample-ready event. Setting or clearing it is safe from any thread while samples arrive; the
  // handler runs on whatever thread the component delivers on, and is never called while the lock
  // that guards it is held, so a handler may block (for example waiting for the UI thread) without
  // blocking a thread that attaches or detaches it.
  void SetOnSampleBufferReady(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = std::move(handler);
  }
  bool HasSampleHandler() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return static_cast<bool>(handler_);
  }

  // Most components wait in their sample event until the sample has been taken (the camera manager
  // hands it to the UI thread and waits). A component whose event comes from a thread that must
  // never wait, such as a network reader, says so here: its receiver only takes note and returns,
  // reads the sample later, and after reading asks HasUnreadSample() so that a sample that came in
  // the meantime is not left unread. Such a component raises the event for every new sample.
  virtual bool SampleEventMustNotWait() const { return false; }
  // True when a sample has come that has not been read since (by ReadFrame or
  // SampleBufferToBitmap). Asked only of components whose event must not wait.
  virtual bool HasUnreadSample() const { return true; }

  // The failure event: raised once, on whatever thread the component notices it, right after
  // Failed() has become true (an error, a stall, or the normal end of the source). Same rules as
  // the sample event: safe to set from any thread, never called under the lock that guards it.
  // A receiver attached after the failure reads Failed() instead.
  void SetOnFailed(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    failedHandler_ = std::move(handler);
  }
  bool HasFailedHandler() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return static_cast<bool>(failedHandler_);
  }

 protected:
  // Called by implementations for each new sample.
  void NotifySampleReady() {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      handler = handler_;
    }
    if (handler) handler();
  }
  // Called by implementations once Failed() has become true.
  void NotifyFailed() {
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      handler = failedHandler_;
    }
    if (handler) handler();
  }

 private:
  mutable std::mutex handlerMutex_;
  std::function<void()> handler_;
  std::function<void()> failedHandler_;
};

// A source with nothing to control, such as a video or a network stream: no side (Kind is always
// Default and SetKind does nothing), no torch (HasTorch is false); the quality and torch mode asked
// for are stored and reported, nothing else.
class TControlFreeCamera : public TCameraComponent {
 public:
  TCameraKind Kind() const override { return TCameraKind::Default; }
  void SetKind(TCameraKind) override {}
  TVideoCaptureQuality Quality() const override { return quality_.load(); }
  void SetQuality(TVideoCaptureQuality quality) override { quality_ = quality; }
  bool HasTorch() const override { return false; }
  TTorchMode TorchMode() const override { return torch_.load(); }
  void SetTorchMode(TTorchMode mode) override { torch_ = mode; }

 private:
  std::atomic<TVideoCaptureQuality> quality_{TVideoCaptureQuality::PhotoQuality};
  std::atomic<TTorchMode> torch_{TTorchMode::ModeOff};
};
