/*
 * Routes the stop signals through a pipe: the handler only writes the signal number as one byte, a
 * socket notifier wakes the event loop, and Drain empties the pipe and emits the last number. The
 * pipe is shared file state, so a second live object installs nothing.
 */
#include "app/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

int gPipe[2] = {-1, -1};

extern "C" void WriteStopSignalToPipe(int sig) {
  const char c = static_cast<char>(sig);
  const ssize_t written = ::write(gPipe[1], &c, 1);
  (void)written;  // a full pipe already holds a request
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent) {
  // Stays uninstalled when a pipe is already open or pipe2 fails; non-blocking ends keep the
  // handler's write and Drain's read loop from ever waiting.
  if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = WriteStopSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kStopSignals)
    ::sigaction(sig, &action, nullptr);
  installed_ = true;
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TStopSignals::Drain);
}

TStopSignals::~TStopSignals() {
  if (!installed_) return;
  notifier_.reset();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals)
    ::sigaction(sig, &action, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TStopSignals::Drain() {
  char buffer[16];
  int last = 0;
  ssize_t n = 0;
  while ((n = ::read(gPipe[0], buffer, sizeof buffer)) > 0)
    last = static_cast<unsigned char>(buffer[n - 1]);
  if (last == 0) return;
  requested_ = true;
  emit stopRequested(last);
}
