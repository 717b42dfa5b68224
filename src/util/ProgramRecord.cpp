/*
 * Keeps the program's record of itself, one QSettings store per executable base name under
 * kRecordOrganisation, with times stored as fractional days counted from 1899-12-30 UTC.
 * GetTRegExeInfo builds a fresh record from the file's version note and the current time.
 * ReadRegExeInfo and WriteRegExeInfo load and save the record, and the write refuses an older
 * build's record that would replace a newer one. NewerThanRegisteredVersion compares the file's
 * version text with the registered text.
 */
#include "util/ProgramRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimeZone>

#include <cmath>
#include <memory>
#include <string>

#include "platform/FileVersion.h"

namespace {

// 1970-01-01 is day 25569 of the count that starts at 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMsecsPerDay = 86400000.0;

// The author data the record carries.
constexpr char kAuthor[] = "Quillon Tech";
constexpr char kAuthorEmail[] = "";
constexpr char kAuthorWeb[] = "";

// Gives the file name in the local 8-bit file-system encoding, the form GetTheFileVersion takes as
// a std::string.
std::string LocalPath(const QString& fn) {
  return QFile::encodeName(fn).toStdString();
}

// The settings of the executable's name; null when the name is empty (a record without an
// application name would be the organisation's common file).
std::unique_ptr<QSettings> OpenRecord(const QString& fullExefn) {
  // completeBaseName drops only the last suffix: "/opt/app.bin.exe" gives "app.bin", and ".exe"
  // alone gives "".
  const QString name = RecordApplicationName(fullExefn);
  if (name.isEmpty()) return nullptr;
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QString::fromLatin1(kRecordOrganisation), name);
}

}  // namespace

// Example: 1970-01-02 12:00 UTC is 129600000 ms, and 129600000 / 86400000 = 1.5, plus 25569 gives
// 25570.5.
double DateTimeToDays(const QDateTime& t) {
  return static_cast<double>(t.toMSecsSinceEpoch()) / kMsecsPerDay + kUnixEpochDays;
}

QDateTime DaysToDateTime(double days) {
  // Rounding absorbs floating-point error, so a value from DateTimeToDays maps back to the exact
  // millisecond it came from.
  const double ms = std::round((days - kUnixEpochDays) * kMsecsPerDay);
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

QString RecordApplicationName(const QString& fullExefn) {
  return QFileInfo(fullExefn).completeBaseName();
}

TRegExeInfo GetTRegExeInfo(const QString& fn) {
  TRegExeInfo info;
  info.rFullFileName = QFileInfo(fn).absoluteFilePath();
  TFileVersionNumbers n;
  if (GetTheFileVersion(LocalPath(fn), n)) info.rVersion = QString::fromStdString(VersionText(n));
  info.rAuthor = QString::fromUtf8(kAuthor);
  info.rAuthorEmail = QString::fromUtf8(kAuthorEmail);
  info.rAuthorWeb = QString::fromUtf8(kAuthorWeb);
  info.rLastRunTime = DateTimeToDays(QDateTime::currentDateTimeUtc());
  info.rVerMajor = n.Major;
  info.rVerMinor = n.Minor;
  info.rVerRelease = n.Release;
  info.rVerBuild = n.Build;
  return info;
}

bool ReadRegExeInfo(const QString& fullExefn, TRegExeInfo& aExeInfo) {
  // Clearing first means any key that is missing keeps its default of empty text or 0.
  aExeInfo = {};
  const std::unique_ptr<QSettings> s = OpenRecord(fullExefn);
  if (s == nullptr || s->status() != QSettings::NoError) return false;
  aExeInfo.rFullFileName = s->value("rFullFileName").toString();
  aExeInfo.rVersion = s->value("rVersion").toString();
  aExeInfo.rAuthor = s->value("rAuthor").toString();
  aExeInfo.rAuthorEmail = s->value("rAuthorEmail").toString();
  aExeInfo.rAuthorWeb = s->value("rAuthorWeb").toString();
  if (s->contains("rLastRunTime")) aExeInfo.rLastRunTime = s->value("rLastRunTime").toDouble();
  // The four numbers are written together, so the presence of the first one stands for all four.
  if (s->contains("rVerMajor")) {
    aExeInfo.rVerMajor = s->value("rVerMajor").toInt();
    aExeInfo.rVerMinor = s->value("rVerMinor").toInt();
    aExeInfo.rVerRelease = s->value("rVerRelease").toInt();
    aExeInfo.rVerBuild = s->value("rVerBuild").toInt();
  }
  // Success rests on the full file name alone, even if the other fields came back empty.
  return !aExeInfo.rFullFileName.isEmpty();
}

bool WriteRegExeInfo(const QString& fullExefn, const TRegExeInfo& aExeInfo) {
  if (!QFileInfo(fullExefn).isFile()) return false;
  TFileVersionNumbers n;
  GetTheFileVersion(LocalPath(fullExefn), n);  // zeros when the file has no version

  // An older build (one number smaller than registered) replaces the record only with a record
  // that is not older than the registered one, so that a stale record never overwrites a new one.
  TRegExeInfo registered;
  if (ReadRegExeInfo(fullExefn, registered)) {
    const bool olderBuild = n.Major < registered.rVerMajor || n.Minor < registered.rVerMinor ||
                            n.Release < registered.rVerRelease || n.Build < registered.rVerBuild;
    // The negated comparison also refuses when either time is NaN, since every comparison with NaN
    // is false.
    if (olderBuild && !(aExeInfo.rLastRunTime >= registered.rLastRunTime)) return false;
  }

  // A new settings object is opened here because the one used by ReadRegExeInfo was released when
  // that call returned.
  const std::unique_ptr<QSettings> s = OpenRecord(fullExefn);
  if (s == nullptr || s->status() != QSettings::NoError) return false;
  s->setValue("rFullFileName", aExeInfo.rFullFileName);
  s->setValue("rVersion", aExeInfo.rVersion);
  s->setValue("rAuthor", aExeInfo.rAuthor);
  s->setValue("rAuthorEmail", aExeInfo.rAuthorEmail);
  s->setValue("rAuthorWeb", aExeInfo.rAuthorWeb);
  s->setValue("rLastRunTime", aExeInfo.rLastRunTime);
  // The stored numbers always come from the file itself, never from aExeInfo.
  s->setValue("rVerMajor", n.Major);
  s->setValue("rVerMinor", n.Minor);
  s->setValue("rVerRelease", n.Release);
  s->setValue("rVerBuild", n.Build);
  // Flushing before the status check makes a failed write show up in the returned value.
  s->sync();
  return s->status() == QSettings::NoError;
}

bool NewerThanRegisteredVersion(const QString& fullExefn) {
  if (!QFileInfo(fullExefn).isFile()) return false;
  TRegExeInfo registered;
  if (!ReadRegExeInfo(fullExefn, registered)) return false;
  std::string version;
  if (!GetTheFileVersion(LocalPath(fullExefn), version)) return false;
  return Version_A_GreaterThan_B(version, registered.rVersion.toStdString());
}
