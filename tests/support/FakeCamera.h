// A camera component for tests: it records what is asked of it, switches at once (or refuses to
// start), and raises its sample event whenever the test calls Raise(), from whatever thread the
// test calls it on. Each sample is a bitmap of the capture size filled with one colour.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/CameraComponent.h"

class TFakeCamera : public TCameraComponent {
 public:
  // --- what the test sets up ---
  std::vector<TVideoCaptureSetting> settings{{320, 240, 30}, {640, 480, 30}, {1280, 720, 30}};
  std::atomic<bool> refuseStart{false};  // SetActive(true) is ignored
  std::atomic<bool> hasTorch{false};
  std::atomic<bool> hasSample{true};
  std::atomic<uint32_t> sampleColor{0xFF102030};
  std::atomic<bool> failed{false};
  std::string errorText;
  // Behaves like a network reader: its event must not wait, and it tells what is unread.
  std::atomic<bool> mustNotWait{false};
  // Called (on the calling thread) when Active() is read from a thread other than the one that
  // created the fake: lets a test see that a sample handler has reached its hand-over.
  std::function<void()> onActiveReadElsewhere;

  // --- what the test reads back ---
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.clear();
  }
  std::atomic<int> copies{0};

  // Raises the sample event for a new sample on the calling thread.
  void Raise() {
    ++raised_;
    NotifySampleReady();
  }
  // Fails with `why` and raises the failure event on the calling thread.
  void Fail(const std::string& why) {
    errorText = why;
    failed = true;
    NotifyFailed();
  }

  // --- TCameraComponent ---
  bool Active() const override {
    if (std::this_thread::get_id() != owner_ && onActiveReadElsewhere) onActiveReadElsewhere();
    return active_;
  }
  void SetActive(bool value) override {
    Log(std::string("SetActive(") + (value ? "1" : "0") + ")");
    if (value && refuseStart) return;
    active_ = value;
  }
  TCameraKind Kind() const override { return kind_; }
  void SetKind(TCameraKind kind) override {
    Log(std::string("SetKind(") + CameraKindName(kind) + ")");
    kind_ = kind;
  }
  TVideoCaptureQuality Quality() const override { return quality_; }
  void SetQuality(TVideoCaptureQuality quality) override {
    Log(std::string("SetQuality(") + VideoCaptureQualityName(quality) + ")");
    quality_ = quality;
  }
  bool HasTorch() const override { return hasTorch; }
  TTorchMode TorchMode() const override { return torch_; }
  void SetTorchMode(TTorchMode mode) override {
    Log(std::string("SetTorchMode(") + TorchModeName(mode) + ")");
    torch_ = mode;
  }
  TVideoCaptureSetting CaptureSetting() const override {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return setting_;
  }
  void SetCaptureSetting(const TVideoCaptureSetting& setting) override {
    Log("SetCaptureSetting(" + std::to_string(setting.Width) + "x" + std::to_string(setting.Height) + ")");
    std::lock_guard<std::mutex> lock(callsMutex_);
    setting_ = setting;
  }
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override { return settings; }

  bool SampleBufferToBitmap(TBitmap& bmp) override {
    if (!hasSample) return false;
    const TVideoCaptureSetting s = CaptureSetting();
    bmp.SetPixelFormat(TPixelFormat::BGRA);
    bmp.SetSize(s.Width > 0 ? s.Width : 4, s.Height > 0 ? s.Height : 3);
    bmp.Clear(sampleColor);
    ++copies;
    read_ = raised_.load();
    return true;
  }
  bool SampleEventMustNotWait() const override { return mustNotWait; }
  bool HasUnreadSample() const override { return raised_ != read_; }

  bool Failed() const override { return failed; }
  std::string ErrorText() const override { return errorText; }

 private:
  void Log(std::string call) {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.push_back(std::move(call));
  }

  std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<uint64_t> raised_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<bool> active_{false};
  std::atomic<TCameraKind> kind_{TCameraKind::Default};
  std::atomic<TVideoCaptureQuality> quality_{TVideoCaptureQuality::PhotoQuality};
  std::atomic<TTorchMode> torch_{TTorchMode::ModeOff};
  mutable std::mutex callsMutex_;
  std::vector<std::string> calls_;
  TVideoCaptureSetting setting_{640, 480, 30};
};
