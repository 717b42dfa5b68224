// The whole window against a real PulseAudio server, armed over continuous motion for three
// minutes: the UI thread never stalls, frames keep coming, the clip is restarted within a frame of
// each end (also after disarming and arming again and after choosing another voice), and SIGTERM
// closes the window the normal way. This is the run in which the window used to freeze (asking the
// media framework for the player's position on every frame while its sink started).
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "FindChild.h"
#include "PulseServer.h"
#include "app/AlarmSound.h"
#include "app/MainForm.h"
#include "app/StopSignals.h"
#include "camera/QxCameraManager.h"

namespace {

constexpr int kFrameMs = 33;
// A restart may take one frame plus the request's trip through the thread pool and the event loop.
constexpr int64_t kRestartBoundMs = kFrameMs + 150;

// A camera that delivers from a thread of its own at about 30 frames a second, every frame another
// colour: every pixel changes every frame.
class TFlickerCamera : public TFakeCamera {
 public:
  ~TFlickerCamera() override { StopThread(); }
  void StartThread() {
    running_ = true;
    thread_ = std::thread([this] {
      uint32_t n = 0;
      while (running_) {
        sampleColor = (++n % 2) ? 0xFF202020u : 0xFFE0E0E0u;
        Raise();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
      }
      stopped_ = true;
    });
  }
  // A delivery waits for the UI thread: the caller keeps running its events until Stopped().
  void RequestStop() { running_ = false; }
  bool Stopped() const { return stopped_; }
  void StopThread() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace

TEST(WindowWithSound, ArmedOverContinuousMotionForThreeMinutes) {
  if (!TPulseServer::Shared().Running())
    GTEST_FAIL() << "no private PulseAudio server: " << TPulseServer::Shared().Error().toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TQxCameraManager manager;
  manager.ResponsiveWait = [](uint32_t) {};

  auto camera = std::make_unique<TFlickerCamera>();
  TFlickerCamera* flicker = camera.get();
  flicker->settings = {{320, 240, 30}};
  TMainFormSetup setup;
  setup.CameraComponent = std::move(camera);
  setup.CameraManager = &manager;
  setup.SettingsFile = dir.filePath(QStringLiteral("QxVovoriRerur.ini"));
  setup.ExecutablePath = QStringLiteral("/opt/qx/QxVovoriRerur");
  setup.Toast = [](const QString&, uint32_t) {};
  setup.ListDialog = [](const QString&, const QStringList&, TSetIntegerProc) { return -1; };
  setup.ColorDialog = [](const QString&, TAlphaColor&, TGetColorProc) { return false; };
  setup.ConfigureAlarmSound = [&dir](TAlarmSound& sound) {
    sound.SetDocumentsFolder(dir.filePath(QStringLiteral("docs")));
  };
  setup.SidePanelAnimationMs = 20;
  setup.LogStream = nullptr;

  TMainForm form(std::move(setup));
  TStopSignals stop;
  ASSERT_TRUE(stop.Installed());
  QObject::connect(&stop, &TStopSignals::stopRequested, &form, [&form](int) { form.close(); });
  form.show();
  TAlarmSound* sound = form.AlarmSound();
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sound->Duration() > 0; }, 10000)) << "the clip was not decoded";
  const int64_t clipMs = sound->Duration();

  // Clip starts and ends, and the moments the alarm was disarmed or the voice changed.
  QElapsedTimer clock;
  clock.start();
  std::vector<int64_t> starts, ends, breaks;
  QObject::connect(sound, &TAlarmSound::clipStarted, [&] { starts.push_back(clock.elapsed()); });
  QObject::connect(sound, &TAlarmSound::clipEnded, [&] { ends.push_back(clock.elapsed()); });

  // The UI thread's heartbeat; a watchdog thread ends the program if it stops for good, so that a
  // deadlock fails this test instead of hanging the run.
  std::atomic<int64_t> lastBeat{0};
  int64_t maxBeatGapMs = 0;
  QTimer beat;
  beat.setInterval(20);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const int64_t now = clock.elapsed();
    maxBeatGapMs = std::max(maxBeatGapMs, now - lastBeat.load());
    lastBeat = now;
  });
  beat.start();
  std::atomic<bool> watching{true};
  struct TJoin {
    std::atomic<bool>& flag;
    std::thread thread;
    ~TJoin() {
      flag = false;
      if (thread.joinable()) thread.join();
    }
  } watchdog{watching, std::thread([&] {
               while (watching) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 if (watching && clock.elapsed() - lastBeat.load() > 20000) {
                   std::fprintf(stderr, "the UI thread has not run for 20 s: deadlock\n");
                   std::abort();
                 }
               }
             })};

  Find<QSlider>(form, "tkbarAlarm")->setValue(100);
  Find<QToolButton>(form, "sbAlarm")->click();
  ASSERT_TRUE(form.AlarmOn());
  flicker->StartThread();

  std::vector<uint64_t> framesEvery10s;
  auto runUntil = [&](int64_t ms) {
    while (clock.elapsed() < ms) {
      QTest::qWait(10000 - static_cast<int>(clock.elapsed() % 10000));
      framesEvery10s.push_back(form.FramesShown());
    }
  };

  runUntil(60000);
  breaks.push_back(clock.elapsed());
  Find<QToolButton>(form, "sbAlarm")->click();  // disarm: the clip stops
  EXPECT_FALSE(form.AlarmOn());
  QTest::qWait(1000);
  Find<QToolButton>(form, "sbAlarm")->click();  // arm again
  ASSERT_TRUE(form.AlarmOn());
  runUntil(120000);
  breaks.push_back(clock.elapsed());
  sound->SelectAlarmSound(nullptr, 4);  // another voice, as the voice list does on OK
  runUntil(180000);

  flicker->RequestStop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flicker->Stopped(); }, 5000));
  flicker->StopThread();
  const int64_t endedAt = clock.elapsed();

  EXPECT_LT(maxBeatGapMs, 1000) << "the UI thread stalled";
  for (size_t i = 1; i < framesEvery10s.size(); ++i)
    EXPECT_GT(framesEvery10s[i] - framesEvery10s[i - 1], 100u)
        << "frames stopped coming before " << i * 10 << " s";

  // Every end is followed by the next start within a frame, except across a disarm or a change of
  // voice and at the very end of the run.
  int checked = 0;
  int64_t longestRestartMs = 0;
  for (const int64_t end : ends) {
    const auto next = std::lower_bound(starts.begin(), starts.end(), end);
    if (next == starts.end()) {
      EXPECT_GT(end + kRestartBoundMs, endedAt - 2000)
          << "the clip ended at " << end << " ms and never restarted";
      continue;
    }
    const bool acrossBreak =
        std::any_of(breaks.begin(), breaks.end(), [&](int64_t b) { return b >= end - clipMs && b <= *next; });
    if (acrossBreak) continue;
    EXPECT_LE(*next - end, kRestartBoundMs) << "restart after the end at " << end << " ms";
    longestRestartMs = std::max(longestRestartMs, *next - end);
    ++checked;
  }
  std::printf("clip %lld ms: %zu starts, %zu ends, longest restart %lld ms, longest UI pause %lld ms\n",
              static_cast<long long>(clipMs), starts.size(), ends.size(),
              static_cast<long long>(longestRestartMs), static_cast<long long>(maxBeatGapMs));
  // Armed all the time but for a second: the clip ran back to back.
  EXPECT_GE(static_cast<double>(starts.size()), 0.85 * 179000.0 / static_cast<double>(clipMs))
      << starts.size() << " starts of a " << clipMs << " ms clip";
  EXPECT_GE(checked, static_cast<int>(0.8 * 179000.0 / static_cast<double>(clipMs)));
  EXPECT_EQ(sound->Stats().sinkFailures, 0u);

  // SIGTERM closes the window the normal way.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.FormDestroyed(); }, 5000))
      << "SIGTERM did not close the window";
}
