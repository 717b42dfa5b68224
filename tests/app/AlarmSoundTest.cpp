#include "app/AlarmSound.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <set>

#include "SoundPipelineHost.h"
#include "pipeline/MotionPipeline.h"

namespace {

QString ClipName(int i) {
  return QString::fromLatin1(AlarmSoundNames[static_cast<size_t>(i)]);
}

QByteArray ResourceBytes(int i) {
  QFile f(TAlarmSound::ResourcePath(ClipName(i)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A player writing into a temporary folder in place of the documents folder: Qt's test mode
// redirects the data, config and cache folders but not Documents. These tests run without a sound
// server (the player keeps time all the same); tests/sound runs it against a real one.
struct SoundFixture {
  QTemporaryDir docs;
  TAlarmSound sound;

  SoundFixture() { sound.SetDocumentsFolder(docs.path()); }

  QString Docs() const { return docs.path() + QLatin1Char('/'); }
  QString ClipFile(int i) const { return Docs() + ClipName(i) + QStringLiteral(".mp3"); }

  // Waits (bounded) until the pending play request has been carried out on this thread.
  bool RequestCarriedOut() {
    return QTest::qWaitFor([this] { return !sound.FOnRunThread; }, 5000);
  }
  bool Loaded() {
    return QTest::qWaitFor([this] { return sound.Decoded(); }, 5000);
  }
  // Waits until the clip has been decoded, started and played a little way into it.
  ::testing::AssertionResult Advancing() {
    if (QTest::qWaitFor([&] { return sound.Position() > 50 && sound.Position() < sound.Duration(); }, 5000))
      return ::testing::AssertionSuccess();
    const TAlarmSoundStats& s = sound.Stats();
    return ::testing::AssertionFailure()
           << "position " << sound.Position() << ", duration " << sound.Duration() << ", decodes "
           << s.decodes << ", decode failures " << s.decodeFailures << ", starts " << s.starts;
  }
};

}  // namespace

TEST(AlarmSound, SevenDistinctBuiltInClipsOfTwelveToFiftyOneKilobytes) {
  std::set<QByteArray> distinct;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(ClipName(i), QStringLiteral("MP3Alarm0%1").arg(i));
    const QByteArray bytes = ResourceBytes(i);
    EXPECT_GE(bytes.size(), 12 * 1024) << i;
    EXPECT_LE(bytes.size(), 51 * 1024) << i;
    // An MPEG audio frame header (11 set sync bits) or an ID3 tag in front of one.
    ASSERT_GE(bytes.size(), 2) << i;
    const bool frameSync =
        static_cast<uint8_t>(bytes[0]) == 0xFF && (static_cast<uint8_t>(bytes[1]) & 0xE0) == 0xE0;
    EXPECT_TRUE(frameSync || bytes.startsWith("ID3")) << i;
    distinct.insert(bytes);
  }
  EXPECT_EQ(distinct.size(), 7u);
}

TEST(AlarmSound, SelectionClampsWritesTheClipLoadsItAndRequestsAPreview) {
  SoundFixture f;
  struct Case {
    int32_t value;
    int32_t clip;
  };
  const Case cases[] = {{9, 6}, {7, 6}, {6, 6}, {3, 3}, {0, 0}, {-1, 0}, {-3, 0}};
  for (const Case& c : cases) {
    f.sound.SelectAlarmSound(nullptr, c.value);
    EXPECT_EQ(f.sound.FSoundID, c.clip) << c.value;
    EXPECT_EQ(f.sound.FMP3FilePath, f.Docs()) << c.value;
    EXPECT_EQ(f.sound.FMP3FileName, ClipName(c.clip) + QStringLiteral(".mp3")) << c.value;
    EXPECT_EQ(FileBytes(f.ClipFile(c.clip)), ResourceBytes(c.clip)) << c.value;
    EXPECT_EQ(f.sound.FileName(), f.ClipFile(c.clip)) << c.value;
    // The preview is requested at once and carried out only when this thread runs its events.
    EXPECT_TRUE(f.sound.FOnRunThread) << c.value;
    ASSERT_TRUE(f.RequestCarriedOut()) << c.value;
  }
  EXPECT_EQ(QDir(f.docs.path()).entryList(QDir::Files).size(), 3);

  ASSERT_TRUE(f.Loaded());
  EXPECT_TRUE(f.Advancing());
  f.sound.StopAlarmSound();
}

TEST(AlarmSound, TheDefaultFolderIsTheUsersDocumentsFolder) {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_FALSE(docs.isEmpty());
  EXPECT_EQ(TAlarmSound::StandardDocumentsFolder(), docs + QLatin1Char('/'));
  EXPECT_EQ(TAlarmSound::ResourcePath(QStringLiteral("MP3Alarm03")), QStringLiteral(":/sounds/MP3Alarm03"));
}

TEST(AlarmSound, ExtractingCreatesOneFolderLevelAndRefusesWhatItCannotWrite) {
  SoundFixture f;
  const QString fresh = f.docs.path() + QStringLiteral("/fresh");  // no trailing "/"
  EXPECT_TRUE(f.sound.ExtractResourceToFile(ClipName(5), fresh, QStringLiteral("clip.mp3")));
  EXPECT_EQ(FileBytes(fresh + QStringLiteral("/clip.mp3")), ResourceBytes(5));

  const QString deep = f.docs.path() + QStringLiteral("/a/b/");
  EXPECT_FALSE(f.sound.ExtractResourceToFile(ClipName(5), deep, QStringLiteral("clip.mp3")));
  EXPECT_FALSE(QFileInfo::exists(f.docs.path() + QStringLiteral("/a")));

  EXPECT_FALSE(
      f.sound.ExtractResourceToFile(QStringLiteral("NoSuchClip"), f.Docs(), QStringLiteral("x.mp3")));
  EXPECT_FALSE(QFileInfo::exists(f.Docs() + QStringLiteral("x.mp3")));
  EXPECT_FALSE(f.sound.ExtractResourceToFile(ClipName(5), QString(), QStringLiteral("x.mp3")));
}

TEST(AlarmSound, ReselectingTheLoadedClipRewritesItAndDecodesItAgain) {
  SoundFixture f;
  f.sound.SelectAlarmSound(nullptr, 2);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());
  const int64_t duration = f.sound.Duration();

  // Damage the file behind the player's back while it plays; choosing the clip again must put it
  // right, and the clip plays again from its start.
  {
    QFile damaged(f.ClipFile(2));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not an mp3");
  }
  const uint64_t decodes = f.sound.Stats().decodes;
  f.sound.SelectAlarmSound(nullptr, 2);
  EXPECT_EQ(FileBytes(f.ClipFile(2)), ResourceBytes(2));
  EXPECT_EQ(f.sound.FileName(), f.ClipFile(2));
  // Until the new decoding is done the clip reads as not loaded.
  EXPECT_EQ(f.sound.Duration(), 0);
  EXPECT_EQ(f.sound.Position(), 0);
  ASSERT_TRUE(f.RequestCarriedOut());
  EXPECT_TRUE(f.Advancing());
  EXPECT_EQ(f.sound.Stats().decodes, decodes + 1);
  EXPECT_EQ(f.sound.Duration(), duration);
  EXPECT_EQ(f.sound.Stats().decodeFailures, 0u);
  f.sound.StopAlarmSound();
}

TEST(AlarmSound, AFailedWriteKeepsAndPreviewsThePreviousClip) {
  SoundFixture f;
  f.sound.SetDocumentsFolder(f.docs.path() + QStringLiteral("/missing/deeper"));
  // Nothing loaded and nothing written: no preview.
  f.sound.SelectAlarmSound(nullptr, 4);
  EXPECT_EQ(f.sound.FSoundID, 4);
  EXPECT_TRUE(f.sound.FileName().isEmpty());
  EXPECT_FALSE(f.sound.FOnRunThread);

  f.sound.SetDocumentsFolder(f.docs.path());
  f.sound.SelectAlarmSound(nullptr, 1);
  ASSERT_TRUE(f.RequestCarriedOut());

  f.sound.SetDocumentsFolder(f.docs.path() + QStringLiteral("/missing/deeper"));
  f.sound.SelectAlarmSound(nullptr, 4);
  EXPECT_EQ(f.sound.FSoundID, 4);
  EXPECT_EQ(f.sound.FMP3FileName, QStringLiteral("MP3Alarm04.mp3"));
  EXPECT_EQ(f.sound.FileName(), f.ClipFile(1));
  EXPECT_TRUE(f.sound.FOnRunThread);
  ASSERT_TRUE(f.RequestCarriedOut());
  EXPECT_TRUE(f.Advancing());
  f.sound.StopAlarmSound();
}

TEST(AlarmSound, WithNoFileLoadedPlayingAndStoppingDoNothingAndTimesAreZero) {
  TAlarmSound sound;
  EXPECT_EQ(sound.Position(), 0);
  EXPECT_EQ(sound.Duration(), 0);
  sound.Thread_PlaySound();
  EXPECT_TRUE(sound.FOnRunThread);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sound.FOnRunThread; }, 5000));
  EXPECT_EQ(sound.Stats().starts, 0u);
  sound.StopAlarmSound();
  EXPECT_EQ(sound.Position(), 0);
  EXPECT_EQ(sound.Duration(), 0);
  EXPECT_TRUE(sound.FileName().isEmpty());
}

