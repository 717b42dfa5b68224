// The demo scene: the same seed gives the same frames at any speed, the picture changes while
// shapes pass and rests in between, frames follow the capture setting, and the component's thread
// never makes switching off or destroying it wait for a blocked receiver.
#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "camera/DemoCamera.h"

namespace {

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.Width()) * 4) != 0) return false;
  return true;
}

struct TChange {
  int changed = 0;  // pixels with a channel that moved by more than 30
  int maxDelta = 0;
};

TChange Compare(const TBitmap& a, const TBitmap& b) {
  TChange c;
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* pa = a.ScanLine(y);
    const uint8_t* pb = b.ScanLine(y);
    for (int x = 0; x < a.Width(); ++x) {
      int worst = 0;
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(pa[4 * x + k] - pb[4 * x + k]));
      if (worst > 30) ++c.changed;
      c.maxDelta = std::max(c.maxDelta, worst);
    }
  }
  return c;
}

TEST(DemoCameraTest, FramesArePureFunctionsOfSeedIndexAndSize) {
  TBitmap a, b;
  for (uint64_t n : {0ull, 1ull, 75ull, 100ull, 239ull, 1000ull}) {
    TDemoCamera::RenderFrame(7, n, 160, 120, a);
    TDemoCamera::RenderFrame(7, n, 160, 120, b);
    EXPECT_TRUE(SamePixels(a, b)) << n;
    EXPECT_EQ(a.PixelFormat(), TPixelFormat::BGRA);
    EXPECT_EQ(a.ScanLine(5)[4 * 9 + 3], 255);  // opaque
    TDemoCamera::RenderFrame(8, n, 160, 120, b);
    EXPECT_FALSE(SamePixels(a, b)) << n;  // another seed, another scene
  }
  TDemoCamera::RenderFrame(7, 1, 160, 120, b);
  TDemoCamera::RenderFrame(7, 0, 160, 120, a);
  EXPECT_FALSE(SamePixels(a, b));  // the noise differs from frame to frame
}

TEST(DemoCameraTest, ShapesComeAndGoWithCalmStretchesBetween) {
  constexpr int kFrames = 2 * static_cast<int>(TDemoCamera::kEpisodeFrames);
  TBitmap prev, cur;
  TDemoCamera::RenderFrame(3, 0, 320, 240, prev);
  int moving = 0;
  int calmRun = 0;
  int longestCalm = 0;
  int quietMaxDelta = 0;
  std::vector<int> movingPerEpisode(2, 0);
  // Frames of an episode in which more than 5 % of the picture changed: the share the alarm's
  // default threshold stands for, so the demo trips an armed alarm as it is.
  std::vector<int> busyPerEpisode(2, 0);
  for (int n = 1; n < kFrames; ++n) {
    TDemoCamera::RenderFrame(3, static_cast<uint64_t>(n), 320, 240, cur);
    const TChange c = Compare(prev, cur);
    if (c.changed > 0) {
      ++moving;
      const size_t episode = static_cast<size_t>(n) / TDemoCamera::kEpisodeFrames;
      ++movingPerEpisode[episode];
      if (c.changed * 20 > 320 * 240) ++busyPerEpisode[episode];
      calmRun = 0;
    } else {
      quietMaxDelta = std::max(quietMaxDelta, c.maxDelta);
      longestCalm = std::max(longestCalm, ++calmRun);
    }
    std::swap(prev, cur);
  }
  EXPECT_GT(movingPerEpisode[0], 20);  // every episode has motion
  EXPECT_GT(movingPerEpisode[1], 20);
  EXPECT_GE(busyPerEpisode[0], 5);
  EXPECT_GE(busyPerEpisode[1], 5);
  EXPECT_GE(longestCalm, 90);  // and a few seconds of rest at 30 fps
  EXPECT_LT(moving, kFrames / 2);
  EXPECT_GT(quietMaxDelta, 0);  // the rest is noisy, not frozen...
  EXPECT_LE(quietMaxDelta, 4);  // ...but only by the sensor noise
}

// Copies every frame the camera offers, on the camera's own thread.
struct TCollector {
  std::mutex mutex;
  std::vector<TBitmap> frames;
  size_t want = 0;
  std::promise<void> done;
  bool signalled = false;

  void Attach(TDemoCamera& cam) {
    cam.SetOnSampleBufferReady([this, &cam] {
      std::lock_guard<std::mutex> lock(mutex);
      if (frames.size() >= want) return;
      TBitmap bmp;
      if (!cam.SampleBufferToBitmap(bmp)) return;
      frames.push_back(std::move(bmp));
      if (frames.size() == want && !signalled) {
        signalled = true;
        done.set_value();
      }
    });
  }
};

TEST(DemoCameraTest, TheThreadOffersFrameAfterFrameAtTheCaptureSize) {
  TDemoCamera cam(11);
  EXPECT_EQ(cam.AvailableCaptureSettings(),
            (std::vector<TVideoCaptureSetting>{{320, 240, 30}, {640, 480, 30}, {1280, 720, 30}}));
  EXPECT_FALSE(cam.HasTorch());
  EXPECT_FALSE(cam.Failed());
  cam.SetPaced(false);
  cam.SetCaptureSetting({320, 240, 30});

  TCollector collect;
  collect.want = 12;
  collect.Attach(cam);
  cam.SetActive(true);
  EXPECT_TRUE(cam.Active());
  ASSERT_EQ(collect.done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  cam.SetActive(false);
  EXPECT_FALSE(cam.Active());  // at once
  TBitmap expected;
  for (size_t n = 0; n < collect.frames.size(); ++n) {
    TDemoCamera::RenderFrame(11, n, 320, 240, expected);
    EXPECT_TRUE(SamePixels(collect.frames[n], expected)) << n;
  }

  // A new capture setting: the frames that follow have its size, and the sequence goes on.
  const uint64_t next = cam.FrameIndex();
  EXPECT_EQ(next, 12u);
  cam.SetCaptureSetting({640, 480, 30});
  TCollector more;
  more.want = 2;
  more.Attach(cam);
  cam.SetActive(true);
  ASSERT_EQ(more.done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  cam.SetActive(false);
  TDemoCamera::RenderFrame(11, next, 640, 480, expected);
  EXPECT_TRUE(SamePixels(more.frames[0], expected));
}

TEST(DemoCameraTest, SwitchingOffAndDestroyingNeverWaitForABlockedReceiver) {
  auto cam = std::make_unique<TDemoCamera>(5);
  cam->SetPaced(false);
  cam->SetCaptureSetting({320, 240, 30});
  // A receiver that hands each frame to the UI thread and waits for it, as the manager does.
  std::atomic<int> delivered{0};
  std::atomic<bool> waiting{false};
  TDemoCamera* raw = cam.get();
  cam->SetOnSampleBufferReady([&, raw] {
    QSemaphore done;
    QMetaObject::invokeMethod(
        qApp,
        [&, raw] {
          TBitmap bmp;
          raw->SampleBufferToBitmap(bmp);
          ++delivered;
          done.release();
        },
        Qt::QueuedConnection);
    waiting = true;
    done.acquire();
  });
  cam->SetActive(true);
  while (!waiting)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The thread is now blocked on us: switching off must not wait for it.
  auto off = std::async(std::launch::async, [raw] { raw->SetActive(false); });
  ASSERT_EQ(off.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(cam->Active());
  cam->SetActive(true);
  // Destroying it on the UI thread lets the blocked hand-over run, then stops the thread.
  cam.reset();
  EXPECT_GE(delivered, 1);
}

}  // namespace
