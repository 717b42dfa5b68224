// Where the translator meets the rest of the program: developer mode and the program record (which
// tells whether the running executable is newer than the one that ran last). Tests give the
// translator their own answers instead (TLanguageEnvironment).
#pragma once

#include <QString>

namespace langseams {

bool DeveloperMode();
bool NewerThanRegisteredVersion(const QString& exe);
// Writes the record of the running executable (at release).
void RegisterProgram(const QString& exe);

}  // namespace langseams