TEST(AlarmSound, ClearingUnloadsTheClipAndSilencesIt) {
  SoundFixture f;
  f.sound.SelectAlarmSound(nullptr, 3);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());

  f.sound.Clear();
  EXPECT_TRUE(f.sound.FileName().isEmpty());
  EXPECT_EQ(f.sound.Duration(), 0);
  EXPECT_EQ(f.sound.Position(), 0);
  // The file stays; only the player lets go of it.
  EXPECT_TRUE(QFileInfo::exists(f.ClipFile(3)));
  const uint64_t starts = f.sound.Stats().starts;
  f.sound.Thread_PlaySound();
  ASSERT_TRUE(f.RequestCarriedOut());
  EXPECT_EQ(f.sound.Stats().starts, starts);
  EXPECT_EQ(f.sound.Position(), 0);
}

// The position is our own clock: it follows real time from the start, holds at the duration
// once the clip has played out (counted as one end), and a new start begins it again.
TEST(AlarmSound, ThePositionRunsFromTheStartAndHoldsAtTheEnd) {
  SoundFixture f;
  QSignalSpy ended(&f.sound, &TAlarmSound::clipEnded);
  f.sound.SelectAlarmSound(nullptr, 4);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Loaded());
  const int64_t duration = f.sound.Duration();
  // The clip is about two seconds long (its MP3 frames hold 1152 samples at 44.1 kHz).
  EXPECT_GT(duration, 1500);
  EXPECT_LT(duration, 3000);

  QElapsedTimer waited;
  waited.start();
  f.sound.StopAlarmSound();
  f.sound.PlayAlarmSound();
  EXPECT_GE(f.sound.Position(), 1);
  QTest::qWait(300);
  const int64_t position = f.sound.Position();
  EXPECT_GE(position, 300);
  EXPECT_LE(position, waited.elapsed());
  EXPECT_EQ(ended.size(), 0);

  ASSERT_TRUE(ended.wait(static_cast<int>(duration) + 2000));
  EXPECT_EQ(f.sound.Position(), duration);
  QTest::qWait(200);
  EXPECT_EQ(f.sound.Position(), duration);
  EXPECT_EQ(ended.size(), 1);
  EXPECT_EQ(f.sound.Stats().ends, 1u);

  f.sound.PlayAlarmSound();
  EXPECT_LT(f.sound.Position(), 100);
  f.sound.StopAlarmSound();
  EXPECT_EQ(f.sound.Position(), 0);
  QTest::qWait(static_cast<int>(duration) + 200);
  // A stopped clip neither runs nor ends.
  EXPECT_EQ(f.sound.Position(), 0);
  EXPECT_EQ(ended.size(), 1);
}

