// A private PulseAudio server for tests that need a real sound server: it runs as a child process
// with its own runtime, state and home folders in a temporary folder, listens on its own socket,
// and has one null sink (the default sink) whose monitor source records what was played.
//
// Clients find it through PULSE_SERVER. Qt's audio backend reads that when it first connects, so a
// test program calls ApplyToThisProcess() before it creates its QApplication (see PulseTestMain.cpp,
// which does so for the sound tests through TPulseServer::Shared()). Child processes such as parec
// get Env().
//
// Start() fails (Running() false, Error() says why) when pulseaudio is not installed or does not
// come up; the sound tests then fail with that reason.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <vector>

#include <sys/types.h>

class TPulseServer {
 public:
  TPulseServer() = default;
  ~TPulseServer();
  TPulseServer(const TPulseServer&) = delete;
  TPulseServer& operator=(const TPulseServer&) = delete;

  // Starts the server and waits (bounded) until its socket accepts connections.
  bool Start();
  // Ends the server (SIGTERM, then SIGKILL) and removes its folder. Safe to call twice.
  void Stop();
  bool Running() const { return pid_ > 0; }
  QString Error() const { return error_; }

  // "unix:<socket>", for PULSE_SERVER.
  QString ServerString() const;
  QString SinkName() const { return QStringLiteral("qx_null"); }
  QString MonitorSource() const { return SinkName() + QStringLiteral(".monitor"); }
  // The environment of this process with the server's variables set, for child processes.
  QProcessEnvironment Env() const;
  // Sets the server's variables in this process's own environment.
  void ApplyToThisProcess() const;
  // The server's log so far (for messages when something fails).
  QString Log() const;

  // The server of the sound test program, started by its main.
  static TPulseServer& Shared();

 private:
  pid_t pid_ = -1;
  QString dir_;
  QString socket_;
  QString error_;
};

// Records what the server's null sink plays, through parec on its monitor source: mono, signed
// 16-bit, 44100 Hz. Runs while the calling thread runs its events (a QCoreApplication must exist).
class TPulseRecorder {
 public:
  static constexpr int kRate = 44100;

  explicit TPulseRecorder(const TPulseServer& server) : server_(server) {}
  ~TPulseRecorder();
  TPulseRecorder(const TPulseRecorder&) = delete;
  TPulseRecorder& operator=(const TPulseRecorder&) = delete;

  // Starts parec and waits (bounded) until it runs; false with Error() when it does not.
  bool Start();
  // Ends parec, keeping what it recorded.
  void Stop();
  QString Error() const { return error_; }

  // The recorded samples so far.
  std::vector<int16_t> Samples() const;
  // The root mean square (0 to 32767) of each whole window of `windowMs` of the recording.
  std::vector<double> WindowRms(int windowMs) const;

 private:
  const TPulseServer& server_;
  QProcess process_;
  QByteArray bytes_;
  QString error_;
};
