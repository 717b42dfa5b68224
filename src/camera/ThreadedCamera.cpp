#include "camera/ThreadedCamera.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <chrono>

namespace {

constexpr double kDefaultFrameRate = 30.0;
// How long a stopping component waits for its thread before leaving it behind.
constexpr auto kStopBound = std::chrono::seconds(5);
// How often a failed source reminds its receiver, so that a receiver attached later learns it too.
constexpr auto kFailureReminder = std::chrono::milliseconds(50);

}  // namespace

TThreadedCamera::~TThreadedCamera() {
  StopWorker();
}

void TThreadedCamera::SetActive(bool value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return;
    active_ = value;
    if (value && !worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
}

TVideoCaptureSetting TThreadedCamera::CaptureSetting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setting_;
}

void TThreadedCamera::SetCaptureSetting(const TVideoCaptureSetting& setting) {
  std::lock_guard<std::mutex> lock(mutex_);
  setting_ = setting;
}

bool TThreadedCamera::SampleBufferToBitmap(TBitmap& bmp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!haveFrame_ || !(frameSetting_ == setting_)) return false;
  bmp.Assign(frame_);
  taken_ = true;
  return true;
}

bool TThreadedCamera::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool TThreadedCamera::EndedNormally() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_ && endedNormally_;
}

std::string TThreadedCamera::ErrorText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errorText_;
}

void TThreadedCamera::SetPaced(bool paced) {
  paced_ = paced;
  wake_.notify_all();
}

uint64_t TThreadedCamera::FrameIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_;
}

void TThreadedCamera::SetFailed(const std::string& errorText) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_ = true;
  errorText_ = errorText;
}

void TThreadedCamera::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    active_ = false;
  }
  wake_.notify_all();
  if (!worker_.joinable()) return;

  // The thread may be inside the sample handler, waiting for the UI thread: when that is us, keep
  // the events flowing so that the hand-over can run or give up.
  QCoreApplication* app = QCoreApplication::instance();
  const bool onAppThread = app != nullptr && QThread::currentThread() == app->thread();
  const auto deadline = std::chrono::steady_clock::now() + kStopBound;
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    if (onAppThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (finished_) {
    worker_.join();
  } else {
    // A receiver that never lets go: leaving the thread behind is better than hanging the program.
    qWarning("camera thread did not stop within %lld s; left behind",
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStopBound).count()));
    worker_.detach();
  }
}

void TThreadedCamera::Run() {
  using Clock = std::chrono::steady_clock;
  TBitmap back;
  auto nextTick = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto keepGoing = [this] { return quit_ || !active_; };
  while (true) {
    wake_.wait(lock, [this] { return quit_ || active_; });
    if (quit_) break;

    if (failed_) {
      lock.unlock();
      NotifySampleReady();
      lock.lock();
      wake_.wait_for(lock, kFailureReminder, keepGoing);
      continue;
    }

    // Make the frame on offer unless it is already there for the current setting.
    const TVideoCaptureSetting setting = setting_;
    const uint64_t index = next_;
    if (!haveFrame_ || frameIndex_ != index || !(frameSetting_ == setting)) {
      lock.unlock();
      std::string error;
      const TFrameResult result = MakeFrame(index, setting, back, error);
      lock.lock();
      if (result != TFrameResult::Frame) {
        failed_ = true;
        endedNormally_ = result == TFrameResult::End;
        errorText_ = error;
        lock.unlock();
        NotifyFailed();
        lock.lock();
        continue;
      }
      std::swap(frame_, back);
      haveFrame_ = true;
      frameIndex_ = index;
      frameSetting_ = setting;
      taken_ = false;
    }
    if (quit_) break;
    // Inactive, or the setting changed while the frame was made: start over.
    if (!active_ || !(frameSetting_ == setting_)) continue;

    lock.unlock();
    NotifySampleReady();
    lock.lock();
    if (taken_ && frameIndex_ == next_) ++next_;

    if (paced_) {
      const double rate = setting.FrameRate > 0 ? setting.FrameRate : kDefaultFrameRate;
      const auto period =
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
      nextTick += period;
      const auto now = Clock::now();
      // After a pause or a slow receiver, start counting again from now rather than catching up.
      if (nextTick < now) nextTick = now;
      wake_.wait_until(lock, nextTick, keepGoing);
    } else if (!taken_) {
      // Nobody took it (no receiver, or one busy switching): offer it again shortly.
      wake_.wait_for(lock, std::chrono::milliseconds(1), keepGoing);
    }
  }
  lock.unlock();
  finished_ = true;
}