// Requests made while the clip is still being decoded wait for it and start it once, together.
TEST(AlarmSound, RequestsDuringDecodingStartTheClipOnceWhenItIsReady) {
  SoundFixture f;
  QSignalSpy loaded(&f.sound, &TAlarmSound::clipLoaded);
  QSignalSpy started(&f.sound, &TAlarmSound::clipStarted);
  f.sound.SelectAlarmSound(nullptr, 5);
  for (int i = 0; i < 4; ++i)
    f.sound.Thread_PlaySound();
  EXPECT_EQ(f.sound.Position(), 0);
  ASSERT_TRUE(loaded.wait(5000));
  ASSERT_TRUE(f.RequestCarriedOut());
  QTest::qWait(200);
  EXPECT_EQ(started.size(), 1);
  EXPECT_GT(f.sound.Position(), 0);
  f.sound.StopAlarmSound();
}

TEST(AlarmSound, AFileThatIsNoSoundFailsToLoadAndSaysSo) {
  SoundFixture f;
  QSignalSpy failed(&f.sound, &TAlarmSound::clipLoadFailed);
  QSignalSpy said(&f.sound, &TAlarmSound::soundUnavailable);
  const QString junk = f.Docs() + QStringLiteral("junk.mp3");
  {
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  f.sound.Load(junk);
  EXPECT_EQ(f.sound.FileName(), junk);
  ASSERT_TRUE(failed.wait(5000));
  EXPECT_EQ(f.sound.Duration(), 0);
  EXPECT_FALSE(f.sound.SoundAvailable());
  EXPECT_EQ(said.size(), 1);
  f.sound.PlayAlarmSound();
  EXPECT_EQ(f.sound.Position(), 0);
  EXPECT_EQ(f.sound.Stats().decodeFailures, 1u);
}

TEST(AlarmSound, StopClearsTheRequestAndRewindsToZero) {
  SoundFixture f;
  f.sound.SelectAlarmSound(nullptr, 0);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());
  EXPECT_GT(f.sound.Position(), 0);
  EXPECT_LT(f.sound.Position(), f.sound.Duration());

  f.sound.Thread_PlaySound();
  EXPECT_TRUE(f.sound.FOnRunThread);
  f.sound.StopAlarmSound();
  EXPECT_FALSE(f.sound.FOnRunThread);
  EXPECT_EQ(f.sound.Position(), 0);
  // The request already under way still plays the clip from its start.
  EXPECT_TRUE(f.Advancing());
  f.sound.StopAlarmSound();
  EXPECT_EQ(f.sound.Position(), 0);
}

