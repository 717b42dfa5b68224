/*
 * Forwards each seam to the program-wide developer-mode and program-record functions. Registering
 * writes, through WriteRegExeInfo, the record that GetTRegExeInfo builds from the executable.
 */
#include "lang/LanguageSeams.h"

#include "util/DeveloperMode.h"
#include "util/ProgramRecord.h"

namespace langseams {

bool DeveloperMode() {
  return ::DeveloperMode();
}

bool NewerThanRegisteredVersion(const QString& exe) {
  return ::NewerThanRegisteredVersion(exe);
}

void RegisterProgram(const QString& exe) {
  WriteRegExeInfo(exe, GetTRegExeInfo(exe));
}

}  // namespace langseams
