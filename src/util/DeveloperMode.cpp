/*
 * Decides whether developer mode is on: a value forced by a test wins; otherwise the command-line
 * option or a debugger tracing the process turns it on. A debugger is detected by parsing the
 * TracerPid line of /proc/self/status on every call.
 */
#include "util/DeveloperMode.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::atomic<bool> gOption{false};
// -1: not forced; 0 or 1: forced by a test.
std::atomic<int> gForced{-1};

bool TracedByDebugger() {
  std::ifstream in("/proc/self/status");
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable status file, or a missing or malformed line, counts as not traced.
  return TracerPidFromStatus(text) != 0;
}

}  // namespace

bool DeveloperMode() {
  const int forced = gForced.load();
  if (forced >= 0) return forced != 0;
  return gOption.load() || TracedByDebugger();
}

void SetDeveloperModeOption(bool on) {
  gOption.store(on);
}

void SetDeveloperModeForTests(std::optional<bool> forced) {
  gForced.store(forced.has_value() ? (*forced ? 1 : 0) : -1);
}

int64_t TracerPidFromStatus(std::string_view statusText) {
  constexpr std::string_view kKey = "TracerPid:";
  size_t lineStart = 0;
  while (lineStart < statusText.size()) {
    size_t lineEnd = statusText.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = statusText.size();
    const std::string_view line = statusText.substr(lineStart, lineEnd - lineStart);
    // Only a line that starts exactly with the key matches, and the first such line decides.
    if (line.substr(0, kKey.size()) == kKey) {
      size_t i = kKey.size();
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
      int64_t pid = 0;
      size_t digits = 0;
      // Process ids fit in 22 bits; more than 18 digits is not a process id.
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18; ++i, ++digits)
        pid = pid * 10 + (line[i] - '0');
      // The digits must end at whitespace or the line's end: "TracerPid:\t42" gives 42, and
      // "TracerPid: 4x" gives 0. A 19-digit value stops after 18 digits with a digit next, so it
      // also gives 0.
      if (digits == 0 || (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')) return 0;
      return pid;
    }
    lineStart = lineEnd + 1;
  }
  return 0;
}
