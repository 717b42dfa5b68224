#include "util/ProgramRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/ProgramOptions.h"
#include "platform/FileVersion.h"
#include "platform/VersionElfImage.h"

namespace {

// The program beside the test programs in the build folder.
QString ProgramPath() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/QxVovoriRerur");
}

// Each test works on executables of names of its own, in a temporary folder; their records go to
// the test-mode settings folder and are removed afterwards.
class ProgramRecord : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
  void TearDown() override {
    for (const QString& name : names_)
      QFile::remove(
          QSettings(QSettings::NativeFormat, QSettings::UserScope, kRecordOrganisation, name).fileName());
  }

  // A fresh executable name: "QxRecordTest_<random>.bin" (the record's name drops the extension).
  QString NewExe() {
    const QString name =
        QStringLiteral("QxRecordTest_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    names_ << name;
    return tmp_.path() + QLatin1Char('/') + name + QStringLiteral(".bin");
  }

  // Replaces the file with an executable of that version, or a text file without one.
  static void WriteExe(const QString& path, std::optional<TFileVersionNumbers> v) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!v) {
      f.write("not a program\n");
      return;
    }
    TElfImageSpec spec;
    spec.numbers[0] = uint16_t(v->Major), spec.numbers[1] = uint16_t(v->Minor);
    spec.numbers[2] = uint16_t(v->Release), spec.numbers[3] = uint16_t(v->Build);
    const TVersionElfImage image(spec);
    f.write(reinterpret_cast<const char*>(image.Bytes().data()), qint64(image.Bytes().size()));
  }

  static QString RecordFile(const QString& exe) {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kRecordOrganisation,
                     RecordApplicationName(exe))
        .fileName();
  }

  QTemporaryDir tmp_;
  QStringList names_;
};

}  // namespace

TEST(ProgramVersion, ProgramFileCarriesTheBuildVersion) {
  // QX_VERSION is the build's version text, the same numbers by another road.
  EXPECT_EQ(GetTheFileVersion1(ProgramPath().toStdString()), QX_VERSION);
  TFileVersionNumbers n;
  EXPECT_TRUE(GetTheFileVersion(ProgramPath().toStdString(), n));
  EXPECT_EQ(n, CompiledVersion());

  // This test program carries no note: --version falls back on the compiled-in numbers.
  ProgramOptions o;
  QString error, text;
  ASSERT_EQ(ParseProgramOptions({"QxVovoriRerur", "--version"}, o, error, text), ParseResult::Version);
  EXPECT_EQ(text, QStringLiteral("QxVovoriRerur " QX_VERSION "\n"));

  // The program reads its own note.
  QProcess program;
  program.start(ProgramPath(), {"--version"});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()),
            QStringLiteral("QxVovoriRerur " QX_VERSION "\n"));
}

TEST_F(ProgramRecord, RecordsLiveInTheTestSettingsFolder) {
  const QString exe = NewExe();
  EXPECT_EQ(RecordApplicationName(exe), names_.last());
  const QString file = RecordFile(exe);
  EXPECT_TRUE(file.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/Quillon_Tech/")))
      << file.toStdString();
  EXPECT_TRUE(file.contains(QStringLiteral("qttest"))) << file.toStdString();  // not the user's folder
  EXPECT_TRUE(file.endsWith(QStringLiteral("/Quillon_Tech/") + names_.last() + QStringLiteral(".conf")));
}

TEST_F(ProgramRecord, FirstRunWritesAllTenValues) {
  const QString exe = NewExe();
  WriteExe(exe, TFileVersionNumbers{1, 0, 0, 5});
  EXPECT_FALSE(NewerThanRegisteredVersion(exe));
  TRegExeInfo read;
  EXPECT_FALSE(ReadRegExeInfo(exe, read));
  EXPECT_FALSE(QFile::exists(RecordFile(exe)));

  const TRegExeInfo info = GetTRegExeInfo(exe);
  EXPECT_EQ(info.rFullFileName, QFileInfo(exe).absoluteFilePath());
  EXPECT_EQ(info.rVersion, "1.0.0.5");
  EXPECT_EQ((TFileVersionNumbers{info.rVerMajor, info.rVerMinor, info.rVerRelease, info.rVerBuild}),
            (TFileVersionNumbers{1, 0, 0, 5}));
  EXPECT_LT(std::abs(DaysToDateTime(info.rLastRunTime).secsTo(QDateTime::currentDateTimeUtc())), 600);

  ASSERT_TRUE(WriteRegExeInfo(exe, info));
  QSettings raw(RecordFile(exe), QSettings::IniFormat);
  QStringList keys = raw.allKeys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"rAuthor", "rAuthorEmail", "rAuthorWeb", "rFullFileName", "rLastRunTime",
                               "rVerBuild", "rVerMajor", "rVerMinor", "rVerRelease", "rVersion"}));
  ASSERT_TRUE(ReadRegExeInfo(exe, read));
  EXPECT_EQ(read, info);                          // the time comes back exactly
  EXPECT_FALSE(NewerThanRegisteredVersion(exe));  // the same version is not newer
}

