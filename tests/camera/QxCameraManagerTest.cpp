// The camera manager against a recording fake camera: default resolution, switching and its
// notices, the three setting lists and their appliers, and the hand-over of frames to the UI thread.
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeCamera.h"
#include "WaitUntil.h"
#include "camera/QxCameraManager.h"

namespace {

class QxCameraManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&mgr, &TQxCameraManager::notice, [this](const QString& msg) { notices << msg; });
    mgr.ResponsiveWait = [this](uint32_t ms) {
      EXPECT_EQ(ms, 30u);
      ++responsiveWaits;
      QCoreApplication::processEvents();
    };
    // A clock that runs 100 ms per reading, so a refused start times out at once.
    mgr.Tick = [this] { return fakeTick += 100; };
  }

  void Attach() {
    mgr.Initial(&cam, [this](QObject* sender, const QString& name, TCameraFrame& frame) {
      const TBitmap& bmp = frame.Bitmap();
      ++frames;
      lastSender = sender;
      lastName = name;
      lastWidth = bmp.Width();
      lastPixel = bmp.IsEmpty() ? 0 : *reinterpret_cast<const uint32_t*>(bmp.ScanLine(0));
      onMainThread = QThread::currentThread() == qApp->thread();
    });
    notices.clear();
    cam.ClearCalls();
  }

  TFakeCamera cam;
  TQxCameraManager mgr;
  QStringList notices;
  int responsiveWaits = 0;
  uint32_t fakeTick = 0;

  std::atomic<int> frames{0};
  QObject* lastSender = nullptr;
  QString lastName;
  int lastWidth = 0;
  uint32_t lastPixel = 0;
  bool onMainThread = false;
};

TEST_F(QxCameraManagerTest, InitialChoosesTheWidthNearestTo480AndStartsTheCamera) {
  struct TCase {
    std::vector<TVideoCaptureSetting> settings;
    TVideoCaptureSetting expected;
  };
  const TCase cases[] = {
      {{{320, 240, 30}, {640, 480, 30}, {1280, 720, 30}}, {320, 240, 30}},  // 160 each: the first wins
      {{{640, 480, 30}, {352, 288, 15}, {1920, 1080, 30}}, {352, 288, 15}},
      {{{1920, 1080, 30}, {1280, 720, 30}}, {1280, 720, 30}},
      {{}, {640, 480, 30}},  // nothing to choose: the setting stays
  };
  for (const TCase& c : cases) {
    TFakeCamera fake;
    fake.settings = c.settings;
    TQxCameraManager m;
    QStringList shown;
    QObject::connect(&m, &TQxCameraManager::notice, [&](const QString& msg) { shown << msg; });
    m.ResponsiveWait = nullptr;
    m.Initial(&fake, nullptr);
    EXPECT_EQ(fake.CaptureSetting(), c.expected) << c.settings.size();
    EXPECT_TRUE(fake.Active());
    EXPECT_TRUE(fake.HasSampleHandler());
    EXPECT_EQ(shown, QStringList{"Start Camera."});
    EXPECT_EQ(m.CameraImageWidth(), c.expected.Width);
    EXPECT_EQ(m.CameraImageHeight(), c.expected.Height);
    m.Finalize();
  }
}

TEST_F(QxCameraManagerTest, SelectDefaultResolutionSwitchesOffAroundTheChangeAndRestoresTheState) {
  Attach();
  cam.SetCaptureSetting({1280, 720, 30});
  cam.ClearCalls();
  mgr.SelectDefaultResolution();
  EXPECT_EQ(cam.Calls(),
            (std::vector<std::string>{"SetActive(0)", "SetCaptureSetting(320x240)", "SetActive(1)"}));
  EXPECT_TRUE(cam.Active());
  EXPECT_TRUE(cam.HasSampleHandler());
  EXPECT_EQ(responsiveWaits, 2);  // one from Initial, one now
  EXPECT_TRUE(notices.isEmpty());

  mgr.SetCameraActive(false);
  cam.ClearCalls();
  mgr.SelectDefaultResolution();
  EXPECT_EQ(cam.Calls(), (std::vector<std::string>{"SetCaptureSetting(320x240)"}));
  EXPECT_FALSE(cam.Active());
}

