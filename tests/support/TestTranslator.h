// A language translator of its own over a test's temporary folder, for window tests: nothing of the
// build folder (language files, settings, the program record) is read or written, developer mode is
// off and the program counts as not updated.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "lang/LanguageTranslater.h"

inline std::unique_ptr<TMscLanguageTranslater> MakeTestTranslator(const QTemporaryDir& dir) {
  TLanguageEnvironment e;
  e.ExecutablePath = dir.filePath(QStringLiteral("QxVovoriRerur"));
  e.ApplicationRootWritable = true;
  e.SettingsFile = dir.filePath(QStringLiteral("language.ini"));
  e.DeveloperMode = [] { return false; };
  e.NewerThanRegisteredVersion = [](const QString&) { return false; };
  e.RegisterProgram = [](const QString&) {};
  return std::make_unique<TMscLanguageTranslater>(e);
}
