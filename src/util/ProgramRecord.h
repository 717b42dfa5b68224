// The program's record of itself in the user's settings: full path, version, author data and the
// time of the last run, kept per executable name under the organisation "Quillon_Tech" through
// QSettings in its native format (~/.config/Quillon_Tech/<executable name>.conf on Linux). It is
// written when the program shuts down and read at the next start, where NewerThanRegisteredVersion
// tells that the program was updated since its last run.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

struct TRegExeInfo {
  QString rFullFileName;  // full path of the executable
  QString rVersion;       // its version text; "" when it has no version note
  QString rAuthor;
  QString rAuthorEmail;
  QString rAuthorWeb;
  double rLastRunTime = 0;  // when the record was built: days since 1899-12-30 00:00 UTC
  int32_t rVerMajor = 0;
  int32_t rVerMinor = 0;
  int32_t rVerRelease = 0;
  int32_t rVerBuild = 0;

  friend bool operator==(const TRegExeInfo&, const TRegExeInfo&) = default;
};

inline constexpr char kRecordOrganisation[] = "Quillon_Tech";

// Days since 1899-12-30 00:00 UTC, and back (to the millisecond).
double DateTimeToDays(const QDateTime& t);
QDateTime DaysToDateTime(double days);

// The record's application name: the executable's file name without its extension.
QString RecordApplicationName(const QString& fullExefn);

// A record of the executable as it is now: its full path, its version (text and numbers, "" and
// zeros when it has no version note), the author data and the current time.
TRegExeInfo GetTRegExeInfo(const QString& fn);

// Reads the registered record of the executable's name into aExeInfo (cleared first; values that
// are missing stay empty or 0). True when a record with a full file name was read; false without
// one or when the settings cannot be read.
bool ReadRegExeInfo(const QString& fullExefn, TRegExeInfo& aExeInfo);

// Writes the record: the five texts and the time from aExeInfo, the four numbers read from the
// file itself. Refused (false) when the file does not exist, when the settings cannot be written,
// and when the file is an older build than the registered one (any of its four numbers smaller
// than the registered one) unless aExeInfo's time is not earlier than the registered time.
bool WriteRegExeInfo(const QString& fullExefn, const TRegExeInfo& aExeInfo);

// True when the file exists, has a version, a record is registered, and the file's version is
// later than the registered version text. False on the first run.
bool NewerThanRegisteredVersion(const QString& fullExefn);
