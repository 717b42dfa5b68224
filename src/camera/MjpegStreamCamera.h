// The camera component for a network camera's MJPEG stream over plain HTTP: the answer is a
// multipart/x-mixed-replace body with one JPEG per part (or a single image/jpeg, which is then asked
// for again and again, the way snapshot cameras are polled). Made to be cheap and live:
//
//   - A reader thread of its own owns the socket (non-blocking, poll with time-outs). It keeps only
//     the latest complete JPEG with its arrival time; older ones are dropped, never queued, so the
//     picture is as fresh as the network allows however slowly frames are taken.
//   - The reader raises the sample event for every complete JPEG, and the receiver must return at
//     once (SampleEventMustNotWait): the camera manager queues at most one delivery to the UI
//     thread and asks HasUnreadSample() after it. So the reader never waits for the UI thread and
//     TCP buffers never fill up with old frames, and no thread sits between the two.
//   - ReadFrame decodes only the latest JPEG, only when asked, at the smallest halving (1/8, 1/4,
//     1/2, 1: the scales the decoder has fast transforms for) that covers the need, straight to its
//     YUV planes (no colour conversion); the same JPEG at the same scale is decoded once however
//     often it is read.
//
// Failures end the source the way TMediaCamera's do (Failed, ErrorText, the failure event once):
// a connection refused or timed out, an HTTP error status, an answer that is neither multipart nor
// a JPEG (NotMjpeg() also true: the media player may still play it), the end of the stream, and a
// stall (no frame for the stall limit while on).
//
// Like a video it has no side, quality or torch (stored, nothing else) and one capture setting: the
// JPEGs' size and the measured frame rate.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/CameraComponent.h"

class TMjpegStreamCamera : public TControlFreeCamera {
 public:
  // How long the component may be on without a new frame before the source counts as dead.
  static constexpr int kDefaultStallLimitMs = 10000;
  // How long a connection attempt may take (a shorter stall limit shortens it too).
  static constexpr int kConnectTimeoutMs = 5000;

  // True for an address this component takes: http:// with a host.
  static bool Handles(const QString& location);

  // Nothing is opened before SetActive(true). An address this component does not take fails here.
  explicit TMjpegStreamCamera(const QString& location);
  // Wakes and joins the reader (a blocked read is woken at once).
  ~TMjpegStreamCamera() override;
  TMjpegStreamCamera(const TMjpegStreamCamera&) = delete;
  TMjpegStreamCamera& operator=(const TMjpegStreamCamera&) = delete;

  // The requested state, at once; the reader thread connects or disconnects on its own. False once
  // the source has failed.
  bool Active() const override;
  void SetActive(bool value) override;

  // The JPEGs' full size and the measured frame rate once the first frame has come (the rate is 0
  // until a second one has); before that the stored setting.
  TVideoCaptureSetting CaptureSetting() const override;
  void SetCaptureSetting(const TVideoCaptureSetting& setting) override;
  // One entry, the stream's own, once known; empty before the first frame.
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

  // The latest JPEG at full size as BGRA.
  bool SampleBufferToBitmap(TBitmap& bmp) override;
  // The latest JPEG at the smallest halving that covers `need`: YUV planes for 4:2:0, 4:2:2, 4:4:4
  // and grey pictures (the frame keeps them alive; a later decode never writes into them), BGRA
  // for the other layouts. False before the first JPEG and for one that cannot be decoded.
  bool ReadFrame(TCameraFrame& frame, const TFrameNeed& need) override;

  // The sample event comes from the reader thread, which must never wait.
  bool SampleEventMustNotWait() const override { return true; }
  // A JPEG has come that neither ReadFrame nor SampleBufferToBitmap has read yet (one that came
  // before the component was last switched on counts as read).
  bool HasUnreadSample() const override;

  bool Failed() const override { return failed_.load(); }
  std::string ErrorText() const override;
  // The server answered, but with something this reader cannot take (not multipart, not a JPEG):
  // the media player may still play it. Failed() is true as well.
  bool NotMjpeg() const { return notMjpeg_.load(); }

  // How long the component may be on without a frame before it fails ("the source has stalled").
  void SetStallLimitMs(int ms) { stallLimitMs_ = ms; }

  // Complete JPEGs received so far (all of them, also those replaced before anyone read them). The
  // latest of those counted can already be read.
  uint64_t FramesReceived() const { return framesReceived_.load(); }

 private:
  struct TTarget;
  struct TDecoder;
  struct TReaderState;
  enum class TSession : uint8_t { Stopped, Failed, ImageDone };

  void StartReader();
  void Wake();
  void ReaderRun();
  TSession RunSession(TReaderState& rs);
  // Waits for fd to be ready for `events` or the wake pipe: 1 ready, 0 time-out, -1 woken.
  int WaitFd(int fd, short events, int timeoutMs);
  // Publishes a complete JPEG as the latest one (the vector gets the previous buffer back).
  // `parts` complete JPEGs came since the last publish; `jpeg` is the latest of them.
  void Publish(TReaderState& rs, std::vector<uint8_t>& jpeg, int64_t arrivalNs, uint64_t parts);
  // The latest JPEG into the decoder (copied only when it is a new one); false when there is none.
  bool LoadLatest(TDecoder& d);
  bool LoadDecodable(TDecoder& d);
  void WarnUndecodable(TDecoder& d);
  void Fail(const std::string& text, bool notMjpeg = false);
  bool StopRequested() const;

  // The address, split up when the component was made (empty host: not taken).
  std::unique_ptr<TTarget> target_;
  std::string shownUrl_;  // for texts: the address without its password

  mutable std::mutex mutex_;
  std::condition_variable readerWake_;
  std::thread reader_;
  int wakeRead_ = -1;  // a pipe the reader polls beside its socket
  int wakeWrite_ = -1;

  std::atomic<bool> quit_{false};
  std::atomic<bool> requested_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> notMjpeg_{false};
  std::atomic<int> stallLimitMs_{kDefaultStallLimitMs};
  std::atomic<uint64_t> framesReceived_{0};
  std::atomic<uint64_t> connection_{0};  // counts connections: a bad frame is logged once per one

  // Under mutex_:
  std::string errorText_;
  std::vector<uint8_t> latest_;  // the latest complete JPEG
  uint64_t latestSeq_ = 0;       // 0: none yet
  int64_t latestArrivalNs_ = 0;
  uint64_t readSeq_ = 0;                // the latest JPEG read so far
  TVideoCaptureSetting streamSetting_;  // from the JPEGs
  TVideoCaptureSetting storedSetting_;  // what SetCaptureSetting was given

  // Used by ReadFrame and SampleBufferToBitmap, one at a time.
  std::mutex decodeMutex_;
  std::unique_ptr<TDecoder> decoder_;
};
