// Headless mode: the camera manager and the frame pipeline without a window. Prints one line per
// frame (the statistics text, a tab, the timing text), "ALARM N" when the alarm decision requests the
// sound at frame N, and toasts to stderr as "TOAST <text>". Optionally writes each motion image and
// each canvas as PNG.
#pragma once

#include <cstdio>

#include "app/ProgramOptions.h"

// Runs until --frames frames were delivered, the source ends, or the process is asked to stop
// (SIGINT, SIGTERM, SIGHUP). Needs a running QApplication. Returns the exit code: 0 on a normal end,
// 1 when the source cannot be opened or fails, 2 when an output folder cannot be made.
int RunHeadless(const ProgramOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);
