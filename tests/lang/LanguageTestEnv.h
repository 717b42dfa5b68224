// A translator over a temporary program folder: the executable's folder "app/" (its language
// folder "app/Languages/"), a user folder "user/", the settings file "app/QxVovoriRerur.ini", and
// recorders for every dialog. Developer mode and "the program was updated" are switches.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "lang/LanguageTranslater.h"
#include "platform/IniFile.h"
#include "util/MscUtility.h"

// Failures show texts, not bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

// The environment owns a temporary folder, hands the translator a TLanguageEnvironment whose
// callbacks record into the public fields, and answers dialogs from them. The callbacks capture
// this, so the environment must outlive every translator it makes.
class LanguageTestEnv {
 public:
  // A failed temporary folder is reported, but construction goes on and the tests that follow fail
  // on their own checks.
  LanguageTestEnv() {
    EXPECT_TRUE(dir.isValid());
    QDir().mkpath(AppDir());
    QDir().mkpath(UserDir());
  }

  QString AppDir() const { return dir.filePath(QStringLiteral("app")) + QLatin1Char('/'); }
  QString UserDir() const { return dir.filePath(QStringLiteral("user")) + QLatin1Char('/'); }
  QString Exe() const { return AppDir() + QStringLiteral("QxVovoriRerur"); }
  QString Settings() const { return AppDir() + QStringLiteral("QxVovoriRerur.ini"); }
  QString InstalledRoot() const { return AppDir() + QStringLiteral("Languages/"); }

  TLanguageEnvironment Environment() {
    TLanguageEnvironment e;
    e.ExecutablePath = Exe();
    // This is copied when Make() is called, so writable must be set before then. Developer mode
    // and the update flag, by contrast, are read on every call.
    e.ApplicationRootWritable = writable;
    e.UserAppRoot = UserDir();
    e.SettingsFile = Settings();
    e.DeveloperMode = [this] { return developer; };
    e.NewerThanRegisteredVersion = [this](const QString&) { return newer; };
    e.RegisterProgram = [this](const QString& exe) { registered << exe; };
    // A listChoice of -1 or more calls onOk with a null sender, with -1 meaning OK without a
    // choice. Anything lower skips onOk and acts as a cancel. The return value is the choice
    // either way.
    e.ListDialog = [this](const QString& caption, const QStringList& items, TSetIntegerProc onOk) {
      listCaptions << caption;
      listItems = items;
      if (listChoice >= -1) onOk(nullptr, listChoice);
      return listChoice;
    };
    e.Toast = [this](const QString& msg, uint32_t ms) {
      toasts << msg;
      toastMs = ms;
    };
    e.OpenFileDialog = [this](const TFileOpenRequest& r) {
      fileRequests.push_back(r);
      // Queued answers are used first in, first out; an empty queue answers with an empty path,
      // which the translator treats as a cancel.
      return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    };
    e.MessageBox = [this](const QString& msg) { messages << msg; };
    e.AskYesNo = [this](const QString& msg) {
      questions << msg;
      return answer;
    };
    e.OpenTextFile = [this](const QString& path) {
      opened << path;
      // Opening a text file always reports success and only records the path.
      return true;
    };
    return e;
  }

  std::unique_ptr<TMscLanguageTranslater> Make() {
    return std::make_unique<TMscLanguageTranslater>(Environment());
  }

  // The owner write bit is added first so that a file an earlier step left read-only can be
  // overwritten. Parent folders are created as needed. A failed ASSERT only returns from this
  // helper, so the calling test carries on.
  static void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
  }

  static QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Read-only means no write bit (the tests may run as root, who can write anyway).
  static bool ReadOnly(const QString& path) {
    return (QFile::permissions(path) &
            (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther)) == 0;
  }

  // The path is passed in the file system's local encoding, so non-ASCII paths reach TIniFile
  // unchanged.
  static TIniFile Ini(const QString& path) { return TIniFile(QFile::encodeName(path).toStdString()); }

  QTemporaryDir dir;
  bool writable = true;
  bool developer = false;
  bool newer = false;
  // mrYes unless a test says otherwise, so every question is accepted by default.
  int answer = mrYes;
  int32_t listChoice = -1000;  // below -1: the dialog is cancelled
  QStringList registered, listCaptions, listItems, toasts, messages, questions, opened, fileAnswers;
  std::vector<TFileOpenRequest> fileRequests;
  uint32_t toastMs = 0;
};
