// Handing a call from a worker thread to the UI thread and waiting for it, in a way that can always
// be called off. Frames, toasts and alarm-sound requests all come from threads that must wait until
// the UI thread has dealt with them (so that nothing piles up behind a slow UI thread), and each of
// them must be released at once when the window switches the camera or the program ends: a
// Qt::BlockingQueuedConnection cannot be cancelled and has been seen to hang the program's end.
#pragma once

#include <functional>
#include <memory>

class QObject;

// The open/closed gate of one hand-over (the frames of one attached camera, the toasts, the requests
// of one sound player). Copies share the same gate. While it is open, calls are handed over and run;
// closing it (from any thread) releases every thread waiting on it at once, and a call that is still
// queued then does not run when its turn comes. A closed gate stays closed: whoever needs a new
// hand-over makes a new guard.
class THandOverGuard {
 public:
  THandOverGuard();

  // Closes the gate. Once this has returned, no call is handed to any receiver through this guard
  // any more, so a receiver may be deleted right after (deleting it also discards the calls still
  // queued for it). Never waits for a call that is running.
  void Close() const;
  bool IsOpen() const;

  struct TState;

 private:
  friend bool RunOnUiThreadAndWait(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard);
  friend bool PostToUiThread(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard);
  std::shared_ptr<TState> state_;
};

// Runs `fn` on `receiver`'s thread (the UI thread for every caller here) and waits until it has run.
// On the receiver's own thread `fn` runs at once. Returns true when `fn` has run; false, without
// waiting any longer, when the guard is or gets closed first or the queued call is discarded
// because the receiver was deleted. The receiver must stay alive while the guard is open: close
// the guard before deleting the receiver.
bool RunOnUiThreadAndWait(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard);

// Queues `fn` to run on `receiver`'s thread and returns at once, for a thread that must never wait
// (a network reader). `fn` does not run if the guard is closed by its turn. Even on the receiver's
// own thread it runs later, from the event loop. False when the guard is closed already.
bool PostToUiThread(QObject* receiver, std::function<void()> fn, const THandOverGuard& guard);
