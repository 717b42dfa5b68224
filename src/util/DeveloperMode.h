// Developer mode: the maintainers' tools (the language capture and its commands) are open when the
// program runs under a debugger or was started with --developer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// True when a debugger traces the process (checked on each call, so attaching one later counts;
// each call reads /proc/self/status), when --developer was given, or as a test forces it.
bool DeveloperMode();

// Set once from the command line (--developer).
void SetDeveloperModeOption(bool on);

// Tests: a value forces DeveloperMode() to it; std::nullopt returns to the real answer.
void SetDeveloperModeForTests(std::optional<bool> forced);

// The tracer's process id from the text of /proc/<pid>/status (its "TracerPid:" line); 0 when no
// process traces it, and also when the line is missing or unreadable.
int64_t TracerPidFromStatus(std::string_view statusText);
