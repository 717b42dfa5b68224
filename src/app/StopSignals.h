// SIGINT, SIGTERM and SIGHUP as a Qt signal: the handler only writes the signal number into a pipe,
// and the event loop reads it and emits stopRequested on the thread that owns the object, where the
// window can close the normal way (settings written, camera released) and headless mode can end.
// One object at a time; while it lives it owns the three signals, and its destructor gives them
// back their default actions.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject {
  Q_OBJECT

 public:
  explicit TStopSignals(QObject* parent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // False when the pipe could not be made (the signals then keep their default actions).
  bool Installed() const { return installed_; }
  // A stop signal has arrived (also one that arrived before anything was connected).
  bool Requested() const { return requested_; }

 signals:
  void stopRequested(int signalNumber);

 private:
  void Drain();

  bool installed_ = false;
  bool requested_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};