TEST(AlarmSound, TheVoiceListOffersTheSevenClipsAndOkChoosesOne) {
  SoundFixture f;
  QString caption;
  QStringList items;
  bool multi = true;
  bool hasClick = true;
  int32_t chosen = 5;
  f.sound.SetListDialog(
      [&](const QString& c, const QStringList& list, TSetIntegerProc ok, bool m, TSetIntegerProc click) {
        caption = c;
        items = list;
        multi = m;
        hasClick = static_cast<bool>(click);
        ok(nullptr, chosen);
        return chosen;
      });

  f.sound.Select_AlarmVoice();
  EXPECT_EQ(caption, QStringLiteral("Select Alarm Voice."));
  EXPECT_EQ(items, QStringList({"MP3Alarm00", "MP3Alarm01", "MP3Alarm02", "MP3Alarm03", "MP3Alarm04",
                                "MP3Alarm05", "MP3Alarm06"}));
  EXPECT_FALSE(multi);
  EXPECT_FALSE(hasClick);
  EXPECT_EQ(f.sound.FSoundID, 5);
  EXPECT_EQ(FileBytes(f.ClipFile(5)), ResourceBytes(5));
  ASSERT_TRUE(f.RequestCarriedOut());

  // OK without a chosen item passes -1: clip 0.
  chosen = -1;
  f.sound.Select_AlarmVoice();
  EXPECT_EQ(f.sound.FSoundID, 0);
  EXPECT_EQ(f.sound.FileName(), f.ClipFile(0));
  ASSERT_TRUE(f.RequestCarriedOut());
  f.sound.StopAlarmSound();
}

