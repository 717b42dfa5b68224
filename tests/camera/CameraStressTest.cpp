// The camera manager and the demo camera under load: frames flow as fast as they can while the
// camera is switched on and off and its settings change hundreds of times. No frame may reach the
// callback while a switch is under way, and tearing everything down while frames flow must not
// hang (a watchdog aborts the run with a message if it does).
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "WaitUntil.h"
#include "camera/DemoCamera.h"
#include "camera/QxCameraManager.h"

namespace {

// Aborts the process if the test has not finished in time: a hang must fail loudly, not stall CI.
class TWatchdog {
 public:
  TWatchdog(const char* what, std::chrono::seconds bound)
      : thread_([this, what, bound] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, bound, [this] { return finished_; })) {
            std::fprintf(stderr, "WATCHDOG: %s did not finish within %lld s (hang)\n", what,
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread thread_;
};

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(CameraStressTest, NoFrameDuringASwitchAndNoHangAtTheEnd) {
  TWatchdog watchdog("CameraStressTest.NoFrameDuringASwitchAndNoHangAtTheEnd", std::chrono::seconds(60));
  auto cam = std::make_unique<TDemoCamera>(9);
  cam->SetPaced(false);
  auto mgr = std::make_unique<TQxCameraManager>();

  // Set while the test is inside a manager operation, except in its responsive wait, which comes
  // after the camera is back in its state and may deliver.
  bool inSwitch = false;
  int duringSwitch = 0;
  int delivered = 0;
  int wrongSize = 0;
  mgr->ResponsiveWait = [&](uint32_t) {
    const bool was = inSwitch;
    inSwitch = false;
    PumpFor(2);
    inSwitch = was;
  };
  std::mt19937 rng(1234);
  mgr->Initial(cam.get(), [&](QObject*, const QString& name, TCameraFrame& bmp) {
    ++delivered;
    if (inSwitch) ++duringSwitch;
    if (name != "Camera Image" || bmp.Width() != mgr->CameraImageWidth() ||
        bmp.Height() != mgr->CameraImageHeight())
      ++wrongSize;
  });
  ASSERT_TRUE(mgr->CameraActive());

  constexpr int kOperations = 300;
  for (int i = 0; i < kOperations; ++i) {
    inSwitch = true;
    switch (rng() % 6) {
      case 0:
        mgr->SetCameraActive(!mgr->CameraActive());
        break;
      case 1:
        mgr->OnResolutionSelected(nullptr, static_cast<int32_t>(rng() % 4));  // 3 is past the list
        break;
      case 2:
        mgr->OnQualitySelected(nullptr, static_cast<int32_t>(rng() % 5));
        break;
      case 3: {
        // The window's resolution list: events flow while the user looks at it, with the camera off.
        const bool wasActive = mgr->SuspendForChoice();
        const QStringList items = mgr->ResolutionItems();
        PumpFor(2);
        mgr->OnResolutionSelected(nullptr, static_cast<int32_t>(rng() % (items.size() + 1)) - 1);  // -1: none
        mgr->ResumeAfterChoice(wasActive);
        break;
      }
      case 4:
        mgr->SetCameraResolutionIndex(static_cast<int32_t>(rng() % 3));
        break;
      default:
        mgr->SwitchSide();
        break;
    }
    if (!mgr->CameraActive()) mgr->SetCameraActive(true);
    inSwitch = false;
    // Every change ends with the camera delivering again.
    const int before = delivered;
    ASSERT_TRUE(PumpUntil([&] { return delivered > before; })) << "no frame after operation " << i;
  }

  EXPECT_EQ(duringSwitch, 0);
  EXPECT_EQ(wrongSize, 0);

  // Tear down while frames flow at full speed: first the manager, then the camera.
  mgr->SetCameraActive(true);
  PumpFor(20);
  mgr.reset();
  EXPECT_FALSE(cam->Active());
  cam->SetActive(true);  // a camera nobody listens to any more
  PumpFor(5);
  cam.reset();
}

TEST(CameraStressTest, FinalizeAndFreeTheCameraWhileFramesFlow) {
  TWatchdog watchdog("CameraStressTest.FinalizeAndFreeTheCameraWhileFramesFlow", std::chrono::seconds(60));
  TQxCameraManager mgr;
  mgr.ResponsiveWait = nullptr;
  int delivered = 0;
  for (int round = 0; round < 20; ++round) {
    auto cam = std::make_unique<TDemoCamera>(static_cast<uint32_t>(round));
    cam->SetPaced(round % 2 == 0);
    mgr.Initial(cam.get(), [&](QObject*, const QString&, TCameraFrame&) { ++delivered; });
    PumpFor(round % 4 * 5);
    mgr.Finalize();  // the window's order: the manager lets go, then the camera is freed
    cam.reset();
    EXPECT_EQ(mgr.CameraComponent(), nullptr);
  }
  EXPECT_GT(delivered, 0);
}

}  // namespace