TEST_F(QxCameraManagerTest, CameraActiveNoticesTheStateReached) {
  Attach();
  mgr.SetCameraActive(false);
  EXPECT_FALSE(mgr.CameraActive());
  mgr.SetCameraActive(true);
  EXPECT_TRUE(mgr.CameraActive());
  mgr.SetCameraActive(true);  // no change: still confirmed
  EXPECT_EQ(notices, (QStringList{"Stop Camera.", "Start Camera.", "Start Camera."}));

  // A camera that does not start within the switch timeout: the notice says it is off.
  mgr.SetCameraActive(false);
  cam.refuseStart = true;
  notices.clear();
  const uint32_t before = fakeTick;
  mgr.SetCameraActive(true);
  EXPECT_FALSE(mgr.CameraActive());
  EXPECT_EQ(notices, QStringList{"Stop Camera."});
  EXPECT_GE(fakeTick - before, mgr.SwitchTimeoutMs);  // it waited the whole timeout
  EXPECT_TRUE(cam.HasSampleHandler());                // and re-attached afterwards
}

TEST_F(QxCameraManagerTest, SwitchSideAlternatesFrontAndBackAndNoticesTheKind) {
  Attach();
  const struct {
    TCameraKind from, to;
    const char* notice;
  } cases[] = {
      {TCameraKind::Default, TCameraKind::FrontCamera, "FrontCamera"},
      {TCameraKind::FrontCamera, TCameraKind::BackCamera, "BackCamera"},
      {TCameraKind::BackCamera, TCameraKind::FrontCamera, "FrontCamera"},
  };
  for (const auto& c : cases) {
    cam.SetKind(c.from);
    cam.ClearCalls();
    notices.clear();
    mgr.SwitchSide();
    EXPECT_EQ(cam.Kind(), c.to);
    EXPECT_EQ(notices, QStringList{c.notice});
    // The camera stays on.
    EXPECT_EQ(cam.Calls(), std::vector<std::string>{std::string("SetKind(") + CameraKindName(c.to) + ")"});
  }
}

