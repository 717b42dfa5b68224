/*
 * Runs a private pulseaudio as a child process and records its null sink through parec. Start
 * makes a temporary folder with runtime, state, home and config subfolders, writes a startup
 * script, builds the argument and environment arrays before fork, execs pulseaudio, then polls the
 * socket until it accepts, the child dies or 15 s pass. Once the folder exists, each failure in
 * Start calls Stop, which ends and reaps the child and removes the folder. TPulseRecorder runs
 * parec with the server's Env(), appends its output to a byte buffer as it arrives, and turns that
 * buffer into 16-bit samples and per-window RMS values.
 */
#include "PulseServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's environment is copied from this process's own, read through environ.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A readiness probe: true only when a connect to the Unix socket succeeds, and the connection is
// closed at once. A path that leaves no room for the terminating zero in sun_path returns false
// instead of being cut short.
bool SocketAccepts(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un address{};
  if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// Waits up to `limit` for the child to end; true when it has.
bool Reap(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // do-while, so the child is checked at least once even when the limit is zero.
  do {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended so that Stop
    // does not wait out the whole limit.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace

TPulseServer::~TPulseServer() {
  Stop();
}

// Created on first call and destroyed at program exit, where its destructor calls Stop.
TPulseServer& TPulseServer::Shared() {
  static TPulseServer server;
  return server;
}

QString TPulseServer::ServerString() const {
  return QStringLiteral("unix:") + socket_;
}

QString TPulseServer::Log() const {
  QFile log(dir_ + QStringLiteral("/server.log"));
  return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool TPulseServer::Start() {
  // Running() is pid_ > 0, so a second Start while the server runs does nothing and returns true.
  if (Running()) return true;
  error_.clear();
  const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (program.isEmpty()) {
    error_ = QStringLiteral("pulseaudio is not installed (scripts/setup installs it)");
    return false;
  }

  // mkdtemp replaces the XXXXXX in place inside pattern's buffer, so pattern then holds the path
  // of the folder it made.
  QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/qx-pulse-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ =
        QStringLiteral("cannot make a temporary folder: ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  dir_ = QString::fromLocal8Bit(pattern);
  QDir dir(dir_);
  for (const char* sub : {"runtime", "state", "home", "config"})
    dir.mkdir(QString::fromLatin1(sub));
  // The runtime folder, which holds the socket, is limited to its owner (read, write, search).
  QFile::setPermissions(dir_ + QStringLiteral("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  socket_ = dir_ + QStringLiteral("/runtime/native");

  // No default script: only what the tests need. Anonymous access spares the clients a cookie.
  QFile script(dir_ + QStringLiteral("/server.pa"));
  if (!script.open(QIODevice::WriteOnly)) {
    error_ = QStringLiteral("cannot write the server script");
    Stop();
    return false;
  }
  // The script opens the native protocol on socket_ with anonymous access, makes the null sink at
  // 44100 Hz stereo and makes it the default sink.
  script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                              "load-module module-null-sink sink_name=%2 rate=44100 channels=2\n"
                              "set-default-sink %2\n")
                   .arg(socket_, SinkName())
                   .toLocal8Bit());
  script.close();

  // Everything the child needs is built before fork: after it, only exec and plain system calls.
  std::vector<std::string> args = {
      QFile::encodeName(program).toStdString(),
      "-n",
      "--daemonize=no",
      "--system=false",
      "--exit-idle-time=-1",
      "--disallow-exit",
      "--use-pid-file=false",
      "--realtime=false",
      "--high-priority=false",
      "--log-level=notice",
      "--log-target=file:" + QFile::encodeName(dir_ + QStringLiteral("/server.log")).toStdString(),
      "-F",
      QFile::encodeName(dir_ + QStringLiteral("/server.pa")).toStdString()};
  std::vector<std::string> env;
  // Entries whose name (the text before the first '=') is listed here are dropped; all but
  // PULSE_SERVER are set again below to the temporary subfolders, so PULSE_SERVER is left out of
  // the child's environment.
  const QStringList overridden = {
      "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_SERVER"};
  for (char** e = environ; *e != nullptr; ++e) {
    const QString entry = QString::fromLocal8Bit(*e);
    if (!overridden.contains(entry.section(QLatin1Char('='), 0, 0))) env.emplace_back(*e);
  }
  const auto sub = [&](const char* name) {
    return QFile::encodeName(dir_ + QLatin1Char('/') + name).toStdString();
  };
  env.push_back("HOME=" + sub("home"));
  env.push_back("XDG_RUNTIME_DIR=" + sub("runtime"));
  env.push_back("XDG_CONFIG_HOME=" + sub("config"));
  env.push_back("PULSE_RUNTIME_PATH=" + sub("runtime"));
  env.push_back("PULSE_STATE_PATH=" + sub("state"));
  // argv and envp point into the strings held by args and env, so those vectors must not change
  // until execve.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child gets a full program path and an explicit environment; if execve fails it leaves with
  // status 127.
  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = QStringLiteral("fork failed: ") + QString::fromLocal8Bit(std::strerror(errno));
    Stop();
    return false;
  }
  if (pid == 0) {
    // The server goes with the test program, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  pid_ = pid;

  // Polls every 20 ms for at most 15 s.
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (!SocketAccepts(socket_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has already been reaped by this waitpid, so pid_ is cleared before Stop, which
      // then neither signals nor waits for it.
      pid_ = -1;
      error_ = QStringLiteral("pulseaudio ended at start (status %1): %2").arg(status).arg(Log().right(2000));
      Stop();
      return false;
    }
    if (std::chrono::steady_clock::now() > until) {
      error_ = QStringLiteral("pulseaudio did not open its socket in 15 s: %1").arg(Log().right(2000));
      Stop();
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void TPulseServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM first with up to 5 s to end, then SIGKILL and up to 5 s more.
    if (!Reap(pid_, 5s)) {
      ::kill(pid_, SIGKILL);
      Reap(pid_, 5s);
    }
    pid_ = -1;
  }
  if (!dir_.isEmpty()) {
    // The log lives in this folder, so Log() has nothing to read after Stop.
    QDir(dir_).removeRecursively();
    dir_.clear();
  }
}

QProcessEnvironment TPulseServer::Env() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PULSE_SERVER"), ServerString());
  env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_ + QStringLiteral("/runtime"));
  return env;
}

void TPulseServer::ApplyToThisProcess() const {
  qputenv("PULSE_SERVER", ServerString().toLocal8Bit());
  qputenv("PULSE_RUNTIME_PATH", (dir_ + QStringLiteral("/runtime")).toLocal8Bit());
}

TPulseRecorder::~TPulseRecorder() {
  Stop();
}

bool TPulseRecorder::Start() {
  error_.clear();
  bytes_.clear();
  const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
  if (program.isEmpty()) {
    error_ = QStringLiteral("parec is not installed (pulseaudio-utils)");
    return false;
  }
  QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                   [this] { bytes_ += process_.readAllStandardOutput(); });
  process_.setProcessEnvironment(server_.Env());
  process_.setProgram(program);
  process_.setArguments({QStringLiteral("--device=") + server_.MonitorSource(),
                         QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--latency-msec=20"),
                         QStringLiteral("--raw")});
  process_.start();
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("parec did not start: ") + process_.errorString();
    return false;
  }
  // Recording has begun once the first samples (silence, when nothing plays) have come.
  QElapsedTimer waited;
  waited.start();
  // readyRead is delivered through the event loop, so events are run here; the wait ends on the
  // first bytes, after 5 s, or when parec is no longer running.
  while (bytes_.isEmpty() && waited.elapsed() < 5000 && process_.state() == QProcess::Running)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (bytes_.isEmpty()) {
    error_ =
        QStringLiteral("parec recorded nothing: ") + QString::fromLocal8Bit(process_.readAllStandardError());
    Stop();
    return false;
  }
  return true;
}

void TPulseRecorder::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
  // Output still buffered when parec ends is read here so that none of the recording is lost.
  bytes_ += process_.readAllStandardOutput();
  const QByteArray err = process_.readAllStandardError();
  // error_ is replaced only when parec wrote something to its error output.
  if (!err.isEmpty()) error_ = QString::fromLocal8Bit(err);
}

std::vector<int16_t> TPulseRecorder::Samples() const {
  // An odd trailing byte is dropped: 7 bytes give 3 samples.
  std::vector<int16_t> samples(static_cast<size_t>(bytes_.size()) / 2);
  std::memcpy(samples.data(), bytes_.constData(), samples.size() * 2);
  return samples;
}

std::vector<double> TPulseRecorder::WindowRms(int windowMs) const {
  const std::vector<int16_t> samples = Samples();
  // Samples per window: 44100 * 20 / 1000 = 882 for 20 ms. A partial last window is left out, and
  // a windowMs that gives 0 samples returns an empty list.
  const size_t window = static_cast<size_t>(kRate) * static_cast<size_t>(windowMs) / 1000;
  std::vector<double> rms;
  for (size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    // A constant signal of 1000 gives sqrt(882 * 1000000 / 882) = 1000.
    rms.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return rms;
}
