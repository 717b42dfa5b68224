// The alarm sound player against a real PulseAudio server (a private one with a null sink, started
// by this program's main): the clip really comes out of the sink, and the alarm decision of the
// frame pipeline, run at a camera's frame rate over continuous motion, restarts the clip within a
// frame of each end for a minute and more, while the UI thread never stalls.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PulseServer.h"
#include "SoundPipelineHost.h"
#include "app/AlarmSound.h"
#include "pipeline/MotionPipeline.h"

namespace {

constexpr int kFrameMs = 33;  // about 30 frames a second
// What a restart may take beyond one frame: the request's trip through the thread pool and the
// event loop.
constexpr int64_t kRestartSlackMs = 100;
// Non-silent: the clips are loud alarm sounds; silence is exactly 0.
constexpr double kRmsFloor = 300.0;

#define REQUIRE_PULSE_SERVER()                                                                          \
  do {                                                                                                  \
    if (!TPulseServer::Shared().Running())                                                              \
      GTEST_FAIL() << "no private PulseAudio server: " << TPulseServer::Shared().Error().toStdString(); \
  } while (false)

struct PulseSoundFixture {
  QTemporaryDir docs;
  TAlarmSound sound;
  QSignalSpy unavailable{&sound, &TAlarmSound::soundUnavailable};

  PulseSoundFixture() { sound.SetDocumentsFolder(docs.path()); }

  // Chooses clip i and waits (bounded) until it is decoded and its preview has started.
  ::testing::AssertionResult Select(int i) {
    const uint64_t starts = sound.Stats().starts;
    sound.SelectAlarmSound(nullptr, i);
    if (!QTest::qWaitFor([&] { return sound.Decoded() && sound.Stats().starts > starts; }, 10000))
      return ::testing::AssertionFailure()
             << "clip " << i << " not decoded and started: decoded " << sound.Stats().decodes << ", failed "
             << sound.Stats().decodeFailures << ", starts " << sound.Stats().starts << ", on run thread "
             << sound.FOnRunThread;
    return ::testing::AssertionSuccess();
  }
};

// What the alarm loop saw in one stretch of frames.
struct TRun {
  std::vector<int64_t> starts;  // ms since the loop began, from clipStarted
  std::vector<int64_t> ends;    // ms, from clipEnded
  int64_t maxHeartbeatGapMs = 0;
  int64_t lengthMs = 0;
};

// The alarm decision of the frame pipeline wired to the player as the main window wires them, and a
// timer standing in for the camera: every frame over the threshold goes through the decision.
class AlarmLoop {
 public:
  explicit AlarmLoop(TAlarmSound& sound) : sound_(sound), host_(sound) {
    pipeline_.SetThreshold(100.0f);
    clock_.start();
    QObject::connect(&sound_, &TAlarmSound::clipStarted, &context_,
                     [this] { run_.starts.push_back(clock_.elapsed()); });
    QObject::connect(&sound_, &TAlarmSound::clipEnded, &context_,
                     [this] { run_.ends.push_back(clock_.elapsed()); });
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(kFrameMs);
    QObject::connect(&frames_, &QTimer::timeout, &context_, [this] { pipeline_.SetDifferPixels(5000); });
    heartbeat_.setTimerType(Qt::PreciseTimer);
    heartbeat_.setInterval(50);
    QObject::connect(&heartbeat_, &QTimer::timeout, &context_, [this] { Beat(); });
  }

  TMotionPipeline& Pipeline() { return pipeline_; }
  // Milliseconds since the current Run began.
  int64_t Elapsed() const { return clock_.elapsed() - begin_; }
  int Requests() const { return host_.Requests(); }

  // Runs frames of continuous motion for `ms` of real time and returns what happened meanwhile.
  TRun Run(int ms) {
    run_ = TRun();
    begin_ = clock_.elapsed();
    const int64_t begin = begin_;
    lastBeat_ = begin;
    frames_.start();
    heartbeat_.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    frames_.stop();
    heartbeat_.stop();
    Beat();
    for (int64_t& t : run_.starts)
      t -= begin;
    for (int64_t& t : run_.ends)
      t -= begin;
    run_.lengthMs = clock_.elapsed() - begin;
    return run_;
  }

 private:
  void Beat() {
    const int64_t now = clock_.elapsed();
    run_.maxHeartbeatGapMs = std::max(run_.maxHeartbeatGapMs, now - lastBeat_);
    lastBeat_ = now;
  }