TEST_F(QxCameraManagerTest, ResolutionListIsReadWithTheCameraOffAndAChoiceIsNoticed) {
  cam.settings = {{320, 240, 29.97}, {640, 480, 12.5}, {800, 600, 13.5}, {1280, 720, 7.5}};
  Attach();
  EXPECT_EQ(TQxCameraManager::ResolutionCaption(), "Select Camera Resolution.");
  const bool wasActive = mgr.SuspendForChoice();
  EXPECT_TRUE(wasActive);
  EXPECT_FALSE(cam.Active());  // off while the user chooses
  // Frame rates rounded to the nearest, halves to even.
  EXPECT_EQ(mgr.ResolutionItems(),
            (QStringList{"320x240x30 fps", "640x480x12 fps", "800x600x14 fps", "1280x720x8 fps"}));
  mgr.OnResolutionSelected(nullptr, 2);
  EXPECT_FALSE(cam.Active());  // still off: the choice is made inside the suspension
  const int waitsBefore = responsiveWaits;
  mgr.ResumeAfterChoice(wasActive);
  EXPECT_TRUE(cam.Active());
  EXPECT_EQ(responsiveWaits, waitsBefore + 1);
  EXPECT_EQ(cam.CaptureSetting(), (TVideoCaptureSetting{800, 600, 13.5}));
  EXPECT_EQ(notices, QStringList{"800x600x14 fps"});

  // OK without a choice, or with an index past the list: nothing applied, no notice; the camera
  // stays on.
  for (int32_t choice : {-1, 4, 1000}) {
    notices.clear();
    cam.ClearCalls();
    mgr.OnResolutionSelected(nullptr, choice);
    EXPECT_EQ(cam.CaptureSetting(), (TVideoCaptureSetting{800, 600, 13.5})) << choice;
    EXPECT_TRUE(notices.isEmpty()) << choice;
    EXPECT_TRUE(cam.Active()) << choice;
    for (const std::string& call : cam.Calls())
      EXPECT_EQ(call.rfind("SetCaptureSetting", 0), std::string::npos);
  }

  // A camera that was off stays off after the choice.
  mgr.SetCameraActive(false);
  notices.clear();
  cam.ClearCalls();
  EXPECT_FALSE(mgr.SuspendForChoice());
  mgr.ResumeAfterChoice(false);
  EXPECT_FALSE(cam.Active());
  EXPECT_TRUE(cam.Calls().empty());
  EXPECT_TRUE(notices.isEmpty());

  // Without any setting the list is empty and nothing changes.
  cam.settings.clear();
  EXPECT_TRUE(mgr.ResolutionItems().isEmpty());
  mgr.OnResolutionSelected(nullptr, 0);
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(QxCameraManagerTest, ResolutionIndexAppliesQuietly) {
  Attach();
  mgr.SetCameraResolutionIndex(2);
  EXPECT_EQ(mgr.CameraResolutionIndex(), 2);
  EXPECT_EQ(mgr.CameraImageWidth(), 1280);
  mgr.SetCameraResolutionIndex(3);  // out of range: remembered, not applied
  EXPECT_EQ(mgr.CameraResolutionIndex(), 3);
  EXPECT_EQ(mgr.CameraImageWidth(), 1280);
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(cam.Active());
}

TEST_F(QxCameraManagerTest, QualityListAndChoice) {
  Attach();
  EXPECT_EQ(TQxCameraManager::QualityCaption(), "Select Camera Quality.");
  EXPECT_EQ(TQxCameraManager::QualityItems(),
            (QStringList{"PhotoQuality", "HighQuality", "MediumQuality", "LowQuality", "CaptureSettings"}));
  mgr.OnQualitySelected(nullptr, 2);
  EXPECT_EQ(cam.Quality(), TVideoCaptureQuality::MediumQuality);
  EXPECT_EQ(notices, QStringList{"MediumQuality"});
  EXPECT_EQ(cam.Calls(),
            (std::vector<std::string>{"SetActive(0)", "SetQuality(MediumQuality)", "SetActive(1)"}));

  notices.clear();
  cam.ClearCalls();
  for (int32_t bad : {-1, 5})
    mgr.OnQualitySelected(nullptr, bad);
  EXPECT_TRUE(notices.isEmpty());
  EXPECT_TRUE(cam.Calls().empty());
}

TEST_F(QxCameraManagerTest, TorchIsSetOnlyOnACameraWithATorchAndWithoutNotice) {
  Attach();
  EXPECT_EQ(TQxCameraManager::TorchCaption(), "Select Camera Torch.");
  EXPECT_EQ(TQxCameraManager::TorchItems(), (QStringList{"ModeOff", "ModeOn", "ModeAuto"}));
  mgr.OnTorchSelected(nullptr, 1);
  EXPECT_EQ(cam.TorchMode(), TTorchMode::ModeOff);  // no torch: nothing
  EXPECT_TRUE(cam.Calls().empty());

  cam.hasTorch = true;
  mgr.OnTorchSelected(nullptr, 3);
  mgr.OnTorchSelected(nullptr, -1);
  EXPECT_TRUE(cam.Calls().empty());
  mgr.OnTorchSelected(nullptr, 2);
  EXPECT_EQ(cam.TorchMode(), TTorchMode::ModeAuto);
  EXPECT_EQ(cam.Calls(),
            (std::vector<std::string>{"SetActive(0)", "SetTorchMode(ModeAuto)", "SetActive(1)"}));
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(QxCameraManagerTest, WithoutACameraEverythingIsANoOp) {
  mgr.Initial(nullptr, [](QObject*, const QString&, TCameraFrame&) {});
  EXPECT_FALSE(mgr.HasCamera());
  mgr.SetCameraActive(true);
  mgr.SwitchSide();
  EXPECT_FALSE(mgr.SuspendForChoice());
  EXPECT_TRUE(mgr.ResolutionItems().isEmpty());
  mgr.ResumeAfterChoice(true);
  mgr.OnResolutionSelected(nullptr, 0);
  mgr.OnQualitySelected(nullptr, 0);
  mgr.OnTorchSelected(nullptr, 0);
  mgr.SetCameraResolutionIndex(1);
  mgr.Finalize();
  EXPECT_FALSE(mgr.CameraActive());
  EXPECT_EQ(mgr.CameraImageWidth(), 0);
  EXPECT_EQ(mgr.CameraImageHeight(), 0);
  EXPECT_EQ(mgr.CameraResolutionIndex(), 1);
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(QxCameraManagerTest, FramesFromAnotherThreadAreDeliveredOnTheUiThreadBeforeTheRaiseReturns) {
  Attach();
  cam.sampleColor = 0xFF123456;
  std::atomic<int> seenWhenReturned{-1};
  std::atomic<bool> raised{false};
  std::thread camera([&] {
    cam.Raise();
    seenWhenReturned = frames.load();
    raised = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return raised.load(); }));
  camera.join();
  EXPECT_EQ(seenWhenReturned, 1);  // the camera thread waited for the delivery
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(lastSender, &mgr);
  EXPECT_EQ(lastName, "Camera Image");
  EXPECT_EQ(lastWidth, 320);
  EXPECT_EQ(lastPixel, 0xFF123456u);
  EXPECT_EQ(mgr.CameraBitmap()->Width(), 320);

  // On the UI thread itself the delivery runs at once.
  cam.Raise();
  EXPECT_EQ(frames, 2);

  // Nothing is handed on while the camera is off, nor before it has a sample.
  mgr.SetCameraActiveWait(false);
  cam.Raise();
  cam.hasSample = false;
  mgr.SetCameraActiveWait(true);
  cam.Raise();
  EXPECT_EQ(frames, 2);
}

TEST_F(QxCameraManagerTest, ADeliveryWaitingWhenASwitchBeginsIsSkipped) {
  Attach();
  // Know when the camera thread's handler has passed its checks and is about to hand over.
  std::mutex m;
  std::condition_variable cv;
  bool handingOver = false;
  cam.onActiveReadElsewhere = [&] {
    std::lock_guard<std::mutex> lock(m);
    handingOver = true;
    cv.notify_all();
  };
  std::atomic<bool> returned{false};
  std::thread camera([&] {
    cam.Raise();
    returned = true;
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return handingOver; }));
  }
  // Let the handler post its delivery; the UI thread processes no event meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cam.onActiveReadElsewhere = nullptr;

  mgr.OnResolutionSelected(nullptr, 1);  // its responsive wait processes the stale delivery
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  camera.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(cam.copies, 0);
  EXPECT_EQ(cam.CaptureSetting().Width, 640);

  // The next sample after the switch is delivered again.
  std::thread next([&] { cam.Raise(); });
  ASSERT_TRUE(PumpUntil([&] { return frames.load() == 1; }));
  next.join();
  EXPECT_EQ(lastWidth, 640);
}

