// Headless mode with --sound against a real PulseAudio server: the program, run as users run it,
// plays the alarm clip while the demo scene's visitor crosses, and prints ALARM exactly when the
// clip is (re)started: again at each end while motion lasts, never while the clip is playing.
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "PulseServer.h"
#include "app/AlarmSound.h"

TEST(HeadlessWithSound, AlarmLinesMarkEachStartOfTheClipWhileMotionLasts) {
  if (!TPulseServer::Shared().Running())
    GTEST_FAIL() << "no private PulseAudio server: " << TPulseServer::Shared().Error().toStdString();

  // The clip the program plays (clip 1, the default), to know how long one run of it lasts.
  QTemporaryDir docs;
  TAlarmSound clip;
  clip.SetDocumentsFolder(docs.path());
  clip.SelectAlarmSound(nullptr, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clip.Duration() > 0; }, 10000));
  clip.StopAlarmSound();
  const double clipFrames = static_cast<double>(clip.Duration()) * 30.0 / 1000.0;

  QTemporaryDir home;
  QProcessEnvironment env = TPulseServer::Shared().Env();
  env.insert(QStringLiteral("HOME"), home.path());  // the clip is written to the documents folder there
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(
      QCoreApplication::applicationDirPath() + QStringLiteral("/QxVovoriRerur"),
      {"--headless", "--sound", "--source", "demo", "--arm", "--threshold", "300", "--frames", "900"});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.waitForFinished(120000)) << "900 frames at 30 a second did not end";
  ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  const QString err = QString::fromUtf8(program.readAllStandardError());
  EXPECT_FALSE(err.contains(QStringLiteral("unavailable"))) << err.toStdString();

  // Frame lines "N : Fr : Dcount<TAB>T:t", each followed by "ALARM frame" when the clip was started.
  const QStringList lines =
      QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  static const QRegularExpression frameLine(QStringLiteral(": D(\\d+)\\t"));
  std::vector<uint32_t> counts;  // per frame, from 1
  std::vector<int> alarms;       // frame numbers
  for (const QString& line : lines) {
    if (line.startsWith(QStringLiteral("ALARM "))) {
      alarms.push_back(line.mid(6).toInt());
      EXPECT_EQ(alarms.back(), static_cast<int>(counts.size()));
    } else if (const auto m = frameLine.match(line); m.hasMatch()) {
      counts.push_back(m.captured(1).toUInt());
    }
  }
  ASSERT_EQ(counts.size(), 900u);
  const uint32_t threshold = 300;  // the visitor's crossings stay above it for 1.5 to 2 s
  const auto over = std::count_if(counts.begin(), counts.end(), [&](uint32_t c) { return c > threshold; });
  ASSERT_GT(over, 60) << "the visitor did not cross";
  ASSERT_FALSE(alarms.empty());

  // Never restarted while playing: consecutive starts are at least a clip apart.
  int longestSilence = 0;
  for (size_t i = 1; i < alarms.size(); ++i) {
    const int gap = alarms[i] - alarms[i - 1];
    EXPECT_GE(gap, clipFrames - 2) << "restarted while playing at frame " << alarms[i];
    // While motion lasted all along, the next start came within a frame or two of the end.
    const bool motionAllAlong = std::all_of(counts.begin() + alarms[i - 1], counts.begin() + alarms[i] - 1,
                                            [&](uint32_t c) { return c > threshold; });
    if (motionAllAlong) {
      EXPECT_LE(gap, clipFrames + 3) << "silent while motion lasted, before frame " << alarms[i];
      longestSilence = std::max(longestSilence, gap);
    }
  }
  std::printf(
      "%zu ALARM lines over %ld frames above the threshold; clip %.1f frames; longest gap between "
      "starts while motion lasted %d frames\n",
      alarms.size(), static_cast<long>(over), clipFrames, longestSilence);
}