TEST(AlarmSound, AMissingOutputDeviceIsSaidOnceAndTheClipStillKeepsTime) {
  SoundFixture f;
  QSignalSpy said(&f.sound, &TAlarmSound::soundUnavailable);
  const bool device = !QMediaDevices::audioOutputs().isEmpty();
  EXPECT_EQ(f.sound.SoundAvailable(), device);

  for (int i = 0; i < 3; ++i) {
    f.sound.SelectAlarmSound(nullptr, i);
    ASSERT_TRUE(f.RequestCarriedOut());
  }
  ASSERT_TRUE(f.Advancing());
  EXPECT_EQ(said.size(), device ? 0 : 1);
  if (!device) {
    EXPECT_EQ(said.first().at(0).toString(), QStringLiteral("No sound output device: the alarm is silent."));
  }
  f.sound.StopAlarmSound();
}

// The alarm decision of the frame pipeline driving a real player over one of the clips, as the
// main window connects them.
TEST(AlarmSound, TheAlarmDecisionRestartsTheClipOnlyWhenIdleOrFinished) {
  SoundFixture f;
  f.sound.SelectAlarmSound(nullptr, 4);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Loaded());
  f.sound.StopAlarmSound();
  const int64_t duration = f.sound.Duration();
  ASSERT_GT(duration, 500);

  TSoundPipelineHost host(f.sound);
  TMotionPipeline& pipeline = host.Pipeline();
  pipeline.SetThreshold(100.0f);
  pipeline.SetAlarmOn(true);
  constexpr uint32_t kMotion = 5000;

  pipeline.SetDifferPixels(kMotion);  // the first comparison never alarms
  EXPECT_EQ(host.Requests(), 0);
  pipeline.SetDifferPixels(kMotion);  // idle: position 0
  EXPECT_EQ(host.Requests(), 1);
  ASSERT_TRUE(f.RequestCarriedOut());

  // Started: even before the player's clock has moved, the clip counts as playing.
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 1);

  // Frames over the threshold while the clip plays never restart it; once it has played to its
  // end, the next one does.
  QElapsedTimer waited;
  waited.start();
  int playingFrames = 0;
  while (f.sound.Position() < f.sound.Duration() && waited.elapsed() < duration + 3000) {
    QTest::qWait(100);
    const int64_t position = f.sound.Position();
    if (position <= 0 || position >= f.sound.Duration()) break;
    pipeline.SetDifferPixels(kMotion);
    ++playingFrames;
    EXPECT_EQ(host.Requests(), 1) << "restarted at " << position << " ms";
  }
  EXPECT_GT(playingFrames, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.sound.Position() >= f.sound.Duration(); },
                              static_cast<int>(duration) + 3000));
  EXPECT_EQ(f.sound.Position(), f.sound.Duration());
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 2);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 2);

  // Stopped (rewound to 0): the next frame over the threshold starts it again.
  f.sound.StopAlarmSound();
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 3);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());

  // A count at the threshold is no motion, even when idle.
  f.sound.StopAlarmSound();
  pipeline.SetDifferPixels(100);
  EXPECT_EQ(host.Requests(), 3);

  // Disarming stops and rewinds a playing clip, and nothing is requested while disarmed.
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 4);
  ASSERT_TRUE(f.RequestCarriedOut());
  ASSERT_TRUE(f.Advancing());
  pipeline.SetAlarmOn(false);
  EXPECT_FALSE(f.sound.FOnRunThread);
  EXPECT_EQ(f.sound.Position(), 0);
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 4);

  // Armed again (motion detection stayed on, so no frame is skipped): the clip starts.
  pipeline.SetAlarmOn(true);
  pipeline.SetDifferPixels(kMotion);
  EXPECT_EQ(host.Requests(), 5);
  ASSERT_TRUE(f.RequestCarriedOut());
  f.sound.StopAlarmSound();
}

// Requests still queued when the player goes away are dropped, and their tasks end.
TEST(AlarmSound, DestroyingThePlayerReleasesPendingRequests) {
  // Requests of earlier tests run first: the wait below is for this test's tasks.
  QTest::qWait(50);
  auto f = std::make_unique<SoundFixture>();
  f->sound.SelectAlarmSound(nullptr, 1);
  for (int i = 0; i < 5; ++i)
    f->sound.Thread_PlaySound();
  // Let the tasks queue their requests, without running them on this thread.
  QThread::msleep(100);
  f.reset();
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
}
