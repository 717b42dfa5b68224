// A camera component whose frames are made on a thread of its own: the demo scene and the still
// images of a folder. The thread makes frame 0, 1, 2, ... and raises the sample event for each,
// paced at the capture setting's frame rate or as fast as the receiver takes them. A frame counts
// as taken once SampleBufferToBitmap has copied it; only then does the thread go on to the next
// one, so the receiver sees every frame of the sequence exactly once, whatever the timing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "camera/CameraComponent.h"
#include "platform/Bitmap.h"

class TThreadedCamera : public TCameraComponent {
 public:
  TThreadedCamera() = default;
  // Derived classes call StopWorker() in their own destructors: the thread calls MakeFrame.
  ~TThreadedCamera() override;
  TThreadedCamera(const TThreadedCamera&) = delete;
  TThreadedCamera& operator=(const TThreadedCamera&) = delete;

  // The active state changes at once; switching off never waits for the thread, which may be
  // blocked handing a frame over.
  bool Active() const override { return active_.load(); }
  void SetActive(bool value) override;
  TCameraKind Kind() const override { return kind_.load(); }
  void SetKind(TCameraKind kind) override { kind_ = kind; }
  TVideoCaptureQuality Quality() const override { return quality_.load(); }
  void SetQuality(TVideoCaptureQuality quality) override { quality_ = quality; }
  bool HasTorch() const override { return false; }
  TTorchMode TorchMode() const override { return torch_.load(); }
  void SetTorchMode(TTorchMode mode) override { torch_ = mode; }
  TVideoCaptureSetting CaptureSetting() const override;
  void SetCaptureSetting(const TVideoCaptureSetting& setting) override;

  // Copies the latest frame. False before the first frame and while the latest frame was made
  // for a capture setting that has been replaced since (the thread makes it again).
  bool SampleBufferToBitmap(TBitmap& bmp) override;

  bool Failed() const override;
  std::string ErrorText() const override;
  // The failure is the end of the source (MakeFrame said End), not an error.
  bool EndedNormally() const override;

  // Paced (the default): one frame per 1/FrameRate seconds. Not paced: the next frame as soon as
  // the receiver has taken the previous one (tests and benchmarks).
  void SetPaced(bool paced);
  bool Paced() const { return paced_.load(); }
  // The index of the frame the thread offers now (the number of frames taken so far).
  uint64_t FrameIndex() const;

 protected:
  enum class TFrameResult : uint8_t { Frame, End, Error };
  // Makes frame `index` for `setting` into `out` (32-bit BGRA). End: the source has no frame
  // `index` (nor any later one). Error: the frame cannot be made; `errorText` says why. Runs on
  // the camera thread.
  virtual TFrameResult MakeFrame(uint64_t index, const TVideoCaptureSetting& setting, TBitmap& out,
                                 std::string& errorText) = 0;
  // Puts the component into the failed state (for a source that cannot start at all).
  void SetFailed(const std::string& errorText);
  // Ends the thread: waits up to a few seconds, processing Qt events meanwhile when called on the
  // application's thread, so that a hand-over blocked on that thread can finish or give up.
  void StopWorker();

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  std::atomic<bool> finished_{false};
  bool quit_ = false;

  std::atomic<bool> active_{false};
  std::atomic<bool> paced_{true};
  std::atomic<TCameraKind> kind_{TCameraKind::Default};
  std::atomic<TVideoCaptureQuality> quality_{TVideoCaptureQuality::PhotoQuality};
  std::atomic<TTorchMode> torch_{TTorchMode::ModeOff};

  // Under mutex_:
  TVideoCaptureSetting setting_;
  TBitmap frame_;  // the latest frame
  bool haveFrame_ = false;
  uint64_t frameIndex_ = 0;            // which frame frame_ holds
  TVideoCaptureSetting frameSetting_;  // the setting it was made for
  bool taken_ = false;                 // SampleBufferToBitmap has copied it
  uint64_t next_ = 0;                  // the frame to offer
  bool failed_ = false;
  bool endedNormally_ = false;
  std::string errorText_;
};