  TAlarmSound& sound_;
  TSoundPipelineHost host_;
  TMotionPipeline& pipeline_ = host_.Pipeline();
  QObject context_;
  QTimer frames_;
  QTimer heartbeat_;
  QElapsedTimer clock_;
  int64_t begin_ = 0;
  int64_t lastBeat_ = 0;
  TRun run_;
};

// Checks one stretch of continuous motion over a clip of `duration` ms: every start after the
// first follows the end of the clip before it within a frame (plus slack), no clip is restarted
// before its end, the number of starts is what the stretch's length allows, and the UI thread
// never stalled.
void ExpectBackToBack(const TRun& run, int64_t duration, const char* stretch, bool fromIdle = true) {
  SCOPED_TRACE(stretch);
  SCOPED_TRACE(::testing::Message() << run.starts.size() << " starts, " << run.ends.size() << " ends in "
                                    << run.lengthMs << " ms, clip " << duration << " ms");
  ASSERT_GE(run.starts.size(), 2u);
  // From idle, the first start comes within a frame or two of the stretch's beginning; a stretch
  // that goes on from the one before has the clip started then still to end.
  const int64_t firstLimit =
      fromIdle ? 2 * kFrameMs + kRestartSlackMs : duration + kFrameMs + kRestartSlackMs;
  EXPECT_LE(run.starts.front(), firstLimit);
  for (size_t i = 1; i < run.starts.size(); ++i) {
    const int64_t gap = run.starts[i] - run.starts[i - 1];
    EXPECT_GE(gap, duration) << "start " << i << " cut the clip before it short";
    EXPECT_LE(gap, duration + kFrameMs + kRestartSlackMs) << "start " << i << " came late";
  }
  // Each start after the first has the end of the clip before it just ahead of it. An end in the
  // very millisecond of a start belongs to the clip before that start: a request that finds the
  // clip run out tells its end and restarts it at once.
  size_t endIndex = 0;
  for (size_t i = 1; i < run.starts.size(); ++i) {
    while (endIndex < run.ends.size() && run.ends[endIndex] <= run.starts[i - 1])
      ++endIndex;
    ASSERT_LT(endIndex, run.ends.size()) << "no end before start " << i;
    const int64_t wait = run.starts[i] - run.ends[endIndex];
    EXPECT_GE(wait, 0) << "start " << i;
    EXPECT_LE(wait, kFrameMs + kRestartSlackMs) << "start " << i;
  }
  // Starts follow one another every clip plus at most a frame and the slack.
  const double length = static_cast<double>(run.lengthMs - (fromIdle ? 0 : run.starts.front()));
  EXPECT_GE(static_cast<double>(run.starts.size()),
            length / static_cast<double>(duration + kFrameMs + kRestartSlackMs));
  EXPECT_LE(static_cast<double>(run.starts.size()), length / static_cast<double>(duration) + 1);
  EXPECT_LT(run.maxHeartbeatGapMs, 1000) << "the UI thread stalled";
}

}  // namespace

TEST(AlarmSoundOnPulse, TheServerIsTheOutputAndAPreviewReallySounds) {
  REQUIRE_PULSE_SERVER();
  PulseSoundFixture f;
  EXPECT_TRUE(f.sound.SoundAvailable());

  TPulseRecorder recorder(TPulseServer::Shared());
  ASSERT_TRUE(recorder.Start()) << recorder.Error().toStdString();
  QTest::qWait(300);  // silence before the preview
  ASSERT_TRUE(f.Select(3));
  const int64_t duration = f.sound.Duration();
  EXPECT_GT(duration, 1500);
  QTest::qWait(static_cast<int>(duration) + 500);
  // Stopped: silence again.
  f.sound.StopAlarmSound();
  QTest::qWait(800);
  recorder.Stop();

  EXPECT_EQ(f.sound.Stats().sinkStarts, 1u);
  EXPECT_EQ(f.sound.Stats().sinkFailures, 0u);
  EXPECT_EQ(f.sound.Stats().sinkDrains, 1u);
  EXPECT_EQ(f.sound.Stats().ends, 1u);
  EXPECT_EQ(f.unavailable.size(), 0);

  const std::vector<double> rms = recorder.WindowRms(100);
  // Silent before the clip, loud for most of the clip's length, silent at the end.
  const auto loud = std::count_if(rms.begin(), rms.end(), [](double r) { return r > kRmsFloor; });
  EXPECT_GE(loud, duration / 100 - 4);
  EXPECT_LE(loud, duration / 100 + 4);
  EXPECT_LT(rms.front(), kRmsFloor);
  EXPECT_LT(rms.back(), kRmsFloor);
}

