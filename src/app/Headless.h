// Headless mode: the camera manager and the frame pipeline without a window. Prints one line per
// frame (the statistics text, a tab, the timing text), "ALARM N" when the alarm decision requests the
// sound at frame N, and toasts to stderr as "TOAST <text>". Optionally writes each motion image and
// each canvas as PNG.
#pragma once

#include <cstdio>

#include "app/ProgramOptions.h"

// Timings of a headless run that tests (and someone chasing a problem) may shorten. Zero: from the
// environment variable named, else the default.
struct THeadlessTuning {
  // How long a video file or stream may go without a frame before it has failed:
  // QXVOVORIRERUR_STALL_LIMIT_MS, else 10000.
  int stallLimitMs = 0;
  // The first wait before a lost stream or camera is opened again with --reconnect (then doubling up
  // to 30 times this): QXVOVORIRERUR_RETRY_BASE_MS, else 1000.
  int retryBaseMs = 0;
};

// Runs until --frames frames were delivered, the source ends or fails, or the process is asked to
// stop (SIGINT, SIGTERM, SIGHUP). Needs a running QApplication. Returns the exit code: 0 on a normal
// end, 1 when the source cannot be opened or fails, 2 when an output folder cannot be made or the
// canvas cannot be allocated. A source
// that fails says so in one line on `err` ("QxVovoriRerur: the source failed after N frames: why").
// With --reconnect a lost stream or camera is opened again instead, with one line on `err` for each
// loss and each return.
int RunHeadless(const ProgramOptions& options, std::FILE* out = stdout, std::FILE* err = stderr,
                const THeadlessTuning& tuning = {});