// A network reader must never wait for the UI thread: its events return at once, at most one
// delivery is on its way, it hands on only the latest sample and never one twice, and a sample that
// comes while a delivery runs is delivered right after it.
TEST_F(QxCameraManagerTest, ASourceThatMustNotWaitGetsItsLatestSampleDeliveredOnce) {
  cam.mustNotWait = true;
  Attach();
  std::thread reader([&] {
    for (uint32_t i = 1; i <= 10; ++i) {
      cam.sampleColor = 0xFF000000u + i;
      cam.Raise();
    }
  });
  reader.join();  // without the UI thread having run a single event
  EXPECT_EQ(frames, 0);
  ASSERT_TRUE(PumpUntil([&] { return frames.load() >= 1; }));
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(cam.copies, 1);
  EXPECT_EQ(lastPixel, 0xFF00000Au);
  EXPECT_TRUE(onMainThread);

  // A sample raised while the frame callback runs (its event finds a delivery on its way) is not
  // left behind.
  std::vector<uint32_t> delivered;
  mgr.Initial(&cam, [&](QObject*, const QString&, TCameraFrame& frame) {
    delivered.push_back(*reinterpret_cast<const uint32_t*>(frame.Bitmap().ScanLine(0)));
    if (delivered.size() == 1) {
      std::thread during([&] {
        cam.sampleColor = 0xFF0000BBu;
        cam.Raise();
      });
      during.join();
    }
  });
  std::thread first([&] {
    cam.sampleColor = 0xFF0000AAu;
    cam.Raise();
  });
  first.join();
  ASSERT_TRUE(PumpUntil([&] { return delivered.size() >= 2; }));
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(delivered, (std::vector<uint32_t>{0xFF0000AAu, 0xFF0000BBu}));

  // A delivery queued when a switch begins does not run; the next sample is delivered.
  std::thread stale([&] { cam.Raise(); });
  stale.join();
  mgr.SetCameraActiveWait(false);
  mgr.SetCameraActiveWait(true);
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(delivered.size(), 2u);
  std::thread next([&] { cam.Raise(); });
  next.join();
  ASSERT_TRUE(PumpUntil([&] { return delivered.size() == 3; }));
}

