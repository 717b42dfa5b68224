#include "util/UiThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <utility>

struct THandOverGuard::TState {
  // Guards `open` and the outcome of every call handed over through this gate; waiters sleep on cv.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = true;
};

namespace {

// What a waiting thread learns about its one call. Written under the gate's mutex.
struct TOutcome {
  bool ran = false;
  // The queued call is gone: it ran, or it was dropped unrun (gate closed, receiver deleted).
  bool finished = false;
};

// Queues `body` to run on `receiver`'s thread unless the gate is closed by its turn. The caller
// holds the gate's mutex and has seen it open, so the receiver is alive.
template <class Body>
void QueueGuarded(QObject* receiver, const std::shared_ptr<THandOverGuard::TState>& state, Body body) {
  QMetaObject::invokeMethod(
      receiver,
      [state, body = std::move(body)] {
        {
          std::lock_guard<std::mutex> guardLock(state->mutex);
          if (!state->open) return;  // called off while it was queued
        }
        body();
      },
      Qt::QueuedConnection);
}

}  // namespace

THandOverGuard::THandOverGuard() : state_(std::make_shared<TState>()) {}

void THandOverGuard::Close() const {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = false;
  }
  state_->cv.notify_all();
}

bool THandOverGuard::IsOpen() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->open;
}

bool RunOnUiThreadAndWait(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard) {
  if (receiver == nullptr || !fn) return false;
  const std::shared_ptr<THandOverGuard::TState> state = guard.state_;
  auto outcome = std::make_shared<TOutcome>();
  // The last copy of the token goes with the queued call, whether it runs or is dropped unrun (as
  // when its receiver is deleted): either way the waiter hears of it.
  std::shared_ptr<void> token(nullptr, [state, outcome](void*) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      outcome->finished = true;
    }
    state->cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    // The gate is closed before the receiver may go: while it is open, the receiver is alive.
    if (!state->open) return false;
    if (QThread::currentThread() == receiver->thread()) {
      lock.unlock();
      // Already on the receiver's thread: waiting for it would wait for ourselves.
      fn();
      return true;
    }
    QueueGuarded(receiver, state, [state, outcome, token, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> guardLock(state->mutex);
      outcome->ran = true;
    });
  }
  // Our own copy of the token goes outside the lock, so a call Qt dropped at once cannot report
  // itself while the mutex is held.
  token.reset();
  std::unique_lock<std::mutex> lock(state->mutex);
  state->cv.wait(lock, [&] { return outcome->finished || !state->open; });
  return outcome->ran;
}

bool PostToUiThread(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard) {
  if (receiver == nullptr || !fn) return false;
  const std::shared_ptr<THandOverGuard::TState> state = guard.state_;
  std::lock_guard<std::mutex> lock(state->mutex);
  // The gate is closed before the receiver may go: while it is open, the receiver is alive.
  if (!state->open) return false;
  QueueGuarded(receiver, state, std::move(fn));
  return true;
}