// The registered version, then the version the program runs as.
TEST_F(ProgramRecord, NewerThanRegisteredComparesPartByPart) {
  struct Row {
    TFileVersionNumbers registered;
    std::optional<TFileVersionNumbers> running;
    bool newer;
  };
  const Row rows[] = {
      {{1, 0, 0, 5}, TFileVersionNumbers{1, 0, 1, 0}, true},
      {{1, 0, 0, 10}, TFileVersionNumbers{1, 0, 1, 0}, true},
      {{1, 0, 1, 0}, TFileVersionNumbers{1, 0, 0, 10}, false},
      {{2, 0, 0, 0}, TFileVersionNumbers{10, 0, 0, 0}, true},
      {{1, 0, 1, 0}, std::nullopt, false},  // the file lost its version
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(VersionText(r.registered) + " -> " + (r.running ? VersionText(*r.running) : "none"));
    const QString exe = NewExe();
    WriteExe(exe, r.registered);
    ASSERT_TRUE(WriteRegExeInfo(exe, GetTRegExeInfo(exe)));
    WriteExe(exe, r.running);
    EXPECT_EQ(NewerThanRegisteredVersion(exe), r.newer);
  }
}

TEST_F(ProgramRecord, OlderBuildReplacesTheRecordOnlyWithALaterTime) {
  const QString exe = NewExe();
  WriteExe(exe, TFileVersionNumbers{1, 0, 1, 0});
  TRegExeInfo registered = GetTRegExeInfo(exe);
  registered.rLastRunTime = 45000.5;
  ASSERT_TRUE(WriteRegExeInfo(exe, registered));

  WriteExe(exe, TFileVersionNumbers{1, 0, 0, 10});  // one number smaller: an older build
  TRegExeInfo older = GetTRegExeInfo(exe);
  older.rLastRunTime = 45000.25;
  EXPECT_FALSE(WriteRegExeInfo(exe, older));
  TRegExeInfo read;
  ASSERT_TRUE(ReadRegExeInfo(exe, read));
  EXPECT_EQ(read, registered);  // untouched

  older.rLastRunTime = 45000.5;  // the same time is not earlier
  older.rVerMajor = 9;           // the numbers written are the file's own
  EXPECT_TRUE(WriteRegExeInfo(exe, older));
  ASSERT_TRUE(ReadRegExeInfo(exe, read));
  EXPECT_EQ(read.rVersion, "1.0.0.10");
  EXPECT_EQ((TFileVersionNumbers{read.rVerMajor, read.rVerMinor, read.rVerRelease, read.rVerBuild}),
            (TFileVersionNumbers{1, 0, 0, 10}));

  // With the current clock an older build always gets through; a newer build needs no later time.
  WriteExe(exe, TFileVersionNumbers{1, 0, 0, 9});
  EXPECT_TRUE(WriteRegExeInfo(exe, GetTRegExeInfo(exe)));
  WriteExe(exe, TFileVersionNumbers{1, 0, 0, 11});
  TRegExeInfo stale = GetTRegExeInfo(exe);
  stale.rLastRunTime = 1.0;
  EXPECT_TRUE(WriteRegExeInfo(exe, stale));
  ASSERT_TRUE(ReadRegExeInfo(exe, read));
  EXPECT_EQ(read.rVersion, "1.0.0.11");
}

TEST_F(ProgramRecord, MissingOrUnversionedFiles) {
  const QString missing = NewExe();
  EXPECT_FALSE(WriteRegExeInfo(missing, GetTRegExeInfo(missing)));
  EXPECT_FALSE(NewerThanRegisteredVersion(missing));
  EXPECT_FALSE(QFile::exists(RecordFile(missing)));

  // A file without a version is recorded with "" and zeros.
  const QString plain = NewExe();
  WriteExe(plain, std::nullopt);
  const TRegExeInfo info = GetTRegExeInfo(plain);
  EXPECT_EQ(info.rVersion, "");
  EXPECT_EQ((TFileVersionNumbers{info.rVerMajor, info.rVerMinor, info.rVerRelease, info.rVerBuild}),
            TFileVersionNumbers{});
  EXPECT_TRUE(WriteRegExeInfo(plain, info));
  EXPECT_FALSE(NewerThanRegisteredVersion(plain));
}

TEST(ProgramRecordTime, DaysSince18991230) {
  EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc())), 0.0);
  EXPECT_EQ(DateTimeToDays(QDateTime(QDate(1970, 1, 1), QTime(6, 0), QTimeZone::utc())), 25569.25);
  const QDateTime t(QDate(2024, 6, 11), QTime(13, 45, 30, 123), QTimeZone::utc());
  EXPECT_EQ(DaysToDateTime(DateTimeToDays(t)), t);
}
