// Waiting in tests for something that happens on the event loop or on another thread. A condition
// ends the wait as soon as it holds; the bound only decides how long a broken build takes to fail,
// so every test uses the same generous one unless it waits for something slow on purpose.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

inline constexpr int kWaitBoundMs = 20000;

// Runs the event loop until `done` holds or `boundMs` have passed; false on time-out.
template <class Pred>
bool PumpUntil(Pred done, int boundMs = kWaitBoundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Waits without running the event loop (for work that must not depend on it).
template <class Pred>
bool WaitUntil(Pred done, int boundMs = kWaitBoundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