TEST(AlarmSoundOnPulse, ContinuousMotionRestartsTheClipWithinAFrameOfEachEnd) {
  REQUIRE_PULSE_SERVER();
  PulseSoundFixture f;
  ASSERT_TRUE(f.Select(4));
  f.sound.StopAlarmSound();
  const int64_t duration = f.sound.Duration();
  ASSERT_GT(duration, 1000);

  AlarmLoop loop(f.sound);
  TMotionPipeline& pipeline = loop.Pipeline();
  pipeline.SetAlarmOn(true);

  // A minute of motion, the sound recorded for a part of it.
  TPulseRecorder recorder(TPulseServer::Shared());
  ASSERT_TRUE(recorder.Start()) << recorder.Error().toStdString();
  const TAlarmSoundStats before = f.sound.Stats();
  const TRun first = loop.Run(60000);
  recorder.Stop();
  ExpectBackToBack(first, duration, "a minute of motion");
  const TAlarmSoundStats after = f.sound.Stats();
  // The audio side started (or rewound) the stream for every start, and nothing failed.
  EXPECT_EQ(after.sinkStarts - before.sinkStarts, first.starts.size());
  EXPECT_EQ(after.sinkFailures, 0u);
  EXPECT_EQ(f.unavailable.size(), 0);

  // What came out of the sink: sound in (nearly) every second.
  const std::vector<double> rms = recorder.WindowRms(1000);
  ASSERT_GE(rms.size(), 50u);
  const auto loud = std::count_if(rms.begin(), rms.end(), [](double r) { return r > kRmsFloor; });
  EXPECT_GE(static_cast<double>(loud), 0.9 * static_cast<double>(rms.size()));

  // Disarmed: stopped at once, rewound, and nothing starts; armed again: it goes on as before.
  pipeline.SetAlarmOn(false);
  EXPECT_EQ(f.sound.Position(), 0);
  const TRun disarmed = loop.Run(1000);
  EXPECT_TRUE(disarmed.starts.empty());
  pipeline.SetAlarmOn(true);
  ExpectBackToBack(loop.Run(12000), duration, "armed again");

  // Another clip chosen while the alarm rings: it takes over within a few frames of its decoding.
  int64_t selectedAt = -1;
  QTimer::singleShot(500, [&] {
    selectedAt = loop.Elapsed();
    f.sound.SelectAlarmSound(nullptr, 0);
  });
  TRun other = loop.Run(12000);
  ASSERT_GE(selectedAt, 0);
  const int64_t otherDuration = f.sound.Duration();
  EXPECT_NE(otherDuration, duration);
  // The stretch is judged from the first start of the new clip on.
  std::erase_if(other.starts, [&](int64_t t) { return t < selectedAt; });
  ASSERT_GE(other.starts.size(), 2u);
  const int64_t firstStart = other.starts.front();
  EXPECT_LT(firstStart - selectedAt, 2000) << "the new clip took long to start";
  for (int64_t& t : other.starts)
    t -= firstStart;
  for (int64_t& t : other.ends)
    t -= firstStart;
  std::erase_if(other.ends, [](int64_t t) { return t < 0; });
  other.lengthMs -= firstStart;
  ExpectBackToBack(other, otherDuration, "another clip");
  EXPECT_EQ(f.sound.Stats().sinkFailures, 0u);
  f.sound.StopAlarmSound();
}

// The sound server going away while the alarm rings: said once, the window does not freeze, and
// the alarm cycle goes on by our clock (each start tries a new sink). Defined last because it ends
// the program's server; run alone (as ctest does), it leaves nothing behind.
TEST(AlarmSoundOnPulse, LosingTheServerMidAlarmIsSaidOnceAndTheCycleGoesOn) {
  REQUIRE_PULSE_SERVER();
  PulseSoundFixture f;
  ASSERT_TRUE(f.Select(4));
  f.sound.StopAlarmSound();
  const int64_t duration = f.sound.Duration();

  AlarmLoop loop(f.sound);
  loop.Pipeline().SetAlarmOn(true);
  ExpectBackToBack(loop.Run(3000), duration, "with the server");
  EXPECT_EQ(f.unavailable.size(), 0);
  EXPECT_EQ(f.sound.Stats().sinkFailures, 0u);

  QTimer::singleShot(300, [] { TPulseServer::Shared().Stop(); });
  ExpectBackToBack(loop.Run(8000), duration, "after the server went", false);
  EXPECT_FALSE(f.sound.SoundAvailable());
  EXPECT_EQ(f.unavailable.size(), 1);
  EXPECT_GE(f.sound.Stats().sinkFailures, 1u);
  f.sound.StopAlarmSound();
}