TEST_F(QxCameraManagerTest, AFailedSourceIsReportedOnce) {
  Attach();
  QStringList failures;
  mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
  cam.errorText = "end of images";
  cam.failed = true;
  std::thread camera([&] {
    cam.Raise();
    cam.Raise();
  });
  camera.join();
  ASSERT_TRUE(PumpUntil([&] { return !failures.isEmpty(); }));
  cam.Raise();
  QCoreApplication::processEvents();
  EXPECT_EQ(failures, QStringList{"end of images"});
  EXPECT_EQ(frames, 0);
}

// A component that fails says so through its failure event, from its own thread, without any
// further sample: the report reaches the UI thread once.
TEST_F(QxCameraManagerTest, AFailureEventIsReportedOnTheUiThreadWithoutAnySample) {
  Attach();
  QStringList failures;
  bool onUiThread = false;
  mgr.OnSourceFailed = [&](const QString& text) {
    failures << text;
    onUiThread = QThread::currentThread() == qApp->thread();
  };
  std::thread camera([&] { cam.Fail("the stream has stalled"); });
  camera.join();
  ASSERT_TRUE(PumpUntil([&] { return !failures.isEmpty(); }));
  EXPECT_TRUE(onUiThread);
  std::thread again([&] {
    cam.Raise();
    cam.Fail("again");
  });
  again.join();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(failures, QStringList{"the stream has stalled"});
  EXPECT_EQ(frames, 0);
}

// A component that had failed before it was attached is reported; one that fails while a setting
// is being changed (its sample handler detached) too; a component attached earlier is not blamed
// on the one attached now.
TEST_F(QxCameraManagerTest, FailuresBeforeAttachingAndDuringASwitchAreReported) {
  QStringList failures;
  mgr.OnSourceFailed = [&](const QString& text) { failures << text; };
  cam.failed = true;
  cam.errorText = "gone before it started";
  Attach();
  ASSERT_TRUE(PumpUntil([&] { return failures.size() == 1; }));
  EXPECT_EQ(failures[0], "gone before it started");

  TFakeCamera other;
  mgr.Initial(&other, nullptr);
  EXPECT_FALSE(cam.HasFailedHandler());
  cam.Fail("the old camera, late");
  const bool wasActive = mgr.SuspendForChoice();
  EXPECT_FALSE(other.Active());  // switched off while the list is open
  other.Fail("broke while the list was open");
  mgr.ResumeAfterChoice(wasActive);
  ASSERT_TRUE(PumpUntil([&] { return failures.size() == 2; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(failures, (QStringList{"gone before it started", "broke while the list was open"}));
  mgr.Finalize();
  EXPECT_FALSE(other.HasFailedHandler());
}

TEST_F(QxCameraManagerTest, FinalizeSwitchesOffAndLetsGoOfTheCamera) {
  Attach();
  mgr.Finalize();
  EXPECT_FALSE(cam.Active());
  EXPECT_EQ(notices, QStringList{"Stop Camera."});
  EXPECT_FALSE(cam.HasSampleHandler());
  EXPECT_FALSE(mgr.CameraActive());
  EXPECT_EQ(mgr.CameraImageWidth(), 0);

  // Already off: no notice.
  Attach();
  mgr.SetCameraActive(false);
  notices.clear();
  mgr.Finalize();
  EXPECT_TRUE(notices.isEmpty());
}

TEST(QxCameraManagerInstanceTest, OneProgramWideInstance) {
  TQxCameraManager& a = QxCameraManager();
  TQxCameraManager* b = SingleInstance<TQxCameraManager>::Acquire();
  EXPECT_EQ(&a, b);
  SingleInstance<TQxCameraManager>::Release();
  EXPECT_EQ(&QxCameraManager(), &a);
  EXPECT_NE(a.CameraBitmap(), nullptr);
  EXPECT_EQ(a.thread(), qApp->thread());
}

}  // namespace
